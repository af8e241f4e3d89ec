// Helpers of the store, list and keyboard tests: temporary folders, whole
// files, environment settings scoped to a test, and the fixtures that
// webtoolkit/testdata/make_npki.py makes with the openssl CLI (once per
// test program).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TestTempFolder.h"

namespace qlwtoolkitV2 {
namespace storetest {

// A temporary folder, removed when the test program ends.
inline std::string MakeTempDir() { return quellontest::MakeTempFolder("qlstore"); }

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<unsigned char> SlurpBytes(const std::string& path) {
  const std::string s = Slurp(path);
  return std::vector<unsigned char>(s.begin(), s.end());
}

inline void Spit(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << data;
}

// Output of a shell command; a failing command fails the test.
inline std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run: " << cmd;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (status != 0) ADD_FAILURE() << "failed (" << status << "): " << cmd << "\n" << out;
  return out;
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// The folder of the openssl-made fixtures. Made once per build tree and
// shared by every test process (ctest runs each test on its own, in
// parallel): the first one makes them under a lock, the others wait.
inline const std::string& Fixtures() {
  static const std::string dir = [] {
    const std::string d = std::string(QUELLON_BINARY_DIR) + "/testdata/npki";
    std::filesystem::create_directories(std::string(QUELLON_BINARY_DIR) + "/testdata");
    // The marker names the contents of the script and of the KCDSA script it
    // runs: a changed script makes the fixtures again.
    const std::string script = std::string(QUELLON_SOURCE_DIR) + "/webtoolkit/testdata/make_npki.py";
    const std::string kcdsa = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/pkcs12/testdata/kcdsa_cert.py";
    const std::string made = d + "/made-" + std::to_string(std::hash<std::string>()(Slurp(script) + Slurp(kcdsa)));
    Shell("flock " + d + ".lock sh -c 'test -e " + made + " || { rm -rf " + d + ".new && " + QUELLON_PYTHON + " " +
          script + " " + d + ".new && touch " + d + ".new/" + made.substr(d.size() + 1) + " && rm -rf " + d +
          " && mv " + d + ".new " + d + "; }' 2>&1");
    return d;
  }();
  return dir;
}

inline std::string Fixture(const std::string& name) { return Fixtures() + "/" + name; }
inline std::string Password() { return Slurp(Fixture("password")); }

// A set folder under root/CA/USER/name from fixture files (empty names are
// left out).
inline void MakeSet(const std::string& root, const std::string& ca, const std::string& name,
                    const std::string& signCert, const std::string& signKey, const std::string& kmCert = "",
                    const std::string& kmKey = "") {
  const std::string set = root + "/" + ca + "/USER/" + name;
  std::filesystem::create_directories(set);
  if (!signCert.empty()) std::filesystem::copy_file(Fixture(signCert), set + "/signCert.der");
  if (!signKey.empty()) std::filesystem::copy_file(Fixture(signKey), set + "/signPri.key");
  if (!kmCert.empty()) std::filesystem::copy_file(Fixture(kmCert), set + "/kmCert.der");
  if (!kmKey.empty()) std::filesystem::copy_file(Fixture(kmKey), set + "/kmPri.key");
}

// Every regular file below a folder with its contents, for before/after
// comparisons.
inline std::string TreeOf(const std::string& root) {
  std::string out;
  std::vector<std::string> lines;
  for (const auto& e : std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied)) {
    if (e.is_symlink()) {
      lines.push_back(e.path().string() + " -> link");
      continue;
    }
    if (e.is_regular_file()) lines.push_back(e.path().string() + " " + std::to_string(std::hash<std::string>()(Slurp(e.path()))));
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace storetest
}  // namespace qlwtoolkitV2
