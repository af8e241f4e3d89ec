// EC-KCDSA (TTAK.KO-12.0015) on the curves of ecc.h: key pairs with
// Q = (d^-1 mod n) G, signatures (r, s) where r is a hash-length string.
// The caller hashes the message (with its certificate data) into h; these
// routines take h and the hash id: 220 SHA-1, 221 SHA-256, 222 SHA-384,
// 223 SHA-512, 230 HAS-160, 231 SHA-224. Other ids are refused.
#ifndef QUELLON_CRYPTO_ECKCDSA_H
#define QUELLON_CRYPTO_ECKCDSA_H

#include "Crypto/ENUM.h"
#include "Crypto/HMACDRBG.h"
#include "Crypto/ecc.h"

// Hash length of an EC-KCDSA hash id, 0 for an id it does not offer.
int eckcdsa_hash_length(int hashId);

// d random in [1, n - 1], Q = (d^-1 mod n) G. 0 or the generator's code.
int eckcdsa_keygen(ENUM* d, ECC_POINT* Q, const ECC_CURVE* C, DRBG_CTX* drbg);
// Q from d again. 0, or QLC_ERR_ASYM_PRIVKEY for d = 0 mod n.
int eckcdsa_keygenY(const ENUM* d, ECC_POINT* Q, const ECC_CURVE* C);
// r (hash length of hashId) and s for h of len bytes (len must be the hash
// length). testFlag 1 uses the fixed test nonce (test builds only).
// 0, QLC_ERR_SIG_UNSUPPORTED (hash id or length), QLC_ERR_ASYM_PRIVKEY,
// the generator's code, or QLC_ERR_SIG_INVALID.
int eckcdsa_sign(unsigned char* r, ENUM* s, const unsigned char* h, int len, const ENUM* d, const ECC_CURVE* C,
                 DRBG_CTX* drbg, int hashId, int testFlag);
// 0 valid, 1 otherwise (s outside [1, n - 1], wrong lengths, no match).
int eckcdsa_verify(const unsigned char* r, const ENUM* s, const unsigned char* h, int len, const ECC_POINT* Q,
                   const ECC_CURVE* C, int hashId);

#endif
