#include "common/FuzzCorpusReplay.h"
#include "interface/CertObjectFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(CertObjectFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/interface/CertObjectFuzz_corpus",
                                       certobjectfuzz::run),
            8);
}

}  // namespace
