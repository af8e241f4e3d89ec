// CNetUtil: the toolkit's TCP operations and the framings its clients speak
// over plain TCP: the RFC 3161 time-stamp framing (4-byte length, flag
// byte, message), the certificate-management framing (4-byte length,
// message), one raw BER element, and a read-to-close for OCSP over HTTP.
//
// Every call that waits for a peer has one deadline, 30 seconds from its
// start, across all of its waits: a connect over all addresses, a send of
// all its bytes, a receive of a whole frame. A peer that trickles a byte
// now and then cannot stretch a call past it; the call ends with its
// time-out code. Exchanges built of several calls (a directory bind or
// search) pass one deadline down to all of them. Lengths that the peer announces are checked before anything
// is allocated; a frame over 16 MiB is refused. Buffers that the receives
// hand out are zeroed with two spare zero bytes at the end and released
// with free().
//
// The frame readers take a CByteSource (a socket or a memory buffer), so
// the same code runs under the fuzzers and against a live peer.
#pragma once

#include <cstddef>

namespace qltoolkit {

// Bytes from a peer. Read gives a count above 0, 0 when the peer has
// closed, kTimedOut when the source's deadline passed, or a negative
// CNetUtil receive code (-1107, -1109, -1110).
class CByteSource {
 public:
  static constexpr int kTimedOut = -2;
  virtual ~CByteSource() = default;
  virtual int Read(void* buf, int size) = 0;
};

// A caller's buffer as a peer that closes after its last byte.
class CMemorySource : public CByteSource {
 public:
  CMemorySource(const void* data, size_t length) : p_(static_cast<const unsigned char*>(data)), left_(length) {}
  int Read(void* buf, int size) override;

 private:
  const unsigned char* p_;
  size_t left_;
};

// A connected socket read against one deadline (a steady-clock instant in
// milliseconds, as CNetUtil::DeadlineFromNow gives): by default the
// time-out from the source's making, so every Read shares it.
class CSocketSource : public CByteSource {
 public:
  explicit CSocketSource(int sock);
  CSocketSource(int sock, long long deadlineMs) : sock_(sock), deadlineMs_(deadlineMs) {}
  int Read(void* buf, int size) override;

 private:
  int sock_;
  long long deadlineMs_;
};

class CNetUtil {
 public:
  enum {
    kFrameRefused = -1,
    kNoHost = -1101,
    kNoSocket = -1102,
    kConnectFailed = -1103,
    kBindFailed = -1104,
    kListenFailed = -1105,
    kAcceptFailed = -1106,
    kRecvFailed = -1107,
    kSendFailed = -1108,
    kPeerClosed = -1109,
    kWouldBlock = -1110,
    kRecvASNFailed = -1111,
    kSendASNFailed = -1112,
  };

  CNetUtil() = default;
  virtual ~CNetUtil() = default;

  // Ignores SIGPIPE, checks the name, connects (each address in turn).
  // 0 with the descriptor in *sock; -1101, -1102, -1103.
  static int Connect(int* sock, char* host, int port);
  static int ConnectSocket(const char* host, int port, int* sock);
  // A listening IPv4 socket on address ("%d.%d.%d.%d", else any) and port
  // (0 picks a free port). 0, -1102, -1104, -1105.
  static int Bind(int* sock, char* address, int port);
  // One connection; the peer's dotted IPv4 address into peer (16 bytes)
  // when given. 0, -1106, -1110 (nothing arrived before the deadline).
  static int Accept(int sock, int* newSock, void* peer);
  static int net_is_blocking();
  static int set_block(int sock);
  static int set_nonblock(int sock);
  static int usleep(unsigned long microseconds);

  // Bytes read (never 0 for size > 0), -1107, -1109, -1110.
  static int Recv(int* sock, char* buf, int size);
  // Sends all len bytes: len, -1108, -1109, -1110.
  static int Send(int* sock, char* data, int len);
  static int Close(int* sock);

  // Reads until the peer closes, buf is full or the deadline passes: the
  // count, or -1109 when nothing at all came.
  static int RecvOCSP(int* sock, char* buf, int size);

  // n counts the flag byte and the message: the first n - 1 bytes of
  // payload are sent. 0, -1, -1108, -1109, -1110.
  static int SendTSA(int* sock, char* payload, int n);
  // The message after the flag of a final reply (flag 5). 0, -1, -1107,
  // -1109, -1110.
  static int RecvTSA(int* sock, char** msg, int* len);
  // 0, -1112.
  static int SendASN(int* sock, char* data, int len);
  static int SendASN(int* sock, char* data, int len, long long deadlineMs);
  // One whole BER element (tag, definite length of at most 3 bytes,
  // content): a positive count, -1111.
  static int RecvASN(int* sock, char** elem, int* len);
  static int RecvASN(int* sock, char** elem, int* len, long long deadlineMs);
  // 0, -1, -1108, -1109, -1110.
  static int SendCMP(int* sock, char* data, int len);
  // 0, -1, -1107, -1109, -1110.
  static int RecvCMP(int* sock, char** msg, int* len);

  // The frame readers over any byte source (the receives above run them
  // over a socket source); results as for the receives.
  static int ReadTSA(CByteSource& src, char** msg, int* len);
  static int ReadCMP(CByteSource& src, char** msg, int* len);
  static int ReadASN(CByteSource& src, char** elem, int* len);

  // The largest frame or element content a receive accepts (16 MiB).
  static size_t MaxFrame();
  // Milliseconds a connect, send or receive may wait for its peer in all.
  static int TimeoutMs();
  // The steady-clock instant (milliseconds) TimeoutMs() from now: the
  // deadline of a call, or of an exchange that passes it down.
  static long long DeadlineFromNow();
};

#ifdef QUELLON_TEST_HOOKS
namespace netutiltest {
// A shorter wait (milliseconds) for the time-out tests; 0 restores 30 s.
void SetTimeoutMs(int ms);
// A smaller frame cap; 0 restores 16 MiB.
void SetMaxFrame(size_t bytes);
}  // namespace netutiltest
#endif

}  // namespace qltoolkit
