// Wrapper operations over PKI toolkit functions that libQLToolkit does not
// export yet (CMS enveloped, encrypted and signed-and-enveloped data, the
// certificate object and its getters, the virtual-ID check, the HSM
// structures). Each checks what it can check now and then answers its family
// code with the PKI toolkit's "function not supported" code 1002 recorded,
// so callers follow their ordinary failure path.
#include "QLWPQLToolkit.h"
#include "QLWPQLToolkitCodes.h"

namespace qlwtoolkitV2 {
using namespace wrapcodes;

// Answers for operations whose PKI toolkit calls are not yet available. Each method runs the entry
// checks shown (context, Base64 decoding, input sizes or the certificate object) and then returns
// through NotBuilt with the operation name, the toolkit function name and the family code. No
// output parameter is written by any method, so a caller's outputs are untouched after any return.
// Arguments used only by the missing toolkit call are left unnamed. Decoded inputs are held in
// Decoded objects and released as each method returns.
int QLWPQLToolkit::CMS_EnvelopedData(int, const std::string& recipientCertB64, const std::string&, std::string&) {
  // Without a context the answer is NoContext, whatever the Base64 text holds.
  if (context_ == nullptr) return NoContext();
  Decoded recipientCertB64Bytes;
  // The recipient certificate is decoded so that malformed Base64 fails with the decoder's code
  // before the not-built answer.
  if (int rc = UTIL_Base64Decode(recipientCertB64, &recipientCertB64Bytes.s)) return rc;
  // Only the decoded certificate is size-checked here; the plain string payload and cipher are not
  // examined.
  if (int rc = CheckSizes({&recipientCertB64Bytes.s})) return rc;
  return NotBuilt("CMS_EnvelopedData", "QLT_CMS_EnvelopedData", kEncrypt);
}

int QLWPQLToolkit::CMS_EnvelopedData(int, const std::string& recipientCertB64, const _UString& data, std::string&) {
  if (context_ == nullptr) return NoContext();
  Decoded recipientCertB64Bytes;
  if (int rc = UTIL_Base64Decode(recipientCertB64, &recipientCertB64Bytes.s)) return rc;
  // Here the payload is already a _UString, so it is size-checked along with the decoded
  // certificate.
  if (int rc = CheckSizes({&data, &recipientCertB64Bytes.s})) return rc;
  return NotBuilt("CMS_EnvelopedData", "QLT_CMS_EnvelopedData", kEncrypt);
}

int QLWPQLToolkit::CMS_EnvelopedData(int, const _UString& recipientCert, const _UString& data, std::string&) {
  // Both byte inputs go through Ready before the not-built answer.
  if (int rc = Ready({&recipientCert, &data})) return rc;
  return NotBuilt("CMS_EnvelopedData", "QLT_CMS_EnvelopedData", kEncrypt);
}

int QLWPQLToolkit::CMS_DecEnvelopedData(const std::string& envelopedDataB64, const _UString& password, const _UString& cert, const _UString& key, std::string&) {
  if (context_ == nullptr) return NoContext();
  Decoded envelopedDataB64Bytes;
  if (int rc = UTIL_Base64Decode(envelopedDataB64, &envelopedDataB64Bytes.s)) return rc;
  // The decoded envelope is listed after the caller's password, certificate and key.
  if (int rc = CheckSizes({&password, &cert, &key, &envelopedDataB64Bytes.s})) return rc;
  return NotBuilt("CMS_DecEnvelopedData", "QLT_CMS_DecEnvelopedData", kDecrypt);
}

int QLWPQLToolkit::CMS_GetPubEncryptKeyWithEnvelopedData(const _UString& envelopedData, _UString*) {
  if (int rc = Ready({&envelopedData})) return rc;
  return NotBuilt("CMS_GetPubEncryptKeyWithEnvelopedData", "QLT_CMS_GetPubEncryptKeyWithEnvelopedData", kDecrypt);
}

int QLWPQLToolkit::CMS_DecEnvelopedDataWithEncryptKey2(const _UString& envelopedData, const _UString& contentKey, std::string&) {
  if (int rc = Ready({&envelopedData, &contentKey})) return rc;
  return NotBuilt("CMS_DecEnvelopedDataWithEncryptKey2", "QLT_CMS_DecEnvelopedDataWithEncryptKey2", kDecrypt);
}

int QLWPQLToolkit::CMS_EncryptedData(int, const _UString& password, const _UString& data, _UString*) {
  if (int rc = Ready({&password, &data})) return rc;
  return NotBuilt("CMS_EncryptedData", "QLT_CMS_EncryptedData", kEncrypt);
}

int QLWPQLToolkit::CMS_DecEncryptedData(const _UString& encryptedData, const _UString& password, _UString*) {
  if (int rc = Ready({&encryptedData, &password})) return rc;
  return NotBuilt("CMS_DecEncryptedData", "QLT_CMS_DecEncryptedData", kDecrypt);
}

int QLWPQLToolkit::CMS_SignedAndEnvelopedData(int, int, const std::string& recipientCertB64, const _UString& password, const _UString& signCert, const _UString& signKey, const std::string&, std::string&) {
  if (context_ == nullptr) return NoContext();
  Decoded recipientCertB64Bytes;
  if (int rc = UTIL_Base64Decode(recipientCertB64, &recipientCertB64Bytes.s)) return rc;
  // The plain payload and both selector integers are not examined; only the key material and the
  // decoded recipient certificate are checked.
  if (int rc = CheckSizes({&password, &signCert, &signKey, &recipientCertB64Bytes.s})) return rc;
  return NotBuilt("CMS_SignedAndEnvelopedData", "QLT_CMS_SignedAndEnvelopedData", kEncrypt);
}

int QLWPQLToolkit::CMS_DecSignedAndEnvelopedData(const std::string& dataB64, const _UString& password, const _UString& cert, const _UString& key, _UString*) {
  if (context_ == nullptr) return NoContext();
  Decoded dataB64Bytes;
  if (int rc = UTIL_Base64Decode(dataB64, &dataB64Bytes.s)) return rc;
  if (int rc = CheckSizes({&password, &cert, &key, &dataB64Bytes.s})) return rc;
  return NotBuilt("CMS_DecSignedAndEnvelopedData", "QLT_CMS_DecSignedAndEnvelopedData", kDecrypt);
}

int QLWPQLToolkit::CERT_VerifyVID(const _UString& cert, const _UString& random, const char*) {
  if (int rc = Ready({&cert, &random})) return rc;
  // idNumber is not examined.
  return NotBuilt("CERT_VerifyVID", "QLT_CERT_VerifyVID", kVerifyVID);
}

int QLWPQLToolkit::CERT_Init(const _UString& cert) {
  if (int rc = Ready({&cert})) return rc;
  // No certificate object is created here, so certObject_ keeps its value and the getters below
  // still answer through NeedCert.
  return NotBuilt("CERT_Init", "QLT_CERT_Init", kCertObject);
}

int QLWPQLToolkit::CERT_GetSubjectDN(std::string&) {
  // Every getter runs NeedCert before NotBuilt, so without an object NeedCert's answer is returned
  // instead of the not-built answer.
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetSubjectDN", "QLT_CERT_GetSubjectDN", kSubjectDN);
}

int QLWPQLToolkit::CERT_GetDerSubjectDN(_UString&) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetDerSubjectDN", "QLT_CERT_GetDerSubjectDN", kSubjectDN);
}

int QLWPQLToolkit::CERT_GetSerial(std::string&) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetSerial", "QLT_CERT_GetSerial", kSerial);
}

int QLWPQLToolkit::CERT_GetKeyUsage(std::string&) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetKeyUsage", "QLT_CERT_GetKeyUsage", kSerial);
}

int QLWPQLToolkit::CERT_GetSignatureAlgorithm(std::string&) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetSignatureAlgorithm", "QLT_CERT_GetSignatureAlgorithm", kSignatureAlgorithm);
}

int QLWPQLToolkit::CERT_GetSignatureAlgorithmType(int*) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetSignatureAlgorithmType", "QLT_CERT_GetSignatureAlgorithmType", kSignatureAlgorithm);
}

int QLWPQLToolkit::CERT_GetSubjectKeyIdentifier(std::string&) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetSubjectKeyIdentifier", "QLT_CERT_GetSubjectKeyIdentifier", kSubjectKeyId);
}

int QLWPQLToolkit::CERT_GetPublicKeyInfo(std::string&) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetPublicKeyInfo", "QLT_CERT_GetPublicKeyInfo", kPublicKey);
}

int QLWPQLToolkit::CERT_GetPublicKeyInfo_Bin(_UString*) {
  if (int rc = NeedCert()) return rc;
  // The missing function recorded is QLT_CERT_GetPublicKeyInfo, the same toolkit call named by the
  // text getter.
  return NotBuilt("CERT_GetPublicKeyInfo_Bin", "QLT_CERT_GetPublicKeyInfo", kPublicKey);
}

int QLWPQLToolkit::CERT_GetPublicKeyAlgorithm(std::string&) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetPublicKeyAlgorithm", "QLT_CERT_GetPublicKeyAlgorithm", kCertText);
}

int QLWPQLToolkit::CERT_GetAuthorityKeyIdentifier(std::string&) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetAuthorityKeyIdentifier", "QLT_CERT_GetAuthorityKeyIdentifier", kCertText);
}

int QLWPQLToolkit::CERT_GetAuthorityKeyIdentifierInfo(std::string&) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetAuthorityKeyIdentifierInfo", "QLT_CERT_GetAuthorityKeyIdentifierInfo", kCertText);
}

int QLWPQLToolkit::CERT_GetAuthorityKeyIdentifierSerial(std::string&) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetAuthorityKeyIdentifierSerial", "QLT_CERT_GetAuthorityKeyIdentifierSerial", kCertText);
}

int QLWPQLToolkit::CERT_GetIssuerDn(std::string&) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetIssuerDn", "QLT_CERT_GetIssuerDN", kCertText);
}

int QLWPQLToolkit::CERT_GetCertPolicy(std::string&) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetCertPolicy", "QLT_CERT_GetCertPolicy", kCertText);
}

int QLWPQLToolkit::CERT_GetCertValidityNotBefore(std::string&) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetCertValidityNotBefore", "QLT_CERT_GetCertValidityNotBefore", kCertText);
}

int QLWPQLToolkit::CERT_GetCertValidityNotAfter(std::string&) {
  if (int rc = NeedCert()) return rc;
  return NotBuilt("CERT_GetCertValidityNotAfter", "QLT_CERT_GetCertValidityNotAfter", kCertText);
}

int QLWPQLToolkit::CERT_GetCertValidityExpireDays(int*) {
  if (int rc = NeedCert()) return rc;
  // days is not written, so callers must not read it after this nonzero return.
  return NotBuilt("CERT_GetCertValidityExpireDays", "QLT_CERT_GetCertValidityExpireDays", kExpireDays);
}

int QLWPQLToolkit::CERT_GetCertValidityIssuedDays(int*, int*) {
  if (int rc = NeedCert()) return rc;
  // Neither days nor seconds is written.
  return NotBuilt("CERT_GetCertValidityIssuedDays", "QLT_CERT_GetCertValidityIssuedDays", kIssuedDays);
}

int QLWPQLToolkit::HSM_ParseHSMSignatureValue(const _UString& value, _UString*, int*, std::string&, std::string&, _UString*) {
  // Only the value is checked; the algorithm, DN, serial and byte outputs keep their prior
  // contents.
  if (int rc = Ready({&value})) return rc;
  return NotBuilt("HSM_ParseHSMSignatureValue", "QLT_HSM_ParseHSMSignatureValue", kHSMValue);
}

int QLWPQLToolkit::HSM_ParseHSMSignatureToken(const _UString& token, const char*, int*, _UString*) {
  // driverName is not examined, and neither digestAlgorithm nor hash is written.
  if (int rc = Ready({&token})) return rc;
  return NotBuilt("HSM_ParseHSMSignatureToken", "QLT_HSM_ParseHSMSignatureToken", kHSMToken);
}

int QLWPQLToolkit::HSM_GetSignerDN(const unsigned char*, int, char*, size_t) {
  // The DER input and caller buffer are not examined, so out is left exactly as passed.
  if (context_ == nullptr) return NoContext();
  return NotBuilt("HSM_GetSignerDN", "QLT_HSM_GetSignerDN", kHSMSignerDN);
}

int QLWPQLToolkit::HSM_PutSignerDN(const char*, unsigned char**, int*) {
  // der and length are not set, so a caller must not read or free *der after this return.
  if (context_ == nullptr) return NoContext();
  return NotBuilt("HSM_PutSignerDN", "QLT_HSM_PutSignerDN", kHSMSignerDN);
}

// Returns 0 unconditionally, so teardown code can call it in any wrapper state.
int QLWPQLToolkit::CERT_Finalize() {
  // No certificate object can exist yet: nothing to release.
  certObject_ = nullptr;
  return 0;
}

}  // namespace qlwtoolkitV2
