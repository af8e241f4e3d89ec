#include "common/FuzzCorpusReplay.h"
#include "interface/QLTUtilFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(QltUtilFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/interface/QLTUtilFuzz_corpus", qltutilfuzz::run), 5);
}

}  // namespace
