#include "util/NetUtil.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SocketWait.h"

namespace qltoolkit {

namespace {

// The framings' figure: no call waits longer than this for its peer.
constexpr int kDefaultTimeoutMs = 30000;
// Far above any CRL, certificate-management or time-stamp message the
// toolkit meets, and low enough that a forged length cannot exhaust memory.
constexpr size_t kDefaultMaxFrame = size_t(16) << 20;

std::atomic<int> g_timeoutMs{kDefaultTimeoutMs};
std::atomic<size_t> g_maxFrame{kDefaultMaxFrame};

// Names whose failed IPv4 look-up still lets the address-neutral look-up
// try (servers reachable by IPv6 alone). Up to 13 names; none until the
// deployment's server names are known. Never addresses.
const char* const kBuiltInHosts[] = {nullptr};

using quellon::net::ConnectBefore;
using quellon::net::IgnoreSigpipe;
using quellon::net::SteadyNowMs;
using quellon::net::WaitForSocket;

int MapRecvErrno(int e) {
  if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) return CNetUtil::kWouldBlock;
  if (e == EPIPE || e == ECONNRESET) return CNetUtil::kPeerClosed;
  return CNetUtil::kRecvFailed;
}

int MapSendErrno(int e) {
  if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) return CNetUtil::kWouldBlock;
  if (e == EPIPE || e == ECONNRESET) return CNetUtil::kPeerClosed;
  return CNetUtil::kSendFailed;
}

// One receive of up to size bytes before the deadline: the count, 0 when
// the peer closed, CByteSource::kTimedOut, or a receive code.
int RecvBefore(int sock, void* buf, int size, long long deadlineMs) {
  for (;;) {
    int w = WaitForSocket(sock, POLLIN, deadlineMs);
    if (w == 0) return CByteSource::kTimedOut;
    if (w < 0) return CNetUtil::kRecvFailed;
    ssize_t r = recv(sock, buf, size_t(size), MSG_DONTWAIT);
    if (r >= 0) return int(r);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;  // woken without data
    return MapRecvErrno(errno);
  }
}

// Sends every byte before the deadline: 0, CByteSource::kTimedOut, or a
// send code. A short send goes on with the rest instead of cutting the
// frame.
int SendAll(int sock, const char* data, size_t len, long long deadlineMs) {
  size_t done = 0;
  while (done < len) {
    int w = WaitForSocket(sock, POLLOUT, deadlineMs);
    if (w == 0) return CByteSource::kTimedOut;
    if (w < 0) return CNetUtil::kSendFailed;
    ssize_t r = send(sock, data + done, len - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r > 0) {
      done += size_t(r);
      continue;
    }
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    return r == 0 ? CNetUtil::kSendFailed : MapSendErrno(errno);
  }
  return 0;
}

// Fills buf with exactly n bytes: 1, 0 when the peer closed first, or the
// source's negative code.
int ReadExact(CByteSource& src, unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    size_t want = n - got;
    int r = src.Read(buf + got, want > size_t(INT_MAX) ? INT_MAX : int(want));
    if (r <= 0) return r;
    got += size_t(r);
  }
  return 1;
}

// The framed receives' code for a failed read: a peer that closed
// mid-frame, the framing's own time-out code, or the receive code.
int FrameReadCode(int r, int timedOut) {
  if (r == 0) return CNetUtil::kPeerClosed;
  if (r == CByteSource::kTimedOut) return timedOut;
  return r;
}

// A text that can be a host name or address at all: letters, digits and
// "-._:", labels of at most 63 bytes, 253 in all. Anything else is not
// handed to the resolver.
bool PlausibleHost(const char* host) {
  size_t n = strnlen(host, 254);
  if (n == 0 || n > 253) return false;
  size_t label = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(host[i]);
    if (c == '.' || c == ':') {
      label = 0;
      continue;
    }
    if (!isalnum(c) && c != '-' && c != '_') return false;
    if (++label > 63) return false;
  }
  return true;
}

bool BuiltInHost(const char* host) {
  for (const char* const* h = kBuiltInHosts; *h != nullptr; ++h)
    if (strcmp(*h, host) == 0) return true;
  return false;
}

bool ResolvesAsIPv4(const char* host) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0) return false;
  freeaddrinfo(res);
  return true;
}

}  // namespace

int CMemorySource::Read(void* buf, int size) {
  if (size <= 0 || left_ == 0) return 0;
  size_t n = left_ < size_t(size) ? left_ : size_t(size);
  memcpy(buf, p_, n);
  p_ += n;
  left_ -= n;
  return int(n);
}

CSocketSource::CSocketSource(int sock) : sock_(sock), deadlineMs_(CNetUtil::DeadlineFromNow()) {}

int CSocketSource::Read(void* buf, int size) {
  if (size <= 0) return 0;
  return RecvBefore(sock_, buf, size, deadlineMs_);
}

int CNetUtil::TimeoutMs() { return g_timeoutMs.load(std::memory_order_relaxed); }

long long CNetUtil::DeadlineFromNow() { return SteadyNowMs() + TimeoutMs(); }

size_t CNetUtil::MaxFrame() { return g_maxFrame.load(std::memory_order_relaxed); }

#ifdef QUELLON_TEST_HOOKS
namespace netutiltest {
void SetTimeoutMs(int ms) { g_timeoutMs.store(ms > 0 ? ms : kDefaultTimeoutMs); }
void SetMaxFrame(size_t bytes) { g_maxFrame.store(bytes > 0 ? bytes : kDefaultMaxFrame); }
}  // namespace netutiltest
#endif

int CNetUtil::Connect(int* sock, char* host, int port) {
  IgnoreSigpipe();
  if (sock == nullptr || host == nullptr || !PlausibleHost(host)) return kNoHost;
  if (!ResolvesAsIPv4(host) && !isdigit(static_cast<unsigned char>(host[0])) && !BuiltInHost(host))
    return kNoHost;
  return ConnectSocket(host, port, sock);
}

int CNetUtil::ConnectSocket(const char* host, int port, int* sock) {
  if (host == nullptr || sock == nullptr) return kNoSocket;
  char service[16];
  snprintf(service, sizeof service, "%d", port);
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_CANONNAME;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(host, service, &hints, &res) != 0) return kNoSocket;
  // One deadline for the whole connect, whatever the number of addresses.
  const long long deadline = DeadlineFromNow();
  int result = kNoSocket;
  for (struct addrinfo* a = res; a != nullptr; a = a->ai_next) {
    int s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s < 0) continue;
    if (ConnectBefore(s, a->ai_addr, a->ai_addrlen, deadline) == 0) {
      *sock = s;
      result = 0;
      break;
    }
    close(s);
    result = kConnectFailed;
  }
  freeaddrinfo(res);
  return result;
}

int CNetUtil::Bind(int* sock, char* address, int port) {
  IgnoreSigpipe();
  if (sock == nullptr) return kNoSocket;
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return kNoSocket;
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  int o[4];
  if (address != nullptr && sscanf(address, "%d.%d.%d.%d", &o[0], &o[1], &o[2], &o[3]) == 4) {
    bool ok = true;
    for (int v : o) ok = ok && v >= 0 && v <= 255;
    if (ok)
      sa.sin_addr.s_addr = htonl(uint32_t(o[0]) << 24 | uint32_t(o[1]) << 16 | uint32_t(o[2]) << 8 | uint32_t(o[3]));
  }
  if (bind(s, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0) {
    close(s);
    return kBindFailed;
  }
  if (listen(s, 10) != 0) {
    close(s);
    return kListenFailed;
  }
  *sock = s;
  return 0;
}

int CNetUtil::Accept(int sock, int* newSock, void* peer) {
  if (newSock == nullptr) return kAcceptFailed;
  int w = WaitForSocket(sock, POLLIN, DeadlineFromNow());
  if (w == 0) return kWouldBlock;
  if (w < 0) return kAcceptFailed;
  struct sockaddr_in sa;
  socklen_t len = sizeof sa;
  int s = accept(sock, reinterpret_cast<struct sockaddr*>(&sa), &len);
  if (s < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kWouldBlock : kAcceptFailed;
  if (peer != nullptr) {
    char text[INET_ADDRSTRLEN] = {};
    if (sa.sin_family == AF_INET) inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    memcpy(peer, text, sizeof text);
  }
  *newSock = s;
  return 0;
}

int CNetUtil::net_is_blocking() { return errno == EAGAIN ? 1 : 0; }

int CNetUtil::set_block(int sock) {
  int flags = fcntl(sock, F_GETFL, 0);
  if (flags < 0) return flags;
  return fcntl(sock, F_SETFL, flags & ~O_NONBLOCK);
}

int CNetUtil::set_nonblock(int sock) {
  int flags = fcntl(sock, F_GETFL, 0);
  if (flags < 0) return flags;
  return fcntl(sock, F_SETFL, flags | O_NONBLOCK);
}

int CNetUtil::usleep(unsigned long microseconds) {
  struct timeval tv;
  tv.tv_sec = static_cast<time_t>(microseconds / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
  return select(0, nullptr, nullptr, nullptr, &tv);
}

int CNetUtil::Recv(int* sock, char* buf, int size) {
  if (size <= 0) return 0;
  if (sock == nullptr || buf == nullptr) return kRecvFailed;
  int r = RecvBefore(*sock, buf, size, DeadlineFromNow());
  if (r == 0) return kPeerClosed;
  if (r == CByteSource::kTimedOut) return kWouldBlock;
  return r;
}

int CNetUtil::Send(int* sock, char* data, int len) {
  if (len <= 0) return 0;
  if (sock == nullptr || data == nullptr) return kSendFailed;
  int r = SendAll(*sock, data, size_t(len), DeadlineFromNow());
  if (r == CByteSource::kTimedOut) return kWouldBlock;
  return r < 0 ? r : len;
}

int CNetUtil::Close(int* sock) {
  if (sock == nullptr || *sock < 0) return -1;
  shutdown(*sock, SHUT_RDWR);
  int r = close(*sock);
  // The number may be handed to another thread's socket at once; a second
  // Close must not reach it.
  *sock = -1;
  return r;
}

int CNetUtil::RecvOCSP(int* sock, char* buf, int size) {
  if (size <= 0) return 0;
  if (sock == nullptr || buf == nullptr) return kPeerClosed;
  const long long deadline = DeadlineFromNow();
  int got = 0;
  while (got < size) {
    int r = RecvBefore(*sock, buf + got, size - got, deadline);
    if (r <= 0) break;  // closed, failed or silent: the answer ends here
    got += r;
  }
  return got > 0 ? got : kPeerClosed;
}

int CNetUtil::SendTSA(int* sock, char* payload, int n) {
  if (sock == nullptr || *sock <= 0 || n < 1 || (payload == nullptr && n > 1)) return kFrameRefused;
  unsigned char h[5] = {uint8_t(uint32_t(n) >> 24), uint8_t(uint32_t(n) >> 16), uint8_t(uint32_t(n) >> 8),
                        uint8_t(n), 0x00};
  const long long deadline = DeadlineFromNow();
  int r = SendAll(*sock, reinterpret_cast<char*>(h), sizeof h, deadline);
  if (r == 0) r = SendAll(*sock, payload, size_t(n) - 1, deadline);
  return r == CByteSource::kTimedOut ? kWouldBlock : r;
}

int CNetUtil::ReadTSA(CByteSource& src, char** msg, int* len) {
  if (msg == nullptr || len == nullptr) return kFrameRefused;
  unsigned char h[5];
  int r = ReadExact(src, h, sizeof h);
  if (r != 1) return FrameReadCode(r, kFrameRefused);
  uint32_t l = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
  // Flag 5 is the final reply; the length counts the flag byte.
  if (h[4] != 5 || l < 2 || size_t(l) - 1 > CNetUtil::MaxFrame()) return kFrameRefused;
  size_t body = size_t(l) - 1;
  unsigned char* b = static_cast<unsigned char*>(calloc(body + 2, 1));
  if (b == nullptr) return kFrameRefused;
  r = ReadExact(src, b, body);
  if (r != 1) {
    free(b);
    return FrameReadCode(r, kFrameRefused);
  }
  *msg = reinterpret_cast<char*>(b);
  *len = int(body);
  return 0;
}

int CNetUtil::RecvTSA(int* sock, char** msg, int* len) {
  if (sock == nullptr || *sock <= 0) return kFrameRefused;
  CSocketSource src(*sock);
  return ReadTSA(src, msg, len);
}

int CNetUtil::SendASN(int* sock, char* data, int len) { return SendASN(sock, data, len, DeadlineFromNow()); }

int CNetUtil::SendASN(int* sock, char* data, int len, long long deadlineMs) {
  if (sock == nullptr || len < 0 || (data == nullptr && len > 0)) return kSendASNFailed;
  return SendAll(*sock, data, size_t(len), deadlineMs) == 0 ? 0 : kSendASNFailed;
}

int CNetUtil::ReadASN(CByteSource& src, char** elem, int* len) {
  if (elem == nullptr || len == nullptr) return kRecvASNFailed;
  // Tag and first length byte, then exactly the length bytes it names:
  // reading no further keeps the next element on the stream.
  unsigned char h[5];
  if (ReadExact(src, h, 2) != 1) return kRecvASNFailed;
  size_t extra = 0;
  size_t content = h[1];
  if (h[1] & 0x80) {
    extra = h[1] & 0x7F;
    // 0x80 (indefinite) and forms longer than three bytes are refused.
    if (extra == 0 || extra > 3) return kRecvASNFailed;
    if (ReadExact(src, h + 2, extra) != 1) return kRecvASNFailed;
    content = 0;
    for (size_t i = 0; i < extra; ++i) content = content << 8 | h[2 + i];
  }
  if (content > CNetUtil::MaxFrame()) return kRecvASNFailed;
  size_t head = 2 + extra;
  size_t total = head + content;
  unsigned char* b = static_cast<unsigned char*>(calloc(total + 2, 1));
  if (b == nullptr) return kRecvASNFailed;
  memcpy(b, h, head);
  if (content > 0 && ReadExact(src, b + head, content) != 1) {
    free(b);
    return kRecvASNFailed;
  }
  *elem = reinterpret_cast<char*>(b);
  *len = int(total);
  return 1;
}

int CNetUtil::RecvASN(int* sock, char** elem, int* len) { return RecvASN(sock, elem, len, DeadlineFromNow()); }

int CNetUtil::RecvASN(int* sock, char** elem, int* len, long long deadlineMs) {
  if (sock == nullptr || *sock <= 0) return kRecvASNFailed;
  CSocketSource src(*sock, deadlineMs);
  return ReadASN(src, elem, len);
}

int CNetUtil::SendCMP(int* sock, char* data, int len) {
  if (sock == nullptr || *sock <= 0 || len < 0 || (data == nullptr && len > 0)) return kFrameRefused;
  unsigned char h[4] = {uint8_t(uint32_t(len) >> 24), uint8_t(uint32_t(len) >> 16), uint8_t(uint32_t(len) >> 8),
                        uint8_t(len)};
  const long long deadline = DeadlineFromNow();
  int r = SendAll(*sock, reinterpret_cast<char*>(h), sizeof h, deadline);
  if (r == 0) r = SendAll(*sock, data, size_t(len), deadline);
  return r == CByteSource::kTimedOut ? kWouldBlock : r;
}

int CNetUtil::ReadCMP(CByteSource& src, char** msg, int* len) {
  if (msg == nullptr || len == nullptr) return kFrameRefused;
  unsigned char h[4];
  int r = ReadExact(src, h, sizeof h);
  if (r != 1) return FrameReadCode(r, kFrameRefused);
  uint32_t l = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
  if ((h[0] & 0x80) != 0 || l == 0 || size_t(l) > CNetUtil::MaxFrame()) return kFrameRefused;
  unsigned char* b = static_cast<unsigned char*>(calloc(size_t(l) + 2, 1));
  if (b == nullptr) return kFrameRefused;
  r = ReadExact(src, b, l);
  if (r != 1) {
    free(b);
    return FrameReadCode(r, kFrameRefused);
  }
  *msg = reinterpret_cast<char*>(b);
  *len = int(l);
  return 0;
}

int CNetUtil::RecvCMP(int* sock, char** msg, int* len) {
  if (sock == nullptr || *sock <= 0) return kFrameRefused;
  CSocketSource src(*sock);
  return ReadCMP(src, msg, len);
}

}  // namespace qltoolkit
