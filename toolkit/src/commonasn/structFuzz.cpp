// libFuzzer target over the common structures, the CMS certificate set,
// the CRL extension values and the RSA key, VID and HashContent structures.

#include "commonasn/structFuzzHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    structfuzz::run(data, size);
    return 0;
}
