// Requests per second of the service program itself (TavroLocalServer,
// started as a child with a temporary home), each connection kept alive
// and asking again as soon as it has its answer:
//  - GetVersion on 1, 8 and 64 connections;
//  - GetSignDataP7 of 1 KiB (attached, vendor-1 keyboard password) on 1
//    and 8 connections;
//  - ChangePassword back and forth between two passwords, each after a
//    listing (each change with its listing is counted);
//  - GetAllUserCertListNum of a store of 20 sets.
// Every answer must carry result code 0. QUELLON_BENCH_SERVERS may name
// other builds of the program (separated by ':'); each row then starts
// each program with a home of its own and measures them in turn, round
// after round (QUELLON_BENCH_ROUNDS, 3 by default, of about
// QUELLON_BENCH_SECONDS each, 2 by default; a quick pass runs one round
// of 1 s), so that a change of the machine's load meets them alike. The
// figure is the median of the rounds and its ratio to the first program's;
// the load average is printed with it, and the service's CPU time per
// request (user and system, all its threads), which a loaded machine
// changes less. Nothing here asserts a figure.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchRuns.h"
#include "ServiceChild.h"

namespace {

using namespace benchsvc;

const char kOtherPassword[] = "bench-password-2";
const char kListRequest[] =
    R"({"sessionID":"bench","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI","multiuse":1})";

int EnvInt(const char* name, int fallback, int low, int high) {
  const char* v = getenv(name);
  if (!v || !*v) return fallback;
  return std::clamp(atoi(v), low, high);
}

std::vector<std::string> Programs() {
  std::vector<std::string> programs;
  const char* v = getenv("QUELLON_BENCH_SERVERS");
  std::string list = v && *v ? v : TAVRO_SERVER_PATH;
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) programs.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return programs;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// CPU seconds the process has used so far (user and system, all threads).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += atof(field.c_str());
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// One kept-alive TLS connection to the service.
class Connection {
 public:
  Connection(SSL_CTX* ctx, int port) {
    fd_ = benchfx::ConnectLoopback(port, 10);
    if (fd_ < 0) return;
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval wait{120, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ssl_ = SSL_new(ctx);
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) Close();
  }
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The answer's body; empty when the connection failed.
  std::string Ask(const std::string& request) {
    if (!ssl_) return std::string();
    for (size_t at = 0; at < request.size();) {
      int n = SSL_write(ssl_, request.data() + at, int(request.size() - at));
      if (n <= 0) return Fail();
      at += size_t(n);
    }
    size_t headerEnd = std::string::npos, total = 0;
    for (;;) {
      if (headerEnd == std::string::npos && (headerEnd = pending_.find("\r\n\r\n")) != std::string::npos) {
        const char* field = strcasestr(pending_.c_str(), "\r\nContent-Length:");
        if (!field || size_t(field - pending_.c_str()) > headerEnd) return Fail();
        total = headerEnd + 4 + std::strtoul(field + 17, nullptr, 10);
      }
      if (headerEnd != std::string::npos && pending_.size() >= total) break;
      char buf[16384];
      int n = SSL_read(ssl_, buf, sizeof buf);
      if (n <= 0) return Fail();
      pending_.append(buf, size_t(n));
    }
    std::string body = pending_.substr(headerEnd + 4, total - headerEnd - 4);
    pending_.erase(0, total);
    return body;
  }
  bool Ok() const { return ssl_ != nullptr; }

 private:
  std::string Fail() {
    Close();
    return std::string();
  }
  void Close() {
    if (ssl_) SSL_free(ssl_);
    ssl_ = nullptr;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  SSL* ssl_ = nullptr;
  std::string pending_;
};

bool Succeeded(const std::string& body) { return body.find("\"resultCode\" : 0") != std::string::npos; }

// One program under measure: its home, the running service, and what its
// requests need.
struct Target {
  std::string program;
  Home home;
  Service service;
  std::string field, otherField;
  long changes = 0;
  long requests = 0;
  double cpuSeconds = 0;  // the service's, over all rounds
  std::vector<double> rates;
};

// What one connection asks, again and again: true while every answer is
// a success. Called with the connection's own count of requests so far.
using Step = std::function<bool(Connection&, long)>;

// Requests per second of `connections` connections running step for
// `seconds`; negative when an answer failed.
double Rate(SSL_CTX* ctx, Target& t, int connections, double seconds, const Step& step) {
  std::atomic<long> done{0};
  std::atomic<bool> failed{false}, stop{false};
  std::vector<std::thread> clients;
  const double cpu0 = CpuSeconds(t.service.pid);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < connections; ++i) {
    clients.emplace_back([&, i] {
      Connection c(ctx, t.service.port);
      if (!c.Ok()) {
        failed = true;
        return;
      }
      for (long n = 0; !stop.load(std::memory_order_relaxed); ++n) {
        if (!step(c, n)) {
          if (!failed.exchange(true)) fprintf(stderr, "connection %d: a request failed\n", i);
          return;
        }
        done.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& c : clients) c.join();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.requests += done.load();
  t.cpuSeconds += CpuSeconds(t.service.pid) - cpu0;
  return failed ? -1 : double(done.load()) / elapsed;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Row {
  const char* what;
  int connections;
  int sets;  // in each program's store
  // The step, given the target (for its keyboard fields).
  std::function<Step(Target&)> step;
};

void Measure(benchmark::State& state, const Row& row) {
  // A quick pass runs one short round.
  const int rounds = EnvInt("QUELLON_BENCH_ROUNDS", benchfx::QuickPass() ? 1 : 3, 1, 100);
  const double seconds = EnvInt("QUELLON_BENCH_SECONDS", benchfx::QuickPass() ? 1 : 2, 1, 60);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  std::vector<std::unique_ptr<Target>> targets;
  std::string error;
  for (const std::string& program : Programs()) {
    auto t = std::make_unique<Target>();
    t->program = program;
    if (t->home.path.empty() || !t->home.AddSigningSet(row.sets)) error = "no temporary home with signing sets";
    else if (!t->service.Start(t->home.path, program)) error = "the service did not start: " + program;
    else if ((t->field = KeyboardField(ctx, t->service, t->home.path)).empty() ||
             (t->otherField = KeyboardField(ctx, t->service, t->home.path, kOtherPassword)).empty())
      error = "no keyboard field for the passwords";
    if (!error.empty()) break;
    targets.push_back(std::move(t));
  }
  const std::string loadBefore = LoadAverage();
  for (auto _ : state) {
    if (!error.empty()) break;
    for (int r = 0; r < rounds && error.empty(); ++r) {
      for (auto& t : targets) {
        const double rate = Rate(ctx, *t, row.connections, seconds, row.step(*t));
        if (rate < 0) {
          error = std::string(row.what) + ": an answer failed (" + t->program + ")";
          break;
        }
        t->rates.push_back(rate);
      }
    }
  }
  SSL_CTX_free(ctx);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const double first = Median(targets.front()->rates);
  std::printf("\n%s, %d connection%s (load average %s before, %s after):\n", row.what, row.connections,
              row.connections == 1 ? "" : "s", loadBefore.c_str(), LoadAverage().c_str());
  for (size_t i = 0; i < targets.size(); ++i) {
    const Target& t = *targets[i];
    const double median = Median(t.rates);
    std::string each;
    for (double r : t.rates) each += " " + std::to_string(long(r + 0.5));
    const double cpuPerRequest = t.requests ? t.cpuSeconds / double(t.requests) * 1e6 : 0;
    std::printf("  %-60s %9.1f/s  x%.2f  service CPU %.0f us/request  (%ld requests; rounds:%s)\n",
                t.program.c_str(), median, median / first, cpuPerRequest, t.requests, each.c_str());
    state.counters["cpu_us_" + std::to_string(i)] = cpuPerRequest;
    state.counters["per_s_" + std::to_string(i)] = median;
    if (i) state.counters["x_" + std::to_string(i)] = median / first;
  }
  std::fflush(stdout);
}

Step GetVersion(Target&) {
  const std::string request = Post(R"({"sessionID":"bench","operation":"GetVersion"})");
  return [request](Connection& c, long) { return c.Ask(request).find("\"version\"") != std::string::npos; };
}

Step SignOneKiB(Target& t) {
  std::vector<unsigned char> content(1024);
  RAND_bytes(content.data(), int(content.size()));
  const std::string request = Post(R"({"sessionID":"bench","operation":"GetSignDataP7","index":1,)"
                                   R"("options":{"seckeyboard":1},"multiuse":1,"pwd":")" +
                                   t.field + R"(","inCon":1,"input":{"inputdata":{"plaintype":0,"plaintext":")" +
                                   Base64(content.data(), content.size()) + "\"}}}");
  const std::string list = Post(kListRequest);
  return [request, list](Connection& c, long n) {
    // The list the signing's index names; kept by every success after it.
    if (n == 0 && !Succeeded(c.Ask(list))) return false;
    return Succeeded(c.Ask(request));
  };
}

Step ChangePasswordBackAndForth(Target& t) {
  auto change = [](const std::string& from, const std::string& to) {
    return Post(R"({"sessionID":"bench","operation":"ChangePassword","index":1,"options":{"seckeyboard":1},)"
                R"("pwd":")" +
                from + R"(","newpwd":")" + to + "\"}");
  };
  const std::string there = change(t.field, t.otherField), back = change(t.otherField, t.field);
  const std::string list = Post(kListRequest);
  // The target counts the changes over all rounds: which password the set
  // has now.
  long* changes = &t.changes;
  return [there, back, list, changes](Connection& c, long) {
    const bool ok = Succeeded(c.Ask(list)) && Succeeded(c.Ask(*changes % 2 == 0 ? there : back));
    if (ok) ++*changes;
    return ok;
  };
}

Step ListTwentySets(Target&) {
  const std::string list = Post(kListRequest);
  return [list](Connection& c, long) { return c.Ask(list).find("\"certcnt\" : 20") != std::string::npos; };
}

const Row kRows[] = {
    {"GetVersion", 1, 1, GetVersion},
    {"GetVersion", 8, 1, GetVersion},
    {"GetVersion", 64, 1, GetVersion},
    {"GetSignDataP7 of 1 KiB", 1, 1, SignOneKiB},
    {"GetSignDataP7 of 1 KiB", 8, 1, SignOneKiB},
    {"ChangePassword there and back (after a listing each)", 1, 1, ChangePasswordBackAndForth},
    {"GetAllUserCertListNum of 20 sets", 1, 20, ListTwentySets},
};

}  // namespace

static void BM_Service_Throughput(benchmark::State& state) { Measure(state, kRows[state.range(0)]); }
BENCHMARK(BM_Service_Throughput)
    ->DenseRange(0, int(sizeof kRows / sizeof kRows[0]) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
