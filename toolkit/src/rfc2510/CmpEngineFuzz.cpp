// libFuzzer target over the engines' reply checks (see the harness).

#include <cstddef>
#include <cstdint>

#include "rfc2510/CmpEngineFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cmpenginefuzz::run(data, size);
  return 0;
}
