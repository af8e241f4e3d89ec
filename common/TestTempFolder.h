// Temporary folders of the test programs. Each is removed, with whatever the
// test left in it, when the process that made it ends normally; CTest runs
// every test in a process of its own, so that is the end of the test, passed
// or failed. A child the test forks and that exits does not remove its
// parent's folders.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace quellontest {

class TempFolders {
 public:
  static TempFolders& Instance() {
    static TempFolders folders;
    return folders;
  }

  // A new folder <TMPDIR or /tmp>/<prefix>XXXXXX; "" when none can be made.
  std::string Make(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    if (mkdtemp(&path[0]) == nullptr) return std::string();
    std::lock_guard<std::mutex> lock(mu_);
    made_.push_back(path);
    return path;
  }

  ~TempFolders() {
    if (getpid() != owner_) return;
    std::error_code ec;
    for (const std::string& path : made_) std::filesystem::remove_all(path, ec);
  }

 private:
  TempFolders() = default;

  const pid_t owner_ = getpid();
  std::mutex mu_;
  std::vector<std::string> made_;
};

inline std::string MakeTempFolder(const std::string& prefix) { return TempFolders::Instance().Make(prefix); }

}  // namespace quellontest
