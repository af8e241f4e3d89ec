// RSA-2048 next to OpenSSL in the same run: the private operation with the
// CRT (PKCS#1 v1.5 signature of a SHA-256 DigestInfo, against EVP_PKEY_sign)
// and the public operation (signature check, against EVP_PKEY_verify), on
// the same key. Each of our benchmarks also times the OpenSSL call and
// reports the ratio as "x_openssl". Key generation is reported for both.
//
// On a processor with AVX-512 IFMA, OpenSSL's default signing figure is its
// IFMA code; processors without IFMA run its MULX/ADX code instead. The
// MULX/ADX row is therefore also set against OpenSSL with IFMA masked off:
// OpenSSL reads OPENSSL_ia32cap once, at load, so that figure comes from a
// child process (this program re-run with --openssl-rsa-sign-child).
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <cstring>
#include <vector>

#include "BenchRuns.h"
#include "Crypto/BigNum.h"
#include "Crypto/BigNumExp.h"
#include "Crypto/RSA.h"
#include "Crypto/SHA256.h"
#include "SigningBenchFixture.h"

namespace {

const unsigned char kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                       0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

// One number of the OpenSSL key into ours (the key codec's record names
// overlap OpenSSL's headers, so the numbers cross as bytes).
void loadNumber(ENUM* r, EVP_PKEY* pkey, const char* name) {
  BIGNUM* b = nullptr;
  EVP_PKEY_get_bn_param(pkey, name, &b);
  std::vector<unsigned char> buf(size_t(BN_num_bytes(b)) + 1);
  int n = BN_bn2bin(b, buf.data());
  C_U8ToENUM(r, buf.data(), n);
  BN_clear_free(b);
}

struct Fixture {
  EVP_PKEY* pkey = nullptr;
  RSA_KEY* key = nullptr;
  unsigned char digest[32];
  std::vector<unsigned char> digestInfo;
  std::vector<unsigned char> sig;

  Fixture() {
    pkey = EVP_RSA_gen(2048);
    key = static_cast<RSA_KEY*>(calloc(1, sizeof(RSA_KEY)));
    loadNumber(&key->n, pkey, OSSL_PKEY_PARAM_RSA_N);
    loadNumber(&key->e, pkey, OSSL_PKEY_PARAM_RSA_E);
    loadNumber(&key->d, pkey, OSSL_PKEY_PARAM_RSA_D);
    loadNumber(&key->p, pkey, OSSL_PKEY_PARAM_RSA_FACTOR1);
    loadNumber(&key->q, pkey, OSSL_PKEY_PARAM_RSA_FACTOR2);
    loadNumber(&key->dP, pkey, OSSL_PKEY_PARAM_RSA_EXPONENT1);
    loadNumber(&key->dQ, pkey, OSSL_PKEY_PARAM_RSA_EXPONENT2);
    loadNumber(&key->qInv, pkey, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
    const unsigned char msg[] = "benchmark message";
    QLCI_SHA256(digest, msg, sizeof msg);
    digestInfo.assign(kSha256Prefix, kSha256Prefix + sizeof kSha256Prefix);
    digestInfo.insert(digestInfo.end(), digest, digest + 32);
    sig.resize(256);
    QLCI_EncryptPrivateExp_RSA(key, sig.data(), digestInfo.data(), int(digestInfo.size()));
  }
  ~Fixture() {
    QLCI_RSA_KeyDestroy(key);
    free(key);
    EVP_PKEY_free(pkey);
  }
};

// Our time over OpenSSL's per signing path, printed with its target at exit.
struct SignRatios {
  std::mutex mu;
  std::map<std::string, std::pair<double, double>> rows;  // ratio, target (0: none)
  void put(const std::string& name, double ratio, double target) {
    std::lock_guard<std::mutex> l(mu);
    rows[name] = {ratio, target};
  }
  ~SignRatios() {
    if (rows.empty()) return;
    std::printf("\n%-44s %9s\n", "RSA-2048 sign", "x OpenSSL time");
    for (const auto& r : rows) {
      if (r.second.second > 0) {
        std::printf("%-44s %9.2f   (target <= %.1f: %s)\n", r.first.c_str(), r.second.first, r.second.second,
                    r.second.first <= r.second.second ? "met" : "missed");
      } else {
        std::printf("%-44s %9.2f\n", r.first.c_str(), r.second.first);
      }
    }
    std::fflush(stdout);
  }
};
SignRatios gSignRatios;

// The public operation's rate over OpenSSL's, printed with its target at
// exit (signature checks run several times per certificate path).
struct VerifyRatio {
  double ratio = 0;
  ~VerifyRatio() {
    if (ratio <= 0) return;
    std::printf("\n%-44s %9.2f   (target >= 1.0: %s)\n", "RSA-2048 verify, our rate / OpenSSL's", ratio,
                ratio >= 1.0 ? "met" : "missed");
    std::fflush(stdout);
  }
};
VerifyRatio gVerifyRatio;

Fixture& fixture() {
  static Fixture f;
  return f;
}

EVP_PKEY_CTX* opensslCtx(EVP_PKEY* pkey, bool sign) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(pkey, nullptr);
  if (sign) EVP_PKEY_sign_init(c);
  else EVP_PKEY_verify_init(c);
  EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING);
  EVP_PKEY_CTX_set_signature_md(c, EVP_sha256());
  return c;
}

// Seconds of this thread's processor time per call (a loaded machine's
// other work does not count).
template <typename F>
double secondsPerCall(F f, int calls) {
  const double t0 = benchfx::CpuNanos();
  for (int i = 0; i < calls; ++i) f();
  return (benchfx::CpuNanos() - t0) * 1e-9 / calls;
}

// OpenSSL 3's capability mask: the second word is CPUID leaf 7's EBX (low
// half) and ECX; "~" clears the bits given. Bit 21 of EBX is AVX512IFMA.
const char kNoIfmaCap[] = ":~0x200000";

// Seconds per OpenSSL signature (the best of three runs of 200) with the
// fixture's key in a child process under OPENSSL_ia32cap=cap; 0 on failure.
double opensslSignSecondsInChild(EVP_PKEY* pkey, const char* cap) {
  unsigned char* der = nullptr;
  const int derLen = i2d_PrivateKey(pkey, &der);
  if (derLen <= 0) return 0;
  char keyFile[] = "/tmp/quellon_rsabench_XXXXXX";
  const int fd = mkstemp(keyFile);
  bool wrote = fd >= 0 && write(fd, der, size_t(derLen)) == derLen;
  if (fd >= 0) close(fd);
  OPENSSL_clear_free(der, size_t(derLen));
  double seconds = 0;
  char self[4096];
  const ssize_t selfLen = readlink("/proc/self/exe", self, sizeof self - 1);
  if (wrote && selfLen > 0) {
    self[selfLen] = 0;
    const std::string cmd = std::string("OPENSSL_ia32cap='") + cap + "' '" + self +
                            "' --openssl-rsa-sign-child '" + keyFile + "'";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
      if (pclose(p) != 0) seconds = 0;
    }
  }
  unlink(keyFile);
  return seconds;
}

// OpenSSL without IFMA over OpenSSL's default, and our MULX/ADX time over
// OpenSSL without IFMA. The child runs twice with our runs between, the
// best of each kept, so that a busy moment on a shared machine weighs on
// neither side alone.
template <typename F>
void putNoIfmaRatios(F quellon, double ours, double opensslDefault) {
  double noIfma = 1e9;
  for (int k = 0; k < 2; ++k) {
    const double c = opensslSignSecondsInChild(fixture().pkey, kNoIfmaCap);
    if (c <= 0) {
      std::fprintf(stderr, "OpenSSL signing under OPENSSL_ia32cap=%s could not be timed\n", kNoIfmaCap);
      return;
    }
    noIfma = std::min(noIfma, c);
    ours = std::min(ours, secondsPerCall(quellon, 200));
  }
  // Without IFMA OpenSSL takes about twice its IFMA time; a figure near 1
  // means the mask did not reach the kernel choice and the row is void.
  const double slower = noIfma / opensslDefault;
  gSignRatios.put("(OpenSSL without IFMA over its default)", slower, 0);
  if (slower < 1.3) {
    std::fprintf(stderr, "OPENSSL_ia32cap=%s left OpenSSL's signing time as it was (x%.2f)\n", kNoIfmaCap, slower);
    return;
  }
  gSignRatios.put("MULX/ADX path vs OpenSSL without IFMA", ours / noIfma, 1.5);
}

void runSign(benchmark::State& state, bool ours, const char* label = "default path", double target = 0,
             bool againstNoIfma = false) {
  Fixture& f = fixture();
  EVP_PKEY_CTX* c = opensslCtx(f.pkey, true);
  unsigned char out[256], theirs[256];
  size_t theirLen = sizeof theirs;
  auto openssl = [&] {
    theirLen = sizeof theirs;
    EVP_PKEY_sign(c, theirs, &theirLen, f.digest, 32);
  };
  auto quellon = [&] { QLCI_EncryptPrivateExp_RSA(f.key, out, f.digestInfo.data(), int(f.digestInfo.size())); };
  openssl();
  quellon();
  // v1.5 signatures are deterministic: both must give the same bytes.
  if (theirLen != 256 || std::memcmp(out, theirs, 256) != 0) state.SkipWithError("signatures differ from OpenSSL");
  for (auto _ : state) {
    if (ours) quellon();
    else openssl();
  }
  if (ours) {
    // Alternating runs, the best of each: the least disturbed figures.
    double a = 1e9, b = 1e9;
    for (int k = 0; k < 3; ++k) {
      a = std::min(a, secondsPerCall(quellon, 200));
      b = std::min(b, secondsPerCall(openssl, 200));
    }
    state.counters["x_openssl"] = a / b;
    gSignRatios.put(label, a / b, target);
    if (againstNoIfma) putNoIfmaRatios(quellon, a, b);
  }
  EVP_PKEY_CTX_free(c);
}

void runVerify(benchmark::State& state, bool ours) {
  Fixture& f = fixture();
  EVP_PKEY_CTX* c = opensslCtx(f.pkey, false);
  unsigned char out[256];
  bool good = true;
  auto openssl = [&] { good = EVP_PKEY_verify(c, f.sig.data(), f.sig.size(), f.digest, 32) == 1; };
  auto quellon = [&] {
    int len = QLCI_DecryptPublicExp_RSA(f.key, out, f.sig.data(), int(f.sig.size()));
    good = len == int(f.digestInfo.size()) && std::memcmp(out, f.digestInfo.data(), size_t(len)) == 0;
  };
  openssl();
  bool theirs = good;
  quellon();
  if (!theirs || !good) state.SkipWithError("signature not accepted");
  for (auto _ : state) {
    if (ours) quellon();
    else openssl();
  }
  if (ours) {
    // Alternating runs, the best of each, as for signing.
    double a = 1e9, b = 1e9;
    for (int k = 0; k < 5; ++k) {
      a = std::min(a, secondsPerCall(quellon, 400));
      b = std::min(b, secondsPerCall(openssl, 400));
    }
    state.counters["x_openssl"] = a / b;
    gVerifyRatio.ratio = b / a;
  }
  EVP_PKEY_CTX_free(c);
}

void BM_Rsa2048Sign_Quellon(benchmark::State& s) { runSign(s, true); }
void BM_Rsa2048Sign_OpenSSL(benchmark::State& s) { runSign(s, false); }

#ifdef QUELLON_TEST_HOOKS
// The signing kernels forced one at a time; a path this processor lacks is
// skipped.
void signOnPath(benchmark::State& s, QLCI_BigNumPath path, const char* label, double target,
                bool againstNoIfma = false) {
  if (!QLCI_BigNumTest_ForcePath(path)) {
    QLCI_BigNumTest_ForcePath(QLCI_BIGNUM_PATH_AUTO);
    s.SkipWithError("path not available on this processor");
    return;
  }
  runSign(s, true, label, target, againstNoIfma);
  QLCI_BigNumTest_ForcePath(QLCI_BIGNUM_PATH_AUTO);
}
void BM_Rsa2048Sign_Quellon_MulxAdx(benchmark::State& s) {
  signOnPath(s, QLCI_BIGNUM_PATH_MULX, "MULX/ADX path vs OpenSSL default", 1.5, true);
}
void BM_Rsa2048Sign_Quellon_Ifma(benchmark::State& s) { signOnPath(s, QLCI_BIGNUM_PATH_IFMA, "IFMA path vs OpenSSL default", 1.0); }
void BM_Rsa2048Sign_Quellon_Portable(benchmark::State& s) {
  signOnPath(s, QLCI_BIGNUM_PATH_PORTABLE, "portable path", 0);
}
#endif
void BM_Rsa2048Verify_Quellon(benchmark::State& s) { runVerify(s, true); }
void BM_Rsa2048Verify_OpenSSL(benchmark::State& s) { runVerify(s, false); }

void BM_Rsa2048KeyGen_Quellon(benchmark::State& state) {
  RSA_KEY* key = static_cast<RSA_KEY*>(calloc(1, sizeof(RSA_KEY)));
  for (auto _ : state) QLCI_GenerateKeyExp_RSA(key, 2048, 65537);
  QLCI_RSA_KeyDestroy(key);
  free(key);
}

void BM_Rsa2048KeyGen_OpenSSL(benchmark::State& state) {
  for (auto _ : state) EVP_PKEY_free(EVP_RSA_gen(2048));
}

}  // namespace

// The child side of opensslSignSecondsInChild: signs with the key in
// keyFile and prints the seconds per signature.
int QLBench_OpensslRsaSignChild(const char* keyFile) {
  std::ifstream in(keyFile, std::ios::binary);
  std::vector<unsigned char> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const unsigned char* p = der.data();
  EVP_PKEY* pkey = d2i_AutoPrivateKey(nullptr, &p, long(der.size()));
  OPENSSL_cleanse(der.data(), der.size());
  if (!pkey) return 1;
  EVP_PKEY_CTX* c = opensslCtx(pkey, true);
  unsigned char digest[32] = {1}, sig[256];
  bool ok = true;
  auto sign = [&] {
    size_t len = sizeof sig;
    ok = ok && EVP_PKEY_sign(c, sig, &len, digest, sizeof digest) == 1;
  };
  sign();
  double best = 1e9;
  for (int k = 0; k < 3; ++k) best = std::min(best, secondsPerCall(sign, 200));
  EVP_PKEY_CTX_free(c);
  EVP_PKEY_free(pkey);
  if (!ok) return 1;
  std::printf("%.9g\n", best);
  return 0;
}

BENCHMARK(BM_Rsa2048Sign_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rsa2048Sign_OpenSSL)->Unit(benchmark::kMicrosecond);
#ifdef QUELLON_TEST_HOOKS
BENCHMARK(BM_Rsa2048Sign_Quellon_MulxAdx)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rsa2048Sign_Quellon_Ifma)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rsa2048Sign_Quellon_Portable)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_Rsa2048Verify_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rsa2048Verify_OpenSSL)->Unit(benchmark::kMicrosecond);
// Key generation time varies with where the primes fall: a fixed count of
// runs gives a mean, reported without a target.
BENCHMARK(BM_Rsa2048KeyGen_Quellon)->Unit(benchmark::kMillisecond)->Iterations(benchfx::Iterations(20));
BENCHMARK(BM_Rsa2048KeyGen_OpenSSL)->Unit(benchmark::kMillisecond)->Iterations(benchfx::Iterations(20));
