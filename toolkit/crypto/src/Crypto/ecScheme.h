// Helpers the EC schemes (ecdsa, eckcdsa, ecdh) share.
#ifndef QUELLON_CRYPTO_ECSCHEME_H
#define QUELLON_CRYPTO_ECSCHEME_H

#include "Crypto/ENUM.h"
#include "Crypto/HMACDRBG.h"
#include "Crypto/ecc.h"

// r = a mod n (any non-negative ENUM, every zero form); -1 for a negative a.
int ec_scalar_from_enum(uint64_t* r, const ENUM* a, const ECC_CURVE* C);
// The signing nonce: the test nonce in test mode (test builds), otherwise
// a random scalar. 0 or the generator's code.
int ec_nonce(uint64_t* k, const ECC_CURVE* C, DRBG_CTX* drbg, int testFlag);
// x of an affine point as fieldBytes big-endian bytes.
void ec_x_bytes(unsigned char* out, const ECC_POINT* P, const ECC_CURVE* C);
// A public ENUM scalar in [1, n - 1] into limbs; false otherwise.
bool ec_scalar_in_range(uint64_t* r, const ENUM* a, const ECC_CURVE* C);

// d random in [1, n - 1] and Q = (multiplier d) G: ECDSA key pairs take
// 1, ECDH key pairs the cofactor. 0 or the generator's code.
int ec_keygen_scaled(ENUM* d, ECC_POINT* Q, const ECC_CURVE* C, DRBG_CTX* drbg, int multiplier);

#endif
