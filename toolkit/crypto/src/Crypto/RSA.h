// RSA of the crypto core: key generation, the raw operations (the private
// one by the Chinese remainder theorem with a re-encryption check), PKCS#1
// v1.5 encryption and signature padding, RSAES-OAEP and RSASSA-PSS with
// SHA-256/MGF1 (PSS with any supported hash, salt as long as the hash), and
// key wiping. Blocks exchanged with callers are k-byte strings, k the
// modulus length in bytes.
//
// Decryption failures of both paddings give -1 through one control flow,
// so a caller cannot learn from the result or its timing which check of the
// padding failed (no padding oracle).
#ifndef QUELLON_CRYPTO_RSA_H
#define QUELLON_CRYPTO_RSA_H

#include "Crypto/ENUM.h"

struct RSA_KEY {
  ENUM n, e, d, p, q, dP, dQ, qInv;
};

#ifndef QLC_ERR_SIG_LENGTH
// A signature whose length is not the modulus length.
#define QLC_ERR_SIG_LENGTH 0x1600000A
#endif

// Fixed test-mode values; contents are ours, only their sizes are fixed.
#define QLCI_RSA_TEST_PS_LEN 370
#define QLCI_RSA_TEST_SEED_LEN 32

// Key generation for bits = 1024, 2048, 3072 or 4096 and an odd e >= 3.
// Returns 0, ENUM_ERR_ARG for another size or exponent, or the prime
// search's / generator's code. Two generations may run at once.
int QLCI_GenerateKeyExp_RSA(RSA_KEY* key, int bits, uint32_t e);
// The same key generation with p and q safe primes ((p - 1) / 2 and
// (q - 1) / 2 prime too) and d = e^-1 mod (p - 1)(q - 1). Slow: a safe prime
// is hundreds of times rarer than a prime.
int generateStrongKeyExp_RSA(RSA_KEY* key, int bits, uint32_t e);
// out = m^d mod n without the CRT, the input blinded by a random r drawn
// from C_RAND_Bytes (128 bytes): ((m r^e)^d mod n) r^-1 mod n. 0; the
// generator's code when it delivers nothing, ENUM_ERR_ARG for a missing
// argument, a negative m or a key without n, e or d, ENUM_ERR_CAPACITY when the arithmetic
// fails (out is then not a result).
int blindingMode_RSA(ENUM* out, const ENUM* m, const RSA_KEY* key);
// out = m^d mod n by the CRT; 0 when out^e == m (mod n), 1 otherwise.
int C_exponentMode_RSA(ENUM* out, const ENUM* m, const RSA_KEY* key);

// PKCS#1 v1.5 encryption: k, or -1 when inLen > k - 11.
int QLCI_EncryptPublicExp_RSA(const RSA_KEY* key, unsigned char* out, const unsigned char* in,
                              int inLen, int test);
// Block type 1 (signature) padding and the private operation: k or -1.
int QLCI_EncryptPrivateExp_RSA(const RSA_KEY* key, unsigned char* out, const unsigned char* in,
                               int inLen);
// Public operation and block type 1 check; out holds k - 11 bytes.
// Returns the data length or -1.
int QLCI_DecryptPublicExp_RSA(const RSA_KEY* key, unsigned char* out, const unsigned char* in,
                              int inLen);
// Private operation and block type 2 check; out holds k - 11 bytes.
// Returns the message length (0 for an empty message) or -1.
int QLCI_DecryptPrivateExp_RSA(const RSA_KEY* key, unsigned char* out, const unsigned char* in,
                               int inLen);
// RSAES-OAEP, SHA-256, MGF1-SHA-256, empty label: k, or -1 when
// inLen > k - 66.
int QLCI_EncryptPublicExp_RSA_OAEP(const RSA_KEY* key, unsigned char* out, const unsigned char* in,
                                   int inLen, int test);
// out holds k - 66 bytes. Returns the message length (0 for an empty
// message) or -1 for a block that does not decode.
int QLCI_DecryptPrivateExp_RSA_OAEP(const RSA_KEY* key, unsigned char* out, const unsigned char* in,
                                    int inLen);
// RSASSA-PSS over a message hash of the hash's length: k, or -1 for an
// unsupported hash or a modulus too short for it.
int QLCI_EncryptPrivateExp_RSA_PSS(const RSA_KEY* key, unsigned char* out, const unsigned char* mHash,
                                   int hLen, int test, int hashId);
// 0 when valid; QLC_ERR_SIG_LENGTH, QLC_ERR_SIG_UNSUPPORTED,
// QLC_ERR_SIG_INVALID or QLC_ERR_ALLOC.
int QLCI_DecryptPublicExp_RSA_PSS(const RSA_KEY* key, const unsigned char* mHash,
                                  const unsigned char* sig, int sigLen, int hashId);
// MGF1 mask of outLen bytes; returns 0.
int RSA_OAEP_MGF(unsigned char* out, int outLen, const unsigned char* seed, int seedLen, int hashId);
// Wipes every number of the record; null is accepted. Returns 0.
int QLCI_RSA_KeyDestroy(RSA_KEY* key);

// Modulus length in bytes.
int QLCI_RSA_ModulusBytes(const RSA_KEY* key);

#endif
