// ECDH on the curves of ecc.h with the ANSI X9.63 key derivation over
// SHA-256 (no shared info): Z = x((h d) Q) in its shortest big-endian form,
// output T1 || T2 || ... with Ti = SHA-256(Z || i as 4 bytes).
#ifndef QUELLON_CRYPTO_ECDH_H
#define QUELLON_CRYPTO_ECDH_H

#include "Crypto/ENUM.h"
#include "Crypto/HMACDRBG.h"
#include "Crypto/ecc.h"

// The peer's point failed the public-key check (range, curve equation,
// infinity, order): an invalid-curve peer would otherwise learn d.
#define ECDH_ERR_PEER (-16)
// The shared point is the point at infinity.
#define ECDH_ERR_INFINITY (-15)

// len bytes of derived key into out (nothing for len <= 0). 0,
// ECDH_ERR_PEER or ECDH_ERR_INFINITY (both 0x17000000 at the interface),
// or -10 for a missing argument or a negative d.
int ecdh_key_agreement(unsigned char* out, const ENUM* d, const ECC_POINT* Q, const ECC_CURVE* C, int len);
// An agreement key pair: d random in [1, n - 1] from drbg and Q = (h d) G
// with the cofactor h. 0, -10 for a missing argument, or the generator's
// code (nothing usable in d and Q then).
int ecdh_keygen(ENUM* d, ECC_POINT* Q, const ECC_CURVE* C, DRBG_CTX* drbg);
// The shared x-coordinate itself as fieldBytes bytes (what the derivation
// hashes after dropping leading zero bytes), with the same checks.
int ecdh_shared_x(unsigned char* x, const ENUM* d, const ECC_POINT* Q, const ECC_CURVE* C);
// The X9.63 derivation over SHA-256 of z (zLen bytes), no shared info.
void ecdh_kdf_sha256(unsigned char* out, int len, const unsigned char* z, int zLen);

#endif
