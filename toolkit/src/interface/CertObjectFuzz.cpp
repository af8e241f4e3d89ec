// libFuzzer target over the certificate object: QLT_CERT_Init, every
// getter and the virtual-ID check on one input.

#include <cstddef>
#include <cstdint>

#include "interface/CertObjectFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  certobjectfuzz::run(data, size);
  return 0;
}
