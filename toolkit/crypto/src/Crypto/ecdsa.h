// ECDSA (ANSI X9.62) on the curves of ecc.h, the raw ECDSA primitive over
// an unhashed integer, the public-key check, point decompression, and the
// random scalars and generator set-up that every EC scheme shares.
//
// How a binding uses these (all entry points are per call; the curve
// records are shared, read-only):
//   const ECC_CURVE* C = ecc_curve(ecc_curve_id_for_key_type(type));
//   DRBG_CTX drbg; QLCI_EC_SeedDrbg(&drbg, C);        // signing, key pairs
//   ecc_point_from_bytes(&Q, xy, 2 * C->fieldBytes, C); // public keys
//   ecdsa_sign / ecdsa_verify / ecdsa_check_pubkey / ...
//   QLCI_DRBG_CTX_QLCI_SecureZeroMemory(&drbg);
// Scalars (d, r, s) are ENUMs; private scalars are reduced modulo n on
// entry, and a private scalar that is 0 modulo n is refused.
#ifndef QUELLON_CRYPTO_ECDSA_H
#define QUELLON_CRYPTO_ECDSA_H

#include "Crypto/ENUM.h"
#include "Crypto/HMACDRBG.h"
#include "Crypto/ecc.h"

// Fixed nonce of test mode (20 bytes, below every curve's order), used only
// in builds with QUELLON_TEST_HOOKS when the caller asks for test mode.
#define QLCI_EC_TEST_K_LEN 20
extern const unsigned char QLCI_EC_TestK[QLCI_EC_TEST_K_LEN];

// Instantiates drbg for the curve's schemes: 32 bytes of entropy (48 for
// P-384) and a nonce of half that length from C_RAND_Bytes, strength 256.
// 0, or the generator's code (QLC_ERR_RAND_NOT_DELIVERED when the DRBG
// refuses); drbg is then wiped and must not be used.
int QLCI_EC_SeedDrbg(DRBG_CTX* drbg, const ECC_CURVE* C);
// A scalar uniform in [1, n - 1] from drbg (limbs, C->n.limbs + 1 of them).
// 0 or QLC_ERR_RAND_NOT_DELIVERED.
int QLCI_EC_RandomScalar(uint64_t* k, const ECC_CURVE* C, DRBG_CTX* drbg);

// d random in [1, n - 1], Q = d G. 0 or the generator's code.
int ecdsa_keygen(ENUM* d, ECC_POINT* Q, const ECC_CURVE* C, DRBG_CTX* drbg);
// Signs a digest of len bytes (cut to the curve's order bits). A nonce that
// gives r = 0 or s = 0 is replaced. testFlag 1 uses the fixed test nonce
// (test builds only). 0, QLC_ERR_ASYM_PRIVKEY for d = 0 mod n, the
// generator's code, or QLC_ERR_SIG_INVALID when a test nonce gives 0.
int ecdsa_sign(ENUM* r, ENUM* s, const unsigned char* digest, int len, const ENUM* d, const ECC_CURVE* C,
               DRBG_CTX* drbg, int testFlag);
// 0 valid; 1 r outside [1, n - 1]; 2 s outside [1, n - 1]; 3 the point sum
// is at infinity; 4 no match (also for a malformed argument).
int ecdsa_verify(const ENUM* r, const ENUM* s, const unsigned char* digest, int len, const ECC_POINT* Q,
                 const ECC_CURVE* C);

// The raw primitive: like signing and verification with the whole input as
// the integer e (no hash, no truncation; reduced modulo n).
int ecdsa_encrypt(ENUM* r, ENUM* s, const unsigned char* data, int len, const ENUM* d, const ECC_CURVE* C,
                  DRBG_CTX* drbg);
int ecdsa_decrypt(const ENUM* r, const ENUM* s, const unsigned char* data, int len, const ECC_POINT* Q,
                  const ECC_CURVE* C);

// The raw primitive over e = SHA-256 of the message: all 32 bytes, reduced
// modulo n but not cut to the order's bits, so on curves of fewer than 256
// bits these are not X9.62 signatures. ecdsa_very_2 answers as
// ecdsa_decrypt (r and s outside [1, n - 1] give 1 and 2).
int ecdsa_sign_2(ENUM* r, ENUM* s, const unsigned char* msg, int len, const ENUM* d, const ECC_CURVE* C,
                 DRBG_CTX* drbg);
int ecdsa_very_2(const ENUM* r, const ENUM* s, const unsigned char* msg, int len, const ECC_POINT* Q,
                 const ECC_CURVE* C);

// Wipes an EC key record's private and public areas and zeroes their
// lengths; null is accepted. 0.
struct QLCI_EC_KEY;
int QLCI_ECDSA_Destroy(QLCI_EC_KEY* key);

// 1 when Q is a valid public point: not infinity, coordinates field
// elements, on the curve, n Q at infinity. Otherwise 0 (0x40000015 at the
// interface).
int ecdsa_check_pubkey(const ECC_POINT* Q, const ECC_CURVE* C);
// Fills point->y for point->x on P-256 (form 2: even y, form 3: odd y).
// 1 on success; 0 for another curve or form, or an x with no point.
int ecdsa_uncompressedPubkey(int form, ECC_POINT* point, const ECC_CURVE* C);
// The same from bytes: x of fieldBytes bytes (refused when not below p),
// y written as fieldBytes bytes.
int ecdsa_decompress_bytes(int form, const unsigned char* x, int xLen, unsigned char* y, const ECC_CURVE* C);

// Shifts a big-endian byte string right by `bits` in place.
void shift_right(unsigned char* buffer, int len, int bits);

#ifdef QUELLON_TEST_HOOKS
// Test hook: the nonce test mode uses on this thread (null restores the
// fixed one). Lets published signing vectors run with their own k.
void QLCI_ECTest_SetK(const unsigned char* k, int len);
#endif

#endif
