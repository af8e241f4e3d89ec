// Enveloped XML signatures over electronic tax-invoice documents (root
// TaxInvoice in the national tax namespace). The documents are
// canonicalised by libxml2; the reference digest covers the document minus
// the root's start tag, the ExchangedDocument element and earlier
// signatures, which the signature's XPath transform excludes. That digest
// input is made by a text procedure over the canonical document (the
// transform is never evaluated), so a document is signed only when its tree
// is one the procedure reads right, and every signature is checked as a
// verifier would before it is handed out. A fresh object serves each
// signature; failures are its last error.
#pragma once

#include <string>
#include <string_view>

#include "QLWPError.h"

namespace qlwtoolkitV2 {

// One element term of an exclusion expression: the element's name and the
// piece of the document it covers (found false when there is none).
struct QLWTXmlNode {
  std::string name;
  bool found = false;
  std::string piece;
};

class QLWTXmlDsig : public QLWPError {
 public:
  // The expression the signing operation passes.
  static constexpr const char* kInvoiceExpression =
      "not(self:::TaxInvoice | ancestor-or-self:::ExchangedDocument |ancestor-or-self::ds:Signature)";
  // Modes of makeXMLSignature: the document with the signature inserted, or
  // the signature element alone.
  static constexpr int kModeInserted = 0;
  static constexpr int kModeElement = 1;

  // Outputs are calloc'd with two zero bytes after the text; the caller
  // frees them. Each operation returns 0 or the code it recorded.
  int XMLC14N(const char* xml, char** out);
  int ReplaceMsg(const char* text, const char* pattern, const char* replacement, char** out);
  int GetNodeData(const char* document, const char* term, QLWTXmlNode* node);
  // The digest input of a document for an expression not(term | term ...).
  int GetXpathData(const char* document, const char* expression, char** out);
  // The Signature element with its digest filled in (still holding the
  // value and certificate markers) and the canonical SignedInfo to sign,
  // by the signer certificate's signature-algorithm type.
  int makeXMLSignedInfo(const char* document, const char* expression, int signatureType, char** signatureOut,
                        char** signedInfoOut);
  int makeXMLSignature(int mode, const char* document, const char* signatureText, const unsigned char* signature,
                       int signatureLength, const unsigned char* certificate, int certificateLength, char** out);
};

// True when text is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF): a document is signed only as the text it is.
bool IsWellFormedUTF8(std::string_view text);

}  // namespace qlwtoolkitV2
