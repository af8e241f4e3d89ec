#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <thread>

#include "AppLoop.h"
#include "Platform.h"

using quellon::platform::AppLoop;

TEST(Platform, HomeFolderSettingOverridesThePasswordDatabase) {
  setenv("QUELLON_HOME", "/tmp/somewhere", 1);
  EXPECT_EQ("/tmp/somewhere", quellon::platform::HomeFolder());
  EXPECT_EQ("/tmp/somewhere/Library/Quellon", quellon::platform::QuellonFolder());
  unsetenv("QUELLON_HOME");
  EXPECT_FALSE(quellon::platform::HomeFolder().empty());
}

TEST(Platform, VolumesFolderSettingOverridesTheMediaFolders) {
  setenv("QUELLON_VOLUMES", "/tmp/volumes-here", 1);
  EXPECT_EQ("/tmp/volumes-here", quellon::platform::VolumesFolder());
  unsetenv("QUELLON_VOLUMES");
  const std::string fallback = quellon::platform::VolumesFolder();
  EXPECT_TRUE(fallback.rfind("/media", 0) == 0 || fallback.rfind("/run/media/", 0) == 0) << fallback;
}

TEST(Platform, MakeDirectoriesCreatesMissingParents) {
  char tmpl[] = "/tmp/qlplatXXXXXX";
  std::string base = mkdtemp(tmpl);
  std::string deep = base + "/a/b/c";
  EXPECT_TRUE(quellon::platform::MakeDirectories(deep));
  struct stat st;
  EXPECT_EQ(0, stat(deep.c_str(), &st));
  EXPECT_TRUE(quellon::platform::MakeDirectories(deep));  // already there
  std::string cmd = "rm -rf '" + base + "'";
  EXPECT_EQ(0, system(cmd.c_str()));
}

TEST(Platform, PreferredLanguageComesFromTheLocaleSettings) {
  struct Case {
    const char* language;
    const char* lcAll;
    const char* lang;
    const char* expected;
  } cases[] = {
      {"", "ko_KR.UTF-8", "en_US.UTF-8", "ko-KR"}, {"", "", "en_US.UTF-8", "en-US"},
      {"ko:en", "", "en_US.UTF-8", "ko"},         {"", "", "C", ""},
      {"", "", "C.UTF-8", ""},                     {"", "C.UTF-8", "ko_KR.eucKR", "ko-KR"},
      {"", "POSIX", "", ""},                       {"", "", "de_DE@euro", "de-DE"},
      {"", "", "", ""},
  };
  unsetenv("LC_MESSAGES");
  for (const auto& c : cases) {
    setenv("LANGUAGE", c.language, 1);
    setenv("LC_ALL", c.lcAll, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(c.expected, quellon::platform::PreferredLanguage()) << c.language << "/" << c.lcAll << "/" << c.lang;
  }
  unsetenv("LANGUAGE");
}

TEST(AppLoop, WorkerTasksRunOnTheLoopThreadUntilStopped) {
  AppLoop::Prepare();
  std::thread::id loopThread = std::this_thread::get_id();
  std::thread::id ranOn;
  std::thread worker([&] {
    while (!AppLoop::IsRunning()) std::this_thread::yield();
    AppLoop::RunOnMainAndWait([&] { ranOn = std::this_thread::get_id(); });
    AppLoop::Stop();
  });
  EXPECT_EQ(0, AppLoop::Run());
  worker.join();
  EXPECT_EQ(loopThread, ranOn);
  // Without a running loop the task runs at once on the caller.
  bool ran = false;
  AppLoop::RunOnMainAndWait([&] { ran = true; });
  EXPECT_TRUE(ran);
}
