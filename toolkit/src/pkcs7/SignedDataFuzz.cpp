// libFuzzer target over the CMS signed-data readers (see the harness).

#include <cstddef>
#include <cstdint>

#include "pkcs7/SignedDataFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  signeddatafuzz::run(data, size);
  return 0;
}
