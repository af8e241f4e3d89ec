/*
 * Drives CNetUtil against a loopback peer thread. Each table row is the wire image of one framing,
 * and the peer sends it in one of three ways: whole, one byte per send, or with a second frame
 * behind it. The receive's result and the bytes it hands out are compared with the row, and the
 * same rows are read again from a memory source, so the socket and memory paths must agree.
 * Further tests cut frames short, keep the peer silent or trickling under a shortened time-out,
 * push 8 MiB to a slow reader, and check the time-stamp send framing, the OCSP read-to-close, and
 * the name, connect, bind and accept results.
 */
#include "util/NetUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/NetTestPeer.h"

using qltest::LoopbackPeer;
using qltoolkit::CNetUtil;
using Bytes = std::vector<unsigned char>;

namespace {

// Framing picks which receive Receive calls. Delivery picks how the peer writes the wire: in one
// send, one byte per send, or with NextFrame appended.
enum class Framing { kTSA, kCMP, kASN };
enum class Delivery { kWhole, kBytewise, kFollowed };

// expect is the receive's return code; payload is compared only when expect is not negative.
struct FrameRow {
  const char* name;
  Framing framing;
  Bytes wire;      // the frame as the peer sends it
  int expect;      // result of the receive
  Bytes payload;   // what the receive hands out on success
};

// a is taken by value, so row literals can be joined without touching the caller's vector.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Fill(size_t n, unsigned char v) { return Bytes(n, v); }

// Works on a copy of the descriptor because the receives take int*. m stays null unless a buffer
// is handed out, so a failure leaves out untouched. Reading m[len + 1] relies on the two spare
// zero bytes the receives allocate.
int Receive(Framing f, int sock, Bytes* out) {
  char* m = nullptr;
  int len = 0;
  int r = f == Framing::kTSA ? CNetUtil::RecvTSA(&sock, &m, &len)
          : f == Framing::kCMP ? CNetUtil::RecvCMP(&sock, &m, &len)
                               : CNetUtil::RecvASN(&sock, &m, &len);
  if (m != nullptr) {
    // Two spare zero bytes follow every handed-out frame.
    EXPECT_EQ(0, m[len]);
    EXPECT_EQ(0, m[len + 1]);
    out->assign(m, m + len);
    free(m);
  }
  return r;
}

// Worked lengths: cmp_256 announces 0x00000100 = 256. tsa_two_bytes announces 3, the flag 5 plus
// two message bytes, while tsa_length_1 holds the flag alone and is refused. The 0x7FFFFFFF rows
// exceed the 16 MiB cap and carry no body after their header. asn_82_256 states 0x0100 = 256 in
// two length bytes, asn_83_65536 states 0x010000 = 65,536 in three, and 0x80 and 0x84 give -1111.
// ASN rows hand out the whole element, header included.
std::vector<FrameRow> Rows() {
  const Bytes b256 = Fill(256, 0xA5);
  return {
      {"cmp_256", Framing::kCMP, Cat({0, 0, 1, 0}, b256), 0, b256},
      {"cmp_top_bit", Framing::kCMP, {0x80, 0, 0, 1, 0x11}, -1, {}},
      {"cmp_zero", Framing::kCMP, {0, 0, 0, 0}, -1, {}},
      {"cmp_ffffffff", Framing::kCMP, {0xFF, 0xFF, 0xFF, 0xFF}, -1, {}},
      {"cmp_7fffffff_refused_before_allocating", Framing::kCMP, {0x7F, 0xFF, 0xFF, 0xFF}, -1, {}},
      {"tsa_length_1", Framing::kTSA, {0, 0, 0, 1, 5}, -1, {}},
      {"tsa_two_bytes", Framing::kTSA, {0, 0, 0, 3, 5, 0xAA, 0xBB}, 0, {0xAA, 0xBB}},
      {"tsa_flag_0", Framing::kTSA, {0, 0, 0, 3, 0, 0xAA, 0xBB}, -1, {}},
      {"tsa_ffffffff", Framing::kTSA, {0xFF, 0xFF, 0xFF, 0xFF, 5}, -1, {}},
      {"tsa_7fffffff", Framing::kTSA, {0x7F, 0xFF, 0xFF, 0xFF, 5}, -1, {}},
      {"asn_82_256", Framing::kASN, Cat({0x30, 0x82, 1, 0}, b256), 1, Cat({0x30, 0x82, 1, 0}, b256)},
      {"asn_short_complete", Framing::kASN, {0x30, 0x03, 0x02, 0x01, 0x05}, 1, {0x30, 0x03, 0x02, 0x01, 0x05}},
      {"asn_empty_content", Framing::kASN, {0x05, 0x00}, 1, {0x05, 0x00}},
      {"asn_83_65536", Framing::kASN, Cat({0x04, 0x83, 1, 0, 0}, Fill(65536, 7)), 1,
       Cat({0x04, 0x83, 1, 0, 0}, Fill(65536, 7))},
      {"asn_indefinite", Framing::kASN, {0x30, 0x80, 0x05, 0x00, 0x00, 0x00}, -1111, {}},
      {"asn_84", Framing::kASN, {0x30, 0x84, 0, 0, 0, 1, 5}, -1111, {}},
  };
}

// A second frame of the same framing, sent right behind the first.
Bytes NextFrame(Framing f) {
  // Each is the smallest well-formed frame of its framing carrying the one byte 0x77: TSA length 2
  // is flag 5 plus one byte, CMP length 1 is that byte, ASN is an OCTET STRING of length 1.
  if (f == Framing::kTSA) return {0, 0, 0, 2, 5, 0x77};
  if (f == Framing::kCMP) return {0, 0, 0, 1, 0x77};
  return {0x04, 0x01, 0x77};
}

// For every row and delivery the receive must return exactly the row's result. The followed
// delivery then checks that the first receive took no byte of the frame behind it.
TEST(NetUtilFramingTest, RowsWholeSplitAndFollowed) {
  for (const FrameRow& row : Rows()) {
    for (Delivery d : {Delivery::kWhole, Delivery::kBytewise, Delivery::kFollowed}) {
      SCOPED_TRACE(std::string(row.name) + " delivery " + std::to_string(int(d)));
      // Only asn_83_65536, at 65,541 bytes, is over 600; it is sent whole and followed but never
      // byte by byte.
      if (d == Delivery::kBytewise && row.wire.size() > 600) continue;
      // Only rows that succeed get a second frame, since the follow check needs the first frame
      // consumed exactly to its end.
      const bool follow = d == Delivery::kFollowed && row.expect >= 0;
      Bytes wire = follow ? Cat(row.wire, NextFrame(row.framing)) : row.wire;
      // The peer never closes first: a receive that waits for more than
      // its frame would run into its deadline and fail.
      LoopbackPeer peer([&](int fd) {
        if (d == Delivery::kBytewise)
          qltest::SendBytewise(fd, wire);
        else
          qltest::SendRaw(fd, wire);
        qltest::WaitForClose(fd);
      });
      int s = peer.Connect();
      ASSERT_GT(s, 0);
      Bytes got;
      EXPECT_EQ(row.expect, Receive(row.framing, s, &got));
      if (row.expect >= 0) {
        EXPECT_EQ(row.payload, got);
      }
      if (follow) {
        Bytes next;
        Receive(row.framing, s, &next);
        Bytes want = NextFrame(row.framing);
        // TSA and CMP receives hand out only the message after the length (and flag), so the
        // second payload expected is the bare 0x77; ASN hands out the whole element, header
        // included.
        if (row.framing == Framing::kTSA) want = {0x77};
        if (row.framing == Framing::kCMP) want = {0x77};
        EXPECT_EQ(want, next);
      }
      CNetUtil::Close(&s);
    }
  }
}

TEST(NetUtilFramingTest, MemorySourceReadsTheSameFrames) {
  for (const FrameRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    // The source reads straight from the row's vector, which lives until the loop iteration ends.
    qltoolkit::CMemorySource src(row.wire.data(), row.wire.size());
    char* m = nullptr;
    int len = 0;
    int r = row.framing == Framing::kTSA   ? CNetUtil::ReadTSA(src, &m, &len)
            : row.framing == Framing::kCMP ? CNetUtil::ReadCMP(src, &m, &len)
                                           : CNetUtil::ReadASN(src, &m, &len);
    // A memory source ends like a peer that closed: a refused frame is
    // refused, and a cut one is a closed peer.
    EXPECT_EQ(row.expect, r);
    if (r >= 0) {
      EXPECT_EQ(row.payload, Bytes(m, m + len));
    }
    // Runs on failures too, where m is still null and free does nothing.
    free(m);
  }
}

// Each wire stops before its announced length and the peer then closes. CMP and TSA report -1109,
// and the ASN receive reports every failure as -1111. The first row announces 256 and sends 3; {0,
// 0} ends inside the length itself.
TEST(NetUtilFramingTest, PeerClosingMidFrame) {
  struct Row {
    Framing f;
    Bytes wire;
    int expect;
  } rows[] = {
      {Framing::kCMP, {0, 0, 1, 0, 1, 2, 3}, -1109},
      {Framing::kCMP, {0, 0}, -1109},
      {Framing::kTSA, {0, 0, 0, 9, 5, 1}, -1109},
      {Framing::kASN, {0x30, 0x82, 0x01}, -1111},
      {Framing::kASN, {0x30, 0x05, 1, 2}, -1111},
  };
  for (const Row& row : rows) {
    LoopbackPeer peer([&](int fd) { qltest::SendRaw(fd, row.wire); });
    int s = peer.Connect();
    ASSERT_GT(s, 0);
    Bytes got;
    EXPECT_EQ(row.expect, Receive(row.f, s, &got));
    CNetUtil::Close(&s);
  }
}

#ifdef QUELLON_TEST_HOOKS
// Scoped so the 300 ms wait goes back to the 30 s default when the test leaves, including when an
// ASSERT returns early.
struct ShortTimeout {
  ShortTimeout() { qltoolkit::netutiltest::SetTimeoutMs(300); }
  ~ShortTimeout() { qltoolkit::netutiltest::SetTimeoutMs(0); }
};

// The peer sends nothing, or part of a frame, and then only waits. Once the 300 ms deadline
// passes, the TSA and CMP receives are expected to return -1 and the ASN receive -1111.
TEST(NetUtilDeadlineTest, SilentPeerEndsEveryReceiveWithItsTimeOutCode) {
  ShortTimeout shortWait;
  struct Row {
    Framing f;
    Bytes partial;
    int expect;
  } rows[] = {
      {Framing::kCMP, {}, -1},          {Framing::kCMP, {0, 0, 1}, -1},       {Framing::kTSA, {}, -1},
      {Framing::kTSA, {0, 0, 0, 4, 5}, -1}, {Framing::kASN, {}, -1111}, {Framing::kASN, {0x30, 0x05, 1}, -1111},
  };
  for (const Row& row : rows) {
    LoopbackPeer peer([&](int fd) {
      qltest::SendRaw(fd, row.partial);
      qltest::WaitForClose(fd);
    });
    int s = peer.Connect();
    ASSERT_GT(s, 0);
    Bytes got;
    EXPECT_EQ(row.expect, Receive(row.f, s, &got));
    CNetUtil::Close(&s);
  }
  // A peer that neither writes nor reads: a receive ends with -1110, and a
  // send ends so once the socket buffers are full, instead of blocking.
  std::atomic<bool> done{false};
  // This peer neither reads nor writes. It ends after at most 6000 × 10 ms = 60 s, or as soon as
  // done is set, so the test need not wait out the minute.
  LoopbackPeer peer([&](int) {
    for (int i = 0; i < 6000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  int s = peer.Connect();
  ASSERT_GT(s, 0);
  char buf[16];
  EXPECT_EQ(-1110, CNetUtil::Recv(&s, buf, sizeof buf));
  // 64 << 20 = 67,108,864 bytes are offered to both sends while the peer never reads.
  std::vector<char> big(64 << 20, 'x');
  EXPECT_EQ(-1110, CNetUtil::SendCMP(&s, big.data(), int(big.size())));
  EXPECT_EQ(-1110, CNetUtil::Send(&s, big.data(), int(big.size())));
  done = true;
  CNetUtil::Close(&s);
}

// Worked timing: the CMP row is 204 bytes at one per 20 ms, about 4 s in all, yet each gap is far
// under the 300 ms time-out. Only a deadline over the whole receive can end it.
TEST(NetUtilDeadlineTest, TricklingPeerIsCutOffAtTheReceivesDeadline) {
  ShortTimeout shortWait;
  // Each byte comes well within the time-out of the one before, but the
  // whole frame would take seconds: the receive's one deadline ends it.
  const Bytes body = Fill(200, 0x5A);
  struct Row {
    Framing f;
    Bytes wire;
    int expect;
  } rows[] = {
      {Framing::kCMP, Cat({0, 0, 0, 200}, body), -1},
      {Framing::kTSA, Cat({0, 0, 0, 201, 5}, body), -1},
      {Framing::kASN, Cat({0x04, 0x81, 200}, body), -1111},
  };
  for (const Row& row : rows) {
    LoopbackPeer peer([&](int fd) {
      int on = 1;
      // TCP_NODELAY makes each one-byte send leave at once instead of being coalesced with the
      // next.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      for (unsigned char c : row.wire) {
        // Once the client has closed, SendRaw fails and the peer thread returns.
        if (!qltest::SendRaw(fd, &c, 1)) return;  // the client gave up
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    int s = peer.Connect();
    ASSERT_GT(s, 0);
    Bytes got;
    EXPECT_EQ(row.expect, Receive(row.f, s, &got));
    CNetUtil::Close(&s);
  }
}
#endif

TEST(NetUtilSendTest, EightMebibytesReachASlowReaderWhole) {
  // The reader lags behind the sender but keeps reading, and is done well
  // within the send's one deadline: every short write goes on with the rest.
  const size_t n = size_t(8) << 20;
  Bytes data(n);
  // Mixing in i >> 13 makes a chunk that is sent twice, dropped or reordered show as a mismatch.
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(i * 131 + (i >> 13));
  Bytes got;
  {
    LoopbackPeer peer([&](int fd) {
      unsigned char buf[4096];
      // The reader allows itself 120 s and takes 4,096 bytes per recv with a 100 µs pause, so it
      // lags the sender without stopping.
      long long end = qltest::NowMs() + 120000;
      while (got.size() < n + 4 && qltest::NowMs() < end) {
        ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r <= 0) break;
        got.insert(got.end(), buf, buf + r);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    int s = peer.Connect();
    ASSERT_GT(s, 0);
    EXPECT_EQ(0, CNetUtil::SendCMP(&s, reinterpret_cast<char*>(data.data()), int(n)));
    CNetUtil::Close(&s);
  }  // the peer's reader is joined here
  // got is read only after the peer thread has been joined at the end of the block above.
  ASSERT_EQ(n + 4, got.size());
  EXPECT_EQ(Bytes({0x00, 0x80, 0x00, 0x00}), Bytes(got.begin(), got.begin() + 4));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin() + 4));
}

// SendTSA's n of 4 counts the flag byte. The length 00 00 00 04 is followed by a flag of 0 and
// three payload bytes, and the peer reads exactly those 8 bytes.
TEST(NetUtilSendTest, TimeStampFrameCarriesLengthAndFlag) {
  Bytes got;
  {
    LoopbackPeer peer([&](int fd) { got = qltest::RecvRaw(fd, 8); });
    int s = peer.Connect();
    ASSERT_GT(s, 0);
    char der[] = {0x30, 0x01, 0x05};
    EXPECT_EQ(0, CNetUtil::SendTSA(&s, der, 4));
    CNetUtil::Close(&s);
  }
  EXPECT_EQ(Bytes({0, 0, 0, 4, 0, 0x30, 0x01, 0x05}), got);
}

// The peer sends 300 bytes and closes. RecvOCSP returns 300 although the buffer holds 10,240,
// because the close ends the read.
TEST(NetUtilOCSPTest, ReadsToThePeersClose) {
  LoopbackPeer peer([](int fd) { qltest::SendRaw(fd, Fill(300, 'r')); });
  int s = peer.Connect();
  ASSERT_GT(s, 0);
  std::vector<char> buf(10240);
  EXPECT_EQ(300, CNetUtil::RecvOCSP(&s, buf.data(), int(buf.size())));
  CNetUtil::Close(&s);
}

// Both names are refused with -1101: one holds a space and '!', the other a single label of 64
// characters, one over the 63 a DNS label may have.
TEST(NetUtilConnectTest, NamesAndRefusals) {
  int s = -1;
  char bad[] = "no such host!";
  EXPECT_EQ(-1101, CNetUtil::Connect(&s, bad, 80));
  std::string longLabel(64, 'a');
  EXPECT_EQ(-1101, CNetUtil::Connect(&s, &longLabel[0], 80));
  // A failed connect leaves *sock at -1, and Close sets it back to -1 after a success.
  EXPECT_EQ(-1, s);
  // A port that was just free refuses.
  int port = qltest::FreePort();
  char loop[] = "127.0.0.1";
  EXPECT_EQ(-1103, CNetUtil::Connect(&s, loop, port));
  EXPECT_EQ(-1, s);
  LoopbackPeer peer([](int fd) { qltest::SendRaw(fd, Bytes{'h', 'i'}); });
  char local[] = "localhost";
  ASSERT_EQ(0, CNetUtil::Connect(&s, local, peer.port()));
  char buf[4] = {};
  EXPECT_EQ(2, CNetUtil::Recv(&s, buf, sizeof buf));
  EXPECT_EQ(0, CNetUtil::Close(&s));
  EXPECT_EQ(-1, s);
}

// Binding to port 0 gets a free port, which PortOf reads back. The connect completes against the
// listen queue before Accept takes it.
TEST(NetUtilConnectTest, BindAndAcceptServeAsAPeer) {
  int listener = -1;
  char loop[] = "127.0.0.1";
  ASSERT_EQ(0, CNetUtil::Bind(&listener, loop, 0));
  int client = -1;
  ASSERT_EQ(0, CNetUtil::Connect(&client, loop, qltest::PortOf(listener)));
  int served = -1;
  // 16 bytes, the size Accept writes the peer's dotted IPv4 address into.
  char peer[16] = {};
  ASSERT_EQ(0, CNetUtil::Accept(listener, &served, peer));
  EXPECT_STREQ("127.0.0.1", peer);
  char hello[] = "hello";
  EXPECT_EQ(5, CNetUtil::Send(&client, hello, 5));
  // buf is zeroed and larger than the 5 bytes received, so the text ends in a NUL for
  // EXPECT_STREQ.
  char buf[8] = {};
  EXPECT_EQ(5, CNetUtil::Recv(&served, buf, sizeof buf));
  EXPECT_STREQ("hello", buf);
  CNetUtil::Close(&served);
  CNetUtil::Close(&client);
  CNetUtil::Close(&listener);
}

}  // namespace
