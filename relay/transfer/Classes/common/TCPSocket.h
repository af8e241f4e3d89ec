// Plain socket operations of the relay connection: connect by host name over
// IPv4, send everything, and exact-count receives. No state; every call
// takes the descriptor. Every wait has a deadline, and a receive that waits
// ends at once when another thread shuts the socket's read side (the wake a
// relay Stop uses).
#pragma once

#include <chrono>
#include <functional>

// The caller's object that Accept hands to its callback with each accepted
// connection.
class CServer {
 public:
  virtual ~CServer() = default;
};

class CTCPSocket {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // How long a connection attempt and a send may wait for the relay.
  static constexpr int kConnectWaitSeconds = 30;
  static constexpr int kSendWaitSeconds = 600;

  static int ConnectRAS() { return 0; }
  static int ActiveNetwork(const char* host, int port) { return 0; }

  static int ConnectSocket(const char* host, int port, int* sock);
  // 0 with the connected descriptor in *sock; -1002 no socket, -1003 the
  // name did not resolve or the connection failed in time.
  static int ConnectSocket_IPv4(const char* host, int port, int* sock);
  // The same, ending at `deadline`. `watch` is told the descriptor before
  // the attempt starts, once it is under way and once it has ended, and
  // told 0 before a failed attempt closes it; it answers false to end the
  // attempt (-1003). Another thread may shut the watched descriptor to end
  // a wait at once.
  using Watch = std::function<bool(int sock)>;
  static int ConnectSocket_IPv4(const char* host, int port, int* sock, Deadline deadline, const Watch& watch);

  // Sends all `len` bytes within the send wait: `len`, or -1018 (socket 0,
  // no data, no length), -1015.
  static int SendData(int sock, const char* data, int len);

  // Reads exactly `size` bytes within `timeoutSeconds` in all: the count,
  // 1 for a size of 0 or less once the socket is readable, a shorter count
  // when the peer closed after some bytes, or -1008 (time), -1011 (closed
  // before any byte, receive failed, read side shut), -1012 (wait failed).
  static int RecvData(int sock, char* buf, int size, int timeoutSeconds);
  static int RecvData(int sock, char* buf, int size, Deadline deadline);

  // Ends any receive waiting on `sock` from another thread; sending stays
  // possible.
  static int ShutdownRead(int sock);
  static int CloseSocket(int sock);

  static Deadline After(int seconds);

  // ---- Plain TCP, without TLS. No relay flow uses these: they serve tools
  // and tests that speak the relay's framing on a bare socket.

  // The relay header's size, and the largest body or read-until-close
  // result accepted (longer ones are refused before anything is allocated).
  static constexpr int kHeaderLen = 10;
  static constexpr int kMaxPlainData = 16 * 1024 * 1024;
  // Read-until-close: the wait for each next piece, and for the whole read.
  static constexpr int kUntilCloseIdleSeconds = 10;
  static constexpr int kUntilCloseSeconds = 30;

  // Does nothing; 0.
  static int ConnectSocket_NonBlock(const char* host, int port, int* sock) { return 0; }

  // The 10-byte relay header within `timeoutSeconds`, into a local buffer
  // or the caller's (10 bytes): 10 with the body length (bytes 2-5) and
  // type (bytes 6-7), both big-endian; -1014 when fewer than 10 bytes came
  // (the peer closed before or inside the header, or the receive failed);
  // -1008, -1012, -1013 as for RecvData.
  static int GetHeader(int sock, int* bodyLen, short* type, int timeoutSeconds);
  static int GetHeader(int sock, char* header, int* bodyLen, short* type, int timeoutSeconds);

  // One relay message within `timeoutSeconds` in all: *body a new zeroed
  // buffer of the body length + 1 (released with free), *len that length,
  // which is also returned. -1013 for an announced empty body, -1044 for
  // one over kMaxPlainData (or no memory), -1011 when the peer closed
  // inside the body, -1014 (-1012 in the form that fills the caller's
  // 10-byte `header`) when the header did not come whole (the peer closed
  // before or inside it), -1008 on time-out.
  // On failure *body is null.
  static int RecvData(int sock, char** body, int* len, short* type, int timeoutSeconds);
  static int RecvData(int sock, char* header, char** body, int* len, short* type, int timeoutSeconds);

  // Everything until the peer closes: *out a new buffer of *len bytes and
  // a zero (released with free); returns *len. Each next piece is waited
  // for kUntilCloseIdleSeconds and the whole read kUntilCloseSeconds.
  // -1011 when the peer closed before any byte or the receive failed,
  // -1044 past kMaxPlainData (or no memory), -1008 on time-out, -1012,
  // -1013; on failure *out is null and *len 0. The last integer of the
  // second form is not used.
  static int RecvData(int sock, char** out, int* len);
  static int RecvData(int sock, char** out, int* len, int);

  // A listening socket on the loopback address and `port` (0: one the
  // system picks) in *sock: 0, -1002 (no socket), -1004 (bind), -1005.
  static int Listen(int port, int* sock);
  // Accepts connections one after the other and calls onAccept with each
  // new descriptor (close-on-exec; the callback owns it) and `server`.
  // Returns -1 once an accept fails, for instance when another thread shut
  // the listening socket down; never otherwise.
  static int Accept(int sock, void (*onAccept)(int, CServer*), CServer* server);
};
