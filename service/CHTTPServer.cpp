#include "CHTTPServer.h"

#include <civetweb.h>
#include <dlfcn.h>
#include <limits.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "APIMGR.h"
#include "BuiltinResources.h"
#include "JsonAnswer.h"
#include "LOG.h"
#include "OperationStack.h"
#include "Platform.h"
#include "ServiceSettings.h"
#include "TAVROOPERMGR.h"
#include "TlsIdentity.h"
#include "VXSIGNOPERMGR.h"

using quellon::service::ResultAnswer;

namespace {

const char kTlsShimFile[] = "libquellon_tlsshim.so";
const char kCryptoShimFile[] = "libquellon_cryptoshim.so";

const char kRequestFailMessage[] = "request 획득에 실패했습니다.";
const char kInternalErrorMessage[] = "내부적인 오류로 더 이상 기능을 실행할 수 없습니다.";

// Why the server could not take its address: the system's answer to
// taking it here, or empty when that works.
std::string ListenFailure(const quellon::service::ListenAddress& listen) {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(listen.port));
  if (inet_pton(AF_INET, listen.host.c_str(), &a.sin_addr) != 1) return std::string();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return strerror(errno);
  std::string why;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) why = strerror(errno);
  close(fd);
  return why;
}

std::string ProgramFolder() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::string();
  exe[n] = '\0';
  std::string path(exe);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The web server opens "libssl.so" and "libcrypto.so" itself and binds
// SSL_get_peer_certificate, which OpenSSL 3 does not export. Our stand-ins,
// loaded first by absolute path, carry those sonames, so the loader hands
// them to the server's own dlopen calls. They stay loaded for the process.
// The TLS stand-in also puts deadlines on the server's handshakes, on the
// wait for a connection's first request and on each request from its first
// byte to its last, which it takes from the first setter returned here; the
// second tells it that the server is stopping, so those waits end at once;
// the third ends the deadline of the request read on this thread and tells
// whether it had passed first.
using SetTlsTimeouts = void (*)(int, int, int);
using SetTlsStopping = void (*)(int);
using TlsRequestRead = int (*)();
SetTlsStopping g_setTlsStopping = nullptr;
TlsRequestRead g_tlsRequestRead = nullptr;

SetTlsTimeouts BindTlsLibraries(std::string* error) {
  static std::once_flag once;
  static SetTlsTimeouts setter = nullptr;
  static std::string reason;
  std::call_once(once, [] {
    std::string folder = ProgramFolder();
    void* tls = nullptr;
    for (const char* file : {kCryptoShimFile, kTlsShimFile}) {
      std::string path = folder + "/" + file;
      void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
      if (!handle) {
        const char* why = dlerror();
        reason = path + ": " + (why ? why : "cannot be loaded");
        return;
      }
      tls = handle;
    }
    auto timeouts = reinterpret_cast<SetTlsTimeouts>(dlsym(tls, "quellon_tls_set_timeouts"));
    g_setTlsStopping = reinterpret_cast<SetTlsStopping>(dlsym(tls, "quellon_tls_set_stopping"));
    g_tlsRequestRead = reinterpret_cast<TlsRequestRead>(dlsym(tls, "quellon_tls_request_read"));
    if (timeouts && g_setTlsStopping && g_tlsRequestRead)
      setter = timeouts;
    else
      reason = std::string(kTlsShimFile) + ": no connection deadlines";
  });
  if (!setter) *error = reason;
  return setter;
}

bool IsPost(const char* method) { return method && strcmp(method, "POST") == 0; }

// Content-Length as a count of body bytes: -1 when absent, negative or not
// a plain decimal number (the request then has no body to read), -2 when it
// is larger than any allowed body.
long long DeclaredBodyLength(mg_connection* conn, size_t maxBody) {
  const char* text = mg_get_header(conn, "Content-Length");
  if (!text) return -1;
  while (*text == ' ' || *text == '\t') ++text;
  if (!*text) return -1;
  unsigned long long value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > maxBody) return -2;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p) return -1;
  return static_cast<long long>(value);
}

// The fixed GET answers close their connection, and say so. A browser that
// took such a connection for kept-alive would pool it and, when the close
// comes late (a loaded machine), send the page's next request into it: the
// two bytes after the body then read as the start of an answer cut short,
// and the browser fails that request instead of sending it again. That was
// the bridging page's first POST, right after it loaded json2.js.
void WriteResource(mg_connection* conn, const char* uri, const char* type, const void* data, int size) {
  LOG::WriteLog("%s request\n", uri);
  mg_printf(conn,
            "HTTP/1.1 200 OK\r\nCache: no-cache\r\nConnection: close\r\nContent-Type: %s\r\nContent-Length: "
            "%d\r\n\r\n",
            type, size);
  mg_write(conn, data, static_cast<size_t>(size));
  mg_write(conn, "\r\n", 2);
  LOG::WriteLog("%s request end : size[%d]\n", uri, size);
}

void WriteVersion(mg_connection* conn, const char* query) {
  LOG::WriteLog("%s request\n", "/VER");
  char text[256] = {0};
  APIMGR::GetCurrentVersion(query, text);
  int size = static_cast<int>(strlen(text));
  mg_printf(conn,
            "HTTP/1.1 200 OK\r\nCache: no-cache\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: "
            "%d\r\n\r\n",
            size);
  mg_write(conn, text, static_cast<size_t>(size));
  mg_write(conn, "\r\n", 2);
  LOG::WriteLog("%s request end : [%s]\n", "/VER", text);
}

// True when the path names a folder inside the document root (such as
// "/"); the root's parent and anything a link leads out to do not count.
bool IsDirectoryUnderRoot(const std::string& root, const char* uri) {
  if (root.empty() || !uri || uri[0] != '/') return false;
  std::string path = root + uri;
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return false;
  std::string r(resolved);
  if (r != root && r.compare(0, root.size() + 1, root + "/") != 0) return false;
  struct stat st;
  return stat(resolved, &st) == 0 && S_ISDIR(st.st_mode);
}

void WriteBridgePage(mg_connection* conn) {
  mg_disable_connection_keep_alive(conn);
  mg_printf(conn, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html; charset=utf-8\r\n\r\n");
  mg_write(conn, bridgePage, static_cast<size_t>(bridgePageLen));
}

// Requests carry passwords and replies carry decrypted data: both are
// wiped before their memory goes back.
void WipeAndFree(char* p, size_t n) {
  if (!p) return;
  OPENSSL_cleanse(p, n);
  free(p);
}

void WriteAnswer(mg_connection* conn, char* answer) {
  if (answer) {
    size_t n = strlen(answer);
    mg_write(conn, answer, n);
    WipeAndFree(answer, n);
    return;
  }
  // No memory for the manager's answer: a fixed reply, still well framed.
  char* fallback = ResultAnswer(30070000, kInternalErrorMessage);
  if (fallback) {
    size_t n = strlen(fallback);
    mg_write(conn, fallback, n);
    free(fallback);
  } else {
    mg_disable_connection_keep_alive(conn);
    mg_printf(conn, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
}

#ifdef QUELLON_TEST_HOOKS
std::atomic<CHTTPServer::DispatchFn> g_dispatchForTest{nullptr};
#endif

// The signing manager takes the body over (it releases a large body as soon
// as it is parsed); `body` is null afterwards in that case.
void Dispatch(const char* uri, char*& body, size_t size, int length, char** answer) {
#ifdef QUELLON_TEST_HOOKS
  if (CHTTPServer::DispatchFn stand = g_dispatchForTest.load()) {
    stand(uri, body, length, answer);
    return;
  }
#endif
  if (strcmp(uri, "/vxsign") == 0 || strcmp(uri, "/vxmanager") == 0 || strcmp(uri, "/vxmanager_exp") == 0) {
    VXSIGNOPERMGR::HandleOwnedBody(nullptr, body, size, length, answer);
  } else {
    char context[256] = {0};
    TAVROOPERMGR::HandleOperation(context, body, length, answer);
  }
}

int HandlePost(mg_connection* conn, const char* uri, size_t maxBody) {
  long long declared = DeclaredBodyLength(conn, maxBody);
  LOG::WriteLog("threadFunc - nBodyLen :[%lld]\n", declared);
  if (declared == -2) {
    // Not read, so the connection cannot carry another request.
    mg_disable_connection_keep_alive(conn);
    WriteAnswer(conn, ResultAnswer(30000000, kRequestFailMessage));
    return 1;
  }
  // A length the service cannot read leaves unknown bytes on the
  // connection; they must not be taken for the next request.
  if (declared == -1 && mg_get_header(conn, "Content-Length")) mg_disable_connection_keep_alive(conn);
  size_t length = declared > 0 ? static_cast<size_t>(declared) : 0;
  char* body = static_cast<char*>(calloc(length + 1, 1));
  if (!body) {
    LOG::WriteLog("threadFunc - no memory for a body of [%zu] bytes\n", length);
    mg_disable_connection_keep_alive(conn);
    WriteAnswer(conn, ResultAnswer(30000000, kRequestFailMessage));
    return 1;
  }
  size_t got = 0;
  while (got < length) {
    int n = mg_read(conn, body + got, length - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const bool late = g_tlsRequestRead && g_tlsRequestRead() != 0;
  if (got < length) {
    mg_disable_connection_keep_alive(conn);
    // The request's deadline passed before its body was whole: part of a
    // request is never carried out. (A client that ended its stream early
    // still gets the managers' answer for what it sent.)
    if (late) {
      LOG::WriteLog("threadFunc - body incomplete [%zu] of [%zu] bytes at the deadline, not handled\n", got, length);
      WipeAndFree(body, length + 1);
      return 1;
    }
  }

  // The operation goes deeper than this worker's stack allows, so it runs
  // on a stack the worker keeps for it. Without one it is not run at all:
  // the page gets the internal-error answer, not a service that overflows.
  // The answer is written from the worker's own stack as soon as the
  // operation is done, before the last part of the operation stack's wipe
  // (OperationStack.h).
  struct Call {
    mg_connection* conn;
    const char* uri;
    char*& body;
    size_t size;
    int length;
    char* answer;
    bool answered;
  };
  Call call{conn, uri, body, length + 1, static_cast<int>(got), nullptr, false};
  if (!quellon::service::RunOnOperationStack(
          [](void* p) {
            Call& c = *static_cast<Call*>(p);
            Dispatch(c.uri, c.body, c.size, c.length, &c.answer);
          },
          &call,
          [](void* p) {
            Call& c = *static_cast<Call*>(p);
            WipeAndFree(c.body, c.size);
            c.body = nullptr;
            c.answered = true;
            WriteAnswer(c.conn, c.answer);
          },
          &call)) {
    LOG::WriteLog("threadFunc - no stack for the operation\n");
  }
  if (!call.answered) {
    WipeAndFree(body, length + 1);
    WriteAnswer(conn, call.answer);
  }
  return 1;
}

}  // namespace

#ifdef QUELLON_TEST_HOOKS
void CHTTPServer::SetDispatchForTest(DispatchFn dispatch) { g_dispatchForTest.store(dispatch); }
#endif

CHTTPServer::CHTTPServer() { LOG::Init(); }

CHTTPServer::~CHTTPServer() {
  LOG::WriteLog("~CHTTPServer()\n");
  // Workers log until the server has stopped, so the log closes last.
  onStop();
  LOG::Close();
}

int CHTTPServer::init_ssl(void* sslContext, void* userData) {
  auto* self = static_cast<CHTTPServer*>(userData);
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  if (!self || !ctx || !self->identity_) return -1;
  const auto& cert = self->identity_->CertificateDer();
  const auto& key = self->identity_->KeyDer();
  if (cert.empty() || key.empty() ||
      SSL_CTX_use_certificate_ASN1(ctx, static_cast<int>(cert.size()), cert.data()) != 1 ||
      SSL_CTX_use_PrivateKey_ASN1(EVP_PKEY_RSA, ctx, key.data(), static_cast<long>(key.size())) != 1) {
    char err[256] = {0};
    ERR_error_string_n(ERR_get_error(), err, sizeof err);
    LOG::WriteLog("%s: cannot use sslcert %s", "set_ssl_option", err);
    return -1;
  }
  return 1;
}

std::vector<std::string> CHTTPServer::ServerOptions(const std::string& ports, const std::string& documentRoot) {
  const std::string requestTimeout = std::to_string(quellon::service::kRequestTimeoutMs);
  const std::string keepAliveTimeout = std::to_string(quellon::service::IdleTimeoutSetting());
  // Every option is given, as the server's own defaults differ (50 threads,
  // CORS headers, CGI and SSI patterns, listings of the start folder).
  return {
      "listening_ports", ports,
      "document_root", documentRoot,
      "num_threads", std::to_string(quellon::service::kWorkerThreads),
      // The time-out of each wait while a request is read and its answer
      // written. The server restarts it with every read, so a client that
      // trickles bytes never reaches it: the request as a whole has its
      // deadline in the TLS stand-in, 30 s from its first byte to its last.
      "request_timeout_ms", requestTimeout,
      // A kept-alive POST connection holds its worker while it waits for the
      // next request, so it is closed after a short idle time (the same as
      // before the first request); browsers open a new one when they need
      // it. The server counts this time up to the end of the next request's
      // header lines, so those must come within it too; the whole request
      // still has its deadline.
      "keep_alive_timeout_ms", keepAliveTimeout,
      "enable_keep_alive", "yes",
      // An answer is one write; without this, Nagle's rule holds it behind
      // the TLS session tickets until the client's delayed acknowledgement
      // (some 40 ms on a fresh connection).
      "tcp_nodelay", "1",
      "enable_directory_listing", "no",
      "index_files", "",
      "cgi_pattern", "",
      "cgi2_pattern", "",
      "ssi_pattern", "",
      "put_delete_auth_file", "",
      "access_control_allow_origin", "",
      "access_control_allow_methods", "",
      "access_control_allow_headers", "",
      "access_log_file", "",
      "error_log_file", "",
      "hide_files_patterns", "",
      "url_rewrite_patterns", "",
      "extra_mime_types", "",
      "protect_uri", "",
      "throttle", ""};
}

int CHTTPServer::onStart() {
  if (context_) return 0;
  LOG::WriteLog("CHTTPServer::onStart() in..............\n");

  quellon::service::ListenAddress listen;
  if (!quellon::service::ListenAddressSetting(&listen)) {
    LOG::WriteLog("CHTTPServer::onStart() ---- QUELLON_LISTEN is not a loopback address with a port\n");
    fprintf(stderr, "TavroLocalServer: QUELLON_LISTEN must be a loopback address and port, such as 127.0.0.1:15018\n");
    LOG::WriteLog("CHTTPServer::onStart() ---- Failed to start!\n");
    return -1;
  }
  // [::1] is a loopback address the setting takes, but the web server
  // library may have been built without IPv6 (Debian's is): then it is
  // refused here, saying so, rather than failing later as if the port
  // were taken.
  if (listen.host.size() > 0 && listen.host[0] == '[' && mg_check_feature(8) == 0) {
    LOG::WriteLog("CHTTPServer::onStart() ---- the web server library has no IPv6 for %s\n", listen.host.c_str());
    fprintf(stderr,
            "TavroLocalServer: QUELLON_LISTEN %s:%d cannot be used: the web server library was built without "
            "IPv6; use 127.0.0.1:%d\n",
            listen.host.c_str(), listen.port, listen.port);
    LOG::WriteLog("CHTTPServer::onStart() ---- Failed to start!\n");
    return -1;
  }
  maxBody_ = quellon::service::MaxBodySetting();

  std::string error;
  std::string root = quellon::service::DocumentRootFolder();
  char resolved[PATH_MAX];
  if (!quellon::platform::MakeDirectories(root) || !realpath(root.c_str(), resolved)) {
    error = "cannot create the document root " + root + ": " + strerror(errno);
  } else {
    documentRoot_ = resolved;
  }
  if (error.empty()) {
    identity_.reset(new quellon::service::TlsIdentity());
    if (!identity_->LoadOrCreate(quellon::service::TlsFolder(), &error)) error = "TLS identity: " + error;
  }
  if (error.empty()) {
    SetTlsTimeouts setTimeouts = BindTlsLibraries(&error);
    if (setTimeouts) {
      setTimeouts(quellon::service::HandshakeTimeoutSetting(), quellon::service::IdleTimeoutSetting(),
                  quellon::service::kRequestTimeoutMs);
      g_setTlsStopping(0);
    }
  }
  if (!error.empty()) {
    LOG::WriteLog("CHTTPServer::onStart() ---- %s\n", error.c_str());
    fprintf(stderr, "TavroLocalServer: %s\n", error.c_str());
    LOG::WriteLog("CHTTPServer::onStart() ---- Failed to start!\n");
    identity_.reset();
    return -1;
  }

  std::string ports = listen.ServerPorts();
  const std::vector<std::string> optionTexts = CHTTPServer::ServerOptions(ports, documentRoot_);
  std::vector<const char*> options;
  for (const std::string& text : optionTexts) options.push_back(text.c_str());
  options.push_back(nullptr);
  mg_callbacks callbacks;
  memset(&callbacks, 0, sizeof callbacks);
  callbacks.begin_request = &CHTTPServer::begin_request_handler;
  callbacks.init_ssl = &CHTTPServer::init_ssl;

  mg_init_data init;
  memset(&init, 0, sizeof init);
  init.callbacks = &callbacks;
  init.user_data = this;
  init.configuration_options = options.data();
  unsigned failure = 0;
  char why[256] = {0};
  mg_error_data errorData;
  memset(&errorData, 0, sizeof errorData);
  errorData.code = &failure;
  errorData.text = why;
  errorData.text_buffer_size = sizeof why;
  context_ = mg_start2(&init, &errorData);
  // The TLS context holds its own copy of the key now.
  identity_->ForgetKey();
  if (!context_) {
    // The library's text says which step failed; when it was taking the
    // address, the system's text says why.
    std::string cause = why[0] ? why : "the web server did not start";
    const std::string system = ListenFailure(listen);
    if (!system.empty()) cause += " (" + system + ")";
    LOG::WriteLog("CHTTPServer::onStart() ---- %s\n", cause.c_str());
    LOG::WriteLog("CHTTPServer::onStart() ---- Failed to start!\n");
    fprintf(stderr, "TavroLocalServer: could not start HTTPS on %s: %s\n", ports.substr(0, ports.size() - 1).c_str(),
            cause.c_str());
    return -1;
  }
  LOG::WriteLog("CHTTPServer::onStart() ---- Started!\n");
  return 0;
}

int CHTTPServer::onStop() {
  if (context_) {
    LOG::WriteLog("CHTTPServer::onStop() ---- \n");
    // Workers still waiting for a handshake or a first request let go now;
    // the server waits for all of them.
    if (g_setTlsStopping) g_setTlsStopping(1);
    mg_stop(context_);
    context_ = nullptr;
  }
  return 0;
}

int CHTTPServer::begin_request_handler(mg_connection* conn) {
  if (!conn) return 0;
  LOG::WriteLog("CHTTPServer::begin_request_handler In...\n");
  const mg_request_info* info = mg_get_request_info(conn);
  if (!info) {
    LOG::WriteLog("CHTTPServer::begin_request_handler ERROR...\n");
    return 0;
  }
  const char* uri = info->local_uri ? info->local_uri : info->request_uri;
  const char* method = info->request_method ? info->request_method : "";
  LOG::WriteLog("CHTTPServer::begin_request_handler URL:[%s]. method : [%s]\n", uri ? uri : "", method);
  auto* self = static_cast<CHTTPServer*>(mg_get_user_data(mg_get_context(conn)));

  if (IsPost(method)) return HandlePost(conn, uri ? uri : "", self ? self->maxBody_ : 0);

  // Only POST connections are kept for another request.
  mg_disable_connection_keep_alive(conn);
  LOG::WriteLog("CHTTPServer::begin_request_handler GET %s\n", uri ? uri : "");
  if (uri && strlen(uri) >= 4) {
    if (strncmp(uri, "/VER", 4) == 0) {
      WriteVersion(conn, info->query_string);
      return 1;
    }
    if (strncmp(uri, "/TVR", 4) == 0) {
      WriteResource(conn, "/TVR", "image/png", imgdata, imgdataLen);
      return 1;
    }
    if (strncmp(uri, "/json2.js", 9) == 0) {
      WriteResource(conn, "/json2.js", "application/x-javascript", json2Script, json2ScriptLen);
      return 1;
    }
    LOG::WriteLog("undefined URI:[%s]\n", uri);
  }
  bool readsFiles = strcmp(method, "GET") == 0 || strcmp(method, "HEAD") == 0;
  if (readsFiles && self && IsDirectoryUnderRoot(self->documentRoot_, uri)) {
    WriteBridgePage(conn);
    return 1;
  }
  return 0;
}
