/*
 * Checks QLWPNetUtil against a local TimeServerPeer started on a free port with a mode and hex
 * bytes to send. The cases cover reading the 4-byte value, a peer that closes or stays silent,
 * refused and malformed connects, and the loopback fallback table. Tests under QUELLON_TEST_HOOKS
 * change process-wide settings and put them back before they end.
 */
#include "QLWPNetUtil.h"

#include <gtest/gtest.h>

#include <string>

#include "TimeServerPeer.h"

namespace qlwtoolkitV2 {
namespace {

using nettest::TimeServerPeer;

// A name the resolver refuses on its own (a label over 63 bytes), so the
// look-up fails without asking any name server.
std::string UnresolvableName(const char* first = "a") { return std::string(first) + std::string(63, 'a') + ".test"; }

// Gives 0 seconds whenever Connect or RecvTime fails, so callers check code as well as the value.
unsigned long ReadTime(int port, const std::string& host, int* code) {
  QLWPNetUtil net;
  unsigned long seconds = 0;
  *code = net.Connect(host.c_str(), port);
  if (*code == 0) *code = net.RecvTime(seconds);
  return seconds;
}

TEST(NetClient, ReadsTheFourBytesHoweverTheyAreSplit) {
  const struct {
    const char* mode;
    const char* hex;
    unsigned long seconds;
  } cases[] = {
      {"whole", "5F5E1000", 1600000000UL},
      {"split", "5F5E1000", 1600000000UL},
      {"whole", "0000002A", 42UL},
      {"whole", "FFFFFFFF", 4294967295UL},
  };
  // 0x5F5E1000 is 1600000000. FFFFFFFF shows the top byte is shifted as unsigned long, giving
  // 4294967295 and not a negative number.
  for (const auto& c : cases) {
    TimeServerPeer server({c.mode, c.hex});
    ASSERT_GT(server.port(), 0);
    int code = -1;
    EXPECT_EQ(c.seconds, ReadTime(server.port(), "127.0.0.1", &code)) << c.mode << " " << c.hex;
    EXPECT_EQ(0, code) << c.mode << " " << c.hex;
  }
}

#ifdef QUELLON_TEST_HOOKS
TEST(NetClient, APeerThatClosesEarlyOrStaysSilentIsAReceiveFailure) {
  // 300 ms keeps the silent case short; the deadline then gives ETIMEDOUT rather than 10 s of
  // waiting.
  netclienttest::SetTimeoutMs(300);
  const struct {
    std::vector<std::string> args;
    int err;
  } cases[] = {
      {{"close"}, ENODATA},
      {{"whole", "5F5E"}, ENODATA},
      {{"silent"}, ETIMEDOUT},
  };
  for (const auto& c : cases) {
    TimeServerPeer server(c.args);
    ASSERT_GT(server.port(), 0);
    QLWPNetUtil net;
    ASSERT_EQ(0, net.Connect("127.0.0.1", server.port()));
    unsigned long seconds = 7;
    EXPECT_EQ(kErrReceiveData, net.RecvTime(seconds)) << c.args[0];
    // RecvTime writes seconds only after all 4 bytes arrive, so the 7 set before the call survives
    // every failure.
    EXPECT_EQ(7UL, seconds);
    EXPECT_EQ("데이터 수신에 실패하였습니다.  (" + std::to_string(c.err) + ")", net.getLastErrorMessage());
    net.Close();  // already closed: nothing happens
  }
  // 0 restores the 10 s default for the tests that follow.
  netclienttest::SetTimeoutMs(0);
}
#endif

TEST(NetClient, ConnectFailuresCarryTheirCodeAndDetail) {
  // Nobody listens on this port, so connect gives ECONNREFUSED.
  const int nobody = qltest::FreePort();
  ASSERT_GT(nobody, 0);
  QLWPNetUtil net;
  EXPECT_EQ(kErrConnectHost, net.Connect("127.0.0.1", nobody));
  EXPECT_EQ("접속에 실패하였습니다.  (" + std::to_string(ECONNREFUSED) + ")", net.getLastErrorMessage());
  // A port beyond TCP's range is refused rather than wrapped round.
  EXPECT_EQ(kErrConnectHost, net.Connect("127.0.0.1", 65536 + nobody));
  EXPECT_EQ("접속에 실패하였습니다.  (" + std::to_string(EINVAL) + ")", net.getLastErrorMessage());

  const std::string name = UnresolvableName();
  EXPECT_EQ(kErrUnknownHost, net.Connect(name.c_str(), nobody));
  EXPECT_EQ("알수없는 호스트입니다. : " + name + " \n", net.getLastErrorMessage());
  // A text that starts like an address but is none is no host either.
  const std::string numeric = UnresolvableName("1");
  EXPECT_EQ(kErrUnknownHost, net.Connect(numeric.c_str(), nobody));
  // A null host is treated as an empty text, which no look-up resolves.
  EXPECT_EQ(kErrUnknownHost, net.Connect(nullptr, nobody));
}

#ifdef QUELLON_TEST_HOOKS
TEST(NetClient, AFailedLookUpIsServedByATableRow) {
  TimeServerPeer server({"whole", "5F5E1000"});
  ASSERT_GT(server.port(), 0);
  const std::string name = UnresolvableName("t");
  int code = -1;
  ReadTime(server.port(), name, &code);
  EXPECT_EQ(kErrUnknownHost, code);
  netclienttest::AddLoopbackHost(name);
  EXPECT_EQ(1600000000UL, ReadTime(server.port(), name, &code));
  EXPECT_EQ(0, code);
  // Names are compared whole and exactly.
  std::string upper = name;
  upper[0] = 'T';
  ReadTime(server.port(), upper, &code);
  EXPECT_EQ(kErrUnknownHost, code);
  // Emptying the table makes the same name fail again and leaves nothing behind for other tests.
  netclienttest::ClearLoopbackHosts();
  ReadTime(server.port(), name, &code);
  EXPECT_EQ(kErrUnknownHost, code);
}
#endif

}  // namespace
}  // namespace qlwtoolkitV2
