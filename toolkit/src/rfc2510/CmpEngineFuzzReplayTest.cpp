#include "common/FuzzCorpusReplay.h"
#include "rfc2510/CmpEngineFuzzHarness.h"

namespace {

// The fake CA's replies (genp, ip, rp, with the nonce placeholder) and every
// input the fuzzer found a fault with are replayed by ordinary test runs.
TEST(CmpEngineFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/rfc2510/CmpEngineFuzz_corpus", cmpenginefuzz::run), 10);
}

// The prepared engines made their requests, so ip and rp inputs reach past
// the nonce check.
TEST(CmpEngineFuzzReplay, HarnessEnginesHoldTheirRequestNonces) {
  EXPECT_EQ(128, cmpenginefuzz::prepared().irNonce.getOctetLength());
  EXPECT_EQ(128, cmpenginefuzz::prepared().rrNonce.getOctetLength());
}

}  // namespace
