// Ending the waits: a wait under way on a silent peer fails at once with
// ECANCELED, and so does every later one, even where the socket is ready.
#include "SocketWait.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

using quellon::net::EndWaits;
using quellon::net::SteadyNowMs;
using quellon::net::WaitForSocket;

struct Outcome {
  int result = 99;
  int error = 0;
};

Outcome WaitOn(int sock, short events) {
  Outcome o;
  o.result = WaitForSocket(sock, events, SteadyNowMs() + 30000);
  o.error = errno;
  return o;
}

TEST(SocketWait, EndingTheWaitsEndsTheOneUnderWayAndEveryLaterOneAsFailed) {
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
  // Before the end a ready socket is reported as ready.
  ASSERT_EQ(1, write(pair[1], "x", 1));
  EXPECT_EQ(1, WaitOn(pair[0], POLLIN).result);
  char c;
  ASSERT_EQ(1, read(pair[0], &c, 1));

  Outcome underWay;
  std::thread waiter([&] { underWay = WaitOn(pair[0], POLLIN); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EndWaits();
  waiter.join();
  EXPECT_EQ(-1, underWay.result) << "expected the silent peer's wait to fail when the waits were ended (0: it "
                                    "waited out its deadline)";
  EXPECT_EQ(ECANCELED, underWay.error);

  // Later waits, for reading with data ready and for writing with room.
  ASSERT_EQ(1, write(pair[1], "x", 1));
  for (short events : {short(POLLIN), short(POLLOUT)}) {
    const Outcome later = WaitOn(pair[0], events);
    EXPECT_EQ(-1, later.result) << "events " << events;
    EXPECT_EQ(ECANCELED, later.error) << "events " << events;
  }
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
