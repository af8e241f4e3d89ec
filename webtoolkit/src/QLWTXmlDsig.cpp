#include "QLWTXmlDsig.h"

#include <libxml/c14n.h>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "QLWPQLToolkit.h"
#include "QLWTErrorCodes.h"

namespace qlwtoolkitV2 {

namespace {

constexpr int kErrXmlInput = 50010000;
constexpr int kErrXmlNode = 50020000;
constexpr int kHashSha1 = 220;
constexpr int kHashSha256 = 221;
// The PKI toolkit's signature type whose hash follows the certificate: the
// one the selected set signs with, so the one its signatures verify with.
constexpr int kSignAsCertificate = 1100;
// Terms an exclusion expression may hold.
constexpr size_t kMaxTerms = 10;

constexpr char kDsigNs[] = "http://www.w3.org/2000/09/xmldsig#";
constexpr char kC14N[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr char kXPathTransform[] = "http://www.w3.org/TR/1999/REC-xpath-19991116";
constexpr char kXsiNs[] = "http://www.w3.org/2001/XMLSchema-instance";
constexpr char kInvoiceNs[] = "urn:kr:or:kec:standard:Tax:ReusableAggregateBusinessInformationEntitySchemaModule:1:0";
constexpr char kRsaSha1[] = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr char kRsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr char kSha1[] = "http://www.w3.org/2000/09/xmldsig#sha1";
constexpr char kSha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";

constexpr char kDigestMarker[] = "$$DV$$";
constexpr char kValueMarker[] = "$$sign$$";
constexpr char kCertMarker[] = "$$Cert$$";

const char* XmlText() { return KoreanErrorText(kErrXmlInput); }

// ---- Templates ----------------------------------------------------------------

// SignedInfo's content and end tag, shared by both templates of a hash.
std::string SignedInfoLines(const char* signatureMethod, const char* digestMethod) {
  return std::string("\t\t\t<ds:CanonicalizationMethod Algorithm=\"") + kC14N +
         "\"/>\n"
         "\t\t\t<ds:SignatureMethod Algorithm=\"" +
         signatureMethod +
         "\"/>\n"
         "\t\t\t<ds:Reference URI=\"\">\n"
         "\t\t\t\t<ds:Transforms>\n"
         "\t\t\t\t\t<ds:Transform Algorithm=\"" +
         kC14N +
         "\"/>\n"
         "\t\t\t\t\t<ds:Transform Algorithm=\"" +
         kXPathTransform +
         "\">\n"
         "\t\t\t\t\t\t<ds:XPath>not(self::*[name() = 'TaxInvoice'] | ancestor-or-self::*[name() = "
         "'ExchangedDocument'] | ancestor-or-self::ds:Signature)</ds:XPath>\n"
         "\t\t\t\t\t</ds:Transform>\n"
         "\t\t\t\t</ds:Transforms>\n"
         "\t\t\t\t<ds:DigestMethod Algorithm=\"" +
         digestMethod +
         "\"/>\n"
         "\t\t\t\t<ds:DigestValue>$$DV$$</ds:DigestValue>\n"
         "\t\t\t</ds:Reference>\n"
         "\t\t</ds:SignedInfo>";
}

struct Templates {
  std::string signature;
  std::string signedInfo;
};

Templates MakeTemplates(const char* signatureMethod, const char* digestMethod) {
  const std::string lines = SignedInfoLines(signatureMethod, digestMethod);
  Templates t;
  t.signature = std::string("<ds:Signature xmlns:ds=\"") + kDsigNs + "\">\n\t\t<ds:SignedInfo>\n" + lines +
                "\n"
                "\t\t<ds:SignatureValue>$$sign$$</ds:SignatureValue>\n"
                "\t\t<ds:KeyInfo>\n"
                "\t\t<ds:X509Data>\n"
                "\t\t<ds:X509Certificate>$$Cert$$</ds:X509Certificate>\n"
                "\t\t</ds:X509Data>\n"
                "\t\t</ds:KeyInfo>\n"
                "\t</ds:Signature>";
  // The three declarations are those a SignedInfo inside a tax invoice has
  // in scope, so this text is what a verifier canonicalises.
  t.signedInfo = std::string("<ds:SignedInfo xmlns=\"") + kInvoiceNs + "\" xmlns:ds=\"" + kDsigNs + "\" xmlns:xsi=\"" +
                 kXsiNs + "\">\n" + lines;
  return t;
}

const Templates& TemplatesFor(bool sha256) {
  static const Templates sha1 = MakeTemplates(kRsaSha1, kSha1);
  static const Templates sha2 = MakeTemplates(kRsaSha256, kSha256);
  return sha256 ? sha2 : sha1;
}

// What takes the place of the root's start tag in the digest input: the
// tax invoice's two declarations, whatever the root declares.
std::string NamespaceText() { return std::string(" xmlns=\"") + kInvoiceNs + "\" xmlns:xsi=\"" + kXsiNs + "\""; }

// ---- Text -----------------------------------------------------------------------

// Every occurrence replaced, scanning left to right without overlap.
// memmem (two-way) keeps the whole pass linear whatever the pattern.
std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement) {
  if (pattern.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at <= text.size()) {
    const void* hit = memmem(text.data() + at, text.size() - at, pattern.data(), pattern.size());
    if (hit == nullptr) break;
    const size_t pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    out.append(text.data() + at, pos - at);
    out.append(replacement);
    at = pos + pattern.size();
  }
  out.append(text.data() + at, text.size() - at);
  return out;
}

size_t Find(std::string_view text, std::string_view pattern, size_t from = 0) {
  if (from > text.size()) return std::string_view::npos;
  const void* hit = memmem(text.data() + from, text.size() - from, pattern.data(), pattern.size());
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// ---- libxml2 ----------------------------------------------------------------------

// Documents come from web pages: while one is read, no entity or DTD may
// make the service open a file or a URL. The loader refuses on the threads
// reading one; every other parse in the process keeps the loader it had.
thread_local bool t_reading = false;
thread_local bool t_refused = false;
xmlExternalEntityLoader g_nextLoader = nullptr;

xmlParserInputPtr RefuseOutside(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  if (t_reading) {
    t_refused = true;
    return nullptr;
  }
  return g_nextLoader ? g_nextLoader(url, id, ctxt) : nullptr;
}

void Silent(void*, const char*, ...) {}

void InitLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    g_nextLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(RefuseOutside);
  });
}

// libxml2 would print a page's faults on the service's stderr; its error
// channel is per thread, so this thread's is muted for the duration.
class QuietErrors {
 public:
  QuietErrors() : handler_(xmlGenericError), context_(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, Silent);
  }
  ~QuietErrors() { xmlSetGenericErrorFunc(context_, handler_); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  xmlGenericErrorFunc handler_;
  void* context_;
};

// Per-parse options only: internal entities are expanded (canonical XML
// needs them) within libxml2's own expansion limits (never XML_PARSE_HUGE),
// DTD default attributes are added as canonical XML requires, and the
// network is off besides the loader's refusal.
constexpr int kParseOptions = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET | XML_PARSE_NOERROR |
                              XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

struct FreeDoc {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, FreeDoc>;

// libxml2's own limits stop an entity that grows by nesting, but not text
// repeated by reference: one entity of some kilobytes named in thousands of
// places, or a DTD default attribute laid on thousands of elements, turns a
// small page into gigabytes. Every entity reference and every defaulted
// attribute draws its text from this allowance; past it the read stops.
constexpr size_t kMaxAddedText = 10000000;
// Deeper nesting than libxml2 expands is over the allowance as well.
constexpr int kMaxEntityDepth = 64;

struct Allowance {
  size_t used = 0;
  bool exceeded = false;
  std::unordered_map<const xmlEntity*, size_t> sizes;
  std::unordered_set<const xmlEntity*> open;
};
thread_local Allowance* t_allowance = nullptr;

size_t SaturatingAdd(size_t a, size_t b) {
  return a > kMaxAddedText || b > kMaxAddedText - a ? kMaxAddedText + 1 : a + b;
}

// The text an internal entity stands for once every reference in it is
// expanded, counted up to just past the allowance.
size_t ExpandedSize(Allowance& a, const xmlEntity* ent, int depth) {
  if (ent == nullptr || ent->etype == XML_INTERNAL_PREDEFINED_ENTITY || ent->content == nullptr) return 1;
  if (const auto known = a.sizes.find(ent); known != a.sizes.end()) return known->second;
  if (depth > kMaxEntityDepth || !a.open.insert(ent).second) return kMaxAddedText + 1;
  const std::string_view text(reinterpret_cast<const char*>(ent->content));
  size_t total = 0;
  for (size_t i = 0; i < text.size() && total <= kMaxAddedText;) {
    const size_t amp = text.find('&', i);
    const size_t semicolon = amp == std::string_view::npos ? amp : text.find(';', amp + 1);
    if (semicolon == std::string_view::npos) {
      total = SaturatingAdd(total, text.size() - i);
      break;
    }
    const std::string name(text.substr(amp + 1, semicolon - amp - 1));
    const xmlEntity* inner = name.empty() || name[0] == '#'
                                 ? nullptr
                                 : xmlGetDocEntity(ent->doc, reinterpret_cast<const xmlChar*>(name.c_str()));
    total = SaturatingAdd(total, amp - i);
    total = SaturatingAdd(total, inner ? ExpandedSize(a, inner, depth + 1) : semicolon + 1 - amp);
    i = semicolon + 1;
  }
  a.open.erase(ent);
  a.sizes[ent] = total;
  return total;
}

void Draw(void* ctx, size_t size) {
  Allowance* a = t_allowance;
  if (a == nullptr) return;
  a->used = SaturatingAdd(a->used, size);
  // An entity's text is read by a parse of its own; whichever parse asks
  // once the allowance is spent is stopped.
  if (a->used > kMaxAddedText) {
    a->exceeded = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
  }
}

xmlEntityPtr CountedEntity(void* ctx, const xmlChar* name) {
  xmlEntityPtr ent = xmlSAX2GetEntity(ctx, name);
  Allowance* a = t_allowance;
  if (ent == nullptr || a == nullptr || ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) return ent;
  Draw(ctx, ExpandedSize(*a, ent, 0));
  return a->exceeded ? nullptr : ent;
}

void CountedStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                         int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                         const xmlChar** attributes) {
  // Attributes come as (name, prefix, URI, value, end), the defaulted last.
  size_t added = 0;
  for (int k = nbAttributes - nbDefaulted; k >= 0 && k < nbAttributes; ++k)
    added = SaturatingAdd(added, static_cast<size_t>(attributes[5 * k + 4] - attributes[5 * k + 3]));
  Draw(ctx, added);
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted, attributes);
}

// The parsed document, or null when the text is not one, needed an outside
// resource or grew past the allowance.
DocPtr ReadDocument(std::string_view text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  InitLibxml();
  // Should anything have put another loader in, no page document is read.
  if (xmlGetExternalEntityLoader() != RefuseOutside) return nullptr;
  QuietErrors quiet;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return nullptr;
  // The context's handler table is its own: the counting stays with this
  // parse (and the entity parses it starts, which share the table).
  ctxt->sax->getEntity = CountedEntity;
  ctxt->sax->startElementNs = CountedStartElement;
  Allowance allowance;
  t_allowance = &allowance;
  t_reading = true;
  t_refused = false;
  DocPtr doc(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions));
  t_reading = false;
  t_allowance = nullptr;
  const bool wellFormed = ctxt->wellFormed != 0;
  xmlFreeParserCtxt(ctxt);
  if (!wellFormed || t_refused || allowance.exceeded) doc.reset();
  return doc;
}

bool Canonical(xmlDoc* doc, std::string& out) {
  QuietErrors quiet;
  xmlChar* text = nullptr;
  const int n = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &text);
  const bool ok = n >= 0 && text != nullptr;
  if (ok) out.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
  if (text != nullptr) xmlFree(text);
  return ok;
}

// Canonical XML of one element's subtree in its document, as a verifier
// canonicalises a SignedInfo: the namespaces in scope are rendered on it.
int InSubtree(void* apex, xmlNodePtr node, xmlNodePtr parent) {
  const bool attached = node != nullptr && (node->type == XML_NAMESPACE_DECL || node->type == XML_ATTRIBUTE_NODE);
  for (const xmlNode* at = attached ? parent : node; at != nullptr; at = at->parent)
    if (at == apex) return 1;
  return 0;
}

bool CanonicalSubtree(xmlDoc* doc, xmlNode* apex, std::string& out) {
  QuietErrors quiet;
  xmlOutputBufferPtr buffer = xmlAllocOutputBuffer(nullptr);
  if (buffer == nullptr) return false;
  bool ok = xmlC14NExecute(doc, InSubtree, apex, XML_C14N_1_0, nullptr, 0, buffer) >= 0;
  if (ok) {
    xmlOutputBufferFlush(buffer);
    const xmlChar* content = xmlOutputBufferGetContent(buffer);
    out.assign(content ? reinterpret_cast<const char*>(content) : "", xmlOutputBufferGetSize(buffer));
  }
  xmlOutputBufferClose(buffer);
  return ok;
}

bool Is(const xmlChar* a, const char* b) { return a != nullptr && strcmp(reinterpret_cast<const char*>(a), b) == 0; }
bool InNamespace(const xmlNode* n, const char* href) { return n->ns != nullptr && Is(n->ns->href, href); }
std::string QName(const xmlNode* n) {
  std::string q;
  if (n->ns != nullptr && n->ns->prefix != nullptr) q.append(reinterpret_cast<const char*>(n->ns->prefix)).append(":");
  return q.append(reinterpret_cast<const char*>(n->name));
}
bool IsElement(const xmlNode* n, const char* href, const char* name) {
  return n != nullptr && n->type == XML_ELEMENT_NODE && InNamespace(n, href) && Is(n->name, name);
}
// What the transform's ancestor-or-self::ds:Signature or the text
// procedure's "<ds:Signature" may take for a signature.
bool LooksLikeSignature(const xmlNode* n) { return IsElement(n, kDsigNs, "Signature") || QName(n) == "ds:Signature"; }

bool HasText(const xmlChar* text, char c) {
  return text != nullptr && strchr(reinterpret_cast<const char*>(text), c) != nullptr;
}

// The node after n in document order below top, or null.
xmlNode* NextInTree(xmlNode* n, const xmlNode* top) {
  if (n->type == XML_ELEMENT_NODE && n->children != nullptr) return n->children;
  while (n != nullptr && n != top) {
    if (n->next != nullptr) return n->next;
    n = n->parent;
  }
  return nullptr;
}

xmlNode* FirstElementChild(xmlNode* n, const char* href, const char* name) {
  for (xmlNode* c = n ? n->children : nullptr; c != nullptr; c = c->next)
    if (IsElement(c, href, name)) return c;
  return nullptr;
}

// Why the text procedure would not give the digest input a verifier's
// transform gives for this tree, or null when it does. The procedure finds
// elements by the text of their tags in the canonical document, so every
// name it looks for must stand only where the transform means it.
const char* InvoiceShapeFault(xmlDoc* doc) {
  if (doc->encoding != nullptr && xmlStrcasecmp(doc->encoding, reinterpret_cast<const xmlChar*>("UTF-8")) != 0)
    return "the document is not declared UTF-8.";
  xmlNode* root = xmlDocGetRootElement(doc);
  for (xmlNode* n = doc->children; n != nullptr; n = n->next)
    if (n->type == XML_PI_NODE) return "processing instruction outside the TaxInvoice element.";
  if (!IsElement(root, kInvoiceNs, "TaxInvoice") || root->ns->prefix != nullptr)
    return "the root element is not the tax invoice's TaxInvoice.";
  // The digest input names these two in place of the root's declarations,
  // and the SignedInfo to sign declares them; any other set on the root
  // gives a verifier other text.
  int declared = 0;
  bool invoice = false, xsi = false;
  for (const xmlNs* ns = root->nsDef; ns != nullptr; ns = ns->next) {
    ++declared;
    if (ns->prefix == nullptr) invoice = Is(ns->href, kInvoiceNs);
    else if (Is(ns->prefix, "xsi")) xsi = Is(ns->href, kXsiNs);
  }
  if (declared != 2 || !invoice || !xsi) return "the TaxInvoice element declares other namespaces than xmlns and xsi.";
  for (xmlAttr* a = root->properties; a != nullptr; a = a->next) {
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
    const bool closes = HasText(value, '>');
    xmlFree(value);
    if (closes) return "a '>' in an attribute of the TaxInvoice element.";
  }
  int exchanged = 0, invoiceDocuments = 0;
  for (xmlNode* n = root; n != nullptr; n = NextInTree(n, root)) {
    if (n->type == XML_PI_NODE && (HasText(n->name, '<') || HasText(n->content, '<')))
      return "a '<' in a processing instruction.";
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string q = QName(n);
    if (StartsWith(q, "ExchangedDocument")) {
      if (q != "ExchangedDocument" || n->parent != root) return "ExchangedDocument is not one child of TaxInvoice.";
      ++exchanged;
    }
    if (q == "TaxInvoice" && n != root) return "a TaxInvoice element inside the document.";
    if (q == "TaxInvoiceDocument" && n->parent == root) ++invoiceDocuments;
    if (LooksLikeSignature(n)) {
      if (!InNamespace(n, kDsigNs) || q != "ds:Signature") return "a Signature element not named ds:Signature.";
      for (const xmlNode* p = n->parent; p != nullptr && p->type == XML_ELEMENT_NODE; p = p->parent)
        if (LooksLikeSignature(p)) return "a Signature element inside another.";
    }
  }
  if (exchanged != 1) return "ExchangedDocument is not one child of TaxInvoice.";
  if (invoiceDocuments > 1) return "more than one TaxInvoiceDocument.";
  return nullptr;
}

// Where the root's children stand in the page's own text. The signature is
// inserted before the TaxInvoiceDocument start tag found here, never before
// a text that merely reads like one (in a comment, a CDATA section, a
// processing instruction or an attribute).
struct SourceLayout {
  bool readable = true;
  int invoiceDocuments = 0;
  size_t invoiceDocumentAt = 0;
  int exchanged = 0;
  // ExchangedDocument or TaxInvoiceDocument written as an empty-element tag.
  bool withoutEndTag = false;
};

// The end of a markup declaration (a DOCTYPE with its internal subset),
// quotes, comments and processing instructions skipped; npos when open.
size_t SkipDeclaration(std::string_view s, size_t j) {
  char quote = 0;
  int bracket = 0;
  while (j < s.size()) {
    const char c = s[j];
    if (quote != 0) {
      if (c == quote) quote = 0;
      ++j;
      continue;
    }
    if (bracket > 0 && s.compare(j, 4, "<!--") == 0) {
      const size_t end = Find(s, "-->", j + 4);
      if (end == std::string_view::npos) return end;
      j = end + 3;
      continue;
    }
    if (bracket > 0 && s.compare(j, 2, "<?") == 0) {
      const size_t end = Find(s, "?>", j + 2);
      if (end == std::string_view::npos) return end;
      j = end + 2;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (c == '[') ++bracket;
    else if (c == ']') --bracket;
    else if (c == '>' && bracket <= 0) return j + 1;
    ++j;
  }
  return std::string_view::npos;
}

bool EndsName(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }

SourceLayout ScanSource(std::string_view s) {
  SourceLayout lay;
  size_t i = 0;
  int depth = 0;
  auto skipTo = [&](size_t from, std::string_view end) {
    const size_t at = Find(s, end, from);
    if (at == std::string_view::npos) return false;
    i = at + end.size();
    return true;
  };
  for (;;) {
    const size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) break;
    const std::string_view rest = s.substr(lt);
    bool ok = true;
    if (StartsWith(rest, "<!--")) {
      ok = skipTo(lt + 4, "-->");
    } else if (StartsWith(rest, "<![CDATA[")) {
      ok = skipTo(lt + 9, "]]>");
    } else if (StartsWith(rest, "<?")) {
      ok = skipTo(lt + 2, "?>");
    } else if (StartsWith(rest, "<!")) {
      i = SkipDeclaration(s, lt + 2);
      ok = i != std::string_view::npos;
    } else if (StartsWith(rest, "</")) {
      ok = skipTo(lt + 2, ">") && --depth >= 0;
    } else {
      size_t j = lt + 1;
      while (j < s.size() && !EndsName(s[j])) ++j;
      const std::string_view name = s.substr(lt + 1, j - lt - 1);
      char quote = 0;
      for (; j < s.size(); ++j) {
        const char c = s[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      ok = j < s.size() && !name.empty();
      if (ok) {
        const bool empty = s[j - 1] == '/';
        if (depth == 1 && name == "TaxInvoiceDocument") {
          if (lay.invoiceDocuments++ == 0) lay.invoiceDocumentAt = lt;
          lay.withoutEndTag |= empty;
        } else if (depth == 1 && name == "ExchangedDocument") {
          ++lay.exchanged;
          lay.withoutEndTag |= empty;
        }
        if (!empty) ++depth;
        i = j + 1;
      }
    }
    if (!ok) {
      lay.readable = false;
      return lay;
    }
  }
  return lay;
}

// A view the wrapper only reads.
_UString Bytes(const void* data, size_t length) {
  _UString u;
  u.data = static_cast<unsigned char*>(const_cast<void*>(data));
  u.length = static_cast<uint32_t>(length);
  return u;
}

struct Owned {
  _UString u;
  ~Owned() { u.Release(); }
};

// ---- Operations ---------------------------------------------------------------------

int Output(const std::string& text, char** out) {
  char* copy = static_cast<char*>(calloc(1, text.size() + 2));
  if (copy == nullptr) return kErrNoMemory;
  memcpy(copy, text.data(), text.size());
  *out = copy;
  return 0;
}

// Records why a document cannot be read or canonicalised; 0 with the
// canonical text otherwise. Shapes the caller needs are checked by check.
int CanonicalOf(QLWTXmlDsig& self, std::string_view xml, std::string& out, const char* (*check)(xmlDoc*) = nullptr) {
  if (xml.empty()) {
    self.setLastError(kErrXmlInput, XmlText(), "invalid input XMLData.");
    return kErrXmlInput;
  }
  DocPtr doc = ReadDocument(xml);
  if (!doc) {
    self.setLastError(kErrXmlInput, XmlText(), "Failed to read the document.");
    return kErrXmlInput;
  }
  if (xmlDocGetRootElement(doc.get()) == nullptr) {
    self.setLastError(kErrXmlInput, XmlText(), "Failed to check the document is of the right kind.");
    return kErrXmlInput;
  }
  if (check != nullptr) {
    if (const char* fault = check(doc.get())) {
      self.setLastError(kErrXmlInput, XmlText(), fault);
      return kErrXmlInput;
    }
  }
  if (!Canonical(doc.get(), out)) {
    self.setLastError(kErrXmlInput, XmlText(), "Failed to check the document.");
    return kErrXmlInput;
  }
  return 0;
}

}  // namespace

int QLWTXmlDsig::XMLC14N(const char* xml, char** out) {
  std::string canonical;
  if (int rc = CanonicalOf(*this, xml ? std::string_view(xml) : std::string_view(), canonical)) return rc;
  if (out == nullptr || Output(canonical, out) != 0) {
    setLastError(kErrNoMemory, kTextNoMemory);
    return kErrNoMemory;
  }
  return 0;
}

int QLWTXmlDsig::ReplaceMsg(const char* text, const char* pattern, const char* replacement, char** out) {
  if (text == nullptr || pattern == nullptr || *pattern == '\0' || out == nullptr) {
    setLastError(kErrXmlInput, XmlText());
    return kErrXmlInput;
  }
  if (Output(ReplaceAll(text, pattern, replacement ? replacement : ""), out) != 0) {
    setLastError(kErrNoMemory, kTextNoMemory);
    return kErrNoMemory;
  }
  return 0;
}

namespace {

// The element name of a term: after its first "::", or after ":::" when
// that "::" goes on with a third ':'.
std::string TermName(std::string_view term) {
  const size_t at = Find(term, "::");
  if (at == std::string_view::npos) return std::string();
  size_t from = at + 2;
  if (from < term.size() && term[from] == ':') ++from;
  return std::string(term.substr(from));
}

// The piece a term covers: the root's start tag for TaxInvoice, else the
// first element of that name from its start tag to its end tag.
bool PieceOf(std::string_view document, const std::string& name, std::string& piece) {
  if (name.empty()) return false;
  const size_t start = Find(document, "<" + name);
  if (start == std::string_view::npos) return false;
  size_t end;
  if (name == "TaxInvoice") {
    // The tag's own '>' (one before it cannot end the piece).
    end = document.find('>', start);
    if (end == std::string_view::npos) return false;
    end += 1;
  } else {
    const std::string close = "</" + name + ">";
    end = Find(document, close, start);
    if (end == std::string_view::npos) return false;
    end += close.size();
  }
  piece.assign(document.substr(start, end - start));
  return true;
}

// A term without a piece is recorded and skipped: the caller goes on.
void NodeOf(QLWTXmlDsig& self, std::string_view document, std::string_view term, QLWTXmlNode& node) {
  node.name = TermName(term);
  node.piece.clear();
  node.found = PieceOf(document, node.name, node.piece);
  if (!node.found) self.setLastError(kErrXmlNode, KoreanErrorText(kErrXmlNode), "not support TaxInvoice elementname. ");
}

}  // namespace

int QLWTXmlDsig::GetNodeData(const char* document, const char* term, QLWTXmlNode* node) {
  if (document == nullptr || term == nullptr || node == nullptr) {
    setLastError(kErrXmlInput, XmlText());
    return kErrXmlInput;
  }
  NodeOf(*this, document, term, *node);
  return 0;
}

namespace {

// The digest input of a canonical document; 0 or the code recorded.
int DigestInputOf(QLWTXmlDsig& self, std::string_view document, const char* expression, std::string& out) {
  if (document.empty()) {
    self.setLastError(kErrXmlInput, XmlText(), "invalid input xml. ");
    return kErrXmlInput;
  }
  if (expression == nullptr || *expression == '\0') {
    self.setLastError(kErrXmlInput, XmlText(), "invalid input Xpath. ");
    return kErrXmlInput;
  }
  std::string compact;
  for (const char* p = expression; p != nullptr && *p != '\0'; ++p)
    if (*p != ' ') compact += *p;
  const size_t open = Find(compact, "not(");
  if (compact.empty() || open == std::string::npos || compact.size() < open + 5) {
    self.setLastError(kErrXmlInput, XmlText(), "invalid input Xpath. ");
    return kErrXmlInput;
  }
  const std::string list = compact.substr(open + 4, compact.size() - open - 5);
  std::vector<QLWTXmlNode> terms;
  for (size_t from = 0;;) {
    const size_t bar = list.find('|', from);
    if (terms.size() == kMaxTerms) {
      self.setLastError(kErrXmlInput, XmlText(), "invalid input Xpath. ");
      return kErrXmlInput;
    }
    terms.emplace_back();
    NodeOf(self, document, std::string_view(list).substr(from, bar == std::string::npos ? std::string::npos : bar - from),
           terms.back());
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  // The first term's piece gives way to the fixed namespace text and the
  // others' pieces to nothing. The namespace text goes in directly rather
  // than through a marker text, which a document could hold itself.
  std::string text(document);
  for (size_t k = 0; k < terms.size(); ++k)
    if (terms[k].found) text = ReplaceAll(text, terms[k].piece, k == 0 ? NamespaceText() : std::string());
  const size_t cut = Find(text, "</" + terms[0].name + ">");
  if (cut != std::string::npos) text.resize(cut);
  out.swap(text);
  return 0;
}

}  // namespace

int QLWTXmlDsig::GetXpathData(const char* document, const char* expression, char** out) {
  std::string input;
  if (int rc = DigestInputOf(*this, document ? std::string_view(document) : std::string_view(), expression, input))
    return rc;
  if (out == nullptr || Output(input, out) != 0) {
    setLastError(kErrNoMemory, kTextNoMemory);
    return kErrNoMemory;
  }
  return 0;
}

namespace {

// A wrapper failure becomes the object's record, then the family code in
// the replacing form with the wrapper's code.
int WrapperFailure(QLWTXmlDsig& self, QLWPQLToolkit& wrapper, int family) {
  std::string text;
  const int code = static_cast<int>(wrapper.GetQLTLastErrorMessage(text));
  self.setLastError(code, text.c_str());
  self.setLastError(family, KoreanErrorText(family), code);
  return family;
}

// Base64 of the hash of text; 0 or the code recorded.
int DigestValue(QLWTXmlDsig& self, int hashId, const std::string& text, std::string& out) {
  QLWPQLToolkit wrapper;
  Owned hash;
  if (wrapper.CRYPT_GenerateMassHash(hashId, Bytes(text.data(), text.size()), &hash.u) != 0)
    return WrapperFailure(self, wrapper, kErrMakeHash);
  if (wrapper.UTIL_Base64Encode(hash.u, out) != 0 || out.empty()) return WrapperFailure(self, wrapper, kErrBase64Encode);
  return 0;
}

// The canonical templates for one digest value.
int FillTemplate(QLWTXmlDsig& self, const std::string& text, const std::string& digest, std::string& out) {
  return CanonicalOf(self, ReplaceAll(text, kDigestMarker, digest), out);
}

int Refuse(QLWTXmlDsig& self, const char* detail) {
  self.setLastError(kErrXmlInput, XmlText(), detail);
  return kErrXmlInput;
}

}  // namespace

int QLWTXmlDsig::makeXMLSignedInfo(const char* document, const char* expression, int signatureType,
                                   char** signatureOut, char** signedInfoOut) {
  bool sha256;
  if (signatureType == 602 || signatureType == 1112) {
    sha256 = false;
  } else if (signatureType == 604 || signatureType == 1113) {
    sha256 = true;
  } else {
    return Refuse(*this, "not support signature algorithm. ");
  }
  if (signatureOut == nullptr || signedInfoOut == nullptr) return Refuse(*this, "invalid input XMLData.");
  std::string canonical;
  if (int rc = CanonicalOf(*this, document ? std::string_view(document) : std::string_view(), canonical,
                           InvoiceShapeFault))
    return rc;
  std::string input;
  if (int rc = DigestInputOf(*this, canonical, expression, input)) return rc;
  canonical.clear();
  // Signatures that differ from the first stay in the text, while the
  // transform leaves every one out.
  if (Find(input, "</ds:Signature>") != std::string::npos)
    return Refuse(*this, "signatures the digest cannot leave out.");
  std::string digest;
  if (int rc = DigestValue(*this, sha256 ? kHashSha256 : kHashSha1, input, digest)) return rc;
  const Templates& t = TemplatesFor(sha256);
  std::string signedInfo, signature;
  if (int rc = FillTemplate(*this, t.signedInfo, digest, signedInfo)) return rc;
  if (int rc = FillTemplate(*this, t.signature, digest, signature)) return rc;
  char* first = nullptr;
  if (Output(signature, &first) != 0 || Output(signedInfo, signedInfoOut) != 0) {
    free(first);
    setLastError(kErrNoMemory, kTextNoMemory);
    return kErrNoMemory;
  }
  *signatureOut = first;
  return 0;
}

namespace {

// Checks a document with a new signature in it as a verifier would: the
// digest of the reference recomputed from the document's text, and the
// signature value over the SignedInfo canonicalised where it stands.
int CheckSigned(QLWTXmlDsig& self, std::string_view checked, const _UString& value, const _UString& cert) {
  DocPtr doc = ReadDocument(checked);
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (root == nullptr) return Refuse(self, "the signed document does not read back.");
  xmlNode* invoiceDocument = nullptr;
  for (xmlNode* c = root->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && QName(c) == "TaxInvoiceDocument") {
      if (invoiceDocument != nullptr) return Refuse(self, "more than one TaxInvoiceDocument.");
      invoiceDocument = c;
    }
  }
  xmlNode* signature = invoiceDocument ? xmlPreviousElementSibling(invoiceDocument) : nullptr;
  if (!IsElement(signature, kDsigNs, "Signature")) return Refuse(self, "the signature is not where it was put.");
  xmlNode* signedInfo = FirstElementChild(signature, kDsigNs, "SignedInfo");
  xmlNode* reference = FirstElementChild(signedInfo, kDsigNs, "Reference");
  xmlNode* method = FirstElementChild(reference, kDsigNs, "DigestMethod");
  xmlNode* digestValue = FirstElementChild(reference, kDsigNs, "DigestValue");
  if (method == nullptr || digestValue == nullptr) return Refuse(self, "the signature is incomplete.");
  xmlChar* algorithm = xmlGetNoNsProp(method, reinterpret_cast<const xmlChar*>("Algorithm"));
  const int hashId = Is(algorithm, kSha256) ? kHashSha256 : Is(algorithm, kSha1) ? kHashSha1 : 0;
  xmlFree(algorithm);
  xmlChar* stated = xmlNodeGetContent(digestValue);
  const std::string expected = stated ? reinterpret_cast<const char*>(stated) : "";
  xmlFree(stated);
  if (hashId == 0) return Refuse(self, "the signature's digest method is unknown.");

  std::string canonical, signedInfoText;
  if (!Canonical(doc.get(), canonical) || !CanonicalSubtree(doc.get(), signedInfo, signedInfoText))
    return Refuse(self, "Failed to check the document.");
  doc.reset();
  std::string input, digest;
  if (int rc = DigestInputOf(self, canonical, QLWTXmlDsig::kInvoiceExpression, input)) return rc;
  canonical.clear();
  if (int rc = DigestValue(self, hashId, input, digest)) return rc;
  if (digest != expected) return Refuse(self, "the digest does not cover the signed document.");

  QLWPQLToolkit wrapper;
  if (wrapper.CRYPT_VerifySignatureValue(kSignAsCertificate, cert, Bytes(signedInfoText.data(), signedInfoText.size()),
                                         value) != 0) {
    self.setLastError(kErrXmlInput, XmlText(), static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return kErrXmlInput;
  }
  return 0;
}

}  // namespace

int QLWTXmlDsig::makeXMLSignature(int mode, const char* document, const char* signatureText,
                                  const unsigned char* signature, int signatureLength, const unsigned char* certificate,
                                  int certificateLength, char** out) {
  if (document == nullptr || signatureText == nullptr || signature == nullptr || signatureLength <= 0 ||
      certificate == nullptr || certificateLength <= 0 || out == nullptr) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  const _UString value = Bytes(signature, static_cast<size_t>(signatureLength));
  const _UString cert = Bytes(certificate, static_cast<size_t>(certificateLength));
  std::string valueB64, certB64;
  {
    QLWPQLToolkit wrapper;
    int rc = wrapper.UTIL_Base64Encode(value, valueB64);
    if (rc == 0) rc = wrapper.UTIL_Base64Encode(cert, certB64);
    if (rc != 0) {
      std::string text;
      setLastError(static_cast<int>(wrapper.GetQLTLastErrorMessage(text)), text.c_str());
      return rc;
    }
  }
  const std::string element = ReplaceAll(ReplaceAll(signatureText, kValueMarker, valueB64), kCertMarker, certB64);

  const std::string_view page(document);
  const SourceLayout layout = ScanSource(page);
  if (mode == kModeInserted && layout.readable && layout.invoiceDocuments == 0) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  if (!layout.readable || layout.invoiceDocuments != 1 || layout.exchanged != 1)
    return Refuse(*this, "no single TaxInvoiceDocument and ExchangedDocument under TaxInvoice.");
  if (layout.withoutEndTag) return Refuse(*this, "ExchangedDocument or TaxInvoiceDocument without an end tag.");

  // Once, before the TaxInvoiceDocument start tag: where the page would put
  // a signature it got alone, so that is what is checked in that mode too.
  std::string inserted;
  inserted.reserve(page.size() + element.size());
  inserted.append(page.substr(0, layout.invoiceDocumentAt)).append(element).append(page.substr(layout.invoiceDocumentAt));
  if (int rc = CheckSigned(*this, inserted, value, cert)) return rc;
  if (Output(mode == kModeInserted ? inserted : element, out) != 0) {
    setLastError(kErrNoMemory, kTextNoMemory);
    return kErrNoMemory;
  }
  return 0;
}

bool IsWellFormedUTF8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int follow;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      follow = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      follow = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      follow = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= follow) return false;
    for (int k = 1; k <= follow; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((follow == 2 && cp < 0x800) || (follow == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += follow + 1;
  }
  return true;
}

}  // namespace qlwtoolkitV2
