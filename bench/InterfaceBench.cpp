// The toolkit interface's own work next to what it stands on, in the same
// run: Base64 and hex of 100 MB against OpenSSL's encoders, hashing a
// cached 100 MB file against QLC_DigestUpdate fed by read() in 64 KiB
// blocks, and SEED-CBC on 16 KiB through QLT_CRYPT_Encrypt/Decrypt against
// QLC_Encrypt/Decrypt. Ratios (ours / reference throughput) are printed at
// exit next to their targets; nothing is asserted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BenchRuns.h"
#include "QLCrypto/QLCrypto.h"
#include "interface/QLToolkit.h"

namespace {

constexpr size_t kBig = 100u * 1000 * 1000;
constexpr int kSmall = 16 * 1024;

struct Ratios {
  std::mutex mu;
  std::map<std::string, double> mbps;
  ~Ratios() {
    if (mbps.empty()) return;
    const char* rows[][3] = {
        {"Base64 encode 100 MB", "QLT/Base64Encode", "OpenSSL/EVP_EncodeBlock"},
        {"Base64 decode 100 MB", "QLT/Base64Decode", "OpenSSL/EVP_DecodeBlock"},
        {"hex encode 100 MB", "QLT/BinToHexString", "OpenSSL/buf2hexstr"},
        {"hex decode 100 MB", "QLT/HexStringToBin", "OpenSSL/hexstr2buf"},
        {"SHA-256 of a 100 MB file", "QLT/GenerateHASHFile", "QLC/read+DigestUpdate"},
        {"SEED-CBC enc 16 KiB", "QLT/Encrypt", "QLC/Encrypt"},
        {"SEED-CBC dec 16 KiB", "QLT/Decrypt", "QLC/Decrypt"},
    };
    std::printf("\n%-26s %10s %10s %7s\n", "interface operation", "ours MB/s", "ref MB/s", "ratio");
    for (auto& r : rows) {
      auto a = mbps.find(r[1]), b = mbps.find(r[2]);
      if (a == mbps.end() || b == mbps.end() || b->second <= 0) continue;
      double target = std::string(r[0]).rfind("SEED", 0) == 0 ? 0.9 : 0.8;
      std::printf("%-26s %10.1f %10.1f %7.2f   (target >= %.1f)\n", r[0], a->second, b->second,
                  a->second / b->second, target);
    }
    std::fflush(stdout);
  }
  void put(const std::string& name, double v) {
    std::lock_guard<std::mutex> l(mu);
    double& best = mbps[name];
    if (v > best) best = v;
  }
};
Ratios gRatios;

// Times the loop body; the best throughput over the repetitions counts.
template <class F>
void timed(benchmark::State& state, const char* name, double bytesPerIteration, F body) {
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!body()) {
      state.SkipWithError("call failed");
      return;
    }
  }
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  double bytes = double(state.iterations()) * bytesPerIteration;
  state.SetBytesProcessed(int64_t(bytes));
  if (d.count() > 0) gRatios.put(name, bytes / d.count() / 1e6);
}

const std::vector<unsigned char>& bigData() {
  static std::vector<unsigned char> d = [] {
    std::vector<unsigned char> v(kBig);
    unsigned x = 12345;
    for (auto& b : v) b = (unsigned char)((x = x * 1103515245u + 12345u) >> 16);
    return v;
  }();
  return d;
}

const std::string& bigBase64() {
  static std::string t = [] {
    char* out = nullptr;
    QLT_UTIL_Base64Encode(bigData().data(), int(kBig), &out);
    std::string s(out);
    QLT_API_Free(reinterpret_cast<void**>(&out));
    return s;
  }();
  return t;
}

const std::string& bigHex() {
  static std::string t = [] {
    char* out = nullptr;
    QLT_UTIL_BinToHexString(bigData().data(), int(kBig), &out);
    std::string s(out);
    QLT_API_Free(reinterpret_cast<void**>(&out));
    return s;
  }();
  return t;
}

// Outputs are allocated per call on both sides, as a caller of either has
// to give the result somewhere.
void BM_Base64Encode_QLT(benchmark::State& s) {
  const auto& d = bigData();
  timed(s, "QLT/Base64Encode", kBig, [&] {
    char* out = nullptr;
    bool ok = QLT_UTIL_Base64Encode(d.data(), int(kBig), &out) == 0;
    benchmark::DoNotOptimize(out);
    QLT_API_Free(reinterpret_cast<void**>(&out));
    return ok;
  });
}
void BM_Base64Encode_OpenSSL(benchmark::State& s) {
  const auto& d = bigData();
  timed(s, "OpenSSL/EVP_EncodeBlock", kBig, [&] {
    unsigned char* out = static_cast<unsigned char*>(malloc((kBig + 2) / 3 * 4 + 1));
    bool ok = EVP_EncodeBlock(out, d.data(), int(kBig)) > 0;
    benchmark::DoNotOptimize(out);
    free(out);
    return ok;
  });
}
void BM_Base64Decode_QLT(benchmark::State& s) {
  const auto& t = bigBase64();
  timed(s, "QLT/Base64Decode", kBig, [&] {
    unsigned char* out = nullptr;
    int n = 0;
    bool ok = QLT_UTIL_Base64Decode(t.c_str(), &out, &n) == 0 && size_t(n) == kBig;
    QLT_API_Free(reinterpret_cast<void**>(&out));
    return ok;
  });
}
void BM_Base64Decode_OpenSSL(benchmark::State& s) {
  const auto& t = bigBase64();
  timed(s, "OpenSSL/EVP_DecodeBlock", kBig, [&] {
    unsigned char* out = static_cast<unsigned char*>(malloc(t.size() / 4 * 3 + 3));
    bool ok = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(t.data()), int(t.size())) > 0;
    benchmark::DoNotOptimize(out);
    free(out);
    return ok;
  });
}
void BM_HexEncode_QLT(benchmark::State& s) {
  const auto& d = bigData();
  timed(s, "QLT/BinToHexString", kBig, [&] {
    char* out = nullptr;
    bool ok = QLT_UTIL_BinToHexString(d.data(), int(kBig), &out) == 0;
    QLT_API_Free(reinterpret_cast<void**>(&out));
    return ok;
  });
}
void BM_HexEncode_OpenSSL(benchmark::State& s) {
  const auto& d = bigData();
  timed(s, "OpenSSL/buf2hexstr", kBig, [&] {
    size_t n = 2 * kBig + 1, len = 0;
    char* out = static_cast<char*>(malloc(n));
    bool ok = OPENSSL_buf2hexstr_ex(out, n, &len, d.data(), kBig, '\0') == 1;
    free(out);
    return ok;
  });
}
void BM_HexDecode_QLT(benchmark::State& s) {
  const auto& t = bigHex();
  timed(s, "QLT/HexStringToBin", kBig, [&] {
    unsigned char* out = nullptr;
    int n = 0;
    bool ok = QLT_UTIL_HexStringToBin(t.c_str(), &out, &n) == 0;
    QLT_API_Free(reinterpret_cast<void**>(&out));
    return ok;
  });
}
void BM_HexDecode_OpenSSL(benchmark::State& s) {
  const auto& t = bigHex();
  timed(s, "OpenSSL/hexstr2buf", kBig, [&] {
    size_t len = 0;
    unsigned char* out = static_cast<unsigned char*>(malloc(kBig));
    bool ok = OPENSSL_hexstr2buf_ex(out, kBig, &len, t.c_str(), '\0') == 1;
    free(out);
    return ok;
  });
}

const std::string& bigFile() {
  static std::string path = [] {
    const char* t = std::getenv("TMPDIR");
    std::string p = std::string(t ? t : "/tmp") + "/quellon_bench_" + std::to_string(getpid()) + ".bin";
    FILE* f = fopen(p.c_str(), "wb");
    if (f) {
      fwrite(bigData().data(), 1, kBig, f);
      fclose(f);
    }
    std::atexit([] { unlink(bigFile().c_str()); });
    return p;
  }();
  return path;
}

struct Ctx {
  _QLT_API_CTX* c = nullptr;
  Ctx() { QLT_API_InitAPI(&c, nullptr); }
  ~Ctx() { QLT_API_FinishAPI(&c); }
};

void BM_HashFile_QLT(benchmark::State& s) {
  const std::string& path = bigFile();
  Ctx ctx;
  timed(s, "QLT/GenerateHASHFile", kBig, [&] {
    unsigned char* d = nullptr;
    int n = 0;
    bool ok = QLT_CRYPT_GenerateHASHFile(ctx.c, 221, path.c_str(), &d, &n) == 0;
    QLT_API_Free(reinterpret_cast<void**>(&d));
    return ok;
  });
}
void BM_HashFile_QLC(benchmark::State& s) {
  const std::string& path = bigFile();
  std::vector<unsigned char> block(64 * 1024);
  timed(s, "QLC/read+DigestUpdate", kBig, [&] {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    CRYPTO_CTX* h = nullptr;
    QLC_DigestInit(&h, 221);
    ssize_t got;
    while ((got = read(fd, block.data(), block.size())) > 0) QLC_DigestUpdate(h, block.data(), int(got));
    close(fd);
    unsigned char d[32];
    int n = 32;
    return QLC_DigestFinal(&h, d, &n) == 0;
  });
}

const unsigned char kKey[16] = {0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const unsigned char kIv[16] = {0x24, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

void seedQlt(benchmark::State& s, bool encrypt) {
  Ctx ctx;
  _KEY_OBJECT* key = nullptr;
  QLT_CRYPT_SetSymmetricKey(ctx.c, 1022, 21, kKey, 16, kIv, 16, &key);
  std::vector<unsigned char> in(kSmall, 0x5a);
  timed(s, encrypt ? "QLT/Encrypt" : "QLT/Decrypt", kSmall, [&] {
    unsigned char* out = nullptr;
    int n = 0;
    int rc = encrypt ? QLT_CRYPT_Encrypt(ctx.c, key, in.data(), kSmall, &out, &n)
                     : QLT_CRYPT_Decrypt(ctx.c, key, in.data(), kSmall, &out, &n);
    QLT_API_Free(reinterpret_cast<void**>(&out));
    return rc == 0;
  });
  QLT_CRYPT_DestroyKey(ctx.c, &key);
}

void seedQlc(benchmark::State& s, bool encrypt) {
  std::vector<unsigned char> in(kSmall, 0x5a), out(kSmall + 64);
  timed(s, encrypt ? "QLC/Encrypt" : "QLC/Decrypt", kSmall, [&] {
    int n = int(out.size());
    int rc = encrypt ? QLC_Encrypt(440, 14, 21, kKey, 16, kIv, 16, in.data(), kSmall, out.data(), &n)
                     : QLC_Decrypt(440, 14, 21, kKey, 16, kIv, 16, in.data(), kSmall, out.data(), &n);
    benchmark::DoNotOptimize(out.data());
    return rc == 0;
  });
}

void BM_SeedCbcEncrypt_QLT(benchmark::State& s) { seedQlt(s, true); }
void BM_SeedCbcEncrypt_QLC(benchmark::State& s) { seedQlc(s, true); }
void BM_SeedCbcDecrypt_QLT(benchmark::State& s) { seedQlt(s, false); }
void BM_SeedCbcDecrypt_QLC(benchmark::State& s) { seedQlc(s, false); }

#define QLT_BENCH(f) BENCHMARK(f)->Repetitions(benchfx::Repetitions())->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)
QLT_BENCH(BM_Base64Encode_QLT);
QLT_BENCH(BM_Base64Encode_OpenSSL);
QLT_BENCH(BM_Base64Decode_QLT);
QLT_BENCH(BM_Base64Decode_OpenSSL);
QLT_BENCH(BM_HexEncode_QLT);
QLT_BENCH(BM_HexEncode_OpenSSL);
QLT_BENCH(BM_HexDecode_QLT);
QLT_BENCH(BM_HexDecode_OpenSSL);
QLT_BENCH(BM_HashFile_QLT);
QLT_BENCH(BM_HashFile_QLC);
BENCHMARK(BM_SeedCbcEncrypt_QLT)->Repetitions(benchfx::Repetitions())->ReportAggregatesOnly(true);
BENCHMARK(BM_SeedCbcEncrypt_QLC)->Repetitions(benchfx::Repetitions())->ReportAggregatesOnly(true);
BENCHMARK(BM_SeedCbcDecrypt_QLT)->Repetitions(benchfx::Repetitions())->ReportAggregatesOnly(true);
BENCHMARK(BM_SeedCbcDecrypt_QLC)->Repetitions(benchfx::Repetitions())->ReportAggregatesOnly(true);

}  // namespace
