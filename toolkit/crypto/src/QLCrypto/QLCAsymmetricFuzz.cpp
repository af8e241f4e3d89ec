// libFuzzer target: key and signature bytes from outside into the QLC_
// verification, key check, agreement and decryption functions.
#include <cstddef>
#include <cstdint>

#include "QLCrypto/QLCAsymmetricFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qlcfuzz::run(data, size);
  return 0;
}
