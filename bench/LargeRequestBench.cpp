// One large GetSignDataP7 (a 64 MiB body: 48 MiB of content as Base64,
// attached) through the service's front end over HTTPS, with the figure
// that bounds how large a body the service can take: the peak resident
// memory (VmHWM) of the process that served it, over the body's size
// (target at most 3). Each measurement starts a fresh child (this program
// again, "--service-memory-child"), which runs the front end on a store in
// a temporary home and reports its own VmHWM before and after the request,
// so nothing else this program did counts. The time is that of the same
// request (the POST written, the whole answer read); while it runs other
// connections keep asking GET /VER and POST GetVersion, and the answers
// they got are counted (with the longest wait of a POST).
// Nothing here asserts a figure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "CHTTPServer.h"
#include "SigningBenchFixture.h"

int QLBench_ServiceMemoryChild();

namespace {

const char kPassword[] = "bench-password";
const char kListRequest[] = R"({"sessionID":"bench","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI"})";
constexpr size_t kBodyTarget = size_t(64) << 20;

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

std::string Base64(const unsigned char* p, size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int w = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), p, int(n));
  out.resize(size_t(w));
  return out;
}

// One request on a fresh TLS connection; the whole answer, empty on failure.
std::string Exchange(SSL_CTX* ctx, int port, const std::string& request, int timeoutSeconds) {
  int fd = benchfx::ConnectLoopback(port, timeoutSeconds);
  if (fd < 0) return std::string();
  std::string answer;
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  bool ok = SSL_connect(ssl) == 1;
  for (size_t at = 0; ok && at < request.size();) {
    int n = SSL_write(ssl, request.data() + at, int(std::min<size_t>(request.size() - at, 1 << 20)));
    if (n <= 0) ok = false;
    else at += size_t(n);
  }
  size_t headerEnd = std::string::npos, total = 0;
  std::vector<char> buf(1 << 16);
  while (ok && (headerEnd == std::string::npos || answer.size() < total)) {
    int n = SSL_read(ssl, buf.data(), int(buf.size()));
    if (n <= 0) {
      // GET answers end with the connection.
      if (headerEnd == std::string::npos || total != 0) ok = false;
      break;
    }
    answer.append(buf.data(), size_t(n));
    if (headerEnd == std::string::npos && (headerEnd = answer.find("\r\n\r\n")) != std::string::npos) {
      const char* field = strcasestr(answer.c_str(), "\r\nContent-Length:");
      if (field && size_t(field - answer.c_str()) < headerEnd)
        total = headerEnd + 4 + std::strtoul(field + 17, nullptr, 10);
    }
  }
  if (!ok) answer.clear();
  SSL_free(ssl);
  close(fd);
  return answer;
}

std::string BodyOf(const std::string& answer) {
  size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

std::string Post(const std::string& body) {
  return "POST /vxsign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The child: the front end on the temporary home it was given, commanded
// line by line on stdin ("hwm" reports VmHWM in kB, anything else ends it).
struct Child {
  pid_t pid = -1;
  FILE* to = nullptr;
  FILE* from = nullptr;
  int port = -1;

  bool Start(const std::string& home) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    port = benchfx::FreeLoopbackPort();
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      setenv("QUELLON_HOME", home.c_str(), 1);
      setenv("QUELLON_LISTEN", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
      execl("/proc/self/exe", "quellon_bench", "--service-memory-child", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = fdopen(in[1], "w");
    from = fdopen(out[0], "r");
    return pid > 0 && Line() == "ready";
  }
  std::string Line() {
    char buf[256] = {0};
    if (!from || !fgets(buf, sizeof buf, from)) return std::string();
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  long Hwm() {
    if (!to) return -1;
    std::fputs("hwm\n", to);
    std::fflush(to);
    return std::atol(Line().c_str());
  }
  ~Child() {
    if (to) {
      std::fputs("quit\n", to);
      std::fclose(to);
    }
    if (from) std::fclose(from);
    if (pid > 0) {
      int status = 0;
      for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(100000);
      if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
    }
  }
};

// warm: before the measured request the child serves a few smaller signing
// requests (256 KiB, 4 MiB and 16 MiB of content), as a service that has been
// running a while has; what they left in the allocator counts in its peak.
void ServiceGetSignDataP7(benchmark::State& state, bool warm) {
  char tmpl[] = "/tmp/qlbench_large_XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary home");
    return;
  }
  const std::string home = tmpl;
  benchfx::SigningIdentity id = benchfx::MakeSigningIdentity("large", kPassword);
  const std::string set = home + "/Library/Preferences/NPKI/BenchCA/USER/cn=bench";
  std::system(("mkdir -p '" + set + "'").c_str());
  std::ofstream(set + "/signCert.der", std::ios::binary).write(reinterpret_cast<const char*>(id.cert.data()),
                                                                 std::streamsize(id.cert.size()));
  std::ofstream(set + "/signPri.key", std::ios::binary).write(reinterpret_cast<const char*>(id.keyFile.data()),
                                                                std::streamsize(id.keyFile.size()));

  // 48 MiB of content, filling a 64 MiB body with the request's other
  // members; the password goes in as the page's vendor-1 keyboard field,
  // made for each child's key.
  const std::string head1 = R"({"sessionID":"bench","operation":"GetSignDataP7","index":1,)"
                            R"("options":{"seckeyboard":1},"pwd":")";
  const std::string head2 = R"(","inCon":1,"input":{"inputdata":{"plaintype":0,"plaintext":")";
  const std::string tail = "\"}}}";
  const size_t fieldSize = 600;  // about what an RSA-2048 field takes
  std::vector<unsigned char> content((kBodyTarget - head1.size() - fieldSize - head2.size() - tail.size()) / 4 * 3);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  const std::string contentB64 = Base64(content.data(), content.size());
  content = {};
  double bodySize = 0;

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  double peak = 0, baseline = 0, seconds = 0, answered = 0, answeredPosts = 0, postWait = 0;
  for (auto _ : state) {
    Child child;
    if (!child.Start(home)) {
      state.SkipWithError("the service child did not start");
      break;
    }
    const std::string listed = Exchange(ctx, child.port, Post(kListRequest), 60);
    if (listed.find("\"certcnt\" : 1") == std::string::npos) {
      state.SkipWithError("the bench store was not listed");
      break;
    }
    const std::string key = BodyOf(Exchange(
        ctx, child.port,
        Post(R"({"sessionID":"bench","operation":"GetCertForKeyboardEncrypt","options":{"seckeyboard":1}})"), 60));
    Json::Value keyReply;
    Json::Reader().parse(key, keyReply, false);
    std::ofstream(home + "/keyboard.pem") << keyReply["pub"].asString();
    std::string field;
    const std::string command = std::string("/usr/bin/python3 ") + QUELLON_SOURCE_DIR +
                                "/webtoolkit/testdata/keyboard_field.py rsa " + home + "/keyboard.pem " + kPassword;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) field.append(buf, n);
      pclose(p);
    }
    while (!field.empty() && (field.back() == '\n' || field.back() == '\r')) field.pop_back();
    if (field.empty()) {
      state.SkipWithError("no keyboard field for the password");
      break;
    }
    if (warm) {
      std::string failed;
      for (size_t chars : {size_t(256) << 10, size_t(4) << 20, size_t(16) << 20}) {
        // Each signing ends with the certificate list cleared, as a page sees it.
        Exchange(ctx, child.port, Post(kListRequest), 60);
        const std::string answer =
            Exchange(ctx, child.port, Post(head1 + field + head2 + contentB64.substr(0, chars) + tail), 600);
        if (failed.empty() && answer.find("\"resultCode\" : 0") == std::string::npos)
          failed = "a warm-up signing failed: " + BodyOf(answer).substr(0, 300);
      }
      if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        break;
      }
    }
    if (warm) Exchange(ctx, child.port, Post(kListRequest), 60);
    const std::string body = head1 + field + head2 + contentB64 + tail;
    bodySize = double(body.size());
    const std::string request = Post(body);
    baseline = double(child.Hwm()) * 1024;
    std::atomic<bool> done{false};
    std::atomic<int> versions{0}, posts{0};
    double longestPost = 0;
    std::thread meanwhile([&] {
      const std::string getVersion = Post(R"({"sessionID":"other","operation":"GetVersion"})");
      for (bool get = true; !done.load(); get = !get) {
        auto a = std::chrono::steady_clock::now();
        const std::string answer =
            Exchange(ctx, child.port, get ? "GET /VER?cb HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" : getVersion, 600);
        if (get && answer.find("current version") != std::string::npos) ++versions;
        if (!get && answer.find("\"version\"") != std::string::npos) {
          ++posts;
          const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
          longestPost = std::max(longestPost, waited);
        }
        usleep(50000);
      }
    });
    auto t0 = std::chrono::steady_clock::now();
    const std::string answer = Exchange(ctx, child.port, request, 600);
    auto t1 = std::chrono::steady_clock::now();
    done = true;
    meanwhile.join();
    if (answer.find("\"resultCode\" : 0") == std::string::npos ||
        answer.find("\"signeddata\" : \"MI") == std::string::npos) {
      state.SkipWithError(("the signing failed: " + answer.substr(0, 400)).c_str());
      break;
    }
    seconds = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(seconds);
    peak = double(child.Hwm()) * 1024;
    answered = versions.load();
    answeredPosts = posts.load();
    postWait = longestPost;
  }
  SSL_CTX_free(ctx);
  std::system(("rm -rf '" + home + "'").c_str());
  if (peak > 0) {
    state.counters["body_MiB"] = bodySize / (1 << 20);
    state.counters["VmHWM_MiB"] = peak / (1 << 20);
    state.counters["before_MiB"] = baseline / (1 << 20);
    state.counters["x_body"] = peak / bodySize;
    state.counters["target_max"] = 3.0;
    state.counters["VER_answered"] = answered;
    state.counters["GetVersion_answered"] = answeredPosts;
    std::printf("\nGetSignDataP7%s, %.1f MiB body: %.2f s, VmHWM %.0f MiB (%.0f MiB before) = %.2f x body "
                "(target <= 3.0: %s); meanwhile GET /VER answered %.0f times, POST GetVersion %.0f times "
                "(longest %.2f s)\n",
                warm ? " after smaller ones" : "", bodySize / (1 << 20), seconds, peak / (1 << 20),
                baseline / (1 << 20), peak / bodySize,
                peak / bodySize <= 3.0 ? "met" : "missed", answered, answeredPosts, postWait);
    std::fflush(stdout);
  }
}

}  // namespace

int QLBench_ServiceMemoryChild() {
  CHTTPServer server;
  if (server.onStart() != 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin) && std::strncmp(line, "hwm", 3) == 0) {
    std::printf("%ld\n", StatusKb("VmHWM"));
    std::fflush(stdout);
  }
  return 0;
}

// A fresh child per iteration, each a few seconds.
static void BM_Service_GetSignDataP7_64MiB(benchmark::State& state) { ServiceGetSignDataP7(state, false); }
static void BM_Service_GetSignDataP7_64MiB_AfterOthers(benchmark::State& state) { ServiceGetSignDataP7(state, true); }
BENCHMARK(BM_Service_GetSignDataP7_64MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Service_GetSignDataP7_64MiB_AfterOthers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
