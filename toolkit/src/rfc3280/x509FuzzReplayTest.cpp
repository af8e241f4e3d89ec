#include "common/FuzzCorpusReplay.h"
#include "commonasn/structFuzzHarness.h"
#include "rfc3280/x509FuzzHarness.h"

namespace {

// The fuzzers' seeds and every input they found a fault with stay in their
// corpus folders, so ordinary and sanitizer test runs replay them.
TEST(X509FuzzReplay, EveryCorpusInputPassesTheCertificateHarness)
{
    EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/rfc3280/x509Fuzz_corpus", x509fuzz::run), 30);
}

TEST(X509FuzzReplay, EveryCorpusInputPassesTheStructureHarness)
{
    EXPECT_GE(quellon_test::ReplayCorpus("toolkit/src/commonasn/structFuzz_corpus", structfuzz::run), 30);
}

} // namespace
