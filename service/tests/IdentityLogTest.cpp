// The local TLS identity the service makes for itself, its log around
// start and stop, and the settings it reads.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <civetweb.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "APIMGR.h"
#include "CHTTPServer.h"
#include "LOG.h"
#include "Platform.h"
#include "ServiceSettings.h"
#include "ServiceTestSupport.h"

using svctest::ServerProcess;
using svctest::TlsClient;

namespace {

const bool kNoSigpipe = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

X509* LoadCert(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return nullptr;
  X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr);
  fclose(f);
  return c;
}

TEST(TlsIdentity, FirstStartMakesAPrivateRootAndServerCertificateThatBrowsersCanTrust) {
  ServerProcess server;
  ASSERT_TRUE(server.Start());
  const std::string tls = server.Folder() + "/tls";
  for (const char* name : {"root.crt", "server.crt", "server.key"}) {
    struct stat st;
    ASSERT_EQ(0, stat((tls + "/" + name).c_str(), &st)) << name;
    EXPECT_EQ(0600u, st.st_mode & 0777) << name;
  }
  // The service presents a certificate that chains to the stored root and
  // names 127.0.0.1: a client that trusts that root accepts it.
  TlsClient verified;
  EXPECT_TRUE(verified.Connect(server.Port(), tls + "/root.crt"));

  X509* root = LoadCert(tls + "/root.crt");
  X509* cert = LoadCert(tls + "/server.crt");
  ASSERT_TRUE(root && cert);
  EXPECT_EQ(1, X509_check_ca(root) > 0 ? 1 : 0);
  EXPECT_EQ(0, X509_check_ca(cert)) << "server certificate must not be a CA";
  EXPECT_EQ(1, X509_check_ip_asc(cert, "127.0.0.1", 0));
  EXPECT_EQ(X509_V_OK, X509_check_issued(root, cert));
  EVP_PKEY* pub = X509_get0_pubkey(cert);
  EXPECT_EQ(EVP_PKEY_RSA, EVP_PKEY_get_base_id(pub));
  EXPECT_EQ(2048, EVP_PKEY_get_bits(pub));
  uint32_t ku = X509_get_key_usage(cert);
  EXPECT_TRUE((ku & KU_DIGITAL_SIGNATURE) && (ku & KU_NON_REPUDIATION) && (ku & KU_KEY_ENCIPHERMENT));
  uint32_t eku = X509_get_extended_key_usage(cert);
  EXPECT_TRUE((eku & XKU_SSL_SERVER) && (eku & XKU_SSL_CLIENT));
  // Only the server's key is kept; it matches the server certificate, so
  // the root's key is nowhere on disk.
  FILE* f = fopen((tls + "/server.key").c_str(), "r");
  ASSERT_TRUE(f);
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  fclose(f);
  ASSERT_TRUE(key);
  EXPECT_EQ(1, X509_check_private_key(cert, key));
  EXPECT_NE(1, X509_check_private_key(root, key));
  ERR_clear_error();
  EVP_PKEY_free(key);
  X509_free(root);
  X509_free(cert);

  // A later start uses the same identity.
  std::string before = ReadFile(tls + "/server.crt") + ReadFile(tls + "/root.crt");
  EXPECT_EQ(0, server.Stop());
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(before, ReadFile(tls + "/server.crt") + ReadFile(tls + "/root.crt"));
  EXPECT_EQ(0, server.Stop());
}

TEST(ServiceLog, RequestsStartAndStopAreLoggedWhileTheMarkerExists) {
  ServerProcess server;
  // The marker switches logging on (the log folder's parents are made).
  ASSERT_TRUE(quellon::platform::MakeDirectories(server.Folder()));
  std::ofstream(server.Folder() + "/quellon.log").put('\n');
  ASSERT_TRUE(server.Start());
  {
    TlsClient c;
    ASSERT_TRUE(c.Connect(server.Port()));
    ASSERT_TRUE(c.Send(svctest::Get("/VER?cb")));
    c.ReadAll();
  }
  EXPECT_EQ(0, server.Stop());
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(server.Folder()))
    if (e.path().filename().string().rfind("qls_", 0) == 0) all += ReadFile(e.path());
  EXPECT_NE(std::string::npos, all.find("CHTTPServer::onStart() ---- Started!"));
  EXPECT_NE(std::string::npos, all.find("/VER request end : [cb('current version : "));
  size_t stop = all.find("CHTTPServer::onStop() ---- ");
  size_t dtor = all.find("~CHTTPServer()");
  EXPECT_NE(std::string::npos, stop);
  EXPECT_NE(std::string::npos, dtor);
}

// Runs the program with `listen` as QUELLON_LISTEN and a home of its own
// until it ends (at most 20 s): its exit status, and what it wrote.
// `blocked`, when given, is a path below the home folder made a file where
// the service wants a folder.
int RunToEnd(const std::string& listen, std::string* output, const std::string& blocked = "") {
  char home[] = "/tmp/quellon-start-XXXXXX";
  if (!mkdtemp(home)) return -1;
  if (!blocked.empty()) {
    const std::filesystem::path file = std::string(home) + "/" + blocked;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file.string()) << "x";
  }
  const std::string cmd = std::string("timeout -s KILL 20 env QUELLON_HOME=") + home + " QUELLON_LISTEN='" + listen +
                          "' " + TAVRO_SERVER_PATH + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  }
  const int status = p ? pclose(p) : -1;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A loopback port another program listens on, for starts that must not
// get past the address; 0 when none could be had.
struct TakenPort {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  TakenPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~TakenPort() {
    if (fd >= 0) close(fd);
  }
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
};

// A start that fails says why and exits with status 1: a setting off
// loopback, the address taken by another program (the system's text for
// it), and [::1] with a web server library built without IPv6.
TEST(ServiceStart, AFailedStartSaysWhyAndExitsNonZero) {
  const TakenPort taken;
  ASSERT_NE(0, taken.port);
  const std::string port = std::to_string(taken.port);
  const bool ipv6 = mg_check_feature(8) != 0;
  struct Case {
    std::string listen;
    std::string said;
  } cases[] = {
      {"0.0.0.0:15018", "QUELLON_LISTEN must be a loopback address"},
      {"127.0.0.1:" + port, strerror(EADDRINUSE)},
      {"[::1]:" + port, ipv6 ? "" : "built without IPv6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listen);
    if (c.said.empty()) continue;  // a library with IPv6 starts on [::1]
    std::string output;
    EXPECT_EQ(1, RunToEnd(c.listen, &output)) << output;
    EXPECT_NE(std::string::npos, output.find(c.said)) << output;
  }
}

// A folder the service must make is blocked by a file: the message gives
// the system's text for it. (The address is taken too, so a start that got
// past the folders would end at once, for another reason.)
TEST(ServiceStart, AFolderThatCannotBeMadeSaysTheSystemsReason) {
  const TakenPort taken;
  ASSERT_NE(0, taken.port);
  const std::string listen = "127.0.0.1:" + std::to_string(taken.port);
  for (const char* blocked : {"Library/Quellon/htdocs", "Library/Quellon/tls"}) {
    SCOPED_TRACE(blocked);
    std::string output;
    EXPECT_EQ(1, RunToEnd(listen, &output, blocked)) << output;
    EXPECT_NE(std::string::npos, output.find(strerror(ENOTDIR))) << output;
  }
}

// `--home` prints the folder the service uses and starts nothing: the
// setting when it is given, else the password database's home of the user,
// whatever HOME says (sudo may keep the caller's). The address is taken, so
// a program that tried to start would end with status 1 instead.
TEST(ServiceStart, HomeFlagPrintsTheServicesHomeAndStartsNothing) {
  const TakenPort taken;
  ASSERT_NE(0, taken.port);
  const std::string listen = "127.0.0.1:" + std::to_string(taken.port);
  char home[] = "/tmp/quellon-homeflag-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(home));
  struct Cleanup {
    const char* home;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(home, ec);
    }
  } cleanup{home};
  std::string userHome;
  {
    std::string saved = getenv("QUELLON_HOME") ? getenv("QUELLON_HOME") : "";
    unsetenv("QUELLON_HOME");
    userHome = quellon::platform::HomeFolder();
    if (!saved.empty()) setenv("QUELLON_HOME", saved.c_str(), 1);
  }
  ASSERT_FALSE(userHome.empty());
  struct Case {
    std::string env;  // what `env` is given before the program
    std::string printed;
  } cases[] = {
      // First, so that a program that starts anyway makes its folders only
      // in the temporary home.
      {std::string("QUELLON_HOME=") + home + " HOME=/nonexistent-caller-home", home},
      {"-u QUELLON_HOME HOME=/nonexistent-caller-home", userHome},
      {"QUELLON_HOME= HOME=/nonexistent-caller-home", userHome},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    const std::string cmd = "timeout -s KILL 20 env " + c.env + " QUELLON_LISTEN=" + listen + " " +
                            TAVRO_SERVER_PATH + " --home 2>&1";
    std::string output;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    ASSERT_EQ(0, WEXITSTATUS(status)) << output;
    EXPECT_EQ(c.printed + "\n", output);
  }
  // Nothing was made under the home: no TLS identity, no log folder.
  EXPECT_TRUE(std::filesystem::is_empty(home));
}

TEST(ServiceLog, DestructorStopsTheServerBeforeClosingTheLog) {
  // Workers log while the server stops; the log must still be open then.
  // The log keeps the folder it worked out first in this process (under
  // the program's temporary home), so the marker goes there.
  std::string listen = "127.0.0.1:" + std::to_string(svctest::FreeLoopbackPort());
  setenv("QUELLON_LISTEN", listen.c_str(), 1);
  const std::string folder = LOG::Writer().Folder();
  ASSERT_FALSE(folder.empty());
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind("qls_", 0) == 0) std::filesystem::remove(e.path(), ec);
  std::ofstream(folder + "/quellon.log").put('\n');
  {
    CHTTPServer server;
    EXPECT_EQ(0, server.onStart());
  }
  std::filesystem::remove(folder + "/quellon.log", ec);
  unsetenv("QUELLON_LISTEN");
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind("qls_", 0) == 0) all += ReadFile(e.path());
  size_t dtor = all.find("~CHTTPServer()");
  size_t stop = all.find("CHTTPServer::onStop() ---- ");
  ASSERT_NE(std::string::npos, dtor) << all;
  ASSERT_NE(std::string::npos, stop) << "the stop was not logged:\n" << all;
  EXPECT_LT(dtor, stop);
}

TEST(ServiceSettings, ListenAddressMustBeLoopbackWithAPort) {
  struct Case {
    const char* text;
    const char* ports;  // null: rejected
  } cases[] = {
      {"127.0.0.1:15018", "127.0.0.1:15018s"},
      {"127.1.2.3:1", "127.1.2.3:1s"},
      {"[::1]:443", "[::1]:443s"},
      {"0.0.0.0:15018", nullptr},
      {"192.168.1.5:15018", nullptr},
      {"[::]:15018", nullptr},
      {"localhost:15018", nullptr},
      {"127.0.0.1", nullptr},
      {"127.0.0.1:", nullptr},
      {"127.0.0.1:0", nullptr},
      {"127.0.0.1:65536", nullptr},
      {"127.0.0.1:80s", nullptr},
      {"127.0.0.1:15018,0.0.0.0:80", nullptr},
      {"[::1]15018", nullptr},
  };
  for (const auto& c : cases) {
    quellon::service::ListenAddress a;
    bool ok = quellon::service::ParseListenAddress(c.text, &a);
    EXPECT_EQ(c.ports != nullptr, ok) << c.text;
    if (ok && c.ports) {
      EXPECT_EQ(c.ports, a.ServerPorts()) << c.text;
    }
  }
}

TEST(ServiceSettings, BodyCapDefaultsTo768MiBAndIgnoresJunk) {
  struct Case {
    const char* value;
    size_t cap;
  } cases[] = {
      {nullptr, 805306368u},
      {"", 805306368u},
      {"1000", 1000u},
      {"12abc", 805306368u},
      {"-1", 805306368u},
      {"99999999999999999999", quellon::service::kMaxBodyLimit},
  };
  for (const auto& c : cases) {
    if (c.value)
      setenv("QUELLON_MAX_BODY", c.value, 1);
    else
      unsetenv("QUELLON_MAX_BODY");
    EXPECT_EQ(c.cap, quellon::service::MaxBodySetting()) << (c.value ? c.value : "(unset)");
  }
  unsetenv("QUELLON_MAX_BODY");
}

TEST(ServiceSettings, ConnectionDeadlinesDefaultTo5sWithinHalfASecondAnd30s) {
  struct Case {
    const char* value;
    int ms;
  } cases[] = {
      {nullptr, 5000}, {"", 5000},     {"2500", 2500},   {"500", 500},           {"499", 500},
      {"0", 500},      {"30000", 30000}, {"30001", 30000}, {"99999999999999999999", 30000},
      {"5s", 5000},    {"-1", 5000},   {" 100", 5000},
  };
  for (const char* name : {"QUELLON_HANDSHAKE_TIMEOUT_MS", "QUELLON_IDLE_TIMEOUT_MS"}) {
    for (const auto& c : cases) {
      if (c.value)
        setenv(name, c.value, 1);
      else
        unsetenv(name);
      int got = strcmp(name, "QUELLON_IDLE_TIMEOUT_MS") == 0 ? quellon::service::IdleTimeoutSetting()
                                                              : quellon::service::HandshakeTimeoutSetting();
      EXPECT_EQ(c.ms, got) << name << "=" << (c.value ? c.value : "(unset)");
    }
    unsetenv(name);
  }
}

TEST(VersionAnswer, CallbackNamesOutsideTheSafeSetBecomeCallback) {
  char out[256];
  APIMGR::GetCurrentVersion("</script><script>alert(1)</script>", out);
  EXPECT_EQ(0, strncmp(out, "callback('current version : ", 28)) << out;
  APIMGR::GetCurrentVersion(nullptr, out);
  EXPECT_EQ(0, strncmp(out, "callback('", 10)) << out;
  APIMGR::GetCurrentVersion("jQuery123_456", out);
  EXPECT_EQ(0, strncmp(out, "jQuery123_456('", 15)) << out;
}

}  // namespace
