// The virtual-ID functions: the VID octets of a certificate object, the
// check of an identity number and random value against a certificate's
// VID, and the same check with the random value enveloped to the
// verifier's key-management certificate.
//
// The enveloped random value arrives from outside, so opening it must not
// tell a sender anything about the RSA block: a block that does not
// decrypt, or that holds no 16-octet key, goes on with a random key, and
// both roads do the same symmetric work and fail alike. Keys, plaintext
// and the random value are wiped on every road.

#include <cstdlib>
#include <cstring>
#include <string>

#include "ASN1/asnBitString.h"
#include "ASN1/asnSequence.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/AttributeTypeAndValue.h"
#include "commonasn/ContentInfo.h"
#include "interface/QLTCertObject.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"
#include "pkcs7/RSAPublicKey.h"
#include "pkcs8/VID.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/GeneralName.h"
#include "rfc3280/GeneralNames.h"
#include "rfc3280/OtherName.h"
#include "rfc3280/SubjectPublicKeyInfo.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/ctVID.h"

using qltoolkit::OctetArray;

namespace {

using qlt::kCertFieldUnreadable;
using qlt::kInvalidInput;
using qlt::kNoCertObject;
using qlt::kNoContext;
using qlt::kNoMemory;

constexpr int kVidMismatch = 3061;
constexpr int kKeyAlgorithm = 3401;
constexpr int kElementCount = 3114;
constexpr int kNoRandom = 3132;
constexpr int kRsaPrivateDecrypt = 31;
constexpr int kSeedCbc = 1022;
constexpr int kPkcs5Padding = 24;
constexpr int kSeedKeyLength = 16;

const char kSubjectAltName[] = "2.5.29.17";
const char kEnvelopedData[] = "1.2.840.113549.1.7.3";
const char kRsaEncryption[] = "1.2.840.113549.1.1.1";

// A failure whose message is the decoder's own trace text.
int recordDecoder(_QLT_API_CTX* ctx, int line, const char* func, int code, CToolkitBase& decoder) {
  TraceText trace = decoder.getDebugMsg();
  std::string message = trace.c_str() ? trace.c_str() : "";
  return qlt::recordFailure(ctx, __FILE__, line, func, code, message.c_str(), std::move(trace));
}

// userInfo of identity data: a SEQUENCE OF whose first AttributeTypeAndValue
// holds the VID. 0 with the VID DER in vid, or 3056 with *message set.
int vidOfUserInfo(OctetArray& userInfo, OctetArray& vid, const char** message, const char* seqMsg,
                  const char* atvMsg, const char* vidMsg) {
  qltoolkit::asnSequence seq;
  if (seq.doASNDecoding(userInfo) != 0) {
    *message = seqMsg;
    return kCertFieldUnreadable;
  }
  AttributeTypeAndValue atv;
  OctetArray content(seq.getTotalValue());
  if (content.getOctetLength() <= 0 || atv.doASNDecoding(content) != 0) {
    *message = atvMsg;
    return kCertFieldUnreadable;
  }
  VID check;
  OctetArray value(atv.getValue());
  if (value.getOctetLength() <= 0 || check.doASNDecoding(value) != 0) {
    *message = vidMsg;
    return kCertFieldUnreadable;
  }
  vid = value;
  return 0;
}

// The VID DER of the last subjectAltName carrying one, walked the way the
// identity check has always walked it. 0 (vid empty when none), or 3056
// with *message set.
int findVid(TBSCertificate& tbs, OctetArray& vid, const char** message) {
  if (!tbs.getExtensionsPresent()) return 0;
  Extensions list;
  if (list.doASNDecoding(tbs.getExtensions()) != 0) {
    *message = "failed to decode certificate extensions";
    return kCertFieldUnreadable;
  }
  for (int i = 0; i < list.getCounter(); ++i) {
    Extension ext;
    if (ext.doASNDecoding(list.getExtension(i)) != 0) {
      *message = "failed to decode certificate extensions";
      return kCertFieldUnreadable;
    }
    const char* id = ext.getExtnID();
    if (id == nullptr || strcmp(id, kSubjectAltName) != 0) continue;
    GeneralNames names;
    if (names.doASNDecoding(ext.getExtnValue()) != 0) {
      *message = "failed to decode certificate Subject Alt Name";
      return kCertFieldUnreadable;
    }
    OctetArray other;
    bool found = false;
    for (int j = 0; j < names.getCounter(); ++j) {
      GeneralName g;
      if (g.doASNDecoding(names.getGeneralName(j)) != 0) {
        *message = "failed to decode certificate Subject Alt Name";
        return kCertFieldUnreadable;
      }
      if (g.getIdentifierName() == otherName) {
        other = g.getChoiceValue();
        found = true;
      }
    }
    if (!found) {
      *message = "failed to get Identifier Name in Subject Alt Name";
      return kCertFieldUnreadable;
    }
    OtherName on;
    if (on.doASNDecoding(other) != 0) {
      *message = "failed to get Other Name in Subject Alt Name";
      return kCertFieldUnreadable;
    }
    identityData identity;
    if (identity.doASNDecoding(on.getValue()) != 0) {
      *message = "failed to get Identify Data in Other Name";
      return kCertFieldUnreadable;
    }
    if (!identity.getUserInfoPresent() || identity.getUserInfo().getOctetLength() <= 0) continue;
    int rc = vidOfUserInfo(identity.getUserInfo(), vid, message,
                           "failed to get Identify Data in Other Name", "failed to decode VID ",
                           "failed to decode VID");
    if (rc != 0) return rc;
  }
  return 0;
}

// Whether the whole envelope is one ContentInfo of envelopedData; anything
// else, a raw block that happens to open like a SEQUENCE included, is the
// raw form.
bool isCmsEnvelope(const unsigned char* envelope, int length) {
  OctetArray der(envelope, length);
  qltoolkit::asnTypeValue whole;
  if (whole.doASNDecoding(der) != 0 || whole.getASNType() != 0x30) return false;
  ContentInfo info;
  if (info.doASNDecoding(der) != 0 || !info.getContentPresent()) return false;
  const char* type = info.getContentType();
  return type != nullptr && strcmp(type, kEnvelopedData) == 0;
}

// The RSA modulus length without sign octets of the key-management
// certificate: the size of the raw envelope's RSA block. 0 or a code.
int kmBlockLength(_QLT_API_CTX* ctx, const unsigned char* kmCertificate, int kmLength, int* k) {
  _CERT_OBJECT* km = nullptr;
  int rc = QLT_CERT_Init(ctx, kmCertificate, kmLength, &km);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed init certificate");
  SubjectPublicKeyInfo spki;
  OctetArray info = qlt::fieldBytes(km->publicKeyInfo);
  RSAPublicKey rsa;
  bool isRsa = spki.doASNDecoding(info) == 0 && spki.getAlgorithm() != nullptr &&
               strcmp(spki.getAlgorithm(), kRsaEncryption) == 0;
  if (isRsa) {
    OctetArray bits(spki.getSubjectPublicKey());
    isRsa = bits.getOctetLength() > 0 && rsa.doASNDecoding(bits) == 0;
  }
  QLT_CERT_Finalize(ctx, &km);
  if (!isRsa) return QLT_RECORD(ctx, kKeyAlgorithm, "Not Support Decrypt Algorithm");
  OctetArray* modulus = rsa.getModulus();
  const unsigned char* p = modulus->getOctetValue();
  int n = modulus->getOctetLength();
  while (n > 0 && *p == 0) {
    ++p;
    --n;
  }
  if (n <= 0) return QLT_RECORD(ctx, kKeyAlgorithm, "Not Support Decrypt Algorithm");
  *k = n;
  return 0;
}

// Frees a core output after wiping it.
void wipeOutput(unsigned char*& p, int n) {
  qlt::wipeFree(p, n > 0 ? size_t(n) : 0);
  p = nullptr;
}

// The random value of a raw envelope: RSA block of k octets, then SEED-CBC
// data under the key it holds. 0 with the value in random, or a code
// recorded in ctx.
int openRawEnvelope(_QLT_API_CTX* ctx, const unsigned char* kmCertificate, int kmLength,
                    const unsigned char* kmKey, int kmKeyLength, const unsigned char* password,
                    int passwordLength, const unsigned char* envelope, int envelopeLength,
                    OctetArray& random) {
  int k = 0;
  int rc = kmBlockLength(ctx, kmCertificate, kmLength, &k);
  if (rc != 0) return rc;
  if (envelopeLength <= k)
    return QLT_RECORD(ctx, kInvalidInput, "failed to decrypt VID(EncryptedDataLen)");

  // The stand-in key is drawn first, so both roads below do the same work.
  // The RSA step reports into a context of its own: its outcome must not
  // reach the caller.
  _QLT_API_CTX scratch;
  unsigned char* standIn = nullptr;
  rc = QLT_CRYPT_GenerateRandom(&scratch, kSeedKeyLength, &standIn);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to generate random");
  unsigned char* opened = nullptr;
  int openedLength = 0;
  int rsa = QLT_CRYPT_AsymmDecryptWithCert(&scratch, kRsaPrivateDecrypt, password, passwordLength,
                                           kmCertificate, kmLength, kmKey, kmKeyLength, envelope,
                                           k, &opened, &openedLength);
  bool usable = rsa == 0 && opened != nullptr && openedLength == kSeedKeyLength;
  unsigned char key[kSeedKeyLength];
  memcpy(key, usable ? opened : standIn, kSeedKeyLength);
  wipeOutput(opened, openedLength);
  wipeOutput(standIn, kSeedKeyLength);

  const unsigned char zeroIv[16] = {};
  _KEY_OBJECT* keyObject = nullptr;
  rc = QLT_CRYPT_SetSymmetricKey(ctx, kSeedCbc, kPkcs5Padding, key, kSeedKeyLength, zeroIv,
                                 sizeof zeroIv, &keyObject);
  qlt::wipe(key, sizeof key);
  if (rc != 0) {
    QLT_CRYPT_DestroyKey(ctx, &keyObject);
    return QLT_RECORD(ctx, rc, "failed to decrypt VID(SetSymmetricKey)");
  }
  unsigned char* plain = nullptr;
  int plainLength = 0;
  rc = QLT_CRYPT_Decrypt(ctx, keyObject, envelope + k, envelopeLength - k, &plain, &plainLength);
  QLT_CRYPT_DestroyKey(ctx, &keyObject);
  if (rc != 0) {
    wipeOutput(plain, plainLength);
    return QLT_RECORD(ctx, rc, "failed to decrypt VID");
  }
  OctetArray content(plain, plainLength);
  wipeOutput(plain, plainLength);

  qltoolkit::asnSequence seq;
  rc = seq.doASNDecoding(content);
  if (rc != 0) return recordDecoder(ctx, __LINE__, __func__, rc, seq);
  if (seq.getCount() != 2) return QLT_RECORD(ctx, kElementCount, "Err get Count");
  OctetArray second(seq.getValue(1));
  qltoolkit::asnBitString bits;
  rc = bits.doASNDecoding(second);
  if (rc != 0) return recordDecoder(ctx, __LINE__, __func__, rc, bits);
  if (bits.getValue().getOctetLength() <= 0)
    return QLT_RECORD(ctx, kNoRandom, "failed to get random");
  random = bits.getValue();
  return 0;
}

// Opens a CMS envelope for the key-management certificate with its key
// file: the content (the random value) in a new block, or the CMS
// function's code (recorded by it).
int openCmsEnvelope(_QLT_API_CTX* ctx, const unsigned char* envelope, int length,
                    const unsigned char* password, int passwordLength,
                    const unsigned char* kmCertificate, int kmLength, const unsigned char* kmKey,
                    int kmKeyLength, unsigned char** content, int* contentLength) {
  void* out = nullptr;
  unsigned int outLength = 0;
  int rc = QLT_CMS_DecEnvelopedData(
      ctx, const_cast<unsigned char*>(envelope), length, const_cast<unsigned char*>(password),
      passwordLength, const_cast<unsigned char*>(kmCertificate), kmLength,
      const_cast<unsigned char*>(kmKey), kmKeyLength, &out, &outLength);
  *content = static_cast<unsigned char*>(out);
  *contentLength = rc == 0 ? int(outLength) : 0;
  if (rc == 0 && out == nullptr) rc = kNoRandom;
  return rc;
}

}  // namespace

QL_EXPORT int QLT_CERT_GetVID(void* context, void* object, int* /*unused*/, unsigned char** vid,
                              int* vidLength) {
  _QLT_API_CTX* ctx = static_cast<_QLT_API_CTX*>(context);
  _CERT_OBJECT* obj = static_cast<_CERT_OBJECT*>(object);
  if (ctx == nullptr) return kNoContext;
  if (obj == nullptr) return QLT_RECORD(ctx, kNoCertObject, qlt::kNoCertObjectMessage);
  const char kAltNames[] = "failed to decode certificate Subject Alternative Names";
  OctetArray der = qlt::fieldBytes(obj->subjectAltName);
  GeneralNames names;
  if (der.getOctetLength() <= 0 || names.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kAltNames, names);
  GeneralName first;
  OctetArray firstDer(names.getGeneralName(0));
  if (firstDer.getOctetLength() <= 0 || first.doASNDecoding(firstDer) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kAltNames, first);
  if (first.getIdentifierName() != otherName)
    return QLT_RECORD(ctx, kCertFieldUnreadable, "failed to get Subject Alternative Names");
  OtherName on;
  identityData identity;
  if (on.doASNDecoding(first.getChoiceValue()) != 0 ||
      identity.doASNDecoding(on.getValue()) != 0)
    return QLT_RECORD(ctx, kCertFieldUnreadable, "failed to get other name");
  OctetArray result;
  if (identity.getUserInfoPresent() && identity.getUserInfo().getOctetLength() > 0) {
    OctetArray vidDer;
    const char* message = nullptr;
    int rc = vidOfUserInfo(identity.getUserInfo(), vidDer, &message,
                           "failed to decode OtherName Identify Data Names",
                           "failed to get Attribute Type And Value", "failed to get VID");
    if (rc != 0) return QLT_RECORD(ctx, rc, message);
    VID v;
    v.doASNDecoding(vidDer);
    result = v.getVirtualID();
  }
  if (qlt::giveOutput(result.getOctetValue(), result.getOctetLength(), vid, vidLength) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

extern "C" {

QL_EXPORT int QLT_CERT_VerifyVID(_QLT_API_CTX* ctx, const unsigned char* certificate,
                                 int certificateLength, const unsigned char* random,
                                 int randomLength, const char* identityNumber) {
  if (ctx == nullptr) return kNoContext;
  if (certificate == nullptr || certificateLength <= 0) return -1;
  OctetArray der(certificate, certificateLength);
  Certificate cert;
  if (cert.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, "failed to decode certificate", cert);
  TBSCertificate tbs;
  if (tbs.doASNDecoding(cert.getTbsCertificate()) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, "failed to decode certificate", tbs);
  OctetArray vid;
  const char* message = nullptr;
  int rc = findVid(tbs, vid, &message);
  if (rc != 0) return QLT_RECORD(ctx, rc, message);

  OctetArray r;
  if (random != nullptr && randomLength > 0) r.setOctetValue(random, randomLength);
  std::string idn = identityNumber ? identityNumber : "";
  ctVID check;
  bool matched = false;
  rc = check.verifyVID(vid, &idn[0], r, &matched);
  if (!idn.empty()) qlt::wipe(&idn[0], idn.size());
  if (rc != 0 || !matched) return QLT_RECORD(ctx, kVidMismatch, "failed to verify VID");
  return 0;
}

QL_EXPORT int QLT_CERT_VerifyEnvelopeVID(_QLT_API_CTX* ctx, const unsigned char* kmCertificate,
                                         int kmCertificateLength,
                                         const unsigned char* kmEncryptedKey, int kmKeyLength,
                                         const unsigned char* password, int passwordLength,
                                         const unsigned char* certificate, int certificateLength,
                                         const unsigned char* envelope, int envelopeLength,
                                         const char* identityNumber) {
  if (ctx == nullptr) return kNoContext;
  // Neither form fits in fewer than two octets.
  if (envelope == nullptr || envelopeLength < 2)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input enveloped VID random");
  OctetArray random;
  int rc = 0;
  if (isCmsEnvelope(envelope, envelopeLength)) {
    unsigned char* content = nullptr;
    int contentLength = 0;
    rc = openCmsEnvelope(ctx, envelope, envelopeLength, password, passwordLength,
                              kmCertificate, kmCertificateLength, kmEncryptedKey, kmKeyLength,
                              &content, &contentLength);
    if (rc == 0) random.setOctetValue(content, contentLength);
    wipeOutput(content, contentLength);
    if (rc != 0) return QLT_RECORD(ctx, rc, "failed to decrypt VID");
  } else {
    rc = openRawEnvelope(ctx, kmCertificate, kmCertificateLength, kmEncryptedKey, kmKeyLength,
                         password, passwordLength, envelope, envelopeLength, random);
    if (rc != 0) return rc;
  }
  rc = QLT_CERT_VerifyVID(ctx, certificate, certificateLength, random.getOctetValue(),
                          random.getOctetLength(), identityNumber);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to verify VID");
  return 0;
}

}  // extern "C"
