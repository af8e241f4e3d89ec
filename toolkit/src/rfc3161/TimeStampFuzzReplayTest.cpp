#include "common/FuzzCorpusReplay.h"
#include "rfc3161/TimeStampFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(TimeStampFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/rfc3161/TimeStampFuzz_corpus", timestampfuzz::run), 5);
}

}  // namespace
