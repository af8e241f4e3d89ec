// The plain-TCP receives and the listening side against a Python peer on
// 127.0.0.1: relay messages whole, byte by byte, cut short, silent and over
// the cap; reads to the peer's close; a client accepted once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "../../../tests/RelayTestSupport.h"
#include "TCPSocket.h"
#include "TransferSession.h"

namespace {

// Listens on 127.0.0.1, says "PORT n", accepts one client and then, by
// mode: "hold" sends the bytes and keeps the connection open, "close" sends
// them and closes, "trickle" sends them one by one and keeps it open,
// "count" sends that many bytes of 'Z' and closes, "message" sends a relay
// message of type 9 with that many bytes of 'Z' and keeps the connection
// open, "pause" sends the bytes, is silent for 3 seconds, sends them again
// and closes. Runs until stopped.
const char kPeer[] =
    "import socket, sys, time\n"
    "mode, arg = sys.argv[1], sys.argv[2]\n"
    "s = socket.socket()\n"
    "s.bind((\"127.0.0.1\", 0))\n"
    "s.listen(1)\n"
    "print(\"PORT\", s.getsockname()[1], flush=True)\n"
    "c, _ = s.accept()\n"
    "c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)\n"
    "if mode == \"count\":\n"
    "    c.sendall(b\"Z\" * int(arg))\n"
    "elif mode == \"message\":\n"
    "    c.sendall(bytes(2) + int(arg).to_bytes(4, \"big\") + bytes([0, 9, 0, 0]) + b\"Z\" * int(arg))\n"
    "elif mode == \"pause\":\n"
    "    c.sendall(bytes.fromhex(arg))\n"
    "    time.sleep(3)\n"
    "    c.sendall(bytes.fromhex(arg))\n"
    "elif mode == \"trickle\":\n"
    "    for b in bytes.fromhex(arg):\n"
    "        c.sendall(bytes([b]))\n"
    "        time.sleep(0.002)\n"
    "else:\n"
    "    c.sendall(bytes.fromhex(arg))\n"
    "if mode in (\"close\", \"count\", \"pause\"):\n"
    "    c.close()\n"
    "sys.stdin.read()\n";

// A peer in `mode` and our connection to it.
struct Connection {
  relaytest::Peer peer;
  int sock = -1;
  Connection(const std::string& mode, const std::string& arg) {
    if (!peer.Start({QUELLON_PYTHON, "-c", kPeer, mode, arg}, "PORT ")) return;
    if (CTCPSocket::ConnectSocket_IPv4("127.0.0.1", peer.Port(), &sock) != 0) sock = -1;
  }
  ~Connection() {
    if (sock > 0) close(sock);
  }
};

std::string Header(uint32_t bodyLen, uint16_t type) {
  unsigned char h[10] = {0x00, 0x02, uint8_t(bodyLen >> 24), uint8_t(bodyLen >> 16), uint8_t(bodyLen >> 8),
                         uint8_t(bodyLen), uint8_t(type >> 8), uint8_t(type), 0xAB, 0xCD};
  return std::string(reinterpret_cast<char*>(h), sizeof h);
}

const std::string kBody = "relay body \xC7\xD1\x00 with a zero";

struct Row {
  const char* name;
  const char* mode;
  std::string bytes;
  int rc;        // the form with a local header
  int rcHeader;  // the form that fills the caller's header
};

TEST(PlainRelayReceive, MessagesWholeTrickledCutAndOverTheCap) {
  const std::string whole = Header(uint32_t(kBody.size()), 0x0102) + kBody;
  const int n = int(kBody.size());
  const Row rows[] = {
      {"whole", "hold", whole, n, n},
      {"byteByByte", "trickle", whole, n, n},
      {"cutInTheBody", "close", whole.substr(0, whole.size() - 3), -1011, -1011},
      {"cutInTheHeader", "close", whole.substr(0, 6), -1014, -1012},
      {"closedAtOnce", "close", "", -1014, -1012},
      {"emptyBody", "hold", Header(0, 7), -1013, -1013},
      {"overTheCap", "hold", Header(CTCPSocket::kMaxPlainData + 1, 7), -1044, -1044},
      {"lengthOf4GiBLess1", "hold", Header(0xFFFFFFFFu, 7), -1044, -1044},
  };
  for (const Row& row : rows) {
    for (bool callersHeader : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (callersHeader ? " into the caller's header" : ""));
      Connection c(row.mode, relaytest::Hex(row.bytes));
      ASSERT_GT(c.sock, 0);
      char header[10] = {};
      char* body = reinterpret_cast<char*>(&c);  // must be cleared on failure
      int len = -5;
      short type = 0;
      int rc = callersHeader ? CTCPSocket::RecvData(c.sock, header, &body, &len, &type, 5)
                             : CTCPSocket::RecvData(c.sock, &body, &len, &type, 5);
      EXPECT_EQ(callersHeader ? row.rcHeader : row.rc, rc);
      if (rc > 0) {
        EXPECT_EQ(n, len);
        EXPECT_EQ(0x0102, type);
        EXPECT_EQ(kBody, std::string(body, size_t(len)));
        EXPECT_EQ(0, body[len]);
        if (callersHeader) {
          EXPECT_EQ(whole.substr(0, 10), std::string(header, 10));
        }
        free(body);
      } else {
        EXPECT_EQ(nullptr, body);
        EXPECT_EQ(0, len);
      }
    }
  }
  // A body of exactly the cap is taken.
  Connection c("message", std::to_string(CTCPSocket::kMaxPlainData));
  ASSERT_GT(c.sock, 0);
  char* body = nullptr;
  int len = 0;
  short type = 0;
  EXPECT_EQ(CTCPSocket::kMaxPlainData, CTCPSocket::RecvData(c.sock, &body, &len, &type, 10));
  EXPECT_EQ(9, type);
  ASSERT_NE(nullptr, body);
  EXPECT_EQ(std::string(size_t(CTCPSocket::kMaxPlainData), 'Z'), std::string(body, size_t(len)));
  free(body);
}

TEST(PlainRelayReceive, HeaderAloneInBothForms) {
  for (bool callersHeader : {false, true}) {
    Connection c("trickle", relaytest::Hex(Header(300, 0xFFFE)));
    ASSERT_GT(c.sock, 0);
    char header[10] = {};
    int len = 0;
    short type = 0;
    EXPECT_EQ(10, callersHeader ? CTCPSocket::GetHeader(c.sock, header, &len, &type, 5)
                                : CTCPSocket::GetHeader(c.sock, &len, &type, 5));
    EXPECT_EQ(300, len);
    EXPECT_EQ(-2, type);
    if (callersHeader) {
      EXPECT_EQ(Header(300, 0xFFFE), std::string(header, 10));
    }
  }
  // Nine bytes, or none at all, before the peer closes: no header.
  for (const std::string& sent : {Header(300, 1).substr(0, 9), std::string()}) {
    for (bool callersHeader : {false, true}) {
      SCOPED_TRACE(std::to_string(sent.size()) + " bytes" + (callersHeader ? " into the caller's header" : ""));
      Connection c("close", relaytest::Hex(sent));
      ASSERT_GT(c.sock, 0);
      char header[10] = {};
      int len = 0;
      short type = 0;
      EXPECT_EQ(-1014, callersHeader ? CTCPSocket::GetHeader(c.sock, header, &len, &type, 5)
                                     : CTCPSocket::GetHeader(c.sock, &len, &type, 5));
    }
  }
}

// A peer that says nothing, or stops after the header, ends the receive at
// the caller's deadline.
TEST(PlainRelayReceive, SilentPeerEndsAtTheCallersDeadline) {
  const std::string silences[] = {"", Header(20, 1) + "abc"};
  for (const std::string& sent : silences) {
    Connection c("hold", relaytest::Hex(sent));
    ASSERT_GT(c.sock, 0);
    char* body = nullptr;
    int len = 0;
    short type = 0;
    EXPECT_EQ(-1008, CTCPSocket::RecvData(c.sock, &body, &len, &type, 1)) << sent.size() << " bytes sent";
    EXPECT_EQ(nullptr, body);
  }
}

// A wait of 0 seconds takes what has already arrived, as a select with a
// zero time-out would, and still gives -1008 when nothing has.
TEST(PlainRelayReceive, AWaitOfZeroSecondsTakesWhatHasArrived) {
  const std::string whole = Header(uint32_t(kBody.size()), 0x0102) + kBody;
  Connection c("hold", relaytest::Hex(whole));
  ASSERT_GT(c.sock, 0);
  int queued = 0;
  for (int i = 0; i < 500 && queued < int(whole.size()); ++i) {
    pollfd p{c.sock, POLLIN, 0};
    poll(&p, 1, 10);
    ASSERT_EQ(0, ioctl(c.sock, FIONREAD, &queued));
  }
  ASSERT_EQ(int(whole.size()), queued);
  char none[1];
  EXPECT_EQ(1, CTCPSocket::RecvData(c.sock, none, 0, 0)) << "readable: 1 without reading";
  char* body = nullptr;
  int len = 0;
  short type = 0;
  ASSERT_EQ(int(kBody.size()), CTCPSocket::RecvData(c.sock, &body, &len, &type, 0));
  EXPECT_EQ(kBody, std::string(body, size_t(len)));
  free(body);
  EXPECT_EQ(-1008, CTCPSocket::RecvData(c.sock, &body, &len, &type, 0)) << "nothing more has come";
  EXPECT_EQ(nullptr, body);
}

TEST(PlainReadUntilClose, NothingOneMiBAndPastTheCap) {
  struct Case {
    long long count;
    int rc;
    bool fourArguments;
  } cases[] = {
      {0, -1011, false},
      {1 << 20, 1 << 20, false},
      {1 << 20, 1 << 20, true},
      {CTCPSocket::kMaxPlainData, CTCPSocket::kMaxPlainData, false},
      {CTCPSocket::kMaxPlainData + 1LL, -1044, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.count) + " bytes");
    Connection c("count", std::to_string(k.count));
    ASSERT_GT(c.sock, 0);
    char* out = reinterpret_cast<char*>(&c);
    int len = -5;
    int rc = k.fourArguments ? CTCPSocket::RecvData(c.sock, &out, &len, 0) : CTCPSocket::RecvData(c.sock, &out, &len);
    EXPECT_EQ(k.rc, rc);
    if (rc > 0) {
      ASSERT_EQ(k.count, len);
      EXPECT_EQ(std::string(size_t(len), 'Z'), std::string(out, size_t(len)));
      EXPECT_EQ(0, out[len]);
      free(out);
    } else {
      EXPECT_EQ(nullptr, out);
      EXPECT_EQ(0, len);
    }
  }
}

#ifdef QUELLON_TEST_HOOKS
// A peer silent for longer than the wait for each next piece ends the read
// there, although the whole read's limit is not reached and the peer would
// still send and close.
TEST(PlainReadUntilClose, APauseLongerThanThePieceWaitEndsTheRead) {
  struct ShortPieceWait {
    ShortPieceWait() { transfertest::hooks().untilCloseIdleSeconds = 1; }
    ~ShortPieceWait() { transfertest::hooks().untilCloseIdleSeconds = 0; }
  } shortWait;
  Connection c("pause", relaytest::Hex("first"));
  ASSERT_GT(c.sock, 0);
  char* out = reinterpret_cast<char*>(&c);
  int len = -5;
  EXPECT_EQ(-1008, CTCPSocket::RecvData(c.sock, &out, &len));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0, len);
}
#endif

struct Counter : CServer {
  std::atomic<int> calls{0};
  std::atomic<bool> closeOnExec{false};
};

void OnAccept(int fd, CServer* server) {
  auto* counter = static_cast<Counter*>(server);
  counter->closeOnExec = (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
  ++counter->calls;
  close(fd);
}

TEST(PlainListen, AcceptCallsBackOncePerClient) {
  int listening = -1;
  ASSERT_EQ(0, CTCPSocket::Listen(0, &listening));
  EXPECT_NE(0, fcntl(listening, F_GETFD) & FD_CLOEXEC);
  sockaddr_in at{};
  socklen_t atLen = sizeof at;
  ASSERT_EQ(0, getsockname(listening, reinterpret_cast<sockaddr*>(&at), &atLen));
  EXPECT_EQ(htonl(INADDR_LOOPBACK), at.sin_addr.s_addr) << "only this machine can connect";
  const int port = ntohs(at.sin_port);

  int again = -1;
  EXPECT_EQ(-1004, CTCPSocket::Listen(port, &again)) << "the port is taken";

  Counter counter;
  std::atomic<int> acceptRc{0};
  std::thread server([&] { acceptRc = CTCPSocket::Accept(listening, OnAccept, &counter); });
  std::string client = std::string(QUELLON_PYTHON) +
                       " -c 'import socket; socket.create_connection((\"127.0.0.1\", " + std::to_string(port) +
                       "), 5).close()'";
  EXPECT_EQ(0, std::system(client.c_str()));
  for (int i = 0; i < 500 && counter.calls == 0; ++i) usleep(10000);
  // Shutting the listening socket down makes the next accept fail.
  shutdown(listening, SHUT_RDWR);
  server.join();
  close(listening);
  EXPECT_EQ(-1, acceptRc);
  EXPECT_EQ(1, counter.calls);
  EXPECT_TRUE(counter.closeOnExec);

  int untouched = 77;
  EXPECT_EQ(0, CTCPSocket::ConnectSocket_NonBlock("127.0.0.1", port, &untouched));
  EXPECT_EQ(77, untouched);
}

}  // namespace
