/*
 * Computes ECDH: the peer point is checked, made affine, and multiplied by the cofactor-scaled
 * private scalar with the constant-time multiplication, and the resulting x is the shared secret.
 * ecdh_key_agreement drops leading zero bytes from that x and feeds it to the X9.63 derivation,
 * which concatenates SHA-256 digests of Z followed by a 32-bit big-endian counter starting at 1.
 * Key generation uses the scaled key generation of the ECDSA code with the cofactor.
 */
#include "Crypto/ecdh.h"

#include <cstring>

#include "Crypto/BigNumUtil.h"
#include "Crypto/BigNumWipe.h"
#include "Crypto/SHA256.h"
#include "Crypto/ecScheme.h"
#include "Crypto/ecdsa.h"
#include "Crypto/eccInternal.h"

int ecdh_shared_x(unsigned char* x, const ENUM* d, const ECC_POINT* Q, const ECC_CURVE* C) {
  if (!x || !d || !Q || !C) return -10;
  if (!ecdsa_check_pubkey(Q, C)) return ECDH_ERR_PEER;
  ECC_POINT Qa = *Q;
  // ecc_mul_secret sets the input's z to one and treats x and y as affine, so a Jacobian peer
  // point must be converted first.
  if (!ecc_fe_is_one(&Qa.z, C)) ecc_to_affine(&Qa, Q, C);
  // Q has order n (checked), so (h d) Q = ((h d) mod n) Q with d reduced
  // first: the scalar never exceeds what the multiplication covers.
  uint64_t k[ECC_LIMBS + 1], hl[ECC_LIMBS + 1] = {C->h};
  if (ec_scalar_from_enum(k, d, C) != 0) return -10;
  // hl holds h as a one-limb scalar. For example, with h = 4 the scalar becomes 4 d mod n, which
  // the multiplication then covers in full.
  ecc_mod_mul(k, k, hl, &C->n);
  ECC_POINT P;
  ecc_mul_secret(&P, k, &Qa, C);
  bn_wipe(k, sizeof(k));
  // An infinity result is reported as an error rather than written out as an x of zeros.
  if (P.infinity) return ECDH_ERR_INFINITY;
  ecc_fe_to_bytes(x, &P.x, C);
  bn_wipe(&P, sizeof(P));
  return 0;
}

void ecdh_kdf_sha256(unsigned char* out, int len, const unsigned char* z, int zLen) {
  // Bad arguments return silently, leaving out untouched.
  if (!out || len <= 0 || zLen < 0 || (zLen > 0 && !z)) return;
  WipedBytes buf((size_t)zLen + 4);
  if (!buf.p) return;
  unsigned char t[32];
  if (zLen) memcpy(buf.p, z, (size_t)zLen);
  // For example, len = 40 takes 32 bytes from counter 1 and 8 bytes from counter 2.
  for (uint32_t i = 1; len > 0; ++i) {
    buf.p[zLen] = (unsigned char)(i >> 24);
    buf.p[zLen + 1] = (unsigned char)(i >> 16);
    buf.p[zLen + 2] = (unsigned char)(i >> 8);
    buf.p[zLen + 3] = (unsigned char)i;
    QLCI_SHA256(t, buf.p, (uint32_t)(zLen + 4));
    const int take = len < 32 ? len : 32;
    memcpy(out, t, (size_t)take);
    out += take;
    len -= take;
  }
  bn_wipe(t, sizeof(t));
}

int ecdh_key_agreement(unsigned char* out, const ENUM* d, const ECC_POINT* Q, const ECC_CURVE* C, int len) {
  unsigned char x[ECC_MAX_FIELD_BYTES];
  if (!C) return -10;
  int rc = ecdh_shared_x(x, d, Q, C);
  if (rc) return rc;
  int skip = 0;
  while (skip < C->fieldBytes - 1 && x[skip] == 0) ++skip;
  // With no output buffer, the peer check and the multiplication still run and 0 is returned.
  if (out && len > 0) ecdh_kdf_sha256(out, len, x + skip, C->fieldBytes - skip);
  bn_wipe(x, sizeof(x));
  return 0;
}

int ecdh_keygen(ENUM* d, ECC_POINT* Q, const ECC_CURVE* C, DRBG_CTX* drbg) {
  if (!C) return -10;
  // Q = (h d) G matches ecdh_shared_x, which scales the other side's d by h as well.
  return ec_keygen_scaled(d, Q, C, drbg, static_cast<int>(C->h));
}
