// Test helper: replays a fuzz target's committed corpus through its
// harness, so ordinary and sanitizer test runs keep every seed and every
// input the fuzzer once found a fault with.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quellon_test {

// Calls run(bytes, size) on every file of `folder` (relative to the source
// tree) and on(file name, bytes) after it when given; answers the number of
// files. A missing folder is a test failure.
template <class Run, class Each>
int ReplayCorpus(const std::string& folder, Run run, Each on) {
  std::string dir = std::string(QUELLON_SOURCE_DIR) + "/" + folder;
  DIR* d = opendir(dir.c_str());
  EXPECT_NE(nullptr, d) << dir;
  if (!d) return 0;
  int files = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run(bytes.data(), bytes.size());
    on(std::string(e->d_name), bytes);
    ++files;
  }
  closedir(d);
  return files;
}

template <class Run>
int ReplayCorpus(const std::string& folder, Run run) {
  return ReplayCorpus(folder, run, [](const std::string&, const std::vector<unsigned char>&) {});
}

}  // namespace quellon_test
