// The XML signature operation of the toolkit object: a page's tax invoice
// signed with the selected set.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QLWPQLToolkit.h"
#include "QLWTAPIs.h"
#include "QLWTErrorCodes.h"
#include "QLWTXmlDsig.h"

namespace qlwtoolkitV2 {

namespace {

constexpr int kMediumUsim = 6;
constexpr int kErrUsimCert = 48390000;
// Largest document a page may have signed, as for a signed file: the
// signature step holds a few copies of it at once.
constexpr size_t kMaxDocument = 10240000;

struct FreeText {
  char* text = nullptr;
  ~FreeText() { free(text); }
};

struct OwnedValue {
  _UString u;
  ~OwnedValue() { u.Release(); }
};

}  // namespace

std::string QLWTAPIs::MakeXMLDSIG(int, const std::string& xmlB64, int mode) {
  clearLastError();
  if ((mode != QLWTXmlDsig::kModeInserted && mode != QLWTXmlDsig::kModeElement) || xmlB64.empty()) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  // Refused before decoding too, so no oversized copy is ever made.
  std::vector<unsigned char> bytes;
  if (xmlB64.size() <= (kMaxDocument / 3 + 2) * 4) {
    QLWPQLToolkit wrapper;
    if (DecodeWhole(wrapper, xmlB64, bytes) != 0) return std::string();
  }
  if (bytes.empty() || bytes.size() > kMaxDocument) {
    setLastError(kErrSignDataTooLarge, KoreanErrorText(kErrSignDataTooLarge));
    return std::string();
  }
  // The document is signed and handed back as the page sent it: text that
  // is not UTF-8 (or holds a zero byte, which no XML text does) has no
  // single reading a verifier would share.
  const std::string document(bytes.begin(), bytes.end());
  if (!IsWellFormedUTF8(document)) {
    setLastError(kErrDecodeUTF8, KoreanErrorText(kErrDecodeUTF8));
    return std::string();
  }
  if (document.find('\0') != std::string::npos) {
    setLastError(50010000, KoreanErrorText(50010000), "Failed to read the document.");
    return std::string();
  }
  if (GetStorageMedia() == kMediumUsim) {
    setLastError(kErrUsimCert, KoreanErrorText(kErrUsimCert), kErrNotSupported);
    return std::string();
  }
  QLWPBytesView cert;
  if (GetCurrentUserCert(1, &cert) != 0) return std::string();
  _UString certBytes;
  certBytes.data = const_cast<unsigned char*>(cert.data);
  certBytes.length = cert.length;
  int type = 0;
  {
    QLWPQLToolkit wrapper;
    int rc = wrapper.CERT_Init(certBytes);
    if (rc == 0) rc = wrapper.CERT_GetSignatureAlgorithmType(&type);
    wrapper.CERT_Finalize();
    if (rc != 0) {
      const int code = TakeWrapperError(wrapper);
      setLastError(kErrUnsupportedAlgorithm, KoreanErrorText(kErrUnsupportedAlgorithm), code);
      return std::string();
    }
  }

  QLWTXmlDsig xml;
  FreeText signatureText, signedInfo, signedXml;
  // The signed-info step canonicalises the document itself.
  if (xml.makeXMLSignedInfo(document.c_str(), QLWTXmlDsig::kInvoiceExpression, type, &signatureText.text,
                            &signedInfo.text) != 0) {
    takeLastErrorFrom(xml);
    return std::string();
  }
  _UString toSign;
  toSign.data = reinterpret_cast<unsigned char*>(signedInfo.text);
  toSign.length = static_cast<uint32_t>(strlen(signedInfo.text));
  OwnedValue value;
  if (GenSignatureValue(toSign, &value.u) != 0) return std::string();
  if (xml.makeXMLSignature(mode, document.c_str(), signatureText.text, value.u.data, static_cast<int>(value.u.length),
                           cert.data, static_cast<int>(cert.length), &signedXml.text) != 0) {
    takeLastErrorFrom(xml);
    return std::string();
  }
  return Base64Encoding(signedXml.text);
}

}  // namespace qlwtoolkitV2
