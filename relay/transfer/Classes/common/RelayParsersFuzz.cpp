// Relay bodies come from the relay server and the phone: the codecs'
// readers take any bytes.
#include "RelayParsersHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return relayfuzz::relayParsers(data, size); }
