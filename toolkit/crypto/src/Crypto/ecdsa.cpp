/*
 * Implements ECDSA over the curves of eccInternal. A digest becomes a scalar by keeping its
 * leftmost order bits. Signing draws a nonce, either uniformly by rejection or a fixed test value,
 * forms R = k G with the fixed-base or the general multiplication, and solves for s. Verification
 * computes u1 G + u2 Q with the variable-time double multiplication and matches x against r
 * without an inversion. The ecdsa_encrypt and ecdsa_decrypt pair reduce the whole data modulo n
 * instead of truncating it, and the _2 pair hash the message with SHA-256 first. The file also
 * holds key generation, public-key validation, point decompression for one curve, and DRBG
 * seeding.
 */
#include "Crypto/ecdsa.h"

#include <cstring>

#include "Crypto/BigNumUtil.h"
#include "Crypto/BigNumWipe.h"
#include "Crypto/RandGen.h"
#include "Crypto/SHA256.h"
#include "Crypto/ecScheme.h"
#include "Crypto/eccInternal.h"
#include "QLCrypto/AsymmetricContext.h"
#include "QLCrypto/QLCryptoErrors.h"

// Nonce bytes used by ec_nonce when testFlag is 1 and no per-thread override is set.
const unsigned char QLCI_EC_TestK[QLCI_EC_TEST_K_LEN] = {'q', 'u', 'e', 'l', 'l', 'o', 'n', '-', 'e', 'c',
                                                         '-', 't', 'e', 's', 't', '-', 'k', '-', '0', '1'};

#ifdef QUELLON_TEST_HOOKS
namespace {
// Per-thread override set by QLCI_ECTest_SetK, so tests on different threads do not share it.
thread_local unsigned char g_testK[ECC_MAX_ORDER_BYTES + 16];
thread_local int g_testKLen = 0;
}  // namespace
void QLCI_ECTest_SetK(const unsigned char* k, int len) {
  // A missing, empty or oversize value clears the override, so ec_nonce falls back to
  // QLCI_EC_TestK.
  if (!k || len <= 0 || len > (int)sizeof(g_testK)) {
    g_testKLen = 0;
    return;
  }
  memcpy(g_testK, k, (size_t)len);
  g_testKLen = len;
}
#endif

namespace {

// Upper bound on fresh nonces tried when r or s comes out zero.
const int kMaxAttempts = 64;

inline int limbs1(const ECC_CURVE* C) { return C->n.limbs; }

// Only the order's limbs are tested; the extra top limb is ignored.
bool isZero(const uint64_t* a, const ECC_CURVE* C) { return ecc_limbs_is_zero(a, limbs1(C)) != 0; }

// e from a digest: its leftmost orderBits bits, reduced modulo n.
void digestScalar(uint64_t* e, const unsigned char* digest, int len, const ECC_CURVE* C) {
  // A missing digest gives e = 0.
  if (!digest || len <= 0) {
    memset(e, 0, sizeof(uint64_t) * (ECC_LIMBS + 1));
    return;
  }
  const int nb = (C->orderBits + 7) / 8;
  // A digest no longer than the order is taken whole. For example, 32 bytes with orderBits 256.
  if (8 * len <= C->orderBits) {
    ecc_scalar_from_bytes(e, digest, len, &C->n);
    return;
  }
  unsigned char buf[ECC_MAX_ORDER_BYTES];
  memcpy(buf, digest, (size_t)nb);
  // Keeps the leftmost orderBits bits. For example, with orderBits 233 and a 32-byte digest, nb =
  // 30 bytes are copied and shifted right by 240 - 233 = 7 bits.
  shift_right(buf, nb, 8 * nb - C->orderBits);
  ecc_scalar_from_bytes(e, buf, nb, &C->n);
  bn_wipe(buf, sizeof(buf));
}

// r = x(R) mod n.
void xModN(uint64_t* r, const ECC_POINT* R, const ECC_CURVE* C) {
  unsigned char x[ECC_MAX_FIELD_BYTES];
  ec_x_bytes(x, R, C);
  // The full-width x can exceed n, so it is reduced here.
  ecc_scalar_from_bytes(r, x, C->fieldBytes, &C->n);
  bn_wipe(x, sizeof(x));
}

// s = k^-1 (e + d r) mod n; constant time in k and d.
void signEquation(uint64_t* s, const uint64_t* k, const uint64_t* e, const uint64_t* d, const uint64_t* r,
                  const ECC_CURVE* C) {
  uint64_t t[ECC_LIMBS], kinv[ECC_LIMBS];
  ecc_mod_mul(t, d, r, &C->n);
  ecc_mod_add(t, t, e, &C->n);
  ecc_mod_inv(kinv, k, &C->n);
  ecc_mod_mul(s, kinv, t, &C->n);
  bn_wipe(t, sizeof(t));
  bn_wipe(kinv, sizeof(kinv));
}

// The common signing loop of ECDSA and the raw primitive.
int signWith(ENUM* r, ENUM* s, const uint64_t* e, const ENUM* d, const ECC_CURVE* C, DRBG_CTX* drbg,
             int testFlag, bool general) {
  if (!r || !s || !d || !C) return QLC_ERR_ASYM_PRIVKEY;
  uint64_t dl[ECC_LIMBS + 1], k[ECC_LIMBS + 1], rl[ECC_LIMBS + 1], sl[ECC_LIMBS + 1];
  memset(rl, 0, sizeof(rl));
  memset(sl, 0, sizeof(sl));
  // A negative or zero key is refused before any nonce is drawn.
  if (ec_scalar_from_enum(dl, d, C) != 0 || isZero(dl, C)) return QLC_ERR_ASYM_PRIVKEY;
  int rc = QLC_ERR_SIG_INVALID;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    // A nonce failure ends the loop and returns the generator's code.
    int g = ec_nonce(k, C, drbg, testFlag);
    if (g) {
      rc = g;
      break;
    }
    ECC_POINT R;
    // The general path (ecdsa_encrypt) multiplies G as a variable point; the other uses the
    // precomputed fixed-base tables.
    if (general)
      ecc_mul_secret(&R, k, &C->G, C);
    else
      ecc_fixed_mul_secret(&R, k, C);
    xModN(rl, &R, C);
    bn_wipe(&R, sizeof(R));
    // r = 0 or s = 0 would give an invalid signature, so either one leads to a fresh nonce.
    if (!isZero(rl, C)) {
      signEquation(sl, k, e, dl, rl, C);
      if (!isZero(sl, C)) {
        rc = 0;
        break;
      }
    }
    if (testFlag == 1) break;  // a fixed nonce would give the same again
  }
  // r and s are written only on success.
  if (rc == 0) {
    ecc_limbs_to_enum(r, rl, limbs1(C));
    ecc_limbs_to_enum(s, sl, limbs1(C));
  }
  bn_wipe(dl, sizeof(dl));
  bn_wipe(k, sizeof(k));
  bn_wipe(sl, sizeof(sl));
  return rc;
}

int verifyWith(const ENUM* r, const ENUM* s, const uint64_t* e, const ECC_POINT* Q, const ECC_CURVE* C) {
  uint64_t rl[ECC_LIMBS + 1], sl[ECC_LIMBS + 1], w[ECC_LIMBS + 1] = {0}, u1[ECC_LIMBS + 1] = {0},
                                                  u2[ECC_LIMBS + 1] = {0};
  // Return codes mark the failing stage: 1 means r is outside [1, n-1], 2 means s is, 3 means the
  // sum is at infinity, 4 means no x candidate matches, and 0 means valid.
  if (!ec_scalar_in_range(rl, r, C)) return 1;
  if (!ec_scalar_in_range(sl, s, C)) return 2;
  ecc_mod_inv(w, sl, &C->n);
  ecc_mod_mul(u1, e, w, &C->n);
  ecc_mod_mul(u2, rl, w, &C->n);
  ECC_POINT Qa = *Q;
  // A Q at infinity is passed through; ecc_mul2_public then skips the Q part.
  if (!Qa.infinity && !ecc_fe_is_one(&Qa.z, C)) ecc_to_affine(&Qa, Q, C);
  ECC_POINT P1;
  ecc_mul2_public(&P1, u1, u2, &Qa, C);
  if (P1.infinity) return 3;
  // x(P) mod n = r means x = r + j n for some j >= 0 with x below the
  // field's size (j up to the cofactor: binary x reach 2^m); each candidate
  // c is tested as X = c Z^2, without converting P to affine.
  const ECC_METHOD* M = C->methods;
  ECC_FE z2;
  // The affine x is X / Z^2, so comparing c Z^2 with X avoids an inversion.
  M->f_sqr(&z2, &P1.z, C);
  uint64_t cand[ECC_LIMBS + 1] = {0};
  memcpy(cand, rl, sizeof(uint64_t) * C->n.limbs);
  // Candidates are r, r + n, r + 2n and so on, up to 16 of them, ending once one is longer than
  // fieldBits. When n is close to the field size, only one or two fit.
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (attempt > 0) {
      unsigned __int128 c = 0;
      for (int i = 0; i < ECC_LIMBS; ++i) {
        c += (unsigned __int128)cand[i] + (i < C->n.limbs ? C->n.m[i] : 0);
        cand[i] = (uint64_t)c;
        c >>= 64;
      }
      cand[ECC_LIMBS] += (uint64_t)c;
    }
    int bits = 64 * (ECC_LIMBS + 1);
    while (bits > 0 && !((cand[(bits - 1) / 64] >> ((bits - 1) % 64)) & 1)) --bits;
    if (bits > C->fieldBits) break;
    unsigned char cb[ECC_MAX_FIELD_BYTES];
    ecc_limbs_to_bytes(cb, C->fieldBytes, cand);
    ECC_FE fe, t;
    // A candidate that does not convert to a field element ends the search.
    if (!ecc_fe_from_bytes(&fe, cb, C->fieldBytes, C)) break;
    M->f_mul(&t, &fe, &z2, C);
    uint64_t diff = 0;
    // The limbs are compared by OR-ing their XORs, so no early exit is taken.
    for (int i = 0; i < C->fieldLimbs; ++i) diff |= t.v[i] ^ P1.x.v[i];
    if (!diff) return 0;
  }
  return 4;
}

}  // namespace

// ---------------------------------------------------------------------------

int ec_scalar_from_enum(uint64_t* r, const ENUM* a, const ECC_CURVE* C) {
  memset(r, 0, sizeof(uint64_t) * (ECC_LIMBS + 1));
  const int n = usedLen(a);
  // A negative nonzero value is refused, while a zero with the sign set is accepted as 0.
  if (a->sign && n) return -1;
  // The words are written out big-endian, with data[n-1] the most significant, then reduced modulo
  // n. When n = 0, r stays 0.
  WipedBytes buf((size_t)(4 * n + 1));
  if (!buf.p) return -1;
  for (int i = 0; i < n; ++i) {
    const uint32_t w = a->data[n - 1 - i];
    buf.p[4 * i] = (unsigned char)(w >> 24);
    buf.p[4 * i + 1] = (unsigned char)(w >> 16);
    buf.p[4 * i + 2] = (unsigned char)(w >> 8);
    buf.p[4 * i + 3] = (unsigned char)w;
  }
  ecc_scalar_from_bytes(r, buf.p, 4 * n, &C->n);
  return 0;
}

bool ec_scalar_in_range(uint64_t* r, const ENUM* a, const ECC_CURVE* C) {
  memset(r, 0, sizeof(uint64_t) * (ECC_LIMBS + 1));
  if (!a) return false;
  // Unlike ec_scalar_from_enum, nothing is reduced: any value of n or above fails.
  if (ecc_enum_to_limbs(r, C->n.limbs, a) != 0) return false;
  return !isZero(r, C) && ecc_limbs_below(r, &C->n);
}

void ec_x_bytes(unsigned char* out, const ECC_POINT* P, const ECC_CURVE* C) {
  ecc_fe_to_bytes(out, &P->x, C);
}

int ec_nonce(uint64_t* k, const ECC_CURVE* C, DRBG_CTX* drbg, int testFlag) {
#ifdef QUELLON_TEST_HOOKS
  if (testFlag == 1) {
    if (g_testKLen)
      ecc_scalar_from_bytes(k, g_testK, g_testKLen, &C->n);
    else
      ecc_scalar_from_bytes(k, QLCI_EC_TestK, QLCI_EC_TEST_K_LEN, &C->n);
    // Clears the limbs above the order's, which the conversion may not touch.
    for (int i = C->n.limbs; i <= ECC_LIMBS; ++i) k[i] = 0;
    return 0;
  }
#else
  (void)testFlag;
#endif
  return QLCI_EC_RandomScalar(k, C, drbg);
}

int QLCI_EC_SeedDrbg(DRBG_CTX* drbg, const ECC_CURVE* C) {
  if (!drbg || !C) return QLC_ERR_RAND_NOT_DELIVERED;
  memset(drbg, 0, sizeof(*drbg));
  // Curve id 12 gets 48 bytes of entropy and the others 32, and the nonce is half of that, for 72
  // or 48 bytes in all.
  const int entropyLen = C->id == 12 ? 48 : 32;
  // Entropy and nonce from one request: each request refreshes the
  // generator's seed from the operating system.
  unsigned char material[48 + 24];
  int rc = C_RAND_Bytes(material, entropyLen + entropyLen / 2, 0);
  if (rc == 0 &&
      QLCI_DRBG_init(material, entropyLen, material + entropyLen, entropyLen / 2, 256, drbg) != 0)
    rc = QLC_ERR_RAND_NOT_DELIVERED;
  bn_wipe(material, sizeof(material));
  // On failure the context is left cleared rather than half-seeded.
  if (rc) QLCI_DRBG_CTX_QLCI_SecureZeroMemory(drbg);
  return rc;
}

int QLCI_EC_RandomScalar(uint64_t* k, const ECC_CURVE* C, DRBG_CTX* drbg) {
  memset(k, 0, sizeof(uint64_t) * (ECC_LIMBS + 1));
  // An all-zero context, as QLCI_EC_SeedDrbg leaves before seeding, has reseedCounter 0 and is
  // refused.
  if (!drbg || !C || drbg->reseedCounter == 0) return QLC_ERR_RAND_NOT_DELIVERED;
  unsigned char buf[ECC_MAX_ORDER_BYTES + 8];
  const int bits = C->n.bits;
  const int bytes = (bits + 7) / 8;
  int rc = QLC_ERR_RAND_NOT_DELIVERED;
  // Rejection keeps k uniform; each draw is accepted with probability
  // above 1/2, so 128 draws failing means the generator is broken.
  for (int attempt = 0; attempt < 128; ++attempt) {
    if (QLCI_DRBG(buf, bits, nullptr, 0, 256, drbg) != 0) break;
    memset(k, 0, sizeof(uint64_t) * (ECC_LIMBS + 1));
    for (int i = 0; i < bytes; ++i) {
      // buf is big-endian, so byte i lands at bit 8 (bytes - 1 - i). For example, with 32 bytes,
      // byte 0 goes to limb 3 at shift 56.
      const int bit = 8 * (bytes - 1 - i);
      k[bit / 64] |= (uint64_t)buf[i] << (bit % 64);
    }
    // A draw is accepted only when 1 <= k < n.
    if (!isZero(k, C) && ecc_limbs_below(k, &C->n)) {
      rc = 0;
      break;
    }
  }
  bn_wipe(buf, sizeof(buf));
  // Failure leaves k zeroed rather than holding a rejected draw.
  if (rc) memset(k, 0, sizeof(uint64_t) * (ECC_LIMBS + 1));
  return rc;
}

void shift_right(unsigned char* buffer, int len, int bits) {
  if (!buffer || len <= 0 || bits <= 0) return;
  // Shifts a big-endian number right, filling with zeros. Walking from the last byte down reads
  // each source before it is overwritten. For example, with bits = 7, buffer[i] = buffer[i] >> 7 |
  // buffer[i-1] << 1.
  const int bytes = bits / 8, rem = bits % 8;
  for (int i = len - 1; i >= 0; --i) {
    const int src = i - bytes;
    unsigned v = 0;
    if (src >= 0) {
      v = (unsigned)buffer[src] >> rem;
      if (rem && src - 1 >= 0) v |= ((unsigned)buffer[src - 1] << (8 - rem)) & 0xff;
    }
    buffer[i] = (unsigned char)v;
  }
}

int ec_keygen_scaled(ENUM* d, ECC_POINT* Q, const ECC_CURVE* C, DRBG_CTX* drbg, int multiplier) {
  if (!d || !Q || !C || multiplier < 1) return QLC_ERR_ASYM_PRIVKEY;
  // m carries the multiplier as a one-limb scalar.
  uint64_t k[ECC_LIMBS + 1], m[ECC_LIMBS + 1] = {(uint64_t)multiplier}, t[ECC_LIMBS + 1] = {0};
  int rc = QLCI_EC_RandomScalar(k, C, drbg);
  if (rc) return rc;
  // G has order n, so (m d) G = ((m d) mod n) G.
  if (multiplier == 1)
    memcpy(t, k, sizeof(t));
  else
    ecc_mod_mul(t, k, m, &C->n);
  // Q uses the scaled t, while d stores k itself.
  ecc_fixed_mul_secret(Q, t, C);
  ecc_limbs_to_enum(d, k, C->n.limbs);
  bn_wipe(k, sizeof(k));
  bn_wipe(t, sizeof(t));
  return 0;
}

int ecdsa_keygen(ENUM* d, ECC_POINT* Q, const ECC_CURVE* C, DRBG_CTX* drbg) {
  return ec_keygen_scaled(d, Q, C, drbg, 1);
}

int ecdsa_sign(ENUM* r, ENUM* s, const unsigned char* digest, int len, const ENUM* d, const ECC_CURVE* C,
               DRBG_CTX* drbg, int testFlag) {
  if (!C || len < 0 || (len > 0 && !digest)) return QLC_ERR_SIG_DIGEST;
  uint64_t e[ECC_LIMBS + 1];
  digestScalar(e, digest, len, C);
  int rc = signWith(r, s, e, d, C, drbg, testFlag, false);
  bn_wipe(e, sizeof(e));
  return rc;
}

int ecdsa_verify(const ENUM* r, const ENUM* s, const unsigned char* digest, int len, const ECC_POINT* Q,
                 const ECC_CURVE* C) {
  // Bad arguments share code 4 with a failed match.
  if (!C || !Q || len < 0 || (len > 0 && !digest)) return 4;
  uint64_t e[ECC_LIMBS + 1];
  digestScalar(e, digest, len, C);
  return verifyWith(r, s, e, Q, C);
}

int ecdsa_encrypt(ENUM* r, ENUM* s, const unsigned char* data, int len, const ENUM* d, const ECC_CURVE* C,
                  DRBG_CTX* drbg) {
  if (!C || len < 0 || (len > 0 && !data)) return QLC_ERR_SIG_DIGEST;
  uint64_t e[ECC_LIMBS + 1] = {0};
  // The data is reduced modulo n as a whole number, not truncated to the order's bits.
  ecc_scalar_from_bytes(e, data, len, &C->n);
  int rc = signWith(r, s, e, d, C, drbg, 0, true);
  bn_wipe(e, sizeof(e));
  return rc;
}

int ecdsa_decrypt(const ENUM* r, const ENUM* s, const unsigned char* data, int len, const ECC_POINT* Q,
                  const ECC_CURVE* C) {
  if (!C || !Q || len < 0 || (len > 0 && !data)) return 4;
  uint64_t e[ECC_LIMBS + 1] = {0};
  ecc_scalar_from_bytes(e, data, len, &C->n);
  return verifyWith(r, s, e, Q, C);
}

int ecdsa_sign_2(ENUM* r, ENUM* s, const unsigned char* msg, int len, const ENUM* d, const ECC_CURVE* C,
                 DRBG_CTX* drbg) {
  if (!C || len < 0 || (len > 0 && !msg)) return QLC_ERR_SIG_DIGEST;
  unsigned char e[32];
  // The 32-byte SHA-256 digest then goes through ecdsa_encrypt's whole-number reduction.
  QLCI_SHA256(e, msg, (uint32_t)len);
  int rc = ecdsa_encrypt(r, s, e, (int)sizeof(e), d, C, drbg);
  bn_wipe(e, sizeof(e));
  return rc;
}

int ecdsa_very_2(const ENUM* r, const ENUM* s, const unsigned char* msg, int len, const ECC_POINT* Q,
                 const ECC_CURVE* C) {
  if (!C || !Q || len < 0 || (len > 0 && !msg)) return 4;
  unsigned char e[32];
  QLCI_SHA256(e, msg, (uint32_t)len);
  return ecdsa_decrypt(r, s, e, (int)sizeof(e), Q, C);
}

int QLCI_ECDSA_Destroy(QLCI_EC_KEY* key) {
  if (!key) return 0;
  // Both areas whole, whatever their lengths claim: a loader that failed
  // half-way may have left bytes behind a length of 0.
  bn_wipe(key->priv, sizeof(key->priv));
  key->privLen = 0;
  bn_wipe(key->pub, sizeof(key->pub));
  key->pubLen = 0;
  return 0;
}

int ecdsa_check_pubkey(const ECC_POINT* Q, const ECC_CURVE* C) {
  // The point at infinity is never a valid key.
  if (!Q || !C || Q->infinity) return 0;
  ECC_POINT a = *Q;
  if (!ecc_fe_is_one(&a.z, C)) ecc_to_affine(&a, Q, C);
  // Coordinates must be field elements (x, y < p; degree below m).
  // (Limbs above the field's are never read by the arithmetic.)
  if (C->binary) {
    // On binary curves, any bit of x or y at or above fieldBits rejects the point.
    for (int b = C->fieldBits; b < 64 * C->fieldLimbs; ++b)
      if (((a.x.v[b / 64] | a.y.v[b / 64]) >> (b % 64)) & 1) return 0;
  } else {
    if (!ecc_limbs_below(a.x.v, &C->p) || !ecc_limbs_below(a.y.v, &C->p)) return 0;
  }
  if (!ecc_point_on_curve(&a, C)) return 0;
  // With cofactor 1 the group has prime order n, so every point on the
  // curve already satisfies n Q = infinity.
  if (C->h == 1) return 1;
  uint64_t n[ECC_LIMBS + 1] = {0};
  memcpy(n, C->n.m, sizeof(uint64_t) * C->n.limbs);
  ECC_POINT R;
  // Q is public, so the variable-time multiplication is used. An infinity result means n Q =
  // infinity.
  ecc_mul_public(&R, n, &a, C);
  return R.infinity ? 1 : 0;
}

int ecdsa_uncompressedPubkey(int form, ECC_POINT* point, const ECC_CURVE* C) {
  // Only curve id 4 is handled, with form 2 selecting an even y and form 3 an odd one.
  if (!point || !C || C->id != 4 || (form != 2 && form != 3)) return 0;
  const ECC_METHOD* M = C->methods;
  if (!ecc_limbs_below(point->x.v, &C->p)) return 0;
  // rhs = x^3 - 3x + b; y = rhs^((p + 1) / 4), p = 3 mod 4.
  ECC_FE rhs, t, y, y2;
  // rhs = x^3 + a x + b, using the curve's stored a.
  M->f_sqr(&t, &point->x, C);
  M->f_mul(&rhs, &t, &point->x, C);
  M->f_mul(&t, &C->a, &point->x, C);
  M->f_add(&rhs, &rhs, &t, C);
  M->f_add(&rhs, &rhs, &C->b, C);
  // e = (p + 1) / 4, with one more limb for the carry of p + 1.
  uint64_t e[ECC_LIMBS + 1] = {0};
  memcpy(e, C->p.m, sizeof(uint64_t) * C->p.limbs);
  // Adds 1 with the carry running into the extra limb, then shifts right by 2 across limbs. For
  // example, p = 7 gives e = 2.
  for (int i = 0; i <= C->p.limbs; ++i)
    if (++e[i] != 0) break;
  for (int i = 0; i < ECC_LIMBS; ++i) e[i] = (e[i] >> 2) | (e[i + 1] << 62);
  ecc_mod_pow_mont(y.v, rhs.v, e, C->p.bits, &C->p);
  M->f_sqr(&y2, &y, C);
  // This root exponent only yields a root when one exists, so squaring back rejects an x with no
  // point.
  if (memcmp(y2.v, rhs.v, sizeof(uint64_t) * C->fieldLimbs) != 0) return 0;  // no square root: not a point
  unsigned char yb[ECC_MAX_FIELD_BYTES];
  ecc_fe_to_bytes(yb, &y, C);
  // Parity is read from the last big-endian byte, which is the value in standard form.
  const int odd = yb[C->fieldBytes - 1] & 1;
  const int zero = ecc_limbs_is_zero(y.v, C->fieldLimbs) != 0;
  if (zero && form == 3) return 0;  // y = 0 has no odd root
  // y is replaced by 0 - y when its parity does not match the requested form.
  if (odd != (form == 3 ? 1 : 0)) {
    ECC_FE z;
    memset(&z, 0, sizeof(z));
    M->f_sub(&y, &z, &y, C);
  }
  point->y = y;
  point->z = C->one;
  point->infinity = 0;
  return 1;
}

int ecdsa_decompress_bytes(int form, const unsigned char* x, int xLen, unsigned char* y, const ECC_CURVE* C) {
  // x must be exactly fieldBytes long.
  if (!x || !y || !C || xLen != C->fieldBytes) return 0;
  ECC_POINT P;
  memset(&P, 0, sizeof(P));
  // An x that is not a field element is refused before the root is taken.
  if (!ecc_fe_from_bytes(&P.x, x, xLen, C)) return 0;
  if (!ecdsa_uncompressedPubkey(form, &P, C)) return 0;
  ecc_fe_to_bytes(y, &P.y, C);
  return 1;
}
