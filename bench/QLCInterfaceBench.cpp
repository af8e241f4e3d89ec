// Cost of the QLC_ interface over the raw engines it binds, in the same run
// as OpenSSL: RSA-2048 and KCDSA-2048 signing, P-256 signing and
// verification. The raw engine is the algorithm on an already loaded key as
// the binding calls it (the digest, the per-operation DRBG of the EC
// schemes and KCDSA's y derivation included); the interface adds argument
// checks, the context, DER key loading and wiping. "x_raw" is interface
// time over raw engine time (target below 1.10); "x_openssl" is interface
// time over OpenSSL's for the same operation.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Crypto/BigNum.h"
#include "Crypto/BigNumExp.h"
#include "Crypto/KCDSA.h"
#include "Crypto/RSA.h"
#include "Crypto/SHA256.h"
#include "Crypto/ecc.h"
#include "Crypto/ecdsa.h"
#include "QLCrypto/QLCrypto.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// kMsgLen uses sizeof, so the signed message includes the trailing NUL, and every side signs those
// same bytes.
const unsigned char kMsg[] = "interface benchmark message of a few dozen bytes";
const int kMsgLen = int(sizeof kMsg);

template <typename F>
double secondsPerCall(F f, int calls) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / calls;
}

// Interleaved rounds, best of each side, so both see the same machine load.
template <typename A, typename B>
double ratio(A a, B b, int calls) {
  // Both bests start at 1e9 s, so the first of the 7 rounds always sets them. For example, bests
  // of 110 µs and 100 µs give 1.10.
  double ba = 1e9, bb = 1e9;
  for (int round = 0; round < 7; ++round) {
    ba = std::min(ba, secondsPerCall(a, calls));
    bb = std::min(bb, secondsPerCall(b, calls));
  }
  return ba / bb;
}

// Parses two hex digits per byte. A trailing odd digit is dropped, and an empty string gives no
// bytes.
Bytes fromHex(const std::string& h) {
  Bytes b;
  for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back((unsigned char)std::stoul(h.substr(i, 2), nullptr, 16));
  return b;
}

void put(ENUM* a, const Bytes& b) { C_U8ToENUM(a, b.data(), int(b.size())); }

// DER of a SEQUENCE of INTEGERs (the key codec's names clash with
// OpenSSL's headers, so the bench writes its few keys itself).
Bytes derLength(size_t n) {
  // Uses the short form below 128, otherwise 0x81 plus one byte or 0x82 plus two; for example, 300
  // gives 82 01 2C. This covers lengths up to 65535.
  if (n < 128) return {(unsigned char)n};
  if (n < 256) return {0x81, (unsigned char)n};
  return {0x82, (unsigned char)(n >> 8), (unsigned char)n};
}
// Makes each number minimal: empty becomes a single zero, leading zeros are stripped down to one
// byte, and a zero is prefixed when the top bit is set. For example, {00, 80} becomes 02 02 00 80.
Bytes integerSequence(const std::vector<Bytes>& nums) {
  Bytes body;
  // v is taken by copy, so these edits never touch the caller's numbers.
  for (Bytes v : nums) {
    if (v.empty()) v.push_back(0);
    while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
    if (v[0] & 0x80) v.insert(v.begin(), 0);
    body.push_back(0x02);
    Bytes l = derLength(v.size());
    body.insert(body.end(), l.begin(), l.end());
    body.insert(body.end(), v.begin(), v.end());
  }
  Bytes out{0x30};
  Bytes l = derLength(body.size());
  out.insert(out.end(), l.begin(), l.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Copies a named RSA parameter from pkey into r. The buffer has one spare byte, and n is the count
// BN_bn2bin actually wrote.
void loadNumber(ENUM* r, EVP_PKEY* pkey, const char* name) {
  BIGNUM* b = nullptr;
  EVP_PKEY_get_bn_param(pkey, name, &b);
  Bytes buf(size_t(BN_num_bytes(b)) + 1);
  int n = BN_bn2bin(b, buf.data());
  C_U8ToENUM(r, buf.data(), n);
  // Clear-free is used because several of these values are private.
  BN_clear_free(b);
}

// ------------------------------------------------------------ RSA-2048

struct RsaFixture {
  // A new RSA-2048 key is made each process, and the same key backs the interface, raw and OpenSSL
  // sides.
  EVP_PKEY* pkey = EVP_RSA_gen(2048);
  Bytes priv;
  // calloc zeroes the engine's key struct before loadNumber fills it, and it lives with the static
  // fixture.
  RSA_KEY* key = static_cast<RSA_KEY*>(calloc(1, sizeof(RSA_KEY)));
  RsaFixture() {
    unsigned char* der = nullptr;
    int n = i2d_PrivateKey(pkey, &der);
    // i2d_PrivateKey writes an RSA key as PKCS#1 RSAPrivateKey.
    priv.assign(der, der + n);
    OPENSSL_free(der);
    // Copies every component, CRT values included, so the raw engine signs with the same key that
    // the interface loads from priv.
    loadNumber(&key->n, pkey, OSSL_PKEY_PARAM_RSA_N);
    loadNumber(&key->e, pkey, OSSL_PKEY_PARAM_RSA_E);
    loadNumber(&key->d, pkey, OSSL_PKEY_PARAM_RSA_D);
    loadNumber(&key->p, pkey, OSSL_PKEY_PARAM_RSA_FACTOR1);
    loadNumber(&key->q, pkey, OSSL_PKEY_PARAM_RSA_FACTOR2);
    loadNumber(&key->dP, pkey, OSSL_PKEY_PARAM_RSA_EXPONENT1);
    loadNumber(&key->dQ, pkey, OSSL_PKEY_PARAM_RSA_EXPONENT2);
    loadNumber(&key->qInv, pkey, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  }
};
RsaFixture& rsa() {
  static RsaFixture f;
  return f;
}

// Fills the 51-byte input with the 19 prefix bytes followed by the 32-byte SHA-256 of kMsg, then
// applies the private exponent to it.
void rsaRaw() {
  static const unsigned char prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                         0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  unsigned char info[51], out[256];
  memcpy(info, prefix, 19);
  QLCI_SHA256(info + 19, kMsg, kMsgLen);
  QLCI_EncryptPrivateExp_RSA(rsa().key, out, info, 51);
}

void rsaInterface() {
  unsigned char out[256];
  int len = 256;
  // The return value is ignored here; BM_Rsa2048Sign_Interface checks it once before timing.
  QLC_Sign(604, 31, rsa().priv.data(), int(rsa().priv.size()), nullptr, 0, kMsg, kMsgLen, out, &len, 0);
}

// Creates a new digest context per call, so OpenSSL pays for per-call setup just as the interface
// does.
void opensslSign(EVP_PKEY* pkey) {
  unsigned char out[512];
  size_t len = sizeof out;
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  EVP_DigestSignInit(c, nullptr, EVP_sha256(), nullptr, pkey);
  EVP_DigestSign(c, out, &len, kMsg, kMsgLen);
  EVP_MD_CTX_free(c);
}

void BM_Rsa2048Sign_Interface(benchmark::State& state) {
  unsigned char out[256];
  int len = 256;
  // One untimed call first confirms that the interface accepts the DER key.
  if (QLC_Sign(604, 31, rsa().priv.data(), int(rsa().priv.size()), nullptr, 0, kMsg, kMsgLen, out, &len, 0) != 0)
    state.SkipWithError("interface refused the key");
  for (auto _ : state) rsaInterface();
  // Both ratios are measured after the timed loop, each with its own interleaved rounds.
  state.counters["x_raw"] = ratio(rsaInterface, rsaRaw, 100);
  state.counters["x_openssl"] = ratio(rsaInterface, [] { opensslSign(rsa().pkey); }, 100);
}

// ------------------------------------------------------------ KCDSA-2048

struct KcdsaFixture {
  // params is SEQUENCE {P, Q, G} and priv is SEQUENCE {0, X}, the DER forms passed to QLC_Sign.
  // key holds the same numbers for the raw engine.
  Bytes params, priv;
  KCDSA_KEY* key = static_cast<KCDSA_KEY*>(calloc(1, sizeof(KCDSA_KEY)));
  KcdsaFixture() {
    // The KISA 2048-bit example with a 256-bit q (the third record).
    // The source tree is named at build time: __FILE__ is relative when a
    // compiler cache rewrites paths.
    std::string path = std::string(QUELLON_SOURCE_DIR) + "/toolkit/crypto/src/Crypto/testdata/kcdsa_kisa.txt";
    std::ifstream in(path);
    std::map<std::string, std::string> rec;
    std::string line;
    int records = 0;
    while (std::getline(in, line)) {
      if (line.rfind("Hash = ", 0) == 0) ++records;
      size_t eq = line.find(" = ");
      // Keys are kept only while records is exactly 3, that is, from the third "Hash = " line up
      // to the fourth. substr(eq + 3) skips the three characters of " = ".
      if (records == 3 && eq != std::string::npos) rec[line.substr(0, eq)] = line.substr(eq + 3);
    }
    put(&key->p, fromHex(rec["P"]));
    put(&key->q, fromHex(rec["Q"]));
    put(&key->g, fromHex(rec["G"]));
    put(&key->x, fromHex(rec["X"]));
    params = integerSequence({fromHex(rec["P"]), fromHex(rec["Q"]), fromHex(rec["G"])});
    priv = integerSequence({Bytes{0}, fromHex(rec["X"])});
  }
};
KcdsaFixture& kcdsa() {
  static KcdsaFixture f;
  return f;
}

void kcdsaRaw() {
  KCDSA_KEY* k = kcdsa().key;
  // y = g^(x^-1 mod q) mod p, z its low 64 bytes, h = SHA-256(z || M).
  static ENUM xinv, y;
  C_Inv(&xinv, &k->x, &k->q);
  QLCI_C_ExpMod(&y, &k->g, &xinv, &k->p);
  unsigned char yb[256] = {0}, h[32], out[256];
  C_ENUMToU8(yb, &y);
  QLCI_SHA256_CTX c;
  QLCI_SHA256_Init(&c);
  QLCI_SHA256_Update(&c, yb + 256 - 64, 64);
  QLCI_SHA256_Update(&c, kMsg, kMsgLen);
  QLCI_SHA256_Final(&c, h);
  int len = 256;
  // The engine destroys the key after signing: sign on a copy.
  static KCDSA_KEY* copy = static_cast<KCDSA_KEY*>(calloc(1, sizeof(KCDSA_KEY)));
  copy->p = k->p;
  copy->q = k->q;
  copy->g = k->g;
  copy->x = k->x;
  QLCI_KCDSA_Sign(h, 32, out, &len, copy, 221, 0);
}

void kcdsaInterface() {
  unsigned char out[256];
  int len = 256;
  KcdsaFixture& f = kcdsa();
  // Unlike the RSA and P-256 calls, which pass nullptr, 0, this one passes the domain parameters.
  QLC_Sign(704, 31, f.priv.data(), int(f.priv.size()), f.params.data(), int(f.params.size()), kMsg, kMsgLen,
           out, &len, 0);
}

void BM_Kcdsa2048Sign_Interface(benchmark::State& state) {
  unsigned char out[256];
  int len = 256;
  KcdsaFixture& f = kcdsa();
  if (QLC_Sign(704, 31, f.priv.data(), int(f.priv.size()), f.params.data(), int(f.params.size()), kMsg,
               kMsgLen, out, &len, 0) != 0)
    state.SkipWithError("interface refused the key");
  for (auto _ : state) kcdsaInterface();
  // Only the raw ratio is reported for KCDSA.
  state.counters["x_raw"] = ratio(kcdsaInterface, kcdsaRaw, 50);
}

// ------------------------------------------------------------ P-256

struct EcFixture {
  // pub and priv are the interface's DER key pair, and sig is an interface signature over kMsg
  // reused by the verify benchmarks. d and Q hold the same key for the raw engine, and pkey is pub
  // loaded into OpenSSL.
  Bytes pub, priv, sig;
  const ECC_CURVE* C = ecc_curve(4);
  ENUM d;
  ECC_POINT Q;
  EVP_PKEY* pkey = nullptr;
  Bytes opensslSig;
  EcFixture() {
    // The buffers start at 92 and 40 bytes, then shrink to the lengths the call reports.
    pub.resize(92);
    priv.resize(40);
    int pl = 92, vl = 40;
    QLC_GenerateKeyPair(544, pub.data(), &pl, priv.data(), &vl, nullptr, nullptr);
    pub.resize(size_t(pl));
    priv.resize(size_t(vl));
    // SEQUENCE { INTEGER 1, OCTET STRING d }: d starts at byte 7.
    C_U8ToENUM(&d, priv.data() + 7, priv[6]);
    // The point is read from the last 64 bytes of pub.
    ecc_point_from_bytes(&Q, pub.data() + pub.size() - 64, 64, C);
    sig.resize(72);
    int len = 72;
    // The signature is later split in equal halves as r then s, so sig is trimmed to the reported
    // len.
    QLC_Sign(734, 39, priv.data(), int(priv.size()), nullptr, 0, kMsg, kMsgLen, sig.data(), &len, 0);
    sig.resize(size_t(len));
    const unsigned char* p = pub.data();
    pkey = d2i_PUBKEY(nullptr, &p, long(pub.size()));
  }
};
EcFixture& ec() {
  static EcFixture f;
  return f;
}

void ecSignRaw() {
  EcFixture& f = ec();
  static ENUM r, s;
  unsigned char h[32];
  QLCI_SHA256(h, kMsg, kMsgLen);
  DRBG_CTX drbg;
  // The DRBG is seeded and wiped on every call, so the raw side pays the same per-signature cost.
  QLCI_EC_SeedDrbg(&drbg, f.C);
  ecdsa_sign(&r, &s, h, 32, &f.d, f.C, &drbg, 0);
  QLCI_DRBG_CTX_QLCI_SecureZeroMemory(&drbg);
}

void ecSignInterface() {
  EcFixture& f = ec();
  unsigned char out[72];
  int len = 72;
  QLC_Sign(734, 39, f.priv.data(), int(f.priv.size()), nullptr, 0, kMsg, kMsgLen, out, &len, 0);
}

void ecVerifyRaw() {
  EcFixture& f = ec();
  static ENUM r, s;
  unsigned char h[32];
  QLCI_SHA256(h, kMsg, kMsgLen);
  // Splits raw r || s into equal halves; for example, 64 bytes give 32 each.
  const int half = int(f.sig.size() / 2);
  C_U8ToENUM(&r, f.sig.data(), half);
  C_U8ToENUM(&s, f.sig.data() + half, half);
  ECC_POINT Q;
  // The point is decoded again on each call, just as the interface decodes pub.
  ecc_point_from_bytes(&Q, f.pub.data() + f.pub.size() - 64, 64, f.C);
  ecdsa_verify(&r, &s, h, 32, &Q, f.C);
}

void ecVerifyInterface() {
  EcFixture& f = ec();
  QLC_Verify(734, 39, f.pub.data(), int(f.pub.size()), nullptr, 0, kMsg, kMsgLen, f.sig.data(),
             int(f.sig.size()), 0);
}

void opensslEcVerify() {
  EcFixture& f = ec();
  static Bytes der;
  // The DER form is built on the first call only and reused afterward.
  if (der.empty()) {
    // Raw r || s as the DER openssl takes.
    const int half = int(f.sig.size() / 2);
    // Makes a minimal INTEGER by dropping leading zeros, adding 0x00 when the top bit is set, then
    // prepending a one-byte length and tag 02. For example, 32 bytes starting 9A become 02 21 00
    // 9A followed by the other 31 bytes.
    auto integer = [](const unsigned char* v, int n) {
      Bytes o;
      while (n > 1 && *v == 0) ++v, --n;
      if (v[0] & 0x80) o.push_back(0);
      o.insert(o.end(), v, v + n);
      o.insert(o.begin(), (unsigned char)o.size());
      o.insert(o.begin(), 0x02);
      return o;
    };
    Bytes r = integer(f.sig.data(), half), s = integer(f.sig.data() + half, half);
    der.push_back(0x30);
    // A single length byte is enough: two 32-byte integers take at most 2 * 35 = 70 bytes.
    der.push_back((unsigned char)(r.size() + s.size()));
    der.insert(der.end(), r.begin(), r.end());
    der.insert(der.end(), s.begin(), s.end());
  }
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  EVP_DigestVerifyInit(c, nullptr, EVP_sha256(), nullptr, f.pkey);
  EVP_DigestVerify(c, der.data(), der.size(), kMsg, kMsgLen);
  EVP_MD_CTX_free(c);
}

// A separate P-256 key serves OpenSSL's signing, while verification uses pkey built from the
// interface's public key.
EVP_PKEY* opensslP256() {
  static EVP_PKEY* k = EVP_EC_gen("P-256");
  return k;
}

void BM_P256Sign_Interface(benchmark::State& state) {
  // Before timing, checks that the fixture signature exists and verifies through the interface.
  if (ec().sig.empty() || QLC_Verify(734, 39, ec().pub.data(), int(ec().pub.size()), nullptr, 0, kMsg, kMsgLen,
                                     ec().sig.data(), int(ec().sig.size()), 0) != 0)
    state.SkipWithError("interface signature does not verify");
  for (auto _ : state) ecSignInterface();
  state.counters["x_raw"] = ratio(ecSignInterface, ecSignRaw, 200);
  state.counters["x_openssl"] = ratio(ecSignInterface, [] { opensslSign(opensslP256()); }, 200);
}

void BM_P256Verify_Interface(benchmark::State& state) {
  for (auto _ : state) ecVerifyInterface();
  state.counters["x_raw"] = ratio(ecVerifyInterface, ecVerifyRaw, 200);
  // OpenSSL verifies the same signature under the same public key that the interface and raw sides
  // use.
  state.counters["x_openssl"] = ratio(ecVerifyInterface, opensslEcVerify, 200);
}

}  // namespace

BENCHMARK(BM_Rsa2048Sign_Interface)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Kcdsa2048Sign_Interface)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_P256Sign_Interface)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_P256Verify_Interface)->Unit(benchmark::kMicrosecond);
