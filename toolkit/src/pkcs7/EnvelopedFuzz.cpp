// libFuzzer target over the CMS enveloped- and encrypted-data readers (see
// the harness).

#include <cstddef>
#include <cstdint>

#include "pkcs7/EnvelopedFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  envelopedfuzz::run(data, size);
  return 0;
}
