#include "common/FuzzCorpusReplay.h"
#include "rfc2510/CmpUpdateFuzzHarness.h"

namespace {

// The fake CA's genp and kup replies (with the nonce placeholder) and every
// input the fuzzer found a fault with are replayed by ordinary test runs.
TEST(CmpUpdateFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/rfc2510/CmpUpdateFuzz_corpus", cmpupdatefuzz::run), 8);
}

// The prepared engine made its kur, so kup inputs reach past the nonce check.
TEST(CmpUpdateFuzzReplay, HarnessEngineHoldsItsRequestNonce) {
  EXPECT_EQ(128, cmpupdatefuzz::prepared().kurNonce.getOctetLength());
}

}  // namespace
