// libFuzzer target over the certificate verification: the external
// server's reply parser and kind 1201 on fuzzed certificates.

#include <cstddef>
#include <cstdint>

#include "interface/CertVerifyFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  certverifyfuzz::run(data, size);
  return 0;
}
