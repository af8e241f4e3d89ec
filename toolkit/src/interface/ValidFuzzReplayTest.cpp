#include "common/FuzzCorpusReplay.h"
#include "interface/ValidFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(ValidFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/interface/ValidFuzz_corpus", validfuzz::run), 5);
}

}  // namespace
