#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pkcs12/PfxFuzzHarness.h"

namespace {

// The fuzzer's seeds (vector files and OpenSSL files under the harness's
// password) and every input it found a fault with stay here, so ordinary
// test runs and the sanitizer run replay them.
TEST(PfxFuzzReplay, EveryCorpusInputPassesTheHarness)
{
    std::string dir = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/pkcs12/PfxFuzz_corpus";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    int files = 0, opened = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        pfxfuzz::run(bytes.data(), bytes.size());
        if (std::string(e->d_name).rfind("open_", 0) == 0) {
            qltoolkit::OctetArray der(bytes.data(), static_cast<int>(bytes.size()));
            CtPFX engine;
            engine.setPFXPasswd(pfxfuzz::kPassword);
            qltoolkit::OctetArray sk, sc;
            EXPECT_EQ(0, engine.ParsePFXEx(reinterpret_cast<const unsigned char*>("renewed"), 7, der, &sk, &sc, nullptr,
                                           nullptr, nullptr, 1))
                << e->d_name;
            EXPECT_GT(sk.getOctetLength(), 0) << e->d_name;
            ++opened;
        }
        ++files;
    }
    closedir(d);
    unsetenv("QUELLON_PFX_MAX_ITERATIONS");
    EXPECT_GE(files, 8);
    EXPECT_GE(opened, 2);
}

} // namespace
