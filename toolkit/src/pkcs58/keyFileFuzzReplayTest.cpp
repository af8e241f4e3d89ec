#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QLCrypto/QLCrypto.h"
#include "common/FuzzCorpusReplay.h"
#include "pkcs58/keyFileFuzzHarness.h"

namespace {

// The fuzzer's seeds (one key file per form, with the harness's password)
// and every input it found a fault with stay here, so ordinary test runs
// and the sanitizer run replay them.
TEST(KeyFileFuzzReplay, EveryCorpusInputPassesTheHarness)
{
    QLC_Initialize();
    int opened = 0;
    int files = quellon_test::ReplayCorpus(
        "toolkit/src/pkcs58/keyFileFuzz_corpus", keyfilefuzz::run,
        [&](const std::string& name, const std::vector<unsigned char>& bytes) {
            if (name.rfind("open_", 0) != 0)
                return;
            qltoolkit::OctetArray der(bytes.data(), static_cast<int>(bytes.size()));
            CtEncryptedPrivateKeyInfo engine;
            engine.setPassword(keyfilefuzz::kPassword);
            EXPECT_EQ(0, engine.setEncryptedPrivateKeyInfo(der)) << name;
            ++opened;
        });
    unsetenv("QUELLON_KEYFILE_MAX_ITERATIONS");
    EXPECT_GE(files, 10);
    EXPECT_GE(opened, 8);
}

} // namespace
