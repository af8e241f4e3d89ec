/*
 * Checks the save panel's naming rules, its format pop-up and the default path it answers without
 * showing anything, each test with QUELLON_HOME pointed at a fresh temporary folder. The last test
 * runs the real app loop on the main thread, asks for a path from a worker, and checks that the
 * panel ran on the main thread.
 */
#include "SavePanel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "AppLoop.h"
#include "TestTempFolder.h"

namespace quellon {
namespace platform {
namespace {

class SavePanelTest : public ::testing::Test {
 protected:
  // Each test gets its own home folder, and QUELLON_EXPORT_DIR is cleared so the default falls
  // back to Downloads under that home; TearDown clears both so later tests see neither.
  void SetUp() override {
    home_ = quellontest::MakeTempFolder("qlpanel");
    setenv("QUELLON_HOME", home_.c_str(), 1);
    unsetenv("QUELLON_EXPORT_DIR");
  }
  void TearDown() override {
    unsetenv("QUELLON_HOME");
    unsetenv("QUELLON_EXPORT_DIR");
  }
  std::string home_;
};

TEST(SavePanelFormat, PopUpItemsRenameToTheirExtension) {
  const struct {
    const char* name;
    int index;
    const char* expected;
  } cases[] = {
      {"hong", 1, "hong.pfx"},       {"hong.pfx", 0, "hong.p12"}, {"hong.p12", 1, "hong.pfx"},
      {"hong.gil.p12", 1, "hong.gil.pfx"}, {"hong", 5, "hong"},
  };
  // Index 0 gives .p12 and 1 gives .pfx, and only a trailing known extension is swapped, so
  // "hong.gil.p12" becomes "hong.gil.pfx"; an index with no format, such as 5, leaves the name as
  // it is.
  for (const auto& c : cases) EXPECT_EQ(c.expected, NameWithFormat(c.name, c.index)) << c.name;
  EXPECT_STREQ("p12", SavePanelFormatExtension(0));
  EXPECT_STREQ("pfx", SavePanelFormatExtension(1));
  EXPECT_EQ(nullptr, SavePanelFormatExtension(2));
}

TEST(SavePanelFormat, ChoosingAFormatNarrowsTheTypesAndTheNextShowingResetsThem) {
  SavePanel panel;
  panel.Prepare("cert");
  EXPECT_EQ((std::vector<std::string>{"p12", "pfx"}), panel.AllowedTypes());
  EXPECT_EQ("Save Image", panel.Title());
  panel.SelectFormat(1);
  EXPECT_EQ("cert.pfx", panel.NameField());
  EXPECT_EQ((std::vector<std::string>{"pfx"}), panel.AllowedTypes());
  panel.SelectFormat(0);
  EXPECT_EQ("cert.p12", panel.NameField());
  // A new Prepare goes back to format 0 and both types, whatever format was chosen before.
  panel.Prepare("next");
  EXPECT_EQ(0, panel.SelectedFormat());
  EXPECT_EQ((std::vector<std::string>{"p12", "pfx"}), panel.AllowedTypes());
}

TEST_F(SavePanelTest, AnswersTheDefaultNameAsP12InTheDownloadsFolderItCreates) {
  EXPECT_EQ(home_ + "/Downloads/hong.p12", saveFileDefault("hong"));
  struct stat st;
  ASSERT_EQ(0, stat((home_ + "/Downloads").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777u) << "the folder is the user's alone";
  EXPECT_EQ(home_ + "/Downloads/hong.pfx", saveFileDefault("hong.pfx"));
  // The slash is replaced, so the file lands in Downloads itself; an empty name is answered with
  // an empty path.
  EXPECT_EQ(home_ + "/Downloads/a_b.p12", saveFileDefault("a/b"));
  EXPECT_EQ("", saveFileDefault(""));
}

TEST_F(SavePanelTest, ExportFolderSettingIsHonouredAndAnExistingFileIsNeverChosen) {
  const std::string dir = home_ + "/exports";
  setenv("QUELLON_EXPORT_DIR", dir.c_str(), 1);
  ASSERT_EQ(dir + "/kim.p12", saveFileDefault("kim"));
  { std::ofstream(dir + "/kim.p12") << "old"; }
  EXPECT_EQ("", saveFileDefault("kim"));  // answered as a cancel
}

TEST_F(SavePanelTest, AWorkerHandsThePanelToTheMainThreadAndWaitsForTheAnswer) {
  const std::thread::id mainThread = std::this_thread::get_id();
  std::string answer;
  std::thread::id ranOn;
  std::thread worker([&] {
    while (!AppLoop::IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    answer = SaveFileOnMainThread("lee");
    ranOn = SavePanel::Shared().LastThread();
    AppLoop::Stop();
  });
  AppLoop::Run();
  worker.join();
  EXPECT_EQ(home_ + "/Downloads/lee.p12", answer);
  EXPECT_EQ(mainThread, ranOn);
}

}  // namespace
}  // namespace platform
}  // namespace quellon
