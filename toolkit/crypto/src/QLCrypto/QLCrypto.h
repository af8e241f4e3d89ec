/* The crypto core's exported interface: flat C functions that libQLToolkit
   exports with C linkage, so the core can also be checked and measured from
   outside the library. Every function returns 0 or a code of
   QLCryptoErrors.h unless noted; buffers are byte pointers with int lengths;
   an output is a caller buffer plus an int* that holds its capacity on entry
   and the written length on return; a null output pointer asks for the size
   to provide. Streaming handles are CRYPTO_CTX pointers. */
#ifndef QLCRYPTO_QLCRYPTO_H
#define QLCRYPTO_QLCRYPTO_H

#include "QLExport.h"
#include "QLCrypto/QLCryptoErrors.h"
#include "QLCrypto/QLCryptoIds.h"

typedef struct CRYPTO_CTX CRYPTO_CTX;

#ifdef __cplusplus
extern "C" {
#endif

/* Module state. */
QL_EXPORT int QLC_Initialize(void);
QL_EXPORT int QLC_Finalize(void);
QL_EXPORT int QLC_CheckState(void);
QL_EXPORT int QLC_ChangeState(int target);
QL_EXPORT int QLC_GetErrorMessage(int code, char** text);
QL_EXPORT int QLC_CheckQLCryptoVersion(char** text);
QL_EXPORT int QLC_Key_Zeroize(unsigned char** buf, int len);
QL_EXPORT void QLC_CryptoFree(unsigned char** buf, int len);
QL_EXPORT void QLC_CryptoHandleFree(CRYPTO_CTX* ctx);
QL_EXPORT int QLC_SelfTest(void);
QL_EXPORT int QLC_ErrorMessage(void);

/* Random numbers and symmetric keys. */
QL_EXPORT int QLC_GenRandom(int id, int len, unsigned char* out);
QL_EXPORT int QLC_GenerateKey(int id, unsigned char* key, int* keyLen, unsigned char* iv,
                              int* ivLen);

/* Symmetric encryption. One-shot: the whole input is encrypted (with the
   padding) or decrypted (padding checked and removed) on a fresh context. */
QL_EXPORT int QLC_Encrypt(int cipherId, int mode, int padType, const unsigned char* key,
                          int keyLength, const unsigned char* iv, int ivLength,
                          const unsigned char* in, int inLength, unsigned char* out,
                          int* outLength);
QL_EXPORT int QLC_Decrypt(int cipherId, int mode, int padType, const unsigned char* key,
                          int keyLength, const unsigned char* iv, int ivLength,
                          const unsigned char* in, int inLength, unsigned char* out,
                          int* outLength);
QL_EXPORT int QLC_EncryptInit(CRYPTO_CTX** h, int cipherId, int mode, int padType,
                              const unsigned char* key, int keyLength, const unsigned char* iv,
                              int ivLength);
QL_EXPORT int QLC_EncryptUpdate(CRYPTO_CTX* h, const unsigned char* in, int inLength,
                                unsigned char* out, int* outLength);
QL_EXPORT int QLC_EncryptFinal(CRYPTO_CTX** h, unsigned char* out, int* outLength);
QL_EXPORT int QLC_DecryptInit(CRYPTO_CTX** h, int cipherId, int mode, int padType,
                              const unsigned char* key, int keyLength, const unsigned char* iv,
                              int ivLength);
QL_EXPORT int QLC_DecryptUpdate(CRYPTO_CTX* h, const unsigned char* in, int inLength,
                                unsigned char* out, int* outLength);
QL_EXPORT int QLC_DecryptFinal(CRYPTO_CTX** h, unsigned char* out, int* outLength);

/* Digests. */
QL_EXPORT int QLC_Digest(int id, const unsigned char* data, int len, unsigned char* out,
                         int* outLen);
QL_EXPORT int QLC_DigestInit(CRYPTO_CTX** h, int id);
QL_EXPORT int QLC_DigestUpdate(CRYPTO_CTX* h, const unsigned char* data, int len);
QL_EXPORT int QLC_DigestFinal(CRYPTO_CTX** h, unsigned char* out, int* outLen);

/* MACs. */
QL_EXPORT int QLC_GenerateMAC(int id, const unsigned char* key, int keyLen,
                              const unsigned char* data, int dataLen, unsigned char* out,
                              int* outLen);
QL_EXPORT int QLC_VerifyMAC(int id, const unsigned char* key, int keyLen,
                            const unsigned char* data, int dataLen, const unsigned char* tag,
                            int tagLen);
QL_EXPORT int QLC_GenerateMACInit(CRYPTO_CTX** h, int id, const unsigned char* key, int keyLen);
QL_EXPORT int QLC_GenerateMACUpdate(CRYPTO_CTX* h, const unsigned char* data, int len);
QL_EXPORT int QLC_GenerateMACFinal(CRYPTO_CTX** h, unsigned char* out, int* outLen);
QL_EXPORT int QLC_VerifyMACInit(CRYPTO_CTX** h, int id, const unsigned char* key, int keyLen);
QL_EXPORT int QLC_VerifyMACUpdate(CRYPTO_CTX* h, const unsigned char* data, int len);
QL_EXPORT int QLC_VerifyMACFinal(CRYPTO_CTX** h, const unsigned char* tag, int tagLen);

/* Key pairs: RSA (DER PKCS#1), ECDSA (DER SubjectPublicKeyInfo and
   SEQUENCE { INTEGER 1, OCTET STRING d }) and EC-KCDSA (raw 04 || X || Y and
   the same private form). A null pub or priv asks for both buffer sizes. */
QL_EXPORT int QLC_GenerateKeyPair(int keyType, unsigned char* pub, int* pubLen,
                                  unsigned char* priv, int* privLen, unsigned char* params,
                                  int* paramsLen);

/* Asymmetric encryption: scheme 31 the RSA private-key operation (PKCS#1
   v1.5 block type 1), 32 the public-key operation (v1.5 block type 2), 33
   OAEP. */
QL_EXPORT int QLC_AsymmEncrypt(int keyType, int scheme, const unsigned char* key, int keyLen,
                               const unsigned char* in, int inLen, unsigned char* out,
                               int* outLen, int testFlag);
QL_EXPORT int QLC_AsymmDecrypt(int keyType, int scheme, const unsigned char* key, int keyLen,
                               const unsigned char* in, int inLen, unsigned char* out,
                               int* outLen);

/* Signatures: the message is hashed by the hash the signature id names. */
QL_EXPORT int QLC_Sign(int sigId, int ch, const unsigned char* priv, int privLen,
                       const unsigned char* params, int paramsLen, const unsigned char* msg,
                       int msgLen, unsigned char* out, int* outLen, int testFlag);
QL_EXPORT int QLC_Verify(int sigId, int ch, const unsigned char* pub, int pubLen,
                         const unsigned char* params, int paramsLen, const unsigned char* msg,
                         int msgLen, const unsigned char* sig, int sigLen, int testFlag);
QL_EXPORT int QLC_SignInit(CRYPTO_CTX** h, int sigId, int ch, const unsigned char* priv,
                           int privLen, const unsigned char* params, int paramsLen);
QL_EXPORT int QLC_SignUpdate(CRYPTO_CTX* h, const unsigned char* data, int len);
QL_EXPORT int QLC_SignFinal(CRYPTO_CTX** h, unsigned char* out, int* outLen);
QL_EXPORT int QLC_VerifyInit(CRYPTO_CTX** h, int sigId, int ch, const unsigned char* pub,
                             int pubLen, const unsigned char* params, int paramsLen);
QL_EXPORT int QLC_VerifyUpdate(CRYPTO_CTX* h, const unsigned char* data, int len);
QL_EXPORT int QLC_VerifyFinal(CRYPTO_CTX** h, const unsigned char* sig, int sigLen);

/* Public EC key services and ECDH. */
QL_EXPORT int QLC_VerifyECCPubKey(int sigId, int ch, const unsigned char* pub, int pubLen,
                                  int testFlag);
QL_EXPORT int QLC_Compressed2Uncompressed_ECCPubKey(int keyType, int form,
                                                    const unsigned char* x, int xLen,
                                                    unsigned char* out, int* outLen);
QL_EXPORT int QLC_KeyAgreement(int algId, int ch, const unsigned char* priv, int privLen,
                               const unsigned char* peerPub, int peerPubLen, unsigned char* out,
                               int* outLen);

/* RSA key components as unsigned big-endian bytes without leading zeros;
   each length holds the buffer's capacity on entry. */
QL_EXPORT int QLC_GetRSAPublicKeyInfo(int keyType, const unsigned char* pub, int pubLen,
                                      unsigned char* n, int* nLen, unsigned char* e, int* eLen);
QL_EXPORT int QLC_GetRSAPrivateKeyInfo(int keyType, const unsigned char* priv, int privLen,
                                       unsigned char* n, int* nLen, unsigned char* e, int* eLen,
                                       unsigned char* d, int* dLen, unsigned char* p, int* pLen,
                                       unsigned char* q, int* qLen, unsigned char* dP,
                                       int* dPLen, unsigned char* dQ, int* dQLen,
                                       unsigned char* qInv, int* qInvLen);

#ifdef __cplusplus
}
#endif

#endif /* QLCRYPTO_QLCRYPTO_H */
