#include "TCPSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Milliseconds left until `deadline`, rounded up so a wait never ends just
// short of it; 0 once it has passed.
int MillisLeft(CTCPSocket::Deadline deadline) {
  auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Names under "invalid" never resolve (RFC 6761); they are refused without
// asking a name server.
bool IsInvalidName(const char* host) {
  size_t n = std::strlen(host);
  while (n > 0 && host[n - 1] == '.') --n;
  const char suffix[] = "invalid";
  const size_t k = sizeof suffix - 1;
  if (n < k || strncasecmp(host + n - k, suffix, k) != 0) return false;
  return n == k || host[n - k - 1] == '.';
}

// Waits until `fd` reports one of `events` or the deadline passes: the
// revents, 0 on time-out, -1 when poll fails.
int WaitFor(int fd, short events, CTCPSocket::Deadline deadline) {
  for (;;) {
    int ms = MillisLeft(deadline);
    if (ms == 0) return 0;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, ms);
    if (r > 0) return p.revents;
    if (r == 0) continue;  // the loop ends once the deadline has passed
    if (errno != EINTR) return -1;
  }
}

}  // namespace

CTCPSocket::Deadline CTCPSocket::After(int seconds) {
  return std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 0);
}

int CTCPSocket::ConnectSocket(const char* host, int port, int* sock) { return ConnectSocket_IPv4(host, port, sock); }

int CTCPSocket::ConnectSocket_IPv4(const char* host, int port, int* sock) {
  return ConnectSocket_IPv4(host, port, sock, After(kConnectWaitSeconds), Watch());
}

int CTCPSocket::ConnectSocket_IPv4(const char* host, int port, int* sock, Deadline deadline, const Watch& watch) {
  if (!sock) return -1002;
  if (!host || !*host || port <= 0 || port > 65535 || IsInvalidName(host)) return -1003;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return -1003;
  sockaddr_in to{};
  std::memcpy(&to, found->ai_addr, sizeof to);
  freeaddrinfo(found);
  to.sin_port = htons(static_cast<uint16_t>(port));

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd <= 0) {
    if (fd == 0) close(fd);
    return -1002;
  }
  auto goOn = [&] { return !watch || watch(fd); };
  // Connect without blocking so the attempt ends at the deadline.
  int rc = goOn() ? connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) : -1;
  if (rc != 0 && errno == EINPROGRESS && goOn()) {
    int ev = WaitFor(fd, POLLOUT, deadline);
    int err = 0;
    socklen_t len = sizeof err;
    if (ev > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) rc = 0;
  }
  if (rc == 0 && !goOn()) rc = -1;
  int flags = fcntl(fd, F_GETFL);
  if (rc != 0 || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    if (watch) watch(0);
    close(fd);
    return -1003;
  }
  *sock = fd;
  return 0;
}

int CTCPSocket::SendData(int sock, const char* data, int len) {
  if (sock == 0 || !data || len <= 0) return -1018;
  const Deadline deadline = After(kSendWaitSeconds);
  int sent = 0;
  while (sent < len) {
    // MSG_NOSIGNAL: a relay that reset the connection gives -1015, not a
    // SIGPIPE that would end the whole service.
    ssize_t n = send(sock, data + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full send buffer waits for room, but not past the deadline and
      // not once our read side was shut (the Stop's wake).
      int ev = WaitFor(sock, POLLOUT | POLLRDHUP, deadline);
      if (ev > 0 && (ev & POLLOUT)) continue;
    }
    return -1015;
  }
  return len;
}

int CTCPSocket::RecvData(int sock, char* buf, int size, int timeoutSeconds) {
  return RecvData(sock, buf, size, After(timeoutSeconds));
}

int CTCPSocket::RecvData(int sock, char* buf, int size, Deadline deadline) {
  if (sock < 0) return -1012;
  if (size > 0 && !buf) return -1011;
  int got = 0;
  for (;;) {
    int ev = WaitFor(sock, POLLIN, deadline);
    if (ev == 0) return -1008;
    if (ev < 0) return -1012;
    if (!(ev & (POLLIN | POLLHUP | POLLERR))) return -1013;
    if (size <= 0) return 1;
    ssize_t n = recv(sock, buf + got, static_cast<size_t>(size - got), MSG_DONTWAIT);
    if (n > 0) {
      got += static_cast<int>(n);
      if (got == size) return got;
      continue;
    }
    if (n == 0) return got > 0 ? got : -1011;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return -1011;
  }
}

int CTCPSocket::ShutdownRead(int sock) { return sock > 0 && shutdown(sock, SHUT_RD) == 0 ? 0 : -1; }

int CTCPSocket::CloseSocket(int sock) {
  if (sock > 0) close(sock);
  return 0;
}
