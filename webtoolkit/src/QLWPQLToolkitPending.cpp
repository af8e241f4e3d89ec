// Wrapper operations over PKI toolkit functions that libQLToolkit does not
// export yet (signed-and-enveloped data, the HSM structures). Each checks what it can check now and then answers its
// family code with the PKI toolkit's "function not supported" code 1002 recorded, so callers follow their ordinary
// failure path.
#include "QLWPQLToolkit.h"
#include "QLWPQLToolkitInternal.h"

namespace qlwtoolkitV2 {
using namespace wrapinternal;

int QLWPQLToolkit::CMS_SignedAndEnvelopedData(int, int, const std::string& recipientCertB64, const _UString& password,
                                              const _UString& signCert, const _UString& signKey, const std::string&,
                                              std::string&) {
  if (context_ == nullptr) return NoContext();
  Decoded recipientCertB64Bytes;
  if (int rc = UTIL_Base64Decode(recipientCertB64, &recipientCertB64Bytes.s)) return rc;
  if (int rc = CheckSizes({&password, &signCert, &signKey, &recipientCertB64Bytes.s})) return rc;
  return NotBuilt("CMS_SignedAndEnvelopedData", "QLT_CMS_SignedAndEnvelopedData", kEncrypt);
}

int QLWPQLToolkit::CMS_DecSignedAndEnvelopedData(const std::string& dataB64, const _UString& password,
                                                 const _UString& cert, const _UString& key, _UString*) {
  if (context_ == nullptr) return NoContext();
  Decoded dataB64Bytes;
  if (int rc = UTIL_Base64Decode(dataB64, &dataB64Bytes.s)) return rc;
  if (int rc = CheckSizes({&password, &cert, &key, &dataB64Bytes.s})) return rc;
  return NotBuilt("CMS_DecSignedAndEnvelopedData", "QLT_CMS_DecSignedAndEnvelopedData", kDecrypt);
}

int QLWPQLToolkit::HSM_ParseHSMSignatureValue(const _UString& value, _UString*, int*, std::string&, std::string&,
                                              _UString*) {
  if (int rc = Ready({&value})) return rc;
  return NotBuilt("HSM_ParseHSMSignatureValue", "QLT_HSM_ParseHSMSignatureValue", kHSMValue);
}

int QLWPQLToolkit::HSM_ParseHSMSignatureToken(const _UString& token, const char*, int*, _UString*) {
  if (int rc = Ready({&token})) return rc;
  return NotBuilt("HSM_ParseHSMSignatureToken", "QLT_HSM_ParseHSMSignatureToken", kHSMToken);
}

int QLWPQLToolkit::HSM_GetSignerDN(const unsigned char*, int, char*, size_t) {
  if (context_ == nullptr) return NoContext();
  return NotBuilt("HSM_GetSignerDN", "QLT_HSM_GetSignerDN", kHSMSignerDN);
}

int QLWPQLToolkit::HSM_PutSignerDN(const char*, unsigned char**, int*) {
  if (context_ == nullptr) return NoContext();
  return NotBuilt("HSM_PutSignerDN", "QLT_HSM_PutSignerDN", kHSMSignerDN);
}

}  // namespace qlwtoolkitV2
