// Connections that hold a worker without sending a request are closed by
// the service after 5 s, so idle clients cannot hold workers for long; a
// request that has begun keeps its 30 s to arrive.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <sstream>

#include "ServiceTestSupport.h"

using svctest::BodyOf;
using svctest::ClosedBy;
using svctest::Post;
using svctest::ServerProcess;
using svctest::StatusLineOf;
using svctest::TlsClient;

namespace {

const bool kNoSigpipe = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

using Clock = std::chrono::steady_clock;

// Silent connections opened of each kind.
constexpr int kWorkers = 20;
// The service's 5 s deadline, plus room for a loaded machine and the
// sanitizers. Before the deadlines existed these connections stayed open
// for the 30 s request time-out.
constexpr auto kDeadlineWithMargin = std::chrono::seconds(5 + 10);

// A TCP connection whose client sent its hello and then stopped: the
// service has answered and waits for the rest of the handshake. The hello is
// made in memory and written by hand, so the client never reads the
// service's answer and cannot go on with the handshake, however quickly
// that answer comes.
int StoppedMidHandshake(SSL_CTX* ctx, int port) {
  SSL* ssl = SSL_new(ctx);
  if (!ssl) return -1;
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  int r = SSL_connect(ssl);
  bool waiting = r < 0 && SSL_get_error(ssl, r) == SSL_ERROR_WANT_READ;
  std::string hello;
  char* data = nullptr;
  long n = BIO_get_mem_data(out, &data);
  if (waiting && n > 0) hello.assign(data, static_cast<size_t>(n));
  ERR_clear_error();
  SSL_free(ssl);
  if (hello.empty()) return -1;
  int fd = svctest::ConnectTcp("127.0.0.1", port);
  if (fd < 0) return -1;
  if (send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errs;
  std::istringstream in(text);
  Json::parseFromStream(b, in, &v, &errs);
  return v;
}

const std::string kVersionRequest = R"({"sessionID":"fresh","operation":"GetVersion"})";

bool AnswersGetVersion(TlsClient& c) {
  if (!c.Send(Post("/vxsign", kVersionRequest))) return false;
  std::string r = c.ReadResponse();
  return StatusLineOf(r) == "HTTP/1.1 200 OK" && ParseJson(BodyOf(r))["operation"].asString() == "GetVersion";
}

class ConnectionDeadlines : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()) << "the service did not start"; }
  void TearDown() override { EXPECT_EQ(0, server_.Stop()); }
  ServerProcess server_;
};

TEST_F(ConnectionDeadlines, SilentConnectionsAreClosedAndTheWorkersServeAgain) {
  enum Kind { kTcpOnly, kMidHandshake, kNoRequestAfterHandshake, kIdleAfterPost };
  const struct {
    Kind kind;
    const char* name;
  } kinds[] = {
      {kTcpOnly, "TCP connection that sends nothing"},
      {kMidHandshake, "TLS handshake stopped after the client's hello"},
      {kNoRequestAfterHandshake, "TLS handshake done, no request"},
      {kIdleAfterPost, "kept alive after an answered POST"},
  };
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(nullptr, ctx);
  for (const auto& k : kinds) {
    std::vector<int> fds;
    std::vector<std::unique_ptr<TlsClient>> clients;
    const auto opened = Clock::now();
    for (int i = 0; i < kWorkers; ++i) {
      int fd = -1;
      if (k.kind == kTcpOnly) {
        fd = svctest::ConnectTcp("127.0.0.1", server_.Port());
      } else if (k.kind == kMidHandshake) {
        fd = StoppedMidHandshake(ctx, server_.Port());
      } else {
        clients.emplace_back(new TlsClient);
        TlsClient& c = *clients.back();
        bool ready = c.Connect(server_.Port()) && (k.kind != kIdleAfterPost || AnswersGetVersion(c));
        fd = ready ? c.Fd() : -1;
      }
      ASSERT_GE(fd, 0) << k.name << " #" << i;
      fds.push_back(fd);
    }
    const auto deadline = opened + kDeadlineWithMargin;
    for (size_t i = 0; i < fds.size(); ++i)
      EXPECT_TRUE(ClosedBy(fds[i], deadline)) << k.name << " #" << i << ": still open after 5 s and the margin";
    if (k.kind == kTcpOnly || k.kind == kMidHandshake)
      for (int fd : fds) close(fd);
    // The workers are free again: a new connection is served.
    TlsClient fresh;
    ASSERT_TRUE(fresh.Connect(server_.Port())) << k.name;
    EXPECT_TRUE(AnswersGetVersion(fresh)) << k.name;
  }
  SSL_CTX_free(ctx);
}

TEST_F(ConnectionDeadlines, SlowButSteadyPostBodyIsReadWhole) {
  // 100 bytes, one every 100 ms: 10 s for the body, within the 30 s that a
  // request which has begun may take, though longer than the idle deadline.
  // Its last bytes carry the message number, which the reply echoes.
  const std::string tail = R"(","sessionID":"slow","messageNumber":4242})";
  std::string body = R"({"operation":"GetVersion","pad":")";
  body += std::string(100 - body.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(100u, body.size());
  TlsClient c;
  ASSERT_TRUE(c.Connect(server_.Port()));
  std::string request = Post("/vxsign", body);
  const size_t head = request.size() - body.size();
  ASSERT_TRUE(c.Send(request.substr(0, head)));
  for (size_t i = head; i < request.size(); ++i) {
    ASSERT_TRUE(c.Send(request.substr(i, 1))) << "byte " << i - head << " of the body";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string answer = c.ReadResponse();
  ASSERT_EQ("HTTP/1.1 200 OK", StatusLineOf(answer)) << answer;
  Json::Value reply = ParseJson(BodyOf(answer));
  EXPECT_TRUE(reply.isMember("resultCode")) << answer;
  EXPECT_EQ(0, reply["resultCode"].asInt()) << answer;
  EXPECT_EQ("slow", reply["sessionID"].asString()) << answer;
  EXPECT_EQ(4242, reply["messageNumber"].asInt()) << answer;
}

TEST(ConnectionDeadlinesOnStop, WaitingHandshakesAndFirstRequestsDoNotHoldTheStop) {
  // With the longest deadlines, workers wait for silent clients for 30 s;
  // stopping the service ends those waits instead of sitting them out.
  ServerProcess server({{"QUELLON_HANDSHAKE_TIMEOUT_MS", "30000"}, {"QUELLON_IDLE_TIMEOUT_MS", "30000"}});
  ASSERT_TRUE(server.Start()) << "the service did not start";
  std::vector<int> silent;
  std::vector<std::unique_ptr<TlsClient>> noRequest;
  for (int i = 0; i < 3; ++i) {
    int fd = svctest::ConnectTcp("127.0.0.1", server.Port());
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
    noRequest.emplace_back(new TlsClient);
    ASSERT_TRUE(noRequest.back()->Connect(server.Port()));
  }
  const auto asked = Clock::now();
  EXPECT_EQ(0, server.Stop()) << "the service had to be killed";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - asked).count();
  EXPECT_LT(seconds, 15) << "the stop waited for the clients' deadlines";
  for (int fd : silent) close(fd);
}

}  // namespace
