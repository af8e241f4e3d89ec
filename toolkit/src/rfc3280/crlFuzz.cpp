// libFuzzer target over the CRL engine (verification, revocation lookup)
// and the virtual-ID structures.

#include "rfc3280/crlFuzzHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    crlfuzz::run(data, size);
    return 0;
}
