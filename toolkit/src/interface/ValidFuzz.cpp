// libFuzzer target over the validation record's revocation data.

#include <cstddef>
#include <cstdint>

#include "interface/ValidFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  validfuzz::run(data, size);
  return 0;
}
