// The memory one large request costs the service: the real program
// (TavroLocalServer) started as a child with a temporary home holding a
// signing set, asked what a page asks, and its peak resident memory
// (VmHWM, from /proc/PID/status) read before and after the large request.
// The figure is the growth over the body (or file), target at most 3:
//  - GetSignDataP7 of the Base64 of 64 MiB of random bytes (an 85 MiB JSON
//    body, attached, vendor-1 keyboard password), after
//    GetCertForKeyboardEncrypt and GetAllUserCertListNum; on a fresh
//    service, on a fresh service with its log on (the request and answer
//    lines then carry the whole texts), and after three smaller signings,
//    as in a service that has been running a while;
//  - VerifySignedFile of a 200 MB DER SignedData file with the content
//    written to a file.
// The time is that of the large request (written whole, the answer read
// whole); while the signing runs other connections keep asking GET /VER
// and POST GetVersion, and the answers they got are counted. Nothing here
// asserts a figure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/stat.h>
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

#include "ServiceChild.h"
#include "SigningBenchFixture.h"

namespace {

using namespace benchsvc;
const char kListRequest[] = R"({"sessionID":"bench","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI"})";
constexpr size_t kContentBytes = size_t(64) << 20;
constexpr size_t kSignedFileContent = 200000000;

struct Figure {
  double size = 0, before = 0, after = 0, seconds = 0;
};

void Report(benchmark::State& state, const char* what, const char* sizeName, const Figure& f) {
  const double growth = (f.after - f.before) / f.size;
  state.counters[std::string(sizeName) + "_MiB"] = f.size / (1 << 20);
  state.counters["VmHWM_MiB"] = f.after / (1 << 20);
  state.counters["before_MiB"] = f.before / (1 << 20);
  state.counters["x_growth"] = growth;
  state.counters["target_max"] = 3.0;
  std::printf("\n%s, %.1f MiB %s: %.2f s, VmHWM %.0f MiB (%.0f MiB before) = %.2f x %s beyond the baseline "
              "(target <= 3.0: %s)\n",
              what, f.size / (1 << 20), sizeName, f.seconds, f.after / (1 << 20), f.before / (1 << 20), growth,
              sizeName, growth <= 3.0 ? "met" : "missed");
}

// warm: before the measured request the service serves a few smaller
// signing requests (256 KiB, 4 MiB and 16 MiB of Base64), as a service that
// has been running a while has; what they left in the allocator counts in
// its peak.
void ServiceGetSignDataP7(benchmark::State& state, bool warm, bool log) {
  Home home;
  if (home.path.empty() || !home.AddSigningSet() || (log && !home.LogOn())) {
    state.SkipWithError("no temporary home with a signing set");
    return;
  }
  std::vector<unsigned char> content(kContentBytes);
  RAND_bytes(content.data(), int(content.size()));
  const std::string contentB64 = Base64(content.data(), content.size());
  content = {};
  const std::string head1 = R"({"sessionID":"bench","operation":"GetSignDataP7","index":1,)"
                            R"("options":{"seckeyboard":1},"multiuse":0,"pwd":")";
  const std::string head2 = R"(","inCon":1,"input":{"inputdata":{"plaintype":0,"plaintext":")";
  const std::string tail = "\"}}}";

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  Figure f;
  double answered = 0, answeredPosts = 0, postWait = 0;
  for (auto _ : state) {
    Service service;
    if (!service.Start(home.path)) {
      state.SkipWithError("the service did not start");
      break;
    }
    const std::string field = KeyboardField(ctx, service, home.path);
    if (field.empty()) {
      state.SkipWithError("no keyboard field for the password");
      break;
    }
    if (warm) {
      std::string failed;
      for (size_t chars : {size_t(256) << 10, size_t(4) << 20, size_t(16) << 20}) {
        // Each signing ends with the certificate list cleared, as a page sees it.
        Exchange(ctx, service.port, Post(kListRequest), 60);
        const std::string answer =
            Exchange(ctx, service.port, Post(head1 + field + head2 + contentB64.substr(0, chars) + tail), 600);
        if (failed.empty() && answer.find("\"resultCode\" : 0") == std::string::npos)
          failed = "a warm-up signing failed: " + BodyOf(answer).substr(0, 300);
      }
      if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        break;
      }
    }
    const std::string listed = Exchange(ctx, service.port, Post(kListRequest), 60);
    if (listed.find("\"certcnt\" : 1") == std::string::npos) {
      state.SkipWithError("the bench store was not listed");
      break;
    }
    std::string request;
    {
      const std::string body = head1 + field + head2 + contentB64 + tail;
      f.size = double(body.size());
      request = Post(body);
    }
    f.before = service.Hwm();
    std::atomic<bool> done{false};
    std::atomic<int> versions{0}, posts{0};
    double longestPost = 0;
    std::thread meanwhile([&] {
      const std::string getVersion = Post(R"({"sessionID":"other","operation":"GetVersion"})");
      for (bool get = true; !done.load(); get = !get) {
        auto a = std::chrono::steady_clock::now();
        const std::string answer =
            Exchange(ctx, service.port, get ? "GET /VER?cb HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" : getVersion, 600);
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
    const std::string answer = Exchange(ctx, service.port, request, 600);
    auto t1 = std::chrono::steady_clock::now();
    done = true;
    meanwhile.join();
    if (answer.find("\"resultCode\" : 0") == std::string::npos ||
        answer.find("\"signeddata\" : \"MI") == std::string::npos) {
      state.SkipWithError(("the signing failed: " + answer.substr(0, 400)).c_str());
      break;
    }
    f.seconds = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(f.seconds);
    f.after = service.Hwm();
    answered = versions.load();
    answeredPosts = posts.load();
    postWait = longestPost;
  }
  SSL_CTX_free(ctx);
  if (f.after > 0) {
    state.counters["VER_answered"] = answered;
    state.counters["GetVersion_answered"] = answeredPosts;
    Report(state,
           warm  ? "GetSignDataP7 after smaller ones"
           : log ? "GetSignDataP7 with the log on"
                 : "GetSignDataP7",
           "body", f);
    std::printf("  meanwhile GET /VER answered %.0f times, POST GetVersion %.0f times (longest %.2f s)\n", answered,
                answeredPosts, postWait);
    std::fflush(stdout);
  }
}

// A 200 MB content signed (attached, DER) by the openssl command with a key
// of its own, verified by the service from the file, the content written
// to the output folder.
void ServiceVerifySignedFile(benchmark::State& state) {
  Home home;
  if (home.path.empty()) {
    state.SkipWithError("no temporary home");
    return;
  }
  const std::string docs = home.path + "/Documents";
  const std::string make =
      "mkdir -p '" + docs + "' '" + home.path + "/out' && cd '" + docs + "'" + benchfx::kMakeCaAndSigningCert +
      " && head -c " + std::to_string(kSignedFileContent) +
      " /dev/urandom > content.bin"
      " && openssl cms -sign -binary -nodetach -nosmimecap -md sha256 -signer sign.pem -inkey sign.key"
      " -in content.bin -outform DER -out signed.der 2>/dev/null && rm -f content.bin";
  struct stat st;
  if (std::system(make.c_str()) != 0 || stat((docs + "/signed.der").c_str(), &st) != 0) {
    state.SkipWithError("the openssl command made no signed file");
    return;
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  Figure f;
  f.size = double(st.st_size);
  int n = 0;
  for (auto _ : state) {
    Service service;
    if (!service.Start(home.path)) {
      state.SkipWithError("the service did not start");
      break;
    }
    Exchange(ctx, service.port, Post(kListRequest), 60);
    const std::string out = "content-" + std::to_string(n++) + ".bin";
    const std::string request =
        Post(R"({"sessionID":"bench","operation":"VerifySignedFile","signtype":0,"signdatatype":2,"rettype":1,)"
             R"("signeddata":")" +
             Base64(docs + "/signed.der") + R"(","outfilepath":")" + Base64(out) + "\"}");
    f.before = service.Hwm();
    auto t0 = std::chrono::steady_clock::now();
    const std::string answer = Exchange(ctx, service.port, request, 600);
    auto t1 = std::chrono::steady_clock::now();
    struct stat written;
    if (answer.find("\"resultCode\" : 0") == std::string::npos ||
        stat((home.path + "/out/" + out).c_str(), &written) != 0 || written.st_size != off_t(kSignedFileContent)) {
      state.SkipWithError(("the verification failed: " + BodyOf(answer).substr(0, 400)).c_str());
      break;
    }
    unlink((home.path + "/out/" + out).c_str());
    f.seconds = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(f.seconds);
    f.after = service.Hwm();
  }
  SSL_CTX_free(ctx);
  if (f.after > 0) {
    Report(state, "VerifySignedFile (DER file, content to a file)", "file", f);
    std::fflush(stdout);
  }
}

}  // namespace

// A fresh service per iteration, each some seconds.
static void BM_Service_GetSignDataP7_64MiB(benchmark::State& state) { ServiceGetSignDataP7(state, false, false); }
static void BM_Service_GetSignDataP7_64MiB_LogOn(benchmark::State& state) {
  ServiceGetSignDataP7(state, false, true);
}
static void BM_Service_GetSignDataP7_64MiB_AfterOthers(benchmark::State& state) {
  ServiceGetSignDataP7(state, true, false);
}
static void BM_Service_VerifySignedFile_200MB(benchmark::State& state) { ServiceVerifySignedFile(state); }
BENCHMARK(BM_Service_GetSignDataP7_64MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Service_GetSignDataP7_64MiB_LogOn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Service_GetSignDataP7_64MiB_AfterOthers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Service_VerifySignedFile_200MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
