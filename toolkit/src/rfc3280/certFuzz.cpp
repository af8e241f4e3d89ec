// libFuzzer target: a fuzzed subject certificate against a fixed issuer
// through the one-link verifier, and through every certificate utility.

#include "rfc3280/certFuzzHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    certfuzz::run(data, size);
    return 0;
}
