// TLS records arrive from the relay: the header check and the whole-record
// read take any bytes.
#include "RelayFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return relayfuzz::recordHeader(data, size); }
