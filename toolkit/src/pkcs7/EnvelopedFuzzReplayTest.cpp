#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pkcs7/EnvelopedFuzzHarness.h"

namespace {

// The fuzzer's seeds and every input it found a fault with stay here, so
// ordinary test runs (and the sanitizer run) replay them.
TEST(EnvelopedFuzzReplay, EveryCorpusInputPassesTheHarness) {
  std::string dir = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/pkcs7/EnvelopedFuzz_corpus";
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  int files = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    envelopedfuzz::run(bytes.data(), bytes.size());
    ++files;
  }
  closedir(d);
  EXPECT_GE(files, 5);
}

}  // namespace
