#include "common/FuzzCorpusReplay.h"
#include "ocsp/OCSPFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(OCSPFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/ocsp/OCSPFuzz_corpus", ocspfuzz::run), 8);
}

}  // namespace
