#include "common/FuzzCorpusReplay.h"
#include "rfc3280/extFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(ExtFuzzReplay, EveryCorpusInputPassesTheExtensionHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/rfc3280/extFuzz_corpus", extfuzz::run), 50);
}

}  // namespace
