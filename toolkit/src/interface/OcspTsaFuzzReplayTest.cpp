#include "common/FuzzCorpusReplay.h"
#include "interface/OcspTsaFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(OcspTsaFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/interface/OcspTsaFuzz_corpus", ocsptsafuzz::run), 5);
}

}  // namespace
