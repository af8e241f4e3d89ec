// Throughput of SEED, ARIA, LEA and AES through QLC_Encrypt/QLC_Decrypt on
// 16 KiB buffers, next to OpenSSL's EVP doing the same one-shot work (init
// with key and IV, update, final) in the same run. After the run a table of
// both throughputs and their ratio is printed; nothing is asserted.
// LEA, which OpenSSL lacks, is measured next to Crypto++ (the same one-shot
// work: key and IV set, the buffer processed) when the bench links it.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#if defined(QUELLON_BENCH_CRYPTOPP)
#include <cryptopp/lea.h>
#include <cryptopp/modes.h>
#endif

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BenchRuns.h"
#include "QLCrypto/QLCrypto.h"

namespace {

// Each call processes 16 KiB; record() turns this into throughput, e.g. 1,000 iterations give
// 16,384,000 bytes, and over 0.5 s that is 32.8 MB/s.
constexpr int kBufferBytes = 16 * 1024;

// Best throughput (MB/s) per benchmark over its repetitions, printed as
// ratios at exit; the best of several runs is the figure least disturbed by
// other work on the machine.
struct Results {
  // Guards mbps in put(); row() and print() read the map without it because they run only from the
  // destructor, after every benchmark has finished.
  std::mutex mu;
  std::map<std::string, double> mbps;
  // gResults is a global, so this runs at program exit and the table appears after all benchmarks
  // have recorded.
  ~Results() { print(); }
  void put(const std::string& name, double v) {
    std::lock_guard<std::mutex> l(mu);
    // operator[] inserts 0 for a new name, so a first positive value always replaces it; a
    // non-positive value leaves the entry at 0, and row() then skips that line when it is the
    // reference.
    double& best = mbps[name];
    if (v > best) best = v;
  }
  // Prints only when both names were recorded and the reference is positive, so a Crypto++ row
  // silently disappears when that library is not built in.
  void row(const char* label, const std::string& ours, const std::string& ref, double target) {
    auto a = mbps.find(ours), b = mbps.find(ref);
    if (a == mbps.end() || b == mbps.end() || b->second <= 0) return;
    // With target 1.2, 240 MB/s against 180 MB/s gives a ratio of 1.33 and "met"; 200 against 180
    // gives 1.11 and "missed".
    if (target > 0) {
      const double ratio = a->second / b->second;
      std::printf("%-28s %10.1f %10.1f %7.2f   (target >= %.1f: %s)\n", label, a->second, b->second, ratio,
                  target, ratio >= target ? "met" : "missed");
    } else {
      std::printf("%-28s %10.1f %10.1f %7.2f\n", label, a->second, b->second, a->second / b->second);
    }
  }
  void print() {
    // Prints nothing when no benchmark ran, e.g. when a filter matches none of them.
    if (mbps.empty()) return;
    std::printf("\n%-28s %10s %10s %7s\n", "operation", "ours MB/s", "ref MB/s", "ratio");
    // Each row divides ours by ref, so a ratio above 1 means ours is faster; the names must match
    // those built in registerAll().
    struct Row {
      const char* label;
      const char* ours;
      const char* ref;
      double target;  // 0: reported without a target
    };
    // SEED-CTR, which OpenSSL lacks, stands next to OpenSSL's SEED-ECB
    // encryption: the same block work without chaining, OpenSSL's fastest
    // SEED rate.
    const Row rows[] = {
        {"AES128-CTR/enc", "QLC/AES128-CTR/enc", "OpenSSL/AES128-CTR/enc", 0.8},
        {"AES256-CTR/enc", "QLC/AES256-CTR/enc", "OpenSSL/AES256-CTR/enc", 0.8},
        {"AES128-CBC/dec", "QLC/AES128-CBC/dec", "OpenSSL/AES128-CBC/dec", 0.8},
        {"AES256-CBC/dec", "QLC/AES256-CBC/dec", "OpenSSL/AES256-CBC/dec", 0.8},
        {"AES128-CBC/enc", "QLC/AES128-CBC/enc", "OpenSSL/AES128-CBC/enc", 0.0},
        {"SEED-CBC/enc", "QLC/SEED-CBC/enc", "OpenSSL/SEED-CBC/enc", 0.0},
        {"SEED-CBC/dec", "QLC/SEED-CBC/dec", "OpenSSL/SEED-CBC/dec", 1.2},
        {"SEED-CTR vs OpenSSL ECB", "QLC/SEED-CTR/enc", "OpenSSL/SEED-ECB/enc", 3.0},
        {"ARIA128-CBC/enc", "QLC/ARIA128-CBC/enc", "OpenSSL/ARIA128-CBC/enc", 1.2},
        {"ARIA128-CBC/dec", "QLC/ARIA128-CBC/dec", "OpenSSL/ARIA128-CBC/dec", 1.2},
        {"ARIA128-CTR/enc", "QLC/ARIA128-CTR/enc", "OpenSSL/ARIA128-CTR/enc", 3.0},
        {"LEA128-CTR vs Crypto++", "QLC/LEA128-CTR/enc", "Crypto++/LEA128-CTR/enc", 1.0},
        {"LEA256-CTR vs Crypto++", "QLC/LEA256-CTR/enc", "Crypto++/LEA256-CTR/enc", 1.0},
        {"LEA128-CBC/dec vs Crypto++", "QLC/LEA128-CBC/dec", "Crypto++/LEA128-CBC/dec", 1.0},
        {"LEA256-CBC/dec vs Crypto++", "QLC/LEA256-CBC/dec", "Crypto++/LEA256-CBC/dec", 1.0},
        {"LEA128-CTR vs SEED-CTR", "QLC/LEA128-CTR/enc", "QLC/SEED-CTR/enc", 2.0},
    };
    // Lines print in this array's order, not in the order the benchmarks ran.
    for (const Row& r : rows) row(r.label, r.ours, r.ref, r.target);
    std::fflush(stdout);
  }
};
// Every benchmark writes into this object through record().
Results gResults;

// One cipher configuration; registerAll() turns each into an encryption benchmark and, except for
// CTR, a decryption one, for each library that has the cipher.
struct Case {
  const char* name;
  int cipherId;
  int mode;
  int keyLen;
  const char* evpName;  // null: no OpenSSL counterpart
  bool cryptopp = false;  // LEA: Crypto++ as the reference
};

// Each name becomes part of "QLC/<name>/enc" or "/dec", which must match the strings in print()'s
// rows for a ratio to be shown.
const Case kCases[] = {
    {"AES128-CTR", QLC_CIPHER_AES128, QLC_MODE_CTR, 16, "AES-128-CTR"},
    {"AES256-CTR", QLC_CIPHER_AES256, QLC_MODE_CTR, 32, "AES-256-CTR"},
    {"AES128-CBC", QLC_CIPHER_AES128, QLC_MODE_CBC, 16, "AES-128-CBC"},
    {"AES256-CBC", QLC_CIPHER_AES256, QLC_MODE_CBC, 32, "AES-256-CBC"},
    {"SEED-CBC", QLC_CIPHER_SEED, QLC_MODE_CBC, 16, "SEED-CBC"},
    {"SEED-CTR", QLC_CIPHER_SEED, QLC_MODE_CTR, 16, nullptr},
    {"SEED-ECB", QLC_CIPHER_SEED, QLC_MODE_ECB, 16, "SEED-ECB"},
    {"ARIA128-CBC", QLC_CIPHER_ARIA128, QLC_MODE_CBC, 16, "ARIA-128-CBC"},
    {"ARIA128-CTR", QLC_CIPHER_ARIA128, QLC_MODE_CTR, 16, "ARIA-128-CTR"},
    {"LEA128-CTR", QLC_CIPHER_LEA128, QLC_MODE_CTR, 16, nullptr, true},
    {"LEA256-CTR", QLC_CIPHER_LEA256, QLC_MODE_CTR, 32, nullptr, true},
    {"LEA128-CBC", QLC_CIPHER_LEA128, QLC_MODE_CBC, 16, nullptr, true},
    {"LEA256-CBC", QLC_CIPHER_LEA256, QLC_MODE_CBC, 32, nullptr, true},
};

// Throughput uses the steady-clock time the caller measured around its whole loop, not Google
// Benchmark's own timing; a non-positive time still sets bytes processed but records no
// throughput.
void record(benchmark::State& state, const std::string& name, double seconds) {
  const double bytes = double(state.iterations()) * kBufferBytes;
  state.SetBytesProcessed(int64_t(bytes));
  if (seconds > 0) gResults.put(name, bytes / seconds / 1e6);
}

// Key, IV and input are constant fills, so every iteration processes identical data; out has 64
// bytes spare beyond the buffer.
void ours(benchmark::State& state, const Case& c, bool encrypt) {
  std::vector<unsigned char> key(c.keyLen, 0x42), iv(16, 0x24), in(kBufferBytes, 0x5a),
      out(kBufferBytes + 64);
  // For decryption the input is first turned into real ciphertext with the same key and IV. Only
  // the first kBufferBytes are kept because no padding is added.
  if (!encrypt) {
    int n = (int)out.size();
    QLC_Encrypt(c.cipherId, c.mode, QLC_PAD_NONE, key.data(), c.keyLen, iv.data(), 16, in.data(),
                kBufferBytes, out.data(), &n);
    in.assign(out.begin(), out.begin() + kBufferBytes);
  }
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // n is reset to out's capacity before every call, because the call receives its address.
    int n = (int)out.size();
    int rc = encrypt ? QLC_Encrypt(c.cipherId, c.mode, QLC_PAD_NONE, key.data(), c.keyLen,
                                   iv.data(), 16, in.data(), kBufferBytes, out.data(), &n)
                     : QLC_Decrypt(c.cipherId, c.mode, QLC_PAD_NONE, key.data(), c.keyLen,
                                   iv.data(), 16, in.data(), kBufferBytes, out.data(), &n);
    // A non-zero return marks the run as skipped and ends the loop; record() still runs with the
    // iterations counted so far.
    if (rc != 0) {
      state.SkipWithError("QLC call failed");
      break;
    }
    // Stops the compiler from discarding the output.
    benchmark::DoNotOptimize(out.data());
  }
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  record(state, std::string("QLC/") + c.name + (encrypt ? "/enc" : "/dec"), d.count());
}

// call_once loads both providers once per process, however many benchmarks call reference().
// OpenSSL 3 keeps SEED in the legacy provider.
void loadProviders() {
  static std::once_flag once;
  std::call_once(once, [] {
    OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER_load(nullptr, "legacy");
  });
}

void reference(benchmark::State& state, const Case& c, bool encrypt) {
  loadProviders();
  // Fetching before the loop keeps the name lookup out of the timing; a null result, such as SEED
  // when the legacy provider is not available, skips the benchmark.
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.evpName, nullptr);
  if (cipher == nullptr) {
    state.SkipWithError("cipher not available in OpenSSL");
    return;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<unsigned char> key(c.keyLen, 0x42), iv(16, 0x24), in(kBufferBytes, 0x5a),
      out(kBufferBytes + 64);
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int n = 0, m = 0;
    // Re-initialising with key and IV on every iteration matches QLC's one-shot calls. Padding is
    // switched off after init so the whole-block 16 KiB input produces no extra block from final.
    EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.data(), encrypt ? 1 : 0, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), kBufferBytes);
    EVP_CipherFinal_ex(ctx, out.data() + n, &m);
    benchmark::DoNotOptimize(out.data());
  }
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  record(state, std::string("OpenSSL/") + c.name + (encrypt ? "/enc" : "/dec"), d.count());
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
}

#if defined(QUELLON_BENCH_CRYPTOPP)
// Setting the key and IV inside the loop makes Crypto++ do the same one-shot work as the other two
// libraries; out needs no spare bytes because ProcessData writes exactly in.size().
template <class Cipher>
void cryptoppRun(benchmark::State& state, const Case& c, bool encrypt) {
  std::vector<unsigned char> key(c.keyLen, 0x42), iv(16, 0x24), in(kBufferBytes, 0x5a),
      out(kBufferBytes);
  Cipher cipher;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    cipher.SetKeyWithIV(key.data(), key.size(), iv.data(), iv.size());
    cipher.ProcessData(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  record(state, std::string("Crypto++/") + c.name + (encrypt ? "/enc" : "/dec"), d.count());
}

void cryptopp(benchmark::State& state, const Case& c, bool encrypt) {
  // CTR uses only the encryption object. CBC decryption runs on the constant fill directly, unlike
  // ours(), which first encrypts the input.
  if (c.mode == QLC_MODE_CTR) cryptoppRun<CryptoPP::CTR_Mode<CryptoPP::LEA>::Encryption>(state, c, true);
  else if (encrypt) cryptoppRun<CryptoPP::CBC_Mode<CryptoPP::LEA>::Encryption>(state, c, true);
  else cryptoppRun<CryptoPP::CBC_Mode<CryptoPP::LEA>::Decryption>(state, c, false);
}
#endif

// Runs once during static initialisation through gRegistered. The lambdas capture c by reference,
// which stays valid because kCases is a namespace-scope array.
int registerAll() {
  for (const Case& c : kCases) {
    for (bool enc : {true, false}) {
      if (!enc && c.mode == QLC_MODE_CTR) continue;  // the same operation as encryption
      const std::string dir = enc ? "/enc" : "/dec";
      benchmark::RegisterBenchmark((std::string("QLC/") + c.name + dir).c_str(),
                                   [&c, enc](benchmark::State& s) { ours(s, c, enc); })
          ->Repetitions(benchfx::Repetitions())
          ->ReportAggregatesOnly(true);
      // Only cases with an EVP name get an OpenSSL benchmark, so SEED-CTR and the LEA cases have
      // none.
      if (c.evpName != nullptr)
        benchmark::RegisterBenchmark((std::string("OpenSSL/") + c.name + dir).c_str(),
                                     [&c, enc](benchmark::State& s) { reference(s, c, enc); })
            ->Repetitions(benchfx::Repetitions())
            ->ReportAggregatesOnly(true);
#if defined(QUELLON_BENCH_CRYPTOPP)
      if (c.cryptopp)
        benchmark::RegisterBenchmark((std::string("Crypto++/") + c.name + dir).c_str(),
                                     [&c, enc](benchmark::State& s) { cryptopp(s, c, enc); })
            ->Repetitions(benchfx::Repetitions())
            ->ReportAggregatesOnly(true);
#endif
    }
  }
  // The return value exists only so that registerAll() can initialise a namespace-scope constant.
  return 0;
}
const int gRegistered = registerAll();

}  // namespace
