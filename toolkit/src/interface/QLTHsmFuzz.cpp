// libFuzzer target over the HSM family (see the harness).

#include <cstddef>
#include <cstdint>

#include "interface/QLTHsmFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qlthsmfuzz::run(data, size);
  return 0;
}
