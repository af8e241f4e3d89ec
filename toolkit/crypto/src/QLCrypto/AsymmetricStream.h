// The asymmetric streaming layer: key-pair generation, encryption and
// decryption, signing and verification with the message hashed on the way,
// the EC public-key check and decompression, each on a CRYPTO_CTX bound by
// the asymmetric selector. Keys and data are copied into the context and
// wiped with it.
#pragma once

#include <stdint.h>

#include "QLCrypto/CryptoCtx.h"

int QLCI_GenerateKeyPair(int keyType, uint8_t* pub, int* pubLen, uint8_t* priv, int* privLen,
                         uint8_t* params, int* paramsLen);

int QLCI_EncryptData_Asymmetric(int keyType, int scheme, const uint8_t* key, int keyLen,
                                const uint8_t* in, int inLen, uint8_t* out, int* outLen,
                                int testFlag);
int QLCI_EncryptData_Asymmetric_Init(CRYPTO_CTX* ctx, int keyType);
int QLCI_EncryptData_Asymmetric_Update(CRYPTO_CTX* ctx, int scheme, const uint8_t* key, int keyLen,
                                       const uint8_t* in, int inLen);
int QLCI_EncryptData_Asymmetric_Final(CRYPTO_CTX* ctx, uint8_t* out, int* outLen);

int QLCI_DecryptData_Asymmetric(int keyType, int scheme, const uint8_t* key, int keyLen,
                                const uint8_t* in, int inLen, uint8_t* out, int* outLen,
                                int testFlag);
int QLCI_DecryptData_Asymmetric_Init(CRYPTO_CTX* ctx, int keyType);
int QLCI_DecryptData_Asymmetric_Update(CRYPTO_CTX* ctx, int scheme, const uint8_t* key, int keyLen,
                                       const uint8_t* in, int inLen);
int QLCI_DecryptData_Asymmetric_Final(CRYPTO_CTX* ctx, uint8_t* out, int* outLen);

int QLCI_SignedData(int sigId, int ch, const uint8_t* priv, int privLen, const uint8_t* params,
                    int paramsLen, const uint8_t* msg, int msgLen, uint8_t* out, int* outLen,
                    int testFlag);
int QLCI_SignedData_Init(CRYPTO_CTX* ctx, int sigId, int ch, const uint8_t* priv, int privLen,
                         const uint8_t* params, int paramsLen);
int QLCI_SignedData_Update(CRYPTO_CTX* ctx, const uint8_t* data, int len);
// A null out stores the context's signature size in *outLen.
int QLCI_SignedData_Final(CRYPTO_CTX* ctx, uint8_t* out, int* outLen);

int QLCI_VerifyData(int sigId, int ch, const uint8_t* pub, int pubLen, const uint8_t* params,
                    int paramsLen, const uint8_t* msg, int msgLen, const uint8_t* sig, int sigLen,
                    int testFlag);
int QLCI_VerifyData_Init(CRYPTO_CTX* ctx, int sigId, int ch, const uint8_t* pub, int pubLen,
                         const uint8_t* params, int paramsLen);
int QLCI_VerifyData_Update(CRYPTO_CTX* ctx, const uint8_t* data, int len);
int QLCI_VerifyData_Final(CRYPTO_CTX* ctx, const uint8_t* sig, int sigLen);

int QLCI_VerifyECCPubKey(int sigId, int ch, const uint8_t* pub, int pubLen, int testFlag);
int QLCI_VerifyECCPubKey_Init(CRYPTO_CTX* ctx, int sigId, int ch, const uint8_t* pub, int pubLen);
int QLCI_VerifyECCPubKey_Final(CRYPTO_CTX* ctx);

int QLCI_Compressed2Uncompressed_ECCPubKey(int keyType, int form, const uint8_t* x, int xLen,
                                           uint8_t* out, int* outLen);

// ECDH on a fresh agreement context: exactly *outLen bytes of the shared
// secret into out.
int QLCI_KeyAgreement(int algId, int ch, const uint8_t* priv, int privLen, const uint8_t* peerPub,
                      int peerPubLen, uint8_t* out, int* outLen);

// Input block length of a hash (the KCDSA key prefix length L): 64 for
// SHA-1, SHA-224, SHA-256 and HAS-160, 128 for SHA-384 and SHA-512.
int QLCI_HashBlockLength(int hashId);
