#include "common/FuzzCorpusReplay.h"
#include "pkcs7/SignedDataFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(SignedDataFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/pkcs7/SignedDataFuzz_corpus", signeddatafuzz::run), 5);
}

}  // namespace
