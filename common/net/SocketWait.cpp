#include "SocketWait.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <climits>
#include <cstring>

namespace quellon::net {

long long SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int WaitForSocket(int sock, short events, long long deadlineMs) {
  // poll ignores a negative descriptor and would sit out the whole wait.
  if (sock < 0) return -1;
  for (;;) {
    long long left = deadlineMs - SteadyNowMs();
    if (left < 0) left = 0;
    struct pollfd p;
    p.fd = sock;
    p.events = events;
    p.revents = 0;
    int r = poll(&p, 1, left > INT_MAX ? INT_MAX : int(left));
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

int ConnectBefore(int sock, const struct sockaddr* addr, socklen_t len, long long deadlineMs) {
  int flags = fcntl(sock, F_GETFL, 0);
  if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
  int r = connect(sock, addr, len);
  if (r != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return -1;
    int w = WaitForSocket(sock, POLLOUT, deadlineMs);
    if (w != 1) {
      if (w == 0) errno = ETIMEDOUT;
      return -1;
    }
    int err = 0;
    socklen_t el = sizeof err;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &el) != 0) return -1;
    if (err != 0) {
      errno = err;
      return -1;
    }
  }
  return fcntl(sock, F_SETFL, flags) < 0 ? -1 : 0;
}

void IgnoreSigpipe() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

}  // namespace quellon::net
