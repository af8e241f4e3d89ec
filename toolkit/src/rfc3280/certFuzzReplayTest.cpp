#include "rfc3280/certFuzzHarness.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The fuzzer's seeds (certificates of the test hierarchy signed by the
// harness's issuer, PKITS certificates, names and distribution-point texts)
// and every input it found a fault with stay in the corpus folder, so
// ordinary and sanitizer test runs replay them.
TEST(CertFuzzReplay, EveryCorpusInputPassesTheVerificationHarness)
{
    std::string dir = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/rfc3280/certFuzz_corpus";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(nullptr, d) << dir;
    int files = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        certfuzz::run(bytes.data(), bytes.size());
        ++files;
    }
    closedir(d);
    EXPECT_GE(files, 30);
}

} // namespace
