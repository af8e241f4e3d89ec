// The CMS signed-data family: making SignedData with the signer's key file
// or around a signature made elsewhere, the PKCS#9 attribute set for a
// hash, co-signing, verification, and reading the content and the
// embedded certificates. Each function checks its inputs, runs one
// CtSignedData on its stack and copies the result out. At the end, the
// PKCS#7 SignedAndEnvelopedData pair over CtSignedAndEnvelopedData.

#include <cstdlib>
#include <cstring>
#include <string>

#include "QLCrypto/QLCrypto.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"
#include "pkcs58/CtEncryptedPrivateKeyInfo.h"
#include "pkcs58/PrivateKeyStructures.h"
#include "pkcs7/CtSignedAndEnvelopedData.h"
#include "pkcs7/CtSignedData.h"
#include "rfc3280/Certificate.h"

using qltoolkit::OctetArray;

namespace {

using qlt::kInvalidInput;
using qlt::kNoContext;
using qlt::kNoMemory;

// Dotted OID text for the two digests, the RSA and ECDSA certificate signature algorithms and the
// EC and KCDSA subject-key algorithms; certificate fields are compared against these as
// std::string, so a match must be exact text.
const char kSha1[] = "1.3.14.3.2.26";
const char kSha256[] = "2.16.840.1.101.3.4.2.1";
const char kSha1Rsa[] = "1.2.840.113549.1.1.5";
const char kSha256Rsa[] = "1.2.840.113549.1.1.11";
const char kEcdsaSha1[] = "1.2.840.10045.4.1";
const char kEcdsaSha256[] = "1.2.840.10045.4.3.2";
const char kEcKey[] = "1.2.840.10045.2.1";
const char kKcdsaKey[] = "1.2.410.200004.1.21";
// The content type SignedData2 hands to signWithKey; the engine receives it only when sdType is
// kOwnContentType.
const char kSmimeContentType[] = "1.2.840.113549.1.9.16.1.10";

// The SignedData shapes callers pass in sdType: 70 embeds the content, 71 leaves it out, and 73
// embeds it under a caller-chosen content type. signWithKey answers any other value with 3416.
constexpr int kAttached = 70;
constexpr int kDetached = 71;
constexpr int kOwnContentType = 73;

// An input counts as present only with a non-null pointer and a positive length, so a zero or
// negative length is rejected just like a null buffer.
bool has(const unsigned char* p, int n) { return p != nullptr && n > 0; }

// Copies an OctetArray out through qlt::giveOutput. outLen may be null, as it is for the OID text
// in GetDataOID.
int give(const OctetArray& data, void** out, unsigned int* outLen) {
  unsigned char* b = nullptr;
  int n = 0;
  int rc = qlt::giveOutput(data.getOctetValue(), data.getOctetLength(), &b, &n);
  // *out and *outLen are written only after the copy succeeds; on failure the caller's pointers
  // are left as they were.
  if (rc != 0) return rc;
  *out = b;
  if (outLen) *outLen = static_cast<unsigned int>(n);
  return 0;
}

// A view (content verified in place) copied out once.
int give(qltoolkit::OctetView data, void** out, unsigned int* outLen) {
  unsigned char* b = nullptr;
  int n = 0;
  int rc = qlt::giveOutput(data.data, data.length, &b, &n);
  if (rc != 0) return rc;
  *out = b;
  if (outLen) *outLen = static_cast<unsigned int>(n);
  return 0;
}

// A signed message is no secret: its block goes to the caller as it is.
int giveOwned(OctetArray& data, void** out, unsigned int* outLen) {
  int n = 0;
  // release hands over the array's own buffer and its length. When it yields null, the bytes are
  // copied through give instead, so the caller gets a buffer either way.
  unsigned char* b = data.release(&n);
  if (b == nullptr) return give(data, out, outLen);
  *out = b;
  if (outLen) *outLen = static_cast<unsigned int>(n);
  return 0;
}

// Names the caller of chooseDigest. The same certificate and sign type can map to a different
// digest or error code in each column.
enum class Column { SignedData2, ContentType, AddSigner, WithSign };

// The digest written into the SignedData, from the signer certificate's own
// signature algorithm and the caller's sign type. Returns 0, or the code
// (3326, 3116 recorded by the caller; 3409 left unrecorded).
int chooseDigest(const std::string& certAlg, int algId, Column col, const char** digest) {
  // RSA-signed certificates. AddSigner ignores algId and follows the certificate. The other
  // columns accept 1100 (follow the certificate), 1112 (always kSha1) or 1113 (always kSha256).
  // Example: a kSha256Rsa certificate with algId 1112 in SignedData2 writes kSha1, and algId 732
  // there returns 3326.
  if (certAlg == kSha1Rsa || certAlg == kSha256Rsa) {
    bool sha256 = certAlg == kSha256Rsa;
    if (col == Column::AddSigner) {
      *digest = sha256 ? kSha256 : kSha1;
      return 0;
    }
    if (algId == 1100) *digest = sha256 ? kSha256 : kSha1;
    else if (algId == 1112) *digest = kSha1;
    else if (algId == 1113) *digest = kSha256;
    else return 3326;
    return 0;
  }
  if (certAlg == kEcdsaSha1 || certAlg == kEcdsaSha256) {
    bool sha256 = certAlg == kEcdsaSha256;
    // For a signature made elsewhere, algId 732 and 734 fix the digest whatever the certificate
    // says, and 1100 follows it. Example: a kEcdsaSha256 certificate with algId 732 gives kSha1,
    // and with algId 1112 gives 3409.
    if (col == Column::WithSign) {
      if (algId == 732 || (algId == 1100 && !sha256)) *digest = kSha1;
      else if (algId == 734 || (algId == 1100 && sha256)) *digest = kSha256;
      else return 3409;
      return 0;
    }
    // Outside WithSign, a kEcdsaSha1 certificate gives kSha1 in every column without looking at
    // algId.
    if (!sha256) {
      *digest = kSha1;
      return 0;
    }
    // Where the engine signs with an EC key itself (content type, added
    // signer), an ECDSA-SHA256 issuer gives SHA-256 as ECDSA-SHA1 gives SHA-1.
    if (col == Column::ContentType || col == Column::AddSigner) {
      *digest = kSha256;
      return 0;
    }
    // Only SignedData2 reaches this point, and only with a kEcdsaSha256 issuer over a subject key
    // that is neither EC nor KCDSA, because those keys take the WithSign path before chooseDigest.
    return 3326;
  }
  // Any other certificate signature algorithm gives 3116 for ContentType and WithSign, and 3326
  // for SignedData2 and AddSigner.
  return col == Column::ContentType || col == Column::WithSign ? 3116 : 3326;
}

// 3409 passes through without a record. 3116 is recorded with the key message, and 3326 or any
// other code with the algorithm message.
int recordDigestFailure(_QLT_API_CTX* ctx, int rc) {
  if (rc == 3409) return rc;
  if (rc == 3116) return QLT_RECORD(ctx, rc, "failed to get PrivateKey");
  return QLT_RECORD(ctx, rc, "not support signeddata algorithm");
}

// Wraps the DER in an OctetArray and returns the decoder's code. Callers treat nonzero as a failed
// decode and record their own error code for it.
int decodeCertificate(const unsigned char* der, int len, Certificate& cert) {
  OctetArray bytes(der, len);
  return cert.doASNDecoding(bytes);
}

// Opens the key file and returns the inner key DER (RSAPrivateKey or
// ECPrivateKey) in `key`.
int openKey(_QLT_API_CTX* ctx, const unsigned char* password, int passwordLen,
            const unsigned char* keyFile, int keyFileLen, const char* decodeMessage, OctetArray& key) {
  // Each failing step is recorded with its own code: 3127 for the password, 3101 for the key file,
  // 3107 with the caller's message for the decrypted PrivateKeyInfo, and 3116 for an empty inner
  // key.
  CtEncryptedPrivateKeyInfo engine;
  if (engine.setPassword(password, passwordLen) != 0)
    return QLT_RECORD_ENGINE(ctx, 3127, "failed to set private key password", engine);
  OctetArray file(keyFile, keyFileLen);
  if (engine.setEncryptedPrivateKeyInfo(file) != 0)
    return QLT_RECORD_ENGINE(ctx, 3101, "failed to set EncryptedPrivateKeyInfo", engine);
  PrivateKeyInfo info;
  if (info.doASNDecoding(engine.getPrivateKeyInfo()) != 0)
    return QLT_RECORD_ENGINE(ctx, 3107, decodeMessage, info);
  // A PrivateKeyInfo that decodes but holds no key bytes is rejected here, so signWithKey never
  // receives an empty key.
  if (info.getPrivateKey().getOctetLength() <= 0)
    return QLT_RECORD(ctx, 3116, "failed to get PrivateKey");
  // key is written only on success; on any failure it stays as the caller created it.
  key.setOctetValue(info.getPrivateKey());
  return 0;
}

// Signing with the decrypted key: the key path shared by SignedData2 and
// SignedDataSetContentInfoOID.
int signWithKey(_QLT_API_CTX* ctx, Certificate& cert, const char* digest, OctetArray& key,
                const unsigned char* certificate, int certificateLength, int sdType,
                const char* contentType, int signerVersion, bool bare,
                const unsigned char* content, int contentLength, OctetArray& out) {
  // The engine lives only for this call. Parameters are set first, then the signer certificate,
  // then the optional wrap flag and content type, and makeSignedData runs last.
  CtSignedData engine;
  OctetArray certDer(certificate, certificateLength);
  int rc = engine.setParameters(digest, cert.getSubjectKeyAlgorithmOID(), key);
  // Failures in setParameters and setCertificates carry the engine's own code, while a
  // makeSignedData failure is always reported as 3416.
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to set Hash Algorithm", engine);
  rc = engine.setCertificates(certDer);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to set Sign Certificate", engine);
  // bare is true only for SignedData2 version 3, and sets the engine's wrap-content-info flag to 1
  // before signing.
  if (bare) engine.setWrapContentInfo(1);
  qltoolkit::OctetView data(content, contentLength);
  // 73 and 70 both pass true to embed the content, and 73 first sets the content type OID. 71
  // passes false, leaving the content out of the SignedData.
  if (sdType == kOwnContentType) {
    engine.setContentsInfoOID(contentType);
    rc = engine.makeSignedData(data, &out, true, signerVersion);
  } else if (sdType == kDetached) {
    rc = engine.makeSignedData(data, &out, false, signerVersion);
  } else if (sdType == kAttached) {
    rc = engine.makeSignedData(data, &out, true, signerVersion);
  } else {
    // An unknown sdType is rejected only after parameters and certificates are set, so a bad key
    // algorithm or certificate is reported first.
    return QLT_RECORD(ctx, 3416, "not support SignedData Type");
  }
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, 3416, "failed to make SignedData", engine);
  return 0;
}

// Holds a buffer from the toolkit allocator and frees it with QLT_API_Free when the scope ends.
// Callers assign p right after each producing call, so intermediate signatures and attribute sets
// are released on every later return.
struct FreeOnExit {
  void* p = nullptr;
  ~FreeOnExit() {
    if (p) QLT_API_Free(&p);
  }
};

}  // namespace

extern "C" {

QL_EXPORT int QLT_CMS_SignedData2(_QLT_API_CTX* ctx, int algId, int sdType, int version,
                                  unsigned char* password, int passwordLen,
                                  unsigned char* certificate, int certificateLen,
                                  unsigned char* encryptedKey, int encryptedKeyLen,
                                  unsigned char* content, int contentLen, void** out,
                                  unsigned int* outLen) {
  // Inputs are checked in a fixed order and the first failure returns. The password is not checked
  // here, so a missing password only shows up in the key decryption or the signature call.
  if (ctx == nullptr) return kNoContext;
  if (!has(certificate, certificateLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");
  if (!has(encryptedKey, encryptedKeyLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input privatekey");
  if (!has(content, contentLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  // Accepts only 0, 2 and 3. The unsigned cast turns every negative version into a large value, so
  // for example -1 fails the > 3 test.
  if (version == 1 || static_cast<unsigned>(version) > 3)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input PKCS#7 Version");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  Certificate cert;
  if (decodeCertificate(certificate, certificateLen, cert) != 0)
    return QLT_RECORD_ENGINE(ctx, 3107, "failed to decode Sign Certificate", cert);
  // EC and KCDSA subject keys are signed outside the engine: the signature is made over the
  // content and then wrapped by SignedDataWithSign with the same algId and sdType. version plays
  // no part on this path.
  std::string keyAlg = cert.getSubjectKeyAlgorithmOID();
  if (keyAlg == kEcKey || keyAlg == kKcdsaKey) {
    FreeOnExit sig;
    int sigLen = 0;
    unsigned char* sigBytes = nullptr;
    // sigBytes goes to FreeOnExit as soon as the call returns, so it is freed whether signing or
    // wrapping fails, and only after SignedDataWithSign has used it.
    int rc = QLT_CRYPT_GenSignatureValue(ctx, algId, password, passwordLen, certificate,
                                         certificateLen, encryptedKey, encryptedKeyLen, content,
                                         contentLen, &sigBytes, &sigLen);
    sig.p = sigBytes;
    // Failures on this path come back as 3416, whatever code the inner call returned.
    if (rc != 0) return QLT_RECORD(ctx, 3416, "failed to make sign ");
    rc = QLT_CMS_SignedDataWithSign(ctx, algId, sdType, certificate, certificateLen, sigBytes,
                                    sigLen, content, contentLen, out, outLen);
    if (rc != 0) return QLT_RECORD(ctx, 3416, "failed to make SignedData ");
    return 0;
  }
  OctetArray key;
  // The key file is opened before the digest is chosen, so a bad key file is reported even when
  // the certificate's algorithm is unsupported.
  int rc = openKey(ctx, password, passwordLen, encryptedKey, encryptedKeyLen,
                   "failed to get PrivateKeyInfo", key);
  if (rc != 0) return rc;
  const char* digest = nullptr;
  rc = chooseDigest(cert.getSignatureAlgorithm(), algId, Column::SignedData2, &digest);
  if (rc != 0) return recordDigestFailure(ctx, rc);
  OctetArray result;
  // version sets the signer version and the wrap flag: 0 gives signer version 1 unwrapped, 2 gives
  // 3 unwrapped, and 3 gives 1 with the wrap flag set.
  rc = signWithKey(ctx, cert, digest, key, certificate, certificateLen, sdType,
                   kSmimeContentType, version == 2 ? 3 : 1, version == 3, content, contentLen,
                   result);
  if (rc != 0) return rc;
  if (giveOwned(result, out, outLen) != 0) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_CMS_SignedData(_QLT_API_CTX* ctx, int algId, int sdType, unsigned char* password,
                                 int passwordLen, unsigned char* certificate, int certificateLen,
                                 unsigned char* encryptedKey, int encryptedKeyLen,
                                 unsigned char* content, int contentLen, void** out,
                                 unsigned int* outLen) {
  // Same as SignedData2 with version 0: signer version 1 and no wrap flag.
  return QLT_CMS_SignedData2(ctx, algId, sdType, 0, password, passwordLen, certificate,
                             certificateLen, encryptedKey, encryptedKeyLen, content, contentLen, out,
                             outLen);
}

// Shared body of the two WithSign entry points. It wraps a signature made elsewhere into an
// attached or detached SignedData, optionally together with the authenticated attributes it was
// made over.
static int signedDataWithSign(_QLT_API_CTX* ctx, int algId, int sdType, bool withAttributes,
                              unsigned char* certificate, int certificateLen,
                              unsigned char* signature, int signatureLen, unsigned char* content,
                              int contentLen, unsigned char* attributes, int attributesLen,
                              void** out, unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(certificate, certificateLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input sign certificate");
  if (!has(signature, signatureLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input sign");
  // Content is required only for the attached shape, so a detached SignedData can be built with no
  // content at all.
  if (sdType == kAttached && !has(content, contentLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  Certificate cert;
  if (decodeCertificate(certificate, certificateLen, cert) != 0)
    return QLT_RECORD_ENGINE(ctx, 3056, "failed to decode certificate", cert);
  const char* digest = nullptr;
  // Uses the WithSign column, where algId 732 and 734 override the certificate for ECDSA issuers.
  int rc = chooseDigest(cert.getSignatureAlgorithm(), algId, Column::WithSign, &digest);
  if (rc != 0) return recordDigestFailure(ctx, rc);
  CtSignedData engine;
  // No private key is involved: the engine takes only the digest and the subject key algorithm
  // here, and the finished signature later.
  rc = engine.setParameters_NoPrivateKey(digest, cert.getSubjectKeyAlgorithmOID());
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "invalid sign algorithm", engine);
  OctetArray certDer(certificate, certificateLen);
  rc = engine.setCertificates(certDer);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to set certificate", engine);
  if (withAttributes) {
    // A null attribute pointer or a non-positive length gives an empty OctetArray, which goes to
    // the engine as it is.
    OctetArray attrs(attributes, attributes && attributesLen > 0 ? attributesLen : 0);
    rc = engine.setSignerInfos_AuthenticatedAttributes(attrs);
    if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to set AuthenticatedAttributes", engine);
  }
  // sdType 73 is not offered here, and it is rejected only after the certificate and attributes
  // are set.
  if (sdType != kAttached && sdType != kDetached)
    return QLT_RECORD(ctx, 3416, "not support SignedData Type");
  // Missing content becomes an empty view, which is what the detached path passes on.
  qltoolkit::OctetView data(content, has(content, contentLen) ? contentLen : 0);
  OctetArray sig(signature, signatureLen);
  OctetArray result;
  // The last argument embeds the content only for kAttached.
  rc = engine.makeSignedDataWithSign(data, sig, &result, sdType == kAttached);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to generate SignedData", engine);
  if (giveOwned(result, out, outLen) != 0) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_CMS_SignedDataWithSign(_QLT_API_CTX* ctx, int algId, int sdType,
                                         unsigned char* certificate, int certificateLen,
                                         unsigned char* signature, int signatureLen,
                                         unsigned char* content, int contentLen, void** out,
                                         unsigned int* outLen) {
  return signedDataWithSign(ctx, algId, sdType, false, certificate, certificateLen, signature,
                            signatureLen, content, contentLen, nullptr, 0, out, outLen);
}

QL_EXPORT int QLT_CMS_SignedDataWithSignNAuthAttributes(
    _QLT_API_CTX* ctx, int algId, int sdType, int withAttributes, unsigned char* certificate,
    int certificateLen, unsigned char* signature, int signatureLen, unsigned char* content,
    int contentLen, unsigned char* attributes, int attributesLen, void** out,
    unsigned int* outLen) {
  // Only the low byte of withAttributes counts, so 256 acts as false and 1 as true.
  return signedDataWithSign(ctx, algId, sdType, (withAttributes & 0xFF) != 0, certificate,
                            certificateLen, signature, signatureLen, content, contentLen,
                            attributes, attributesLen, out, outLen);
}

// Builds the authenticated-attribute set around a hash supplied by the caller, with no key
// involved. DetachedSignedDataWithHash signs this set when asked for attributes.
QL_EXPORT int QLT_CMS_MakePKCS9AuthAttributes(_QLT_API_CTX* ctx, unsigned char* hash, int hashLen,
                                              void** out, unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(hash, hashLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input hash");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtSignedData engine;
  OctetArray digest(hash, hashLen);
  OctetArray result;
  int rc = engine.makeAuthenticatedAttributes(digest, &result);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to generate AuthenticatedAttributes", engine);
  // The result is copied out, not released.
  if (give(result, out, outLen) != 0) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

// Same as MakePKCS9AuthAttributes, except that the caller supplies the signing-time bytes and they
// go to the engine unchanged.
QL_EXPORT int QLT_CMS_MakePKCS9AuthAttributesWithSigningTime(_QLT_API_CTX* ctx,
                                                             unsigned char* hash, int hashLen,
                                                             unsigned char* signingTime,
                                                             int signingTimeLen, void** out,
                                                             unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(hash, hashLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input hash");
  if (!has(signingTime, signingTimeLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input signing time");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtSignedData engine;
  OctetArray digest(hash, hashLen);
  OctetArray when(signingTime, signingTimeLen);
  OctetArray result;
  int rc = engine.makeAuthenticatedAttributesWithSigningTime(digest, when, &result);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to generate AuthenticatedAttributes", engine);
  if (give(result, out, outLen) != 0) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

// Signs a hash instead of content and always yields a detached SignedData. With attributes, the
// signature covers the attribute set built from the hash; without them, it covers the hash itself.
QL_EXPORT int QLT_CMS_DetachedSignedDataWithHash(_QLT_API_CTX* ctx, int algId, int version,
                                                 unsigned char* password, int passwordLen,
                                                 unsigned char* certificate, int certificateLen,
                                                 unsigned char* encryptedKey, int encryptedKeyLen,
                                                 int hashAlg, unsigned char* hash, int hashLen,
                                                 int withAttributes, void** out,
                                                 unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(password, passwordLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certiicate password");
  if (!has(certificate, certificateLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");
  if (!has(encryptedKey, encryptedKeyLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input privatekey");
  if (!has(hash, hashLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  if (version == 1 || static_cast<unsigned>(version) > 3)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input PKCS#7 Version");
  // Each buffer belongs to its FreeOnExit from the moment its call returns, and both are freed
  // only after the SignedData has been built from them.
  FreeOnExit attrs;
  FreeOnExit sig;
  unsigned char* sigBytes = nullptr;
  int sigLen = 0;
  int rc = 0;
  // Only the low byte counts, as in SignedDataWithSignNAuthAttributes.
  if ((withAttributes & 0xFF) != 0) {
    void* attrBytes = nullptr;
    unsigned int attrLen = 0;
    // out and outLen are not checked in this function; SignedDataWithSign checks them, after the
    // signature has been made.
    rc = QLT_CMS_MakePKCS9AuthAttributes(ctx, hash, hashLen, &attrBytes, &attrLen);
    attrs.p = attrBytes;
    if (rc != 0) return QLT_RECORD(ctx, rc, "failed to generate AuthenticatedAttributes");
    // The signature covers the attribute bytes, and these same bytes are then passed as the
    // SignedData's authenticated attributes.
    rc = QLT_CRYPT_GenSignatureValue(ctx, algId, password, passwordLen, certificate,
                                     certificateLen, encryptedKey, encryptedKeyLen,
                                     static_cast<unsigned char*>(attrBytes), int(attrLen),
                                     &sigBytes, &sigLen);
    sig.p = sigBytes;
    if (rc != 0) return QLT_RECORD(ctx, 3416, "failed to make sign ");
    // Passes 1 for withAttributes and null content, giving a detached SignedData that carries the
    // attributes just built.
    rc = QLT_CMS_SignedDataWithSignNAuthAttributes(
        ctx, algId, kDetached, 1, certificate, certificateLen, sigBytes, sigLen, nullptr, 0,
        static_cast<unsigned char*>(attrBytes), int(attrLen), out, outLen);
    if (rc != 0) return QLT_RECORD(ctx, 3416, "failed to make signedData ");
    return 0;
  }
  // Without attributes, the hash and hashAlg go to the digest signer, and algId only chooses the
  // digest written into the SignedData.
  rc = QLT_CRYPT_GenSignatureValueWithDigest(ctx, password, passwordLen, certificate,
                                             certificateLen, encryptedKey, encryptedKeyLen,
                                             hashAlg, hash, hashLen, &sigBytes, &sigLen);
  sig.p = sigBytes;
  if (rc != 0) return QLT_RECORD(ctx, 3416, "failed to make sign ");
  rc = QLT_CMS_SignedDataWithSign(ctx, algId, kDetached, certificate, certificateLen, sigBytes,
                                  sigLen, nullptr, 0, out, outLen);
  if (rc != 0) return QLT_RECORD(ctx, 3416, "failed to make signedData ");
  return 0;
}

// Signs with the key file, either under a content type the caller chooses (sdType 73) or as a
// plain attached or detached SignedData. outLen here is a signed int.
QL_EXPORT int QLT_CMS_SignedDataSetContentInfoOID(_QLT_API_CTX* ctx, int algId, int sdType,
                                                  char* contentTypeOid, unsigned char* password,
                                                  int passwordLen, unsigned char* certificate,
                                                  int certificateLen, unsigned char* encryptedKey,
                                                  int encryptedKeyLen, unsigned char* content,
                                                  int contentLen, void** out, int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(password, passwordLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certiicate password");
  if (!has(certificate, certificateLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");
  if (!has(encryptedKey, encryptedKeyLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input privatekey");
  if (!has(content, contentLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  // The key is opened before the certificate is decoded, the reverse of SignedData2's order, so
  // key errors are reported first.
  OctetArray key;
  int rc = openKey(ctx, password, passwordLen, encryptedKey, encryptedKeyLen,
                   "failed to get PrivateKeyInfo", key);
  if (rc != 0) return rc;
  Certificate cert;
  if (decodeCertificate(certificate, certificateLen, cert) != 0)
    return QLT_RECORD_ENGINE(ctx, 3107, "failed to decode Sign Certificate", cert);
  const char* digest = nullptr;
  // In the ContentType column the engine signs EC certificates itself, and a certificate that is
  // neither RSA- nor ECDSA-signed gives 3116.
  rc = chooseDigest(cert.getSignatureAlgorithm(), algId, Column::ContentType, &digest);
  if (rc != 0) return recordDigestFailure(ctx, rc);
  OctetArray result;
  rc = signWithKey(ctx, cert, digest, key, certificate, certificateLen, sdType,
                   contentTypeOid ? contentTypeOid : "", 1, false, content, contentLen, result);
  if (rc != 0) return rc;
  unsigned int n = 0;
  // The result is copied rather than released, and its length is narrowed to int for this
  // function's signature.
  if (give(result, out, &n) != 0) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  *outLen = static_cast<int>(n);
  return 0;
}

// Adds a parallel signer to an existing SignedData using the key file and certificate, and returns
// the whole re-encoded SignedData.
QL_EXPORT int QLT_CMS_AddSigner(_QLT_API_CTX* ctx, unsigned char* signedData, int signedDataLen,
                                unsigned char* password, int passwordLen,
                                unsigned char* certificate, int certificateLen,
                                unsigned char* encryptedKey, int encryptedKeyLen, void** out,
                                unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(signedData, signedDataLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input SignedData");
  if (!has(password, passwordLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certiicate password");
  if (!has(certificate, certificateLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");
  if (!has(encryptedKey, encryptedKeyLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input privatekey");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  OctetArray key;
  int rc = openKey(ctx, password, passwordLen, encryptedKey, encryptedKeyLen,
                   "failed to decode PrivateKeyInfo", key);
  if (rc != 0) return rc;
  Certificate cert;
  if (decodeCertificate(certificate, certificateLen, cert) != 0)
    return QLT_RECORD_ENGINE(ctx, 3107, "failed to decode Sign Certificate", cert);
  const char* digest = nullptr;
  // algId is passed as 0 because the AddSigner column ignores it and follows the certificate's own
  // signature algorithm.
  rc = chooseDigest(cert.getSignatureAlgorithm(), 0, Column::AddSigner, &digest);
  if (rc != 0) return recordDigestFailure(ctx, rc);
  CtSignedData engine;
  OctetArray input(signedData, signedDataLen);
  OctetArray certDer(certificate, certificateLen);
  OctetArray result;
  std::string keyAlg = cert.getSubjectKeyAlgorithmOID();
  // keyAlg is held in a std::string so that its c_str stays valid through the call.
  rc = engine.AddSignDataInParallel(input, certDer, digest, keyAlg.c_str(), key, &result, nullptr);
  // Any engine failure here is reported as 3416.
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, 3416, "failed to add Signer", engine);
  if (give(result, out, outLen) != 0) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

// ---- verification ----

QL_EXPORT int QLT_CMS_VerifySignedData2(_QLT_API_CTX* ctx, unsigned char* signedData,
                                        int signedDataLen, void** content,
                                        unsigned int* contentLen, int* signerCount,
                                        int* certificateCount, void** certificate,
                                        int* certificateLen) {
  // Verifies a SignedData that carries its own content and hands that content out. The signer
  // count, certificate count and signer certificate are each optional outputs.
  if (ctx == nullptr) return kNoContext;
  if (!has(signedData, signedDataLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input SignedData");
  if (content == nullptr || contentLen == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtSignedData engine;
  qltoolkit::OctetView input(signedData, signedDataLen);
  // An empty view stands for no external content, so the signed bytes must come from the
  // SignedData itself.
  int rc = engine.verifySignedData2(input, qltoolkit::OctetView());
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to verify SignedData", engine);
  qltoolkit::OctetView tbs = engine.getTBSView();
  // A SignedData that verifies but yields no signed bytes still fails, with 3417.
  if (tbs.length <= 0) return QLT_RECORD(ctx, 3417, "failed to verify SignedData");
  if (give(tbs, content, contentLen) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  // The counts are written only after the content has been handed out.
  if (signerCount) *signerCount = engine.getSignedDataSignerCount();
  if (certificateCount) *certificateCount = engine.getSignedDataCertCount();
  if (certificate && certificateLen) {
    // The certificate handed out is the one that verified the first signer.
    OctetArray cert;
    rc = engine.getSignedDataCert(engine.getSignerCertIndex(), &cert);
    if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to get Certificate", engine);
    unsigned int n = 0;
    if (give(cert, certificate, &n) != 0)
      return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
    *certificateLen = static_cast<int>(n);
  }
  return 0;
}

QL_EXPORT int QLT_CMS_VerifySignedData(_QLT_API_CTX* ctx, unsigned char* signedData,
                                       int signedDataLen, void** content,
                                       unsigned int* contentLen) {
  // Verification only: the content comes out, but no counts and no certificate.
  return QLT_CMS_VerifySignedData2(ctx, signedData, signedDataLen, content, contentLen, nullptr,
                                   nullptr, nullptr, nullptr);
}

QL_EXPORT int QLT_CMS_VerifySignedDataWithContent2(_QLT_API_CTX* ctx, unsigned char* content,
                                                   int contentLen, unsigned char* signedData,
                                                   int signedDataLen, void** certificate,
                                                   int* certificateLen) {
  if (ctx == nullptr) return kNoContext;
  // Both the caller's content and the SignedData are required.
  if (!has(content, contentLen) || !has(signedData, signedDataLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input SignedData");
  CtSignedData engine;
  qltoolkit::OctetView input(signedData, signedDataLen);
  qltoolkit::OctetView data(content, contentLen);
  int rc = engine.verifySignedData2(input, data);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to verify SignedData", engine);
  // A SignedData that carries its own content is verified over that content,
  // not the caller's; success here must mean the caller's content is signed.
  qltoolkit::OctetView signedContent = engine.getTBSView();
  // Example: the caller passes 10 bytes and the SignedData embeds 12, so the lengths differ and
  // the result is 3417. When the engine's view points at the caller's own buffer, the memcmp is
  // skipped.
  if (signedContent.length != data.length ||
      (data.length > 0 && signedContent.data != data.data &&
       memcmp(signedContent.data, data.data, size_t(data.length)) != 0))
    return QLT_RECORD(ctx, 3417, "failed to verify SignedData");
  if (certificate && certificateLen) {
    // The certificate whose key verified the first signer, wherever the
    // SignedData placed it among its certificates.
    OctetArray cert;
    rc = engine.getSignedDataCert(engine.getSignerCertIndex(), &cert);
    if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to get Certificate", engine);
    unsigned int n = 0;
    if (give(cert, certificate, &n) != 0)
      return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
    *certificateLen = static_cast<int>(n);
  }
  return 0;
}

QL_EXPORT int QLT_CMS_VerifySignedDataWithContent(_QLT_API_CTX* ctx, unsigned char* content,
                                                  int contentLen, unsigned char* signedData,
                                                  int signedDataLen) {
  // Verification against external content without returning the signer certificate.
  return QLT_CMS_VerifySignedDataWithContent2(ctx, content, contentLen, signedData, signedDataLen,
                                              nullptr, nullptr);
}

QL_EXPORT int QLT_CMS_VerifySignedDataWithHash(_QLT_API_CTX* ctx, int unused, unsigned char* hash,
                                               int hashLen, unsigned char* signedData,
                                               int signedDataLen) {
  (void)unused;
  // The leading int is ignored. The check runs against the hash only, and a failure returns the
  // engine's own code.
  if (ctx == nullptr) return kNoContext;
  if (!has(hash, hashLen) || !has(signedData, signedDataLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input HashData");
  CtSignedData engine;
  OctetArray input(signedData, signedDataLen);
  OctetArray digest(hash, hashLen);
  int rc = engine.verifySignedData2WithHash(input, digest);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to verify SignedData", engine);
  return 0;
}

// Verifies a SignedData that carries its content and hands out both that content and its
// content-type OID as text.
QL_EXPORT int QLT_CMS_VerifySignedDataGetDataOID(_QLT_API_CTX* ctx, unsigned char* signedData,
                                                 int signedDataLen, void** content,
                                                 int* contentLen, void** contentType) {
  if (ctx == nullptr) return kNoContext;
  if (!has(signedData, signedDataLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input SignedData");
  if (content == nullptr || contentLen == nullptr || contentType == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtSignedData engine;
  qltoolkit::OctetView input(signedData, signedDataLen);
  int rc = engine.verifySignedData2(input, qltoolkit::OctetView());
  // Every engine failure is reported as 3417 here, not as the engine's own code.
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, 3417, "failed to verify SignedData", engine);
  const char* oid = engine.getContentsTypeOID();
  // Only the strlen bytes of the OID are copied, so the text goes out without a terminating zero
  // and without a length.
  OctetArray oidText(reinterpret_cast<const unsigned char*>(oid), int(strlen(oid)));
  void* data = nullptr;
  unsigned int n = 0;
  void* text = nullptr;
  // Both copies must succeed. If either fails, the content copy is freed and no output pointer is
  // written.
  if (give(engine.getTBSView(), &data, &n) != 0 || give(oidText, &text, nullptr) != 0) {
    if (data) QLT_API_Free(&data);
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  }
  *content = data;
  *contentLen = static_cast<int>(n);
  *contentType = text;
  return 0;
}

// Verifies (attached) or only takes apart (detached) a SignedData so that
// its certificates are held by the engine.
static int loadCertificates(_QLT_API_CTX* ctx, CtSignedData& engine, OctetArray& input,
                            bool passCode) {
  // A null second argument asks for verification against embedded content. This function treats
  // the engine's 3336 as a detached SignedData.
  int rc = engine.verifySignedData2(input, nullptr);
  if (rc == 3336) {
    // A detached SignedData: its certificates are counted without checking.
    rc = engine.getSignedDataCertCount_NoContent(input);
    if (rc != 0) return QLT_RECORD_ENGINE(ctx, 3417, "failed to verify SignedData", engine);
    return 0;
  }
  if (rc != 0)
    return QLT_RECORD_ENGINE(ctx, passCode ? rc : 3417, "failed to verify SignedData", engine);
  return 0;
}

// Counts the certificates embedded in a SignedData, whether attached or detached.
QL_EXPORT int QLT_CMS_GetCertCountWithSignedData(_QLT_API_CTX* ctx, unsigned char* signedData,
                                                 int signedDataLen, int* count) {
  if (ctx == nullptr) return kNoContext;
  if (!has(signedData, signedDataLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input SignedData");
  if (count == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtSignedData engine;
  OctetArray input(signedData, signedDataLen);
  int rc = loadCertificates(ctx, engine, input, false);
  if (rc != 0) return rc;
  *count = engine.getSignedDataCertCount();
  return 0;
}

// Returns a copy of one embedded certificate, chosen by index.
QL_EXPORT int QLT_CMS_GetCertWithSignedData(_QLT_API_CTX* ctx, int index, unsigned char* signedData,
                                            int signedDataLen, void** certificate,
                                            unsigned int* certificateLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(signedData, signedDataLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input SignedData");
  if (certificate == nullptr || certificateLen == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtSignedData engine;
  OctetArray input(signedData, signedDataLen);
  int rc = loadCertificates(ctx, engine, input, true);
  if (rc != 0) return rc;
  OctetArray cert;
  // index reaches the engine unchecked here, and the engine's code is passed on if it refuses it.
  rc = engine.getSignedDataCert(index, &cert);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to get Certificate", engine);
  if (give(cert, certificate, certificateLen) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

}  // extern "C"

// ---- signed-and-enveloped data ----

namespace {

// One supported signing choice: the sign type the caller passes and the digest OID the engine
// writes for it.
struct SaeSign {
  int signAlg;
  const char* digest;
};

// RSA signers only: the engine signs PKCS#1 v1.5 and has no KCDSA path.
const SaeSign kSaeSign[] = {
    {1112, "1.3.14.3.2.26"},
    {1113, "2.16.840.1.101.3.4.2.1"},
    {1114, "2.16.840.1.101.3.4.2.2"},
    {1115, "2.16.840.1.101.3.4.2.3"},
};

// One supported content cipher: the encAlg the caller passes, the OID handed to the engine, and
// the key id for QLC_GenerateKey.
struct SaeCipher {
  int encAlg;
  const char* oid;
  int keyId;  // QLC_GenerateKey id giving the cipher's key length
};

// An unknown encAlg matches no row here, and the caller rejects it with 3423.
const SaeCipher kSaeCipher[] = {
    {1012, "1.2.840.113549.3.7", 430},
    {1021, "1.2.410.200004.1.3", 440},
    {1022, "1.2.410.200004.1.4", 440},
    {1041, "1.2.410.100001.1.19", 440},
    {1042, "1.2.410.100001.1.20", 440},
};

// Always passed as the signer key algorithm, in line with the RSA-only sign table above.
const char kRsaKey[] = "1.2.840.113549.1.1.1";

// The sign type a signer certificate's own signature algorithm stands for.
int signAlgOfCertificate(const unsigned char* der, int len) {
  // Resolves sign type 1100. A certificate signed with one of the four listed algorithms maps to
  // its row's sign type. Anything else, including an undecodable certificate, returns 1100, which
  // kSaeSign does not hold, so the caller ends in 3423.
  Certificate cert;
  if (decodeCertificate(der, len, cert) != 0 || cert.getSignatureAlgorithm() == nullptr) return 1100;
  static const struct {
    const char* oid;
    int signAlg;
  } kRows[] = {{"1.2.840.113549.1.1.5", 1112},
               {"1.2.840.113549.1.1.11", 1113},
               {"1.2.840.113549.1.1.12", 1114},
               {"1.2.840.113549.1.1.13", 1115}};
  for (const auto& r : kRows)
    if (strcmp(r.oid, cert.getSignatureAlgorithm()) == 0) return r.signAlg;
  return 1100;
}

// Lets each caller of openSaeKey set its own code and messages, so encryption and decryption
// report key-file failures differently.
struct SaeKeyMessages {
  int emptyCode;
  const char* emptyMessage;
  const char* decodeMessage;
};

// The inner key DER of a key file: 3101 when the file does not open, the
// given code when it holds no PrivateKeyInfo, 3111 when that has no key.
int openSaeKey(_QLT_API_CTX* ctx, const unsigned char* password, int passwordLen,
               const unsigned char* keyFile, int keyFileLen, const SaeKeyMessages& m, OctetArray& key) {
  CtEncryptedPrivateKeyInfo engine;
  engine.setPassword(password, passwordLen);
  OctetArray file(keyFile, keyFileLen);
  // A key file the engine cannot take gives 3101 in both callers.
  if (engine.setEncryptedPrivateKeyInfo(file) != 0)
    return QLT_RECORD_ENGINE(ctx, 3101, "failed to decrypt private key", engine);
  // The two callers differ only here: encryption uses 3110 and decryption 3100.
  if (engine.getPrivateKeyInfo().getOctetLength() <= 0)
    return QLT_RECORD(ctx, m.emptyCode, m.emptyMessage);
  PrivateKeyInfo info;
  // A decode failure and an empty inner key share code 3111 and the caller's decode message.
  if (info.doASNDecoding(engine.getPrivateKeyInfo()) != 0 || info.getPrivateKey().getOctetLength() <= 0)
    return QLT_RECORD_ENGINE(ctx, 3111, m.decodeMessage, info);
  key.setOctetValue(info.getPrivateKey());
  return 0;
}

}  // namespace

extern "C" {

// Builds a PKCS#7 SignedAndEnvelopedData from four parts: a fresh content key, the signer's RSA
// key from its key file, the signer certificate and one recipient certificate.
QL_EXPORT int QLT_CMS_SignedAndEnvelopedData(_QLT_API_CTX* ctx, int signAlg, int encAlg,
                                             unsigned char* encCert, int encCertLen,
                                             unsigned char* password, int passwordLen,
                                             unsigned char* signCert, int signCertLen,
                                             unsigned char* signKeyFile, int signKeyFileLen,
                                             unsigned char* data, int dataLen, void** out,
                                             unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(encCert, encCertLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input encrypt certificate");
  if (!has(password, passwordLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input password");
  if (!has(signCert, signCertLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input sign certificate");
  if (!has(signKeyFile, signKeyFileLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input sign private key");
  if (!has(data, dataLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  const SaeCipher* cipher = nullptr;
  // The table's encAlg values are distinct, so at most one row matches. An unknown encAlg leaves
  // cipher null, and that is rejected only after key generation and key opening.
  for (const auto& c : kSaeCipher)
    if (c.encAlg == encAlg) cipher = &c;
  // A fresh content key of the cipher's length (3DES takes 24 bytes).
  int keyLen = 0;
  // Two calls are made. The first, with a null buffer, reports the key length, and the second
  // fills a buffer of that size. An unknown cipher falls back to id 440 so that the size query
  // still runs.
  int rc = QLC_GenerateKey(cipher ? cipher->keyId : 440, nullptr, &keyLen, nullptr, nullptr);
  // Lengths outside 1..64 are refused before any allocation.
  if (rc == 0 && (keyLen <= 0 || keyLen > 64)) rc = kInvalidInput;
  // The block holds the raw content key. A size of at least 1 keeps the allocation non-empty even
  // after a failed length query, and a failed allocation tests false.
  qlt::WipedBlock keyBytes(size_t(keyLen > 0 ? keyLen : 1));
  if (rc == 0 && !keyBytes) rc = kNoMemory;
  if (rc == 0) rc = QLC_GenerateKey(cipher ? cipher->keyId : 440, keyBytes.data(), &keyLen, nullptr, nullptr);
  // Every step above feeds rc, so this one record covers the size query, the range check, the
  // allocation and the generation.
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to generate symmetric key");
  OctetArray contentKey(keyBytes.data(), keyLen);
  OctetArray key;
  rc = openSaeKey(ctx, password, passwordLen, signKeyFile, signKeyFileLen,
                  {3110, "failed to decrypt private key", "failed to decode private key"}, key);
  if (rc != 0) return rc;
  // 1100 means follow the signer certificate. Example: a certificate whose signature algorithm is
  // kSha256Rsa resolves to 1113, and then to the digest kSha256 names.
  if (signAlg == 1100) signAlg = signAlgOfCertificate(signCert, signCertLen);
  const char* digest = nullptr;
  for (const auto& s : kSaeSign)
    if (s.signAlg == signAlg) digest = s.digest;
  // The sign check comes before the cipher check, so when both are unsupported the message names
  // the sign algorithm.
  if (digest == nullptr) return QLT_RECORD(ctx, 3423, "not support sign algorithm");
  if (cipher == nullptr) return QLT_RECORD(ctx, 3423, "not support encrypt algorithm");
  CtSignedAndEnvelopedData engine;
  OctetArray content(data, dataLen);
  OctetArray signer(signCert, signCertLen);
  OctetArray recipient(encCert, encCertLen);
  OctetArray message;
  rc = engine.makeSignedAndEnvelopedData(1, content, contentKey, cipher->oid, digest, kRsaKey, key, signer,
                                         recipient, &message);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to generate signedAndEnvelopedData", engine);
  // When the copy fails, *outLen still receives the message length.
  if (give(message, out, outLen) != 0) {
    *outLen = static_cast<unsigned int>(message.getOctetLength());
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  }
  return 0;
}

// Opens a SignedAndEnvelopedData with the recipient's key file and returns the content, and
// optionally the signer certificate the engine reports.
QL_EXPORT int QLT_CMS_DecSignedAndEnvelopedData2(_QLT_API_CTX* ctx, unsigned char* sae, int saeLen,
                                                 unsigned char* password, int passwordLen,
                                                 unsigned char* cert, int certLen,
                                                 unsigned char* keyFile, int keyFileLen, void** out,
                                                 unsigned int* outLen, void** signerCert,
                                                 unsigned int* signerCertLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(sae, saeLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input SignedAndEnvelopedData");
  if (!has(password, passwordLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input password");
  // Required, but the private key alone opens the message.
  if (!has(cert, certLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");
  if (!has(keyFile, keyFileLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input private key");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  OctetArray key;
  int rc = openSaeKey(ctx, password, passwordLen, keyFile, keyFileLen,
                      {3100, "failed to get private key", "failed to decode PrivateKeyInfo"}, key);
  if (rc != 0) return rc;
  CtSignedAndEnvelopedData engine;
  OctetArray message(sae, saeLen);
  OctetArray plain, signer;
  // The engine decrypts and verifies in one call, and a failure returns its code as it is.
  rc = engine.VerifyAndDecryptData(message, key, &plain, &signer);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to decrypt SignedAndEnvelopedData", engine);
  // The signer certificate is returned only when both of its pointers are given.
  const bool wantSigner = signerCert != nullptr && signerCertLen != nullptr;
  void* signerOut = nullptr;
  unsigned int signerOutLen = 0;
  // The signer certificate is copied first, so that a later failure can free it and leave the
  // caller's signer pointers unwritten.
  if (wantSigner && give(signer, &signerOut, &signerOutLen) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  if (give(plain, out, outLen) != 0) {
    if (signerOut) QLT_API_Free(&signerOut);
    *outLen = static_cast<unsigned int>(plain.getOctetLength());
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  }
  // The signer outputs are written only after the content has been handed out.
  if (wantSigner) {
    *signerCert = signerOut;
    *signerCertLen = signerOutLen;
  }
  return 0;
}

QL_EXPORT int QLT_CMS_DecSignedAndEnvelopedData(_QLT_API_CTX* ctx, unsigned char* sae, int saeLen,
                                                unsigned char* password, int passwordLen,
                                                unsigned char* cert, int certLen, unsigned char* keyFile,
                                                int keyFileLen, void** out, unsigned int* outLen) {
  // Same as the 2 variant, without returning the signer certificate.
  return QLT_CMS_DecSignedAndEnvelopedData2(ctx, sae, saeLen, password, passwordLen, cert, certLen, keyFile,
                                            keyFileLen, out, outLen, nullptr, nullptr);
}

}  // extern "C"
