/*
 * EC-KCDSA key pairs, signing and verification over a hash the caller has already computed.
 * Signing draws a nonce k, hashes the x of k G into r, reduces r XOR h modulo n to e and sets s =
 * d (k - e) mod n. Verification rebuilds e from r and h, computes a point from e, s and Q, and
 * compares the hash of its x with r. Secret limbs and byte buffers are wiped before each return.
 */
#include "Crypto/eckcdsa.h"

#include <cstring>

#include "Crypto/BigNumWipe.h"
#include "Crypto/ecScheme.h"
#include "Crypto/ecdsa.h"
#include "Crypto/eccInternal.h"
#include "QLCrypto/DigestMacLayer.h"
#include "QLCrypto/QLCryptoErrors.h"

namespace {

// H(x(W)) with x as a whole field element: leading zero bytes are hashed
// too, as the standard's own test vectors do (dropping them gave other
// signatures for about half the points of a 233-bit curve).
bool hashX(unsigned char* out, const ECC_POINT* W, const ECC_CURVE* C, int hashId) {
  unsigned char x[ECC_MAX_FIELD_BYTES];
  ec_x_bytes(x, W, C);
  int outLen = 0;
  const bool ok = QLCI_DigestData(hashId, x, C->fieldBytes, out, &outLen) == 0;
  bn_wipe(x, sizeof(x));
  return ok;
}

// e = (r XOR h) mod n over the hash length.
void xorScalar(uint64_t* e, const unsigned char* r, const unsigned char* h, int len, const ECC_CURVE* C) {
  // 64 bytes is the longest hash length (SHA-512), so every len that eckcdsa_hash_length allows
  // fits.
  unsigned char t[64];
  for (int i = 0; i < len; ++i) t[i] = r[i] ^ h[i];
  ecc_scalar_from_bytes(e, t, len, &C->n);
  bn_wipe(t, sizeof(t));
}

}  // namespace

int eckcdsa_hash_length(int hashId) {
  switch (hashId) {
    case 220: return 20;
    case 221: return 32;
    case 222: return 48;
    case 223: return 64;
    case 230: return 20;
    case 231: return 28;
    default: return 0;
  }
}

int eckcdsa_keygen(ENUM* d, ECC_POINT* Q, const ECC_CURVE* C, DRBG_CTX* drbg) {
  if (!d || !Q || !C) return QLC_ERR_ASYM_PRIVKEY;
  // The random k is stored as d and its inverse gives Q. Since k lies in [1, n - 1], the inverse
  // exists.
  uint64_t k[ECC_LIMBS + 1], inv[ECC_LIMBS + 1] = {0};
  int rc = QLCI_EC_RandomScalar(k, C, drbg);
  if (rc) return rc;
  ecc_mod_inv(inv, k, &C->n);
  ecc_fixed_mul_secret(Q, inv, C);
  ecc_limbs_to_enum(d, k, C->n.limbs);
  bn_wipe(k, sizeof(k));
  bn_wipe(inv, sizeof(inv));
  return 0;
}

int eckcdsa_keygenY(const ENUM* d, ECC_POINT* Q, const ECC_CURVE* C) {
  if (!d || !Q || !C) return QLC_ERR_ASYM_PRIVKEY;
  uint64_t k[ECC_LIMBS + 1], inv[ECC_LIMBS + 1] = {0};
  // A d that is 0 modulo n has no inverse, so it is refused.
  if (ec_scalar_from_enum(k, d, C) != 0 || ecc_limbs_is_zero(k, C->n.limbs)) return QLC_ERR_ASYM_PRIVKEY;
  ecc_mod_inv(inv, k, &C->n);
  ecc_fixed_mul_secret(Q, inv, C);
  bn_wipe(k, sizeof(k));
  bn_wipe(inv, sizeof(inv));
  return 0;
}

int eckcdsa_sign(unsigned char* r, ENUM* s, const unsigned char* h, int len, const ENUM* d, const ECC_CURVE* C,
                 DRBG_CTX* drbg, int hashId, int testFlag) {
  const int hl = eckcdsa_hash_length(hashId);
  if (!hl || len != hl || !h || !r || !s) return QLC_ERR_SIG_UNSUPPORTED;
  if (!d || !C) return QLC_ERR_ASYM_PRIVKEY;
  uint64_t dl[ECC_LIMBS + 1], k[ECC_LIMBS + 1], e[ECC_LIMBS + 1] = {0}, t[ECC_LIMBS + 1] = {0},
                                                 sl[ECC_LIMBS + 1] = {0};
  if (ec_scalar_from_enum(dl, d, C) != 0 || ecc_limbs_is_zero(dl, C->n.limbs)) return QLC_ERR_ASYM_PRIVKEY;
  unsigned char rb[64];
  int rc = QLC_ERR_SIG_INVALID;
  // A new nonce is drawn only when s comes out 0, for at most 64 tries. Each failure of the
  // generator or the hash ends the loop.
  for (int attempt = 0; attempt < 64; ++attempt) {
    int g = ec_nonce(k, C, drbg, testFlag);
    if (g) {
      rc = g;
      break;
    }
    ECC_POINT W;
    ecc_fixed_mul_secret(&W, k, C);
    const bool hashed = hashX(rb, &W, C, hashId);
    bn_wipe(&W, sizeof(W));
    if (!hashed) break;
    xorScalar(e, rb, h, hl, C);
    // With e taken modulo n, k = 5 and e = 7 give t = n - 2.
    ecc_mod_sub(t, k, e, &C->n);  // k - e mod n
    ecc_mod_mul(sl, dl, t, &C->n);
    if (!ecc_limbs_is_zero(sl, C->n.limbs)) {
      rc = 0;
      break;
    }
    // The fixed test nonce would give the same zero s again, so test mode stops after one try.
    if (testFlag == 1) break;
  }
  // r and s are written only on success, so a failure leaves the caller's outputs unchanged.
  if (rc == 0) {
    memcpy(r, rb, (size_t)hl);
    ecc_limbs_to_enum(s, sl, C->n.limbs);
  }
  bn_wipe(dl, sizeof(dl));
  bn_wipe(k, sizeof(k));
  bn_wipe(t, sizeof(t));
  bn_wipe(sl, sizeof(sl));
  bn_wipe(rb, sizeof(rb));
  return rc;
}

int eckcdsa_verify(const unsigned char* r, const ENUM* s, const unsigned char* h, int len, const ECC_POINT* Q,
                   const ECC_CURVE* C, int hashId) {
  const int hl = eckcdsa_hash_length(hashId);
  if (!hl || len != hl || !r || !h || !Q || !C) return 1;
  uint64_t sl[ECC_LIMBS + 1], e[ECC_LIMBS + 1] = {0};
  if (!ec_scalar_in_range(sl, s, C)) return 1;
  xorScalar(e, r, h, hl, C);
  ECC_POINT Qa = *Q;
  // A finite Q whose z is not 1 is made affine before the joint multiplication.
  if (!Qa.infinity && !ecc_fe_is_one(&Qa.z, C)) ecc_to_affine(&Qa, Q, C);
  ECC_POINT P1;
  ecc_mul2_public(&P1, e, sl, &Qa, C);
  ecc_to_affine(&P1, &P1, C);
  if (P1.infinity) return 1;
  unsigned char rv[64];
  if (!hashX(rv, &P1, C, hashId)) return 1;
  // Every byte is compared without an early exit, so the time taken does not depend on where r and
  // the recomputed hash differ.
  unsigned diff = 0;
  for (int i = 0; i < hl; ++i) diff |= (unsigned)(rv[i] ^ r[i]);
  return diff ? 1 : 0;
}
