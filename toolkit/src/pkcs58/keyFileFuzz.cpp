// libFuzzer target over the key-file engine: key files arrive from the
// user's disk, PFX files and web pages.

#include "pkcs58/keyFileFuzzHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    keyfilefuzz::run(data, size);
    return 0;
}
