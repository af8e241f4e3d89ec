// One fuzz input through the XML signer: the first byte picks the mode,
// the rest is a page's document. Whatever the bytes, canonicalisation, the
// digest input, the signed-info and the signature steps end with a code,
// and a signature step with a value no key made is never answered with
// success.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "QLWTXmlDsig.h"

namespace xmldsigfuzz {

inline int run(const uint8_t* data, size_t size) {
  using qlwtoolkitV2::QLWTXmlDsig;
  if (size == 0) return 0;
  const int mode = data[0] & 1;
  const std::string document(reinterpret_cast<const char*>(data + 1), size - 1);  // zero-terminated copy
  QLWTXmlDsig xml;
  char* canonical = nullptr;
  if (xml.XMLC14N(document.c_str(), &canonical) == 0) {
    char* input = nullptr;
    if (xml.GetXpathData(canonical, QLWTXmlDsig::kInvoiceExpression, &input) != 0 || input == nullptr) abort();
    free(input);
    free(canonical);
  }
  char* input = nullptr;
  if (xml.GetXpathData(document.c_str(), QLWTXmlDsig::kInvoiceExpression, &input) == 0) free(input);
  // The signed-info step walks the parsed tree to decide whether the text
  // procedure covers it.
  char* signatureText = nullptr;
  char* signedInfo = nullptr;
  if (xml.makeXMLSignedInfo(document.c_str(), QLWTXmlDsig::kInvoiceExpression, 1113, &signatureText, &signedInfo) ==
      0) {
    free(signatureText);
    free(signedInfo);
  }
  static const char kSignature[] =
      "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo><ds:Reference>"
      "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"></ds:DigestMethod>"
      "<ds:DigestValue>47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=</ds:DigestValue></ds:Reference>"
      "</ds:SignedInfo><ds:SignatureValue>$$sign$$</ds:SignatureValue><ds:KeyInfo><ds:X509Data>"
      "<ds:X509Certificate>$$Cert$$</ds:X509Certificate></ds:X509Data></ds:KeyInfo></ds:Signature>";
  static const unsigned char kValue[] = {0x01, 0x02, 0x03, 0x04};
  static const unsigned char kCert[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  char* out = nullptr;
  if (xml.makeXMLSignature(mode, document.c_str(), kSignature, kValue, sizeof kValue, kCert, sizeof kCert, &out) == 0)
    abort();
  free(out);
  return 0;
}

}  // namespace xmldsigfuzz
