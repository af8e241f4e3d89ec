// Requests that wait on a server the page names, and connections that
// trickle their header lines, do not keep a normal request waiting: with 20
// certificate issues waiting on a CA that accepts and never answers, and 50
// connections trickling, a GetVersion and a signature are answered long
// before the CA exchange's deadline.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../webtoolkit/src/StoreTestSupport.h"
#include "tests/OperationTestSupport.h"
#include "tests/ServiceTestSupport.h"

namespace {

namespace fs = std::filesystem;
using qlwtoolkitV2::storetest::MakeSet;
using qlwtoolkitV2::storetest::MakeTempDir;
using qlwtoolkitV2::storetest::Password;
using svctest::BodyOf;
using svctest::Post;
using svctest::ServerProcess;
using svctest::TlsClient;

const bool kNoSigpipe = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

constexpr int kIssues = 20;
constexpr int kTricklers = 50;
// The service's share of workers for outside waits (kOutsideShare).
constexpr int kShare = 16;

// A listener on 127.0.0.1 that accepts every connection, reads what comes
// and never answers; it counts the connections the other side gave up.
// Stop() closes them all, which ends the exchanges waiting on it at once.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 64) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Accept(); });
  }
  ~SilentPeer() { Stop(); }

  int Port() const { return port_; }
  int Accepted() const { return accepted_; }
  int GivenUp() const { return givenUp_; }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> l(mu_);
    for (int fd : peers_) close(fd);
    peers_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  void Accept() {
    std::vector<pollfd> fds;
    while (!stop_) {
      {
        std::lock_guard<std::mutex> l(mu_);
        fds.assign(1, pollfd{fd_, POLLIN, 0});
        for (int peer : peers_) fds.push_back(pollfd{peer, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 100) <= 0) continue;
      std::lock_guard<std::mutex> l(mu_);
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        const ssize_t n = recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
        ++givenUp_;
        close(fds[i].fd);
        peers_.erase(std::find(peers_.begin(), peers_.end(), fds[i].fd));
      }
      if (!(fds[0].revents & POLLIN)) continue;
      const int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      peers_.push_back(peer);
      ++accepted_;
    }
  }

  int fd_ = -1;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> givenUp_{0};
  std::mutex mu_;
  std::vector<int> peers_;
  std::thread thread_;
};

const auto Parse = svctest::ParseJson;
const auto Compact = svctest::CompactJson;

class OutsideWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSet(server_.Home() + "/Library/Preferences/NPKI", "Korvel", "cn=Hong", "sign.der", "sign.seed.key", "km.der",
            "km.seed.key");
    ASSERT_TRUE(server_.Start()) << "the service did not start";
  }
  void TearDown() override {
    ca_.Stop();
    EXPECT_EQ(0, server_.Stop());
    fs::remove_all(work_);
  }

  Json::Value Ask(const Json::Value& request) { return svctest::AskOperation(server_.Port(), request); }

  // A password protected for keyboard vendor 1 with the service's key.
  std::string Field(const std::string& text) {
    return svctest::KeyboardField(server_.Port(), work_ + "/keyboard.pem", text);
  }

  std::string work_ = MakeTempDir();
  ServerProcess server_{{{"QUELLON_VOLUMES", work_ + "/volumes"}}};
  SilentPeer ca_;
};

TEST_F(OutsideWaits, NormalRequestsAreAnsweredWhileIssuesWaitOnASilentCaAndConnectionsTrickle) {
  ASSERT_GT(ca_.Port(), 0);
  const std::string signPwd = Field(Password());
  const std::string newPwd = Field("Quellon-issue-2026!");

  Json::Value issue = Parse(R"({"sessionID":"s","operation":"IssueCertificate","ip":"127.0.0.1","refnum":"1234",)"
                            R"("authcode":"5678","device":5,"options":{"seckeyboard":1}})");
  issue["port"] = ca_.Port();
  issue["newpwd"] = newPwd;
  issue["newrepwd"] = newPwd;
  std::vector<std::unique_ptr<TlsClient>> issues;
  for (int i = 0; i < kIssues; ++i) {
    issues.emplace_back(new TlsClient);
    ASSERT_TRUE(issues.back()->Connect(server_.Port())) << "issue #" << i;
    ASSERT_TRUE(issues.back()->Send(Post("/vxsign", Compact(issue)))) << "issue #" << i;
  }
  // The share of the issues is waiting on the CA.
  for (int i = 0; i < 200 && ca_.Accepted() < kShare; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GE(ca_.Accepted(), kShare) << "the issues did not reach the CA";

  // Connections that send their header lines a byte at a time.
  std::vector<std::unique_ptr<TlsClient>> tricklers;
  for (int i = 0; i < kTricklers; ++i) {
    tricklers.emplace_back(new TlsClient);
    ASSERT_TRUE(tricklers.back()->Connect(server_.Port())) << "trickler #" << i;
    ASSERT_TRUE(tricklers.back()->Send("POST /vxsign HTTP/1.1\r\nHost: 127.0.0.1\r\n")) << "trickler #" << i;
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      for (auto& t : tricklers) t->Send("X");
      for (int i = 0; i < 5 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  Json::Value version = Ask(Parse(R"({"sessionID":"n","operation":"GetVersion"})"));
  EXPECT_EQ(0, version["resultCode"].asInt()) << version.toStyledString();
  EXPECT_TRUE(version.isMember("version")) << version.toStyledString();

  Json::Value listed = Ask(Parse(R"({"sessionID":"n","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI"})"));
  EXPECT_EQ(1, listed["certcnt"].asInt()) << listed.toStyledString();
  Json::Value sign = Parse(R"({"sessionID":"n","operation":"GetSignDataP7","index":1,"inCon":1,)"
                           R"("options":{"seckeyboard":1},"input":{"inputdata":{"plaintype":0,"plaintext":"aGVsbG8="}}})");
  sign["pwd"] = signPwd;
  Json::Value signedReply = Ask(sign);
  EXPECT_EQ(0, signedReply["resultCode"].asInt()) << signedReply.toStyledString();
  EXPECT_FALSE(signedReply["signeddata"].asString().empty()) << signedReply.toStyledString();
  // The issues still wait on the CA: the normal requests came before its deadline.
  EXPECT_EQ(0, ca_.GivenUp()) << "an issue gave up on the CA before the normal requests were answered";

  stop = true;
  trickle.join();
  tricklers.clear();
  // The CA hangs up: every waiting issue ends now. Those beyond the share
  // were answered at once with the CA connection failure.
  ca_.Stop();
  int refused = 0;
  for (int i = 0; i < kIssues; ++i) {
    Json::Value reply = Parse(BodyOf(issues[i]->ReadResponse()));
    EXPECT_NE(0, reply["resultCode"].asInt()) << "issue #" << i << ": " << reply.toStyledString();
    if (reply["resultCode"].asInt() == 70000000) ++refused;
  }
  EXPECT_GE(refused, kIssues - kShare);
}

}  // namespace
