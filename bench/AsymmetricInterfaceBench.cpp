// Signatures through the toolkit interface's key objects next to the
// crypto core calls they wrap and OpenSSL, in the same run: RSA-2048
// PKCS#1 v1.5 with SHA-256 and ECDSA P-256 with SHA-256 over 1 KiB.
// QLT_CRYPT_Sign / VerifySign add input checks, the sign-type map and one
// sizing call; the ratio QLT / QLC (target >= 0.9) shows that overhead.
// OpenSSL's figures are for reading. Nothing is asserted.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BenchRuns.h"
#include "QLCrypto/QLCrypto.h"
#include "interface/QLToolkit.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Rates {
  std::mutex mu;
  std::map<std::string, double> opsPerSecond;
  ~Rates() {
    if (opsPerSecond.empty()) return;
    const char* rows[] = {"RSA-2048 sign", "RSA-2048 verify", "P-256 sign", "P-256 verify"};
    std::printf("\n%-18s %10s %10s %10s %8s\n", "key-object op", "QLT op/s", "QLC op/s",
                "OpenSSL", "QLT/QLC");
    for (const char* r : rows) {
      double qlt = opsPerSecond[std::string(r) + "/QLT"], qlc = opsPerSecond[std::string(r) + "/QLC"];
      double ossl = opsPerSecond[std::string(r) + "/OpenSSL"];
      if (qlt <= 0 || qlc <= 0) continue;
      std::printf("%-18s %10.0f %10.0f %10.0f %8.2f   (target >= 0.9)\n", r, qlt, qlc, ossl, qlt / qlc);
    }
    std::fflush(stdout);
  }
  void put(const std::string& name, double v) {
    std::lock_guard<std::mutex> l(mu);
    double& best = opsPerSecond[name];
    if (v > best) best = v;
  }
};
Rates gRates;

template <class F>
void timed(benchmark::State& state, const std::string& name, F body) {
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!body()) {
      state.SkipWithError("call failed");
      return;
    }
  }
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  if (d.count() > 0) gRates.put(name, double(state.iterations()) / d.count());
}

// One key pair of the core per kind, with its signature of the message.
struct Pair {
  int type, sigId, signCh, verifyCh, signType;
  Bytes pub, priv, sig;
  _KEY_OBJECT* key = nullptr;
  EVP_PKEY* ossl = nullptr;
};

const Bytes& message() {
  static Bytes m(1024, 0x5a);
  return m;
}

Pair& pair(bool rsa) {
  static std::once_flag once[2];
  static Pair pairs[2] = {{512, 604, 31, 32, 1113, {}, {}, {}}, {544, 734, 39, 39, 734, {}, {}, {}}};
  Pair& p = pairs[rsa ? 0 : 1];
  std::call_once(once[rsa ? 0 : 1], [&p] {
    int pubLen = 0, privLen = 0, paramLen = 0;
    QLC_GenerateKeyPair(p.type, nullptr, &pubLen, nullptr, &privLen, nullptr, &paramLen);
    p.pub.resize(size_t(pubLen));
    p.priv.resize(size_t(privLen));
    QLC_GenerateKeyPair(p.type, p.pub.data(), &pubLen, p.priv.data(), &privLen, nullptr, &paramLen);
    p.pub.resize(size_t(pubLen));
    p.priv.resize(size_t(privLen));
    _QLT_API_CTX* ctx = nullptr;
    QLT_API_InitAPI(&ctx, nullptr);
    QLT_CRYPT_SetAsymmetricKey(ctx, p.type, p.pub.data(), int(p.pub.size()), p.priv.data(),
                               int(p.priv.size()), &p.key);
    unsigned char* s = nullptr;
    int n = 0;
    QLT_CRYPT_Sign(ctx, p.key, p.signType, message().data(), int(message().size()), &s, &n);
    p.sig.assign(s, s + n);
    QLT_API_Free(reinterpret_cast<void**>(&s));
    // The context stays: a context's end does not matter to key objects.
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(p.type == 512 ? EVP_PKEY_RSA : EVP_PKEY_EC, nullptr);
    EVP_PKEY_keygen_init(kctx);
    if (p.type == 512)
      EVP_PKEY_CTX_set_rsa_keygen_bits(kctx, 2048);
    else
      EVP_PKEY_CTX_set_ec_paramgen_curve_nid(kctx, NID_X9_62_prime256v1);
    EVP_PKEY_keygen(kctx, &p.ossl);
    EVP_PKEY_CTX_free(kctx);
  });
  return p;
}

_QLT_API_CTX* benchCtx() {
  static _QLT_API_CTX* ctx = [] {
    _QLT_API_CTX* c = nullptr;
    QLT_API_InitAPI(&c, nullptr);
    return c;
  }();
  return ctx;
}

std::string row(bool rsa, bool sign, const char* who) {
  return std::string(rsa ? "RSA-2048 " : "P-256 ") + (sign ? "sign/" : "verify/") + who;
}

void signQlt(benchmark::State& state, bool rsa) {
  Pair& p = pair(rsa);
  _QLT_API_CTX* ctx = benchCtx();
  timed(state, row(rsa, true, "QLT"), [&] {
    unsigned char* s = nullptr;
    int n = 0;
    int rc = QLT_CRYPT_Sign(ctx, p.key, p.signType, message().data(), int(message().size()), &s, &n);
    QLT_API_Free(reinterpret_cast<void**>(&s));
    return rc == 0;
  });
}

void signQlc(benchmark::State& state, bool rsa) {
  Pair& p = pair(rsa);
  timed(state, row(rsa, true, "QLC"), [&] {
    int n = 0;
    if (QLC_Sign(p.sigId, p.signCh, p.priv.data(), int(p.priv.size()), nullptr, 0, message().data(),
                 int(message().size()), nullptr, &n, 0) != 0)
      return false;
    Bytes s(size_t(n) + 2);
    return QLC_Sign(p.sigId, p.signCh, p.priv.data(), int(p.priv.size()), nullptr, 0,
                    message().data(), int(message().size()), s.data(), &n, 0) == 0;
  });
}

void verifyQlt(benchmark::State& state, bool rsa) {
  Pair& p = pair(rsa);
  _QLT_API_CTX* ctx = benchCtx();
  timed(state, row(rsa, false, "QLT"), [&] {
    return QLT_CRYPT_VerifySign(ctx, p.key, p.signType, message().data(), int(message().size()),
                                p.sig.data(), int(p.sig.size())) == 0;
  });
}

void verifyQlc(benchmark::State& state, bool rsa) {
  Pair& p = pair(rsa);
  timed(state, row(rsa, false, "QLC"), [&] {
    return QLC_Verify(p.sigId, p.verifyCh, p.pub.data(), int(p.pub.size()), nullptr, 0,
                      message().data(), int(message().size()), p.sig.data(), int(p.sig.size()),
                      0) == 0;
  });
}

void signOpenssl(benchmark::State& state, bool rsa) {
  Pair& p = pair(rsa);
  timed(state, row(rsa, true, "OpenSSL"), [&] {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    unsigned char s[512];
    size_t n = sizeof s;
    bool ok = EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, p.ossl) == 1 &&
              EVP_DigestSign(md, s, &n, message().data(), message().size()) == 1;
    EVP_MD_CTX_free(md);
    return ok;
  });
}

void verifyOpenssl(benchmark::State& state, bool rsa) {
  Pair& p = pair(rsa);
  static Bytes sigs[2];
  Bytes& sig = sigs[rsa ? 0 : 1];
  if (sig.empty()) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    sig.resize(512);
    size_t n = sig.size();
    EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, p.ossl);
    EVP_DigestSign(md, sig.data(), &n, message().data(), message().size());
    sig.resize(n);
    EVP_MD_CTX_free(md);
  }
  timed(state, row(rsa, false, "OpenSSL"), [&] {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, p.ossl) == 1 &&
              EVP_DigestVerify(md, sig.data(), sig.size(), message().data(), message().size()) == 1;
    EVP_MD_CTX_free(md);
    return ok;
  });
}

}  // namespace

#define QLT_ASYM_BENCH(name, fn, rsa)                                                        \
  static void name(benchmark::State& s) { fn(s, rsa); }                                    \
  BENCHMARK(name)->Repetitions(benchfx::Repetitions())->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)

QLT_ASYM_BENCH(BM_KeyObjRsa2048Sign_QLT, signQlt, true);
QLT_ASYM_BENCH(BM_KeyObjRsa2048Sign_QLC, signQlc, true);
QLT_ASYM_BENCH(BM_KeyObjRsa2048Sign_OpenSSL, signOpenssl, true);
QLT_ASYM_BENCH(BM_KeyObjRsa2048Verify_QLT, verifyQlt, true);
QLT_ASYM_BENCH(BM_KeyObjRsa2048Verify_QLC, verifyQlc, true);
QLT_ASYM_BENCH(BM_KeyObjRsa2048Verify_OpenSSL, verifyOpenssl, true);
QLT_ASYM_BENCH(BM_KeyObjP256Sign_QLT, signQlt, false);
QLT_ASYM_BENCH(BM_KeyObjP256Sign_QLC, signQlc, false);
QLT_ASYM_BENCH(BM_KeyObjP256Sign_OpenSSL, signOpenssl, false);
QLT_ASYM_BENCH(BM_KeyObjP256Verify_QLT, verifyQlt, false);
QLT_ASYM_BENCH(BM_KeyObjP256Verify_QLC, verifyQlc, false);
QLT_ASYM_BENCH(BM_KeyObjP256Verify_OpenSSL, verifyOpenssl, false);
