#include "common/FuzzCorpusReplay.h"
#include "QLCrypto/QLCAsymmetricFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(QLCAsymmetricFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/crypto/src/QLCrypto/QLCAsymmetricFuzz_corpus", qlcfuzz::run), 8);
}

}  // namespace
