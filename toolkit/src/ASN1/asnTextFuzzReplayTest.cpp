#include "common/FuzzCorpusReplay.h"
#include "ASN1/asnTextFuzzHarness.h"

namespace qltoolkit {
namespace {

// The fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary test runs (and the sanitizer run) replay them.
TEST(AsnTextFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/ASN1/asnTextFuzz_corpus", asntextfuzz::run), 5);
}

}  // namespace
}  // namespace qltoolkit
