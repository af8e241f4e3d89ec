// Algorithm names, key texts and data of the encryption operations come
// from pages.
#include "QLWTAPIsCryptFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return cryptfuzz::run(data, size); }
