// libFuzzer target: netfuzz::frames (see NetFuzzHarness.h).

#include <cstddef>
#include <cstdint>

#include "util/NetFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  netfuzz::frames(data, size);
  return 0;
}
