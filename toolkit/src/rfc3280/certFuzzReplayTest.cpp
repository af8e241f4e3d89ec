#include "common/FuzzCorpusReplay.h"
#include "rfc3280/certFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(CertFuzzReplay, EveryCorpusInputPassesTheVerificationHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/rfc3280/certFuzz_corpus", certfuzz::run), 30);
}

}  // namespace
