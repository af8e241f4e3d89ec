// The HTTP download of 16 MiB from a loopback server in this process:
// QLT_UTIL_HTTPDownloadFile against a plain client that sends the same
// request and reads to the close with 64 KiB recv calls, in the same run;
// x_rate = our throughput / the plain loop's, target at least 0.5. Wall
// time (both sides wait on the same server); nothing here asserts speed.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "interface/QLToolkit.h"

namespace {

// 16 shifted left by 20 bits is 16,777,216 bytes. This is the body size that both clients expect,
// and the rate formulas multiply it by the iteration count.
constexpr size_t kBody = size_t(16) << 20;

// Serves the same 16 MiB answer (with its Content-Length) to every
// connection until the process ends.
class LoopbackServer {
 public:
  // The body holds the low byte of i*131 at each position, so it is not all zeros; for example,
  // byte 2 is 262 mod 256 = 6. If bind, listen or getsockname fails, the constructor returns
  // early, port_ stays -1 and no serving thread starts.
  LoopbackServer() : body_(kBody) {
    for (size_t i = 0; i < kBody; ++i) body_[i] = static_cast<char>(i * 131);
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // sin_port is left 0, so the kernel picks a free port, and getsockname then reads that port
    // back into sa.
    if (bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
      return;
    port_ = ntohs(sa.sin_port);
    head_ = "HTTP/1.0 200 OK\r\nContent-Type: application/pkix-crl\r\nContent-Length: " + std::to_string(kBody) +
            "\r\n\r\n";
    // The detached thread captures this. That holds because the object is the function-local
    // static in server() and lives until the process ends.
    std::thread([this] { Serve(); }).detach();
  }
  int port() const { return port_; }

 private:
  void Serve() {
    for (;;) {
      // Connections are accepted and answered one at a time on this single thread.
      int c = accept(listen_, nullptr, nullptr);
      if (c < 0) continue;
      char req[4096];
      size_t got = 0;
      // Reads until two newlines in a row, 4096 bytes, or a close. The plain client's request ends
      // in "\n\n", which stops this loop, and the request text is otherwise ignored.
      while (got < sizeof req) {
        ssize_t r = recv(c, req + got, sizeof req - got, 0);
        if (r <= 0) break;
        got += size_t(r);
        if (memmem(req, got, "\n\n", 2) != nullptr) break;
      }
      SendAll(c, head_.data(), head_.size());
      SendAll(c, body_.data(), body_.size());
      close(c);
    }
  }
  static void SendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
      // MSG_NOSIGNAL keeps a peer that closed early from raising SIGPIPE. Instead send fails and
      // SendAll drops the rest.
      ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
      if (r <= 0) return;
      p += r;
      n -= size_t(r);
    }
  }
  std::vector<char> body_;
  std::string head_;
  int listen_ = -1;
  int port_ = -1;
};

// The server is built on the first call, so the socket and thread start with the first benchmark
// that asks for the port.
LoopbackServer& server() {
  static LoopbackServer s;
  return s;
}

// Holds the plain loop's bytes per second, written by the plain benchmark and read by the toolkit
// one. It stays 0 if the plain one has not run, and then x_rate is not reported.
double& plainRate() {
  static double r = 0;
  return r;
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_Net_Download16MiB_PlainRecvLoop64K(benchmark::State& state) {
  int port = server().port();
  std::vector<char> buf(64 * 1024);
  // Wall time is taken around the whole loop, so connect, the request and close all count toward
  // the rate.
  double start = Seconds();
  for (auto _ : state) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) state.SkipWithError("connect failed");
    const char req[] = "GET /ca.crl HTTP/1.0\n\n";
    // sizeof req - 1 leaves the array's trailing NUL off the wire.
    send(s, req, sizeof req - 1, MSG_NOSIGNAL);
    size_t total = 0;
    // Reads to the server's close. total includes the header bytes, while the reported bytes count
    // only kBody.
    for (;;) {
      ssize_t r = recv(s, buf.data(), buf.size(), 0);
      if (r <= 0) break;
      total += size_t(r);
    }
    close(s);
    benchmark::DoNotOptimize(total);
  }
  double secs = Seconds() - start;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBody));
  // For example, 10 iterations in 0.5 s give 10 * 16,777,216 / 0.5 ≈ 335.5 MB/s.
  plainRate() = double(state.iterations()) * double(kBody) / secs;
}

void BM_Net_Download16MiB_QLT_UTIL_HTTPDownloadFile(benchmark::State& state) {
  std::string url = "http://127.0.0.1:" + std::to_string(server().port()) + "/ca.crl";
  double start = Seconds();
  for (auto _ : state) {
    unsigned char* out = nullptr;
    int len = 0;
    // The length must equal kBody exactly, so a result that also included the header would count
    // as a failure.
    if (QLT_UTIL_HTTPDownloadFile(url.c_str(), &out, &len) != 0 || size_t(len) != kBody)
      state.SkipWithError("download failed");
    QLT_API_Free(reinterpret_cast<void**>(&out));
  }
  double secs = Seconds() - start;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBody));
  if (plainRate() > 0) {
    // For example, the toolkit at 200 MB/s against the plain loop at 400 MB/s gives 0.5, which is
    // target_min.
    state.counters["x_rate"] = double(state.iterations()) * double(kBody) / secs / plainRate();
    state.counters["target_min"] = 0.5;
  }
}

BENCHMARK(BM_Net_Download16MiB_PlainRecvLoop64K)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Net_Download16MiB_QLT_UTIL_HTTPDownloadFile)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
