// RSA-2048 next to OpenSSL in the same run: the private operation with the
// CRT (PKCS#1 v1.5 signature of a SHA-256 DigestInfo, against EVP_PKEY_sign)
// and the public operation (signature check, against EVP_PKEY_verify), on
// the same key. Each of our benchmarks also times the OpenSSL call and
// reports the ratio as "x_openssl". Key generation is reported for both.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <cstring>
#include <vector>

#include "Crypto/BigNum.h"
#include "Crypto/BigNumExp.h"
#include "Crypto/RSA.h"
#include "Crypto/SHA256.h"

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
    std::printf("\n%-34s %9s\n", "RSA-2048 sign", "x OpenSSL time");
    for (const auto& r : rows) {
      if (r.second.second > 0) {
        std::printf("%-34s %9.2f   (target <= %.1f: %s)\n", r.first.c_str(), r.second.first, r.second.second,
                    r.second.first <= r.second.second ? "met" : "missed");
      } else {
        std::printf("%-34s %9.2f\n", r.first.c_str(), r.second.first);
      }
    }
    std::fflush(stdout);
  }
};
SignRatios gSignRatios;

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

template <typename F>
double secondsPerCall(F f, int calls) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / calls;
}

void runSign(benchmark::State& state, bool ours, const char* label = "default path", double target = 0) {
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
  if (ours) state.counters["x_openssl"] = secondsPerCall(quellon, 2000) / secondsPerCall(openssl, 2000);
  EVP_PKEY_CTX_free(c);
}

void BM_Rsa2048Sign_Quellon(benchmark::State& s) { runSign(s, true); }
void BM_Rsa2048Sign_OpenSSL(benchmark::State& s) { runSign(s, false); }

#ifdef QUELLON_TEST_HOOKS
// The signing kernels forced one at a time; a path this processor lacks is
// skipped.
void signOnPath(benchmark::State& s, QLCI_BigNumPath path, const char* label, double target) {
  if (!QLCI_BigNumTest_ForcePath(path)) {
    QLCI_BigNumTest_ForcePath(QLCI_BIGNUM_PATH_AUTO);
    s.SkipWithError("path not available on this processor");
    return;
  }
  runSign(s, true, label, target);
  QLCI_BigNumTest_ForcePath(QLCI_BIGNUM_PATH_AUTO);
}
void BM_Rsa2048Sign_Quellon_MulxAdx(benchmark::State& s) {
  signOnPath(s, QLCI_BIGNUM_PATH_MULX, "MULX/ADX path", 1.5);
}
void BM_Rsa2048Sign_Quellon_Ifma(benchmark::State& s) { signOnPath(s, QLCI_BIGNUM_PATH_IFMA, "IFMA path", 1.0); }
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
BENCHMARK(BM_Rsa2048KeyGen_Quellon)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Rsa2048KeyGen_OpenSSL)->Unit(benchmark::kMillisecond)->Iterations(20);
