// Every wait of both sessions takes whatever the relay or the peer sends.
#include "SessionFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return sessionfuzz::run(data, size); }
