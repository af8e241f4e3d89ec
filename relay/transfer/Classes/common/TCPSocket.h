// Plain socket operations of the relay connection: connect by host name over
// IPv4, send everything, and exact-count receives. No state; every call
// takes the descriptor. Every wait has a deadline, and a receive that waits
// ends at once when another thread shuts the socket's read side (the wake a
// relay Stop uses).
#pragma once

#include <chrono>
#include <functional>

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
};
