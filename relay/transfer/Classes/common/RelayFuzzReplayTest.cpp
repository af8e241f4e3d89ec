#include "RelayFuzzHarness.h"
#include "RelayParsersHarness.h"
#include "SessionFuzzHarness.h"
#include "common/FuzzCorpusReplay.h"

namespace {

// The fuzzers' seeds and every input they found a fault with stay in their
// corpus folders, so ordinary test runs (and the sanitizer run) replay them.
TEST(RelayFuzzReplay, EveryRecordHeaderInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("relay/transfer/Classes/common/RecordHeaderFuzz_corpus", relayfuzz::recordHeader),
            5);
}

TEST(RelayFuzzReplay, EveryMessageSplitInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("relay/transfer/Classes/common/MessageSplitFuzz_corpus", relayfuzz::messageSplit),
            5);
}

TEST(RelayFuzzReplay, EveryRelayParsersInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("relay/transfer/Classes/common/RelayParsersFuzz_corpus", relayfuzz::relayParsers),
            15);
}

TEST(RelayFuzzReplay, EverySessionInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("relay/transfer/Classes/common/SessionFuzz_corpus", sessionfuzz::run), 17);
}

}  // namespace
