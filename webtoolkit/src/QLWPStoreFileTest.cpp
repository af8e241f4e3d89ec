#include "QLWPStoreFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QLWTErrorCodes.h"
#include "StoreTestSupport.h"
#include "WebToolkitTestHome.h"

namespace qlwtoolkitV2 {
namespace storefile {
namespace {

namespace fs = std::filesystem;

std::string Utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}
using storetest::ScopedEnv;

using storetest::MakeTempDir;
using storetest::Slurp;
using storetest::Spit;

TEST(StoreFile, ComponentCheckRefusesEverythingButOnePlainName) {
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"cn=Hong,ou=a,o=Korvel,c=kr", true},
      {"Korvel", true},
      {".hidden-is-still-one-component", true},
      {std::string(255, 'a'), true},
      {"", false},
      {".", false},
      {"..", false},
      {"cn=a/../../../.bashrc", false},
      {"a/b", false},
      {std::string("a\0b", 3), false},
      {std::string(256, 'a'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.safe, IsSafeComponent(c.name)) << c.name.size() << " " << c.name;
}

// A home, a volumes folder and an output folder of one test, each under a
// temporary root, with the home's store and the service's folder.
struct PageRoots {
  std::string root = MakeTempDir();
  std::string home = root + "/home";
  std::string out = root + "/out";
  std::string store = home + "/Library/Preferences/NPKI/Korvel/USER/pf";
  ScopedEnv homeEnv{"QUELLON_HOME", home};
  ScopedEnv volumesEnv{"QUELLON_VOLUMES", root + "/vol"};
  ScopedEnv outEnv{"QUELLON_EXPORT_DIR", out};
  PageRoots() {
    fs::create_directories(store);
    fs::create_directories(home + "/Library/Quellon");
    Spit(store + "/signPri.key", "store key");
  }
  ~PageRoots() { fs::remove_all(root); }
};

TEST(StoreFile, PageFilesAreReadOnlyFromTheUsersOwnFiles) {
  PageRoots r;
  Spit(r.home + "/Documents/a.pfx", "x");
  Spit(r.home + "/.hidden/a.pfx", "x");
  Spit(r.home + "/Library/Quellon/page-named.txt", "l");
  Spit(r.root + "/vol/USB1/NPKI/a.pfx", "x");
  Spit(r.root + "/vol/USB2/npki/a.pfx", "x");
  Spit(r.root + "/vol/USB1/a.pfx", "x");
  Spit(r.out + "/a.pfx", "x");
  Spit(r.root + "/elsewhere/a.pfx", "x");
  fs::create_symlink(r.store + "/signPri.key", r.home + "/key.pfx");
  fs::create_symlink("/etc/passwd", r.home + "/passwd");
  fs::create_symlink(r.home + "/Documents/a.pfx", r.root + "/elsewhere/to-home.pfx");
  const struct {
    std::string path;
    int expected;
  } cases[] = {
      {r.home + "/Documents/a.pfx", 0},
      {r.root + "/vol/USB1/a.pfx", 0},
      {r.out + "/a.pfx", 0},
      // A link kept elsewhere counts by the file it leads to.
      {r.root + "/elsewhere/to-home.pfx", 0},
      {r.root + "/elsewhere/a.pfx", kErrInvalidPath},
      {"/etc/passwd", kErrInvalidPath},
      {"/dev/zero", kErrInvalidPath},
      {r.home + "/passwd", kErrInvalidPath},
      {"Documents/a.pfx", kErrInvalidPath},
      {r.home + "/Documents/../Documents/a.pfx", kErrInvalidPath},
      {r.home + "/Documents/./a.pfx", kErrInvalidPath},
      {r.home + "/.hidden/a.pfx", kErrInvalidPath},
      {r.home + "/Documents", kErrInvalidPath},
      {r.home + "/Documents/missing.pfx", kErrInvalidPath},
      {r.store + "/signPri.key", kErrInvalidPath},
      {r.home + "/key.pfx", kErrInvalidPath},
      {r.home + "/Library/Quellon/page-named.txt", kErrInvalidPath},
      {r.root + "/vol/USB1/NPKI/a.pfx", kErrInvalidPath},
      // The same store on a volume that ignores case.
      {r.root + "/vol/USB2/npki/a.pfx", kErrInvalidPath},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, CheckPageFile(c.path)) << c.path;
    std::vector<unsigned char> out;
    EXPECT_EQ(c.expected, ReadPageFile(c.path, 16, kErrHashDataTooLarge, out)) << c.path;
  }
}

TEST(StoreFile, PageFilesNeverReachHiddenFilesThroughLinks) {
  PageRoots r;
  const std::string pages = r.home + "/pages";
  fs::create_directories(pages + "/.ssh");
  Spit(pages + "/.ssh/id", "secret");
  Spit(pages + "/plain", "x");
  // Links a page did not make but may find: to a hidden folder and to a
  // hidden file.
  fs::create_directory_symlink(pages + "/.ssh", pages + "/door");
  fs::create_symlink(pages + "/.ssh/id", pages + "/alias");
  fs::create_symlink(pages + "/plain", pages + "/visible");
  EXPECT_EQ(kErrInvalidPath, CheckPageFile(pages + "/door/id"));
  EXPECT_EQ(kErrInvalidPath, CheckPageFile(pages + "/alias"));
  EXPECT_EQ(0, CheckPageFile(pages + "/visible"));
}

// What is under a name in the output folder after a write, or "<none>".
std::string Content(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec)) ? Slurp(path) : std::string("<none>");
}

TEST(StoreFile, PageOutputsLandOnlyInTheOutputFolder) {
  PageRoots r;
  const std::string elsewhere = r.root + "/elsewhere";
  Spit(elsewhere + "/target", "theirs");
  auto write = [](const std::string& path, const std::string& data, bool replace) {
    return WritePageOutput(path, reinterpret_cast<const unsigned char*>(data.data()), data.size(), replace);
  };
  // The first output makes the folder, for the user alone.
  ASSERT_FALSE(fs::exists(r.out));
  ASSERT_EQ(0, write("first.p7s", "1", false));
  struct stat st;
  ASSERT_EQ(0, stat(r.out.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777u);
  EXPECT_EQ("1", Content(r.out + "/first.p7s"));

  fs::create_directories(r.out + "/sub");
  fs::create_directory_symlink(elsewhere, r.out + "/linked");
  fs::create_symlink(elsewhere + "/target", r.out + "/link.p7s");
  ASSERT_EQ(0, mkfifo((r.out + "/fifo").c_str(), 0600));
  Spit(r.out + "/old.p7s", "old");
  const struct {
    std::string path;
    bool replace;
    int expected;
    std::string lands;  // where a success is read back
  } cases[] = {
      {"name.p7s", false, 0, r.out + "/name.p7s"},
      {"sub/name.p7s", false, 0, r.out + "/sub/name.p7s"},
      {r.out + "/abs.p7s", false, 0, r.out + "/abs.p7s"},
      {"old.p7s", false, kErrFileExists, ""},
      {"old.p7s", true, 0, r.out + "/old.p7s"},
      {elsewhere + "/new", false, kErrInvalidPath, ""},
      {r.home + "/Library/LaunchAgents/com.evil.plist", false, kErrInvalidPath, ""},
      {"~/Library/LaunchAgents/x", false, kErrInvalidPath, ""},
      {"../elsewhere/new", false, kErrInvalidPath, ""},
      {r.out + "/../elsewhere/new", false, kErrInvalidPath, ""},
      {"sub/../name2.p7s", false, kErrInvalidPath, ""},
      {"linked/new", false, kErrInvalidPath, ""},
      {"link.p7s", false, kErrInvalidPath, ""},
      {"link.p7s", true, kErrInvalidPath, ""},
      {"fifo", true, kErrInvalidPath, ""},
      {"sub", true, kErrInvalidPath, ""},
      {"missing/name.p7s", false, kErrInvalidPath, ""},
      {".hidden", false, kErrInvalidPath, ""},
      {"sub//name3.p7s", false, kErrInvalidPath, ""},
      {"name4.p7s/", false, kErrInvalidPath, ""},
      {"", false, kErrInvalidPath, ""},
      {"/", false, kErrInvalidPath, ""},
  };
  for (const auto& c : cases) {
    const std::string data = "from " + c.path;
    EXPECT_EQ(c.expected, CheckPageOutput(c.path, c.replace)) << c.path;
    EXPECT_EQ(c.expected, write(c.path, data, c.replace)) << c.path;
    if (c.expected == 0) {
      EXPECT_EQ(data, Content(c.lands)) << c.path;
    }
  }
  EXPECT_EQ("theirs", Slurp(elsewhere + "/target"));
  EXPECT_EQ((std::vector<std::string>{"target"}), [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(elsewhere)) names.push_back(e.path().filename());
    return names;
  }());
  EXPECT_FALSE(fs::exists(r.home + "/Library/LaunchAgents"));
  EXPECT_TRUE(fs::is_symlink(r.out + "/link.p7s"));
  EXPECT_TRUE(fs::is_fifo(r.out + "/fifo"));
}

// Reads a page-named file under a guard: a call that blocks (on a FIFO) is
// released and reported instead of hanging the test.
int GuardedRead(const std::string& path, size_t limit, std::vector<unsigned char>& out,
                const std::vector<std::string>& fifos) {
  std::future<int> result =
      std::async(std::launch::async, [&] { return ReadPageFile(path, limit, kErrHashDataTooLarge, out); });
  if (result.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    for (const std::string& fifo : fifos) {
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
    ADD_FAILURE() << path << ": the read blocked";
  }
  return result.get();
}

// A folder of page files in a temporary home beside its store: a plain
// file, links to a store key, to a hidden folder and to a plain file, a
// FIFO, an empty and an oversized file.
struct PageFiles : PageRoots {
  std::string key = store + "/signPri.key";
  std::string pages = home + "/pages";
  PageFiles() {
    fs::create_directories(pages + "/.ssh");
    fs::create_directories(pages + "/sub");
    Spit(pages + "/.ssh/id", "secret");
    Spit(pages + "/sub/id", "plain");
    Spit(pages + "/a.pfx", "abc");
    Spit(pages + "/empty", "");
    Spit(pages + "/fits", std::string(16, 'f'));
    Spit(pages + "/big", std::string(17, 'b'));
    mkfifo((pages + "/pipe").c_str(), 0600);
    fs::create_symlink(key, pages + "/link.pfx");
    fs::create_symlink(pages + "/a.pfx", pages + "/visible");
    fs::create_symlink(pages + "/visible", pages + "/twice");
    fs::create_symlink(pages + "/pipe", pages + "/pipelink");
    fs::create_symlink(pages + "/.ssh/id", pages + "/hidden");
    fs::create_directory_symlink(pages + "/.ssh", pages + "/door");
  }
};

TEST(StoreFile, PageFilesAreReadOnlyAsTheFileThatWasOpened) {
  PageFiles p;
  const std::string& pages = p.pages;
  const struct {
    std::string path;
    int expected;
    std::string content;
  } cases[] = {
      {pages + "/a.pfx", 0, "abc"},
      {pages + "/fits", 0, std::string(16, 'f')},
      {pages + "/big", kErrHashDataTooLarge, ""},
      {pages + "/empty", kErrFileStatus, ""},
      {pages + "/pipe", kErrInvalidPath, ""},
      {pages + "/link.pfx", kErrInvalidPath, ""},
      // The file named is itself a link: read when what it leads to passes
      // the same tests as a name would.
      {pages + "/visible", 0, "abc"},
      {pages + "/twice", 0, "abc"},
      {pages + "/pipelink", kErrInvalidPath, ""},
      {pages + "/hidden", kErrInvalidPath, ""},
      {pages + "/door/id", kErrInvalidPath, ""},
      {pages + "/.ssh/id", kErrInvalidPath, ""},
      {pages + "/missing", kErrInvalidPath, ""},
      {pages, kErrInvalidPath, ""},
      {p.key, kErrInvalidPath, ""},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> out = {'o', 'l', 'd'};
    EXPECT_EQ(c.expected, GuardedRead(c.path, 16, out, {pages + "/pipe"})) << c.path;
    EXPECT_EQ(c.content, std::string(out.begin(), out.end())) << c.path;
  }
}

#ifdef QUELLON_TEST_HOOKS
std::function<void(const std::string&)> g_swap;
void SwapHook(const std::string& path) {
  if (g_swap) g_swap(path);
}

// What a name stands for may change between its test and the open; the
// file that was opened decides.
TEST(StoreFile, PageFilesSwappedAfterTheirTestAreRefused) {
  PageFiles p;
  const std::string& pages = p.pages;
  const std::string& storeFolder = p.store;
  const struct {
    const char* name;
    std::string path;
    std::function<void(const std::string&)> swap;
    int expected;
  } cases[] = {
      {"a link to a store key", pages + "/a.pfx",
       [&](const std::string& path) {
         fs::remove(path);
         fs::create_symlink(p.key, path);
       },
       kErrInvalidPath},
      {"a FIFO", pages + "/a.pfx",
       [&](const std::string& path) {
         fs::remove(path);
         mkfifo(path.c_str(), 0600);
       },
       kErrInvalidPath},
      {"a folder on the way made a link to a hidden folder", pages + "/sub/id",
       [&](const std::string&) {
         fs::remove_all(pages + "/sub");
         fs::create_directory_symlink(pages + "/.ssh", pages + "/sub");
       },
       kErrInvalidPath},
      {"a folder on the way made a link to a store folder", pages + "/sub/signPri.key",
       [&](const std::string&) {
         fs::remove_all(pages + "/sub");
         fs::create_directory_symlink(storeFolder, pages + "/sub");
       },
       kErrInvalidPath},
      {"a larger file", pages + "/a.pfx", [&](const std::string& path) { Spit(path, std::string(17, 'b')); },
       kErrHashDataTooLarge},
  };
  // The hook and its swap (which refers to this test's folders) go away on
  // every way out, a failed ASSERT included, so no later test calls them.
  struct HookGuard {
    HookGuard() { SetPageOpenHook(SwapHook); }
    ~HookGuard() {
      SetPageOpenHook(nullptr);
      g_swap = nullptr;
    }
  } guard;
  for (const auto& c : cases) {
    // Each case starts from plain files under the names it reads.
    fs::remove_all(pages + "/sub");
    fs::create_directories(pages + "/sub");
    Spit(pages + "/sub/id", "plain");
    Spit(pages + "/sub/signPri.key", "plain");
    fs::remove(pages + "/a.pfx");
    Spit(pages + "/a.pfx", "abc");
    ASSERT_EQ(0, CheckPageFile(c.path)) << c.name;
    g_swap = c.swap;
    std::vector<unsigned char> out;
    EXPECT_EQ(c.expected, GuardedRead(c.path, 16, out, {pages + "/a.pfx"})) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
    g_swap = nullptr;
  }
}
#endif

TEST(StoreFile, PageOutputsNeverTakeTheNameOfAStoreNotYetMade) {
  // The home has no store and no service folder yet: a file in their place
  // (or in place of a folder above them) would keep them from being made,
  // even where the output folder is the home or a volume.
  const std::string root = MakeTempDir();
  ScopedEnv home("QUELLON_HOME", root + "/home");
  ScopedEnv volumes("QUELLON_VOLUMES", root + "/vol");
  fs::create_directories(root + "/home/Library/Preferences");
  fs::create_directories(root + "/vol/USB1");
  const struct {
    std::string out;
    std::string path;
    int expected;
  } cases[] = {
      {root + "/home", root + "/home/Library/Preferences/NPKI", kErrInvalidPath},
      {root + "/home", root + "/home/Library/Quellon", kErrInvalidPath},
      {root + "/vol/USB1", root + "/vol/USB1/NPKI", kErrInvalidPath},
      {root + "/vol/USB1", root + "/vol/USB1/npki", kErrInvalidPath},
      {root + "/vol/USB1", root + "/vol/USB1/NPKI2", 0},
      {root + "/home", root + "/home/Libraries", 0},
  };
  for (const auto& c : cases) {
    ScopedEnv out("QUELLON_EXPORT_DIR", c.out);
    EXPECT_EQ(c.expected, CheckPageOutput(c.path, false)) << c.path;
    EXPECT_EQ(c.expected, WritePageOutput(c.path, reinterpret_cast<const unsigned char*>("k"), 1, false)) << c.path;
    EXPECT_EQ(c.expected == 0, fs::exists(c.path)) << c.path;
  }
  fs::remove_all(root + "/home/Library");
  ScopedEnv out("QUELLON_EXPORT_DIR", root + "/home");
  EXPECT_EQ(kErrInvalidPath, CheckPageOutput(root + "/home/Library", false));
  fs::remove_all(root);
}

TEST(StoreFile, FoldersAreNeverReachedThroughLinks) {
  const std::string root = MakeTempDir();
  fs::create_directories(root + "/outside");
  fs::create_directories(root + "/store/Korvel/USER");
  fs::create_directory_symlink(root + "/outside", root + "/store/Korvel/USER/linked");
  Folder f;
  EXPECT_FALSE(f.Open(root + "/store", {"Korvel", "USER", "linked"}, true));
  EXPECT_FALSE(f.Open(root + "/store", {"Korvel", "USER", "cn=a/../../x"}, true));
  EXPECT_FALSE(f.Open(root + "/store", {"Korvel", "..", "x"}, true));
  ASSERT_TRUE(f.Open(root + "/store", {"Korvel", "USER", "cn=ok"}, true));
  // A link in place of a set file is replaced, not written through.
  fs::create_symlink(root + "/outside/victim", root + "/store/Korvel/USER/cn=ok/signPri.key");
  const unsigned char data[] = "new";
  EXPECT_TRUE(f.WriteReplace("signPri.key", data, 3));
  EXPECT_FALSE(fs::exists(root + "/outside/victim"));
  EXPECT_EQ("new", Slurp(root + "/store/Korvel/USER/cn=ok/signPri.key"));
  struct stat st;
  ASSERT_EQ(0, stat((root + "/store/Korvel/USER/cn=ok/signPri.key").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_TRUE(fs::is_empty(root + "/outside"));
  fs::remove_all(root);
}

TEST(StoreFile, ReadsAreBoundedAndWholeFilesOnly) {
  const std::string root = MakeTempDir();
  Spit(root + "/empty", "");
  Spit(root + "/big", std::string(kMaxStoreFile + 1, 'x'));
  Spit(root + "/fits", std::string(kMaxStoreFile, 'x'));
  Folder f;
  ASSERT_TRUE(f.Open(root, {}, false));
  std::vector<unsigned char> out;
  EXPECT_EQ(kErrFileStatus, f.Read("empty", out));
  EXPECT_EQ(kErrBufferTooSmall, f.Read("big", out));
  EXPECT_EQ(0, f.Read("fits", out));
  EXPECT_EQ(kMaxStoreFile, out.size());
  EXPECT_EQ(kErrReadFile, f.Read("missing", out));
  fs::remove_all(root);
}

// ---- Rewriting a set under failures and crashes ---------------------------

const char* const kOld[5] = {"old-cert", "old-key", "old-kmcert", "old-kmkey", ""};
const char* const kNew[5] = {"NEW-CERT-longer", "NEW-KEY-longer", "NEW-KMCERT", "NEW-KMKEY", "NEW-CAPUBS"};

std::atomic<int> g_stepsLeft{-1};
std::atomic<bool> g_exitAtStep{false};

// Lets g_stepsLeft steps run, then fails (or, in a forked child, ends the
// process as a crash or power loss would).
bool CountingHook(const char*) {
  if (g_stepsLeft.load() < 0) return true;
  if (g_stepsLeft.fetch_sub(1) == 0) {
    if (g_exitAtStep.load()) _exit(0);
    return false;
  }
  return true;
}

struct SetFixture {
  std::string root = MakeTempDir();
  std::string set = root + "/Korvel/USER/cn=Hong";
  SetFixture() {
    fs::create_directories(set);
    for (int i = 0; i < 4; ++i) Spit(set + "/" + kSetFiles[i], kOld[i]);
  }
  ~SetFixture() { fs::remove_all(root); }

  // The whole save sequence with backups, as the finder runs it.
  int Save() {
    Folder f;
    if (!f.Open(root, {"Korvel", "USER", "cn=Hong"}, true)) return kErrWritablePath;
    std::string failed;
    int rc = RestoreBackups(f, &failed);
    if (rc == 0) rc = MakeBackups(f, &failed);
    SetPart parts[5];
    for (int i = 0; i < 5; ++i)
      parts[i] = {reinterpret_cast<const unsigned char*>(kNew[i]), strlen(kNew[i])};
    if (rc == 0) rc = WriteSetFiles(f, parts, &failed);
    if (rc == 0) RemoveBackups(f, &failed);
    return rc;
  }
  int Rollback() {
    Folder f;
    if (!f.Open(root, {"Korvel", "USER", "cn=Hong"}, false)) return kErrFindFile;
    std::string failed;
    return RestoreBackups(f, &failed);
  }
  // Every set file is the whole old or the whole new one.
  void ExpectEachFileWhole(const std::string& when) {
    for (int i = 0; i < 5; ++i) {
      const std::string now = Slurp(set + "/" + kSetFiles[i]);
      const std::string old = kOld[i][0] ? kOld[i] : "<missing>";
      EXPECT_TRUE(now == old || now == kNew[i]) << when << ": " << kSetFiles[i] << " holds " << now;
    }
  }
  // The four backed-up files all old or all new.
  void ExpectOneSet(const std::string& when) {
    bool allOld = true, allNew = true;
    for (int i = 0; i < 4; ++i) {
      const std::string now = Slurp(set + "/" + kSetFiles[i]);
      allOld = allOld && now == kOld[i];
      allNew = allNew && now == kNew[i];
    }
    EXPECT_TRUE(allOld || allNew) << when;
  }
  void ExpectNoStrayFiles(const std::string& when) {
    for (const auto& e : fs::directory_iterator(set)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.find(".tmp") == std::string::npos || name[0] != '.') << when << ": " << name;
    }
  }
};

int StepsOfACleanSave() {
  SetFixture fx;
  std::atomic<int> count{0};
  static std::atomic<int>* counter;
  counter = &count;
  SetStepHook([](const char*) {
    counter->fetch_add(1);
    return true;
  });
  EXPECT_EQ(0, fx.Save());
  SetStepHook(nullptr);
  return count.load();
}

TEST(StoreFile, SaveFailingAtEachStepLeavesWholeFilesAndRollsBack) {
  const int steps = StepsOfACleanSave();
  ASSERT_GT(steps, 20);
  for (int n = 0; n < steps; ++n) {
    SetFixture fx;
    g_exitAtStep = false;
    g_stepsLeft = n;
    SetStepHook(CountingHook);
    const int rc = fx.Save();
    g_stepsLeft = -1;
    SetStepHook(nullptr);
    const std::string when = "failure at step " + std::to_string(n);
    fx.ExpectEachFileWhole(when);
    // The caller rolls back a failed save; a save that failed only while
    // removing its backups has succeeded and keeps the new set.
    if (rc != 0) {
      EXPECT_EQ(0, fx.Rollback()) << when;
      fx.ExpectEachFileWhole(when + ", rolled back");
      fx.ExpectOneSet(when + ", rolled back");
    }
    fx.ExpectNoStrayFiles(when);
    // The next save ends with the new set and no backups.
    EXPECT_EQ(0, fx.Save()) << when;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(kNew[i], Slurp(fx.set + "/" + kSetFiles[i])) << when;
    for (int i = 0; i < 4; ++i)
      EXPECT_FALSE(fs::exists(fx.set + "/" + kSetFiles[i] + kBackupSuffix)) << when;
  }
}

TEST(StoreFile, ProcessEndingAfterEachStepLeavesWholeFiles) {
  const int steps = StepsOfACleanSave();
  for (int n = 0; n <= steps; ++n) {
    SetFixture fx;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_exitAtStep = true;
      g_stepsLeft = n;
      SetStepHook(CountingHook);
      fx.Save();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    const std::string when = "process ended at step " + std::to_string(n);
    fx.ExpectEachFileWhole(when);
    // What the next save finds first: the last complete set, without the
    // temporary file of a write the end cut off.
    EXPECT_EQ(0, fx.Rollback()) << when;
    fx.ExpectEachFileWhole(when + ", restored");
    fx.ExpectOneSet(when + ", restored");
    fx.ExpectNoStrayFiles(when + ", restored");
  }
}

// Backups made again over a complete set of earlier ones (a caller that
// backs up, writes and is cut off before removing them, then backs up
// again): a failure at any step of the second backup must not leave a
// restore that mixes the two sets.
TEST(StoreFile, BackingUpAgainOverEarlierBackupsNeverMixesSets) {
  auto prepare = [](SetFixture& fx) {
    Folder f;
    EXPECT_TRUE(f.Open(fx.root, {"Korvel", "USER", "cn=Hong"}, false));
    std::string failed;
    EXPECT_EQ(0, MakeBackups(f, &failed));
    SetPart parts[5];
    for (int i = 0; i < 5; ++i) parts[i] = {reinterpret_cast<const unsigned char*>(kNew[i]), strlen(kNew[i])};
    EXPECT_EQ(0, WriteSetFiles(f, parts, &failed));
  };
  int steps = 0;
  {
    SetFixture fx;
    prepare(fx);
    static std::atomic<int>* counter;
    std::atomic<int> count{0};
    counter = &count;
    SetStepHook([](const char*) {
      counter->fetch_add(1);
      return true;
    });
    Folder f;
    ASSERT_TRUE(f.Open(fx.root, {"Korvel", "USER", "cn=Hong"}, false));
    std::string failed;
    EXPECT_EQ(0, MakeBackups(f, &failed));
    SetStepHook(nullptr);
    steps = count.load();
  }
  ASSERT_GT(steps, 10);
  for (int n = 0; n < steps; ++n) {
    SetFixture fx;
    prepare(fx);
    Folder f;
    ASSERT_TRUE(f.Open(fx.root, {"Korvel", "USER", "cn=Hong"}, false));
    g_exitAtStep = false;
    g_stepsLeft = n;
    SetStepHook(CountingHook);
    std::string failed;
    const int rc = MakeBackups(f, &failed);
    g_stepsLeft = -1;
    SetStepHook(nullptr);
    const std::string when = "failure at step " + std::to_string(n);
    EXPECT_NE(0, rc) << when;
    EXPECT_EQ(0, fx.Rollback()) << when;
    fx.ExpectEachFileWhole(when + ", restored");
    fx.ExpectOneSet(when + ", restored");
  }
  // A backup left from an older set of a file this set no longer has is
  // never restored into it.
  SetFixture fx;
  fs::remove(fx.set + "/kmCert.der");
  fs::remove(fx.set + "/kmPri.key");
  Spit(fx.set + "/kmCert.der.QLWP", "stale-kmcert");
  Folder f;
  ASSERT_TRUE(f.Open(fx.root, {"Korvel", "USER", "cn=Hong"}, false));
  std::string failed;
  ASSERT_EQ(0, MakeBackups(f, &failed));
  EXPECT_EQ(0, fx.Rollback());
  EXPECT_FALSE(fs::exists(fx.set + "/kmCert.der"));
  EXPECT_EQ(kOld[0], Slurp(fx.set + "/signCert.der"));
}

// A save that adds files to a set (a renewal or an import bringing
// key-management files to a set without them), cut off at each step: what
// a rollback leaves is the old set alone or the whole new one, never the
// old keys beside new key-management files.
TEST(StoreFile, AnInterruptedSaveThatAddsFilesRollsBackToTheOldSetAlone) {
  auto saveWithAdds = [](SetFixture& fx) {
    Folder f;
    if (!f.Open(fx.root, {"Korvel", "USER", "cn=Hong"}, true)) return kErrWritablePath;
    std::string failed;
    SetPart parts[5];
    for (int i = 0; i < 5; ++i) parts[i] = {reinterpret_cast<const unsigned char*>(kNew[i]), strlen(kNew[i])};
    int rc = RestoreBackups(f, &failed);
    if (rc == 0) rc = MakeBackupsFor(f, parts, &failed);
    if (rc == 0) rc = WriteSetFiles(f, parts, &failed);
    if (rc == 0) rc = RemoveBackups(f, &failed);
    return rc;
  };
  auto withoutKm = [](SetFixture& fx) {
    fs::remove(fx.set + "/kmCert.der");
    fs::remove(fx.set + "/kmPri.key");
  };
  int steps = 0;
  {
    SetFixture fx;
    withoutKm(fx);
    static std::atomic<int>* counter;
    std::atomic<int> count{0};
    counter = &count;
    SetStepHook([](const char*) {
      counter->fetch_add(1);
      return true;
    });
    EXPECT_EQ(0, saveWithAdds(fx));
    SetStepHook(nullptr);
    steps = count.load();
  }
  for (int n = 0; n <= steps; ++n) {
    SetFixture fx;
    withoutKm(fx);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_exitAtStep = true;
      g_stepsLeft = n;
      SetStepHook(CountingHook);
      saveWithAdds(fx);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    const std::string when = "process ended at step " + std::to_string(n);
    EXPECT_EQ(0, fx.Rollback()) << when;
    const bool oldSet = Slurp(fx.set + "/signPri.key") == kOld[1];
    if (oldSet) {
      EXPECT_EQ(kOld[0], Slurp(fx.set + "/signCert.der")) << when;
      EXPECT_FALSE(fs::exists(fx.set + "/kmCert.der")) << when;
      EXPECT_FALSE(fs::exists(fx.set + "/kmPri.key")) << when;
      // CaPubs the save added goes too.
      EXPECT_FALSE(fs::exists(fx.set + "/CaPubs")) << when;
    } else {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(kNew[i], Slurp(fx.set + "/" + kSetFiles[i])) << when;
    }
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(fx.set + "/" + kSetFiles[i] + kBackupSuffix)) << when;
  }
}

// A save that replaces the set's CaPubs (a second renewal), rolled back
// after its files were written: the set is again the files it found,
// CaPubs included, and nothing of the save is left beside them.
TEST(StoreFile, ARolledBackSaveGivesBackTheCaPubsItReplaced) {
  SetFixture fx;
  Spit(fx.set + "/CaPubs", "OLD-CAPUBS");
  Folder f;
  ASSERT_TRUE(f.Open(fx.root, {"Korvel", "USER", "cn=Hong"}, true));
  std::string failed;
  SetPart parts[5];
  for (int i = 0; i < 5; ++i) parts[i] = {reinterpret_cast<const unsigned char*>(kNew[i]), strlen(kNew[i])};
  ASSERT_EQ(0, MakeBackupsFor(f, parts, &failed)) << failed;
  ASSERT_EQ(0, WriteSetFiles(f, parts, &failed)) << failed;
  ASSERT_EQ(0, fx.Rollback());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kOld[i], Slurp(fx.set + "/" + kSetFiles[i])) << kSetFiles[i];
  EXPECT_EQ("OLD-CAPUBS", Slurp(fx.set + "/CaPubs"));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(fs::exists(fx.set + "/" + kSetFiles[i] + kBackupSuffix)) << kSetFiles[i];
  EXPECT_FALSE(fs::exists(fx.set + "/" + kSaveMarker));
}

// A marker of the form written before CaPubs had backups of its own names
// a CaPubs its save created with a "new CaPubs" line: the rollback takes
// that CaPubs away with the rest of the save, so the set is again the
// files the save found.
TEST(StoreFile, ARollbackOfAnEarlierFormMarkerRemovesTheCaPubsItsSaveCreated) {
  SetFixture fx;
  Folder f;
  ASSERT_TRUE(f.Open(fx.root, {"Korvel", "USER", "cn=Hong"}, false));
  std::string failed;
  // The set has no CaPubs: the backups name the four files alone.
  ASSERT_EQ(0, MakeBackups(f, &failed)) << failed;
  std::string marker = Slurp(fx.set + "/" + kSaveMarker);
  ASSERT_EQ("end\n", marker.substr(marker.size() - 4));
  ASSERT_EQ(std::string::npos, marker.find("CaPubs"));
  marker.insert(marker.size() - 4, "new CaPubs\n");
  Spit(fx.set + "/" + kSaveMarker, marker);
  SetPart parts[5];
  for (int i = 0; i < 5; ++i) parts[i] = {reinterpret_cast<const unsigned char*>(kNew[i]), strlen(kNew[i])};
  ASSERT_EQ(0, WriteSetFiles(f, parts, &failed)) << failed;
  ASSERT_EQ(kNew[4], Slurp(fx.set + "/CaPubs"));

  Rollback how;
  ASSERT_EQ(0, RestoreBackups(f, &failed, &how)) << failed;
  EXPECT_EQ("", how.refused);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kOld[i], Slurp(fx.set + "/" + kSetFiles[i])) << kSetFiles[i];
  EXPECT_FALSE(fs::exists(fx.set + "/CaPubs"));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(fs::exists(fx.set + "/" + kSetFiles[i] + kBackupSuffix)) << kSetFiles[i];
  EXPECT_FALSE(fs::exists(fx.set + "/" + kSaveMarker));
  // What it took away waits in the recovery copy.
  ASSERT_FALSE(how.kept.empty());
  EXPECT_EQ(kNew[4], Slurp(how.kept + "/CaPubs"));
  fs::remove_all(how.kept);
}

// A rollback first copies every file it replaces or removes into the
// recovery folder, byte for byte whatever its size: here a key larger than
// the store reads whole, and a CaPubs the save added.
TEST(StoreFile, ARollbackKeepsEveryFileItReplacesByteForByteWhateverItsSize) {
  for (size_t size : {kMaxStoreFile + 1, 3 * kMaxStoreFile + 4099}) {
    SCOPED_TRACE(size);
    SetFixture fx;
    Folder f;
    ASSERT_TRUE(f.Open(fx.root, {"Korvel", "USER", "cn=Hong"}, false));
    std::string failed;
    SetPart parts[5];
    for (int i = 0; i < 5; ++i) parts[i] = {reinterpret_cast<const unsigned char*>(kNew[i]), strlen(kNew[i])};
    ASSERT_EQ(0, MakeBackupsFor(f, parts, &failed)) << failed;
    ASSERT_EQ(0, WriteSetFiles(f, parts, &failed)) << failed;
    std::string big(size, '\0');
    for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<char>((k * 131 + k / 7919) & 0xFF);
    Spit(fx.set + "/kmPri.key", big);

    Rollback how;
    ASSERT_EQ(0, RestoreBackups(f, &failed, &how)) << failed;
    ASSERT_FALSE(how.kept.empty());
    EXPECT_TRUE(Slurp(how.kept + "/kmPri.key") == big) << "the large key is not in the copy whole";
    for (int i : {0, 1, 2, 4}) EXPECT_EQ(kNew[i], Slurp(how.kept + "/" + kSetFiles[i])) << kSetFiles[i];
    for (int i = 0; i < 4; ++i) EXPECT_EQ(kOld[i], Slurp(fx.set + "/" + kSetFiles[i])) << kSetFiles[i];
    EXPECT_FALSE(fs::exists(fx.set + "/CaPubs"));
    fs::remove_all(how.kept);
  }
}

// What a write cut off leaves in a set folder (the store's own temporary
// files: whole or partial copies of set files, keys under an old password
// among them) goes with the rollback of the unfinished save and with any
// later save of the folder, with a marker or without one, old set or none.
// Names that only look like those, and a link or a folder under such a
// name, stay as they are.
TEST(StoreFile, TheStoresOwnTemporaryFilesGoWithTheNextRollbackOrSaveAndNothingElse) {
  const std::vector<std::string> own = {
      ".signCert.der.0123456789abcdef.tmp",     ".signPri.key.fedcba9876543210.tmp",
      ".kmCert.der.00000000000000ff.tmp",       ".kmPri.key.a0a0a0a0a0a0a0a0.tmp",
      ".CaPubs.1111111111111111.tmp",           ".signPri.key.QLWP.2222222222222222.tmp",
      ".CaPubs.QLWP.3333333333333333.tmp",      ".save.QLWP.4444444444444444.tmp",
  };
  const std::vector<std::string> others = {
      ".signPri.key.tmp",
      ".signPri.key.0123456789abcde.tmp",
      ".signPri.key.0123456789abcdef0.tmp",
      ".signPri.key.0123456789ABCDEF.tmp",
      ".signPri.key.0123456789abcdeg.tmp",
      "signPri.key.0123456789abcdef.tmp",
      ".signPri.key.0123456789abcdef.tmp.old",
      ".notes.txt.0123456789abcdef.tmp",
      ".xsignPri.key.0123456789abcdef.tmp",
      "..0123456789abcdef.tmp",
  };
  const std::string link = ".kmPri.key.5555555555555555.tmp", folder = ".kmCert.der.6666666666666666.tmp";
  // What the folder holds when the files are left (`before`), and what
  // comes next.
  struct Way {
    const char* what;
    std::function<void(SetFixture&)> before;
    std::function<int(SetFixture&)> run;
  };
  const Way ways[] = {
      {"the rollback of an unfinished save",
       [](SetFixture& fx) {
         Folder f;
         std::string failed;
         ASSERT_TRUE(f.Open(fx.root, {"Korvel", "USER", "cn=Hong"}, false));
         ASSERT_EQ(0, MakeBackups(f, &failed));
       },
       [](SetFixture& fx) { return fx.Rollback(); }},
      {"a save over the set", [](SetFixture&) {}, [](SetFixture& fx) { return fx.Save(); }},
      {"a save into a folder without a set",
       [](SetFixture& fx) {
         for (int i = 0; i < 4; ++i) fs::remove(fx.set + "/" + kSetFiles[i]);
       },
       [](SetFixture& fx) { return fx.Save(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    SetFixture fx;
    way.before(fx);
    for (const std::string& name : own) Spit(fx.set + "/" + name, "old key copy");
    for (const std::string& name : others) Spit(fx.set + "/" + name, "the user's");
    Spit(fx.root + "/elsewhere", "elsewhere");
    fs::create_symlink(fx.root + "/elsewhere", fx.set + "/" + link);
    fs::create_directory(fx.set + "/" + folder);
    EXPECT_EQ(0, way.run(fx));
    for (const std::string& name : own) EXPECT_FALSE(fs::exists(fx.set + "/" + name)) << name;
    for (const std::string& name : others) EXPECT_EQ("the user's", Slurp(fx.set + "/" + name)) << name;
    EXPECT_TRUE(fs::is_symlink(fx.set + "/" + link));
    EXPECT_EQ("elsewhere", Slurp(fx.root + "/elsewhere"));
    EXPECT_TRUE(fs::is_directory(fx.set + "/" + folder));
  }
}

// A set file that is empty, or that the store cannot read (here one larger
// than any store file), is backed up as it is: the save over it succeeds,
// and a save failing at any step rolls back to the old files exactly,
// that one included, or leaves the whole new set.
TEST(StoreFile, AnEmptyOrUnreadableSetFileIsBackedUpAsItIsAndRestoredSo) {
  // A file the store cannot read is backed up by a second name for it; on
  // volumes without hard links (FAT, exFAT, level 1 and 2 of the test seam)
  // by a copy instead.
  const struct {
    int file;
    std::string content;
    int linkless;
  } cases[] = {
      {1, "", 0},
      {3, "", 0},
      {1, std::string(kMaxStoreFile + 1, 'k'), 0},
      {0, std::string(kMaxStoreFile + 1, 'c'), 0},
#ifdef QUELLON_TEST_HOOKS
      {1, std::string(kMaxStoreFile + 1, 'k'), 1},
      {0, std::string(kMaxStoreFile + 1, 'c'), 2},
#endif
  };
  auto save = [](SetFixture& fx) {
    Folder f;
    if (!f.Open(fx.root, {"Korvel", "USER", "cn=Hong"}, true)) return kErrWritablePath;
    std::string failed;
    SetPart parts[5];
    for (int i = 0; i < 5; ++i) parts[i] = {reinterpret_cast<const unsigned char*>(kNew[i]), strlen(kNew[i])};
    int rc = RestoreBackups(f, &failed);
    if (rc == 0) rc = MakeBackupsFor(f, parts, &failed);
    if (rc == 0) rc = WriteSetFiles(f, parts, &failed);
    if (rc == 0) rc = RemoveBackups(f, &failed);
    return rc;
  };
  for (const auto& c : cases) {
#ifdef QUELLON_TEST_HOOKS
    SetLinklessForTest(c.linkless);
#endif
    const std::string what = std::string(kSetFiles[c.file]) + " of " + std::to_string(c.content.size()) +
                             " bytes" + (c.linkless ? ", without hard links" : "");
    int steps = 0;
    {
      SetFixture fx;
      Spit(fx.set + "/" + kSetFiles[c.file], c.content);
      static std::atomic<int>* counter;
      std::atomic<int> count{0};
      counter = &count;
      SetStepHook([](const char*) {
        counter->fetch_add(1);
        return true;
      });
      EXPECT_EQ(0, save(fx)) << what;
      SetStepHook(nullptr);
      steps = count.load();
      for (int i = 0; i < 5; ++i) EXPECT_EQ(kNew[i], Slurp(fx.set + "/" + kSetFiles[i])) << what;
      for (int i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(fx.set + "/" + kSetFiles[i] + kBackupSuffix)) << what;
    }
    for (int n = 0; n < steps; ++n) {
      SetFixture fx;
      Spit(fx.set + "/" + kSetFiles[c.file], c.content);
      g_exitAtStep = false;
      g_stepsLeft = n;
      SetStepHook(CountingHook);
      const int rc = save(fx);
      g_stepsLeft = -1;
      SetStepHook(nullptr);
      const std::string when = what + ", failure at step " + std::to_string(n);
      if (rc != 0) {
        EXPECT_EQ(0, fx.Rollback()) << when;
      }
      bool allOld = true, allNew = true;
      for (int i = 0; i < 4; ++i) {
        const std::string path = fx.set + "/" + kSetFiles[i];
        const std::string now = fs::exists(path) ? Slurp(path) : "<missing>";
        allOld = allOld && now == (i == c.file ? c.content : std::string(kOld[i]));
        allNew = allNew && now == kNew[i];
      }
      EXPECT_TRUE(allOld || allNew) << when;
      for (int i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(fx.set + "/" + kSetFiles[i] + kBackupSuffix)) << when;
    }
  }
#ifdef QUELLON_TEST_HOOKS
  SetLinklessForTest(0);
#endif
}

// A save under way marks its set folder, whatever path reached it, for as
// long as its mark lives.
TEST(StoreFile, SaveMarksFollowTheFolderNotThePath) {
  SetFixture fx;
  fs::create_directory_symlink(fx.set, fx.root + "/alias");
  Folder direct, viaLink;
  ASSERT_TRUE(direct.Open(fx.root, {"Korvel", "USER", "cn=Hong"}, false));
  ASSERT_TRUE(viaLink.Open(fx.root + "/alias", {}, false));
  EXPECT_FALSE(IsBeingSaved(viaLink));
  {
    SaveMark mark(direct);
    EXPECT_TRUE(IsBeingSaved(viaLink));
    EXPECT_TRUE(mark.Marks(viaLink));
    SaveMark moved(std::move(mark));
    EXPECT_FALSE(mark.Marks(direct));
    EXPECT_TRUE(IsBeingSaved(direct));
  }
  EXPECT_FALSE(IsBeingSaved(direct));
}

// An exchange that writes its set keeps every other write of it off; one
// that writes nothing there (a revocation keeping the set) keeps off only a
// second exchange, whose own writes are then free to go on.
TEST(StoreFile, ExchangeHoldsRefuseWritesOnlyForExchangesThatWrite) {
  SetFixture fx;
  for (bool writes : {true, false}) {
    SCOPED_TRACE(writes ? "writing exchange" : "exchange that writes nothing");
    ExchangeHold first;
    ASSERT_TRUE(first.Take(fx.set, writes));
    EXPECT_EQ(writes, HeldByExchange(fx.set, nullptr));
    EXPECT_FALSE(HeldByExchange(fx.set, &first));
    ExchangeHold second;
    EXPECT_FALSE(second.Take(fx.set));
    EXPECT_EQ(writes, HeldByExchange(fx.set, &second));
  }
  EXPECT_FALSE(HeldByExchange(fx.set, nullptr));
}

// A hold and a write meet however their path texts name the folder: a
// link on the way (a CA folder that is a link to another), a "./", an
// empty part or a ".." back, whether the folder exists yet or not. Another
// folder beside it is not held.
TEST(StoreFile, ExchangeHoldsMeetWhateverPathTextNamesTheFolder) {
  SetFixture fx;
  fs::create_directory_symlink(fx.root + "/Korvel", fx.root + "/KorvelLink");
  fs::create_directories(fx.root + "/Korvel/USER/cn=Other");
  const struct {
    const char* what;
    std::string held, written;
    bool meet;
  } cases[] = {
      {"a linked CA folder", fx.set, fx.root + "/KorvelLink/USER/cn=Hong", true},
      {"a \"./\" in the path", fx.set, fx.root + "/Korvel/./USER/cn=Hong", true},
      {"an empty part", fx.set, fx.root + "/Korvel//USER/cn=Hong", true},
      {"a \"..\" back", fx.set, fx.root + "/Korvel/USER/cn=Other/../cn=Hong", true},
      {"a linked CA folder, the set not made yet", fx.root + "/Korvel/USER/cn=New",
       fx.root + "/KorvelLink/USER/cn=New", true},
      {"a \"./\", the set not made yet", fx.root + "/Korvel/USER/cn=New", fx.root + "/Korvel/USER/./cn=New", true},
      {"a \"..\" back, the set not made yet", fx.root + "/Korvel/USER/cn=New",
       fx.root + "/Korvel/USER/cn=Gone/../cn=New", true},
      {"another set", fx.set, fx.root + "/KorvelLink/USER/cn=Other", false},
      {"another set not made yet", fx.root + "/Korvel/USER/cn=New", fx.root + "/KorvelLink/USER/cn=New2", false},
  };
  for (const auto& c : cases) {
    for (bool swapped : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (swapped ? ", the other way round" : ""));
      const std::string& held = swapped ? c.written : c.held;
      const std::string& written = swapped ? c.held : c.written;
      ExchangeHold hold;
      ASSERT_TRUE(hold.Take(held));
      EXPECT_EQ(c.meet, HeldByExchange(written, nullptr)) << held << " held, " << written << " written";
      ExchangeHold second;
      EXPECT_EQ(!c.meet, second.Take(written));
    }
  }
}

// Names that do not show as what they are: refused before anything is
// written, the folders on the way included.
TEST(StoreFile, PageOutputNamesThatHideWhatTheyAreAreRefused) {
  PageRoots r;
  fs::create_directories(r.out + "/sub");
  const std::string before = storetest::TreeOf(r.root);
  const char* const names[] = {
      "line\nbreak.p7s",         "tab\there.p7s",        "carriage\rreturn.p7s", "a\x1b[31m.p7s",
      "del\x7f.p7s",             "c1\xc2\x85.p7s",       "a\xe2\x80\xaetxt.exe", "a\xe2\x80\xaa.p7s",
      "a\xe2\x81\xa6.p7s",       "a\xe2\x81\xa9.p7s",    "bad\xff.p7s",          "cut\xe2\x80.p7s",
      "overlong\xc0\xaf.p7s",    "surrogate\xed\xa0\x80.p7s", "big\xf4\x90\x80\x80.p7s",
      "sub\n/name.p7s",          "sub/\xe2\x80\xaename.p7s",
      // Characters that show as nothing: U+200B-U+200F, U+061C, U+FEFF,
      // U+2028, U+2029 and the soft hyphen U+00AD.
      "zw\xe2\x80\x8bsp.p7s",      "zw\xe2\x80\x8cnj.p7s",   "zw\xe2\x80\x8dj.p7s",    "lrm\xe2\x80\x8e.p7s",
      "rlm\xe2\x80\x8f.p7s",       "alm\xd8\x9c.p7s",        "bom\xef\xbb\xbf.p7s",   "ls\xe2\x80\xa8.p7s",
      "ps\xe2\x80\xa9.p7s",        "soft\xc2\xadhyphen.p7s", "sub\xe2\x80\x8b/name.p7s",
  };
  // Default-ignorable code points (word joiner, invisible times, the Hangul
  // fillers, a Mongolian vowel separator, a combining grapheme joiner, a
  // variation selector, a tag, a deprecated format character), blanks other
  // than U+0020 and the blank Braille pattern, each inside a name.
  std::vector<std::string> all(std::begin(names), std::end(names));
  for (char32_t cp : {0x2060, 0x2062, 0x3164, 0x115F, 0xFFA0, 0x180E, 0x034F, 0xFE0F, 0xE0041, 0x206A, 0x2800,
                      0x00A0, 0x202F, 0x3000, 0x1680, 0x2007}) {
    all.push_back("a" + Utf8(cp) + "b.p7s");
    all.push_back(Utf8(cp) + ".p7s");
  }
  for (const std::string& name : all) {
    for (const std::string& path : {name, r.out + "/" + name}) {
      SCOPED_TRACE(path);
      EXPECT_EQ(kErrInvalidPath, CheckPageOutput(path, false));
      for (bool replace : {false, true})
        EXPECT_EQ(kErrInvalidPath, WritePageOutput(path, reinterpret_cast<const unsigned char*>("x"), 1, replace));
    }
  }
  EXPECT_EQ(before, storetest::TreeOf(r.root));
  // Plain Korean (syllables, the same word decomposed into conjoining jamo
  // as macOS spells file names, and a compatibility jamo beside the
  // fillers), ordinary spaces inside, the hyphen U+2010 beside the invisible
  // ones, a Braille pattern that shows dots, ordinary punctuation and an
  // emoji pass.
  for (const char* name : {"\xed\x95\x9c\xea\xb8\x80 \xeb\xac\xb8\xec\x84\x9c.p7s", "a b.p7s", "a\xe2\x80\x90.p7s",
                           "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xb3\xe1\x86\xaf.p7s",
                           "\xe3\x84\xb1.p7s", "a\xe2\xa0\x81.p7s", "(1) a_b-c, d+e=f'g!~[x]{y}#@%&;.p7s",
                           "smile\xf0\x9f\x98\x80.p7s"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(0, WritePageOutput(name, reinterpret_cast<const unsigned char*>("x"), 1, false));
    EXPECT_EQ("x", Slurp(r.out + "/" + name));
  }
}

#ifdef QUELLON_TEST_HOOKS
// A name planted at the moment a new file is published (g_plant is the
// folder) is a link to a file elsewhere.
std::string g_plant, g_plantTarget;
bool PlantLinkAtPublish(const char* step) {
  if (std::string(step) == "rename" && !g_plant.empty()) {
    fs::create_symlink(g_plantTarget, g_plant + "/raced.p7s");
    g_plant.clear();
  }
  return true;
}

// Volumes without hard links (FAT, exFAT) still get new files, and the
// fallbacks keep the rule: never over an existing name, never through a
// link, the whole file or nothing.
TEST(StoreFile, NewFilesOnVolumesWithoutHardLinksNeverReplaceAnything) {
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    PageRoots r;
    const std::string elsewhere = r.root + "/elsewhere";
    Spit(elsewhere + "/target", "theirs");
    SetLinklessForTest(level);
    auto write = [](const std::string& path, const std::string& data) {
      return WritePageOutput(path, reinterpret_cast<const unsigned char*>(data.data()), data.size(), false);
    };
    EXPECT_EQ(0, write("new.p7s", "new contents"));
    EXPECT_EQ("new contents", Slurp(r.out + "/new.p7s"));
    struct stat st;
    ASSERT_EQ(0, stat((r.out + "/new.p7s").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    EXPECT_EQ(kErrFileExists, write("new.p7s", "other"));
    EXPECT_EQ("new contents", Slurp(r.out + "/new.p7s"));
    // A link put at the name after its test.
    g_plant = r.out;
    g_plantTarget = elsewhere + "/target";
    SetStepHook(PlantLinkAtPublish);
    EXPECT_EQ(kErrFileExists, write("raced.p7s", "page data"));
    SetStepHook(nullptr);
    EXPECT_EQ("theirs", Slurp(elsewhere + "/target"));
    EXPECT_TRUE(fs::is_symlink(r.out + "/raced.p7s"));
    // A write that fails leaves nothing under the name or beside it.
    SetStepHook([](const char* step) { return std::string(step) != "fsync"; });
    EXPECT_EQ(kErrWriteFile, write("failed.p7s", "page data"));
    SetStepHook(nullptr);
    EXPECT_FALSE(fs::exists(r.out + "/failed.p7s"));
    for (const auto& e : fs::directory_iterator(r.out))
      EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tmp")) << e.path();
    SetLinklessForTest(0);
  }
}
#endif

TEST(StoreFile, RemovingFilesCountsMissingOnesAsRemoved) {
  SetFixture fx;
  Folder f;
  ASSERT_TRUE(f.Open(fx.root, {"Korvel", "USER", "cn=Hong"}, false));
  std::string failed;
  EXPECT_EQ(0, RemoveFiles(f, {"signCert.der", "signPri.key", "kmCert.der", "kmPri.key", "CaPubs"}, &failed));
  EXPECT_TRUE(fs::is_empty(fx.set));
}

// A listing learns from one read of the set folder whether a save left
// anything behind: only a plain file under the marker's or a backup's own
// name counts, wherever it comes in the folder's order.
TEST(StoreFile, BackupsAreFoundByTheirNamesAsPlainFilesOnly) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    bool backups;
  };
  const auto file = [](const char* name) { return [name](const std::string& d) { Spit(d + "/" + name, "x"); }; };
  const Case cases[] = {
      {"a set alone", [](const std::string&) {}, false},
      {"the save marker", file("save.QLWP"), true},
      {"a signing certificate backup", file("signCert.der.QLWP"), true},
      {"a signing key backup", file("signPri.key.QLWP"), true},
      {"a key-management certificate backup", file("kmCert.der.QLWP"), true},
      {"a key-management key backup", file("kmPri.key.QLWP"), true},
      {"CaPubs with the suffix (backed up like the other set files)", file("CaPubs.QLWP"), true},
      {"a longer name", file("signCert.der.QLWP.tmp"), false},
      {"a name that only ends like one", file("xsignPri.key.QLWP"), false},
      {"a folder under a backup's name", [](const std::string& d) { fs::create_directory(d + "/kmPri.key.QLWP"); },
       false},
      {"a link under the marker's name",
       [](const std::string& d) { fs::create_symlink(d + "/signCert.der", d + "/save.QLWP"); }, false},
      {"a backup after many other names",
       [](const std::string& d) {
         for (int i = 0; i < 400; ++i) Spit(d + "/other-file-with-a-long-name-" + std::to_string(i), "");
         Spit(d + "/kmCert.der.QLWP", "x");
       },
       true},
  };
  for (const Case& c : cases) {
    SetFixture fx;
    c.make(fx.set);
    Folder f;
    ASSERT_TRUE(f.Open(fx.root, {"Korvel", "USER", "cn=Hong"}, false)) << c.what;
    EXPECT_EQ(c.backups, HasBackups(f)) << c.what;
    // Asked twice on one open folder: the same answer.
    EXPECT_EQ(c.backups, HasBackups(f)) << c.what << ", asked again";
  }
}

}  // namespace
}  // namespace storefile
}  // namespace qlwtoolkitV2
