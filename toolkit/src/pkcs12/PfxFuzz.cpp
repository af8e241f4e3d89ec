// libFuzzer target over the PFX readers: PFX files arrive from users'
// disks and from the web toolkit.

#include "pkcs12/PfxFuzzHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pfxfuzz::run(data, size);
    return 0;
}
