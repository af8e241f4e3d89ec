#include "QLWPNetUtil.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include "QLWTErrorCodes.h"
#include "SocketWait.h"

namespace qlwtoolkitV2 {

namespace {

constexpr int kDefaultTimeoutMs = 10000;
constexpr size_t kTimeValueSize = 4;

#ifdef QUELLON_TEST_HOOKS
std::atomic<int> g_timeoutMs{kDefaultTimeoutMs};

std::mutex& LoopbackHostsMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::string>& LoopbackHosts() {
  static std::vector<std::string> hosts;
  return hosts;
}
#endif

// The address a name stands for when the system's look-up fails. The table
// is empty in a product build: fixed addresses behind failed look-ups would
// send whatever host a page names to servers nobody configured.
bool FallbackAddress(const char* host, struct in_addr* addr) {
#ifdef QUELLON_TEST_HOOKS
  std::lock_guard<std::mutex> lock(LoopbackHostsMutex());
  for (const std::string& name : LoopbackHosts()) {
    if (name == host) {
      addr->s_addr = htonl(INADDR_LOOPBACK);
      return true;
    }
  }
#endif
  (void)host;
  (void)addr;
  return false;
}

// The first IPv4 address the resolver gives for host (getaddrinfo: safe on
// the 20 server threads at once).
bool ResolveIPv4(const char* host, struct in_addr* addr) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return false;
  *addr = reinterpret_cast<const struct sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return true;
}

}  // namespace

#ifdef QUELLON_TEST_HOOKS
namespace netclienttest {
void AddLoopbackHost(const std::string& name) {
  std::lock_guard<std::mutex> lock(LoopbackHostsMutex());
  LoopbackHosts().push_back(name);
}
void ClearLoopbackHosts() {
  std::lock_guard<std::mutex> lock(LoopbackHostsMutex());
  LoopbackHosts().clear();
}
void SetTimeoutMs(int ms) { g_timeoutMs.store(ms > 0 ? ms : kDefaultTimeoutMs); }
}  // namespace netclienttest
#endif

int QLWPNetUtil::TimeoutMs() {
#ifdef QUELLON_TEST_HOOKS
  return g_timeoutMs.load();
#else
  return kDefaultTimeoutMs;
#endif
}

QLWPNetUtil::~QLWPNetUtil() { Close(); }

int QLWPNetUtil::FailWithErrno(int code, int err) {
  setLastError(code, KoreanErrorText(code), err);
  return code;
}

int QLWPNetUtil::Connect(const char* host, int port) {
  clearLastError();
  Close();
  quellon::net::IgnoreSigpipe();
  if (host == nullptr) host = "";
  // A port outside TCP's range would wrap round to another port.
  if (port <= 0 || port > 65535) return FailWithErrno(kErrConnectHost, EINVAL);
  struct in_addr addr;
  if (!ResolveIPv4(host, &addr)) {
    // A dotted address is used as it stands; a name only through the table.
    const bool numeric = isdigit(static_cast<unsigned char>(host[0])) != 0;
    if (numeric ? inet_aton(host, &addr) == 0 : !FallbackAddress(host, &addr)) {
      setLastError(kErrUnknownHost, KoreanErrorText(kErrUnknownHost), host);
      return kErrUnknownHost;
    }
  }
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return FailWithErrno(kErrCreateSocket, errno);
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr = addr;
  const long long deadline = quellon::net::SteadyNowMs() + TimeoutMs();
  if (quellon::net::ConnectBefore(s, reinterpret_cast<const struct sockaddr*>(&sa), sizeof sa, deadline) != 0) {
    const int err = errno;
    close(s);
    return FailWithErrno(kErrConnectHost, err);
  }
  sock_ = s;
  return 0;
}

int QLWPNetUtil::RecvTime(unsigned long& seconds) {
  clearLastError();
  unsigned char value[kTimeValueSize];
  size_t got = 0;
  int err = EBADF;
  // One deadline for all 4 bytes, so a peer that trickles cannot stretch it.
  const long long deadline = quellon::net::SteadyNowMs() + TimeoutMs();
  while (sock_ >= 0 && got < kTimeValueSize) {
    const int w = quellon::net::WaitForSocket(sock_, POLLIN, deadline);
    if (w <= 0) {
      err = w == 0 ? ETIMEDOUT : errno;
      break;
    }
    const ssize_t r = recv(sock_, value + got, kTimeValueSize - got, MSG_DONTWAIT);
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (r == 0) {
      err = ENODATA;  // closed before the whole value
      break;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      err = errno;
      break;
    }
  }
  if (got < kTimeValueSize) {
    Close();
    return FailWithErrno(kErrReceiveData, err);
  }
  seconds = (static_cast<unsigned long>(value[0]) << 24) | (static_cast<unsigned long>(value[1]) << 16) |
            (static_cast<unsigned long>(value[2]) << 8) | static_cast<unsigned long>(value[3]);
  return 0;
}

void QLWPNetUtil::Close() {
  if (sock_ < 0) return;
  shutdown(sock_, SHUT_RDWR);
  close(sock_);
  sock_ = -1;
}

}  // namespace qlwtoolkitV2
