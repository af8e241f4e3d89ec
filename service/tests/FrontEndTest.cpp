// The HTTPS front end as browsers see it: the real program, real TLS.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "BuiltinResources.h"
#include "Platform.h"
#include "ServiceTestSupport.h"

using svctest::BodyOf;
using svctest::Get;
using svctest::Post;
using svctest::ServerProcess;
using svctest::StatusLineOf;
using svctest::TlsClient;

namespace {

// Ignoring SIGPIPE during static initialisation, before any test runs, makes a write on a
// connection the service has already closed return an error instead of ending the test process.
const bool kNoSigpipe = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Copies exactly size bytes, embedded zeros included, so binary resources such as the PNG icon
// compare byte for byte.
std::string Bytes(const void* data, int size) { return std::string(static_cast<const char*>(data), size); }

// Builds the exact bytes of a fixed answer, where Content-Length counts only the body and a CRLF
// follows it uncounted. For example, body "ab" gives "Content-Length: 2" and then "ab\r\n".
std::string Fixed(const std::string& type, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nCache: no-cache\r\nConnection: close\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n";
}

// For callback "cb" the body is cb('current version : ' followed by the platform's version text
// and ')'), sent as text/html.
std::string VersionAnswer(const std::string& callback) {
  return Fixed("text/html", callback + "('current version : " + quellon::platform::VersionText() + "')");
}

// Sends one request on a fresh connection and returns all the service sent
// until it closed the connection.
std::string Exchange(int port, const std::string& request, bool* closed) {
  TlsClient c;
  if (!c.Connect(port)) return "<no TLS connection>";
  if (!c.Send(request)) return "<send failed>";
  return c.ReadAll(closed);
}

// Parse errors are discarded, so a reply that is not JSON shows up as a failed isMember or
// resultCode check rather than as an exception.
Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errs;
  std::istringstream in(text);
  Json::parseFromStream(b, in, &v, &errs);
  return v;
}

// Each test gets a freshly started service, and the fixture requires it to exit with status 0 when
// stopped.
class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()) << "the service did not start"; }
  void TearDown() override {
    // SIGTERM ends the service cleanly (and, under the sanitizers, leak-free).
    EXPECT_EQ(0, server_.Stop()) << "exit status after SIGTERM";
  }
  ServerProcess server_;
};

// request is the method and path separated by one space; expected holds the complete bytes the
// service must send before closing.
struct FixedCase {
  const char* request;
  std::string expected;
};

TEST_F(FrontEnd, FixedGetAnswersAreExactBytesAndCloseTheConnection) {
  const std::string icon = Bytes(imgdata, imgdataLen);
  const std::string script = Bytes(json2Script, json2ScriptLen);
  const FixedCase cases[] = {
      {"GET /VER?showVersion", VersionAnswer("showVersion")},
      {"GET /VERSION?cb", VersionAnswer("cb")},
      {"GET /TVR", Fixed("image/png", icon)},
      {"GET /TVR.png", Fixed("image/png", icon)},
      {"HEAD /TVR", Fixed("image/png", icon)},
      {"GET /json2.js", Fixed("application/x-javascript", script)},
      {"GET /json2.jsx", Fixed("application/x-javascript", script)},
  };
  // Each case uses its own connection, and HEAD is expected to return the same full body as GET.
  for (const auto& c : cases) {
    std::string line(c.request);
    // For "GET /VER?showVersion", method becomes "GET" and path becomes "/VER?showVersion".
    std::string method = line.substr(0, line.find(' '));
    std::string path = line.substr(line.find(' ') + 1);
    bool closed = false;
    std::string got = Exchange(server_.Port(), Get(path, method), &closed);
    EXPECT_EQ(c.expected, got) << c.request;
    EXPECT_TRUE(closed) << c.request << ": connection left open after a GET";
  }
}

TEST_F(FrontEnd, IconIsA32By32RgbaPng) {
  std::string icon = Bytes(imgdata, imgdataLen);
  // 33 bytes covers the 8-byte signature plus the 25-byte IHDR chunk (length, type, 13 data bytes,
  // CRC).
  ASSERT_GE(icon.size(), 33u);
  EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), icon.substr(0, 8));
  // Offset 16 is the start of the IHDR data: big-endian width 32, height 32, bit depth 8, colour
  // type 6.
  EXPECT_EQ(std::string("\0\0\0\x20\0\0\0\x20\x08\x06", 10), icon.substr(16, 10)) << "width, height, depth, RGBA";
}

// The whole query is taken as the name. "$.cb_1" and 64 letters are kept; an empty query, 65
// letters, or any name containing '(', '%', '<' or '&' is answered with "callback".
TEST_F(FrontEnd, VersionCallbackNameIsRestrictedToScriptIdentifiers) {
  const std::string max64(64, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"/VER", "callback"},
      {"/VER?", "callback"},
      {"/VER?$.cb_1", "$.cb_1"},
      {"/VER?" + max64, max64},
      {"/VER?" + max64 + "a", "callback"},
      {"/VER?alert(1)//", "callback"},
      {"/VER?%3Cscript%3E", "callback"},
      {"/VER?a<b", "callback"},
      {"/VER?cb&x=1", "callback"},
  };
  for (const auto& c : cases) {
    bool closed = false;
    EXPECT_EQ(VersionAnswer(c.second), Exchange(server_.Port(), Get(c.first), &closed)) << c.first;
  }
}

// This answer has no Content-Length, so its end is marked only by the close. "/./" and "/a/../"
// must resolve to the same directory page as "/".
TEST_F(FrontEnd, DirectoryIsAnsweredWithTheBridgingPageWithoutLength) {
  const std::string expected =
      "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
      Bytes(bridgePage, bridgePageLen);
  for (const char* path : {"/", "/./", "/a/../"}) {
    bool closed = false;
    EXPECT_EQ(expected, Exchange(server_.Port(), Get(path), &closed)) << path;
    EXPECT_TRUE(closed) << path;
  }
}

TEST_F(FrontEnd, OtherGetPathsServeNothingFromOutsideTheDocumentRoot) {
  // A script in the document root is not run, and paths never leave it.
  std::string root = server_.Folder() + "/htdocs";
  {
    std::ofstream cgi(root + "/probe.cgi");
    // The marker is computed by the shell as 6*7, so "42" can only appear in an answer if the
    // script actually ran, not if the file was served as text.
    cgi << "#!/bin/sh\necho Content-Type: text/plain\necho\necho CGI-$((6*7))-RAN\n";
  }
  chmod((root + "/probe.cgi").c_str(), 0755);
  {
    std::ofstream ssi(root + "/probe.shtml");
    ssi << "<!--#exec cmd=\"echo SSI-$((6*7))-RAN\" -->";
  }
  struct Case {
    const char* path;
    const char* mustNotContain;
  } cases[] = {
      {"/ab", "page for quellon"},
      {"/probe.cgi", "CGI-42-RAN"},
      {"/probe.shtml", "SSI-42-RAN"},
      {"/../../../../etc/passwd", "root:"},
      {"/%2e%2e/%2e%2e/%2e%2e/etc/passwd", "root:"},
  };
  for (const auto& c : cases) {
    bool closed = false;
    std::string got = Exchange(server_.Port(), Get(c.path), &closed);
    EXPECT_EQ(std::string::npos, got.find(c.mustNotContain)) << c.path << " answered:\n" << got;
    EXPECT_EQ(0u, got.find("HTTP/1.1 ")) << c.path;
    // The substring runs up to the first blank line plus the CRLF that ends the last header, so a
    // final "Connection: close" header still matches.
    EXPECT_NE(std::string::npos, got.substr(0, got.find("\r\n\r\n") + 2).find("\r\nConnection: close\r\n"))
        << c.path << ": a closed connection not announced as such\n"
        << got;
    EXPECT_TRUE(closed) << c.path;
  }
}

// The first POST leaves the connection open; the second asks for close. After both are answered
// the stream must end with nothing more.
TEST_F(FrontEnd, TwoPostsOnOneConnectionAreBothAnswered) {
  TlsClient c;
  ASSERT_TRUE(c.Connect(server_.Port()));
  const std::string body = R"({"messageNumber":1,"sessionID":"s","operation":"GetVersion","manager":"vxsign"})";
  ASSERT_TRUE(c.Send(Post("/vxsign", body)));
  std::string first = c.ReadResponse();
  EXPECT_EQ("HTTP/1.1 200 OK", StatusLineOf(first));
  EXPECT_TRUE(ParseJson(BodyOf(first)).isMember("resultCode")) << first;
  // The second says Connection: close and is answered all the same.
  ASSERT_TRUE(c.Send(Post("/relay", body, "Connection: close\r\n")));
  std::string second = c.ReadResponse();
  EXPECT_EQ("HTTP/1.1 200 OK", StatusLineOf(second));
  // The relay manager answers it, without a manager member.
  Json::Value relayReply = ParseJson(BodyOf(second));
  EXPECT_EQ(0, relayReply["resultCode"].asInt()) << second;
  EXPECT_TRUE(relayReply.isMember("version")) << second;
  EXPECT_FALSE(relayReply.isMember("manager")) << second;
  bool closed = false;
  // An empty read together with closed shows that the service ended the connection right after the
  // second answer.
  EXPECT_EQ("", c.ReadAll(&closed));
  EXPECT_TRUE(closed);
}

TEST_F(FrontEnd, PostAnswerCarriesTheExactContentLength) {
  TlsClient c;
  ASSERT_TRUE(c.Connect(server_.Port()));
  ASSERT_TRUE(c.Send(Post("/anything", "{}", "Connection: close\r\n")));
  bool closed = false;
  std::string all = c.ReadAll(&closed);
  std::string body = BodyOf(all);
  EXPECT_NE(std::string::npos, all.find("Content-Type: application/json\r\n"));
  // The advertised length must equal the size of the body BodyOf extracts, so a client relying on
  // Content-Length reads no more and no less.
  EXPECT_NE(std::string::npos, all.find("Content-Length: " + std::to_string(body.size()) + "\r\n")) << all;
}

TEST_F(FrontEnd, ServiceIsNotReachableOnOtherAddresses) {
  // Bound to 127.0.0.1 only: another loopback address, which a server on
  // all interfaces would accept, is refused.
  int fd = svctest::ConnectTcp("127.0.0.2", server_.Port(), 2);
  EXPECT_LT(fd, 0) << "connected through 127.0.0.2";
  if (fd >= 0) close(fd);
  fd = svctest::ConnectTcp("::1", server_.Port(), 2);
  EXPECT_LT(fd, 0) << "connected through ::1";
  if (fd >= 0) close(fd);
}

// 8 connections times 125 requests gives 1000 answers. Requests alternate between "/" and
// "/vxsign", and messageNumber t*1000+i stays distinct because i is below 1000.
TEST_F(FrontEnd, EightKeepAliveConnectionsCarryAThousandRequests) {
  constexpr int kConnections = 8;
  constexpr int kPerConnection = 125;
  std::atomic<int> answered{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kConnections; ++t) {
    threads.emplace_back([&, t] {
      TlsClient c;
      if (!c.Connect(server_.Port())) {
        failures += kPerConnection;
        return;
      }
      for (int i = 0; i < kPerConnection; ++i) {
        std::string body = R"({"messageNumber":)" + std::to_string(t * 1000 + i) +
                           R"(,"sessionID":"load","operation":"GetVersion"})";
        const char* path = (i % 2) ? "/vxsign" : "/";
        if (!c.Send(Post(path, body))) {
          // Requests left unsent also count as failures, so failures plus answered always total
          // 1000. A send failing at i=10 adds 115.
          failures += kPerConnection - i;
          return;
        }
        std::string r = c.ReadResponse();
        if (StatusLineOf(r) == "HTTP/1.1 200 OK" && ParseJson(BodyOf(r)).isMember("resultCode"))
          ++answered;
        else
          ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(kConnections * kPerConnection, answered.load());
}

}  // namespace

namespace {

class BodyCap : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()) << "the service did not start"; }
  void TearDown() override { EXPECT_EQ(0, server_.Stop()); }
  // The body cap is lowered to 1000 bytes through the environment so the edge cases stay small.
  ServerProcess server_{{{"QUELLON_MAX_BODY", "1000"}}};
};

// Header lines are passed raw so a test can send a malformed Content-Length. With an empty
// headerLines no Content-Length is sent at all.
std::string RawPost(const std::string& headerLines, const std::string& body) {
  return "POST /vxsign HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headerLines + "\r\n" + body;
}

TEST_F(BodyCap, ContentLengthEdgeCasesGetWellFormedAnswers) {
  std::string exact = R"({"operation":"NoSuchOperation"})";
  // Padding the JSON with spaces makes the body exactly 1000 bytes, the cap itself, which must
  // still reach the manager and get its unknown-operation code.
  exact.resize(1000, ' ');
  struct Case {
    const char* name;
    std::string request;
    int resultCode;  // 0: any JSON reply of the manager; -1: an HTTP error
  } cases[] = {
      {"no Content-Length", RawPost("", ""), 0},
      {"trailing junk", RawPost("Content-Length: 5x\r\n", ""), 0},
      {"not a number", RawPost("Content-Length: abc\r\n", ""), -1},
      {"negative", RawPost("Content-Length: -5\r\n", ""), -1},
      {"exactly the cap", RawPost("Content-Length: 1000\r\n", exact), 30040000},
      {"one above the cap", RawPost("Content-Length: 1001\r\n", ""), 30000000},
      {"beyond any integer", RawPost("Content-Length: 99999999999999999999999\r\n", ""), 30000000},
  };
  for (const auto& c : cases) {
    TlsClient client;
    ASSERT_TRUE(client.Connect(server_.Port())) << c.name;
    ASSERT_TRUE(client.Send(c.request)) << c.name;
    bool closed = false;
    // Refused lengths end the connection; accepted ones leave it open.
    bool ends = c.resultCode < 0 || c.resultCode == 30000000;
    // ReadAll waits for the close; ReadResponse reads one answer on a connection expected to stay
    // open.
    std::string got = ends ? client.ReadAll(&closed) : client.ReadResponse();
    if (c.resultCode < 0) {
      EXPECT_EQ(0u, got.find("HTTP/1.1 4")) << c.name << ":\n" << got;
      continue;
    }
    ASSERT_EQ("HTTP/1.1 200 OK", StatusLineOf(got)) << c.name << ":\n" << got;
    Json::Value reply = ParseJson(BodyOf(got));
    ASSERT_TRUE(reply.isMember("resultCode")) << c.name << ":\n" << got;
    // A resultCode of 0 in the table accepts any code the manager returns.
    if (c.resultCode) {
      EXPECT_EQ(c.resultCode, reply["resultCode"].asInt()) << c.name;
    }
    // An over-cap body is never read, so the service must close rather than treat the leftover
    // bytes as a new request.
    if (c.resultCode == 30000000) {
      EXPECT_TRUE(closed) << c.name << ": unread body left on an open connection";
    }
  }
  // Still serving.
  bool closed = false;
  // After all the refused and odd lengths, a fresh connection must still get the exact version
  // answer.
  EXPECT_EQ(VersionAnswer("cb"), Exchange(server_.Port(), Get("/VER?cb"), &closed));
}

}  // namespace
