// libFuzzer target over the OCSP request object and getters, the check of
// a response against its request, and the time-stamp token reader and
// check.

#include <cstddef>
#include <cstdint>

#include "interface/OcspTsaFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ocsptsafuzz::run(data, size);
  return 0;
}
