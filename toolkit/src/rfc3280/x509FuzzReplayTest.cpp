#include "commonasn/structFuzzHarness.h"
#include "rfc3280/x509FuzzHarness.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs a harness over every file of a corpus folder; the count of files.
template <class Run>
int replay(const std::string& folder, Run run)
{
    std::string dir = std::string(QUELLON_SOURCE_DIR) + "/" + folder;
    DIR* d = opendir(dir.c_str());
    EXPECT_NE(nullptr, d) << dir;
    if (!d)
        return 0;
    int files = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        run(bytes.data(), bytes.size());
        ++files;
    }
    closedir(d);
    return files;
}

// The fuzzers' seeds and every input they found a fault with stay in their
// corpus folders, so ordinary and sanitizer test runs replay them.
TEST(X509FuzzReplay, EveryCorpusInputPassesTheCertificateHarness)
{
    EXPECT_GE(replay("toolkit/src/rfc3280/x509Fuzz_corpus", x509fuzz::run), 30);
}

TEST(X509FuzzReplay, EveryCorpusInputPassesTheStructureHarness)
{
    EXPECT_GE(replay("toolkit/src/commonasn/structFuzz_corpus", structfuzz::run), 30);
}

} // namespace
