// libFuzzer target over the utilities' decoders: Base64, hex and UTF-8.

#include <cstddef>
#include <cstdint>

#include "interface/QLTUtilFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qltutilfuzz::run(data, size);
  return 0;
}
