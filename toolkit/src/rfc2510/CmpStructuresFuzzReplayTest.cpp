#include "common/FuzzCorpusReplay.h"
#include "rfc2510/CmpStructuresFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(CmpStructuresFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/rfc2510/CmpStructuresFuzz_corpus", cmpfuzz::run), 40);
}

}  // namespace
