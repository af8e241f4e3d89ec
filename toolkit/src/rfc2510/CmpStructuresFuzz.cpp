// libFuzzer target over the certificate-management readers (see the
// harness).

#include <cstddef>
#include <cstdint>

#include "rfc2510/CmpStructuresFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cmpfuzz::run(data, size);
  return 0;
}
