// libFuzzer target over the CRL checks and the CA lists: the CRL period
// getters and check, QLT_CERT_VerifyCRL, the list setters and the issuer
// search on one input.

#include <cstddef>
#include <cstdint>

#include "interface/CrlCheckFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  crlcheckfuzz::run(data, size);
  return 0;
}
