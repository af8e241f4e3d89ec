// The service next to what it is built on, in the same run:
// - MakeP7SignedData of 1 KB with the selected set (a fresh wrapper, the
//   signature, its self-check and the Base64 coding) against
//   QLT_CMS_SignedData plus QLT_CMS_VerifySignedData on one long-lived
//   context; x_time = toolkit object time / direct time, target at most 1.2
//   (thread CPU time).
// - A GetVersion round trip on a fresh HTTPS connection (TCP connect, full
//   TLS handshake, the POST, the whole answer read, the connection closed),
//   made by an OpenSSL client, to the service's front end started in this
//   process (with a temporary QUELLON_HOME) against the same to a minimal
//   web server in this process with the same TLS identity and options, whose
//   handler reads the body and writes a fixed answer (the service's own, as
//   first received) in one write. Each timed round trip to the service is
//   paired with one to the minimal server; x_time = median service time /
//   median minimal server time, target at most 1.5 (wall time).
// - How long a normal GetVersion round trip on a fresh connection waits
//   while 20 or 40 other connections trickle a request body (one byte every
//   2 s, as a local process might to hold the server's workers); each
//   such request is closed at its 30 s deadline, which the wait aims not to
//   exceed. Reported in seconds, with no reference beside it.
// - How long a GetVersion and a GetSignDataP7 (each on a fresh connection)
//   wait while 50 connections trickle their header lines and 20
//   IssueCertificate requests wait on a CA that accepts and never answers,
//   beside the same requests without load; aim under 1 s each.
// Ratios are printed with their targets at exit; nothing here asserts speed.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <json/json.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchRuns.h"
#include "CHTTPServer.h"
#include "Platform.h"
#include "QLToolkit.h"
#include "QLWTAPIs.h"
#include "ServiceSettings.h"
#include "SigningBenchFixture.h"
#include "TlsIdentity.h"

namespace {

using benchfx::Bytes;
using benchfx::CpuNanos;
using benchfx::FreeLoopbackPort;
using benchfx::PerIteration;

const char kPassword[] = "bench-password";

// Our time over the reference's per row, printed with its target at exit.
struct Ratios {
  std::mutex mu;
  std::map<std::string, std::pair<double, double>> rows;  // ratio, target
  void put(const std::string& name, double ratio, double target) {
    std::lock_guard<std::mutex> l(mu);
    rows[name] = {ratio, target};
  }
  ~Ratios() {
    if (rows.empty()) return;
    std::printf("\n%-40s %9s\n", "Service", "x time");
    for (const auto& r : rows)
      std::printf("%-40s %9.2f   (target <= %.1f: %s)\n", r.first.c_str(), r.second.first, r.second.second,
                  r.second.first <= r.second.second ? "met" : "missed");
    std::fflush(stdout);
  }
};
Ratios gRatios;

// Absolute waits, printed at exit beside the request deadline they aim at.
struct Waits {
  std::mutex mu;
  std::map<std::string, double> rows;
  void put(const std::string& name, double seconds) {
    std::lock_guard<std::mutex> l(mu);
    rows[name] = seconds;
  }
  ~Waits() {
    if (rows.empty()) return;
    std::printf("\n%-50s %9s\n", "Service under trickling connections", "wait s");
    for (const auto& r : rows)
      std::printf("%-50s %9.1f   (aim <= 30 s, the request deadline: %s)\n", r.first.c_str(), r.second,
                  r.second <= 30.0 ? "met" : "missed");
    std::fflush(stdout);
  }
};
Waits gWaits;

double& directSignVerify() {
  static double t = 0;
  return t;
}

struct Fixture {
  Bytes cert, keyFile, document;
};

const Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    benchfx::SigningIdentity id = benchfx::MakeSigningIdentity("service", kPassword);
    x.cert = id.cert;
    x.keyFile = id.keyFile;
    x.document.resize(1024);
    for (size_t i = 0; i < x.document.size(); ++i) x.document[i] = static_cast<unsigned char>(i * 5 + 3);
    return x;
  }();
  return f;
}

void BM_Service_SignedData1K_QLT_SignAndVerify(benchmark::State& state) {
  const Fixture& f = fixture();
  Bytes cert = f.cert, key = f.keyFile, doc = f.document;
  _QLT_API_CTX* c = nullptr;
  QLT_API_InitAPI(&c, nullptr);
  double start = CpuNanos();
  for (auto _ : state) {
    void* out = nullptr;
    unsigned int len = 0;
    int rc = QLT_CMS_SignedData(c, 1100, 70, (unsigned char*)kPassword, int(sizeof kPassword - 1), cert.data(),
                                int(cert.size()), key.data(), int(key.size()), doc.data(), int(doc.size()), &out, &len);
    if (rc != 0) state.SkipWithError("QLT_CMS_SignedData failed");
    void* content = nullptr;
    unsigned int contentLength = 0;
    if (QLT_CMS_VerifySignedData(c, static_cast<unsigned char*>(out), int(len), &content, &contentLength) != 0)
      state.SkipWithError("QLT_CMS_VerifySignedData failed");
    QLT_API_Free(&content);
    QLT_API_Free(&out);
  }
  directSignVerify() = PerIteration(start, state);
  QLT_API_FinishAPI(&c);
}

void BM_Service_SignedData1K_MakeP7SignedData(benchmark::State& state) {
  const Fixture& f = fixture();
  qlwtoolkitV2::QLWP_CertList_tag set;
  set.signCert = f.cert;
  set.signKey.Assign(reinterpret_cast<const char*>(f.keyFile.data()), f.keyFile.size());
  g_qlwtoolkit.certInfo().setCurrentUserCert(&set);
  g_qlwtoolkit.certInfo().setPasswd(kPassword);
  double start = CpuNanos();
  for (auto _ : state) {
    const std::string b64 = g_qlwtoolkit.MakeP7SignedData(f.document.data(), int(f.document.size()), 70);
    if (b64.empty()) state.SkipWithError("MakeP7SignedData failed");
    benchmark::DoNotOptimize(b64.data());
  }
  double ours = PerIteration(start, state);
  g_qlwtoolkit.certInfo().ClearUserCertInfo();
  if (directSignVerify() > 0) {
    state.counters["x_time"] = ours / directSignVerify();
    state.counters["target_max"] = 1.2;
    gRatios.put("MakeP7SignedData 1 KB", ours / directSignVerify(), 1.2);
  }
}

// ---- GetVersion over a fresh HTTPS connection ----

const char kVersionBody[] = R"({"sessionID":"bench","operation":"GetVersion"})";

// The minimal server: every request's body is read, then the fixed answer
// goes out in one write.
struct MinimalServer {
  mg_context* context = nullptr;
  Bytes cert, key;
  std::string answer;

  static int InitTls(void* sslContext, void* userData) {
    auto* self = static_cast<MinimalServer*>(userData);
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    if (SSL_CTX_use_certificate_ASN1(ctx, int(self->cert.size()), self->cert.data()) != 1 ||
        SSL_CTX_use_PrivateKey_ASN1(EVP_PKEY_RSA, ctx, self->key.data(), long(self->key.size())) != 1)
      return -1;
    return 1;
  }

  static int Answer(mg_connection* conn) {
    auto* self = static_cast<MinimalServer*>(mg_get_user_data(mg_get_context(conn)));
    char buf[4096];
    while (mg_read(conn, buf, sizeof buf) > 0) {
    }
    mg_write(conn, self->answer.data(), self->answer.size());
    return 1;
  }
};

struct HttpsPair {
  std::string home;
  int servicePort = -1, minimalPort = -1;
  std::unique_ptr<CHTTPServer> service;
  MinimalServer minimal;
  SSL_CTX* client = nullptr;
  bool ready = false;
  std::string why;

  HttpsPair() {
    char tmpl[] = "/tmp/qlbench_https_XXXXXX";
    if (!mkdtemp(tmpl)) {
      why = "no temporary home";
      return;
    }
    home = tmpl;
    servicePort = FreeLoopbackPort();
    minimalPort = FreeLoopbackPort();
    setenv("QUELLON_HOME", home.c_str(), 1);
    setenv("QUELLON_LISTEN", ("127.0.0.1:" + std::to_string(servicePort)).c_str(), 1);
    // Started as the program starts it; this also binds the web server's TLS
    // libraries, which the minimal server then shares.
    service.reset(new CHTTPServer());
    if (service->onStart() != 0) {
      why = "the service did not start";
      return;
    }
    quellon::service::TlsIdentity identity;
    if (!identity.LoadOrCreate(quellon::service::TlsFolder(), &why)) return;
    minimal.cert = identity.CertificateDer();
    minimal.key = identity.KeyDer();

    client = SSL_CTX_new(TLS_client_method());
    // One protocol version and cipher suite for both servers.
    SSL_CTX_set_min_proto_version(client, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(client, TLS1_3_VERSION);
    SSL_CTX_set_ciphersuites(client, "TLS_AES_128_GCM_SHA256");
    // Every connection makes a full handshake.
    SSL_CTX_set_session_cache_mode(client, SSL_SESS_CACHE_OFF);

    // The minimal server answers what the service answers.
    if (!RoundTrip(servicePort, &minimal.answer)) {
      why = "no answer from the service";
      return;
    }
    std::string ports = "127.0.0.1:" + std::to_string(minimalPort) + "s";
    std::string root = home + "/minimal-root";
    quellon::platform::MakeDirectories(root);
    // The service's own options.
    const std::vector<std::string> optionTexts = CHTTPServer::ServerOptions(ports, root);
    std::vector<const char*> options;
    for (const std::string& text : optionTexts) options.push_back(text.c_str());
    options.push_back(nullptr);
    mg_callbacks callbacks;
    memset(&callbacks, 0, sizeof callbacks);
    callbacks.begin_request = &MinimalServer::Answer;
    callbacks.init_ssl = &MinimalServer::InitTls;
    minimal.context = mg_start(&callbacks, &minimal, options.data());
    std::string check;
    if (!minimal.context || !RoundTrip(minimalPort, &check) || check != minimal.answer) {
      why = "the minimal server did not answer";
      return;
    }
    // Both servers' workers and code paths are warm before either is timed.
    for (int i = 0; i < 20; ++i) {
      if (!RoundTrip(servicePort, &check) || !RoundTrip(minimalPort, &check)) {
        why = "a warm-up round trip failed";
        return;
      }
    }
    ready = true;
  }

  ~HttpsPair() {
    if (minimal.context) mg_stop(minimal.context);
    service.reset();
    if (client) SSL_CTX_free(client);
    OPENSSL_cleanse(minimal.key.data(), minimal.key.size());
    if (!home.empty()) std::system(("rm -rf " + home).c_str());
  }

  // Connects, shakes hands, posts the request and reads the whole answer
  // (header lines and Content-Length bytes of body).
  bool RoundTrip(int port, std::string* answer, int timeoutSeconds = 10) const {
    return RoundTrip(port, kVersionBody, answer, timeoutSeconds);
  }

  bool RoundTrip(int port, const std::string& body, std::string* answer, int timeoutSeconds) const {
    int fd = benchfx::ConnectLoopback(port, timeoutSeconds);
    if (fd < 0) return false;
    bool ok = false;
    SSL* ssl = SSL_new(client);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) ok = WriteRequestReadAnswer(ssl, body, answer);
    if (ssl) {
      if (ok) SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    close(fd);
    return ok;
  }

  static bool WriteRequestReadAnswer(SSL* ssl, const std::string& body, std::string* answer) {
    const std::string request = "POST /vxsign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    if (SSL_write(ssl, request.data(), int(request.size())) != int(request.size())) return false;
    answer->clear();
    size_t headerEnd = std::string::npos, total = 0;
    char buf[4096];
    while (headerEnd == std::string::npos || answer->size() < total) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return false;
      answer->append(buf, size_t(n));
      if (headerEnd == std::string::npos) {
        headerEnd = answer->find("\r\n\r\n");
        if (headerEnd == std::string::npos) continue;
        const char* field = strcasestr(answer->c_str(), "\r\nContent-Length:");
        if (!field || size_t(field - answer->c_str()) > headerEnd) return false;
        total = headerEnd + 4 + std::strtoul(field + 17, nullptr, 10);
      }
    }
    return answer->size() == total;
  }
};

HttpsPair* httpsPair() {
  static HttpsPair p;
  return &p;
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The minimal server alone, for its absolute figure.
void BM_Service_HttpsGetVersionFresh_MinimalServer(benchmark::State& state) {
  HttpsPair* p = httpsPair();
  if (!p->ready) {
    state.SkipWithError(p->why.c_str());
    return;
  }
  std::string answer;
  for (auto _ : state) {
    if (!p->RoundTrip(p->minimalPort, &answer)) {
      state.SkipWithError("the round trip failed");
      break;
    }
  }
}

// The service's round trips are timed; each one is paired with one to the
// minimal server (in turn before and after it), so that both see the same
// load on a shared machine. The ratio is that of the two medians.
void BM_Service_HttpsGetVersionFresh_Service(benchmark::State& state) {
  HttpsPair* p = httpsPair();
  if (!p->ready) {
    state.SkipWithError(p->why.c_str());
    return;
  }
  std::string answer;
  std::vector<double> ours, reference;
  bool referenceFirst = true;
  for (auto _ : state) {
    double t0 = Seconds();
    bool ok = p->RoundTrip(referenceFirst ? p->minimalPort : p->servicePort, &answer);
    double t1 = Seconds();
    ok = ok && p->RoundTrip(referenceFirst ? p->servicePort : p->minimalPort, &answer);
    double t2 = Seconds();
    if (!ok) {
      state.SkipWithError("the round trip failed");
      break;
    }
    double service = referenceFirst ? t2 - t1 : t1 - t0;
    ours.push_back(service);
    reference.push_back(referenceFirst ? t1 - t0 : t2 - t1);
    state.SetIterationTime(service);
    referenceFirst = !referenceFirst;
  }
  double r = Median(reference);
  if (r > 0) {
    double ratio = Median(ours) / r;
    state.counters["x_time"] = ratio;
    state.counters["target_max"] = 1.5;
    gRatios.put("GetVersion, fresh HTTPS connection", ratio, 1.5);
  }
}

// Connections that each send the header lines of a POST and then its body
// one byte every 2 s (or, with headers, the request line and then header
// bytes one every 2 s), until they are closed or stopped.
class Tricklers {
 public:
  Tricklers(const HttpsPair& pair, int count, bool headers = false) : headers_(headers) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this, &pair] { Trickle(pair); });
  }
  ~Tricklers() {
    stop_ = true;
    {
      // Connections still queued behind busy workers wait in their
      // handshake: shutting their sockets ends the wait.
      std::lock_guard<std::mutex> l(mu_);
      for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : threads_) t.join();
  }
  int Trickling() const { return trickling_; }

 private:
  void Trickle(const HttpsPair& pair) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    timeval tv{120, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    {
      std::lock_guard<std::mutex> l(mu_);
      fds_.push_back(fd);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(pair.servicePort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SSL* ssl = nullptr;
    if (!stop_ && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      ssl = SSL_new(pair.client);
      SSL_set_fd(ssl, fd);
      const std::string head = headers_ ? "POST /vxsign HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "
                                        : "POST /vxsign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n";
      if (!stop_ && SSL_connect(ssl) == 1 && SSL_write(ssl, head.data(), int(head.size())) == int(head.size())) {
        ++trickling_;
        while (!stop_ && SSL_write(ssl, "x", 1) == 1) {
          for (int i = 0; i < 20 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      }
    }
    if (ssl) SSL_free(ssl);
    std::lock_guard<std::mutex> l(mu_);
    fds_.erase(std::find(fds_.begin(), fds_.end(), fd));
    close(fd);
  }

  const bool headers_;
  std::atomic<bool> stop_{false};
  std::atomic<int> trickling_{0};
  std::mutex mu_;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
};

// One normal request while range(0) connections trickle; the wait in
// seconds is the row's figure.
void BM_Service_GetVersionWhileConnectionsTrickle(benchmark::State& state) {
  HttpsPair* p = httpsPair();
  if (!p->ready) {
    state.SkipWithError(p->why.c_str());
    return;
  }
  for (auto _ : state) {
    Tricklers tricklers(*p, static_cast<int>(state.range(0)));
    // The first ones have taken their workers.
    for (int i = 0; i < 100 && tricklers.Trickling() < 20; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string answer;
    const double t0 = Seconds();
    const bool ok = p->RoundTrip(p->servicePort, &answer, 120);
    const double waited = Seconds() - t0;
    state.SetIterationTime(waited);
    if (!ok) {
      state.SkipWithError("the normal request was not answered");
      break;
    }
    state.counters["wait_s"] = waited;
    state.counters["deadline_s"] = 30;
    gWaits.put("GetVersion while " + std::to_string(state.range(0)) + " connections trickle", waited);
  }
}

// ---- Normal requests while outside waits hang and headers trickle ----

// A listener on 127.0.0.1 that accepts and never answers: a CA gone silent.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 64) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        std::lock_guard<std::mutex> l(mu_);
        peers_.push_back(peer);
      }
    });
  }
  ~SilentListener() { Stop(); }
  // Hanging up ends every exchange still waiting.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> l(mu_);
    for (int fd : peers_) close(fd);
    peers_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int Port() const { return port_; }
  size_t Accepted() {
    std::lock_guard<std::mutex> l(mu_);
    return peers_.size();
  }

 private:
  int fd_ = -1;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<int> peers_;
  std::thread thread_;
};

// Each normal request's wait under load beside its wait without load.
struct LoadedWaits {
  std::mutex mu;
  std::map<std::string, std::pair<double, double>> rows;  // no load, loaded
  void put(const std::string& name, double idle, double loaded) {
    std::lock_guard<std::mutex> l(mu);
    rows[name] = {idle, loaded};
  }
  ~LoadedWaits() {
    if (rows.empty()) return;
    std::printf("\n%-64s %9s %9s\n", "Service, 50 connections trickling header lines, 20 CA issues hanging",
                "no load s", "loaded s");
    for (const auto& r : rows)
      std::printf("%-64s %9.3f %9.3f   (aim < 1 s: %s)\n", r.first.c_str(), r.second.first, r.second.second,
                  r.second.second < 1.0 ? "met" : "missed");
    std::fflush(stdout);
  }
};
LoadedWaits gLoadedWaits;

Json::Value ParseAnswer(const std::string& answer) {
  Json::Value v;
  const size_t blank = answer.find("\r\n\r\n");
  if (blank != std::string::npos) Json::Reader().parse(answer.substr(blank + 4), v, false);
  return v;
}

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, v);
}

// A password as the page's keyboard form 0 sends it: Base64 of a CMS
// EnvelopedData to the certificate the service hands out for that form.
std::string KeyboardField(const HttpsPair& p, const std::string& text) {
  std::string answer;
  if (!p.RoundTrip(p.servicePort, R"({"sessionID":"b","operation":"GetCertForKeyboardEncrypt","seckeyboard":0})",
                   &answer, 30))
    return std::string();
  std::string pem = ParseAnswer(answer)["pub"].asString();
  const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
  if (pem.compare(0, begin.size(), begin) != 0 || pem.find(end) == std::string::npos) return std::string();
  const std::string b64 = pem.substr(begin.size(), pem.find(end) - begin.size());
  Bytes der(b64.size());
  const int n = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(b64.data()), int(b64.size()));
  if (n <= 0) return std::string();
  const unsigned char* q = der.data();
  X509* cert = d2i_X509(nullptr, &q, n);
  std::string field;
  STACK_OF(X509)* to = sk_X509_new_null();
  BIO* in = BIO_new_mem_buf(text.data(), int(text.size()));
  CMS_ContentInfo* cms = nullptr;
  if (cert && to && in && sk_X509_push(to, cert) > 0)
    cms = CMS_encrypt(to, in, EVP_des_ede3_cbc(), CMS_BINARY);
  unsigned char* out = nullptr;
  const int length = cms ? i2d_CMS_ContentInfo(cms, &out) : 0;
  if (length > 0) {
    field.resize(4 * ((size_t(length) + 2) / 3) + 1);
    field.resize(size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&field[0]), out, length)));
  }
  OPENSSL_free(out);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  sk_X509_pop_free(to, X509_free);
  return field;
}

// A hard-disk set signed by a bench CA with the national PKI's user policy,
// its key under kPassword, in the service's store.
bool MakeStoreSet(const std::string& home) {
  const std::string set = home + "/Library/Preferences/NPKI/Korvel/USER/cn=bench-outside,o=Korvel,c=KR";
  const std::string d = home + "/outside-fixture/";
  const std::string cmd =
      "mkdir -p '" + set + "' " + d + " && cd " + d +
      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=BenchCA/O=Korvel/C=KR"
      " -days 30 -addext basicConstraints=critical,CA:TRUE 2>/dev/null"
      " && openssl req -newkey rsa:2048 -nodes -keyout sign.key -out sign.csr"
      " -subj /CN=bench-outside/O=Korvel/C=KR 2>/dev/null"
      " && printf 'keyUsage=critical,digitalSignature,nonRepudiation\\ncertificatePolicies=1.2.410.200004.5.4.1.1\\n'"
      " > sign.ext"
      " && openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile sign.ext"
      " -outform DER -out '" + set + "/signCert.der' 2>/dev/null"
      " && openssl pkcs8 -topk8 -v2 seed-cbc -v2prf hmacWithSHA1 -provider legacy -provider default"
      " -in sign.key -outform DER -passout pass:" + std::string(kPassword) + " -out '" + set + "/signPri.key'"
      " && rm -rf " + d;
  return std::system(cmd.c_str()) == 0;
}

// Wall seconds of one request on a fresh connection; -1 when unanswered
// or answered with another result than 0.
double TimedRequest(const HttpsPair& p, const std::string& body) {
  std::string answer;
  const double t0 = Seconds();
  const bool ok = p.RoundTrip(p.servicePort, body, &answer, 120);
  const double t = Seconds() - t0;
  return ok && ParseAnswer(answer)["resultCode"].asInt() == 0 ? t : -1;
}

// A signature as a page asks for it: the list, then GetSignDataP7 of its
// first set. The signing request alone is timed.
double TimedSignature(const HttpsPair& p, const std::string& pwdField) {
  std::string answer;
  if (!p.RoundTrip(p.servicePort, R"({"sessionID":"b","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI"})",
                   &answer, 120) ||
      ParseAnswer(answer)["certcnt"].asInt() < 1)
    return -1;
  Json::Value sign;
  sign["sessionID"] = "b";
  sign["operation"] = "GetSignDataP7";
  sign["index"] = 1;
  sign["inCon"] = 1;
  sign["options"]["seckeyboard"] = 0;
  sign["pwd"] = pwdField;
  sign["input"]["inputdata"]["plaintype"] = 0;
  sign["input"]["inputdata"]["plaintext"] = "aGVsbG8gd29ybGQ=";
  return TimedRequest(p, Compact(sign));
}

// A GetVersion and a GetSignDataP7, each on a fresh connection, first
// without load, then while 50 connections trickle their header lines and
// 20 IssueCertificate requests wait on a CA that accepts and never answers.
void BM_Service_NormalRequestsWhileOutsideWaitsAndHeadersTrickle(benchmark::State& state) {
  HttpsPair* p = httpsPair();
  if (!p->ready) {
    state.SkipWithError(p->why.c_str());
    return;
  }
  if (!MakeStoreSet(p->home)) {
    state.SkipWithError("the store set could not be made");
    return;
  }
  const std::string pwd = KeyboardField(*p, kPassword);
  const std::string newPwd = KeyboardField(*p, "Quellon-issue-2026!");
  if (pwd.empty() || newPwd.empty()) {
    state.SkipWithError("no keyboard field");
    return;
  }
  const std::string version = kVersionBody;
  for (auto _ : state) {
    const double idleVersion = TimedRequest(*p, version);
    const double idleSign = TimedSignature(*p, pwd);
    double loadedVersion = -1, loadedSign = -1;
    size_t waitingOnCA = 0;
    int trickling = 0;
    {
      SilentListener ca;
      Json::Value issue;
      issue["sessionID"] = "i";
      issue["operation"] = "IssueCertificate";
      issue["ip"] = "127.0.0.1";
      issue["port"] = ca.Port();
      issue["refnum"] = "1234";
      issue["authcode"] = "5678";
      issue["device"] = 5;
      issue["options"]["seckeyboard"] = 0;
      issue["newpwd"] = newPwd;
      issue["newrepwd"] = newPwd;
      const std::string issueBody = Compact(issue);
      std::vector<std::thread> issues;
      for (int i = 0; i < 20; ++i)
        issues.emplace_back([p, &issueBody] {
          std::string answer;
          p->RoundTrip(p->servicePort, issueBody, &answer, 120);
        });
      for (int i = 0; i < 100 && ca.Accepted() < 16; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      {
        Tricklers tricklers(*p, 50, true);
        for (int i = 0; i < 100 && tricklers.Trickling() < 50; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        loadedVersion = TimedRequest(*p, version);
        loadedSign = TimedSignature(*p, pwd);
        waitingOnCA = ca.Accepted();
        trickling = tricklers.Trickling();
      }
      // The CA hangs up: the waiting issues end.
      ca.Stop();
      for (std::thread& t : issues) t.join();
    }
    if (idleVersion < 0 || idleSign < 0 || loadedVersion < 0 || loadedSign < 0) {
      state.SkipWithError("a normal request failed");
      break;
    }
    state.SetIterationTime(loadedVersion);
    state.counters["getversion_s"] = loadedVersion;
    state.counters["getversion_noload_s"] = idleVersion;
    state.counters["signp7_s"] = loadedSign;
    state.counters["signp7_noload_s"] = idleSign;
    // The load that was in place: issues the CA held, connections trickling.
    state.counters["issues_waiting"] = double(waitingOnCA);
    state.counters["trickling"] = trickling;
    gLoadedWaits.put("GetVersion, fresh connection", idleVersion, loadedVersion);
    gLoadedWaits.put("GetSignDataP7 (1 set, 11 bytes), fresh connection", idleSign, loadedSign);
  }
}

}  // namespace

BENCHMARK(BM_Service_SignedData1K_QLT_SignAndVerify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Service_SignedData1K_MakeP7SignedData)->Unit(benchmark::kMillisecond);
// A fresh connection costs a few milliseconds (an RSA-2048 handshake on
// each side): a fixed count keeps the pass short, whatever the minimum time.
BENCHMARK(BM_Service_HttpsGetVersionFresh_MinimalServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchfx::Iterations(200));
BENCHMARK(BM_Service_HttpsGetVersionFresh_Service)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(benchfx::Iterations(200));
// Each pass holds the service for up to a minute: one pass per count.
// One pass: the figures are waits beside their no-load ones.
BENCHMARK(BM_Service_NormalRequestsWhileOutsideWaitsAndHeadersTrickle)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_Service_GetVersionWhileConnectionsTrickle)
    ->Arg(20)
    ->Arg(40)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);
