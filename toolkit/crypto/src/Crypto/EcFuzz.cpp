// libFuzzer target over EC verification, the public-key check,
// decompression and agreement: every EC input from outside reaches them.

#include <cstddef>
#include <cstdint>

#include "Crypto/EcFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ecfuzz::run(data, size);
  return 0;
}
