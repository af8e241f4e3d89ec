/*
 * Tests the toolkit's reachability check and its time-server clock setting against peers on the
 * loopback address. TimeServerPeer is started with a mode and, for some modes, a payload in hex,
 * and Listener accepts nothing. The TimeServer fixture installs RecordClock as the clock setter,
 * so every accepted time lands in g_set and the machine's clock stays as it is. TearDown removes
 * the setter and the client timeout again. The last test clears the setter, so the process's own
 * privilege decides the outcome. The lock test puts its own mutex into the outside-wait hooks and
 * calls the flat API from two threads.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QLWPNetUtil.h"
#include "QLWTErrorCodes.h"
#include "QLWToolkit.h"
#include "QuellonWebToolkitV2.h"
#include "StoreTestSupport.h"
#include "TimeServerPeer.h"

namespace qlwtoolkitV2 {
namespace {

using nettest::TimeServerPeer;
using storetest::ScopedEnv;

// ---- Reachability ----------------------------------------------------------

TEST(CAReachability, AnswersForTheFirstServerThatCannotBeReached) {
  // Both peers get the "close" mode. Only the connection matters here, since the reachability
  // check sends nothing.
  TimeServerPeer ca({"close"});
  TimeServerPeer dir({"close"});
  ASSERT_GT(ca.port(), 0);
  ASSERT_GT(dir.port(), 0);
  // A free port with no listener makes connect fail with ECONNREFUSED, and that number is built
  // into the expected text through refused.
  const int nobody = qltest::FreePort();
  const std::string refused = " : 접속에 실패하였습니다.  (" + std::to_string(ECONNREFUSED) + ") \n";
  const struct {
    bool caUp;
    bool dirUp;
    int code;
    std::string message;
  } cases[] = {
      {true, true, 0, ""},
      {false, true, kErrConnectCAServer, "인증서 발급 서버에 접속 실패하였습니다." + refused},
      {true, false, kErrConnectCADirServer, "CA 디렉토리 서버에 접속 실패하였습니다." + refused},
      {false, false, kErrConnectCAServer, "인증서 발급 서버에 접속 실패하였습니다." + refused},
  };
  // Each case gets a fresh toolkit, so no error left by an earlier case can show up. In the last
  // case both servers are down: the CA attempt fails first, so the code is kErrConnectCAServer and
  // the directory is never tried.
  for (const auto& c : cases) {
    QLWToolkit t;
    t.SetCAInfo("127.0.0.1", c.caUp ? ca.port() : nobody);
    t.SetCADirInfo("127.0.0.1", c.dirUp ? dir.port() : nobody);
    EXPECT_EQ(c.code, t.CheckConnectCaDirServer()) << c.caUp << c.dirUp;
    EXPECT_EQ(c.message, t.getLastErrorMessage()) << c.caUp << c.dirUp;
  }
  // The directory is tried only after the CA server answered.
  EXPECT_EQ(2, ca.Accepted(2));
  EXPECT_EQ(1, dir.Accepted(1));
}

// Only the CA port is set, so dirPort_ is still 0 and the call gives invalid input. Once setMPKI
// is called, the mobile-PKI check runs first and gives kErrNotSupported, even though both ports
// are now set.
TEST(CAReachability, RefusesMissingPortsAndMobilePKI) {
  QLWToolkit t;
  t.SetCAInfo("127.0.0.1", 1);
  EXPECT_EQ(kErrInvalidInput, t.CheckConnectCaDirServer());
  EXPECT_EQ(kTextInvalidInput, t.getLastErrorMessage());
  t.SetCADirInfo("127.0.0.1", 1);
  t.setMPKI();
  EXPECT_EQ(kErrNotSupported, t.CheckConnectCaDirServer());
}

#ifdef QUELLON_TEST_HOOKS
// The long ".test" name fails at name lookup until AddLoopbackHost maps it. After that both the CA
// and the directory connect to the same peer, which is why two accepts are counted.
// ClearLoopbackHosts keeps the name out of the tests that follow.
TEST(CAReachability, AHostOnlyTheTableKnowsIsReached) {
  TimeServerPeer server({"close"});
  ASSERT_GT(server.port(), 0);
  const std::string name = std::string(64, 'c') + ".test";
  QLWToolkit t;
  t.SetCAInfo(name, server.port());
  t.SetCADirInfo("127.0.0.1", server.port());
  EXPECT_EQ(kErrConnectCAServer, t.CheckConnectCaDirServer());
  EXPECT_EQ("인증서 발급 서버에 접속 실패하였습니다. : 알수없는 호스트입니다. : " + name + " \n \n",
            t.getLastErrorMessage());
  netclienttest::AddLoopbackHost(name);
  EXPECT_EQ(0, t.CheckConnectCaDirServer());
  netclienttest::ClearLoopbackHosts();
  EXPECT_EQ(2, server.Accepted(2));
}
#endif

// ---- Time server -----------------------------------------------------------

#ifdef QUELLON_TEST_HOOKS
std::string Hex(long long seconds) {
  // Formats the low 32 bits as eight uppercase hex digits: 1600000000 becomes "5F5E1000" and
  // 4294967295 becomes "FFFFFFFF".
  char text[16];
  snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(seconds) & 0xFFFFFFFFULL);
  return text;
}

// A listener that never accepts: a connection the kernel completed shows as
// a pending one the moment the client's connect returned.
class Listener {
 public:
  // The address has port 0, so the kernel picks the port. If bind or listen fails, port_ stays -1,
  // which the callers' ASSERT_GT catches.
  Listener() {
    sock_ = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(sock_, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) == 0 && listen(sock_, 4) == 0)
      port_ = qltest::PortOf(sock_);
  }
  ~Listener() { close(sock_); }
  int port() const { return port_; }
  // The poll timeout is zero, so it does not wait. POLLIN on a listening socket means a completed
  // connection is waiting to be accepted.
  bool Pending() const {
    struct pollfd p = {sock_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }

 private:
  int sock_ = -1;
  int port_ = -1;
};

// Holds every value passed to the clock setter while RecordClock is installed. Tests clear it
// before they check it.
std::vector<long long> g_set;

int RecordClock(long long seconds) {
  g_set.push_back(seconds);
  return 0;
}

class TimeServer : public ::testing::Test {
 protected:
  // Installing a setter also makes ClockSettable answer true, so the flow reaches the server
  // without CAP_SYS_TIME.
  void SetUp() override {
    g_set.clear();
    clocktest::SetClockSetter(RecordClock);
  }
  void TearDown() override {
    clocktest::SetClockSetter(nullptr);
    netclienttest::SetTimeoutMs(0);
  }
  QLWToolkit t_;
};

// Every listed value except the exact text "1" leaves clock setting off, so err stays EPERM. After
// the ScopedEnv ends the variable is unset again, and that gives the same result. Pending() being
// false proves that no connection was ever made.
TEST_F(TimeServer, SwitchedOffItRefusesWithoutConnecting) {
  Listener server;
  ASSERT_GT(server.port(), 0);
  for (const char* value : {"", "0", "yes", "11"}) {
    ScopedEnv setting("QUELLON_SET_CLOCK", value);
    EXPECT_EQ(kErrSetClock, t_.SetSystemTimeFromTimeServer("127.0.0.1", server.port())) << value;
    EXPECT_EQ("타임 서버 시간을 로컬에 설정하는데 실패하였습니다. (" + std::to_string(EPERM) + ")",
              t_.getLastErrorMessage());
  }
  ASSERT_EQ(nullptr, getenv("QUELLON_SET_CLOCK"));
  EXPECT_EQ(kErrSetClock, t_.SetSystemTimeFromTimeServer("127.0.0.1", server.port()));
  EXPECT_TRUE(g_set.empty());
  EXPECT_FALSE(server.Pending());
}

// The bounds allow 300 s back and 86400 s forward. now-250 and now+86000 pass. now-400, now+87000,
// 1600000000 (far behind) and 4294967295 (far ahead) give EINVAL. "split" only changes how the
// peer delivers the same value.
TEST_F(TimeServer, OnlyASmallStepReachesTheClock) {
  ScopedEnv setting("QUELLON_SET_CLOCK", "1");
  const long long now = time(nullptr);
  // Wide margins round the bounds (300 s back, a day forward), so a slow
  // run cannot carry a value across one.
  const struct {
    long long seconds;
    const char* mode;
    bool set;
  } cases[] = {
      {now, "whole", true},          {now - 250, "split", true},     {now + 86000, "whole", true},
      {now - 400, "whole", false},   {now + 87000, "whole", false},  {1600000000LL, "whole", false},
      {4294967295LL, "whole", false},
  };
  for (const auto& c : cases) {
    TimeServerPeer server({c.mode, Hex(c.seconds)});
    ASSERT_GT(server.port(), 0);
    g_set.clear();
    const int rc = t_.SetSystemTimeFromTimeServer("127.0.0.1", server.port());
    if (c.set) {
      EXPECT_EQ(0, rc) << c.seconds;
      EXPECT_EQ(std::vector<long long>{c.seconds}, g_set);
    } else {
      EXPECT_EQ(kErrSetClock, rc) << c.seconds;
      EXPECT_EQ("타임 서버 시간을 로컬에 설정하는데 실패하였습니다. (" + std::to_string(EINVAL) + ")",
                t_.getLastErrorMessage());
      EXPECT_TRUE(g_set.empty()) << c.seconds;
    }
  }
}

// The lambda stands in for settimeofday's failure: its EPERM becomes the errno in the message, and
// RecordClock never runs.
TEST_F(TimeServer, AClockThatRefusesAnswersWithItsErrorNumber) {
  ScopedEnv setting("QUELLON_SET_CLOCK", "1");
  clocktest::SetClockSetter([](long long) { return EPERM; });
  TimeServerPeer server({"whole", Hex(time(nullptr))});
  ASSERT_GT(server.port(), 0);
  EXPECT_EQ(kErrSetClock, t_.SetSystemTimeFromTimeServer("127.0.0.1", server.port()));
  EXPECT_EQ("타임 서버 시간을 로컬에 설정하는데 실패하였습니다. (" + std::to_string(EPERM) + ")",
            t_.getLastErrorMessage());
}

// With a 300 ms timeout, a silent peer fails the receive with ETIMEDOUT. A peer that closes, or
// sends the six-digit "5F5E10" payload (shorter than Hex's eight digits), fails with ENODATA. The
// free port fails at connect with ECONNREFUSED.
TEST_F(TimeServer, NetworkFailuresAnswerWithTheClientsMessage) {
  ScopedEnv setting("QUELLON_SET_CLOCK", "1");
  netclienttest::SetTimeoutMs(300);
  const std::string prefix = "타임 서버에 접속 실패하였습니다.  : ";
  const std::string receive = prefix + "데이터 수신에 실패하였습니다.  (";
  for (const auto& args : std::vector<std::vector<std::string>>{{"silent"}, {"close"}, {"whole", "5F5E10"}}) {
    TimeServerPeer server(args);
    ASSERT_GT(server.port(), 0);
    EXPECT_EQ(kErrConnectTimeServer, t_.SetSystemTimeFromTimeServer("127.0.0.1", server.port())) << args[0];
    const int err = args[0] == "silent" ? ETIMEDOUT : ENODATA;
    EXPECT_EQ(receive + std::to_string(err) + ") \n", t_.getLastErrorMessage()) << args[0];
  }
  const int nobody = qltest::FreePort();
  EXPECT_EQ(kErrConnectTimeServer, t_.SetSystemTimeFromTimeServer("127.0.0.1", nobody));
  EXPECT_EQ(prefix + "접속에 실패하였습니다.  (" + std::to_string(ECONNREFUSED) + ") \n", t_.getLastErrorMessage());
  EXPECT_TRUE(g_set.empty());
}

// While a call waits on its server it holds neither the library lock nor
// the embedder's own lock (given through the hooks): another caller is
// answered meanwhile, and the waiting call still answers with its own
// failure, not with what the other call recorded.
TEST_F(TimeServer, AWaitOnTheServerHoldsNoLockOtherCallersNeed) {
  ScopedEnv setting("QUELLON_SET_CLOCK", "1");
  netclienttest::SetTimeoutMs(2000);
  TimeServerPeer server({"silent"});
  ASSERT_GT(server.port(), 0);
  static std::mutex embedder;
  static std::atomic<int> left{0};
  left = 0;
  // The first hook counts the wait and unlocks embedder; the second locks embedder again. The
  // waiting thread holds embedder when it calls, so the main thread can take embedder only after
  // the call has entered its wait.
  QLWT_SetOutsideWaitHooks(
      [] {
        ++left;
        embedder.unlock();
      },
      [] { embedder.lock(); });
  std::atomic<bool> done{false};
  int rc = 0;
  std::thread waiting([&] {
    std::lock_guard<std::mutex> hold(embedder);
    rc = QLWT_SetSystemTimeFromTimeServer("127.0.0.1", server.port());
    done = true;
  });
  // Polls for at most 200 × 10 ms, which is 2 s, for the waiting call to enter its wait.
  for (int i = 0; i < 200 && left == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, left.load());
  {
    std::lock_guard<std::mutex> hold(embedder);
    char name[256] = {};
    // A quick call that records its own invalid-input error while the other call is still waiting.
    EXPECT_EQ(kErrInvalidInput, QLWT_GetDiskDriveName(0, name));
  }
  // The silent peer keeps the waiting call busy until its 2000 ms timeout, so done must still be
  // false here.
  EXPECT_FALSE(done.load()) << "the other caller waited for the time server";
  waiting.join();
  QLWT_SetOutsideWaitHooks(nullptr, nullptr);
  EXPECT_EQ(kErrConnectTimeServer, rc);
  EXPECT_EQ(kErrConnectTimeServer, QLWT_GetLastErrorCode());
  char message[256] = {};
  QLWT_GetLastErrorMessage(kErrConnectTimeServer, message);
  // rfind with position 0 checks that the message starts with the time-server text, not the other
  // call's invalid-input error.
  EXPECT_EQ(0, std::string(message).rfind("타임 서버에 접속 실패하였습니다.", 0)) << message;
  EXPECT_TRUE(g_set.empty());
}

// The system clock itself: without the privilege no server is asked. A
// privileged run reaches a listener that never answers, so it too ends
// without moving this machine's clock.
TEST_F(TimeServer, WithoutThePrivilegeNoServerIsAsked) {
  // With no setter, the real CAP_SYS_TIME check decides. Without the privilege the call gives
  // kErrSetClock and never connects. With it, the call connects to the Listener, receives nothing
  // within 300 ms and gives kErrConnectTimeServer, so the clock is never set.
  clocktest::SetClockSetter(nullptr);
  netclienttest::SetTimeoutMs(300);
  ScopedEnv setting("QUELLON_SET_CLOCK", "1");
  Listener server;
  ASSERT_GT(server.port(), 0);
  const bool privileged = clocktest::ProcessMaySetClock();
  EXPECT_EQ(privileged ? kErrConnectTimeServer : kErrSetClock,
            t_.SetSystemTimeFromTimeServer("127.0.0.1", server.port()));
  EXPECT_EQ(privileged, server.Pending());
}
#endif

}  // namespace
}  // namespace qlwtoolkitV2
