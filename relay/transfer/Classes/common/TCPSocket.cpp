#include "TCPSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#ifdef QUELLON_TEST_HOOKS
#include "TransferSession.h"
#endif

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
// revents, 0 on time-out, -1 when poll fails. A deadline already passed
// still looks once, so a wait of 0 seconds finds what has arrived.
int WaitFor(int fd, short events, CTCPSocket::Deadline deadline) {
  for (;;) {
    int ms = MillisLeft(deadline);
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, ms);
    if (r > 0) return p.revents;
    if (r == 0) {
      if (ms == 0) return 0;
      continue;  // the loop ends once the deadline has passed
    }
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

// ---- Plain TCP

namespace {

int BigEndian32(const unsigned char* p) {
  return int(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

// The header within the deadline: 10; -1014 when fewer than 10 bytes came
// (the peer closed before or inside it, or the receive failed); otherwise
// the exact-count read's code (-1008 time, -1012, -1013).
int ReadHeader(int sock, char* header, int* bodyLen, short* type, CTCPSocket::Deadline deadline) {
  int got = CTCPSocket::RecvData(sock, header, CTCPSocket::kHeaderLen, deadline);
  if (got == -1011) return -1014;
  if (got < 0) return got;
  if (got < CTCPSocket::kHeaderLen) return -1014;
  const unsigned char* h = reinterpret_cast<const unsigned char*>(header);
  if (bodyLen) *bodyLen = BigEndian32(h + 2);
  if (type) *type = static_cast<short>(uint16_t(h[6]) << 8 | h[7]);
  return CTCPSocket::kHeaderLen;
}

// One message after its header, within one deadline.
int ReadMessage(int sock, char* header, bool callersHeader, char** body, int* len, short* type,
                CTCPSocket::Deadline deadline) {
  if (!body || !len) return -1012;
  *body = nullptr;
  *len = 0;
  int announced = 0;
  int rc = ReadHeader(sock, header, &announced, type, deadline);
  if (rc == -1014 && callersHeader) return -1012;
  if (rc < 0) return rc;
  if (announced == 0) return -1013;
  // A negative length is one of 2 GiB or more.
  if (announced < 0 || announced > CTCPSocket::kMaxPlainData) return -1044;
  char* buf = static_cast<char*>(calloc(size_t(announced) + 1, 1));
  if (!buf) return -1044;
  int got = CTCPSocket::RecvData(sock, buf, announced, deadline);
  if (got != announced) {
    free(buf);
    // A peer that closed inside the body sent no whole message.
    return got < 0 ? got : -1011;
  }
  *body = buf;
  *len = announced;
  return announced;
}

}  // namespace

int CTCPSocket::GetHeader(int sock, int* bodyLen, short* type, int timeoutSeconds) {
  char header[kHeaderLen];
  return ReadHeader(sock, header, bodyLen, type, After(timeoutSeconds));
}

int CTCPSocket::GetHeader(int sock, char* header, int* bodyLen, short* type, int timeoutSeconds) {
  if (!header) return -1014;
  return ReadHeader(sock, header, bodyLen, type, After(timeoutSeconds));
}

int CTCPSocket::RecvData(int sock, char** body, int* len, short* type, int timeoutSeconds) {
  char header[kHeaderLen];
  return ReadMessage(sock, header, false, body, len, type, After(timeoutSeconds));
}

int CTCPSocket::RecvData(int sock, char* header, char** body, int* len, short* type, int timeoutSeconds) {
  if (!header) return -1012;
  return ReadMessage(sock, header, true, body, len, type, After(timeoutSeconds));
}

int CTCPSocket::RecvData(int sock, char** out, int* len) {
  if (!out || !len) return -1011;
  *out = nullptr;
  *len = 0;
  if (sock < 0) return -1012;
  const Deadline whole = After(kUntilCloseSeconds);
  int idleSeconds = kUntilCloseIdleSeconds;
#ifdef QUELLON_TEST_HOOKS
  if (transfertest::hooks().untilCloseIdleSeconds > 0) idleSeconds = transfertest::hooks().untilCloseIdleSeconds;
#endif
  std::vector<char> got;
  char piece[64 * 1024];
  for (;;) {
    Deadline idle = After(idleSeconds);
    int ev = WaitFor(sock, POLLIN, idle < whole ? idle : whole);
    if (ev == 0) return -1008;
    if (ev < 0) return -1012;
    if (!(ev & (POLLIN | POLLHUP | POLLERR))) return -1013;
    // One byte more than the cap may hold tells a peer that sent too much.
    size_t room = size_t(kMaxPlainData) + 1 - got.size();
    ssize_t n = recv(sock, piece, room < sizeof piece ? room : sizeof piece, MSG_DONTWAIT);
    if (n > 0) {
      if (got.size() + size_t(n) > size_t(kMaxPlainData)) return -1044;
      try {
        got.insert(got.end(), piece, piece + n);
      } catch (const std::bad_alloc&) {
        return -1044;
      }
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0 || got.empty()) return -1011;
    break;
  }
  char* buf = static_cast<char*>(malloc(got.size() + 1));
  if (!buf) return -1044;
  memcpy(buf, got.data(), got.size());
  buf[got.size()] = 0;
  *out = buf;
  *len = int(got.size());
  return *len;
}

int CTCPSocket::RecvData(int sock, char** out, int* len, int) { return RecvData(sock, out, len); }

int CTCPSocket::Listen(int port, int* sock) {
  if (!sock || port < 0 || port > 65535) return -1004;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1002;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Only test peers listen, so the port is not offered beyond this machine.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    close(fd);
    return -1004;
  }
  if (listen(fd, 128) != 0) {
    close(fd);
    return -1005;
  }
  *sock = fd;
  return 0;
}

int CTCPSocket::Accept(int sock, void (*onAccept)(int, CServer*), CServer* server) {
  for (;;) {
    int fd = accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (onAccept) onAccept(fd, server);
    else close(fd);
  }
}
