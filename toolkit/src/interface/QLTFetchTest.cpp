// The two fetches of the utility family against peers on 127.0.0.1:
// Debian's slapd and Python's http.server, and our misbehaving responders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interface/QLToolkit.h"
#include "util/HTTPResponse.h"
#include "util/NetTestPeer.h"

using Bytes = std::vector<unsigned char>;

namespace {

const char kLdapResponder[] = "toolkit/src/util/testdata/ldap_responder.py";
const char kHttpResponder[] = "toolkit/src/util/testdata/http_responder.py";

struct Fetched {
  int rc;
  Bytes data;
};

Fetched FromLDAP(int port, int type, const std::string& dn, const char* host = "127.0.0.1") {
  unsigned char* out = nullptr;
  int len = 0;
  Fetched f;
  f.rc = QLT_UTIL_GetDataFromLDAP(host, port, type, dn.c_str(), &out, &len);
  if (out != nullptr) {
    EXPECT_EQ(0, out[len]);
    EXPECT_EQ(0, out[len + 1]);
    f.data.assign(out, out + len);
  }
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return f;
}

Fetched Download(const std::string& url) {
  unsigned char* out = nullptr;
  int len = 0;
  Fetched f;
  f.rc = QLT_UTIL_HTTPDownloadFile(url.c_str(), &out, &len);
  if (out != nullptr) f.data.assign(out, out + len);
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return f;
}

// The value as ldapsearch (version 2, simple bind) shows it, for a check
// by a client we did not write.
Bytes LdapsearchValue(int port, const std::string& dn, const std::string& attribute) {
  std::string cmd = "ldapsearch -LLL -P 2 -x -H ldap://127.0.0.1:" + std::to_string(port) + "/ -b '" + dn +
                    "' -s base '(objectclass=*)' " + attribute + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return {};
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  pclose(p);
  // Unfold continuation lines, then take the attribute's base64 value.
  std::string unfolded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == ' ') {
      ++i;
      continue;
    }
    unfolded += text[i];
  }
  size_t at = unfolded.find(attribute + ";binary:: ");
  if (at == std::string::npos) return {};
  at += attribute.size() + 10;
  std::string b64 = unfolded.substr(at, unfolded.find('\n', at) - at);
  unsigned char* out = nullptr;
  int len = 0;
  if (QLT_UTIL_Base64Decode(b64.c_str(), &out, &len) != 0) return {};
  Bytes v(out, out + len);
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return v;
}

TEST(QltFetchLdapTest, SlapdEntriesByType) {
  qltest::SlapdServer slapd;
  ASSERT_TRUE(slapd.ok()) << "slapd fixture in " << slapd.dir();
  const std::string ca = qltest::SlapdServer::kCaDn, user = qltest::SlapdServer::kUserDnCp949,
                    bare = qltest::SlapdServer::kBareDn;
  struct Row {
    int type;
    std::string dn;
    int rc;
    Bytes want;
  } rows[] = {
      {91, user, 0, slapd.File("sign")},  // the signing certificate, after the key-management one
      {92, user, 0, slapd.File("km")},
      {93, ca, 0, slapd.File("ca")},
      {94, ca, 0, slapd.File("crl")},
      {95, ca, 0, slapd.File("arl")},
      {91, bare, 3708, {}},
      {93, user, 3708, {}},
      {93, "cn=Nobody,o=Quellon Test,c=KR", 3708, {}},
  };
  ASSERT_GT(slapd.File("crl").size(), 65535u);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + " " + r.dn);
    Fetched f = FromLDAP(slapd.port(), r.type, r.dn);
    EXPECT_EQ(r.rc, f.rc);
    EXPECT_EQ(r.want, f.data);
  }
  EXPECT_EQ(slapd.File("crl"), LdapsearchValue(slapd.port(), ca, "certificateRevocationList"));
  // Any other type: the first value of the entry's last attribute.
  Fetched all = FromLDAP(slapd.port(), 0, bare);
  EXPECT_EQ(0, all.rc);
  EXPECT_FALSE(all.data.empty());
  // A DN that does not convert to UTF-8 is no search (an empty base would
  // read the server's root entry).
  EXPECT_EQ(3707, FromLDAP(slapd.port(), 93, "cn=\xCA\xA1,o=Quellon Test,c=KR").rc);
  EXPECT_EQ(3707, FromLDAP(slapd.port(), 93, "").rc);
}

TEST(QltFetchLdapTest, ResponderBehaviours) {
  const std::string der = "\x30\x03\x02\x01\x05";
  struct Row {
    const char* mode;
    const char* dn;
    int rc;
    std::string want;
    const char* log;  // the requests the responder saw
  } rows[] = {
      {"ok", "cn=test", 0, der, "bind\nsearch\nunbind\n"},
      {"null_value", "cn=test", 0, der, "bind\nsearch\nunbind\n"},
      {"long_done", "cn=test", 0, der, "bind\nsearch\nunbind\n"},
      {"bytewise", "cn=test", 0, der, "bind\nsearch\nunbind\n"},
      {"refuse", "cn=test", 3705, "", "bind\nunbind\n"},
      {"past", "cn=test", 3708, "", "bind\nsearch\nunbind\n"},
      {"no_entry", "cn=test", 3708, "", "bind\nsearch\nunbind\n"},
      {"ok", "cn=\xCA\xA1", 3707, "", "bind\nunbind\n"},
  };
  std::string modes;
  for (const Row& r : rows) modes += std::string(modes.empty() ? "" : ",") + r.mode;
  // One responder serves the rows' connections in turn.
  qltest::PythonPeer peer(kLdapResponder, {modes});
  ASSERT_GT(peer.port(), 0);
  std::string seen;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    Fetched f = FromLDAP(peer.port(), 93, r.dn);
    EXPECT_EQ(r.rc, f.rc);
    EXPECT_EQ(Bytes(r.want.begin(), r.want.end()), f.data);
    // The unbind is the last request; give the responder its moment to log it.
    std::string want = seen + r.log;
    for (int i = 0; i < 200 && peer.Log() != want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(r.log, peer.Log().substr(std::min(seen.size(), peer.Log().size())));
    seen = peer.Log();
  }
  EXPECT_EQ(3704, FromLDAP(389, 93, "cn=test", std::string(64, 'h').c_str()).rc);
  EXPECT_EQ(3705, FromLDAP(qltest::FreePort(), 93, "cn=test").rc);
}

#ifdef QUELLON_TEST_HOOKS
TEST(QltFetchLdapTest, SilentDirectoryEndsWith3705) {
  qltoolkit::netutiltest::SetTimeoutMs(300);
  qltest::PythonPeer peer(kLdapResponder, {"silent"});
  Fetched f = FromLDAP(peer.port(), 93, "cn=test");
  qltoolkit::netutiltest::SetTimeoutMs(0);
  EXPECT_EQ(3705, f.rc);
}
#endif

TEST(QltFetchHttpTest, PythonHttpServerServesAFile) {
  qltest::TempDir dir;
  Bytes file(300000);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<unsigned char>(i * 31 + 7);
  {
    FILE* f = fopen((dir.path() + "/ca.crl").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
  }
  int port = qltest::FreePort();
  qltest::ChildProcess server({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir.path(),
                               std::to_string(port)},
                              dir.path() + "/server.log");
  ASSERT_TRUE(qltest::WaitForListener(port));
  std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  Fetched ok = Download(base + "ca.crl");
  EXPECT_EQ(0, ok.rc);
  EXPECT_EQ(file, ok.data);
  EXPECT_EQ(3716, Download(base + "missing.crl").rc);
  EXPECT_EQ(0, Download("http://localhost:" + std::to_string(port) + "/ca.crl").rc);
}

TEST(QltFetchHttpTest, ResponsesAndRequestLines) {
  qltest::PythonPeer peer(kHttpResponder, {});
  ASSERT_GT(peer.port(), 0);
  const std::string host = "127.0.0.1:" + std::to_string(peer.port());
  Bytes body(1000), longBody(70000);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>((i * 7 + 3) & 0xFF);
  for (size_t i = 0; i < longBody.size(); ++i) longBody[i] = static_cast<unsigned char>((i * 13 + 1) & 0xFF);
  auto text = [](const char* s) { return Bytes(s, s + strlen(s)); };
  struct Row {
    const char* path;
    int rc;
    Bytes want;
  } rows[] = {
      {"ok", 0, body},
      {"lf", 0, body},
      {"nolength", 0, longBody},  // read to the close
      {"inline", 0, body},        // a value naming Content-Length is no length
      {"nospace", 0, text("12345")},
      {"notfound", 3716, {}},     // "200 OK" elsewhere than the status
      {"huge", 3716, {}},         // 99999999999 is over the cap
      {"cut", 3716, {}},
      {"letters", 3716, {}},
      {"nothttp", 3716, {}},
      // The request line as the server saw it comes back as the body.
      {"a b?x=1", 0, text("GET /a%20b%3fx%3d1 HTTP/1.0")},
      {"x\r\nHost: evil", 0, text("GET /x%0d%0aHost%3a%20evil HTTP/1.0")},
      {"", 0, text("GET / HTTP/1.0")},
      {"/abs", 0, text("GET /abs HTTP/1.0")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    Fetched f = Download("http://" + host + "/" + r.path);
    EXPECT_EQ(r.rc, f.rc);
    EXPECT_EQ(r.want, f.data);
  }
  // The exact request: no header lines, LF line ends.
  EXPECT_NE(std::string::npos, peer.Log().find("b'GET / HTTP/1.0\\n\\n'"));
}

TEST(QltFetchHttpTest, UrlsRefusedWithoutConnecting) {
  // No peer listens at these: a connection attempt would give 3714.
  const std::string port = std::to_string(qltest::FreePort());
  const std::string rows[] = {
      "http://127.0.0.1:" + port,                              // no "/" after the host part
      "127.0.0.1:" + port + "/x",                              // no "://"
      "http://" + std::string(130, 'h') + ":" + port + "/x",   // host part over 127
      "http://127.0.0.1:1234567890/x",                         // port text over 9
      "http://127.0.0.1:99999/x",
      "http://127.0.0.1:8o/x",
      "http://127.0.0.1:" + port + "/" + std::string(200, ' '),  // 600 encoded
  };
  for (const std::string& url : rows) {
    SCOPED_TRACE(url);
    EXPECT_EQ(1008, Download(url).rc);
  }
  EXPECT_EQ(3714, Download("http://127.0.0.1:" + port + "/x").rc);
  EXPECT_EQ(3714, Download("http://no such host/x").rc);
}

#ifdef QUELLON_TEST_HOOKS
TEST(QltFetchHttpTest, SilenceAndTheBodyCap) {
  qltest::PythonPeer peer(kHttpResponder, {});
  const std::string base = "http://127.0.0.1:" + std::to_string(peer.port()) + "/";
  qltoolkit::netutiltest::SetTimeoutMs(300);
  EXPECT_EQ(3716, Download(base + "silent").rc);
  // A body trickled a byte at a time ends at the response read's deadline.
  EXPECT_EQ(3716, Download(base + "trickle").rc);
  qltoolkit::netutiltest::SetTimeoutMs(0);
  qltoolkit::httptest::SetMaxBody(50000);
  EXPECT_EQ(3716, Download(base + "nolength").rc);  // 70,000 bytes to the close
  EXPECT_EQ(0, Download(base + "ok").rc);
  qltoolkit::httptest::SetMaxBody(0);
}
#endif

}  // namespace
