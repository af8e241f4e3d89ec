#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QLCrypto/QLCrypto.h"
#include "pkcs58/keyFileFuzzHarness.h"

namespace {

// The fuzzer's seeds (one key file per form, with the harness's password)
// and every input it found a fault with stay here, so ordinary test runs
// and the sanitizer run replay them.
TEST(KeyFileFuzzReplay, EveryCorpusInputPassesTheHarness)
{
    QLC_Initialize();
    std::string dir = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/pkcs58/keyFileFuzz_corpus";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    int files = 0, opened = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        keyfilefuzz::run(bytes.data(), bytes.size());
        qltoolkit::OctetArray der(bytes.data(), static_cast<int>(bytes.size()));
        CtEncryptedPrivateKeyInfo engine;
        engine.setPassword(keyfilefuzz::kPassword);
        if (std::string(e->d_name).rfind("open_", 0) == 0) {
            EXPECT_EQ(0, engine.setEncryptedPrivateKeyInfo(der)) << e->d_name;
            ++opened;
        }
        ++files;
    }
    closedir(d);
    unsetenv("QUELLON_KEYFILE_MAX_ITERATIONS");
    EXPECT_GE(files, 10);
    EXPECT_GE(opened, 8);
}

} // namespace
