// The toolkit object's operations over its network client: whether the
// CA's issuing and directory servers can be reached, and the system clock
// from a time server.
#include <errno.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "QLWPNetUtil.h"
#include "QLWTErrorCodes.h"
#include "QLWTLock.h"
#include "QLWTLog.h"
#include "QLWToolkit.h"

namespace qlwtoolkitV2 {

namespace {

// How far a time server may move the clock: a few minutes back for drift,
// at most a day forward. Moving it further back would revive expired
// certificates and stale revocation lists for every program on the machine.
constexpr long long kMaxStepBack = 300;
constexpr long long kMaxStepForward = 86400;

#ifdef QUELLON_TEST_HOOKS
std::atomic<int (*)(long long)> g_clockSetter{nullptr};
#endif

// The clock is the whole machine's: a page may set it only where the
// install has switched this on.
bool ClockSettingEnabled() {
  const char* v = getenv("QUELLON_SET_CLOCK");
  return v != nullptr && strcmp(v, "1") == 0;
}

bool HoldsSetTimePrivilege() {
  struct __user_cap_header_struct header;
  memset(&header, 0, sizeof header);
  header.version = _LINUX_CAPABILITY_VERSION_3;
  struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
  memset(data, 0, sizeof data);
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_SYS_TIME)].effective & CAP_TO_MASK(CAP_SYS_TIME)) != 0;
}

// Whether the clock can be set at all, asked before any connection so that
// an install that cannot set it talks to no time server.
bool ClockSettable() {
#ifdef QUELLON_TEST_HOOKS
  if (g_clockSetter.load() != nullptr) return true;
#endif
  return HoldsSetTimePrivilege();
}

// 0, or the errno value of the failure.
int SetClock(long long seconds) {
#ifdef QUELLON_TEST_HOOKS
  if (int (*setter)(long long) = g_clockSetter.load()) return setter(seconds);
#endif
  struct timeval tv;
  tv.tv_sec = static_cast<time_t>(seconds);
  tv.tv_usec = 0;
  return settimeofday(&tv, nullptr) == 0 ? 0 : errno;
}

// Connects to host and port and closes again: true when it connected,
// else false with the client's message in *why.
bool Reach(const std::string& host, int port, std::string* why) {
  QLWPNetUtil net;
  if (net.Connect(host.c_str(), port) != 0) {
    *why = net.getLastErrorMessage();
    return false;
  }
  net.Close();
  return true;
}

}  // namespace

#ifdef QUELLON_TEST_HOOKS
namespace clocktest {
void SetClockSetter(int (*setter)(long long seconds)) { g_clockSetter.store(setter); }
bool ProcessMaySetClock() { return HoldsSetTimePrivilege(); }
}  // namespace clocktest
#endif

int QLWToolkit::CheckConnectCaDirServer() {
  clearLastError();
  if (mpki_) {
    setLastError(kErrNotSupported, kTextNotSupported);
    return kErrNotSupported;
  }
  if (caPort_ == 0 || dirPort_ == 0) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  // Nothing is sent on either connection: reaching each server is the test.
  // The servers are copied, as another request may name others meanwhile.
  const std::string caHost = caHost_, dirHost = dirHost_;
  const int caPort = caPort_, dirPort = dirPort_;
  std::string why;
  int rc = 0;
  {
    OutsideWait wait;
    if (!Reach(caHost, caPort, &why)) rc = kErrConnectCAServer;
    else if (!Reach(dirHost, dirPort, &why)) rc = kErrConnectCADirServer;
  }
  // Other requests may have left their errors meanwhile.
  clearLastError();
  if (rc != 0) setLastError(rc, KoreanErrorText(rc), why.c_str());
  return rc;
}

int QLWToolkit::SetSystemTimeFromTimeServer(const std::string& host, int port) {
  clearLastError();
  unsigned long seconds = 0;
  int err = EPERM;
  if (ClockSettingEnabled() && ClockSettable()) {
    std::string why;
    bool received = false;
    {
      // The host and port are the caller's own copies.
      OutsideWait wait;
      QLWPNetUtil net;
      received = net.Connect(host.c_str(), port) == 0 && net.RecvTime(seconds) == 0;
      if (!received) why = net.getLastErrorMessage();
      net.Close();
    }
    clearLastError();
    if (!received) {
      setLastError(kErrConnectTimeServer, KoreanErrorText(kErrConnectTimeServer), why.c_str());
      return kErrConnectTimeServer;
    }
    // The server's 4 bytes are not authenticated: they may correct drift,
    // never move the clock by more than the bounds above.
    const long long step = static_cast<long long>(seconds) - static_cast<long long>(time(nullptr));
    err = step < -kMaxStepBack || step > kMaxStepForward ? EINVAL : SetClock(static_cast<long long>(seconds));
  }
  const int ret = err == 0 ? 0 : -1;
  LOG::WriteLog("QLWToolkit::SetSystemTimeFromTimeServer - sec[%lu], ret:[%d], errno:[%d]\n", seconds, ret, err);
  if (ret != 0) {
    setLastError(kErrSetClock, KoreanErrorText(kErrSetClock), err);
    return kErrSetClock;
  }
  return 0;
}

}  // namespace qlwtoolkitV2
