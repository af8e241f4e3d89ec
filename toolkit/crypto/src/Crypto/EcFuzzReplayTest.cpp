#include "common/FuzzCorpusReplay.h"
#include "Crypto/EcFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(EcFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/crypto/src/Crypto/EcFuzz_corpus", ecfuzz::run), 5);
}

}  // namespace
