// libFuzzer target over the key-update engine's reply checks (see the
// harness).

#include <cstddef>
#include <cstdint>

#include "rfc2510/CmpUpdateFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cmpupdatefuzz::run(data, size);
  return 0;
}
