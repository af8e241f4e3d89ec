// libFuzzer target over the OCSP readers (see the harness).

#include <cstddef>
#include <cstdint>

#include "ocsp/OCSPFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ocspfuzz::run(data, size);
  return 0;
}
