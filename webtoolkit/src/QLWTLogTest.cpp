#include "QLWTLog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "WebToolkitTestHome.h"

namespace qlwtoolkitV2 {
namespace {

std::string DailyFile() {
  return testing::TestHome() + "/Library/Quellon/qls_" + quellon::LogDate(time(nullptr)) + ".log";
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ToolkitLog, TraceLinesAreWrittenWithoutTheMarkerAndOrdinaryLinesOnlyWithIt) {
  const std::string marker = testing::TestHome() + "/Library/Quellon/quellon.log";
  remove(marker.c_str());
  LOG::WriteLog("ordinary-%d\n", 1);
  LOG::WriteTracenLog(8, "%s: [%s]\n", "CMP", "QUJD");
  std::string text = Read(DailyFile());
  EXPECT_EQ(std::string::npos, text.find("ordinary-1"));
  EXPECT_NE(std::string::npos, text.find("| CMP: [QUJD]\n")) << text;
  // The library's own writer keeps the log private like the service's.
  struct stat st;
  ASSERT_EQ(0, stat(DailyFile().c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(0, stat((testing::TestHome() + "/Library/Quellon").c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  { std::ofstream(marker) << ""; }
  LOG::WriteLog("ordinary-%d\n", 2);
  errno = ENOENT;
  LOG::WriteLastErrorLog("open %s", "x");
  text = Read(DailyFile());
  EXPECT_NE(std::string::npos, text.find("| ordinary-2\n")) << text;
  EXPECT_NE(std::string::npos, text.find("| open x, errorcode:[" + std::to_string(ENOENT) + "]\n\n")) << text;
  remove(marker.c_str());
}

}  // namespace
}  // namespace qlwtoolkitV2
