#include "rfc3280/extFuzzHarness.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The fuzzer's seeds (the extension values of the X.509 vectors) and every
// input it found a fault with stay in the corpus folder, so ordinary and
// sanitizer test runs replay them.
TEST(ExtFuzzReplay, EveryCorpusInputPassesTheExtensionHarness)
{
    std::string dir = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/rfc3280/extFuzz_corpus";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(nullptr, d) << dir;
    int files = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        extfuzz::run(bytes.data(), bytes.size());
        ++files;
    }
    closedir(d);
    EXPECT_GE(files, 50);
}

} // namespace
