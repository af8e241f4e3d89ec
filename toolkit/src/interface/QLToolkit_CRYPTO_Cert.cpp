// The certificate half of the cryptography family: signing data or a
// digest with the key of a certificate (the user's encrypted key file and
// its password), verifying signature values against a certificate, and RSA
// encryption to a certificate's key and decryption with its key file. The
// algorithm follows the certificate; every call builds its certificate,
// key-file and structure objects and releases them before it returns.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ASN1/asnInteger.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnOctetString.h"
#include "ASN1/asnSequence.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/DigestInfo.h"
#include "interface/QLTAsymmetric.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"
#include "pkcs58/CtEncryptedPrivateKeyInfo.h"
#include "pkcs58/PrivateKeyStructures.h"
#include "pkcs7/RSAPublicKey.h"
#include "rfc3280/Certificate.h"
#include "util/CComUTIL.h"

using qltoolkit::CComUTIL;
using qltoolkit::OctetArray;

namespace {

using qlt::kInvalidInput;
using qlt::kNoContext;
using qlt::kNoMemory;

// Codes this file reports through QLT_RECORD when a step fails. Each one names the step that
// failed. Wherever a function passes rc through, the core's own code is reported instead.
constexpr int kCertUnreadableInEngine = 3056;
constexpr int kKeyFileUnopened = 3101;
constexpr int kUndecodable = 3107;
constexpr int kNoPrivateKey = 3116;
constexpr int kPasswordRefused = 3127;
constexpr int kSignAlgorithm = 3326;
constexpr int kKeyAlgorithm = 3401;
constexpr int kHashUnknown = 3411;
constexpr int kDigestUnopened = 3414;
constexpr int kSignatureMismatch = 3417;
constexpr int kDigestFailed = 3418;

// Scheme codes handed to the core. kRsaPrivate goes with operations under the key file's private
// key and kRsaPublic with operations under the certificate's public key. kRsaOaep is accepted by
// both encrypt and decrypt, and kKcdsaSha256 is the signature id that every KCDSA key signs and
// verifies under.
constexpr int kRsaPrivate = 31;
constexpr int kRsaPublic = 32;
constexpr int kRsaOaep = 33;
constexpr int kKcdsaSha256 = 704;

// Each is compared whole against the certificate's subject key algorithm OID to pick the EC or
// KCDSA path; any other OID takes the RSA path.
const char kEcPublicKeyOid[] = "1.2.840.10045.2.1";
const char kKcdsaOid[] = "1.2.410.200004.1.21";

// The pointer must be non-null with at least one byte; a zero or negative length counts as missing
// input, so empty data is refused rather than signed or encrypted.
bool has(const unsigned char* p, int n) { return p != nullptr && n >= 1; }

// Curve codes of the named curves a certificate's EC key may carry.
int curveCode(const char* oid) {
  // Only an exact string match counts. 0 means the curve is unknown, and certAlgorithm turns that
  // into kSignAlgorithm.
  if (strcmp(oid, "1.3.132.0.33") == 0) return 38;
  if (strcmp(oid, "1.2.840.10045.3.1.7") == 0) return 39;
  if (strcmp(oid, "1.3.132.0.34") == 0) return 47;
  return 0;
}

// The core's signature id, scheme or curve code and domain parameters for
// signing (or verifying) with the key of cert under signType. 0, or 3326
// with *message set.
struct CertAlgorithm {
  // Stays 0 until certAlgorithm succeeds, and is passed as the core's signature id.
  int signatureId = 0;
  // Holds the scheme code for RSA and KCDSA keys and the curve code for EC keys.
  int code = 0;
  // Filled only on the KCDSA path; on every other path it stays empty and the core receives a zero
  // length.
  OctetArray params;
};

int certAlgorithm(Certificate& cert, int signType, bool signing, CertAlgorithm& out,
                  const char** message) {
  // The key OID picks the path. The certificate's own signature algorithm OID, mapped together
  // with signType, gives the signature id on the non-KCDSA paths.
  std::string keyOid = cert.getSubjectKeyAlgorithmOID();
  std::string signatureOid = cert.getSignatureAlgorithm();
  // KCDSA returns before VX_GetSignAlgorithm runs, so signType has no effect for it and its id is
  // fixed to kKcdsaSha256.
  if (keyOid == kKcdsaOid) {
    out.signatureId = kKcdsaSha256;
    out.code = signing ? kRsaPrivate : kRsaPublic;
    out.params.setOctetValue(cert.getSubjectKeyAlgorithmParams());
    return 0;
  }
  int scheme = 0;
  // A failed mapping stops every non-KCDSA key, EC keys included, before the key type is looked
  // at.
  if (CComUTIL::VX_GetSignAlgorithm(signatureOid.c_str(), signType, &out.signatureId, &scheme) !=
      0) {
    *message = "not support signature algorithm";
    return kSignAlgorithm;
  }
  // For EC keys the scheme from VX_GetSignAlgorithm is dropped, and the curve code takes its place
  // in code.
  if (keyOid == kEcPublicKeyOid) {
    int curve = curveCode(cert.getSubjectKeyAlgorithmEccCurveOID());
    if (curve == 0) {
      *message = "not support Ecc curve";
      return kSignAlgorithm;
    }
    out.code = curve;
    return 0;
  }
  // Signing turns the public scheme into the private one and leaves any other scheme as mapped.
  // Scheme 32 gives 31 when signing and stays 32 when verifying, while scheme 33 stays 33 either
  // way.
  out.code = signing && scheme == kRsaPublic ? kRsaPrivate : scheme;
  return 0;
}

// The RSA key type (511..514) of a certificate's key and the key itself
// (the RSAPublicKey DER); 3401 for any other key. EC keys have no RSA
// encryption: the core would take them to the raw ECDSA primitive.
int rsaKeyType(Certificate& cert, OctetArray& subjectKey, int* keyType) {
  // subjectKey is filled before any check, so callers hold the key bytes even when 3401 comes
  // back.
  std::string keyOid = cert.getSubjectKeyAlgorithmOID();
  subjectKey.setOctetValue(cert.getSubjectKey());
  RSAPublicKey rsa;
  (void)rsa.doASNDecoding(subjectKey);
  // The key OID and the modulus length read from the decoded key choose the type. A failed lookup
  // and a type outside 511..514 both give kKeyAlgorithm.
  if (CComUTIL::VX_GetASYMMAlgorithm(keyOid.c_str(), rsa.getModulus()->getOctetLength(),
                                     keyType) != 0 ||
      *keyType < 511 || *keyType > 514)
    return kKeyAlgorithm;
  return 0;
}

// Returns the decoder's own result. Every caller here treats any nonzero value as failure and
// records its own code.
int decodeCertificate(const unsigned char* der, int length, Certificate& cert) {
  OctetArray bytes(der, length);
  return cert.doASNDecoding(bytes);
}

// Opens the user's key file. These functions leave the caller's mode as
// they found it, and their own signing or decryption runs in that mode.
int openKeyFile(CtEncryptedPrivateKeyInfo& engine, const unsigned char* der, int length) {
  // The engine must already hold the password; every caller calls setPassword before this.
  OctetArray file(der, length);
  return engine.openKeepingApprovedMode(file);
}

// Whether the opened block is exactly the DER DigestInfo of the digest
// under the hash OID, its parameters NULL or absent. A reader that stops
// at the end of the DigestInfo, or skips over parameters, leaves room for
// bytes a forger chooses freely; with a small public exponent a cube root
// then gives a signature for any data without the private key.
bool isWholeDigestInfo(const OctetArray& block, const char* hashOid, const unsigned char* digest,
                       int digestLength) {
  // Two candidates are tried in turn, first without the NULL parameter and then with it; a match
  // with either one decides.
  for (int withNull = 0; withNull < 2; ++withNull) {
    qltoolkit::asnObjectIdentifier oid;
    // An OID the encoder refuses can never match, so the block is rejected.
    if (oid.setOIDValue(hashOid) != 0) return false;
    qltoolkit::asnSequence algorithm;
    algorithm.addValue(oid.doASNEncoding());
    if (withNull) {
      const unsigned char null[] = {0x05, 0x00};
      algorithm.addValue(OctetArray(null, 2));
    }
    qltoolkit::asnOctetString octets;
    octets.setValue(digest, digestLength);
    qltoolkit::asnSequence info;
    info.addValue(algorithm.doASNEncoding());
    info.addValue(octets.doASNEncoding());
    OctetArray& der = info.doASNEncoding();
    // The lengths are compared first, so memcmp never reads past either buffer, and a block with
    // even one trailing byte fails.
    if (der.getOctetLength() == block.getOctetLength() &&
        memcmp(der.getOctetValue(), block.getOctetValue(), size_t(der.getOctetLength())) == 0)
      return true;
  }
  return false;
}

// A code of the crypto core in the hexadecimal form of the messages.
std::string withCode(const char* text, int code) {
  // snprintf cuts the text to fit 96 bytes. The code prints as unsigned hex, so 255 gives "text
  // (ff)" and -1 gives "text (ffffffff)".
  char buf[96];
  snprintf(buf, sizeof buf, "%s (%x)", text, static_cast<unsigned>(code));
  return buf;
}

}  // namespace

extern "C" {

QL_EXPORT int QLT_CRYPT_GenSignatureValue(_QLT_API_CTX* ctx, int signType,
                                          const unsigned char* password, int passwordLength,
                                          const unsigned char* certificate, int certificateLength,
                                          const unsigned char* encryptedKey,
                                          int encryptedKeyLength, const unsigned char* data,
                                          int length, unsigned char** signature,
                                          int* signatureLength) {
  // Without a context nothing can be recorded, so kNoContext is returned bare; every later failure
  // is recorded in ctx.
  if (ctx == nullptr) return kNoContext;
  if (!has(password, passwordLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certiicate password");
  if (!has(certificate, certificateLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");
  if (!has(encryptedKey, encryptedKeyLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input privatekey");
  if (!has(data, length)) return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  if (signature == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (signatureLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  // The certificate is decoded and its algorithm chosen before the key file is opened, so an
  // unsupported certificate fails before the password is tried.
  Certificate cert;
  if (decodeCertificate(certificate, certificateLength, cert) != 0)
    return QLT_RECORD_ENGINE(ctx, kUndecodable, "failed to decode Sign Certificate", cert);
  CertAlgorithm alg;
  const char* message = nullptr;
  int rc = certAlgorithm(cert, signType, true, alg, &message);
  if (rc != 0) return QLT_RECORD(ctx, rc, message);

  CtEncryptedPrivateKeyInfo engine;
  // The password has to be set before openKeyFile, which opens the key file with it.
  if (engine.setPassword(password, passwordLength) != 0)
    return QLT_RECORD_ENGINE(ctx, kPasswordRefused, "failed to set private key password", engine);
  if (openKeyFile(engine, encryptedKey, encryptedKeyLength) != 0)
    return QLT_RECORD_ENGINE(ctx, kKeyFileUnopened, "failed to set EncryptedPrivateKeyInfo",
                             engine);
  PrivateKeyInfo info;
  // engine.getPrivateKeyInfo is read only after openKeyFile has succeeded.
  if (info.doASNDecoding(engine.getPrivateKeyInfo()) != 0)
    return QLT_RECORD_ENGINE(ctx, kUndecodable, "failed to get PrivateKeyInfo", info);
  OctetArray key;
  // The wrapping applies only when the certificate's key is KCDSA and the private key is
  // non-empty; an empty key falls through to the kNoPrivateKey check.
  if (std::string(cert.getSubjectKeyAlgorithmOID()) == kKcdsaOid &&
      info.getPrivateKey().getOctetLength() > 0) {
    // KCDSA keys reach the core as SEQUENCE { version, key }.
    qltoolkit::asnInteger version;
    version.setIntValue(info.getVersion());
    OctetArray content(version.doASNEncoding());
    content + info.getPrivateKey();
    qltoolkit::asnSequence seq;
    seq.setValue(content);
    key.setOctetValue(seq.doASNEncoding());
  } else {
    key.setOctetValue(info.getPrivateKey());
  }
  // Guards both branches: an empty key from either one is refused before the core sees it.
  if (key.getOctetLength() <= 0) return QLT_RECORD(ctx, kNoPrivateKey, "failed to get PrivateKey");
  // coreOutput runs the core through the lambda, which receives an output buffer and a pointer to
  // its length. The result goes out through signature and signatureLength, and a nonzero result is
  // recorded as is.
  rc = qlt::coreOutput(
      [&](unsigned char* b, int* n) {
        return QLC_Sign(alg.signatureId, alg.code, key.getOctetValue(), key.getOctetLength(),
                        alg.params.getOctetValue(), alg.params.getOctetLength(), data, length, b,
                        n, 0);
      },
      signature, signatureLength, false);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to sign data");
  return 0;
}

QL_EXPORT int QLT_CRYPT_GenSignatureValueWithDigest(
    _QLT_API_CTX* ctx, const unsigned char* password, int passwordLength,
    const unsigned char* certificate, int certificateLength, const unsigned char* encryptedKey,
    int encryptedKeyLength, int hashId, const unsigned char* digest, int digestLength,
    unsigned char** signature, int* signatureLength) {
  if (ctx == nullptr) return kNoContext;
  if (!has(password, passwordLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certiicate password");
  if (!has(certificate, certificateLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");
  if (!has(encryptedKey, encryptedKeyLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input privatekey");
  // hashId below 1 and an empty digest are refused here; a digest of any other length is wrapped
  // as given.
  if (hashId < 1 || !has(digest, digestLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  if (signature == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (signatureLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  // Zeroed 32-byte buffer that VX_GetHASHAlgorithm fills with the hash OID text, which
  // setDigestAlgorithm then reads.
  char hashOid[32] = {};
  if (CComUTIL::VX_GetHASHAlgorithm(hashId, hashOid) != 0)
    return QLT_RECORD(ctx, kHashUnknown, "invalid input hash algorithm");
  DigestInfo digestInfo;
  digestInfo.setDigestAlgorithm(hashOid);
  OctetArray digestBytes(digest, digestLength);
  digestInfo.setDigest(digestBytes);
  // block is the DER DigestInfo that the private-key operation below turns into the signature. It
  // is built before the key file is opened.
  OctetArray block(digestInfo.doASNEncoding());

  CtEncryptedPrivateKeyInfo engine;
  // Unlike the other functions here, a refused password returns the engine's own code, not
  // kPasswordRefused.
  int rc = engine.setPassword(password, passwordLength);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to set password", engine);
  if (openKeyFile(engine, encryptedKey, encryptedKeyLength) != 0)
    return QLT_RECORD_ENGINE(ctx, kKeyFileUnopened, "failed to decrypt private key", engine);
  PrivateKeyInfo info;
  rc = info.doASNDecoding(engine.getPrivateKeyInfo());
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to decrypt private key info", info);
  OctetArray& key = info.getPrivateKey();
  // An empty key is reported here as kInvalidInput, not kNoPrivateKey. No KCDSA wrapping happens
  // on this path; the key goes to the core exactly as PrivateKeyInfo holds it.
  if (key.getOctetLength() <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input privatekey");

  // The PKCS#1 v1.5 block of the DigestInfo under the private key; the
  // certificate gives the key size (and is read only now, after the key
  // file opened).
  Certificate cert;
  OctetArray subjectKey;
  int keyType = 0;
  // A certificate that fails to decode and a key outside types 511..514 both end in the same
  // recorded message, and only rc tells them apart.
  if (decodeCertificate(certificate, certificateLength, cert) != 0) {
    rc = kCertUnreadableInEngine;
  } else {
    rc = rsaKeyType(cert, subjectKey, &keyType);
  }
  if (rc == 0)
    rc = qlt::coreOutput(
        [&](unsigned char* b, int* n) {
          // kRsaPrivate with the private key performs the signing operation on the DigestInfo
          // block, and keyType from the certificate sets the key size.
          return QLC_AsymmEncrypt(keyType, kRsaPrivate, key.getOctetValue(), key.getOctetLength(),
                                  block.getOctetValue(), block.getOctetLength(), b, n, 0);
        },
        signature, signatureLength, false);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to make asymmEncrypt with privateKey");
  return 0;
}

QL_EXPORT int QLT_CRYPT_VerifySignatureValue(_QLT_API_CTX* ctx, int signType,
                                             const unsigned char* certificate,
                                             int certificateLength, const unsigned char* data,
                                             int length, const unsigned char* signature,
                                             int signatureLength) {
  if (ctx == nullptr) return kNoContext;
  if (!has(certificate, certificateLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");
  if (!has(data, length)) return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  if (!has(signature, signatureLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input signature value");
  Certificate cert;
  if (decodeCertificate(certificate, certificateLength, cert) != 0)
    return QLT_RECORD_ENGINE(ctx, kUndecodable, "failed to decode Sign Certificate", cert);
  CertAlgorithm alg;
  const char* message = nullptr;
  // signing is false here, so a kRsaPublic scheme stays public and a KCDSA key gets kRsaPublic.
  int rc = certAlgorithm(cert, signType, false, alg, &message);
  if (rc != 0) return QLT_RECORD(ctx, rc, message);
  // The raw subject key bytes go to the core for every key type, together with whatever params
  // certAlgorithm left for that key.
  OctetArray subjectKey(cert.getSubjectKey());
  rc = QLC_Verify(alg.signatureId, alg.code, subjectKey.getOctetValue(),
                  subjectKey.getOctetLength(), alg.params.getOctetValue(),
                  alg.params.getOctetLength(), data, length, signature, signatureLength, 0);
  // The core's result is recorded as is, so a bad signature comes back with the core's own code.
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to verify signature value");
  return 0;
}

QL_EXPORT int QLT_CRYPT_VerifySignatureValue_NoAlgorithmInfo(
    _QLT_API_CTX* ctx, const unsigned char* certificate, int certificateLength,
    const unsigned char* data, int length, const unsigned char* signature, int signatureLength) {
  if (ctx == nullptr) return kNoContext;
  if (!has(certificate, certificateLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");
  if (!has(data, length)) return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  if (!has(signature, signatureLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input signature value");
  Certificate cert;
  if (decodeCertificate(certificate, certificateLength, cert) != 0)
    return QLT_RECORD_ENGINE(ctx, kUndecodable, "failed to decode Certificate", cert);

  // The signed block under the public key: a DigestInfo.
  OctetArray subjectKey;
  int keyType = 0;
  unsigned char* opened = nullptr;
  int openedLength = 0;
  // Only RSA keys of types 511..514 pass. The hash is taken from inside the signature rather than
  // from any caller argument.
  int rc = rsaKeyType(cert, subjectKey, &keyType);
  if (rc == 0)
    rc = qlt::coreOutput(
        [&](unsigned char* b, int* n) {
          return QLC_AsymmDecrypt(keyType, kRsaPublic, subjectKey.getOctetValue(),
                                  subjectKey.getOctetLength(), signature, signatureLength, b, n);
        },
        &opened, &openedLength, false);
  // A non-RSA key and a failed public-key operation both end here as kDigestUnopened, with the
  // inner code shown in hex in the text.
  if (rc != 0) {
    std::string text = withCode("failed to decrypt encryptedDigest", rc);
    return QLT_RECORD(ctx, kDigestUnopened, text.c_str());
  }
  // The block is copied before the core's buffer is freed, so opened must not be used after
  // QLT_API_Free.
  OctetArray block(opened, openedLength);
  QLT_API_Free(reinterpret_cast<void**>(&opened));
  DigestInfo digestInfo;
  if (digestInfo.doASNDecoding(block) != 0)
    return QLT_RECORD_ENGINE(ctx, kUndecodable, "failed to decode DigestInfo", digestInfo);

  // Old peers still sign with MD5; the digest named by the block is used.
  int hashId = 0;
  // computedLength goes in as the 64-byte buffer size and comes back as the digest length.
  unsigned char computed[64];
  int computedLength = sizeof computed;
  rc = CComUTIL::VX_GetHASHAlgorithm(digestInfo.getDigestAlgorithm(), &hashId);
  // An unknown hash becomes kHashUnknown. Like a failed digest, it is reported as kDigestFailed
  // with the inner code in the text.
  if (rc != 0) rc = kHashUnknown;
  if (rc == 0) rc = QLC_Digest(hashId, data, length, computed, &computedLength);
  if (rc != 0) {
    std::string text = withCode("failed to generate digest", rc);
    return QLT_RECORD(ctx, kDigestFailed, text.c_str());
  }
  OctetArray& carried = digestInfo.getDigest();
  // Three checks run in order. The carried digest must match in length, then in bytes, and the
  // whole block must equal one of the two exact encodings, so hidden or trailing bytes fail even
  // when the digest matches.
  if (carried.getOctetLength() != computedLength ||
      memcmp(carried.getOctetValue(), computed, size_t(computedLength)) != 0 ||
      !isWholeDigestInfo(block, digestInfo.getDigestAlgorithm(), computed, computedLength))
    return QLT_RECORD(ctx, kSignatureMismatch, "failed to verify signature");
  return 0;
}

QL_EXPORT int QLT_CRYPT_AsymmEncryptWithCert(_QLT_API_CTX* ctx, int mode,
                                             const unsigned char* certificate,
                                             int certificateLength, const unsigned char* data,
                                             int length, unsigned char** out, int* outLength) {
  if (ctx == nullptr) return kNoContext;
  if (!has(certificate, certificateLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certiicate");
  if (!has(data, length)) return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  // Only kRsaPublic and kRsaOaep are accepted for encryption, and mode reaches the core unchanged.
  if (mode != kRsaPublic && mode != kRsaOaep)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input asymmetric encrypt mode");
  if (out == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (outLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  Certificate cert;
  if (decodeCertificate(certificate, certificateLength, cert) != 0)
    return QLT_RECORD_ENGINE(ctx, kUndecodable, "failed to decode KmCertificate", cert);
  OctetArray subjectKey;
  int keyType = 0;
  // Every rsaKeyType failure, EC and other non-RSA keys included, is reported here as
  // kKeyAlgorithm.
  if (rsaKeyType(cert, subjectKey, &keyType) != 0)
    return QLT_RECORD(ctx, kKeyAlgorithm, "Not Support Encrypt Algorithm");
  int rc = qlt::coreOutput(
      [&](unsigned char* b, int* n) {
        return QLC_AsymmEncrypt(keyType, mode, subjectKey.getOctetValue(),
                                subjectKey.getOctetLength(), data, length, b, n, 0);
      },
      out, outLength, false);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to asymmetric encrypt");
  return 0;
}

QL_EXPORT int QLT_CRYPT_AsymmDecryptWithCert(_QLT_API_CTX* ctx, int mode,
                                             const unsigned char* password, int passwordLength,
                                             const unsigned char* certificate,
                                             int certificateLength,
                                             const unsigned char* encryptedKey,
                                             int encryptedKeyLength, const unsigned char* data,
                                             int length, unsigned char** out, int* outLength) {
  if (ctx == nullptr) return kNoContext;
  if (!has(password, passwordLength) || !has(certificate, certificateLength) ||
      !has(encryptedKey, encryptedKeyLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input certiicate or prikey");
  if (!has(data, length)) return QLT_RECORD(ctx, kInvalidInput, "invalid input encrypted data");
  // Only kRsaPrivate and kRsaOaep are accepted. mode reaches the core unchanged, and the private
  // key from the file is used for both.
  if (mode != kRsaPrivate && mode != kRsaOaep)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input asymmetric decrypt mode");
  if (out == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (outLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  // The key file is opened and checked before the certificate is decoded; the certificate is read
  // only for its key type.
  CtEncryptedPrivateKeyInfo engine;
  if (engine.setPassword(password, passwordLength) != 0)
    return QLT_RECORD_ENGINE(ctx, kPasswordRefused, "failed to set private key password", engine);
  if (openKeyFile(engine, encryptedKey, encryptedKeyLength) != 0)
    return QLT_RECORD_ENGINE(ctx, kKeyFileUnopened, "failed to set EncryptedPrivateKeyInfo",
                             engine);
  PrivateKeyInfo info;
  if (info.doASNDecoding(engine.getPrivateKeyInfo()) != 0)
    return QLT_RECORD_ENGINE(ctx, kUndecodable, "failed to get PrivateKeyInfo", info);
  OctetArray& key = info.getPrivateKey();
  if (key.getOctetLength() <= 0) return QLT_RECORD(ctx, kNoPrivateKey, "failed to get PrivateKey");
  Certificate cert;
  if (decodeCertificate(certificate, certificateLength, cert) != 0)
    return QLT_RECORD_ENGINE(ctx, kUndecodable, "failed to decode Certificate", cert);
  OctetArray subjectKey;
  int keyType = 0;
  if (rsaKeyType(cert, subjectKey, &keyType) != 0)
    return QLT_RECORD(ctx, kKeyAlgorithm, "Not Support Decrypt Algorithm");
  int rc = qlt::coreOutput(
      [&](unsigned char* b, int* n) {
        return QLC_AsymmDecrypt(keyType, mode, key.getOctetValue(), key.getOctetLength(), data,
                                length, b, n);
      },
      out, outLength, true);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to asymmetric decrypt");
  return 0;
}

}  // extern "C"
