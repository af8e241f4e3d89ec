// libFuzzer target over the time-stamp readers (see the harness).

#include <cstddef>
#include <cstdint>

#include "rfc3161/TimeStampFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  timestampfuzz::run(data, size);
  return 0;
}
