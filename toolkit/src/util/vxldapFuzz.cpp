// libFuzzer target: netfuzz::ldapMessage (see NetFuzzHarness.h).

#include <cstddef>
#include <cstdint>

#include "util/NetFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  netfuzz::ldapMessage(data, size);
  return 0;
}
