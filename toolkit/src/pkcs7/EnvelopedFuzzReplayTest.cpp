#include "common/FuzzCorpusReplay.h"
#include "pkcs7/EnvelopedFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(EnvelopedFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/pkcs7/EnvelopedFuzz_corpus", envelopedfuzz::run), 5);
}

}  // namespace
