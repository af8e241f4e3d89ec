// The HSM family (signer names between text and DER, the HSM signature
// value and token taken apart) and the certification-request family (a
// PKCS#10 request built in two calls around a signature made elsewhere).
// Each function checks its inputs, runs its structure or engine on the
// stack and copies the results out.

#include <cstdlib>
#include <cstring>
#include <string>

#include "commonasn/AttributeTypeAndValue.h"
#include "interface/QLTCertObject.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"
#include "pkcs10/CtCertificationRequest.h"
#include "pkcs11/HsmSignature.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/RDNSequence.h"
#include "rfc3280/RelativeDistinguishedName.h"
#include "util/CComUTIL.h"

using qltoolkit::OctetArray;

namespace {

using qlt::kInvalidInput;
using qlt::kNoContext;
using qlt::kNoMemory;

// Longest signer-name text taken by QLT_HSM_PutSignerDN.
constexpr size_t kMaxDnText = 1023;

// The pointer must be non-null with a positive length; an empty buffer counts as missing input.
bool has(const unsigned char* p, int n) { return p != nullptr && n > 0; }

// Requests text.size() bytes through qlt::newOutput and copies the characters in. On allocation
// failure *out is left as it was and kNoMemory is returned.
int giveText(const std::string& text, char** out) {
  unsigned char* b = qlt::newOutput(text.size());
  if (b == nullptr) return kNoMemory;
  if (!text.empty()) memcpy(b, text.data(), text.size());
  *out = reinterpret_cast<char*>(b);
  return 0;
}

// One attribute as label and value; an attribute of a type without a label
// gives an empty field.
int attributeText(OctetArray& atvDer, std::string& out) {
  // A decode failure returns the decoder's code and leaves out untouched.
  AttributeTypeAndValue atv;
  int rc = atv.doASNDecoding(atvDer);
  if (rc != 0) return rc;
  const char* label = CCertUtil::DnLabel(atv.getType());
  // A type with no label returns success with out unchanged. nameText passes a fresh string, so
  // that field comes out empty while its separators still appear.
  if (label == nullptr) return 0;
  char* value = nullptr;
  OctetArray& v = atv.getValue();
  rc = CCertUtil::DirectoryStringToStr(v.getOctetValue(), v.getOctetLength(), &value);
  if (rc != 0) return rc;
  // Label and value are joined with nothing between them, so any separator must come from the
  // label text itself. The converted value is released with free once it has been copied.
  out = std::string(label) + value;
  free(value);
  return 0;
}

// Maps one signature algorithm OID to the code that QLT_HSM_ParseHSMSignatureValue hands out.
struct SignatureCode {
  const char* oid;
  int code;
};

// Searched in order with whole-string compares. Each OID appears only once, so the order does not
// change the result.
const SignatureCode kSignatureCodes[] = {
    {"1.2.840.113549.1.1.1", 510},   {"1.2.840.113549.1.1.4", 1111},
    {"1.2.840.113549.1.1.5", 1112},  {"1.2.840.113549.1.1.11", 1113},
    {"1.2.840.113549.1.1.12", 1114}, {"1.2.840.113549.1.1.13", 1115},
    {"1.2.410.200004.1.8", 707},     {"1.2.410.200004.1.9", 702},
    {"1.2.410.200004.1.27", 704},
};

// The text is built in a local string and copied out only on success, so *text is untouched when
// decoding fails.
int GetSignerDN(OctetArray& der, char** text) {
  if (text == nullptr) return kInvalidInput;
  std::string built;
  int rc = qlt::nameText(der, built);
  return rc != 0 ? rc : giveText(built, text);
}

// The signature code of a signature algorithm OID, the whole OID compared;
// 3409 for any other.
int GetSignatureAlgorithmType(const char* oid, int* code) {
  // A null OID skips the search, and *code is written only on a match.
  if (oid != nullptr)
    for (const SignatureCode& s : kSignatureCodes)
      if (strcmp(s.oid, oid) == 0) {
        *code = s.code;
        return 0;
      }
  return 3409;
}

}  // namespace

extern "C" {

QL_EXPORT int QLT_HSM_PutSignerDN(_QLT_API_CTX* ctx, const char* dnText, unsigned char** out,
                                  int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (dnText == nullptr || dnText[0] == '\0')
    return QLT_RECORD(ctx, kInvalidInput, "invalid input Value");
  // strnlen reads at most 1024 bytes, so a text of exactly 1023 characters passes and anything
  // longer fails without being scanned past that bound.
  if (strnlen(dnText, kMaxDnText + 1) > kMaxDnText)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input Value(too long dn)");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  OctetArray der;
  // Every named part must reach the Name: a part passed over would name
  // another signer.
  if (RDNSequence::makeRDNSequence2Whole(dnText, &der) != 0)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input Value");
  *outLen = der.getOctetLength();
  unsigned char* b = nullptr;
  int n = 0;
  // giveOutput copies the DER into memory handed to the caller. Its length reached outLen already,
  // so n is not used.
  if (qlt::giveOutput(der.getOctetValue(), der.getOctetLength(), &b, &n) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to memory alloc(makeRDNSequence)");
  *out = b;
  return 0;
}

QL_EXPORT int QLT_HSM_GetSignerDN(_QLT_API_CTX* ctx, const unsigned char* der, int derLen,
                                  char** dnText) {
  if (ctx == nullptr) return kNoContext;
  if (!has(der, derLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input Value");
  if (dnText == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  OctetArray name(der, derLen);
  // Every failure from GetSignerDN, whether the decoder's code or kNoMemory, is reported as 3107.
  if (GetSignerDN(name, dnText) != 0) return QLT_RECORD(ctx, 3107, "failed to decode SignerDN");
  return 0;
}

QL_EXPORT int QLT_HSM_ParseHSMSignatureValue(_QLT_API_CTX* ctx, const unsigned char* der, int derLen,
                                             unsigned char** toBeSigned, int* toBeSignedLen,
                                             int* signAlgorithm, char** signerDN, char** serialHex,
                                             unsigned char** signature, int* signatureLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(der, derLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input Signature Value");
  if (toBeSigned == nullptr || toBeSignedLen == nullptr || signAlgorithm == nullptr ||
      signerDN == nullptr || serialHex == nullptr || signature == nullptr || signatureLen == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  OctetArray input(der, derLen);
  HsmVerify value;
  // The outputs are filled in order below, so a failure part way through returns with the earlier
  // outputs already handed over.
  if (value.doASNDecoding(input) != 0)
    return QLT_RECORD_ENGINE(ctx, 3107, "failed to decode HSMSignatureValue", value);
  OctetArray& tbs = value.getToBeSigned();
  if (qlt::giveOutput(tbs.getOctetValue(), tbs.getOctetLength(), toBeSigned, toBeSignedLen) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to decode HSMSignatureValue(getToBeSigned)");
  // A signature OID missing from kSignatureCodes gives 3409 internally and is reported as 3107.
  if (GetSignatureAlgorithmType(value.getSignatureAlgorithm(), signAlgorithm) != 0)
    return QLT_RECORD(ctx, 3107, "failed to decode HSMSignatureValue(getSignatureAlgorithm)");
  if (GetSignerDN(value.getSignerDN(), signerDN) != 0)
    return QLT_RECORD(ctx, 3107, "failed to decode HSMSignatureValue(getSignerDN)");
  OctetArray& serial = value.getSerialNumber();
  // The serial number goes out as hex text, and any failure in that conversion is reported as
  // kNoMemory.
  if (QLT_UTIL_BinToHexString(serial.getOctetValue(), serial.getOctetLength(), serialHex) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to decode HSMSignatureValue(getSerialNumber)");
  OctetArray& sig = value.getSignature();
  if (qlt::giveOutput(sig.getOctetValue(), sig.getOctetLength(), signature, signatureLen) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to decode HSMSignatureValue(getSignature)");
  return 0;
}

QL_EXPORT int QLT_HSM_ParseHSMSignatureToken(_QLT_API_CTX* ctx, const unsigned char* der, int derLen,
                                             const char* driverName, int* hashAlgorithm,
                                             unsigned char** hashValue, int* hashValueLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(der, derLen) || driverName == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input SignautreToken value");
  if (hashAlgorithm == nullptr || hashValue == nullptr || hashValueLen == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  OctetArray input(der, derLen);
  HsmSignatureToken token;
  if (token.doASNDecoding(input) != 0)
    return QLT_RECORD_ENGINE(ctx, 3107, "failed to decode SignautreToken value", token);
  // The digest algorithm and hash value are read only after findDriverName accepts driverName; a
  // name the token does not hold stops here.
  if (token.findDriverName(driverName) != 0)
    return QLT_RECORD_ENGINE(ctx, 3107, "failed to decode SignautreToken value(findDriverName)",
                             token);
  // When the OID has no hash id, VX_GetHASHAlgorithm's own code is recorded as is.
  int rc = qltoolkit::CComUTIL::VX_GetHASHAlgorithm(token.getDigestAlgorithm(), hashAlgorithm);
  if (rc != 0)
    return QLT_RECORD(ctx, rc, "failed to decode SignautreToken value(getDigestAlgorithm)");
  OctetArray& hash = token.getHashValue();
  if (qlt::giveOutput(hash.getOctetValue(), hash.getOctetLength(), hashValue, hashValueLen) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to decode SignautreToken value(getHashValue)");
  return 0;
}

QL_EXPORT int QLT_PKCS10_GenCertificationRequestInfo(_QLT_API_CTX* ctx, const unsigned char* publicKey,
                                                     int publicKeyLen, const char* subjectDN,
                                                     int keyType, unsigned char** out, int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(publicKey, publicKeyLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input PublicKey");
  if (subjectDN == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input SubjectDN");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtCertificationRequest engine;
  OctetArray key(publicKey, publicKeyLen);
  OctetArray info;
  // kInvalidInput from the engine is kept as an input error from the caller; any other nonzero
  // result becomes 3670.
  int rc = engine.GenCertificationRequestInfo(key, subjectDN, keyType, &info);
  // A subject text that does not name its subject whole is the caller's input.
  if (rc == kInvalidInput)
    return QLT_RECORD_ENGINE(ctx, kInvalidInput, "invalid input SubjectDN", engine);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, 3670, "faild make CertificationRequestInfo", engine);
  // The DER CertificationRequestInfo returned here is what gets signed elsewhere. It then comes
  // back, with that signature, to QLT_PKCS10_GenCertificationRequest.
  if (qlt::giveOutput(info.getOctetValue(), info.getOctetLength(), out, outLen) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_PKCS10_GenCertificationRequest(_QLT_API_CTX* ctx, const unsigned char* requestInfo,
                                                 int requestInfoLen, int signAlgorithm,
                                                 const unsigned char* signature, int signatureLen,
                                                 unsigned char** out, int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(requestInfo, requestInfoLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input CertificationRequestInfo");
  if (!has(signature, signatureLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input Signature");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtCertificationRequest engine;
  OctetArray info(requestInfo, requestInfoLen);
  OctetArray sig(signature, signatureLen);
  OctetArray request;
  // signAlgorithm reaches the engine as given. Any engine failure is reported as 3670 with the
  // engine's detail attached.
  if (engine.GenCertificationRequest(info, signAlgorithm, sig, &request) != 0)
    return QLT_RECORD_ENGINE(ctx, 3670, "faild make CertificationRequest", engine);
  if (qlt::giveOutput(request.getOctetValue(), request.getOctetLength(), out, outLen) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

}  // extern "C"

namespace qlt {

// The text grows with the name: a long name is written whole. An empty
// Name gives an empty text.
int nameText(OctetArray& der, std::string& out) {
  Name name;
  int rc = name.doASNDecoding(der);
  if (rc != 0) return rc;
  std::string built;
  // RDNs are read from last to first, so DER order A, B, C comes out as the text of C, then B,
  // then A. RDNs are joined with "," and the attributes within one RDN with "+".
  for (int i = name.getCounter() - 1; i >= 0; --i) {
    RelativeDistinguishedName rdn;
    if ((rc = rdn.doASNDecoding(name.getRelativeDistinguishedName(i))) != 0) return rc;
    // A comma goes before every RDN except the first one written, which is the last one in DER
    // order.
    if (i != name.getCounter() - 1) built += ",";
    for (int j = 0; j < rdn.getCounter(); ++j) {
      std::string part;
      if ((rc = attributeText(rdn.getAttributeTypeAndValue(j), part)) != 0) return rc;
      if (j > 0) built += "+";
      built += part;
    }
  }
  // out is assigned only after every RDN has decoded, so a failure leaves the caller's string
  // unchanged.
  out = built;
  return 0;
}

}  // namespace qlt
