// libFuzzer target over the SignedAndEnvelopedData opener (see the harness).

#include <cstddef>
#include <cstdint>

#include "pkcs7/SignedAndEnvelopedFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  saefuzz::run(data, size);
  return 0;
}
