#include "LogWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "LOG.h"

namespace {

time_t g_now = 0;
time_t FakeClock() { return g_now; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Permission bits, or -1 when the path does not exist (links not followed).
int Mode(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

class LogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qllogXXXXXX";
    home_ = mkdtemp(tmpl);
    setenv("QUELLON_HOME", home_.c_str(), 1);
    setenv("TZ", "UTC", 1);
    tzset();
    folder_ = home_ + "/Library/Quellon";
    g_now = 1765670400;  // 2025-12-14 00:00:00 UTC
    writer_.SetClock(FakeClock);
    ASSERT_EQ(folder_, writer_.Folder());
  }
  void TearDown() override {
    writer_.Close();
    std::string cmd = "rm -rf '" + home_ + "'";
    EXPECT_EQ(0, system(cmd.c_str()));
  }
  void Marker(bool on) {
    std::string m = folder_ + "/quellon.log";
    if (on) {
      std::ofstream(m) << "";
    } else {
      unlink(m.c_str());
    }
  }
  void Write(const char* session, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    writer_.WriteV(session, 4028, false, fmt, args);
    va_end(args);
  }

  std::string home_, folder_;
  quellon::LogWriter writer_;
};

}  // namespace

TEST_F(LogWriterTest, WithoutMarkerNothingIsWrittenButTheFolderIsMadeWithItsParents) {
  std::string cmd = "rm -rf '" + home_ + "/Library'";
  ASSERT_EQ(0, system(cmd.c_str()));
  Write(nullptr, "hidden %d", 1);
  EXPECT_TRUE(Exists(folder_));
  EXPECT_FALSE(Exists(folder_ + "/qls_2025-12-14.log"));
}

// The lines carry signed documents and signatures: the folder and the daily
// files are the user's alone, also under the usual umask of 022, and a
// folder or file left readable by others is tightened when it is opened.
TEST_F(LogWriterTest, FolderAndFilesAreReadableByTheUserAlone) {
  struct UmaskScope {
    mode_t before = umask(022);
    ~UmaskScope() { umask(before); }
  } usual;
  std::string cmd = "rm -rf '" + home_ + "/Library'";
  ASSERT_EQ(0, system(cmd.c_str()));
  Write(nullptr, "makes the folder");
  EXPECT_EQ(Mode(folder_), 0700);
  Marker(true);
  Write(nullptr, "first");
  EXPECT_EQ(Mode(folder_ + "/qls_2025-12-14.log"), 0600);

  writer_.Close();
  ASSERT_EQ(0, chmod(folder_.c_str(), 0755));
  const std::string old = folder_ + "/qls_2025-12-15.log";
  std::ofstream(old) << " an earlier line\n";
  ASSERT_EQ(0, chmod(old.c_str(), 0644));
  g_now += 86400;
  Write(nullptr, "second");
  EXPECT_EQ(Mode(folder_), 0700);
  EXPECT_EQ(Mode(old), 0600);
  EXPECT_NE(ReadFile(old).find(" an earlier line\n"), std::string::npos) << "the earlier lines are kept";
  EXPECT_NE(ReadFile(old).find("| second\n"), std::string::npos);

  // A link in place of the day's file is not followed: no line goes to
  // (and no mode is changed on) the file it names.
  const std::string elsewhere = home_ + "/elsewhere";
  std::ofstream(elsewhere) << "";
  ASSERT_EQ(0, chmod(elsewhere.c_str(), 0644));
  const std::string linked = folder_ + "/qls_2025-12-16.log";
  ASSERT_EQ(0, symlink(elsewhere.c_str(), linked.c_str()));
  g_now += 86400;
  Write(nullptr, "third");
  EXPECT_EQ(ReadFile(elsewhere), "");
  EXPECT_EQ(Mode(elsewhere), 0644);
}

TEST_F(LogWriterTest, MarkerSwitchesLoggingOnAndOffWithTheNextLine) {
  Write(nullptr, "before");
  Marker(true);
  Write(nullptr, "during %s", "x");
  Write("S1", "with session");
  Marker(false);
  Write(nullptr, "after");
  std::string pid = std::to_string(getpid());
  EXPECT_EQ(" 2025/12/14 00:00:00 | PID:[" + pid + "] | during x\n"
            " 2025/12/14 00:00:00 | PID:[" + pid + "] | TID:[S1] | with session\n",
            ReadFile(folder_ + "/qls_2025-12-14.log"));
}

TEST_F(LogWriterTest, LinesAroundMidnightGoToTheFilesOfTheirDates) {
  Marker(true);
  g_now = 1765670400 - 1;  // 23:59:59 the day before
  Write(nullptr, "late");
  g_now = 1765670400;
  Write(nullptr, "early");
  EXPECT_NE(std::string::npos, ReadFile(folder_ + "/qls_2025-12-13.log").find("23:59:59 | PID:"));
  EXPECT_NE(std::string::npos, ReadFile(folder_ + "/qls_2025-12-13.log").find("late"));
  EXPECT_EQ(std::string::npos, ReadFile(folder_ + "/qls_2025-12-13.log").find("early"));
  EXPECT_NE(std::string::npos, ReadFile(folder_ + "/qls_2025-12-14.log").find("early"));
}

TEST_F(LogWriterTest, LongTextIsCutToItsBuffer) {
  Marker(true);
  std::string big(10000, 'a');
  writer_.WriteText(nullptr, 300, false, big.c_str());
  std::string line = ReadFile(folder_ + "/qls_2025-12-14.log");
  EXPECT_EQ(1u + 299u + 1u, line.size());  // blank, cut line, line break
}

// A line handed over in pieces is the line the whole text makes: the same
// head, the same cut (inside the head or inside the pieces), and the text
// ends at a zero byte as a formatted text does.
TEST_F(LogWriterTest, PiecesWriteTheLineTheWholeTextWrites) {
  struct Case {
    const char* session;
    size_t bufferSize;
    std::vector<std::string> pieces;
  };
  const std::string big(10000, 'b');
  const Case cases[] = {
      {nullptr, 4028, {"request body data:[", "{\"a\":1}", "], length:[7]\n"}},
      {"sess", 4028, {"response [X]:[", "", "{}", "] ...\n"}},
      {nullptr, 300, {big.substr(0, 123), big.substr(123, 5000), big.substr(5123)}},
      {"sess", 300, {"x", big}},
      {"sess", 12, {"cut inside the time stamp"}},
      {nullptr, 4028, {std::string("ab\0cd", 5), "ef"}},
      {nullptr, 4028, {}},
  };
  Marker(true);
  const std::string file = folder_ + "/qls_2025-12-14.log";
  for (const Case& c : cases) {
    std::string whole;
    for (const std::string& p : c.pieces) whole += p;
    // The writer keeps the day's file open: each line is what it appends.
    const size_t before = ReadFile(file).size();
    writer_.WriteText(c.session, c.bufferSize, false, whole.c_str());
    const size_t between = ReadFile(file).size();
    writer_.WritePieces(c.session, c.bufferSize, false, [&](const quellon::LogWriter::Piece& put) {
      for (const std::string& p : c.pieces) put(p.data(), p.size());
    });
    const std::string lines = ReadFile(file);
    EXPECT_EQ(lines.substr(before, between - before), lines.substr(between))
        << "buffer " << c.bufferSize << ", " << c.pieces.size() << " pieces";
  }
}

TEST_F(LogWriterTest, HexDumpLayoutsForTwentyAndSixteenBytes) {
  Marker(true);
  const char data[] = "0123456789ABCDEF\x01\x02xy";
  writer_.WriteBin("T", "name", data, 20);
  writer_.WriteBin(nullptr, "sixteen", data, 16);
  writer_.WriteBin("T", "nothing", nullptr, 0);
  std::string dump = ReadFile(folder_ + "/qls_2025-12-14.log");
  const std::string head =
      "     ================== BINARY HEX ================= ==== ASCII =====\n"
      "     00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 0123456789ABCDEF\n"
      "     ----------------------------------------------- ----------------\n";
  const std::string row =
      "     30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 0123456789ABCDEF \n";
  const std::string foot = "----------------------------------------------- ----------------\n";
  std::ostringstream addr20, addr16;
  addr20 << static_cast<const void*>(data);
  std::string expected =
      "   T\n     Variable Name : name, Address : " + addr20.str() + ", Length : 20\n" + head + row +
      "     01 02 78 79 " + std::string(12 * 3, ' ') + "..xy\n     " + foot +
      "     Variable Name : sixteen, Address : " + addr20.str() + ", Length : 16\n" + head + row +
      "          " + foot +
      "   T\n     Variable Name : nothing, Address : (nil), Length : 0\n"
      "   [[[[[[[[[[[[[  T is null  ]]]]]]]]]]]]]\n";
  EXPECT_EQ(expected, dump);
}

TEST(LOGFacade, SessionLinesCarryTheSessionAndFixedLinesDoNot) {
  char tmpl[] = "/tmp/qllogXXXXXX";
  std::string home = mkdtemp(tmpl);
  setenv("QUELLON_HOME", home.c_str(), 1);
  ASSERT_EQ(0, LOG::Init());
  std::string folder = home + "/Library/Quellon";
  LOG::WriteLog("x");  // makes the folder
  std::ofstream(folder + "/quellon.log") << "";
  LOG::WriteSessionLog("abc", "value %d", 7);
  LOG::WritenLog(3, "%s", "0123456789");  // buffer of n + 257 bytes holds it all
  LOG::WriteLogData("100% raw");
  std::string file = LOG::Writer().CurrentFileName();
  LOG::Close();
  std::string text = ReadFile(file);
  EXPECT_NE(std::string::npos, text.find("| TID:[abc] | value 7\n"));
  EXPECT_NE(std::string::npos, text.find("] | 0123456789\n"));
  EXPECT_NE(std::string::npos, text.find("] | 100% raw\n"));
  std::string cmd = "rm -rf '" + home + "'";
  EXPECT_EQ(0, system(cmd.c_str()));
}
