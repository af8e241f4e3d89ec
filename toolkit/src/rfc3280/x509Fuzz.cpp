// libFuzzer target over the certificate, CRL and name classes with their
// getters.

#include "rfc3280/x509FuzzHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    x509fuzz::run(data, size);
    return 0;
}
