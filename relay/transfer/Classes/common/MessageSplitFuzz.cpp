// A record's plaintext comes from the relay: the split into header fields
// and body takes any bytes.
#include "RelayFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return relayfuzz::messageSplit(data, size); }
