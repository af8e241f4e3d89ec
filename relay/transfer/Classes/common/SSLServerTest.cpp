// The relay channel against relays started here: openssl s_server offering
// only SEED-SHA over TLS 1.2, and tls_peer.py (TLS 1.2 with SEED-SHA, or
// TLS 1.3 with tickets) echoing one record each way or misbehaving on
// demand. The client trusts the test root through QUELLON_RELAY_CA.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../../../tests/RelayTestSupport.h"
#include "SSLServer.h"
#include "TransferSession.h"

namespace {

// Every block OpenSSL releases is looked at for a relay message's
// plaintext: the allocator keeps each block's size in front of it. Installed
// before OpenSSL allocates anything in this program.
namespace released {

constexpr size_t kFront = 16;
std::atomic<bool> watching{false};
std::atomic<int> holdingPlaintext{0};
std::string needle;  // set while not watching
char where[160];     // the last release that still held it

// Zeroed, so what a block holds when it goes was written by OpenSSL, not
// left over from memory the test itself released.
void* Alloc(size_t n, const char*, int) {
  auto* base = static_cast<unsigned char*>(calloc(1, n + kFront));
  if (!base) return nullptr;
  memcpy(base, &n, sizeof n);
  return base + kFront;
}

void Free(void* p, const char* file, int line) {
  if (!p) return;
  unsigned char* base = static_cast<unsigned char*>(p) - kFront;
  size_t n = 0;
  memcpy(&n, base, sizeof n);
  if (watching && memmem(p, n, needle.data(), needle.size())) {
    ++holdingPlaintext;
    snprintf(where, sizeof where, "%s:%d", file, line);
  }
  free(base);
}

void* Realloc(void* p, size_t n, const char* file, int line) {
  if (!p) return Alloc(n, file, line);
  void* q = Alloc(n, file, line);
  if (q) {
    size_t old = 0;
    memcpy(&old, static_cast<unsigned char*>(p) - kFront, sizeof old);
    memcpy(q, p, std::min(old, n));
    free(static_cast<unsigned char*>(p) - kFront);
  }
  return q;
}

const bool installed = CRYPTO_set_mem_functions(Alloc, Realloc, Free) == 1;

}  // namespace released

using relaytest::Fixtures;
using relaytest::Lines;
using relaytest::OpenDescriptors;
using relaytest::Peer;

const char kHost[] = "127.0.0.1";

std::string Fixture(const std::string& name) { return Fixtures() + "/" + name; }

void TrustFile(const std::string& path) { setenv("QUELLON_RELAY_CA", path.c_str(), 1); }

// A relay message: version 2, body length, type, then the body.
std::string Message(short type, const std::string& body, long announced = -1) {
  uint32_t n = static_cast<uint32_t>(announced < 0 ? long(body.size()) : announced);
  std::string m(10, '\0');
  m[0] = 2;
  m[2] = char(n >> 24);
  m[3] = char(n >> 16);
  m[4] = char(n >> 8);
  m[5] = char(n);
  m[6] = char(uint16_t(type) >> 8);
  m[7] = char(type);
  return m + body;
}

bool StartPeer(Peer& peer, const std::string& cert, const std::string& mode, const std::string& tls = "1.2") {
  return peer.Start({QUELLON_PYTHON, relaytest::SourceDir() + "/relay/tests/tls_peer.py", "--cert", Fixture(cert),
                     "--key", Fixture("leaf.key"), "--tls", tls, "--mode", mode},
                    "PORT ");
}

struct Channel {
  _Transfer_Ctx ctx{};
  ~Channel() { CSSLServer::CloseSocket(&ctx); }
  bool Clean() const { return ctx.socket == 0 && !ctx.ssl && !ctx.env; }
};

class RelayChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Fixtures().empty()) << "relay/tests/make_fixtures.sh failed";
    TrustFile(Fixture("ca.pem"));
  }
};

// A relay as the maker runs it: SEED-SHA only, TLS 1.2.
TEST_F(RelayChannel, SeedOnlyRelayIsReachedOverTls12) {
  Peer server;
  ASSERT_TRUE(server.Start({"openssl", "s_server", "-provider", "legacy", "-provider", "default", "-cipher",
                            "SEED-SHA", "-tls1_2", "-accept", "127.0.0.1:0", "-naccept", "2", "-cert",
                            Fixture("relay.pem"), "-key", Fixture("leaf.key")},
                           "ACCEPT "))
      << server.Output();

  // The stand-in's handshake states, driven by hand over the channel's
  // socket and record reader.
  {
    Channel ch;
    vxssl_env_init(&ch.ctx.env, kHost, 0, 1, 30, 6);
    vxssl_set_ciphers(ch.ctx.env, ssl_default_ciphers);
    ASSERT_EQ(0, CTCPSocket::ConnectSocket_IPv4(kHost, server.Port(), &ch.ctx.socket));
    ASSERT_EQ(0, vxssl_init(&ch.ctx.ssl, ch.ctx.env));
    std::vector<unsigned char> buf(CSSLServer::kRecordRoom);
    std::vector<int> states;
    int len = 0, state = 0;
    while (state < VXSSL_STATE_DONE && states.size() < 20) {
      if (state == VXSSL_STATE_READ || state == VXSSL_STATE_SEND_READ) {
        ASSERT_EQ(0, CSSLServer::ReadRecord(&ch.ctx, buf.data(), &len, 30));
      }
      ASSERT_EQ(0, vxssl_handshake(ch.ctx.ssl, buf.data(), &len, &state));
      states.push_back(state);
      if (len > 0) {
        ASSERT_EQ(len, CTCPSocket::SendData(ch.ctx.socket, reinterpret_cast<char*>(buf.data()), len));
      }
      len = 0;
    }
    // The ClientHello goes out and an answer is read (4), records that ask
    // for nothing are followed by further reads (2), and the server's
    // Finished completes it (5).
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(VXSSL_STATE_SEND_READ, states.front());
    EXPECT_EQ(VXSSL_STATE_DONE, states.back());
    EXPECT_NE(states.end(), std::find(states.begin(), states.end(), VXSSL_STATE_READ));
    EXPECT_EQ(0, CSSLServer::CloseSocket(&ch.ctx));
  }

  Channel ch;
  ASSERT_EQ(0, CSSLServer::ConnectSocket(&ch.ctx, kHost, server.Port()));
  EXPECT_EQ(0, CSSLServer::VerifySSLCertificate(&ch.ctx));
  EXPECT_EQ(0, CSSLServer::SendData(&ch.ctx, Message(0x30, "hello from the relay test").data(), 35));
  EXPECT_EQ(0, CSSLServer::CloseSocket(&ch.ctx));
  EXPECT_TRUE(ch.Clean());
  const std::string& out = server.Finish();
  EXPECT_NE(std::string::npos, out.find("hello from the relay test")) << out;
  EXPECT_NE(std::string::npos, out.find("SEED-SHA")) << out;

  // SEED came from the relay's own library context; the process's default
  // context still lacks it.
  EVP_CIPHER* seed = EVP_CIPHER_fetch(nullptr, "SEED-CBC", nullptr);
  EXPECT_EQ(nullptr, seed);
  EVP_CIPHER_free(seed);
}

// One message each way, however the relay cuts its record into segments,
// and with TLS 1.3 tickets ahead of the answer.
TEST_F(RelayChannel, OneMessageEachWay) {
  struct Case {
    const char* cert;
    const char* mode;
    const char* tls;
    const char* agreed;  // version and suite as the relay saw them
  } cases[] = {
      {"relay.pem", "echo", "1.2", "TLSv1.2 SEED-SHA"},
      {"relay.pem", "split", "1.2", "TLSv1.2 SEED-SHA"},
      {"relay.pem", "split-header", "1.2", "TLSv1.2 SEED-SHA"},
      {"big.pem", "echo", "1.2", "TLSv1.2 SEED-SHA"},  // a handshake record over 8,192 bytes
      {"relay.pem", "echo", "1.3", "TLSv1.3 TLS_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " " + c.mode + " TLS " + c.tls);
    Peer peer;
    ASSERT_TRUE(StartPeer(peer, c.cert, c.mode, c.tls)) << peer.Output();
    Channel ch;
    ASSERT_EQ(0, CSSLServer::ConnectSocket(&ch.ctx, kHost, peer.Port()));
    const std::string body(3000, 'p');
    const std::string msg = Message(0x50, body);
    ASSERT_EQ(0, CSSLServer::SendData(&ch.ctx, msg.data(), int(msg.size())));
    char* got = nullptr;
    int gotLen = 0;
    short type = 0;
    ASSERT_EQ(0, CSSLServer::RecvData(&ch.ctx, &got, &gotLen, &type, 30));
    EXPECT_EQ(0x50, type);
    ASSERT_EQ(int(body.size()), gotLen);
    EXPECT_EQ(body, std::string(got, size_t(gotLen)));
    EXPECT_EQ(0, got[gotLen]);
    free(got);
    EXPECT_EQ(0, CSSLServer::CloseSocket(&ch.ctx));
    const std::string& out = peer.Finish();
    EXPECT_NE(std::string::npos, out.find(std::string("HANDSHAKE ") + c.agreed)) << out;
    EXPECT_EQ(1, Lines(out, "DATA ")) << out;
    EXPECT_EQ(1, Lines(out, "CLOSE-NOTIFY")) << out;
  }
}

// The relay's messages carry the machine info and the transfer PFX: no copy
// of their plaintext outlives the connection in memory the TLS layer lets go.
TEST_F(RelayChannel, PlaintextIsWipedWhenTheTlsLayerReleasesIt) {
  ASSERT_TRUE(released::installed);
  for (const char* tls : {"1.2", "1.3"}) {
    SCOPED_TRACE(tls);
    Peer peer;
    ASSERT_TRUE(StartPeer(peer, "relay.pem", "echo", tls)) << peer.Output();
    std::string body;
    while (body.size() < 3000) body += "transfer-pfx-secret-";
    released::needle = body.substr(0, 200);
    released::holdingPlaintext = 0;
    released::watching = true;
    {
      Channel ch;
      ASSERT_EQ(0, CSSLServer::ConnectSocket(&ch.ctx, kHost, peer.Port()));
      const std::string msg = Message(0x50, body);
      ASSERT_EQ(0, CSSLServer::SendData(&ch.ctx, msg.data(), int(msg.size())));
      char* got = nullptr;
      int gotLen = 0;
      short type = 0;
      ASSERT_EQ(0, CSSLServer::RecvData(&ch.ctx, &got, &gotLen, &type, 30));
      EXPECT_EQ(body, std::string(got, size_t(gotLen)));
      free(got);
      EXPECT_EQ(0, CSSLServer::CloseSocket(&ch.ctx));
    }
    released::watching = false;
    EXPECT_EQ(0, released::holdingPlaintext.load()) << "released unwiped at " << released::where;
    peer.Stop();
  }
}

TEST_F(RelayChannel, BadAnswersEndTheReceiveWithTheirCode) {
  struct Case {
    const char* mode;
    std::string msg;
    int wait;
    int code;
    const char* tls;
  } cases[] = {
      {"announce", Message(0x40, "status"), 30, -1056, "1.2"},  // 18,433 bytes announced
      {"stall", Message(0x40, "status"), 2, -1008, "1.2"},      // half a record, then silence
      {"close", Message(0x40, "status"), 30, -1011, "1.2"},     // half a record, then closed
      {"close-notify", Message(0x40, "status"), 30, -1009, "1.2"},
      {"close-notify", Message(0x40, "status"), 30, -1009, "1.3"},
      // The relay gives up and says no more: a close, not a wait for the
      // deadline (which would give -1008).
      {"user-canceled", Message(0x40, "status"), 10, -1009, "1.3"},
      {"echo", Message(0x40, "status", 0), 30, -1, "1.2"},  // a message announcing no body
      {"echo", Message(0x40, "", 65535), 30, -1, "1.2"},    // longer than its record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " TLS " + c.tls);
    Peer peer;
    ASSERT_TRUE(StartPeer(peer, "relay.pem", c.mode, c.tls)) << peer.Output();
    Channel ch;
    ASSERT_EQ(0, CSSLServer::ConnectSocket(&ch.ctx, kHost, peer.Port()));
    ASSERT_EQ(0, CSSLServer::SendData(&ch.ctx, c.msg.data(), int(c.msg.size())));
    char* got = nullptr;
    int gotLen = 0;
    short type = 0;
    EXPECT_EQ(c.code, CSSLServer::RecvData(&ch.ctx, &got, &gotLen, &type, c.wait));
    EXPECT_EQ(nullptr, got);
    if (c.code == -1) {
      EXPECT_EQ(0x40, type);
    }
    CSSLServer::CloseSocket(&ch.ctx);
    EXPECT_TRUE(ch.Clean());
    peer.Stop();
  }
}

// No relay message leaves before the relay is known to be the relay.
TEST_F(RelayChannel, RefusedRelaysGetNothing) {
  struct Case {
    const char* what;
    const char* cert;
    std::string trust;
    const char* tls;
    int code;
  } cases[] = {
      {"another root", "foreign.pem", "ca.pem", "1.2", -1022},
      {"another name", "othername.pem", "ca.pem", "1.2", -1022},
      {"expired", "expired.pem", "ca.pem", "1.2", -1022},
      {"trust file missing", "relay.pem", "no-such-file.pem", "1.2", -1022},
      {"TLS 1.0 only", "relay.pem", "ca.pem", "1.0", -1021},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Peer peer;
    ASSERT_TRUE(StartPeer(peer, c.cert, "echo", c.tls)) << peer.Output();
    TrustFile(Fixture(c.trust));
    const int before = OpenDescriptors();
    Channel ch;
    EXPECT_EQ(c.code, CSSLServer::ConnectSocket(&ch.ctx, kHost, peer.Port()));
    EXPECT_TRUE(ch.Clean());
    EXPECT_EQ(-1007, CSSLServer::SendData(&ch.ctx, Message(0x30, "machine").data(), 17));
    EXPECT_EQ(-1022, CSSLServer::VerifySSLCertificate(&ch.ctx));
    EXPECT_EQ(before, OpenDescriptors());
    const std::string& out = peer.Finish();
    EXPECT_EQ(0, Lines(out, "DATA ")) << out;
    EXPECT_EQ(0, Lines(out, "HANDSHAKE TLS")) << out;
  }
}

TEST_F(RelayChannel, UnresolvableHostLeavesNothingOpen) {
  const int before = OpenDescriptors();
  Channel ch;
  EXPECT_EQ(-1003, CSSLServer::ConnectSocket(&ch.ctx, "relay.quellon.invalid", 443));
  EXPECT_TRUE(ch.Clean());
  EXPECT_EQ(before, OpenDescriptors());
}

TEST_F(RelayChannel, SendToResetRelayFailsWithoutEndingTheProcess) {
  signal(SIGPIPE, SIG_DFL);
  Peer peer;
  ASSERT_TRUE(StartPeer(peer, "relay.pem", "reset")) << peer.Output();
  Channel ch;
  ASSERT_EQ(0, CSSLServer::ConnectSocket(&ch.ctx, kHost, peer.Port()));
  const std::string msg = Message(0x50, std::string(100, 'x'));
  ASSERT_EQ(0, CSSLServer::SendData(&ch.ctx, msg.data(), int(msg.size())));
  char* got = nullptr;
  int gotLen = 0;
  short type = 0;
  EXPECT_EQ(-1011, CSSLServer::RecvData(&ch.ctx, &got, &gotLen, &type, 30));  // the reset arrives
  EXPECT_EQ(-1015, CSSLServer::SendData(&ch.ctx, msg.data(), int(msg.size())));
  CSSLServer::CloseSocket(&ch.ctx);
  EXPECT_TRUE(ch.Clean());
}

// A Stop on another thread shuts the read side: the wait ends, and the
// close-notify still reaches the relay.
TEST_F(RelayChannel, ShuttingTheReadSideEndsALongWait) {
  Peer peer;
  ASSERT_TRUE(StartPeer(peer, "relay.pem", "silent")) << peer.Output();
  Channel ch;
  ASSERT_EQ(0, CSSLServer::ConnectSocket(&ch.ctx, kHost, peer.Port()));
  const std::string msg = Message(0x30, "waiting");
  ASSERT_EQ(0, CSSLServer::SendData(&ch.ctx, msg.data(), int(msg.size())));
  // A message over one record's plaintext is refused before anything is sent.
  const std::string big = Message(0x50, std::string(16384 - 10 + 1, 'b'));
  EXPECT_EQ(-1023, CSSLServer::SendData(&ch.ctx, big.data(), int(big.size())));

  std::thread stop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CTCPSocket::ShutdownRead(ch.ctx.socket);
  });
  char* got = nullptr;
  int gotLen = 0;
  short type = 0;
  EXPECT_EQ(-1011, CSSLServer::RecvData(&ch.ctx, &got, &gotLen, &type, 600));
  stop.join();
  EXPECT_EQ(0, CSSLServer::CloseSocket(&ch.ctx));
  const std::string& out = peer.Finish();
  EXPECT_EQ(1, Lines(out, "DATA ")) << out;
  EXPECT_EQ(1, Lines(out, "CLOSE-NOTIFY")) << out;
}

// Every other relay test shortens the connect through the hook, so the
// deadline a product build waits for a relay is checked here: the 30
// seconds the README gives, and the hook only when set.
TEST(RelayConnectDeadline, ThirtySecondsUnlessTheHookShortensIt) {
#ifdef QUELLON_TEST_HOOKS
  const int saved = transfertest::hooks().connectSeconds;
  transfertest::hooks().connectSeconds = 0;
#endif
  EXPECT_EQ(30, CSSLServer::ConnectWaitSeconds());
#ifdef QUELLON_TEST_HOOKS
  transfertest::hooks().connectSeconds = 2;
  EXPECT_EQ(2, CSSLServer::ConnectWaitSeconds());
  transfertest::hooks().connectSeconds = saved;
#endif
}

}  // namespace
