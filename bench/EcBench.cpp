// ECDSA and ECDH next to OpenSSL's EVP on the same keys: P-256 and P-384
// signing (ours with its generator set-up) and verification, B-233 and
// K-233 signing and verification, agreement on P-256 and sect233r1, and the
// one-time set-up of each curve (its fixed-base tables). After the run a
// table of both rates, their ratio and the target is printed; nothing is
// asserted.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Crypto/BigNum.h"
#include "Crypto/SHA256.h"
#include "Crypto/ecc.h"
#include "Crypto/ecdh.h"
#include "Crypto/ecdsa.h"
#include "SigningBenchFixture.h"

namespace {

// Measures ECDSA signing and verification and ECDH on four curves with this library and with
// OpenSSL's EVP layer, using the same key pair and digest. A fixture per curve is built once under
// call_once. It takes the keys OpenSSL generated, converts them into this library's integers and
// points, and prepares one OpenSSL signature split into r and s. Each run function times one side
// in the benchmark loop. After an "ours" run, compare() measures both sides by thread CPU time and
// stores the best rates in gResults. gResults prints a table when it is destroyed at program exit.
struct Curve {
  int id;
  const char* name;   // ours
  const char* ossl;   // OpenSSL's
};
// The position in this array is the index each BM_ function passes: 0 P-256, 1 P-384, 2 B-233, 3
// K-233.
const Curve kCurves[] = {{4, "P-256", "prime256v1"},
                         {12, "P-384", "secp384r1"},
                         {6, "B-233", "sect233r1"},
                         {9, "K-233", "sect233k1"}};

// Operations per second, printed as ratios at exit.
struct Results {
  std::mutex mu;
  std::map<std::string, std::pair<double, double>> rates;  // ours, OpenSSL
  ~Results() { print(); }
  // Keeps the pair from whichever run had the higher rate for us, replacing OpenSSL's figure along
  // with it. The lock guards against benchmarks running on several threads.
  void put(const std::string& name, double ours, double ref) {
    std::lock_guard<std::mutex> l(mu);
    auto& r = rates[name];
    if (ours > r.first) r = {ours, ref};
  }
  // Rows with no entry or no OpenSSL rate are skipped. A target of 0 prints the ratio without a
  // target. For example, 9000 against 12000 op/s gives 0.75.
  void print() {
    if (rates.empty()) return;
    std::printf("\n%-22s %12s %12s %7s\n", "operation", "ours op/s", "OpenSSL op/s", "ratio");
    const std::pair<const char*, double> rows[] = {
        {"P-256 sign", 1.0},  {"P-256 verify", 1.0}, {"P-384 sign", 1.0},   {"P-384 verify", 1.0},
        {"B-233 sign", 0},    {"B-233 verify", 0},   {"K-233 sign", 0.5},   {"K-233 verify", 0.5},
        {"P-256 ECDH", 1.0},  {"B-233 ECDH", 0.5}};
    for (auto& row : rows) {
      auto it = rates.find(row.first);
      if (it == rates.end() || it->second.second <= 0) continue;
      const double ratio = it->second.first / it->second.second;
      if (row.second > 0)
        std::printf("%-22s %12.0f %12.0f %7.2f   (target >= %.1f)\n", row.first, it->second.first,
                    it->second.second, ratio, row.second);
      else
        std::printf("%-22s %12.0f %12.0f %7.2f\n", row.first, it->second.first, it->second.second, ratio);
    }
    std::fflush(stdout);
  }
};
Results gResults;

struct Fixture {
  const ECC_CURVE* C = nullptr;
  EVP_PKEY* pkey = nullptr;
  EVP_PKEY* peer = nullptr;
  ENUM* d = nullptr;
  ECC_POINT Q{}, peerQ{};
  unsigned char digest[32];
  std::vector<unsigned char> der;  // OpenSSL's signature
  ENUM *r = nullptr, *s = nullptr;

  explicit Fixture(const Curve& cv) {
    C = ecc_curve(cv.id);
    pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", cv.ossl);
    peer = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", cv.ossl);
    d = new ENUM();
    r = new ENUM();
    s = new ENUM();
    BIGNUM* b = nullptr;
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &b);
    // One extra byte keeps the buffer non-empty when BN_num_bytes is 0. The key is copied as
    // big-endian bytes into d.
    std::vector<unsigned char> buf(size_t(BN_num_bytes(b)) + 1);
    C_U8ToENUM(d, buf.data(), BN_bn2bin(b, buf.data()));
    BN_clear_free(b);
    loadPublic(&Q, pkey);
    loadPublic(&peerQ, peer);
    const unsigned char msg[] = "benchmark message";
    // sizeof msg includes the terminating NUL, so the digest covers 18 bytes. The same 32-byte
    // digest is used on every curve.
    QLCI_SHA256(digest, msg, sizeof msg);
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(pkey, nullptr);
    EVP_PKEY_sign_init(c);
    size_t len = 0;
    EVP_PKEY_sign(c, nullptr, &len, digest, 32);
    der.resize(len);
    // The first EVP_PKEY_sign call only reports the maximum length. The second call writes the
    // signature and sets its real length.
    EVP_PKEY_sign(c, der.data(), &len, digest, 32);
    der.resize(len);
    EVP_PKEY_CTX_free(c);
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
    unsigned char nb[80];
    // Splits OpenSSL's DER signature into r and s, so our verifier checks the same signature that
    // OpenSSL verifies.
    C_U8ToENUM(r, nb, BN_bn2bin(ECDSA_SIG_get0_r(sig), nb));
    C_U8ToENUM(s, nb, BN_bn2bin(ECDSA_SIG_get0_s(sig), nb));
    ECDSA_SIG_free(sig);
  }
  void loadPublic(ECC_POINT* P, EVP_PKEY* k) {
    unsigned char buf[1 + 2 * ECC_MAX_FIELD_BYTES];
    size_t n = 0;
    EVP_PKEY_get_octet_string_param(k, OSSL_PKEY_PARAM_PUB_KEY, buf, sizeof buf, &n);
    // Skips the first byte of OpenSSL's encoded point, its format prefix, and passes the remaining
    // coordinate bytes.
    ecc_point_from_bytes(P, buf + 1, int(n) - 1, C);
  }
};

Fixture& fixture(int i) {
  static std::once_flag once;
  static std::vector<Fixture*> all;
  // Builds all four curve fixtures on the first request from any benchmark. They are never freed.
  std::call_once(once, [] {
    for (const Curve& c : kCurves) all.push_back(new Fixture(c));
  });
  return *all[size_t(i)];
}

// Calls per second of this thread's processor time: on a loaded machine
// the wall clock also counts the time other work held the core.
template <typename F>
double perSecond(F f, int calls) {
  const double t0 = benchfx::CpuNanos();
  for (int i = 0; i < calls; ++i) f();
  // For example, 201 calls in 0.1 s of CPU time give 2010 calls per second.
  return calls / ((benchfx::CpuNanos() - t0) * 1e-9);
}

// Both rates, best of ten alternating rounds: on a shared machine the best
// round of each is the figure least disturbed by other work.
template <typename A, typename B>
void compare(const std::string& name, A ours, B ref, int calls) {
  double a = 0, b = 0;
  for (int round = 0; round < 10; ++round) {
    // Each round makes calls/10+1 calls. With calls 2000 that is 201 per round, alternating sides
    // for ten rounds.
    a = std::max(a, perSecond(ours, calls / 10 + 1));
    b = std::max(b, perSecond(ref, calls / 10 + 1));
  }
  gResults.put(name, a, b);
}

void runSign(benchmark::State& state, int i, bool ours) {
  Fixture& f = fixture(i);
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(f.pkey, nullptr);
  EVP_PKEY_sign_init(c);
  unsigned char sig[160];
  ENUM* r = new ENUM();
  ENUM* s = new ENUM();
  auto openssl = [&] {
    size_t len = sizeof sig;
    EVP_PKEY_sign(c, sig, &len, f.digest, 32);
  };
  bool good = true;
  auto quellon = [&] {
    // A fresh DRBG is seeded for each signature, so the seeding cost is counted. It is zeroed
    // afterwards.
    DRBG_CTX drbg;
    good &= QLCI_EC_SeedDrbg(&drbg, f.C) == 0;
    good &= ecdsa_sign(r, s, f.digest, 32, f.d, f.C, &drbg, 0) == 0;
    QLCI_DRBG_CTX_QLCI_SecureZeroMemory(&drbg);
  };
  quellon();
  // Our first signature must verify with our own verifier before any timing is trusted.
  if (!good || ecdsa_verify(r, s, f.digest, 32, &f.Q, f.C) != 0) state.SkipWithError("our signature fails");
  for (auto _ : state) {
    if (ours) quellon();
    else openssl();
  }
  if (ours) {
    // Curve id 4, which is P-256, gets more calls than the slower curves.
    const int calls = f.C->id == 4 ? 2000 : 300;
    compare(std::string(kCurves[i].name) + " sign", quellon, openssl, calls);
  }
  EVP_PKEY_CTX_free(c);
  delete r;
  delete s;
}

void runVerify(benchmark::State& state, int i, bool ours) {
  Fixture& f = fixture(i);
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(f.pkey, nullptr);
  EVP_PKEY_verify_init(c);
  bool good = true;
  auto openssl = [&] { good &= EVP_PKEY_verify(c, f.der.data(), f.der.size(), f.digest, 32) == 1; };
  auto quellon = [&] { good &= ecdsa_verify(f.r, f.s, f.digest, 32, &f.Q, f.C) == 0; };
  // Both verifiers check OpenSSL's one signature once before timing, and either rejection skips
  // the benchmark.
  openssl();
  quellon();
  if (!good) state.SkipWithError("signature not accepted");
  for (auto _ : state) {
    if (ours) quellon();
    else openssl();
  }
  if (ours) {
    const int calls = f.C->id == 4 ? 2000 : 300;
    compare(std::string(kCurves[i].name) + " verify", quellon, openssl, calls);
  }
  EVP_PKEY_CTX_free(c);
}

void runEcdh(benchmark::State& state, int i, bool ours) {
  Fixture& f = fixture(i);
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(f.pkey, nullptr);
  EVP_PKEY_derive_init(c);
  EVP_PKEY_derive_set_peer(c, f.peer);
  unsigned char z[80], key[32];
  auto openssl = [&] {
    size_t len = sizeof z;
    // OpenSSL writes the raw shared secret into z. Our call derives a 32-byte key.
    EVP_PKEY_derive(c, z, &len);
  };
  bool good = true;
  auto quellon = [&] { good &= ecdh_key_agreement(key, f.d, &f.peerQ, f.C, 32) == 0; };
  quellon();
  if (!good) state.SkipWithError("agreement failed");
  for (auto _ : state) {
    if (ours) quellon();
    else openssl();
  }
  if (ours) {
    const int calls = f.C->id == 4 ? 1000 : 200;
    compare(std::string(kCurves[i].name) + " ECDH", quellon, openssl, calls);
  }
  EVP_PKEY_CTX_free(c);
}

void BM_EcP256Sign_Quellon(benchmark::State& s) { runSign(s, 0, true); }
void BM_EcP256Sign_OpenSSL(benchmark::State& s) { runSign(s, 0, false); }
void BM_EcP256Verify_Quellon(benchmark::State& s) { runVerify(s, 0, true); }
void BM_EcP256Verify_OpenSSL(benchmark::State& s) { runVerify(s, 0, false); }
void BM_EcP384Sign_Quellon(benchmark::State& s) { runSign(s, 1, true); }
void BM_EcP384Sign_OpenSSL(benchmark::State& s) { runSign(s, 1, false); }
void BM_EcP384Verify_Quellon(benchmark::State& s) { runVerify(s, 1, true); }
void BM_EcP384Verify_OpenSSL(benchmark::State& s) { runVerify(s, 1, false); }
void BM_EcB233Sign_Quellon(benchmark::State& s) { runSign(s, 2, true); }
void BM_EcB233Sign_OpenSSL(benchmark::State& s) { runSign(s, 2, false); }
void BM_EcB233Verify_Quellon(benchmark::State& s) { runVerify(s, 2, true); }
void BM_EcB233Verify_OpenSSL(benchmark::State& s) { runVerify(s, 2, false); }
void BM_EcK233Sign_Quellon(benchmark::State& s) { runSign(s, 3, true); }
void BM_EcK233Sign_OpenSSL(benchmark::State& s) { runSign(s, 3, false); }
void BM_EcK233Verify_Quellon(benchmark::State& s) { runVerify(s, 3, true); }
void BM_EcK233Verify_OpenSSL(benchmark::State& s) { runVerify(s, 3, false); }
void BM_EcP256Ecdh_Quellon(benchmark::State& s) { runEcdh(s, 0, true); }
void BM_EcP256Ecdh_OpenSSL(benchmark::State& s) { runEcdh(s, 0, false); }
void BM_EcB233Ecdh_Quellon(benchmark::State& s) { runEcdh(s, 2, true); }
void BM_EcB233Ecdh_OpenSSL(benchmark::State& s) { runEcdh(s, 2, false); }

// The one-time set-up of a curve record with its fixed-base tables (each
// process pays it once per curve).
void BM_EcCurveSetUp(benchmark::State& state) {
  const int id = int(state.range(0));
  // Each iteration builds a new curve record with its tables and frees it, instead of the
  // ecc_curve lookup that the fixtures use.
  for (auto _ : state) ecc_curve_free(ecc_curve_new(id));
}

}  // namespace

BENCHMARK(BM_EcP256Sign_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcP256Sign_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcP256Verify_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcP256Verify_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcP384Sign_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcP384Sign_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcP384Verify_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcP384Verify_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcB233Sign_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcB233Sign_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcB233Verify_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcB233Verify_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcK233Sign_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcK233Sign_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcK233Verify_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcK233Verify_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcP256Ecdh_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcP256Ecdh_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcB233Ecdh_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcB233Ecdh_OpenSSL)->Unit(benchmark::kMicrosecond);
// The first four arguments are the curve ids used in kCurves.
BENCHMARK(BM_EcCurveSetUp)->Arg(4)->Arg(12)->Arg(6)->Arg(9)->Arg(1)->Unit(benchmark::kMillisecond);
