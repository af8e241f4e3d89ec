#include "SocketWait.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>

namespace quellon::net {

long long SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

// The wake of EndWaits: a counter that every wait polls beside its socket.
// Once written it stays readable (nobody reads it), so the waits under way
// end and every later one ends at once. Without it (no descriptor left)
// waits keep only their deadlines.
int EndFd() {
  static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

// Made when the library loads rather than with the first wait, so that no
// call leaves a descriptor behind that was not there before it.
const int kEndFdAtLoad = EndFd();

}  // namespace

void EndWaits() {
  const int fd = EndFd();
  if (fd < 0) return;
  const uint64_t one = 1;
  ssize_t r = write(fd, &one, sizeof one);
  (void)r;
}

int WaitForSocket(int sock, short events, long long deadlineMs) {
  // poll ignores a negative descriptor and would sit out the whole wait.
  if (sock < 0) return -1;
  const int endFd = EndFd();
  for (;;) {
    long long left = deadlineMs - SteadyNowMs();
    if (left < 0) left = 0;
    struct pollfd p[2];
    p[0].fd = sock;
    p[0].events = events;
    p[0].revents = 0;
    p[1].fd = endFd;
    p[1].events = POLLIN;
    p[1].revents = 0;
    int r = poll(p, 2, left > INT_MAX ? INT_MAX : int(left));
    // Ended waits fail even where the socket is ready too.
    if (r > 0 && (p[1].revents & POLLIN)) {
      errno = ECANCELED;
      return -1;
    }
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
