// ECDSA against OpenSSL's libcrypto on every curve it lists: our signature
// verified by OpenSSL and OpenSSL's verified by us, on OpenSSL's keys
// (secp160r1 with SHA-1 only, the others with SHA-1 and a SHA-2 hash whose
// length differs from the order's, so truncation is covered).
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <vector>

#include "Crypto/EcTestSupport.h"

using namespace ectest;

namespace {

// Owns one freshly generated OpenSSL EC key on the named curve and frees it at scope end. pkey
// stays null when key generation fails, which the test asserts before using it.
struct OsslKey {
  EVP_PKEY* pkey = nullptr;
  explicit OsslKey(const char* curve) { pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve); }
  ~OsslKey() { EVP_PKEY_free(pkey); }
};

// Exports the private scalar as a BIGNUM and writes it big-endian into a buffer one byte larger
// than needed. Only the n bytes actually written go into the Num, and the BIGNUM is cleared before
// it is freed.
Num privateOf(EVP_PKEY* pkey) {
  BIGNUM* b = nullptr;
  EXPECT_EQ(1, EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &b));
  Bytes buf(size_t(BN_num_bytes(b)) + 1);
  int n = BN_bn2bin(b, buf.data());
  BN_clear_free(b);
  Num d;
  C_U8ToENUM(d.get(), buf.data(), n);
  return d;
}

// Accepts only the uncompressed encoding: exactly 1 + 2*fieldBytes bytes with a leading 4. For
// example, fieldBytes 32 requires n == 65. The X||Y bytes after the prefix go to
// ecc_point_from_bytes.
bool publicOf(ECC_POINT* Q, EVP_PKEY* pkey, const ECC_CURVE* C) {
  unsigned char buf[1 + 2 * ECC_MAX_FIELD_BYTES];
  size_t n = 0;
  if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, buf, sizeof buf, &n) != 1) return false;
  return n == size_t(1 + 2 * C->fieldBytes) && buf[0] == 4 && ecc_point_from_bytes(Q, buf + 1, int(n) - 1, C);
}

// C_ENUMToU8 returns how many big-endian bytes it wrote for each value. ECDSA_SIG_set0 takes
// ownership of both BIGNUMs, so freeing sig releases them. The DER buffer allocated by i2d is
// copied out before OPENSSL_free.
Bytes toDer(const ENUM* r, const ENUM* s) {
  Bytes rb(size_t(4 * ENUM_MAX_WORDS)), sb(size_t(4 * ENUM_MAX_WORDS));
  int rn = C_ENUMToU8(rb.data(), r), sn = C_ENUMToU8(sb.data(), s);
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(rb.data(), rn, nullptr), BN_bin2bn(sb.data(), sn, nullptr));
  unsigned char* der = nullptr;
  int len = i2d_ECDSA_SIG(sig, &der);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  return out;
}

// On a parse failure, ASSERT_NE returns from this helper and leaves r and s untouched.
void fromDer(const Bytes& der, Num* r, Num* s) {
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
  ASSERT_NE(sig, nullptr);
  Bytes b(200);
  int n = BN_bn2bin(ECDSA_SIG_get0_r(sig), b.data());
  C_U8ToENUM(r->get(), b.data(), n);
  n = BN_bn2bin(ECDSA_SIG_get0_s(sig), b.data());
  C_U8ToENUM(s->get(), b.data(), n);
  ECDSA_SIG_free(sig);
}

// Any id not listed, including the 223 chosen below, maps to SHA-512.
const EVP_MD* mdFor(int hashId) {
  switch (hashId) {
    case 220: return EVP_sha1();
    case 231: return EVP_sha224();
    case 221: return EVP_sha256();
    case 222: return EVP_sha384();
    default: return EVP_sha512();
  }
}

}  // namespace

TEST(EcdsaOpenssl, SignaturesCrossBothWaysOnEveryCurve) {
  const int ids[] = {1, 2, 3, 4, 5, 6, 8, 9, 11, 12};
  for (int id : ids) {
    const ECC_CURVE* C = ecc_curve(id);
    OsslKey key(opensslName(id));
    ASSERT_NE(key.pkey, nullptr) << opensslName(id);
    Num d = privateOf(key.pkey);
    ECC_POINT Q;
    ASSERT_TRUE(publicOf(&Q, key.pkey, C)) << id;
    ASSERT_EQ(1, ecdsa_check_pubkey(&Q, C));
    // Every curve gets id 220. Curve 1 stops there, curve 12 adds 223, curve 3 adds 221 and the
    // rest add 222.
    std::vector<int> hashes = {220};
    if (id != 1) hashes.push_back(id == 12 ? 223 : (id == 3 ? 221 : 222));
    for (int h : hashes) {
      for (int round = 0; round < 3; ++round) {
        // The round and hash id are in the message, so each of the three rounds signs a different
        // digest.
        Bytes msg = {'m', 's', 'g', uint8_t(round), uint8_t(h)};
        Bytes dg = digest(h, msg);
        // Ours signs, OpenSSL verifies.
        Num r, s;
        Drbg drbg(C);
        ASSERT_EQ(0, ecdsa_sign(r.get(), s.get(), dg.data(), int(dg.size()), d.get(), C, &drbg.ctx, 0));
        Bytes der = toDer(r.get(), s.get());
        EVP_PKEY_CTX* vc = EVP_PKEY_CTX_new(key.pkey, nullptr);
        ASSERT_EQ(1, EVP_PKEY_verify_init(vc));
        // Tells OpenSSL which hash produced dg, because only the digest itself is passed in, never
        // the message.
        ASSERT_EQ(1, EVP_PKEY_CTX_set_signature_md(vc, mdFor(h)));
        EXPECT_EQ(1, EVP_PKEY_verify(vc, der.data(), der.size(), dg.data(), dg.size())) << id << " " << h;
        EVP_PKEY_CTX_free(vc);
        // OpenSSL signs, ours verifies; a changed digest fails.
        EVP_PKEY_CTX* sc = EVP_PKEY_CTX_new(key.pkey, nullptr);
        ASSERT_EQ(1, EVP_PKEY_sign_init(sc));
        ASSERT_EQ(1, EVP_PKEY_CTX_set_signature_md(sc, mdFor(h)));
        size_t len = 0;
        // The first call with a null buffer only reports a size. The second writes the DER and
        // lowers len to its real length, hence the resize.
        ASSERT_EQ(1, EVP_PKEY_sign(sc, nullptr, &len, dg.data(), dg.size()));
        Bytes osig(len);
        ASSERT_EQ(1, EVP_PKEY_sign(sc, osig.data(), &len, dg.data(), dg.size()));
        osig.resize(len);
        EVP_PKEY_CTX_free(sc);
        Num r2, s2;
        fromDer(osig, &r2, &s2);
        EXPECT_EQ(0, ecdsa_verify(r2.get(), s2.get(), dg.data(), int(dg.size()), &Q, C)) << id << " " << h;
        // This is done last in the round because dg is rebuilt from a new message in the next
        // round.
        dg[0] ^= 1;
        EXPECT_EQ(4, ecdsa_verify(r2.get(), s2.get(), dg.data(), int(dg.size()), &Q, C)) << id;
      }
    }
  }
}
