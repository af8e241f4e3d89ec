// The web toolkit's one door to the PKI toolkit (libQLToolkit): a
// short-lived session object that opens one toolkit context, offers one
// operation per QLT_ function the toolkit object needs, copies every buffer
// the PKI toolkit hands out into memory the caller owns, and keeps the PKI
// toolkit's code and English text of the last failure. An operation that
// returns a non-zero code always leaves a non-zero last code. Buffers that
// may hold keys, identity randoms or decrypted data are wiped before they
// are released, and reach the caller in a _UString whose Release() wipes.
//
// A wrapper holds the library lock (QLWTLock) from construction to
// destruction: opening and closing a context resets the PKI toolkit's
// process-wide crypto module, which must not happen under another thread's
// operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "QLToolkit.h"
#include "QLWTLock.h"

typedef struct _CERT_OBJECT _CERT_OBJECT;

namespace qlwtoolkitV2 {

// A byte buffer between the toolkit's classes and the wrapper. Outputs are
// calloc'd with two zero bytes after the data; an empty one has length 0.
struct _UString {
  uint32_t length = 0;
  unsigned char* data = nullptr;

  // Wipes the bytes, frees them and empties the buffer.
  void Release();
};

class QLWPQLToolkit {
 public:
  QLWPQLToolkit();
  virtual ~QLWPQLToolkit();
  QLWPQLToolkit(const QLWPQLToolkit&) = delete;
  QLWPQLToolkit& operator=(const QLWPQLToolkit&) = delete;

  // ---- Last error ----
  unsigned int GetQLTLastErrorCode() const { return lastCode_; }
  unsigned int GetQLTLastErrorMessage(std::string& text);
  void SetQLTLastError(int code);
  int SetQLTMEMError();

  // ---- Text and buffer helpers (no context needed) ----
  int UTIL_Base64Encode(const _UString& in, std::string& out);
  int UTIL_Base64Encode(const unsigned char* data, int length, std::string& out);
  int UTIL_Base64Decode(const std::string& in, _UString* out);
  int UTIL_Base64Decode(const char* in, _UString* out);
  // Base64 of bytes whose block the caller gives up: the block shrinks from
  // its end as the text grows, so the two are never both held whole. The
  // text is a calloc'd block with two zero bytes behind it (freed with
  // free); the bytes are wiped on the way, as they may hold a document.
  int UTIL_Base64EncodeTaking(_UString* bytes, char** text);
  int UTIL_EncodeUTF8(const char* text, std::string& out);
  int UTIL_EncodeUTF8(const char* text, _UString* out);
  int UTIL_DecodeUTF8(const _UString& in, std::string& out);
  int UTIL_DecodeUTF8(const _UString& in, char** out);
  int UTIL_UPPERSTRING(const std::string& in, std::string& out);
  int API_Free(void** p);

  // ---- CMS signed data ----
  int CMS_SignedData(int signType, int signedDataType, const _UString& password, const _UString& signCert,
                     const _UString& signKey, const _UString& data, std::string& out);
  // The same with the signed data as DER.
  int CMS_SignedData(int signType, int signedDataType, const _UString& password, const _UString& signCert,
                     const _UString& signKey, const _UString& data, _UString* der);
  int CMS_SignedDataWithSign(int signType, int signedDataType, const _UString& cert, const _UString& signature,
                             const _UString& data, std::string& out);
  // signType: 1100 (the key's own algorithm) or 1112 (sha1WithRSA) for a SHA-1 hash.
  int CMS_DetachedSignedDataWithHash(int signType, const _UString& password, const _UString& cert, const _UString& key,
                                     int hashAlgorithm, const _UString& hash, bool withAttributes, std::string& out);
  int CMS_MakePKCS9AuthAttributes(const _UString& hash, std::string& out);
  int CMS_SignedDataWithSignNAuthAttributes(int unused, bool flag, const _UString& cert, const _UString& signature,
                                            const _UString& data, const _UString& attributes, std::string& out);
  // signerCert: the certificate whose key verified the signature, wherever
  // the SignedData placed it among the certificates it carries.
  int CMS_VerifySignedData(const _UString& signedData, _UString* content, _UString* signerCert);
  int CMS_VerifySignedData(const std::string& signedDataB64, _UString* content, _UString* signerCert);
  int CMS_VerifySignedData(const _UString& signedData, _UString* content);
  int CMS_VerifySignedData(const std::string& signedDataB64, _UString* content);
  int CMS_VerifySignedDataWithContent(const _UString& content, const std::string& signedDataB64);
  int CMS_VerifySignedDataWithContent(const _UString& content, const _UString& signedData);
  int CMS_VerifySignedDataWithContent(const _UString& content, const _UString& signedData, _UString* signerCert);
  int CMS_VerifySignedDataWithContent(const _UString& content, const std::string& signedDataB64, _UString* signerCert);
  // contentForm 1: the text's bytes; 2: Base64 text; anything else fails.
  int CMS_VerifySignedDataWithContent(int contentForm, const std::string& content, const std::string& signedDataB64);
  int CMS_GetCertCountWithSignedData(const std::string& signedDataB64, int* count);
  int CMS_GetCertWithSignedData(int index, const std::string& signedDataB64, _UString* cert);

  // ---- CMS enveloped, encrypted and signed-and-enveloped data ----
  int CMS_EnvelopedData(int cipher, const std::string& recipientCertB64, const std::string& data, std::string& out);
  int CMS_EnvelopedData(int cipher, const std::string& recipientCertB64, const _UString& data, std::string& out);
  int CMS_EnvelopedData(int cipher, const _UString& recipientCert, const _UString& data, std::string& out);
  int CMS_DecEnvelopedData(const std::string& envelopedDataB64, const _UString& password, const _UString& cert,
                           const _UString& key, std::string& out);
  int CMS_GetPubEncryptKeyWithEnvelopedData(const _UString& envelopedData, _UString* out);
  int CMS_DecEnvelopedDataWithEncryptKey2(const _UString& envelopedData, const _UString& contentKey, std::string& out);
  int CMS_EncryptedData(int cipher, const _UString& password, const _UString& data, _UString* out);
  int CMS_DecEncryptedData(const _UString& encryptedData, const _UString& password, _UString* out);
  int CMS_SignedAndEnvelopedData(int signType, int cipher, const std::string& recipientCertB64,
                                 const _UString& password, const _UString& signCert, const _UString& signKey,
                                 const std::string& data, std::string& out);
  // Success vouches only for the signer certificate the message carries,
  // which anyone can make: signer (when given) receives it, for the caller
  // to check before it believes who signed.
  int CMS_DecSignedAndEnvelopedData(const std::string& dataB64, const _UString& password, const _UString& cert,
                                    const _UString& key, _UString* out, _UString* signer = nullptr);

  // ---- PFX ----
  int PKCS12_GetCertWithPFX(const _UString& pfx, const _UString& pfxPassword, const _UString& certPassword,
                            _UString* signCert, _UString* signKey, _UString* kmCert, _UString* kmKey);
  int PKCS12_GetCertWithPFX_ENCPKCS8(const _UString& pfx, const _UString& pfxPassword, _UString* signCert,
                                     _UString* signKey, _UString* kmCert, _UString* kmKey);
  int PKCS12_MakePFX(int unused, int pfxKind, const _UString& pfxPassword, const _UString& keyPassword,
                     const _UString& signCert, const _UString& signKey, const _UString& kmCert, const _UString& kmKey,
                     _UString* out);
  int PKCS12_MakePFX_ENCPKCS8(int unused, const _UString& pfxPassword, const _UString& signCert,
                              const _UString& signKey, const _UString& kmCert, const _UString& kmKey, _UString* out);

  // ---- Certificate management protocol ----
  int CMP_IssueCertificate(const char* caAddress, int port, const char* referenceNumber, const char* authorizationCode,
                           int keyCipher, const _UString& password, _UString* signCert, _UString* signKey,
                           _UString* kmCert, _UString* kmKey);
  int CMP_UpdateCertificate(const char* caAddress, int port, const _UString& password, const _UString& signCert,
                            const _UString& signKey, _UString* newSignCert, _UString* newSignKey, _UString* kmCert,
                            _UString* kmKey);
  int CMP_RevokeCertificate(const char* caAddress, int port, const _UString& password, const _UString& signCert,
                            const _UString& signKey, const _UString& kmCert, int reason);
  // keySize 1 asks for 1024-bit keys, anything else the CA's default.
  int CMP_IssueCertificate_NoConf(const char* caAddress, int port, const char* referenceNumber,
                                  const char* authorizationCode, int keySize, int keyCipher, const _UString& password,
                                  _UString* signCert, _UString* signKey, _UString* kmCert, _UString* kmKey,
                                  _UString* caPubs);
  int CMP_IssueCertificate_SendConf();
  // lowMedia 1 asks for 1024-bit keys, 2 for a new key-management pair.
  int CMP_UpdateCertificate_NoConf(const char* caAddress, int port, int lowMedia, const _UString& password,
                                   const _UString& signCert, const _UString& signKey, _UString* newSignCert,
                                   _UString* newSignKey, _UString* kmCert, _UString* kmKey, _UString* caPubs);
  int CMP_UpdateCertificate_SendConf();

  // ---- Private keys and identity checks ----
  int CERT_DecryptPrikeyTest(const _UString& password, const _UString& encryptedKey);
  int CERT_DecryptPrikey(const _UString& password, const _UString& encryptedKey, _UString* key);
  int CERT_EncryptPrikey(int cipher, int scheme, const _UString& password, const _UString& key,
                         const _UString& attributes, _UString* out);
  int CERT_ChangePrikeyPassword(const _UString& oldPassword, const _UString& newPassword, const _UString& encryptedKey,
                                _UString* out);
  int CERT_GetVIDRandomWithPrikey(const _UString& password, const _UString& encryptedKey, _UString* random);
  int CERT_VerifyVID(const _UString& cert, const _UString& random, const char* idNumber);
  int CERT_GetVIDRandomAndEncryptPrikey(const _UString& password, const _UString& encryptedKey, _UString* random,
                                        _UString* newKey);
  int CERT_EncryptPrikeyWithVIDRandom(const _UString& password, const _UString& encryptedKey, const _UString& random,
                                      _UString* out);
  int GenSignatureValueWithDigest(int hashAlgorithm, const _UString& password, const _UString& cert,
                                  const _UString& key, const _UString& digest, _UString* out);

  // ---- The certificate object ----
  int CERT_Init(const _UString& cert);
  int CERT_Finalize();
  int CERT_GetSubjectDN(std::string& out);
  int CERT_GetDerSubjectDN(_UString& out);
  int CERT_GetSerial(std::string& out);
  int CERT_GetKeyUsage(std::string& out);
  int CERT_GetSignatureAlgorithm(std::string& out);
  int CERT_GetSignatureAlgorithmType(int* type);
  int CERT_GetSubjectKeyIdentifier(std::string& out);
  int CERT_GetPublicKeyInfo(std::string& out);
  int CERT_GetPublicKeyInfo_Bin(_UString* out);
  int CERT_GetPublicKeyAlgorithm(std::string& out);
  int CERT_GetAuthorityKeyIdentifier(std::string& out);
  int CERT_GetAuthorityKeyIdentifierInfo(std::string& out);
  int CERT_GetAuthorityKeyIdentifierSerial(std::string& out);
  int CERT_GetIssuerDn(std::string& out);
  int CERT_GetCertPolicy(std::string& out);
  int CERT_GetCertValidityNotBefore(std::string& out);
  int CERT_GetCertValidityNotAfter(std::string& out);
  int CERT_GetCertValidityExpireDays(int* days);
  int CERT_GetCertValidityIssuedDays(int* days, int* seconds);

  // ---- Trust lists, verification, directory ----
  int CERT_SetTrustRootCACert(const _UString& cert);
  int CERT_SetTrustRootCACert(const unsigned char* data, int length);
  int CERT_SetCACert(const _UString& cert);
  int CERT_SetCACert(const unsigned char* data, int length);
  int CERT_VerifyCertificate(int kind, const _UString& cert);
  // wantRoot 0: the issuing CA's certificate; anything else the root's.
  int CERT_GetCertDataFromLDAP(int wantRoot, const _UString& cert, _UString* out);

  // ---- Key objects and cryptography ----
  int CRYPT_SetSymmetricKey(int cipher, int padding, const _UString& key, const _UString& iv);
  int CRYPT_SetAsymmetricKey(int keyType, const _UString& publicKey, const _UString& privateKey);
  int CRYPT_GenerateKeyPair(int keyType);
  int CRYPT_GetKey(int part, _UString* out);
  int CRYPT_DestroyKey();
  int CRYPT_Encrypt(const _UString& data, _UString* out);
  int CRYPT_Decrypt(const _UString& data, _UString* out);
  int CRYPT_AsymmEncrypt(int mode, const _UString& data, _UString* out);
  int CRYPT_AsymmDecrypt(int mode, const _UString& data, _UString* out);
  int CRYPT_Sign(int signType, const _UString& data, _UString* out);
  int CRYPT_VerifySign(int signType, const _UString& data, const _UString& signature);
  int CRYPT_GenSignatureValue(int signType, const _UString& password, const _UString& cert, const _UString& key,
                              const _UString& data, _UString* out);
  int CRYPT_GenSignatureValue(int signType, const _UString& password, const _UString& cert, const _UString& key,
                              const _UString& data, std::string& out);
  int CRYPT_VerifySignatureValue(int signType, const _UString& cert, const _UString& data, const _UString& signature);
  int CRYPT_VerifySignatureValue(int signType, const _UString& cert, const std::string& dataB64,
                                 const std::string& signatureB64);
  int CRYPT_VerifySignatureValue(int signType, const std::string& certB64, const std::string& dataB64,
                                 const std::string& signatureB64);
  int CRYPT_GenerateHASH(int hashId, const _UString& data, _UString* out);
  int CRYPT_GenerateMassHash(int hashId, const _UString& data, _UString* out);
  int CRYPT_GenerateHASH_HexString(int hashId, const _UString& data, std::string& out);
  int CRYPT_VerifyHASH(int hashId, const _UString& data, const _UString& hash);
  int CRYPT_AsymmEncryptWithCert(int mode, const _UString& cert, const _UString& data, _UString* out);
  int CRYPT_AsymmEncryptWithCert(int mode, const _UString& cert, const _UString& data, std::string& out);
  int CRYPT_AsymmEncryptWithCert(int mode, const std::string& certB64, const std::string& data, std::string& out);
  int CRYPT_AsymmDecryptWithCert(int mode, const _UString& password, const _UString& cert, const _UString& key,
                                 const _UString& data, _UString* out);
  int CRYPT_AsymmDecryptWithCert(int mode, const _UString& password, const _UString& cert, const _UString& key,
                                 const std::string& dataB64, std::string& out);
  int CRYPT_GetRSAPublicKeyInfo(const _UString& publicKey, _UString* modulus, _UString* exponent);
  int CRYPT_GetRSAPrivateKeyInfo(const _UString& privateKey, _UString* n, _UString* e, _UString* d, _UString* p,
                                 _UString* q, _UString* dP, _UString* dQ, _UString* qInv);
  // *out: length random bytes and two zero bytes, released with free.
  int CRYPT_GenerateRandom(int length, unsigned char** out);
  // The derived key arrives in a _UString (release it with Release()).
  int PKCS5_PBKDF(int kdf, const _UString& password, const _UString& salt, int iterations, int keyLength,
                  _UString* out);

  // ---- HSM signature structures ----
  int HSM_ParseHSMSignatureValue(const _UString& value, _UString* toBeSigned, int* algorithm, std::string& signerDN,
                                 std::string& serial, _UString* signature);
  int HSM_ParseHSMSignatureToken(const _UString& token, const char* driverName, int* digestAlgorithm, _UString* hash);
  // out holds outSize bytes; a DN that does not fit with its terminator
  // gives 40040000 and leaves out untouched.
  int HSM_GetSignerDN(const unsigned char* der, int length, char* out, size_t outSize);
  // *der: the DER and two zero bytes, released with free.
  int HSM_PutSignerDN(const char* dn, unsigned char** der, int* length);

 private:
  int NoContext();
  int Ready(std::initializer_list<const _UString*> inputs);
  int CheckSizes(std::initializer_list<const _UString*> inputs);
  int NeedCert();
  int NeedKey();
  int Failed(const char* op, const char* function, int code, int family);
  int OwnError(int code, const char* text);
  int NotBuilt(const char* op, const char* function, int family);
  int CopyOut(const char* op, const char* name, const unsigned char* data, size_t length, _UString* out);
  // One output of a multi-output operation; copied only when present.
  struct PartOut {
    const unsigned char* data;
    size_t length;
    _UString* to;
    const char* name;
  };
  int CopyPresent(const char* op, std::initializer_list<PartOut> parts);
  int CertText(const char* op, const char* function, int (*get)(_QLT_API_CTX*, _CERT_OBJECT*, char**), int family,
               std::string& out);

  std::unique_lock<LibraryLock> lock_;
  _QLT_API_CTX* context_ = nullptr;
  _CERT_OBJECT* certObject_ = nullptr;
  void* cmpSession_ = nullptr;
  // Which flow's step 2 ends cmpSession_ (the PKI toolkit refuses the other's).
  bool cmpUpdate_ = false;
  _KEY_OBJECT* keyObject_ = nullptr;
  unsigned int lastCode_ = 0;
  char lastText_[512] = {};
};

#ifdef QUELLON_TEST_HOOKS
// Seams for the wrapper's tests: a stand-in for opening the context and for
// reading the PKI toolkit's last message and for verifying a SignedData
// (an answer of success without content), a stand-in for the directory
// server's CA certificates, the buffers the wrapper wipes as it releases
// them, and the pieces fed to a streaming hash.
namespace wrappertest {
struct Hooks {
  int (*initApi)(_QLT_API_CTX** ctx, char* text) = nullptr;
  int (*getLastError)(_QLT_API_CTX* ctx, char** message) = nullptr;
  void (*onWipedRelease)(const unsigned char* data, size_t length) = nullptr;
  int (*verifySignedData)(_QLT_API_CTX* ctx, unsigned char* signedData, int length, void** content,
                          unsigned int* contentLength) = nullptr;
  // *out is released with free.
  int (*certDataFromLDAP)(_QLT_API_CTX* ctx, unsigned char* cert, int length, int which, unsigned char** out,
                          int* outLength) = nullptr;
  int hashUpdates = 0;
};
Hooks& hooks();
}  // namespace wrappertest
#endif

}  // namespace qlwtoolkitV2
