#include "common/FuzzCorpusReplay.h"
#include "util/NetFuzzHarness.h"

namespace {

// The fuzzers' seeds and every input they found a fault with stay in their
// corpus folders, so ordinary test runs (and the sanitizer run) replay them.
TEST(NetFuzzReplay, FrameReaderCorpus) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/util/NetFrameFuzz_corpus", netfuzz::frames), 5);
}

TEST(NetFuzzReplay, DirectoryMessageCorpus) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/util/vxldapFuzz_corpus", netfuzz::ldapMessage), 4);
}

TEST(NetFuzzReplay, HTTPResponseCorpus) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/util/HTTPResponseFuzz_corpus", netfuzz::httpResponse), 5);
}

}  // namespace
