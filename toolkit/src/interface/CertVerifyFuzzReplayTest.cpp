#include "common/FuzzCorpusReplay.h"
#include "interface/CertVerifyFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(CertVerifyFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/interface/CertVerifyFuzz_corpus", certverifyfuzz::run), 5);
}

}  // namespace
