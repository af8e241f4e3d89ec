#include "common/FuzzCorpusReplay.h"
#include "interface/CrlCheckFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(CrlCheckFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/interface/CrlCheckFuzz_corpus", crlcheckfuzz::run), 6);
}

}  // namespace
