// QLWPNetUtil: the web toolkit's own small TCP client, for the two
// operations that talk to a server outside the PKI toolkit's protocols:
// whether the CA's issuing and directory servers can be reached, and the
// time server's 4-byte value. One IPv4 stream connection per object, on the
// stack of the calling operation; it never sends. The connect and the read
// of the time value each wait at most 10 seconds. A failure leaves its code
// and message in the object's error record, which the caller quotes as the
// detail of its own error.
#pragma once

#include <string>

#include "QLWPError.h"

namespace qlwtoolkitV2 {

constexpr int kErrConnectCAServer = 70000000;
constexpr int kErrConnectCADirServer = 70010000;
constexpr int kErrUnknownHost = 70020000;
constexpr int kErrCreateSocket = 70030000;
constexpr int kErrConnectHost = 70040000;
constexpr int kErrReceiveData = 70080000;
constexpr int kErrConnectTimeServer = 70140000;
constexpr int kErrSetClock = 70150000;

class QLWPNetUtil : public QLWPError {
 public:
  QLWPNetUtil() = default;
  ~QLWPNetUtil() override;
  QLWPNetUtil(const QLWPNetUtil&) = delete;
  QLWPNetUtil& operator=(const QLWPNetUtil&) = delete;

  // 0 with the connection open, or 70020000 (host as detail), 70030000,
  // 70040000 (system error number).
  int Connect(const char* host, int port);
  // Reads the 4 bytes of a time value (big-endian seconds since 1970),
  // however the peer splits them: 0, or 70080000 after closing.
  int RecvTime(unsigned long& seconds);
  // Shuts an open connection down; nothing when none is open.
  void Close();

  // Milliseconds the connect, and then the read of the time value, may wait.
  static int TimeoutMs();

 private:
  int FailWithErrno(int code, int err);
  int sock_ = -1;
};

#ifdef QUELLON_TEST_HOOKS
namespace netclienttest {
// A name whose failed look-up the client answers with 127.0.0.1, as a row
// of the fallback table would; Clear empties the table again.
void AddLoopbackHost(const std::string& name);
void ClearLoopbackHosts();
// A shorter wait for the time-out tests; 0 restores 10 s.
void SetTimeoutMs(int ms);
}  // namespace netclienttest
#endif

}  // namespace qlwtoolkitV2
