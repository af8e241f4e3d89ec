#include "common/FuzzCorpusReplay.h"
#include "rfc3280/crlFuzzHarness.h"

namespace {

// The CRL fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary and sanitizer test runs replay them.
TEST(CrlFuzzReplay, EveryCorpusInputPassesTheCrlHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/rfc3280/crlFuzz_corpus", crlfuzz::run), 10);
}

}  // namespace
