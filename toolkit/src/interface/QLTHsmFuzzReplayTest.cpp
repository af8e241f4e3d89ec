#include "common/FuzzCorpusReplay.h"
#include "interface/QLTHsmFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(QLTHsmFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/interface/QLTHsmFuzz_corpus", qlthsmfuzz::run), 5);
}

}  // namespace
