/* The PKI toolkit's exported interface: flat C functions named QLT_ that
   the web signing toolkit, the relay libraries and the Java bindings call.

   Most functions take a toolkit context (made by QLT_API_InitAPI, released
   by QLT_API_FinishAPI) and return 0 or a code; a failure leaves its code,
   a fixed English message and a debug trace in the context, read back with
   QLT_API_GetLastError and QLT_API_GetLastDebugError. A NULL context gives
   1001 and records nothing. Every buffer a function hands out is the data
   followed by two zero bytes and is released with QLT_API_Free. The
   utility functions (QLT_UTIL_, QLT_API_Free, QLT_API_GetInfo) take no
   context and report by their result alone.

   Codes of the interface itself: 1000 a context exists already, 1001 no
   context or no crypto module, 1004 memory, 1008 invalid input, 1015 bad
   key object, 1019 the crypto module refused the mode switch, 4 a mode
   other than 2 or 3; 3216/3217/3218/3202 file errors, 3411 unknown MAC,
   3418 hash mismatch, 3423 cipher id or key part not supported. Codes of
   the crypto core (QLCryptoErrors.h) pass through unchanged. */
#ifndef QLTOOLKIT_QLTOOLKIT_H
#define QLTOOLKIT_QLTOOLKIT_H

#include "QLExport.h"

typedef struct _QLT_API_CTX _QLT_API_CTX;
typedef struct _KEY_OBJECT _KEY_OBJECT;
typedef struct _CERT_OBJECT _CERT_OBJECT;
typedef struct CRYPTO_CTX CRYPTO_CTX;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Context, last error and crypto mode ---- */

/* Makes a context in *ctx (which must hold NULL: 1000). Puts the crypto
   module into approved mode, then into non-approved mode when
   QLT_API_SetCryptoKCMVPMode(2) was called. text is not used. */
QL_EXPORT int QLT_API_InitAPI(_QLT_API_CTX** ctx, char* text);
/* The relay component's variant: appKey must be given (checked first); the
   module stays in approved mode whatever the mode setting. */
QL_EXPORT int QLT_API_InitTVRAPI(_QLT_API_CTX** ctx, char* appId, char* appKey);
/* Releases the context with its certificate lists, trace and verify
   environment; *ctx becomes NULL. */
QL_EXPORT int QLT_API_FinishAPI(_QLT_API_CTX** ctx);
/* *msg: a copy of the last recorded message (empty text when nothing
   failed); returns the last recorded code, 0 when none. */
QL_EXPORT int QLT_API_GetLastError(_QLT_API_CTX* ctx, char** msg);
/* *trace: a copy of the last recorded debug trace, or NULL; returns the
   last recorded code. */
QL_EXPORT int QLT_API_GetLastDebugError(_QLT_API_CTX* ctx, char** trace);
/* A new trace: inner (a message, or a trace text beginning with a blank),
   a newline and the line "file(line):func:ErrorCode(code)\n"; inner NULL
   gives the line alone. inner is only read: the caller keeps it. The
   result is released with QLT_API_Free (NULL when memory runs out). */
QL_EXPORT char* QLT_SetDebugMsg(const char* file, int line, const char* func, int code,
                                const char* inner);
/* 2 (non-approved) or 3 (approved) for the contexts made from now on;
   anything else 4. */
QL_EXPORT int QLT_API_SetCryptoKCMVPMode(int mode);
/* The crypto module state: 1 not initialised, 2 non-approved, 3 approved. */
QL_EXPORT int QLT_API_CheckCryptoState(void);
/* *version: the crypto core's version text. */
QL_EXPORT int QLT_API_GetQLCryptoVersion(void** version);

/* ---- Utilities (no context) ---- */

/* Frees *p when set and sets it to NULL; always 0. */
QL_EXPORT int QLT_API_Free(void** p);
/* *out (which must hold NULL, else 1008): the version text "V2.0.3.0". */
QL_EXPORT int QLT_API_GetInfo(char** out);
/* Standard Base64 with padding and no line breaks. 1008 for NULL data or a
   length below 1. */
QL_EXPORT int QLT_UTIL_Base64Encode(const unsigned char* data, int len, char** out);
/* Decodes Base64, skipping every byte outside the alphabet (line breaks).
   Unpadded text is decoded in full; a last group of a single character
   gives -1 (the buffer decoded so far stays in *out for the caller). 1008
   for NULL text. */
QL_EXPORT int QLT_UTIL_Base64Decode(const char* text, unsigned char** out, int* outLen);
/* Hex text (either case; odd length read with a leading 0) to bytes; -1
   for NULL text or a character that is not a hex digit (no output). */
QL_EXPORT int QLT_UTIL_HexStringToBin(const char* hex, unsigned char** out, int* outLen);
/* Lower-case hex text, two digits a byte. */
QL_EXPORT int QLT_UTIL_BinToHexString(const unsigned char* data, int len, char** out);
/* Whole file: 3216 cannot open, 3217 empty, 3202 short read (the buffer
   read so far stays in *out). */
QL_EXPORT int QLT_UTIL_ReadFile(const char* path, unsigned char** out, int* outLen);
/* Creates or truncates the file: 3216 cannot open, 3218 short write. */
QL_EXPORT int QLT_UTIL_WriteFile(const char* path, const unsigned char* data, int len);
/* Deletes the file: 0 when removed or already absent, 3216 when it cannot
   be removed (a folder, no permission). */
QL_EXPORT int QLT_UTIL_RemoveFile(const char* path);
/* Downloads url ("scheme://host[:port]/path", always plain HTTP/1.0): the
   body of a 200 answer in *out, its length in *outLen. 1008 for a URL
   without "://" or a "/" after the host, a host part over 127 characters,
   a port that is not 1 to 65535, or a path over 511 characters encoded;
   3714 no connection, 3715 the request could not be sent, 3716 an answer
   that is not HTTP, not 200, malformed, cut short, over 256 MiB or silent
   for 30 seconds. */
QL_EXPORT int QLT_UTIL_HTTPDownloadFile(const char* url, unsigned char** out, int* outLen);
/* One attribute value of the directory entry dn (CP949) at host:port:
   type 91 the signing and 92 the key-management userCertificate, 93
   caCertificate, 94 certificateRevocationList, 95 authorityRevocationList,
   other types the first value of the entry's last attribute. *out must
   hold NULL or a toolkit buffer, which a taken value replaces. 3704 no
   handle (a host over 63 characters), 3705 no connection or bind, 3707 the
   search failed or the DN does not convert, 3708 nothing taken, 1004. */
QL_EXPORT int QLT_UTIL_GetDataFromLDAP(const char* host, int port, int type, const char* dn, unsigned char** out,
                                       int* outLen);
/* Ends every network wait of the toolkit at once, those under way and
   those still to come (certificate management, time stamps, OCSP, the
   download and the directory fetch): each fails as a connection that broke
   fails. For a process that is stopping; it lasts for the process. */
QL_EXPORT void QLT_UTIL_EndNetworkWaits(void);
/* A copy with a..z upper-cased, every other byte as it is (CP949 text
   stays intact); released with QLT_API_Free. */
QL_EXPORT char* QLT_UTIL_UPPERSTRING(const char* text);
/* CP949 text to UTF-8; -1 for NULL text, 1008 for a code the toolkit does
   not map. */
QL_EXPORT int QLT_UTIL_EncodeUTF8(const char* text, unsigned char** out, int* outLen);
/* UTF-8 to CP949 text ("?" for what cannot be shown); -1 for NULL data or
   a length below 1. */
QL_EXPORT int QLT_UTIL_DecodeUTF8(const unsigned char* data, int len, char** out);

/* ---- Cryptography: key objects, ciphers, MACs, hashes ----
   Cipher ids 1003..1085 (RC2, DES, 3DES, SEED, AES, ARIA, LEA with their
   modes), padding 21..26, MAC ids 300 and 310..316, hash ids 210, 220..223,
   230, 231, key parts 81 symmetric key, 82 IV, 83 private key, 84 public
   key. */

/* *out: length random bytes (no length output). */
QL_EXPORT int QLT_CRYPT_GenerateRandom(_QLT_API_CTX* ctx, int length, unsigned char** out);
/* A new key object (*key must hold NULL) with a random key and IV for the
   cipher id. Padding 21 none, 26 TLS style, anything else PKCS#7. */
QL_EXPORT int QLT_CRYPT_GenerateKey(_QLT_API_CTX* ctx, int cipherId, int padding,
                                    _KEY_OBJECT** key);
/* Makes a key object from the caller's key and IV, or refills the one
   *keyObject holds. Padding 21 none, 22 zero bytes, 26 TLS style, anything
   else PKCS#7. */
QL_EXPORT int QLT_CRYPT_SetSymmetricKey(_QLT_API_CTX* ctx, int cipherId, int padding,
                                        const unsigned char* key, int keyLength,
                                        const unsigned char* iv, int ivLength,
                                        _KEY_OBJECT** keyObject);
/* A copy of one part of a key object (81..84). */
QL_EXPORT int QLT_CRYPT_GetKey(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int part, unsigned char** out,
                               int* outLength);
/* Wipes and releases the key object; *key becomes NULL. */
QL_EXPORT int QLT_CRYPT_DestroyKey(_QLT_API_CTX* ctx, _KEY_OBJECT** key);
QL_EXPORT int QLT_CRYPT_Encrypt(_QLT_API_CTX* ctx, _KEY_OBJECT* key, const unsigned char* plain,
                                int plainLength, unsigned char** out, int* outLength);
QL_EXPORT int QLT_CRYPT_Decrypt(_QLT_API_CTX* ctx, _KEY_OBJECT* key, const unsigned char* cipher,
                                int cipherLength, unsigned char** out, int* outLength);
/* A key shorter than half the MAC length is extended with zero bytes to
   that length. */
QL_EXPORT int QLT_CRYPT_GenerateMAC(_QLT_API_CTX* ctx, int macId, const unsigned char* data,
                                    int dataLength, const unsigned char* key, int keyLength,
                                    unsigned char** mac, int* macLength);
QL_EXPORT int QLT_CRYPT_VerifyMAC(_QLT_API_CTX* ctx, int macId, const unsigned char* data,
                                  int dataLength, const unsigned char* key, int keyLength,
                                  const unsigned char* mac, int macLength);
/* Streaming hash: Init makes the handle, Final releases it (and sets it to
   NULL). */
QL_EXPORT int QLT_CRYPT_HASHInit(_QLT_API_CTX* ctx, int hashId, CRYPTO_CTX** handle);
QL_EXPORT int QLT_CRYPT_HASHUpdate(_QLT_API_CTX* ctx, CRYPTO_CTX* handle, const unsigned char* data,
                                   int length);
QL_EXPORT int QLT_CRYPT_HASHFinal(_QLT_API_CTX* ctx, CRYPTO_CTX** handle, unsigned char** digest,
                                  int* digestLength);
QL_EXPORT int QLT_CRYPT_GenerateHASH(_QLT_API_CTX* ctx, int hashId, const unsigned char* data,
                                     int length, unsigned char** digest, int* digestLength);
/* 0 when the first digest-length bytes of hash equal the digest of data;
   3418 when they differ or hash is shorter than the digest. */
QL_EXPORT int QLT_CRYPT_VerifyHASH(_QLT_API_CTX* ctx, int hashId, const unsigned char* data,
                                   int dataLength, const unsigned char* hash, int hashLength);
/* Digest of a file's contents: 3216 cannot open, 3217 empty, 3202 a read
   error (none of them is recorded). */
QL_EXPORT int QLT_CRYPT_GenerateHASHFile(_QLT_API_CTX* ctx, int hashId, const char* path,
                                         unsigned char** digest, int* digestLength);

/* The web envelope: 10 random bytes R followed by the SEED-CBC encryption
   of the data under a key and IV derived from R alone. Anyone holding the
   envelope can open it: it hides data from casual view and is no
   protection for secrets. */
QL_EXPORT int QLT_CRYPT_EncryptExKorvelWebV3(_QLT_API_CTX* ctx, const unsigned char* plain,
                                             int plainLength, unsigned char** out,
                                             int* outLength);
QL_EXPORT int QLT_CRYPT_DecryptExKorvelWebV3(_QLT_API_CTX* ctx, const unsigned char* in,
                                             int inLength, unsigned char** out, int* outLength);

/* ---- Cryptography: key pairs, public-key operations, signatures ----
   Key-pair types 511..514 RSA-1024..4096, 531 and 533 KCDSA, 543 P-224,
   544 P-256, 546 P-384. Asymmetric modes: 31 PKCS#1 v1.5 with the private
   key, 32 PKCS#1 v1.5 with the public key, 33 RSAES-OAEP. Sign types 702,
   704, 707 KCDSA with SHA-1, SHA-256, HAS-160; 732, 734 ECDSA with SHA-1,
   SHA-256; 1111..1115 RSA PKCS#1 v1.5 and 1121..1125 RSA-PSS with MD5,
   SHA-1, SHA-256, SHA-384, SHA-512. Signing with any sign type but 704, 734
   and 1123 puts the crypto module into non-approved mode until the next
   context is made. Signature formats: 1101 the raw value, 1102 DER (an
   OCTET STRING for RSA, SEQUENCE { INTEGER r, INTEGER s } for ECDSA).
   Codes: 1015 the key object lacks the key, 3408 key-pair type, 3409 sign
   type, 3423 algorithm, 3425 RSA key undecodable, 3432 signature format. */

/* A new key-pair object (*key must hold NULL) of the type; 3408 (not
   recorded) for another type. */
QL_EXPORT int QLT_CRYPT_GenerateKeyPair(_QLT_API_CTX* ctx, int type, _KEY_OBJECT** key);
/* Makes a key-pair object in *key or refills the one it holds: each key
   part given (not NULL) replaces the object's copy. Records nothing: 1001
   for a NULL handle, 1008 for a negative length beside a buffer, 3408 for
   another type (a refilled object then loses its private and public key). */
QL_EXPORT int QLT_CRYPT_SetAsymmetricKey2(_QLT_API_CTX* ctx, int type,
                                          const unsigned char* publicKey, int publicLength,
                                          const unsigned char* privateKey, int privateLength,
                                          const unsigned char* parameters, int parameterLength,
                                          _KEY_OBJECT** key);
QL_EXPORT int QLT_CRYPT_SetAsymmetricKey(_QLT_API_CTX* ctx, int type,
                                         const unsigned char* publicKey, int publicLength,
                                         const unsigned char* privateKey, int privateLength,
                                         _KEY_OBJECT** key);
/* The DER SubjectPublicKeyInfo of the EC point with X coordinate x and
   the parity prefix (2 even, 3 odd); keyType is the core's EC key type. */
QL_EXPORT int QLT_CRYPT_Compressed2Uncompressed_ECPublicKey(_QLT_API_CTX* ctx, int keyType,
                                                            int prefix, const unsigned char* x,
                                                            int xLength, unsigned char** out,
                                                            int* outLength);
/* RSA with a key object: encryption in modes 31, 32, 33, decryption in
   31, 32, 33 (each with the key the mode names); another mode gives 1008
   and leaves the output alone. */
QL_EXPORT int QLT_CRYPT_AsymmEncrypt(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int mode,
                                     const unsigned char* data, int length, unsigned char** out,
                                     int* outLength);
QL_EXPORT int QLT_CRYPT_AsymmDecrypt(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int mode,
                                     const unsigned char* data, int length, unsigned char** out,
                                     int* outLength);
/* The raw signature value of data (ECDSA: r || s). */
QL_EXPORT int QLT_CRYPT_Sign(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int signType,
                             const unsigned char* data, int length, unsigned char** signature,
                             int* signatureLength);
/* The signature in a format; 3409 and 3432 are not recorded. */
QL_EXPORT int QLT_CRYPT_SignEX(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int signType, int format,
                               const unsigned char* data, int length, unsigned char** signature,
                               int* signatureLength);
QL_EXPORT int QLT_CRYPT_VerifySign(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int signType,
                                   const unsigned char* data, int length,
                                   const unsigned char* signature, int signatureLength);
/* Format 1102 ECDSA values go to the core as given (DER or raw halves). */
QL_EXPORT int QLT_CRYPT_VerifySignEX(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int signType,
                                     int format, const unsigned char* data, int length,
                                     const unsigned char* signature, int signatureLength);
/* Components of a DER RSAPublicKey / RSAPrivateKey, big-endian without
   leading zero bytes: n, e (and d, p, q, dP, dQ, qInv). */
QL_EXPORT int QLT_CRYPT_GetRSAPublicKeyInfo(_QLT_API_CTX* ctx, const unsigned char* publicKey,
                                            int length, unsigned char** modulus,
                                            int* modulusLength, unsigned char** exponent,
                                            int* exponentLength);
QL_EXPORT int QLT_CRYPT_GetRSAPrivateKeyInfo(
    _QLT_API_CTX* ctx, const unsigned char* privateKey, int length, unsigned char** n, int* nLength,
    unsigned char** e, int* eLength, unsigned char** d, int* dLength, unsigned char** p,
    int* pLength, unsigned char** q, int* qLength, unsigned char** dP, int* dPLength,
    unsigned char** dQ, int* dQLength, unsigned char** qInv, int* qInvLength);
/* 16 bytes agreed between the object's private key and the peer's public
   key held as the object's public key; type 543 or 544 (546 switches to
   non-approved mode and is refused by the core). */
QL_EXPORT int QLT_CRYPT_ECDHKeyAgreement(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int type,
                                         unsigned char** out, int* outLength);

/* ---- Cryptography with certificates ----
   The algorithm follows the certificate (its key and its own signature
   algorithm); private keys come from the user's key file and password.
   Sign types 1100 (the certificate's hash), 1112, 1113, 1122, 1123, 732,
   734. Codes: 3056, 3101, 3107, 3116, 3127 certificate, key-file and
   structure failures, 3326 signature algorithm or curve, 3401 key
   algorithm (RSA only for encryption and digest signing), 3411 hash, 3414
   signature value unopened, 3417 mismatch, 3418 digest failure. None of
   these functions changes the crypto module's mode. */

QL_EXPORT int QLT_CRYPT_GenSignatureValue(_QLT_API_CTX* ctx, int signType,
                                          const unsigned char* password, int passwordLength,
                                          const unsigned char* certificate, int certificateLength,
                                          const unsigned char* encryptedKey,
                                          int encryptedKeyLength, const unsigned char* data,
                                          int length, unsigned char** signature,
                                          int* signatureLength);
/* The RSA PKCS#1 v1.5 signature of a digest computed by the caller; hash
   ids 210, 220..223, 230. */
QL_EXPORT int QLT_CRYPT_GenSignatureValueWithDigest(
    _QLT_API_CTX* ctx, const unsigned char* password, int passwordLength,
    const unsigned char* certificate, int certificateLength, const unsigned char* encryptedKey,
    int encryptedKeyLength, int hashId, const unsigned char* digest, int digestLength,
    unsigned char** signature, int* signatureLength);
QL_EXPORT int QLT_CRYPT_VerifySignatureValue(_QLT_API_CTX* ctx, int signType,
                                             const unsigned char* certificate,
                                             int certificateLength, const unsigned char* data,
                                             int length, const unsigned char* signature,
                                             int signatureLength);
/* An RSA PKCS#1 v1.5 signature whose hash is read from the signature. */
QL_EXPORT int QLT_CRYPT_VerifySignatureValue_NoAlgorithmInfo(
    _QLT_API_CTX* ctx, const unsigned char* certificate, int certificateLength,
    const unsigned char* data, int length, const unsigned char* signature, int signatureLength);
/* RSA encryption to the certificate's key: modes 32 and 33. */
QL_EXPORT int QLT_CRYPT_AsymmEncryptWithCert(_QLT_API_CTX* ctx, int mode,
                                             const unsigned char* certificate,
                                             int certificateLength, const unsigned char* data,
                                             int length, unsigned char** out, int* outLength);
/* RSA decryption with the key file of the certificate: modes 31 and 33. */
QL_EXPORT int QLT_CRYPT_AsymmDecryptWithCert(_QLT_API_CTX* ctx, int mode,
                                             const unsigned char* password, int passwordLength,
                                             const unsigned char* certificate,
                                             int certificateLength,
                                             const unsigned char* encryptedKey,
                                             int encryptedKeyLength, const unsigned char* data,
                                             int length, unsigned char** out, int* outLength);

/* ---- Private-key files and password-based key derivation ----
   Key files are PKCS#8 EncryptedPrivateKeyInfo: PBES2 (PBKDF2-HMAC-SHA1,
   2048 iterations), the PBES1-style form of one OID (normally
   1.2.410.200004.1.15: PBKDF1-SHA1 and SEED-CBC) and the legacy bare
   SEED-CBC form. alg 440 SEED, 430 3DES (des-ede3-cbc, PBES2 only). Every
   output is released with QLT_API_Free. */

/* Wraps a DER RSAPrivateKey or ECPrivateKey into PrivateKeyInfo (EC keys
   under their curve: the key's [0] parameters, else P-224, P-256 or P-384
   by the length of d), with the identity-check random value as an
   attribute when given, and encrypts it: scheme 1 the PBES1-style form
   (SEED only), any other scheme PBES2. 3423 for a key of another kind,
   3410 for another alg, 3117 when the file cannot be written. */
QL_EXPORT int QLT_CERT_EncryptPrikey(_QLT_API_CTX* ctx, int alg, int scheme, unsigned char* password,
                                     int passwordLen, unsigned char* key, int keyLen,
                                     unsigned char* random, int randomLen, void** out,
                                     unsigned int* outLen);
/* Encrypts a PrivateKeyInfo DER unchanged as PBES2. */
QL_EXPORT int QLT_CERT_EncPrivateKeyInfo(_QLT_API_CTX* ctx, int alg, unsigned char* password,
                                         int passwordLen, unsigned char* privateKeyInfo, int len,
                                         void** out, unsigned int* outLen);
/* The key file's algorithm OID and, for PBES2, its cipher OID (left as it
   was otherwise), as new texts. 3107 when the file does not decode; the
   context is not used and nothing is recorded. */
QL_EXPORT int QLT_GetPrivateKeyEncryptoinAlg(void* ctx, unsigned char* encryptedKey, int len,
                                             char** pbeOid, char** cipherOid);
/* The inner key DER of a key file (RSAPrivateKey or ECPrivateKey). 3101
   when the file does not open with the password. */
QL_EXPORT int QLT_CERT_DecryptPrikey(_QLT_API_CTX* ctx, unsigned char* password, int passwordLen,
                                     unsigned char* encryptedKey, int len, void** out,
                                     unsigned int* outLen);
/* The PrivateKeyInfo DER of a key file. */
QL_EXPORT int QLT_CERT_PKCS8PrikeyInfo(_QLT_API_CTX* ctx, unsigned char* password, int passwordLen,
                                       unsigned char* encryptedKey, int len, void** out,
                                       unsigned int* outLen);
/* The key file re-encrypted under the new password in its own scheme: PBES2
   with the same cipher and a fresh salt and IV; the PBES1-style form with
   the same OID (the bare SEED-CBC form becomes 1.2.410.200004.1.15), a
   fresh salt and 1024 iterations. 3101 for a wrong old password. */
QL_EXPORT int QLT_CERT_ChangePrikeyPassword(_QLT_API_CTX* ctx, unsigned char* oldPassword,
                                            int oldLen, unsigned char* newPassword, int newLen,
                                            unsigned char* encryptedKey, int len, void** out,
                                            unsigned int* outLen);
/* The identity-check random value (attribute 1.2.410.200004.10.1.1.3) of
   a key file or of a PrivateKeyInfo. */
QL_EXPORT int QLT_CERT_GetVIDRandomWithPrikey(_QLT_API_CTX* ctx, unsigned char* password,
                                              int passwordLen, unsigned char* encryptedKey, int len,
                                              void** out, unsigned int* outLen);
QL_EXPORT int QLT_CERT_GetVIDRandomWithPKCS8Prikey(_QLT_API_CTX* ctx, unsigned char* privateKeyInfo,
                                                   int len, void** out, unsigned int* outLen);
/* dkLen derived bytes: kdf 61 PBKDF1-SHA1 (dkLen at most 20, else 3426),
   62 PBKDF2-HMAC-SHA1, 63 PBKDF2-HMAC-SHA256; 3423 for another kdf, 1008
   for a count or dkLen below 1. */
QL_EXPORT int QLT_PKCS5_PBKDF(_QLT_API_CTX* ctx, int kdf, unsigned char* password, int passwordLen,
                              unsigned char* salt, int saltLen, int count, int dkLen, char** out);

/* ---- CMS signed data ----
   algId: 1100 (the digest of the certificate's own signature algorithm),
   1112 SHA-1, 1113 SHA-256, 732 ECDSA-SHA1, 734 ECDSA-SHA256. sdType: 70
   attached, 71 detached, 73 attached under 1.2.840.113549.1.9.16.1.10 (or
   the caller's content type). version: 0 issuer and serial number, 2 key
   identifier, 3 the bare SignedData. Outputs are DER, released with
   QLT_API_Free. EC signatures are written as SEQUENCE { r, s }. */
QL_EXPORT int QLT_CMS_SignedData(_QLT_API_CTX* ctx, int algId, int sdType, unsigned char* password,
                                 int passwordLen, unsigned char* certificate, int certificateLen,
                                 unsigned char* encryptedKey, int encryptedKeyLen,
                                 unsigned char* content, int contentLen, void** out,
                                 unsigned int* outLen);
QL_EXPORT int QLT_CMS_SignedData2(_QLT_API_CTX* ctx, int algId, int sdType, int version,
                                  unsigned char* password, int passwordLen,
                                  unsigned char* certificate, int certificateLen,
                                  unsigned char* encryptedKey, int encryptedKeyLen,
                                  unsigned char* content, int contentLen, void** out,
                                  unsigned int* outLen);
QL_EXPORT int QLT_CMS_SignedDataWithSign(_QLT_API_CTX* ctx, int algId, int sdType,
                                         unsigned char* certificate, int certificateLen,
                                         unsigned char* signature, int signatureLen,
                                         unsigned char* content, int contentLen, void** out,
                                         unsigned int* outLen);
/* attributes: the DER SET the signature covers (only the flag's low byte counts). */
QL_EXPORT int QLT_CMS_SignedDataWithSignNAuthAttributes(
    _QLT_API_CTX* ctx, int algId, int sdType, int withAttributes, unsigned char* certificate,
    int certificateLen, unsigned char* signature, int signatureLen, unsigned char* content,
    int contentLen, unsigned char* attributes, int attributesLen, void** out,
    unsigned int* outLen);
QL_EXPORT int QLT_CMS_DetachedSignedDataWithHash(_QLT_API_CTX* ctx, int algId, int version,
                                                 unsigned char* password, int passwordLen,
                                                 unsigned char* certificate, int certificateLen,
                                                 unsigned char* encryptedKey, int encryptedKeyLen,
                                                 int hashAlg, unsigned char* hash, int hashLen,
                                                 int withAttributes, void** out,
                                                 unsigned int* outLen);
/* SET { contentType id-data, signingTime, messageDigest hash }; the time
   text is YYMMDDhhmmss (UTC), the 'Z' is added. */
QL_EXPORT int QLT_CMS_MakePKCS9AuthAttributes(_QLT_API_CTX* ctx, unsigned char* hash, int hashLen,
                                              void** out, unsigned int* outLen);
QL_EXPORT int QLT_CMS_MakePKCS9AuthAttributesWithSigningTime(_QLT_API_CTX* ctx,
                                                             unsigned char* hash, int hashLen,
                                                             unsigned char* signingTime,
                                                             int signingTimeLen, void** out,
                                                             unsigned int* outLen);
QL_EXPORT int QLT_CMS_SignedDataSetContentInfoOID(_QLT_API_CTX* ctx, int algId, int sdType,
                                                  char* contentTypeOid, unsigned char* password,
                                                  int passwordLen, unsigned char* certificate,
                                                  int certificateLen, unsigned char* encryptedKey,
                                                  int encryptedKeyLen, unsigned char* content,
                                                  int contentLen, void** out, int* outLen);
/* Adds a parallel signer; content, CRLs and existing signers are kept. */
QL_EXPORT int QLT_CMS_AddSigner(_QLT_API_CTX* ctx, unsigned char* signedData, int signedDataLen,
                                unsigned char* password, int passwordLen,
                                unsigned char* certificate, int certificateLen,
                                unsigned char* encryptedKey, int encryptedKeyLen, void** out,
                                unsigned int* outLen);
/* Verification checks every signer against its embedded certificate and,
   with signed attributes, the messageDigest and contentType attributes.
   The certificate output is the one that verified the first signer. */
QL_EXPORT int QLT_CMS_VerifySignedData(_QLT_API_CTX* ctx, unsigned char* signedData,
                                       int signedDataLen, void** content,
                                       unsigned int* contentLen);
QL_EXPORT int QLT_CMS_VerifySignedData2(_QLT_API_CTX* ctx, unsigned char* signedData,
                                        int signedDataLen, void** content,
                                        unsigned int* contentLen, int* signerCount,
                                        int* certificateCount, void** certificate,
                                        int* certificateLen);
QL_EXPORT int QLT_CMS_VerifySignedDataWithContent(_QLT_API_CTX* ctx, unsigned char* content,
                                                  int contentLen, unsigned char* signedData,
                                                  int signedDataLen);
/* As above, and hands out the certificate whose key verified the first
   signer (released with QLT_API_Free), not merely the first one carried. */
QL_EXPORT int QLT_CMS_VerifySignedDataWithContent2(_QLT_API_CTX* ctx, unsigned char* content,
                                                   int contentLen, unsigned char* signedData,
                                                   int signedDataLen, void** certificate,
                                                   int* certificateLen);
QL_EXPORT int QLT_CMS_VerifySignedDataWithHash(_QLT_API_CTX* ctx, int unused, unsigned char* hash,
                                               int hashLen, unsigned char* signedData,
                                               int signedDataLen);
QL_EXPORT int QLT_CMS_VerifySignedDataGetDataOID(_QLT_API_CTX* ctx, unsigned char* signedData,
                                                 int signedDataLen, void** content,
                                                 int* contentLen, void** contentType);
QL_EXPORT int QLT_CMS_GetCertCountWithSignedData(_QLT_API_CTX* ctx, unsigned char* signedData,
                                                 int signedDataLen, int* count);
QL_EXPORT int QLT_CMS_GetCertWithSignedData(_QLT_API_CTX* ctx, int index, unsigned char* signedData,
                                            int signedDataLen, void** certificate,
                                            unsigned int* certificateLen);
/* ---- PFX files (PKCS#12) ----
   MakePFX writes the user's signing pair (and the key-management pair when
   both pointers are given) with an HMAC-SHA1 MAC under the PFX password;
   kind 0 puts the keys in plain key bags, any other kind in 3DES-shrouded
   bags; the certificates travel 3DES-encrypted. The readers check the MAC
   first (3419, nothing written, when it does not match), pair every key with
   the certificate of equal localKeyId, and return the keys as key files
   under the certificate password (PBES1-style SEED form). 1020 when the
   file holds no signing certificate or no signing key. Every output is
   released with QLT_API_Free. */
QL_EXPORT int QLT_PKCS12_MakePFX(_QLT_API_CTX* ctx, int unused, int kind, unsigned char* pfxPassword,
                                 int pfxPasswordLen, unsigned char* certPassword, int certPasswordLen,
                                 unsigned char* signCert, int signCertLen, unsigned char* signKey,
                                 int signKeyLen, unsigned char* kmCert, int kmCertLen, unsigned char* kmKey,
                                 int kmKeyLen, unsigned char** pfx, int* pfxLen);
/* pfxPassword NULL: the certificate password opens the PFX. The
   key-management and CA outputs are written only when the PFX holds them. */
QL_EXPORT int QLT_PKCS12_GetCertAndCaPubsWithPFXEx(
    _QLT_API_CTX* ctx, unsigned char* pfx, int pfxLen, unsigned char* pfxPassword, int pfxPasswordLen,
    unsigned char* certPassword, int certPasswordLen, unsigned char** signCert, int* signCertLen,
    unsigned char** signKey, int* signKeyLen, unsigned char** kmCert, int* kmCertLen, unsigned char** kmKey,
    int* kmKeyLen, unsigned char** caPubs, int* caPubsLen);
QL_EXPORT int QLT_PKCS12_GetCertAndCaPubsWithPFX(
    _QLT_API_CTX* ctx, unsigned char* pfx, int pfxLen, unsigned char* pfxPassword, int pfxPasswordLen,
    unsigned char* certPassword, int certPasswordLen, unsigned char** signCert, int* signCertLen,
    unsigned char** signKey, int* signKeyLen, unsigned char** kmCert, int* kmCertLen, unsigned char** kmKey,
    int* kmKeyLen, unsigned char** caPubs, int* caPubsLen);
QL_EXPORT int QLT_PKCS12_GetCertWithPFX(_QLT_API_CTX* ctx, unsigned char* pfx, int pfxLen,
                                        unsigned char* pfxPassword, int pfxPasswordLen,
                                        unsigned char* certPassword, int certPasswordLen,
                                        unsigned char** signCert, int* signCertLen, unsigned char** signKey,
                                        int* signKeyLen, unsigned char** kmCert, int* kmCertLen,
                                        unsigned char** kmKey, int* kmKeyLen);
/* The encrypted key files travel unchanged; the certificates go RC2-40
   encrypted. The output is the PFX length plus one zero byte. */
QL_EXPORT int QLT_PKCS12_MakePFX_ENCPKCS8(_QLT_API_CTX* ctx, int unused, unsigned char* pfxPassword,
                                          int pfxPasswordLen, unsigned char* signCert, int signCertLen,
                                          unsigned char* signKey, int signKeyLen, unsigned char* kmCert,
                                          int kmCertLen, unsigned char* kmKey, int kmKeyLen,
                                          unsigned char** pfx, int* pfxLen);
/* Keys as found in the PFX; absent key-management items come back NULL, 0. */
QL_EXPORT int QLT_PKCS12_GetCertWithPFX_ENCPKCS8(_QLT_API_CTX* ctx, unsigned char* pfx, int pfxLen,
                                                 unsigned char* pfxPassword, int pfxPasswordLen,
                                                 unsigned char** signCert, int* signCertLen,
                                                 unsigned char** signKey, int* signKeyLen,
                                                 unsigned char** kmCert, int* kmCertLen,
                                                 unsigned char** kmKey, int* kmKeyLen);
/* Not supported: always 1002. */
QL_EXPORT int QLT_PKCS12_MakePFX_ZELT(_QLT_API_CTX* ctx, int a, int b, unsigned char* in1, int in1Len,
                                      unsigned char* in2, int in2Len, unsigned char** out, int* outLen);

/* ---- Trust lists, verify environment, CRLs, CA certificates ----
   The context's trust-root and CA lists keep every distinct certificate
   they are given (the same DER twice is one node; a certificate is not
   checked when it is listed). SetCACertsFromCaPubs splits a caPubs pair
   and lists its self-issued certificate as a trust root: its callers
   chose to trust what their CA sent. The verify environment holds the
   cache folder (a text without ".."), the OCSP requester's password,
   certificate and key, and one server address. CRLs and CA certificates
   come from the location of a certificate's last CRL distribution point:
   an LDAP entry, or (CRLs only) an HTTP URL; any other location, and an
   empty answer, give 3708. Codes: 3005 outside a validity period, 3009 no
   distribution point, 3017 listed in the CRL (message with date and
   reason), 3056 a part that does not decode, 3059 a location without
   "://", 3060 no authority key identifier, 3205 a cache path that would
   leave its folder or is too long, 3216/3218 file errors; directory and
   download codes pass through. */
QL_EXPORT int QLT_CERT_SetTrustRootCACert(_QLT_API_CTX* ctx, unsigned char* cert, int certLen);
QL_EXPORT int QLT_CERT_SetCACert(_QLT_API_CTX* ctx, unsigned char* cert, int certLen);
QL_EXPORT int QLT_CERT_SetCACertsFromCaPubs(_QLT_API_CTX* ctx, unsigned char* caPubs, int length);
/* flagData: the cache folder, at most length characters. */
QL_EXPORT int QLT_CERT_SetCertVerifyEnv(_QLT_API_CTX* ctx, int flag, const char* flagData, int length);
QL_EXPORT int QLT_CERT_SetCertVerifyEnvOCSP(_QLT_API_CTX* ctx, int flag, const unsigned char* password,
                                            int passwordLen, const unsigned char* cert, int certLen,
                                            const unsigned char* key, int keyLen, const char* serverAddress,
                                            int serverPort);
QL_EXPORT int QLT_CERT_SetCertVerifyEnvExternal(_QLT_API_CTX* ctx, int flag, const char* serverAddress,
                                                int serverPort);
/* The cache folder's file functions (no context): 3205 a path holding
   "..", 3216 cannot open, 3218 short write or a folder that cannot be
   made (or is over 299 characters). FileRead's buffer is released with
   free. */
QL_EXPORT int VXST_FileRead(const char* path, unsigned char** data, int* length);
QL_EXPORT int VXST_WriteFile(const char* path, const unsigned char* data, int length);
QL_EXPORT int VXST_MakeDirectory(const char* path);
/* 0 when the user certificate is not listed in the CRL, which must verify
   against the CA certificate (signature, issuer, key identifier, period;
   a CRL issued by a root is not held to its period first). */
QL_EXPORT int QLT_CERT_VerifyCRL(_QLT_API_CTX* ctx, unsigned char* userCert, int userLen, unsigned char* caCert,
                                 int caLen, unsigned char* crl, int crlLen);
/* Downloads the CRL named by the certificate; nothing is cached or checked. */
QL_EXPORT int QLT_CERT_GetCRL(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, unsigned char** crl, int* crlLen);
/* nextUpdate and thisUpdate as "YYYY-MM-DD hh:mm:ss" (UTC+9). */
QL_EXPORT int QLT_CERT_GetCRLValidityNotAfter(_QLT_API_CTX* ctx, unsigned char* crl, int crlLen, char** text);
QL_EXPORT int QLT_CERT_GetCRLValidityNotBefore(_QLT_API_CTX* ctx, unsigned char* crl, int crlLen, char** text);
/* 0 when now lies within thisUpdate..nextUpdate (both included). */
QL_EXPORT int QLT_CERT_ChkCRLValidity(_QLT_API_CTX* ctx, unsigned char* crl, int crlLen);
/* which 2001 (or 1) the issuing CA, 2002 (or 2) the root above a CA
   certificate, from the directory entry of the issuer DN or of the
   authority key identifier's issuer; cached in the verify environment's
   folder as KEYID_SERIAL.der. What is returned is not verified. */
QL_EXPORT int QLT_CERT_GetCertDataFromLDAP(_QLT_API_CTX* ctx, unsigned char* cert, int certLen, int which,
                                           unsigned char** out, int* outLen);
/* The caCertificate of the entry named by the object's issuer, uncached. */
QL_EXPORT int QLT_CERT_GetCACert(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, unsigned char** out, int* outLen);

/* ---- Certificate verification ----
   The path ends only at a certificate of the context's trust-root list;
   CA-list entries and fetched CA certificates are candidates. kind 1201
   chain only; 1202, 1205 and other kinds chain, CRL and ARL; 1 chain and
   CRL; 1203, 1204 chain then OCSP; 1206 not supported (4); 1212, 1213,
   1215 the external server of the verify environment. */
QL_EXPORT int QLT_CERT_VerifyCertificate(_QLT_API_CTX* ctx, int kind, unsigned char* cert, int certLen);
/* Chains handed over: the root must be one of the context's trust roots. */
QL_EXPORT int QLT_CERT_VerifyCertificateBasicChain(_QLT_API_CTX* ctx, unsigned char* user, int userLen,
                                                   unsigned char* ca, int caLen, unsigned char* root, int rootLen);
/* 0 when the CRL, verified against its issuer, does not list the
   certificate; 3017 with *reason and *date (QLT_API_Free) when it does. */
QL_EXPORT int QLT_CERT_VerifyCertificateList(_QLT_API_CTX* ctx, unsigned char* cert, int certLen,
                                             unsigned char* issuer, int issuerLen, unsigned char* crl, int crlLen,
                                             int* reason, char** date);
QL_EXPORT int QLT_CERT_VerifyCertificateCrlCapubs(_QLT_API_CTX* ctx, unsigned char* user, int userLen,
                                                  unsigned char* caPubs, int caPubsLen, unsigned char* crl,
                                                  int crlLen, unsigned char* arl, int arlLen, int* reason,
                                                  char** date);
/* Absent CA, CRL and ARL are fetched; an absent root is taken from the
   trust-root list, never fetched. */
QL_EXPORT int QLT_CERT_VerifyCertificateListFull(_QLT_API_CTX* ctx, unsigned char* user, int userLen,
                                                 unsigned char* ca, int caLen, unsigned char* root, int rootLen,
                                                 unsigned char* crl, int crlLen, unsigned char* arl, int arlLen,
                                                 int* reason, char** date);
/* Certificates under the 2.16.840.1.113733 arc: chains of up to ten. */
QL_EXPORT int QLT_CERT_VerifyCertificate_Verisign(_QLT_API_CTX* ctx, int kind, unsigned char* cert, int certLen);
QL_EXPORT int QLT_CERT_VerifyCertificateBasicChain_Verisign(_QLT_API_CTX* ctx, unsigned char* cert, int certLen,
                                                            int crlFlag);

/* ---- OCSP requester side ----
   Requests carry a SHA-1 CertID, a fresh 8-byte nonce and the requester's
   name; mode 1 signs them with the requester's key. Every response is
   checked against a CA: its signer must be that CA or a responder
   certificate it issued for OCSP signing, and its CertID, nonce and times
   must match. VerifyCertificate checks against its ca argument and returns
   0 for good or the reason code 6113..6125 for any other answer.
   Verify_OCSPResponse checks against the trust-root or CA-list entry whose
   key hashes to the request's issuerKeyHash (none: 6126) and answers 4101
   with *reason (0..8, see the README) and *revokedTime (YYYYMMDDhhmmss,
   UTC+9, only with a reason) for any answer other than good. */
QL_EXPORT int QLT_OCSP_VerifyCertificate(_QLT_API_CTX* ctx, unsigned char* cert, int certLen, unsigned char* ca,
                                         int caLen, const char* server, int port, int mode,
                                         const unsigned char* password, const unsigned char* requesterCert,
                                         int requesterCertLen, const unsigned char* requesterKey,
                                         int requesterKeyLen);
QL_EXPORT int QLT_OCSP_Verify_OCSPResponse(_QLT_API_CTX* ctx, unsigned char* request, int requestLen,
                                           unsigned char* response, int responseLen, int* reason,
                                           char** revokedTime);
/* signFlag 1 makes the requester material compulsory; the request is
   signed whenever password, certificate and key are all given. */
QL_EXPORT int QLT_OCSP_Make_OCSPRequest(_QLT_API_CTX* ctx, unsigned char* cert, int certLen, unsigned char* ca,
                                        int caLen, int signFlag, const unsigned char* password,
                                        const unsigned char* requesterCert, int requesterCertLen,
                                        const unsigned char* requesterKey, int requesterKeyLen,
                                        unsigned char** request, int* requestLen);
/* Signing elsewhere: the TBSRequest of an existing request, naming the
   given certificate's subject; then the signed request around it. */
QL_EXPORT int QLT_OCSP_Make_TBSRequestData(_QLT_API_CTX* ctx, unsigned char* request, int requestLen,
                                           unsigned char* cert, int certLen, unsigned char** tbs, int* tbsLen);
QL_EXPORT int QLT_OCSP_Make_OCSPRequestData(_QLT_API_CTX* ctx, const char* sigAlgOid, unsigned char* cert,
                                            int certLen, unsigned char* tbs, int tbsLen, unsigned char* signature,
                                            int signatureLen, unsigned char** request, int* requestLen);

/* ---- OCSP responder side ----
   QLT_OCSP_REQ_Init hands out a request object even when the request does
   not decode (6001); release it with QLT_OCSP_REQ_Finalize in every case.
   A received request is checked only with the certificate it carries.
   Getters: 1017 without an object, 1020 for an empty field. */
typedef struct _OCSP_REQ_OBJECT _OCSP_REQ_OBJECT;
QL_EXPORT int QLT_OCSP_REQ_Init(_QLT_API_CTX* ctx, unsigned char* request, int requestLen, _OCSP_REQ_OBJECT** obj);
QL_EXPORT int QLT_OCSP_REQ_Finalize(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT** obj);
QL_EXPORT int QLT_OCSP_GetVersion(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out);
QL_EXPORT int QLT_OCSP_GetSerial(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out);
QL_EXPORT int QLT_OCSP_GetSignatureAlgorithm(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out);
QL_EXPORT int QLT_OCSP_GetHashAlgorithm(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out);
QL_EXPORT int QLT_OCSP_GetIssuerNameHash(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out);
QL_EXPORT int QLT_OCSP_GetIssuerKeyHash(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out);
QL_EXPORT int QLT_OCSP_GetSignature(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, unsigned char** out, int* outLen);
QL_EXPORT int QLT_OCSP_GetCert(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, unsigned char** out, int* outLen);
QL_EXPORT int QLT_OCSP_GetSubjectDN(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out);
QL_EXPORT int QLT_OCSP_GetNonceOID(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, char** out);
QL_EXPORT int QLT_OCSP_GetNonceExtension(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, unsigned char** out,
                                         int* outLen);
QL_EXPORT int QLT_OCSP_GetCertID(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, unsigned char** out, int* outLen);
QL_EXPORT int QLT_OCSP_GetResponseType(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, unsigned char** out,
                                       int* outLen);
/* Not supported: always 4; reads and writes nothing. */
QL_EXPORT int QLT_OCSP_GetCrl(_QLT_API_CTX* ctx, _OCSP_REQ_OBJECT* obj, unsigned char** out, int* outLen);
/* responderIdType 1 byName, 2 byKey SHA-1, 3 byKey SHA-256; certStatus 0
   good, 1 revoked (reason, revokedTime local YYYYMMDDhhmmss), 2 unknown;
   anything else 1008. The DER ResponseData is for the caller to sign. */
QL_EXPORT int QLT_OCSP_Make_BasicResponceData(_QLT_API_CTX* ctx, int responderIdType, int certStatus, int reason,
                                              const char* revokedTime, unsigned char* certId, int certIdLen,
                                              unsigned char* nonceExt, int nonceExtLen, unsigned char* responderCert,
                                              int responderCertLen, unsigned char** out, int* outLen);
/* responseStatus 0..6 (above 6: 1008); for 0 the signed ResponseData. */
QL_EXPORT int QLT_OCSP_Make_OCSPResponseData(_QLT_API_CTX* ctx, int responseStatus, const char* sigAlgOid,
                                             unsigned char* responderCert, int responderCertLen,
                                             unsigned char* responseData, int responseDataLen,
                                             unsigned char* signature, int signatureLen, unsigned char** out,
                                             int* outLen);

/* ---- SCVP ----
   Not supported: after its argument checks, 4 "not supported" with the
   outputs untouched. */
QL_EXPORT int QLT_SCVP_Protected_Request(_QLT_API_CTX* ctx, int unused, char* address, int addressLen, int flag,
                                         unsigned char* cert, int certLen, unsigned char* key, int keyLen,
                                         unsigned char* password, int passwordLen, unsigned char* userCert,
                                         int userCertLen, unsigned char** out, int* outLen, int* outValue,
                                         char** outText);

/* ---- Time stamps ----
   Tokens count only when their signer carries the time-stamping key usage
   alone, marked critical, and chains through the token's certificates and
   the context's CA list to one of its trust roots, valid at genTime;
   otherwise 3817. hashAlg: 210 MD5, 220 SHA-1, 221 SHA-256, 222 SHA-384,
   223 SHA-512, 230 HAS-160. signFlag, key and password are only checked
   for presence (the request is not signed). A status other than granted
   gives 3832..3835 or 3807 with the status text in *token, its length in
   *tokenLen. */
QL_EXPORT int QLT_TSA_RequestTimeStamp(_QLT_API_CTX* ctx, int hashAlg, const char* host, int port, int signFlag,
                                       unsigned char* cert, int certLen, unsigned char* key, int keyLen,
                                       unsigned char* password, int passwordLen, unsigned char* data, int dataLen,
                                       unsigned char** token, int* tokenLen);
QL_EXPORT int QLT_TSA_RequestTimeStampWithHash(_QLT_API_CTX* ctx, const char* host, int port, int signFlag,
                                               unsigned char* cert, int certLen, unsigned char* key, int keyLen,
                                               unsigned char* password, int passwordLen, unsigned char* hash,
                                               int hashLen, unsigned char** token, int* tokenLen);
QL_EXPORT int QLT_TSA_VerifyTimeStampToken(_QLT_API_CTX* ctx, unsigned char* data, int dataLen,
                                           unsigned char* token, int tokenLen);
QL_EXPORT int QLT_TSA_VerifyTimeStampTokenWithHash(_QLT_API_CTX* ctx, unsigned char* hash, int hashLen,
                                                   unsigned char* token, int tokenLen);
/* Reads a token without checking it. Texts are written only when
   non-empty; genTime as "YYYY.MM.DD hh:mm:ss" (UTC+9). */
QL_EXPORT int QLT_TSA_GetTimeStampTokenInfo(_QLT_API_CTX* ctx, unsigned char* token, int tokenLen, char** policy,
                                            char** hashAlgOid, char** hashName, char** hashValue, int* serial,
                                            char** genTime, char** tsaName);

/* ---- CMP: issue, renew and revoke certificates at a CA ----
   One TCP connection per flow to caAddress:port. The returned private keys
   are encrypted PKCS#8 under the password (keyCipher 430: DES-EDE3-CBC,
   otherwise SEED-CBC; updates always SEED-CBC). An output pair gets its
   length on success and a buffer only when the length is above 0; nothing
   is written on failure. The _NoConf forms keep the connection open in a
   session record (opaque; *session must be NULL: 1000) that the matching
   _SendConf form confirms, closes and releases in every case. Updates and
   revocations open the key file first and check that it is the
   certificate's key (3101 wrong password, 3613 another key) before the CA
   is contacted. A CA's signed reply counts only under the context's CA
   list and trust roots. Codes: 1008 argument (reference number and
   authorisation code at most 99 characters), 1004, 3408 no kept
   connection, 3601 connect, 3602 send, 3603 receive, 3604 the CA refused
   (its text, cut to the message field, is the message), other driver and
   engine codes. */
QL_EXPORT int QLT_CMP_IssueCertificate(_QLT_API_CTX* ctx, const char* caAddress, int port,
                                       const char* referenceNumber, const char* authorizationCode,
                                       int keyCipher, unsigned char* password, int passwordLen,
                                       unsigned char** signCert, int* signCertLen, unsigned char** signKey,
                                       int* signKeyLen, unsigned char** kmCert, int* kmCertLen,
                                       unsigned char** kmKey, int* kmKeyLen);
QL_EXPORT int QLT_CMP_IssueCertificate_NoConf(
    _QLT_API_CTX* ctx, const char* caAddress, int port, const char* referenceNumber,
    const char* authorizationCode, int keySize, int keyCipher, unsigned char* password, int passwordLen,
    unsigned char** signCert, int* signCertLen, unsigned char** signKey, int* signKeyLen,
    unsigned char** kmCert, int* kmCertLen, unsigned char** kmKey, int* kmKeyLen, unsigned char** caPubs,
    int* caPubsLen, void** session);
QL_EXPORT int QLT_CMP_IssueCertificate_SendConf(_QLT_API_CTX* ctx, void* session);
QL_EXPORT int QLT_CMP_UpdateCertificate(_QLT_API_CTX* ctx, const char* caAddress, int port,
                                        unsigned char* password, int passwordLen, unsigned char* signCert,
                                        int signCertLen, unsigned char* signKey, int signKeyLen,
                                        unsigned char** newSignCert, int* newSignCertLen,
                                        unsigned char** newSignKey, int* newSignKeyLen,
                                        unsigned char** kmCert, int* kmCertLen, unsigned char** kmKey,
                                        int* kmKeyLen);
/* lowMedia 0, 1024 or 2003. */
QL_EXPORT int QLT_CMP_UpdateCertificate_NoConf(
    _QLT_API_CTX* ctx, const char* caAddress, int port, int lowMedia, unsigned char* password,
    int passwordLen, unsigned char* signCert, int signCertLen, unsigned char* signKey, int signKeyLen,
    unsigned char** newSignCert, int* newSignCertLen, unsigned char** newSignKey, int* newSignKeyLen,
    unsigned char** kmCert, int* kmCertLen, unsigned char** kmKey, int* kmKeyLen, unsigned char** caPubs,
    int* caPubsLen, void** session);
QL_EXPORT int QLT_CMP_UpdateCertificate_SendConf(_QLT_API_CTX* ctx, void* session);
QL_EXPORT int QLT_CMP_RevokeCertificate(_QLT_API_CTX* ctx, const char* caAddress, int port,
                                        unsigned char* password, int passwordLen, unsigned char* signCert,
                                        int signCertLen, unsigned char* signKey, int signKeyLen,
                                        unsigned char* kmCert, int kmCertLen, int reason);
/* The step-by-step forms: not supported (1002, nothing recorded). */
QL_EXPORT int QLT_CMP_Issue_GenmGenp(void);
QL_EXPORT int QLT_CMP_Issue_MakePOPOSigningInputMsg(void);
QL_EXPORT int QLT_CMP_Issue_MakePOPOTbsMsg(void);
QL_EXPORT int QLT_CMP_Issue_AdditionalInfo(void);
QL_EXPORT int QLT_CMP_Issue_IrIp_Ex(void);
QL_EXPORT int QLT_CMP_Issue_IrIpWithVIDR(void);
QL_EXPORT int QLT_CMP_Issue_IrIp(void);
QL_EXPORT int QLT_CMP_Issue_Result(void);
QL_EXPORT int QLT_CMP_Issue_Close(void);
QL_EXPORT int QLT_CMP_Update_GenmGenp(void);
QL_EXPORT int QLT_CMP_Update_GenmGenpNPOPOSigningKeyInput(void);
QL_EXPORT int QLT_CMP_Update_Kur(void);
QL_EXPORT int QLT_CMP_Update_MakeTbsKurProtection(void);
QL_EXPORT int QLT_CMP_Update_MakeTbsKurProtectionWithVIDR(void);
QL_EXPORT int QLT_CMP_Update_Kup_EX(void);
QL_EXPORT int QLT_CMP_Update_Kup(void);
QL_EXPORT int QLT_CMP_Update_Result(void);
QL_EXPORT int QLT_CMP_Update_Close(void);
QL_EXPORT int QLT_CMP_Revoke_Rr(void);
QL_EXPORT int QLT_CMP_Revoke_MakeRrContent(void);
QL_EXPORT int QLT_CMP_Revoke_Rp(void);

/* ---- Certificate object, its getters and the virtual ID ----
   QLT_CERT_Init decodes a DER certificate into an object that the getters
   read (several threads may read one object, each with its own context)
   and QLT_CERT_Finalize releases. Codes: 1016 NULL object ("invalid input
   cert object"), 1008 no certificate, 3002 certificate or TBSCertificate
   unreadable (also without issuer, validity, subject or key), 3054
   extensions unreadable, 3056 a field or extension that does not decode,
   3057 an authority issuer that is not a directory name, 1020 an item the
   certificate lacks where the caller needs a value, 1004 memory. Texts are
   CP949, key identifiers and serials lower-case hex; times are shown as
   UTC+9 ("YYYY-MM-DD hh:mm:ss") and counted as instants. A getter of an
   absent optional extension returns 0 with *out left NULL. Every output is
   released with QLT_API_Free. */

QL_EXPORT int QLT_CERT_Init(_QLT_API_CTX* ctx, const unsigned char* der, int length,
                            _CERT_OBJECT** out);
/* Releases the object; *obj becomes NULL (1016 when it already is). */
QL_EXPORT int QLT_CERT_Finalize(_QLT_API_CTX* ctx, _CERT_OBJECT** obj);
/* "V1", "V2", "V3". */
QL_EXPORT int QLT_CERT_GetVersion(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text);
QL_EXPORT int QLT_CERT_GetSerial(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text);
QL_EXPORT int QLT_CERT_GetSignatureAlgorithmOID(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text);
/* "cn=..,ou=..,o=..,c=.." (last attribute first); an empty Name gives "". */
QL_EXPORT int QLT_CERT_GetIssuerDN(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text);
QL_EXPORT int QLT_CERT_GetSubjectDN(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text);
QL_EXPORT int QLT_CERT_GetDerSubjectDN(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, unsigned char** der,
                                       int* length);
/* The subjectPublicKey bits: as hex text, and as bytes. */
QL_EXPORT int QLT_CERT_GetPublicKeyInfo(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text);
QL_EXPORT int QLT_CERT_GetPublicKey(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, unsigned char** key,
                                    int* length);
/* "sha256withRSA", "sha256WithKCDSA", ...; an unnamed OID as its text. */
QL_EXPORT int QLT_CERT_GetSignatureAlgorithm(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text);
/* 510, 1111..1115, 707, 702, 704, 734; 3409 otherwise (*type 0). */
QL_EXPORT int QLT_CERT_GetSignatureAlgorithmType(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, int* type);
/* "RSA(2048bit)" and the like, else the key algorithm OID. */
QL_EXPORT int QLT_CERT_GetPublicKeyAlgorithm(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text);
/* 511..514 by RSA modulus; EC keys by named curve: P-224 543, P-256 544,
   P-384 546. 3102 or 3408 (nothing recorded, *type 0) otherwise. */
QL_EXPORT int QLT_CERT_GetPublicKeyAlgorithmType(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, int* type);
QL_EXPORT int QLT_CERT_GetCertValidityNotBefore(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text);
QL_EXPORT int QLT_CERT_GetCertValidityNotAfter(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** text);
/* Whole days left until notAfter, -1 once expired. */
QL_EXPORT int QLT_CERT_GetCertValidityExpireDays(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, int* days);
/* Whole days since notBefore (-1 before it); under one day *days is 0 and
   *seconds the seconds since notBefore. */
QL_EXPORT int QLT_CERT_GetCertValidityIssuedDays(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, int* days,
                                                 int* seconds);
QL_EXPORT int QLT_CERT_GetAuthorityKeyIdentifier(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out);
/* form 0: hex; any other form: signed decimal of the last four octets. */
QL_EXPORT int QLT_CERT_GetAuthorityKeyIdentifierSerial(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                                       int form, char** out);
/* "KeyID=<hex>\nCertificate Issuer: <dn>\nCertificate SerialNumber=<hex>". */
QL_EXPORT int QLT_CERT_GetAuthorityKeyIdentifierInfo(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                                     char** out);
QL_EXPORT int QLT_CERT_GetSubjectKeyIdentifier(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out);
/* "RFC822Name : ..\n", "DIRECTORYNAME : ..\n", "VID Info: <hex>\n". */
QL_EXPORT int QLT_CERT_GetSubjectAltName(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out);
QL_EXPORT int QLT_CERT_GetSubjectAltName_realName(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                                  char** out);
/* The location of the last CRL distribution point. */
QL_EXPORT int QLT_CERT_GetCRLDP(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out);
/* The established texts of the usual one-byte values, else every set bit
   named in RFC 5280 order joined by ","; " " when no bit is set. */
QL_EXPORT int QLT_CERT_GetKeyUsage(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out);
/* Each key purpose followed by "|". */
QL_EXPORT int QLT_CERT_GetExtendedKeyUsage(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out);
QL_EXPORT int QLT_CERT_GetAuthorityInformationAccess(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                                     char** out);
/* The URI of the first OCSP access description; none: 0 and NULL. */
QL_EXPORT int QLT_CERT_GetOCSPAddr(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out);
QL_EXPORT int QLT_CERT_GetBasicConstraints(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out);
QL_EXPORT int QLT_CERT_GetIsCA(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, int* out);
/* 1020 when the constraints carry no path length. */
QL_EXPORT int QLT_CERT_GetPathLength(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, int* out);
/* Every policy identifier in order, joined by "|". */
QL_EXPORT int QLT_CERT_GetCertPolicy(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out);
/* The last CPS pointer (3070 none) and user notice text (3071 none). */
QL_EXPORT int QLT_CERT_GetCertCPS(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out);
QL_EXPORT int QLT_CERT_GetCertUserNotice(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out);
/* 0 when the certificate's virtual ID is H(H(idn, random)); 3061 when it
   is not or cannot be checked, 3056 a level that does not decode, -1 no
   certificate (nothing recorded). */
QL_EXPORT int QLT_CERT_VerifyVID(_QLT_API_CTX* ctx, const unsigned char* certificate,
                                 int certificateLength, const unsigned char* random,
                                 int randomLength, const char* identityNumber);
/* The same with a random value enveloped to the key-management
   certificate: a CMS envelopedData ContentInfo, or an RSA block (the size
   of the key-management modulus) followed by SEED-CBC data. 1008 for an
   envelope too short to hold either, 3401 for a key-management key that is
   not RSA. */
QL_EXPORT int QLT_CERT_VerifyEnvelopeVID(_QLT_API_CTX* ctx, const unsigned char* kmCertificate,
                                         int kmCertificateLength,
                                         const unsigned char* kmEncryptedKey, int kmKeyLength,
                                         const unsigned char* password, int passwordLength,
                                         const unsigned char* certificate, int certificateLength,
                                         const unsigned char* envelope, int envelopeLength,
                                         const char* identityNumber);

/* ---- HSM values and certification requests ----
   PutSignerDN turns a DN text (label=value parts joined by ",", at most
   1023 characters, the last part becoming the first RDN) into a DER Name;
   every non-empty part must have a known label and a value its string type
   can carry, else 1008. GetSignerDN writes a DER Name as text, the last RDN
   first ("cn=..,ou=..,o=..,c=.."), values of one RDN joined by "+", an
   empty field for an attribute type without a label. ParseHSMSignatureValue
   hands out the signed data, the signature code (510, 1111..1115, 702,
   704, 707), the signer DN text, the serial number as lowercase hex and the
   signature; ParseHSMSignatureToken the hash id and hash value of the
   named driver's entry. The PKCS#10 pair builds the request info from an
   RSA public key (key types 511..514, RSAPublicKey DER) or an EC
   SubjectPublicKeyInfo (543, 544), then the request from that info, the
   signature code (602, 604, 605, 732, 734, 735) and the signature made over
   the info. Every output is released with QLT_API_Free. */
QL_EXPORT int QLT_HSM_PutSignerDN(_QLT_API_CTX* ctx, const char* dnText, unsigned char** out,
                                  int* outLen);
QL_EXPORT int QLT_HSM_GetSignerDN(_QLT_API_CTX* ctx, const unsigned char* der, int derLen,
                                  char** dnText);
QL_EXPORT int QLT_HSM_ParseHSMSignatureValue(_QLT_API_CTX* ctx, const unsigned char* der, int derLen,
                                             unsigned char** toBeSigned, int* toBeSignedLen,
                                             int* signAlgorithm, char** signerDN, char** serialHex,
                                             unsigned char** signature, int* signatureLen);
QL_EXPORT int QLT_HSM_ParseHSMSignatureToken(_QLT_API_CTX* ctx, const unsigned char* der, int derLen,
                                             const char* driverName, int* hashAlgorithm,
                                             unsigned char** hashValue, int* hashValueLen);
QL_EXPORT int QLT_PKCS10_GenCertificationRequestInfo(_QLT_API_CTX* ctx, const unsigned char* publicKey,
                                                     int publicKeyLen, const char* subjectDN,
                                                     int keyType, unsigned char** out, int* outLen);
QL_EXPORT int QLT_PKCS10_GenCertificationRequest(_QLT_API_CTX* ctx, const unsigned char* requestInfo,
                                                 int requestInfoLen, int signAlgorithm,
                                                 const unsigned char* signature, int signatureLen,
                                                 unsigned char** out, int* outLen);

/* ---- PKCS#7 signed-and-enveloped data ----
   SignedAndEnvelopedData signs data with the signer's key file (RSA;
   signAlg 1112..1115 for SHA-1, SHA-256, SHA-384, SHA-512, or 1100 for the
   digest of the signer certificate's own RSA signature) and envelopes it to
   the recipient's key-management certificate (keyUsage keyEncipherment)
   under a fresh content key (encAlg 1012 3DES-CBC, 1021 SEED-ECB, 1022
   SEED-CBC, 1041 ARIA-ECB, 1042 ARIA-CBC) and a fresh IV; the output is a
   ContentInfo. DecSignedAndEnvelopedData opens one with the recipient's
   key file (cert is required but not used) and hands out the content only
   when the signature of the embedded signer certificate, named by issuer
   and serial number, holds. Success vouches only for that embedded
   certificate, which anyone can make: it says nothing of who signed until
   the caller checks that certificate (DecSignedAndEnvelopedData2 hands it
   out). Outputs are released with QLT_API_Free. */
QL_EXPORT int QLT_CMS_SignedAndEnvelopedData(_QLT_API_CTX* ctx, int signAlg, int encAlg,
                                             unsigned char* encCert, int encCertLen,
                                             unsigned char* password, int passwordLen,
                                             unsigned char* signCert, int signCertLen,
                                             unsigned char* signKeyFile, int signKeyFileLen,
                                             unsigned char* data, int dataLen, void** out,
                                             unsigned int* outLen);
QL_EXPORT int QLT_CMS_DecSignedAndEnvelopedData(_QLT_API_CTX* ctx, unsigned char* sae, int saeLen,
                                                unsigned char* password, int passwordLen,
                                                unsigned char* cert, int certLen, unsigned char* keyFile,
                                                int keyFileLen, void** out, unsigned int* outLen);
QL_EXPORT int QLT_CMS_DecSignedAndEnvelopedData2(_QLT_API_CTX* ctx, unsigned char* sae, int saeLen,
                                                 unsigned char* password, int passwordLen,
                                                 unsigned char* cert, int certLen,
                                                 unsigned char* keyFile, int keyFileLen, void** out,
                                                 unsigned int* outLen, void** signerCert,
                                                 unsigned int* signerCertLen);

/* ---- CMS enveloped and encrypted data ----
   Algorithms (toolkit ids): 1012 3DES-CBC, 1021 SEED-ECB, 1022 SEED-CBC,
   1032 AES-128-CBC, 1041 ARIA-128-ECB, 1042 ARIA-128-CBC. Versions of the
   making functions: 0 (recipient by issuer and serial number, ContentInfo
   output), 2 (by subject key identifier), 3 (bare output whose content is
   declared signedData). The recipient key is RSA (PKCS#1 v1.5 key
   transport); opening also takes RSAES-OAEP with SHA-256 and MGF1-SHA-256.
   Every output is released with QLT_API_Free. */
QL_EXPORT int QLT_CMS_EnvelopedData(_QLT_API_CTX* ctx, int alg, unsigned char* cert, int certLen,
                                    unsigned char* data, int dataLen, void** out, unsigned int* outLen);
QL_EXPORT int QLT_CMS_EnvelopedData2(_QLT_API_CTX* ctx, int alg, int version, unsigned char* cert,
                                     int certLen, unsigned char* data, int dataLen, void** out,
                                     unsigned int* outLen);
QL_EXPORT int QLT_CMS_EnvelopedDataWithEncryptKey(_QLT_API_CTX* ctx, int version, _KEY_OBJECT* key,
                                                  unsigned char* cert, int certLen, unsigned char* data,
                                                  int dataLen, void** out, unsigned int* outLen);
QL_EXPORT int QLT_CMS_EnvelopedDataWithEncryptKey2(_QLT_API_CTX* ctx, int alg, int version,
                                                   unsigned char* key, int keyLen, unsigned char* iv,
                                                   int ivLen, unsigned char* cert, int certLen,
                                                   unsigned char* data, int dataLen, void** out,
                                                   unsigned int* outLen);
/* Opens the envelope for the recipient that names cert exactly (issuer and
   serial number, or subject key identifier) with its key file. */
QL_EXPORT int QLT_CMS_DecEnvelopedData(_QLT_API_CTX* ctx, unsigned char* env, int envLen,
                                       unsigned char* password, int passwordLen, unsigned char* cert,
                                       int certLen, unsigned char* keyFile, int keyFileLen, void** out,
                                       unsigned int* outLen);
/* Split opening of a one-recipient envelope: the encrypted content key (with
   the IV and algorithm id), then the content under the plain content key. */
QL_EXPORT int QLT_CMS_GetPubEncryptKeyWithEnvelopedData(_QLT_API_CTX* ctx, unsigned char* env,
                                                        int envLen, void** out, unsigned int* outLen);
QL_EXPORT int QLT_CMS_GetPubEncryptKeyWithEnvelopedData2(_QLT_API_CTX* ctx, unsigned char* env,
                                                         int envLen, void** keyOut,
                                                         unsigned int* keyOutLen, void** ivOut,
                                                         unsigned int* ivOutLen, unsigned int* algOut);
QL_EXPORT int QLT_CMS_DecEnvelopedDataWithEncryptKey(_QLT_API_CTX* ctx, unsigned char* env,
                                                     int envLen, _KEY_OBJECT* key, void** out,
                                                     unsigned int* outLen);
QL_EXPORT int QLT_CMS_DecEnvelopedDataWithEncryptKey2(_QLT_API_CTX* ctx, unsigned char* env,
                                                      int envLen, unsigned char* key, int keyLen,
                                                      void** out, unsigned int* outLen);
/* EncryptedData. The "password" of QLT_CMS_EncryptedData and
   QLT_CMS_DecEncryptedData is the content-encryption key itself, with no
   key derivation: it must be a random key of the cipher's length (24 bytes
   for 1012, 16 for the others), never a user's password. The CBC ids get a
   fresh random IV. */
QL_EXPORT int QLT_CMS_EncryptedData(_QLT_API_CTX* ctx, int alg, unsigned char* password,
                                    int passwordLen, unsigned char* data, int dataLen, void** out,
                                    unsigned int* outLen);
QL_EXPORT int QLT_CMS_EncryptedDataWithEncryptKey(_QLT_API_CTX* ctx, int alg, int version,
                                                  unsigned char* key, int keyLen, unsigned char* iv,
                                                  int ivLen, unsigned char* data, int dataLen,
                                                  void** out, unsigned int* outLen);
QL_EXPORT int QLT_CMS_DecEncryptedData(_QLT_API_CTX* ctx, unsigned char* password, int passwordLen,
                                       unsigned char* encryptedData, int encryptedDataLen, void** out,
                                       unsigned int* outLen);

/* Policy path validation. A validation record holds what a verification
   must find (key usage, key purposes, an initial valid-policy tree) and the
   path and revocation data collected for a certificate; the caller owns it
   and releases it with QLT_VALIDCTX_Finalize. The initial tree is opaque
   here: C callers pass NULL, C++ callers hand in a tree of the X.509
   engine, which stays theirs (every verification works on a copy). */
struct _VX_ValidPolicyTree;

/* One node of a record's lists; data is a DER value of length bytes
   (allocated with two zero bytes behind). Kinds: 94 CRL of the end entity,
   95 ARL, 2001 CA certificate, 2002 root certificate, 0 nothing. */
typedef struct VALID_DATA_NODE {
  int kind;
  unsigned char* data;
  int length;
  struct VALID_DATA_NODE* next;
} VALID_DATA_NODE;

typedef struct CERT_VALID_CTX {
  int validFlag1;
  int validFlag2;
  int inhibitAnyPolicy;
  unsigned char hasKeyUsage;
  unsigned short* requiredKeyUsage;  /* the first two KeyUsage bytes, in memory order */
  unsigned char hasExtKeyUsage;
  char* requiredExtKeyUsage;         /* key-purpose OIDs separated by "|" */
  struct _VX_ValidPolicyTree* initialPolicyTree;
  VALID_DATA_NODE* revocationList;
  VALID_DATA_NODE* pathList;
} CERT_VALID_CTX;

/* A new record with the requirements; 1008 for no output pointer. */
QL_EXPORT int QLT_CERT_SetValidFlag(_QLT_API_CTX* ctx, int validFlag1, int validFlag2, int inhibitAnyPolicy,
                                    const unsigned short* keyUsage, const char* extKeyUsage,
                                    struct _VX_ValidPolicyTree* initialTree, CERT_VALID_CTX** out);
/* The record's inhibitAnyPolicy; -1 for no record. */
QL_EXPORT int QLT_CERT_GetInhibitAnypolicy(_QLT_API_CTX* ctx, CERT_VALID_CTX* rec);
/* Verifies the certificate on the path certificate, CA of the CA list,
   root of the trust-root list, with the record's requirements, then its
   CRL and the CA's ARL: the record's when they fit and verify, else
   downloaded from the distribution points and kept in the record once
   they verified (a record is created when *rec is NULL). */
QL_EXPORT int QLT_CERT_VerifyCertificateForSCVP(_QLT_API_CTX* ctx, CERT_VALID_CTX** rec, unsigned char* cert,
                                                int certLen);
/* Path collection with policy processing, not a verification: no
   signature is checked. Puts CA and root (found by key identifiers) into
   the record's path list, runs the policy processing over the path, keeps
   the given revocation data that fits the path and, with fetch > 0,
   downloads what is missing. */
QL_EXPORT int QLT_CERT_GetCertVaildPolicy(_QLT_API_CTX* ctx, CERT_VALID_CTX** rec, unsigned char* cert,
                                          int certLen, int fetch, VALID_DATA_NODE* given);
/* The policy-constraints values (-1 when absent); 3056 without the extension. */
QL_EXPORT int QLT_CERT_GetCertPolicyContraints(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, int* inhibitPolicyMapping,
                                               int* requireExplicitPolicy);
/* Releases the record (not its initial tree) and sets *rec to NULL. */
QL_EXPORT int QLT_VALIDCTX_Finalize(_QLT_API_CTX* ctx, CERT_VALID_CTX** rec);
/* Every policy identifier joined by "|", and the last CPS and user notice
   of the policies outside 1.2.410.100001 (texts released with QLT_API_Free). */
QL_EXPORT int VXST_GetCertPolicy(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** policy, char** cps, char** notice);

#ifdef __cplusplus
}

/* The virtual ID octets of a certificate object (an empty output when the
   identity data has no user information). Exported with C++ linkage and
   untyped handles, the form its callers link against. */
QL_EXPORT int QLT_CERT_GetVID(void* ctx, void* obj, int* unused, unsigned char** vid,
                              int* vidLength);
/* The eight-argument form of a CMP step: not supported (1002). */
QL_EXPORT int QLT_CMP_Issue_MakePOPOTbsMsg(void*, void*, void*, void*, void*, void*, void*, void*);
#endif

#endif /* QLTOOLKIT_QLTOOLKIT_H */
