// Wrapper operations over the certificate object (field 2 of the wrapper)
// and the virtual-ID check. A getter without an object answers 42030000
// with that code recorded.
#include "QLWPQLToolkit.h"
#include "QLWPQLToolkitInternal.h"

namespace qlwtoolkitV2 {

using namespace wrapinternal;

// Wraps the PKI toolkit's certificate object: CERT_Init parses a certificate into certObject_
// under context_, the getters each read one field from that object, and CERT_Finalize releases it.
// Every getter first goes through NeedCert. It then calls the toolkit with a ToolkitBuffer, which
// QLT_API_Free releases on every return path, and reports a nonzero toolkit code through Failed
// with a family code. Getters that copy the toolkit's text unchanged share CertText and pass the
// toolkit function as a pointer. The DN, binary and numeric getters are written out because they
// convert the result or return other types. CERT_VerifyVID works on a certificate passed in, not
// on certObject_.
int QLWPQLToolkit::CERT_Init(const _UString& cert) {
  // Inputs are checked before the current object is touched, so a refused call leaves the previous
  // certificate object in place.
  if (int rc = Ready({&cert})) return rc;
  // Calling CERT_Init again replaces the object: the old one is finalized first. The pointer is
  // then cleared, so if the parse below fails the getters see a null object rather than the
  // released one.
  if (certObject_ != nullptr) QLT_CERT_Finalize(context_, &certObject_);
  certObject_ = nullptr;
  int rc = QLT_CERT_Init(context_, Bytes(cert), Len(cert), &certObject_);
  if (rc != 0) return Failed("CERT_Init", "QLT_CERT_Init", rc, kCertObject);
  return 0;
}

// Can be called any number of times. With no object it only clears the pointer and returns 0. With
// no context it also only clears the pointer, so no toolkit release is attempted.
int QLWPQLToolkit::CERT_Finalize() {
  if (certObject_ != nullptr && context_ != nullptr) QLT_CERT_Finalize(context_, &certObject_);
  certObject_ = nullptr;
  return 0;
}

// Shared body of the plain text getters. op and function name the wrapper and toolkit calls for
// the error record, get is the toolkit getter, and family is the code reported on failure. A null
// string from the toolkit still counts as success, and out then keeps its previous contents.
int QLWPQLToolkit::CertText(const char* op, const char* function, int (*get)(_QLT_API_CTX*, _CERT_OBJECT*, char**),
                            int family, std::string& out) {
  if (int rc = NeedCert()) return rc;
  ToolkitBuffer text;
  int rc = get(context_, certObject_, text.c());
  if (rc != 0) return Failed(op, function, rc, family);
  if (text.data() != nullptr) out.assign(text.text());
  return 0;
}

int QLWPQLToolkit::CERT_GetSubjectDN(std::string& out) {
  if (int rc = NeedCert()) return rc;
  ToolkitBuffer text;
  int rc = QLT_CERT_GetSubjectDN(context_, certObject_, text.c());
  if (rc != 0) return Failed("CERT_GetSubjectDN", "QLT_CERT_GetSubjectDN", rc, kSubjectDN);
  if (text.data() == nullptr) return 0;
  // Unlike CertText, the subject DN passes through UTIL_EncodeUTF8, and that call's result becomes
  // the return code. A null DN returns 0 with out untouched.
  return UTIL_EncodeUTF8(text.text(), out);
}

int QLWPQLToolkit::CERT_GetDerSubjectDN(_UString& out) {
  if (int rc = NeedCert()) return rc;
  ToolkitBuffer der;
  int rc = QLT_CERT_GetDerSubjectDN(context_, certObject_, der.u(), der.n());
  if (rc != 0) return Failed("CERT_GetDerSubjectDN", "QLT_CERT_GetDerSubjectDN", rc, kSubjectDN);
  // An empty DER result returns 0 without calling CopyOut, so out keeps its prior value.
  if (der.empty()) return 0;
  return CopyOut("CERT_GetDerSubjectDN", "out", der.data(), der.size(), &out);
}

int QLWPQLToolkit::CERT_GetSerial(std::string& out) {
  return CertText("CERT_GetSerial", "QLT_CERT_GetSerial", QLT_CERT_GetSerial, kSerial, out);
}

int QLWPQLToolkit::CERT_GetKeyUsage(std::string& out) {
  return CertText("CERT_GetKeyUsage", "QLT_CERT_GetKeyUsage", QLT_CERT_GetKeyUsage, kSerial, out);
}

int QLWPQLToolkit::CERT_GetSignatureAlgorithm(std::string& out) {
  return CertText("CERT_GetSignatureAlgorithm", "QLT_CERT_GetSignatureAlgorithm", QLT_CERT_GetSignatureAlgorithm,
                  kSignatureAlgorithm, out);
}

int QLWPQLToolkit::CERT_GetSignatureAlgorithmType(int* type) {
  if (int rc = NeedCert()) return rc;
  int t = 0;
  int rc = QLT_CERT_GetSignatureAlgorithmType(context_, certObject_, &t);
  // type is written only after the toolkit succeeds; on failure the caller's value stays as it
  // was.
  if (rc != 0)
    return Failed("CERT_GetSignatureAlgorithmType", "QLT_CERT_GetSignatureAlgorithmType", rc, kSignatureAlgorithm);
  *type = t;
  return 0;
}

int QLWPQLToolkit::CERT_GetSubjectKeyIdentifier(std::string& out) {
  return CertText("CERT_GetSubjectKeyIdentifier", "QLT_CERT_GetSubjectKeyIdentifier", QLT_CERT_GetSubjectKeyIdentifier,
                  kSubjectKeyId, out);
}

int QLWPQLToolkit::CERT_GetPublicKeyInfo(std::string& out) {
  return CertText("CERT_GetPublicKeyInfo", "QLT_CERT_GetPublicKeyInfo", QLT_CERT_GetPublicKeyInfo, kPublicKey, out);
}

int QLWPQLToolkit::CERT_GetPublicKeyInfo_Bin(_UString* out) {
  if (int rc = NeedCert()) return rc;
  ToolkitBuffer text;
  int rc = QLT_CERT_GetPublicKeyInfo(context_, certObject_, text.c());
  if (rc != 0) return Failed("CERT_GetPublicKeyInfo_Bin", "QLT_CERT_GetPublicKeyInfo", rc, kPublicKey);
  if (text.data() == nullptr) return 0;
  ToolkitBuffer bytes;
  // The toolkit hands back the key info as a hex string, which is converted to bytes in a second
  // buffer. For example, the text "0A1B" becomes the two bytes 0x0A 0x1B. A conversion failure is
  // reported under kHexConvert, not kPublicKey.
  rc = QLT_UTIL_HexStringToBin(text.text(), bytes.u(), bytes.n());
  if (rc != 0) return Failed("CERT_GetPublicKeyInfo_Bin", "QLT_UTIL_HexStringToBin", rc, kHexConvert);
  return CopyOut("CERT_GetPublicKeyInfo_Bin", "out", bytes.data(), bytes.size(), out);
}

int QLWPQLToolkit::CERT_GetPublicKeyAlgorithm(std::string& out) {
  return CertText("CERT_GetPublicKeyAlgorithm", "QLT_CERT_GetPublicKeyAlgorithm", QLT_CERT_GetPublicKeyAlgorithm,
                  kCertText, out);
}

int QLWPQLToolkit::CERT_GetAuthorityKeyIdentifier(std::string& out) {
  return CertText("CERT_GetAuthorityKeyIdentifier", "QLT_CERT_GetAuthorityKeyIdentifier",
                  QLT_CERT_GetAuthorityKeyIdentifier, kCertText, out);
}

int QLWPQLToolkit::CERT_GetAuthorityKeyIdentifierInfo(std::string& out) {
  return CertText("CERT_GetAuthorityKeyIdentifierInfo", "QLT_CERT_GetAuthorityKeyIdentifierInfo",
                  QLT_CERT_GetAuthorityKeyIdentifierInfo, kCertText, out);
}

int QLWPQLToolkit::CERT_GetAuthorityKeyIdentifierSerial(std::string& out) {
  if (int rc = NeedCert()) return rc;
  ToolkitBuffer text;
  // Written out rather than routed through CertText because this toolkit getter takes an extra
  // integer argument before its output.
  int rc = QLT_CERT_GetAuthorityKeyIdentifierSerial(context_, certObject_, 1, text.c());
  if (rc != 0)
    return Failed("CERT_GetAuthorityKeyIdentifierSerial", "QLT_CERT_GetAuthorityKeyIdentifierSerial", rc, kCertText);
  if (text.data() != nullptr) out.assign(text.text());
  return 0;
}

int QLWPQLToolkit::CERT_GetIssuerDn(std::string& out) {
  return CertText("CERT_GetIssuerDn", "QLT_CERT_GetIssuerDN", QLT_CERT_GetIssuerDN, kCertText, out);
}

int QLWPQLToolkit::CERT_GetCertPolicy(std::string& out) {
  return CertText("CERT_GetCertPolicy", "QLT_CERT_GetCertPolicy", QLT_CERT_GetCertPolicy, kCertText, out);
}

int QLWPQLToolkit::CERT_GetCertValidityNotBefore(std::string& out) {
  return CertText("CERT_GetCertValidityNotBefore", "QLT_CERT_GetCertValidityNotBefore",
                  QLT_CERT_GetCertValidityNotBefore, kCertText, out);
}

int QLWPQLToolkit::CERT_GetCertValidityNotAfter(std::string& out) {
  return CertText("CERT_GetCertValidityNotAfter", "QLT_CERT_GetCertValidityNotAfter", QLT_CERT_GetCertValidityNotAfter,
                  kCertText, out);
}

int QLWPQLToolkit::CERT_GetCertValidityExpireDays(int* days) {
  if (int rc = NeedCert()) return rc;
  int d = 0;
  int rc = QLT_CERT_GetCertValidityExpireDays(context_, certObject_, &d);
  if (rc != 0) return Failed("CERT_GetCertValidityExpireDays", "QLT_CERT_GetCertValidityExpireDays", rc, kExpireDays);
  *days = d;
  return 0;
}

int QLWPQLToolkit::CERT_GetCertValidityIssuedDays(int* days, int* seconds) {
  if (int rc = NeedCert()) return rc;
  int d = 0, s = 0;
  // Both values come from one toolkit call and are written to the caller only after it succeeds,
  // so on failure neither output changes.
  int rc = QLT_CERT_GetCertValidityIssuedDays(context_, certObject_, &d, &s);
  if (rc != 0) return Failed("CERT_GetCertValidityIssuedDays", "QLT_CERT_GetCertValidityIssuedDays", rc, kIssuedDays);
  *days = d;
  *seconds = s;
  return 0;
}

int QLWPQLToolkit::CERT_VerifyVID(const _UString& cert, const _UString& random, const char* idNumber) {
  if (int rc = Ready({&cert, &random})) return rc;
  // Uses the certificate and random passed in, not certObject_, so no CERT_Init is needed.
  // idNumber goes to the toolkit as given.
  int rc = QLT_CERT_VerifyVID(context_, Bytes(cert), Len(cert), Bytes(random), Len(random), idNumber);
  if (rc != 0) return Failed("CERT_VerifyVID", "QLT_CERT_VerifyVID", rc, kVerifyVID);
  return 0;
}

}  // namespace qlwtoolkitV2
