#include "rfc3280/crlFuzzHarness.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The CRL fuzzer's seeds and every input it found a fault with stay in its
// corpus folder, so ordinary and sanitizer test runs replay them.
TEST(CrlFuzzReplay, EveryCorpusInputPassesTheCrlHarness)
{
    std::string dir = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/rfc3280/crlFuzz_corpus";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(nullptr, d) << dir;
    int files = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        crlfuzz::run(bytes.data(), bytes.size());
        ++files;
    }
    closedir(d);
    EXPECT_GE(files, 10);
}
