// libFuzzer target over GeneralName, GeneralNames and every extension-value
// class with their getters and encoders.

#include "rfc3280/extFuzzHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    extfuzz::run(data, size);
    return 0;
}
