// A request has one deadline, 30 s from its first byte to its last, header
// lines and body together: a client that trickles or stalls is closed then,
// and a request that is not whole by then is never handed to a manager. The
// front end runs in this process with a recording stand-in in the managers'
// place, which counts what reaches it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <thread>

#include "CHTTPServer.h"
#include "JsonAnswer.h"
#include "ServiceSettings.h"
#include "ServiceTestSupport.h"

// The recording stand-in takes the managers' place through a test hook.
#ifdef QUELLON_TEST_HOOKS
namespace {

using Clock = std::chrono::steady_clock;
using svctest::ClosedBy;
using svctest::Post;
using svctest::StatusLineOf;
using svctest::TlsClient;

const bool kNoSigpipe = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

std::atomic<int> g_dispatched{0};

int Recording(const char*, const char*, int, char** response) {
  ++g_dispatched;
  *response = quellon::service::ResultAnswer(0, "");
  return 0;
}

// The front end of this process on a free port, with a home of its own.
class InProcessFrontEnd {
 public:
  InProcessFrontEnd() {
    char tmpl[] = "/tmp/quellon-deadline-XXXXXX";
    home_ = mkdtemp(tmpl) ? tmpl : "";
    const char* old = getenv("QUELLON_HOME");
    if (old) oldHome_ = old;
    port_ = svctest::FreeLoopbackPort();
    setenv("QUELLON_HOME", home_.c_str(), 1);
    setenv("QUELLON_LISTEN", ("127.0.0.1:" + std::to_string(port_)).c_str(), 1);
    CHTTPServer::SetDispatchForTest(Recording);
    server_.reset(new CHTTPServer());
    started_ = server_->onStart() == 0;
  }
  ~InProcessFrontEnd() {
    server_.reset();
    CHTTPServer::SetDispatchForTest(nullptr);
    unsetenv("QUELLON_LISTEN");
    if (oldHome_.empty()) {
      unsetenv("QUELLON_HOME");
    } else {
      setenv("QUELLON_HOME", oldHome_.c_str(), 1);
    }
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  bool Started() const { return started_; }
  int Port() const { return port_; }

 private:
  std::string home_;
  std::string oldHome_;
  int port_ = -1;
  bool started_ = false;
  std::unique_ptr<CHTTPServer> server_;
};

TEST(RequestDeadline, RequestsNotWholeAtTheDeadlineAreClosedAndNeverDispatched) {
  InProcessFrontEnd front;
  ASSERT_TRUE(front.Started());
  g_dispatched = 0;
  {
    TlsClient whole;
    ASSERT_TRUE(whole.Connect(front.Port()));
    ASSERT_TRUE(whole.Send(Post("/vxsign", "{}")));
    EXPECT_EQ("HTTP/1.1 200 OK", StatusLineOf(whole.ReadResponse()));
    ASSERT_EQ(1, g_dispatched.load()) << "the stand-in does not see whole requests";
  }

  const std::string body(100, 'x');
  const std::string post = Post("/vxsign", body);
  const size_t head = post.size() - body.size();
  struct Slow {
    const char* name;
    std::string sentAtOnce;
    std::string trickled;  // one byte every 2 s, from the start
    TlsClient client;
  };
  Slow slow[] = {
      {"stalled body", post.substr(0, head + 10), "", {}},
      {"trickled body", post.substr(0, head), post.substr(head), {}},
      {"trickled header lines", "", post, {}},
  };
  const auto start = Clock::now();
  for (Slow& s : slow) {
    ASSERT_TRUE(s.client.Connect(front.Port())) << s.name;
    // Every request begins at once: before its first byte the connection
    // is idle, which has a deadline of its own.
    const std::string first = s.sentAtOnce.empty() ? s.trickled.substr(0, 1) : s.sentAtOnce;
    if (s.sentAtOnce.empty()) s.trickled.erase(0, 1);
    ASSERT_TRUE(s.client.Send(first)) << s.name;
  }
  std::atomic<bool> stop{false};
  std::thread trickler([&] {
    std::vector<size_t> sent(3, 0);
    while (!stop) {
      for (size_t i = 0; i < 3; ++i) {
        Slow& s = slow[i];
        // A write the closed connection refuses ends that client's part.
        if (sent[i] < s.trickled.size() && !s.client.Send(s.trickled.substr(sent[i]++, 1))) sent[i] = SIZE_MAX;
      }
      for (int i = 0; i < 20 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // The deadline is 30 s; the margin is for a loaded machine and the
  // sanitizers. Before the deadline existed these stayed open for minutes,
  // and a stalled body was handed on in part after 60 s.
  const auto bound = start + std::chrono::seconds(30 + 30);
  for (Slow& s : slow) {
    EXPECT_TRUE(ClosedBy(s.client.Fd(), bound)) << s.name << ": still open";
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    std::printf("%s: closed after about %lld s\n", s.name, static_cast<long long>(seconds));
  }
  stop = true;
  trickler.join();
  EXPECT_EQ(1, g_dispatched.load()) << "a request that was not whole reached a manager";
}

// The thread that ends late requests is woken only for a deadline earlier
// than the one it already waits for. Each order in which a kept-alive
// connection's next request can meet it still ends that request at its own
// deadline, neither before nor long after.
TEST(RequestDeadline, EveryRequestOfAKeptAliveConnectionHasADeadlineOfItsOwn) {
  InProcessFrontEnd front;
  ASSERT_TRUE(front.Started());
  // The front end's TLS library is loaded for the whole process, so the
  // deadline can be shortened here; the next start sets it back.
  using SetTimeouts = void (*)(int, int, int);
  const auto setTimeouts = reinterpret_cast<SetTimeouts>(dlsym(RTLD_DEFAULT, "quellon_tls_set_timeouts"));
  ASSERT_NE(nullptr, setTimeouts);

  const std::string body(100, 'x');
  const std::string post = Post("/vxsign", body);
  const std::string stalled = post.substr(0, post.size() - body.size() + 10);  // header lines, part of the body
  struct Case {
    const char* name;
    bool otherWaiting;  // another connection's stalled request begins first, under firstMs
    int firstMs;        // the request deadline while the first requests begin
    int pauseMs;        // from the first answer to the next request's first bytes
    int nextMs;         // the deadline when the next request begins
  };
  const Case cases[] = {
      {"next deadline later than the one waited for", true, 3000, 1000, 3000},
      {"next request after the last deadline was gone", false, 1000, 2000, 1500},
      {"next deadline earlier than the one waited for", true, 30000, 200, 1500},
  };
  for (const Case& c : cases) {
    setTimeouts(0, 0, c.firstMs);
    const auto first = Clock::now();
    TlsClient other;
    if (c.otherWaiting) {
      ASSERT_TRUE(other.Connect(front.Port())) << c.name;
      ASSERT_TRUE(other.Send(stalled)) << c.name;
    }
    TlsClient client;
    ASSERT_TRUE(client.Connect(front.Port())) << c.name;
    ASSERT_TRUE(client.Send(post)) << c.name;
    ASSERT_EQ("HTTP/1.1 200 OK", StatusLineOf(client.ReadResponse())) << c.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
    setTimeouts(0, 0, c.nextMs);
    const auto begun = Clock::now();
    ASSERT_TRUE(client.Send(stalled)) << c.name;
    // 20 s of margin for a loaded machine: well inside the 60 s after
    // which the web server would end a stalled body by itself.
    EXPECT_TRUE(ClosedBy(client.Fd(), begun + std::chrono::milliseconds(c.nextMs) + std::chrono::seconds(20)))
        << c.name << ": the stalled request was not ended";
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count();
    EXPECT_GE(ms, c.nextMs - 5) << c.name << ": ended before its deadline";
    std::printf("%s: ended after %lld ms (deadline %d ms)\n", c.name, static_cast<long long>(ms), c.nextMs);
    if (c.otherWaiting && c.firstMs < c.nextMs + 20000) {
      EXPECT_TRUE(ClosedBy(other.Fd(), first + std::chrono::milliseconds(c.firstMs) + std::chrono::seconds(20)))
          << c.name << ": the other stalled request was not ended";
    }
  }
  setTimeouts(0, 0, quellon::service::kRequestTimeoutMs);
}
}  // namespace
#endif  // QUELLON_TEST_HOOKS
