// Wrapper operations for PKCS#7 signed-and-enveloped data and the HSM
// signature structures.
#include <climits>
#include <cstring>

#include "QLWPQLToolkit.h"
#include "QLWPQLToolkitInternal.h"
#include "QLWTErrorCodes.h"
#include "QLWTLog.h"

namespace qlwtoolkitV2 {

using namespace wrapinternal;

// Wraps the PKI toolkit's PKCS#7 signed-and-enveloped calls, and the HSM helpers that parse a
// signature value or token and move a signer DN between text and DER. Base64 inputs are decoded
// into Decoded holders and checked with CheckSizes. Toolkit outputs sit in ToolkitBuffer objects
// released on every return path, and nonzero toolkit codes go through Failed with a CMS or HSM
// family code. Outputs with several parts are copied out one at a time and scalars are written
// last, so a failing copy leaves the later outputs unchanged.
int QLWPQLToolkit::CMS_SignedAndEnvelopedData(int signType, int cipher, const std::string& recipientCertB64,
                                              const _UString& password, const _UString& signCert,
                                              const _UString& signKey, const std::string& data, std::string& out) {
  if (context_ == nullptr) return NoContext();
  Decoded cert;
  if (int rc = UTIL_Base64Decode(recipientCertB64, &cert.s)) return rc;
  // The plain payload is size-checked here because it is wrapped rather than decoded and is not in
  // the CheckSizes list below. Without this check, Len would turn a length above INT_MAX negative.
  if (data.size() > static_cast<size_t>(INT_MAX)) return OwnError(kErrInvalidInput, kTextInvalidInput);
  _UString bytes;
  bytes.data = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data()));
  bytes.length = static_cast<uint32_t>(data.size());
  if (int rc = CheckSizes({&cert.s, &password, &signCert, &signKey})) return rc;
  ToolkitBuffer sae;
  int rc = QLT_CMS_SignedAndEnvelopedData(context_, signType, cipher, Bytes(cert.s), Len(cert.s), Bytes(password),
                                          Len(password), Bytes(signCert), Len(signCert), Bytes(signKey), Len(signKey),
                                          Bytes(bytes), Len(bytes), sae.v(), sae.un());
  if (rc != 0) return Failed("CMS_SignedAndEnvelopedData", "QLT_CMS_SignedAndEnvelopedData", rc, kEncrypt);
  return UTIL_Base64Encode(sae.data(), static_cast<int>(sae.size()), out);
}

int QLWPQLToolkit::CMS_DecSignedAndEnvelopedData(const std::string& dataB64, const _UString& password,
                                                 const _UString& cert, const _UString& key, _UString* out,
                                                 _UString* signer) {
  if (context_ == nullptr) return NoContext();
  Decoded sae;
  if (int rc = UTIL_Base64Decode(dataB64, &sae.s)) return rc;
  if (int rc = CheckSizes({&sae.s, &password, &cert, &key})) return rc;
  ToolkitBuffer content(true);
  ToolkitBuffer signerCert;
  // When the caller passes no signer, null output pointers ask the toolkit for no signer
  // certificate.
  int rc = QLT_CMS_DecSignedAndEnvelopedData2(context_, Bytes(sae.s), Len(sae.s), Bytes(password), Len(password),
                                              Bytes(cert), Len(cert), Bytes(key), Len(key), content.v(), content.un(),
                                              signer ? signerCert.v() : nullptr, signer ? signerCert.un() : nullptr);
  if (rc != 0) return Failed("CMS_DecSignedAndEnvelopedData", "QLT_CMS_DecSignedAndEnvelopedData", rc, kDecrypt);
  if (signer != nullptr) {
    // A caller who asked for the signer gets an error rather than an empty result when none came
    // back, and out is then not written.
    if (signerCert.empty()) return OwnError(kDecrypt, "SignedAndEnvelopedData has no signer certificate");
    if (int c = CopyOut("CMS_DecSignedAndEnvelopedData", "signer", signerCert.data(), signerCert.size(), signer))
      return c;
  }
  // The signer is copied before the content, so a failed signer copy leaves out untouched.
  return CopyOut("CMS_DecSignedAndEnvelopedData", "out", content.data(), content.size(), out);
}

int QLWPQLToolkit::HSM_ParseHSMSignatureValue(const _UString& value, _UString* toBeSigned, int* algorithm,
                                              std::string& signerDN, std::string& serial, _UString* signature) {
  if (int rc = Ready({&value})) return rc;
  ToolkitBuffer tbs, dn, serialHex, sig;
  int alg = 0;
  int rc = QLT_HSM_ParseHSMSignatureValue(context_, Bytes(value), Len(value), tbs.u(), tbs.n(), &alg, dn.c(),
                                          serialHex.c(), sig.u(), sig.n());
  if (rc != 0) return Failed("HSM_ParseHSMSignatureValue", "QLT_HSM_ParseHSMSignatureValue", rc, kHSMValue);
  // Both byte outputs are copied first; algorithm, signerDN and serial are set only after both
  // copies succeed.
  if (int c = CopyOut("HSM_ParseHSMSignatureValue", "toBeSigned", tbs.data(), tbs.size(), toBeSigned)) return c;
  if (int c = CopyOut("HSM_ParseHSMSignatureValue", "signature", sig.data(), sig.size(), signature)) return c;
  *algorithm = alg;
  // A null DN or serial from the toolkit becomes an empty string rather than leaving the old
  // contents.
  signerDN.assign(dn.data() ? dn.text() : "");
  serial.assign(serialHex.data() ? serialHex.text() : "");
  return 0;
}

int QLWPQLToolkit::HSM_ParseHSMSignatureToken(const _UString& token, const char* driverName, int* digestAlgorithm,
                                              _UString* hash) {
  if (int rc = Ready({&token})) return rc;
  ToolkitBuffer value;
  int alg = 0;
  int rc = QLT_HSM_ParseHSMSignatureToken(context_, Bytes(token), Len(token), driverName, &alg, value.u(), value.n());
  if (rc != 0) return Failed("HSM_ParseHSMSignatureToken", "QLT_HSM_ParseHSMSignatureToken", rc, kHSMToken);
  if (int c = CopyOut("HSM_ParseHSMSignatureToken", "hash", value.data(), value.size(), hash)) return c;
  *digestAlgorithm = alg;
  return 0;
}

int QLWPQLToolkit::HSM_GetSignerDN(const unsigned char* der, int length, char* out, size_t outSize) {
  if (context_ == nullptr) return NoContext();
  ToolkitBuffer text;
  int rc = QLT_HSM_GetSignerDN(context_, der, length, text.c());
  if (rc != 0) return Failed("HSM_GetSignerDN", "QLT_HSM_GetSignerDN", rc, kHSMSignerDN);
  std::string utf8;
  if (text.data() != nullptr)
    if (int c = UTIL_EncodeUTF8(text.text(), utf8)) return c;
  // The caller's buffer holds outSize bytes: a DN that does not fit with its
  // terminator is refused whole, never cut or written past the end.
  if (out == nullptr || utf8.size() >= outSize) {
    // For example, a 10-byte UTF-8 DN with outSize 10 is refused because the terminator needs an
    // 11th byte. With outSize 11 it is copied and out[10] is set to zero. A null DN gives an empty
    // string, which fits whenever outSize is at least 1.
    LOG::WriteLog("QLWPQLToolkit::HSM_GetSignerDN - DN length [%zu], buffer size [%zu]\n", utf8.size(), outSize);
    return OwnError(kBufferTooSmall, kTextBufferTooSmall);
  }
  memcpy(out, utf8.data(), utf8.size());
  out[utf8.size()] = '\0';
  return 0;
}

int QLWPQLToolkit::HSM_PutSignerDN(const char* dn, unsigned char** der, int* length) {
  if (context_ == nullptr) return NoContext();
  ToolkitBuffer name;
  int rc = QLT_HSM_PutSignerDN(context_, dn, name.u(), name.n());
  if (rc != 0) return Failed("HSM_PutSignerDN", "QLT_HSM_PutSignerDN", rc, kHSMSignerDN);
  // The block is zero-filled and two bytes longer than the DER, so the returned data is followed
  // by two zero bytes. The caller owns it and frees it with free, while the toolkit's own buffer
  // is released on return.
  unsigned char* p = static_cast<unsigned char*>(calloc(1, name.size() + 2));
  if (p == nullptr) {
    LOG::WriteLog("QLWPQLToolkit::HSM_PutSignerDN - der length is [%zu], alloc failed\n", name.size());
    return SetQLTMEMError();
  }
  // An empty DER still yields a two-byte zero block with length 0.
  if (name.size() > 0) memcpy(p, name.data(), name.size());
  *der = p;
  *length = static_cast<int>(name.size());
  return 0;
}

}  // namespace qlwtoolkitV2
