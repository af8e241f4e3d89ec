// Binding of a CRYPTO_CTX to a public-key algorithm: the selectors that
// turn a key type or signature id into sizes and operation slots, the key
// record each algorithm works in, and the slot operations over RSA, KCDSA
// and the elliptic-curve schemes.
#pragma once

#include <stdint.h>

#include "QLCrypto/CryptoCtx.h"

// EC key record: the private scalar d and the public point 04 || X || Y,
// each as validated by the loaders (d in 1..n-1 in the order's byte length;
// the point of exactly 1 + 2 x field bytes on the context's curve).
#define QLCI_EC_MAX_SCALAR 72
#define QLCI_EC_MAX_POINT 145
struct QLCI_EC_KEY {
  uint8_t priv[QLCI_EC_MAX_SCALAR];
  uint8_t pub[QLCI_EC_MAX_POINT];
  int32_t privLen;
  int32_t pubLen;
};

// Binds ctx by an asymmetric id (class 2): RSA 510-514, 601-646; KCDSA
// 530-533, 701-727; ECDSA 540-564, 731-736; EC-KCDSA 570-583, 801-806.
// 0, QLC_ERR_NULL_CTX, or QLC_ERR_SIG_UNSUPPORTED / QLC_ERR_ASYM_KEY_TYPE
// for an id no selector takes.
int QLCI_GetAsymmetricContext(CRYPTO_CTX* ctx, int id);
int QLCI_GetRSAContext(CRYPTO_CTX* ctx, int id);
int QLCI_GetKCDSAContext(CRYPTO_CTX* ctx, int id);
int QLCI_GetECDSAContext(CRYPTO_CTX* ctx, int id);
int QLCI_GetECKCDSAContext(CRYPTO_CTX* ctx, int id);
// Key agreement (class 3): only 901, ECDH.
int QLCI_GetKeyAgreementContext(CRYPTO_CTX* ctx, int id);
int QLCI_GetECDHContext(CRYPTO_CTX* ctx);

// Allocates the key record the bound algorithm works in (sized to it, not
// to the largest), zero-filled; finalCryptoCtx wipes and frees it.
// 0 or QLC_ERR_ALLOC.
int QLCI_AllocKeyRecord(CRYPTO_CTX* ctx);

// Hash id named by a signature id (last digit), 0 for none.
int QLCI_SignatureHashId(int sigId);

// Exact signature sizes a signer may write: what QLC_Sign answers.
int QLCI_ECSignatureBufferSize(int curveCh);

// The EC rows of the selectors and of the key-agreement selector.
int QLCI_BindECDSA(CRYPTO_CTX* ctx, int id);
int QLCI_BindECKCDSA(CRYPTO_CTX* ctx, int id);
int QLCI_BindECDH(CRYPTO_CTX* ctx);

// RSA slots.
int QLCI_GenerateKeyPairRSA(CRYPTO_CTX* ctx, uint8_t* pub, int* pubLen, uint8_t* priv, int* privLen,
                            const uint8_t* exponent, int exponentCount);
int QLCI_GetPublicKeyRSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, const uint8_t* der);
int QLCI_GetPrivateKeyRSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, const uint8_t* der);
int QLCI_EncryptRSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLen,
                    const uint8_t* in, int inLen);
int QLCI_DecryptRSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLen,
                    const uint8_t* in, int inLen);
int QLCI_SignRSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLen,
                 const uint8_t* digest, int digestLen);
int QLCI_VerifyRSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, const uint8_t* digest, int digestLen,
                   const uint8_t* sig, int sigLen);

// KCDSA slots.
int QLCI_GetPublicKeyKCDSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, const uint8_t* der);
int QLCI_GetPrivateKeyKCDSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, const uint8_t* der);
int QLCI_GetParameterKCDSA(CRYPTO_CTX* ctx, uint8_t* keyRecord);
int QLCI_SignKCDSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLen,
                   const uint8_t* digest, int digestLen);
int QLCI_VerifyKCDSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, const uint8_t* digest, int digestLen,
                     const uint8_t* sig, int sigLen);
// z for the KCDSA hash prefix: y mod 2^(8 L) as exactly L bytes, from the
// record's y, or from y = g^(x^-1 mod q) mod p when fromPrivate is set.
// 0, or QLC_ERR_ASYM_PRIVKEY when the record's numbers do not allow it.
int QLCI_KCDSA_Prefix(const uint8_t* keyRecord, int fromPrivate, uint8_t* z, int L);

// EC-KCDSA key prefix: the first L bytes of X || Y (zero-filled on the
// right), the point from the record or computed from d when fromPrivate.
int QLCI_ECKCDSA_Prefix(CRYPTO_CTX* ctx, const uint8_t* keyRecord, int fromPrivate, uint8_t* z,
                        int L);

// Largest output of the raw ECDSA primitive (DER r, s) for key types 543,
// 544, 552 and 562; 0 for other types.
int QLCI_EC_RawOutputMax(int keyType);

// Modulus length in bytes of a DER RSA key: kind 31 an RSAPrivateKey, 32 an
// RSAPublicKey; 0 for another kind or a key that does not parse.
int GetRSAKeyLength(int kind, const uint8_t* der, int len);
// Length of p (the first INTEGER) in DER KCDSA domain parameters, 0 when
// they do not parse.
int GetKCDSAKeyLength(const uint8_t* der, int len);
// 128, 256, 384 or 512.
bool QLCI_RSASupportedLength(int k);
