// Tax-invoice XML signatures: every signature is held to the JDK's XML
// signature validator, the digest input to an independent rendering of the
// text procedure over libxml2's canonical form (Python through ctypes), and
// the signature value to the openssl CLI.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QLWPKeyboard.h"
#include "QLWPStorePKI.h"
#include "QLWTAPIs.h"
#include "QLWTXmlDsig.h"
#include "QLWTXmlDsigFuzzHarness.h"
#include "StoreTestSupport.h"
#include "WebToolkitTestHome.h"

namespace qlwtoolkitV2 {
namespace {

namespace fs = std::filesystem;
using storetest::Fixture;
using storetest::MakeSet;
using storetest::MakeTempDir;
using storetest::Password;
using storetest::ScopedEnv;
using storetest::Shell;
using storetest::Slurp;
using storetest::Spit;

// The code expected whenever the signer refuses a document or an argument; the refusal table, the
// entity pages and the class-level checks below all compare against it.
constexpr int kXmlInput = 50010000;
// The root start tag is left without its closing '>' so that Invoice can append further root
// attributes. The default and xsi namespace declarations here are the ones the SignedInfo check
// later expects carried onto SignedInfo.
const std::string kRoot =
    "<TaxInvoice xmlns=\"urn:kr:or:kec:standard:Tax:ReusableAggregateBusinessInformationEntitySchemaModule:1:0\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
// The element the exclusion expression cuts; its leading newline and tabs put whitespace text
// around it that the digest input must handle.
const std::string kExchanged = "\n\t<ExchangedDocument>\n\t\t<ID>KEC-1</ID>\n\t</ExchangedDocument>";
// Signatures go in before this element's start tag (see Inserted), and a document without it is
// refused.
const std::string kInvoiceDocument =
    "\n\t<TaxInvoiceDocument>\n\t\t<IssueID>2026121410000001</IssueID>\n\t\t<TypeCode>0101</TypeCode>\n"
    "\t</TaxInvoiceDocument>";
// Hangul content, so multi-byte UTF-8 travels through canonicalisation and the digest input.
const std::string kSettlement =
    "\n\t<TaxInvoiceTradeSettlement>\n\t\t<Name>(주)퀄론</Name>\n\t\t<Amount currency=\"KRW\">1000</Amount>\n"
    "\t</TaxInvoiceTradeSettlement>\n";

// An invoice: prolog, the root's further attributes, then its children.
std::string Invoice(const std::string& prolog = "", const std::string& rootAttributes = "",
                    const std::string& children = kExchanged + kInvoiceDocument + kSettlement) {
  // Prolog text goes before the root and rootAttributes go inside its start tag: Invoice("", "
  // xml:lang=\"ko\"") gives the root's two declarations, then xml:lang="ko", then '>' and the
  // default children.
  return prolog + kRoot + rootAttributes + ">" + children + "</TaxInvoice>";
}

// The size comes from the std::string, not from a terminator, so pages with a zero byte or bytes
// that are not UTF-8 reach MakeXMLDSIG whole.
std::string B64(const std::string& bytes) {
  return storepki::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Takes the text after the first open up to the next close. Between("<a>x</a>", "<a>", "</a>")
// gives "x". Either marker missing gives an empty string, so a missing element shows up as an
// inequality rather than a throw.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t a = text.find(open);
  if (a == std::string::npos) return std::string();
  const size_t b = text.find(close, a + open.size());
  return b == std::string::npos ? std::string() : text.substr(a + open.size(), b - a - open.size());
}

// The search moves on by one character, not by what.size(), so overlapping matches count:
// Count("aaa", "aa") is 2.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The signing set listed and selected on the process's toolkit object,
// with sign's key under the named certificate.
struct Selected {
  // Declared before volumes because members are initialised in declaration order, and volumes
  // reads base.
  std::string base = MakeTempDir();
  // The NPKI folder under the test home, emptied on entry and on exit, so listing finds only the
  // set made here.
  std::string npki = testing::TestHome() + "/Library/Preferences/NPKI";
  // Removable-volume lookups are pointed into this fixture's temporary folder.
  ScopedEnv volumes{"QUELLON_VOLUMES", base + "/volumes"};
  explicit Selected(const std::string& cert = "sign.der") {
    // Leftover sets or keyboard keys from earlier tests would change the count that the listing
    // expects.
    fs::remove_all(npki);
    fs::remove_all(QLWPKeyboard::Folder());
    // One set for the subject, from the fixture's certificate (sign.der unless another is named)
    // and its key.
    MakeSet(npki, "Korvel", "cn=Hong", cert, "sign.seed.key");
    QLWTAPIs& t = g_qlwtoolkit;
    t.SetPKIKinds("NPKI");
    t.SetKeyboardModule(1);
    // Exactly one certificate must be listed, so that index 1 below is the set just made.
    EXPECT_EQ(1, t.GetAllUserCertList(5, 0, "")) << t.getLastErrorMessage();
    // The keyboard key is written out so that the Python helper can encrypt the password field for
    // it.
    Spit(base + "/key.pem", t.GetSecureKeyForKeyboard());
    // Selects set 1 with the password field made by keyboard_field.py from that key; a failure
    // shows the toolkit's last error.
    EXPECT_EQ(0, t.SetCurrentUserCertSet(1, Shell(std::string(QUELLON_PYTHON) + " " + QUELLON_SOURCE_DIR +
                                                    "/webtoolkit/testdata/keyboard_field.py rsa " + base +
                                                    "/key.pem '" + Password() + "'")))
        << t.getLastErrorMessage();
  }
  // Clearing the list here means a later test, such as the no-selection refusal, starts with
  // nothing selected.
  ~Selected() {
    g_qlwtoolkit.ClearAllUserCertList();
    fs::remove_all(npki);
    fs::remove_all(base);
  }

  // The signed text, or empty with the toolkit's last error.
  std::string Sign(const std::string& xml, int mode) {
    // MakeXMLDSIG takes and returns base64; an empty answer is a refusal and is returned as is for
    // the caller to check.
    const std::string out = g_qlwtoolkit.MakeXMLDSIG(0, B64(xml), mode);
    if (out.empty()) return out;
    Spit(base + "/out.b64", out);
    // The answer is decoded by the shell's base64, apart from the toolkit's own decoder.
    return Shell("base64 -d " + base + "/out.b64");
  }

  // What the JDK says of every signature in xml ("valid\n" per signature);
  // fills the first one's digest input and canonical SignedInfo.
  std::string Oracle(const std::string& xml, bool sha1 = false, std::string* digestInput = nullptr,
                     std::string* signedInfo = nullptr) {
    // The JDK oracle reads the signed document from this file.
    Spit(base + "/checked.xml", xml);
    // Earlier outputs are removed so that a run writing nothing cannot pass off the previous
    // call's digest input or SignedInfo as its own.
    fs::remove(base + "/seen.digest");
    fs::remove(base + "/seen.signedinfo");
    std::string out;
    // stderr is folded into the output, so any Java error text lands in the returned string and
    // fails the "valid\n" comparison with its message.
    FILE* p = popen((std::string(QUELLON_JAVA) + " -cp " + QUELLON_XMLDSIG_ORACLE + " XmlDsigOracle " +
                     (sha1 ? "--sha1 " : "") + base + "/checked.xml " + base + "/seen 2>&1")
                        .c_str(),
                    "r");
    // A failed start yields a text that never equals "valid\n".
    if (p == nullptr) return "cannot run java";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The exit status is not looked at; only the printed verdicts count.
    pclose(p);
    if (digestInput) *digestInput = Slurp(base + "/seen.digest");
    if (signedInfo) *signedInfo = Slurp(base + "/seen.signedinfo");
    return out;
  }

  // The text procedure of the digest input, rendered apart from our code.
  std::string PythonDigestInput(const std::string& xml) {
    // The Python rendering reads the page as sent, not the signer's canonical text.
    Spit(base + "/page.xml", xml);
    return Shell(std::string(QUELLON_PYTHON) + " " + QUELLON_SOURCE_DIR +
                 "/webtoolkit/testdata/invoice_digest_input.py " + base + "/page.xml");
  }
};

// The page's document with a signature element put where a page puts the
// one it gets alone: before the start tag, not a comment's or a CDATA
// section's copy of its text (the pages below write those right after
// "<!-- " and "<![CDATA[").
std::string Inserted(const std::string& xml, const std::string& element) {
  // Finds the first "<TaxInvoiceDocument" not written straight after "<!-- " or "<![CDATA[". On
  // the comment-and-CDATA page the copy in the prolog comment and the one in the children's
  // comment are skipped, and the third match is the real start tag.
  size_t at = xml.find("<TaxInvoiceDocument");
  while (at != std::string::npos && ((at >= 5 && xml.compare(at - 5, 5, "<!-- ") == 0) ||
                                     (at >= 9 && xml.compare(at - 9, 9, "<![CDATA[") == 0)))
    at = xml.find("<TaxInvoiceDocument", at + 1);
  // The element is spliced in with the rest of the page untouched, which is what the inserted mode
  // must give byte for byte.
  return xml.substr(0, at) + element + xml.substr(at);
}

// A page to sign, named for SCOPED_TRACE.
struct Page {
  const char* what;
  std::string xml;
  // Whether the text procedure's own marker text is absent, so that the
  // Python rendering stands for the digest input.
  bool plainProcedure = true;
};

// Each page is signed in both modes; each inserted result must pass the JDK, match the Python
// digest input where it applies, and carry a value openssl verifies.
TEST(XmlDsig, SignaturesValidateInTheJdkOverTheDocumentAsSent) {
  Selected s;
  // The DTD gives an entity (with an escaped ampersand and a character reference) and a default
  // attribute for Amount, so the signed document keeps a DOCTYPE that the verifier must read the
  // same way.
  const std::string internalEntity = "<!DOCTYPE TaxInvoice [\n<!ENTITY co \"(주)퀄론 &amp; 一·&#37;\">\n"
                                     "<!ATTLIST Amount unit CDATA \"won\">\n]>\n";
  const Page pages[] = {
      {"plain, with a declaration", Invoice("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")},
      {"indentation, attributes, CRLF and empty elements",
       Invoice("", "", "\r\n  <ExchangedDocument b=\"2\"  a='1'></ExchangedDocument>\r\n<TaxInvoiceDocument z=\"&quot;x&gt;\" y=\"\t\">"
                       "<IssueID/></TaxInvoiceDocument>\r\n")},
      {"Hanja, middle dot, percent and escaped ampersand",
       Invoice("", "", kExchanged + "\n\t<TaxInvoiceDocument><Name>一二 · 100% &amp; 甲</Name></TaxInvoiceDocument>")},
      {"internal entities and a default attribute",
       Invoice(internalEntity, "",
               kExchanged + "\n\t<TaxInvoiceDocument><Name>&co;</Name><Amount>1</Amount></TaxInvoiceDocument>")},
      {"xsi:schemaLocation on the root",
       Invoice("", " xsi:schemaLocation=\"urn:kr:or:kec:standard:Tax:ReusableAggregateBusinessInformationEntitySchema"
                   "Module:1:0 TaxInvoice.xsd\"")},
      {"the start tag's text in a comment and a CDATA section",
       Invoice("<!-- <TaxInvoiceDocument> -->\n", "",
               kExchanged + "\n\t<!-- <TaxInvoiceDocument> -->" + kInvoiceDocument +
                   "\n\t<Note><![CDATA[<TaxInvoiceDocument> & </ExchangedDocument>]]></Note>\n")},
      {"the procedure's marker text in the content",
       Invoice("", "", kExchanged + "\n\t<TaxInvoiceDocument><Note>@@KEC@@</Note></TaxInvoiceDocument>"), false},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.what);
    // The element is made first so that the inserted result can be compared with the page plus
    // this very element.
    const std::string element = s.Sign(page.xml, QLWTXmlDsig::kModeElement);
    // rfind at 0 is a prefix test: the element must begin with the ds namespace declaration.
    ASSERT_EQ(0u, element.rfind("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">", 0))
        << g_qlwtoolkit.getLastErrorMessage();
    const std::string signedXml = s.Sign(page.xml, QLWTXmlDsig::kModeInserted);
    // The page's own text, unchanged but for one signature before the
    // TaxInvoiceDocument start tag.
    EXPECT_EQ(Inserted(page.xml, element), signedXml);
    // Exactly one signature, so no copy inside a comment or CDATA section was taken for the
    // insertion point.
    EXPECT_EQ(1u, Count(signedXml, "<ds:Signature "));
    std::string digestInput, signedInfo;
    // Exactly one verdict line, "valid", and the JDK's digest input and canonical SignedInfo of
    // that signature.
    EXPECT_EQ("valid\n", s.Oracle(signedXml, false, &digestInput, &signedInfo));
    // On the marker page the text procedure's own marker is in the content, so the Python
    // rendering does not stand for the digest input there.
    if (page.plainProcedure) {
      EXPECT_EQ(s.PythonDigestInput(page.xml), digestInput);
    }
    // Canonical XML renders the in-scope namespaces of the SignedInfo subset on its apex, default
    // namespace first and then by prefix, so the root's two declarations frame the ds one.
    EXPECT_EQ(0u, signedInfo.rfind(
                      "<ds:SignedInfo xmlns=\"urn:kr:or:kec:standard:Tax:ReusableAggregateBusinessInformationEntity"
                      "SchemaModule:1:0\" xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">",
                      0));
    // The value is a plain RSA-SHA256 signature of that SignedInfo.
    Spit(s.base + "/value.b64", Between(signedXml, "<ds:SignatureValue>", "</ds:SignatureValue>"));
    // The JDK's canonical SignedInfo is the text that openssl checks the decoded value against,
    // under the public key taken from sign.der.
    Spit(s.base + "/signedinfo", signedInfo);
    Shell("cd " + s.base + " && base64 -d value.b64 > value && openssl x509 -inform DER -in " + Fixture("sign.der") +
          " -pubkey -noout > pub.pem && openssl dgst -sha256 -verify pub.pem -signature value signedinfo");
  }
}

// The reference excludes ds:Signature elements, so a second signing must digest the same text and
// the first signature must stay valid beside the second.
TEST(XmlDsig, SigningASignedInvoiceAgainKeepsTheDigest) {
  Selected s;
  const std::string once = s.Sign(Invoice(), QLWTXmlDsig::kModeInserted);
  ASSERT_FALSE(once.empty()) << g_qlwtoolkit.getLastErrorMessage();
  const std::string twice = s.Sign(once, QLWTXmlDsig::kModeInserted);
  ASSERT_FALSE(twice.empty()) << g_qlwtoolkit.getLastErrorMessage();
  // With "<" as the close, Between takes the DigestValue text up to the next tag.
  EXPECT_EQ(Between(once, "<ds:DigestValue>", "<"), Between(twice, "<ds:DigestValue>", "<"));
  EXPECT_EQ(2u, Count(twice, "<ds:Signature "));
  // One "valid" line per signature, in document order.
  EXPECT_EQ("valid\nvalid\n", s.Oracle(twice));
}

TEST(XmlDsig, ShaOneCertificatesGetRsaShaOneSignatures) {
  // The set is built from a certificate whose own signature algorithm uses SHA-1, and the signer
  // follows it.
  Selected s("sign-sha1.der");
  const std::string signedXml = s.Sign(Invoice(), QLWTXmlDsig::kModeInserted);
  ASSERT_FALSE(signedXml.empty()) << g_qlwtoolkit.getLastErrorMessage();
  // Both the signature method and the digest method switch to SHA-1.
  EXPECT_NE(std::string::npos, signedXml.find("Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\""));
  EXPECT_NE(std::string::npos, signedXml.find("Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\""));
  // The JDK refuses rsa-sha1 under its secure validation.
  EXPECT_EQ("valid\n", s.Oracle(signedXml, true));
}

// A page the signer must refuse, the mode it is sent in, and the last-error code expected.
struct Refusal {
  const char* what;
  std::string xml;
  int mode;
  int code;
};

TEST(XmlDsig, DocumentsTheProcedureCannotCoverAreRefused) {
  Selected s;
  // The same page without a TaxInvoiceDocument gets one code in mode 0 and kXmlInput in mode 1,
  // and mode 2 gets the mode-0 code even for a good page.
  const Refusal refusals[] = {
      {"no TaxInvoiceDocument, whole document", Invoice("", "", kExchanged + kSettlement), 0, 40030000},
      {"no TaxInvoiceDocument, element alone", Invoice("", "", kExchanged + kSettlement), 1, kXmlInput},
      {"mode 2", Invoice(), 2, 40030000},
      {"text that is not UTF-8", Invoice("", "", kExchanged + kInvoiceDocument + "<N>\xb0\xa1</N>"), 0, 44050000},
      {"overlong UTF-8", Invoice("", "", kExchanged + kInvoiceDocument + "<N>\xc0\xbc</N>"), 0, 44050000},
      {"a zero byte", Invoice() + std::string(1, '\0'), 0, kXmlInput},
      {"not XML", "<TaxInvoice>", 0, kXmlInput},
      {"an element named with ExchangedDocument's prefix ahead of it",
       Invoice("", "", "<ExchangedDocumentNote>n</ExchangedDocumentNote>" + kExchanged + kInvoiceDocument), 0,
       kXmlInput},
      {"ExchangedDocument without an end tag", Invoice("", "", "<ExchangedDocument/>" + kInvoiceDocument), 0,
       kXmlInput},
      {"TaxInvoiceDocument without an end tag", Invoice("", "", kExchanged + "<TaxInvoiceDocument/>"), 0, kXmlInput},
      {"two ExchangedDocument elements", Invoice("", "", kExchanged + kExchanged + kInvoiceDocument), 0, kXmlInput},
      {"ExchangedDocument deeper down",
       Invoice("", "", "<Header>" + kExchanged + "</Header>" + kInvoiceDocument), 0, kXmlInput},
      {"a processing instruction before the root", Invoice("<?xml-stylesheet href=\"a.xsl\"?>"), 0, kXmlInput},
      {"a processing instruction after the root", Invoice() + "<?done?>", 0, kXmlInput},
      {"a TaxInvoice element inside",
       Invoice("", "", kExchanged + "<TaxInvoiceDocument><TaxInvoice/></TaxInvoiceDocument>"), 0, kXmlInput},
      {"a root of another namespace",
       "<TaxInvoice xmlns=\"urn:other\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" + kExchanged +
           kInvoiceDocument + "</TaxInvoice>",
       0, kXmlInput},
      {"another namespace declared on the root", Invoice("", " xmlns:etc=\"urn:etc\""), 0, kXmlInput},
      {"a '>' in a root attribute", Invoice("", " xsi:type=\"a>b\""), 0, kXmlInput},
      {"xml:lang on the root", Invoice("", " xml:lang=\"ko\""), 0, kXmlInput},
      {"a declared encoding other than UTF-8", Invoice("<?xml version=\"1.0\" encoding=\"EUC-KR\"?>"), 0, kXmlInput},
      {"a Signature element of another prefix",
       Invoice("", "", kExchanged + "<s:Signature xmlns:s=\"http://www.w3.org/2000/09/xmldsig#\"/>" + kInvoiceDocument),
       0, kXmlInput},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    // A refusal is an empty answer, with its code left as the toolkit's last error.
    EXPECT_EQ("", g_qlwtoolkit.MakeXMLDSIG(0, B64(r.xml), r.mode));
    EXPECT_EQ(r.code, g_qlwtoolkit.getLastErrorCode()) << g_qlwtoolkit.getLastErrorMessage();
  }
  // A document past the signed-file limit is refused before it is decoded.
  EXPECT_EQ("", g_qlwtoolkit.MakeXMLDSIG(0, std::string(13653344, 'A'), 0));
  EXPECT_EQ(46100000, g_qlwtoolkit.getLastErrorCode());
  // The mode is refused before the text is decoded.
  EXPECT_EQ("", g_qlwtoolkit.MakeXMLDSIG(0, "!!!", 2));
  EXPECT_EQ(40030000, g_qlwtoolkit.getLastErrorCode());
  EXPECT_EQ("", g_qlwtoolkit.MakeXMLDSIG(0, "!!!", 0));
  EXPECT_EQ(44030000, g_qlwtoolkit.getLastErrorCode());
}

TEST(XmlDsig, CertificatesOfOtherHashesAndNoSelectionAreRefused) {
  {
    // A certificate with a SHA-384 signature algorithm is listed and selected, but signing refuses
    // it by its message text.
    Selected s("sign-sha384.der");
    EXPECT_EQ("", g_qlwtoolkit.MakeXMLDSIG(0, B64(Invoice()), 0));
    EXPECT_EQ(kXmlInput, g_qlwtoolkit.getLastErrorCode());
    EXPECT_NE(std::string::npos, g_qlwtoolkit.getLastErrorMessage().find("not support signature algorithm"));
  }
  // With no set selected, the refusal moves to its own code before any document work.
  g_qlwtoolkit.ClearAllUserCertList();
  EXPECT_EQ("", g_qlwtoolkit.MakeXMLDSIG(0, B64(Invoice()), 0));
  EXPECT_EQ(40090000, g_qlwtoolkit.getLastErrorCode());
}

// A listener on 127.0.0.1 that a fetch would reach; nothing ever accepts,
// so a connection would wait in its queue for Touched() to see.
class Listener {
 public:
  // A zeroed address has port 0, so bind takes a free port and getsockname reads it back into
  // port_.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(0, bind(fd_, reinterpret_cast<sockaddr*>(&a), n));
    // Nothing ever accepts: a connection finishes in this queue of up to 8 and makes the socket
    // readable.
    EXPECT_EQ(0, listen(fd_, 8));
    EXPECT_EQ(0, getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n));
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(fd_); }
  int Port() const { return port_; }
  // Polls with a zero timeout, so this only tells whether a connection is already queued.
  bool Touched() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(XmlDsig, OutsideResourcesAndEntityBombsAreNeverRead) {
  Selected s;
  Listener listener;
  // If a page's entity or DTD read this file, its text would have to show in a signed result, and
  // every page must be refused.
  const std::string canary = s.base + "/canary";
  Spit(canary, "CANARY-9f3a");
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.Port());
  // The content names &x;, so each entity page needs x expanded to be read at all.
  const std::string use = kExchanged + "\n<TaxInvoiceDocument><N>&x;</N></TaxInvoiceDocument>";
  // Thirteen entities a0 to a12, each naming the one before ten times; x is a12, 10^12 copies of
  // "lol", 3×10^12 bytes.
  std::string laughs = "<!DOCTYPE TaxInvoice [<!ENTITY a0 \"lol\">";
  for (int k = 1; k <= 12; ++k) {
    laughs += "<!ENTITY a" + std::to_string(k) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&a" + std::to_string(k - 1) + ";";
    laughs += "\">";
  }
  laughs += "<!ENTITY x \"&a12;\">]>";
  // Text repeated by reference rather than by nesting: each page below is
  // under 100 kB and would grow to about 40 MB.
  const std::string kilobytes(20000, 'k');
  std::string manyRefs, manyAttributes, manyDefaults, tenRefs;
  // 2000 copies of each unit: 2000 uses of &x;, of an attribute holding &x;, and of an element
  // taking a default.
  for (int k = 0; k < 2000; ++k) {
    manyRefs += "&x;";
    manyAttributes += "<A v=\"&x;\"/>";
    manyDefaults += "<A/>";
  }
  for (int k = 0; k < 10; ++k) tenRefs += "&b;";
  // b holds 2000 characters and x names b ten times, 20000 characters; 2000 uses of x make
  // 40,000,000 characters from a page of about 8 kB.
  const std::string twoLevels =
      "<!DOCTYPE TaxInvoice [<!ENTITY b \"" + std::string(2000, 'b') + "\"><!ENTITY x \"" + tenRefs + "\">]>";
  // One 20000-character entity named in 2000 attributes also grows to 40,000,000 characters.
  const std::string oneEntity = "<!DOCTYPE TaxInvoice [<!ENTITY x \"" + kilobytes + "\">]>";
  const auto inDocument = [](const std::string& content) {
    return kExchanged + "\n<TaxInvoiceDocument>" + content + "</TaxInvoiceDocument>";
  };
  const Page pages[] = {
      {"a file entity", Invoice("<!DOCTYPE TaxInvoice [<!ENTITY x SYSTEM \"file://" + canary + "\">]>", "", use)},
      {"a relative file entity", Invoice("<!DOCTYPE TaxInvoice [<!ENTITY x SYSTEM \"" + canary + "\">]>", "", use)},
      {"a URL entity", Invoice("<!DOCTYPE TaxInvoice [<!ENTITY x SYSTEM \"" + url + "/x\">]>", "", use)},
      {"a parameter entity",
       Invoice("<!DOCTYPE TaxInvoice [<!ENTITY % p SYSTEM \"" + url + "/p\"> %p; <!ENTITY x \"1\">]>", "", use)},
      {"an outside DTD", Invoice("<!DOCTYPE TaxInvoice SYSTEM \"" + url + "/d.dtd\">")},
      {"an outside DTD naming the file", Invoice("<!DOCTYPE TaxInvoice SYSTEM \"file://" + canary + "\">")},
      {"a billion laughs", Invoice(laughs, "", use)},
      {"an entity of entities named in many places", Invoice(twoLevels, "", inDocument(manyRefs))},
      {"an entity named in many attributes", Invoice(oneEntity, "", inDocument(manyAttributes))},
      {"a default attribute on many elements",
       Invoice("<!DOCTYPE TaxInvoice [<!ATTLIST A v CDATA \"" + kilobytes + "\">]>", "", inDocument(manyDefaults))},
  };
  // Each page must fail in both modes with the read failure, not with another code found later.
  for (const Page& page : pages) {
    SCOPED_TRACE(page.what);
    for (int mode : {0, 1}) {
      const std::string out = g_qlwtoolkit.MakeXMLDSIG(0, B64(page.xml), mode);
      EXPECT_TRUE(out.empty()) << "answered a signature";
      EXPECT_EQ(kXmlInput, g_qlwtoolkit.getLastErrorCode());
      EXPECT_NE(std::string::npos, g_qlwtoolkit.getLastErrorMessage().find("Failed to read the document."))
          << g_qlwtoolkit.getLastErrorMessage();
    }
  }
  // No fetch reached the listener in any of the twenty calls.
  EXPECT_FALSE(listener.Touched());
  // Other parses of the process keep their own entity handling.
  EXPECT_EQ("valid\n", s.Oracle(s.Sign(Invoice(), 0)));
}

// The signer's class on its own, with the value made by openssl: what it
// hands out is checked the way a verifier checks it.
TEST(XmlDsig, ASignatureThatDoesNotVerifyIsNeverHandedOut) {
  // The class is driven directly here, without the toolkit or a selected set.
  const std::string work = MakeTempDir();
  const std::string xml = Invoice();
  QLWTXmlDsig x;
  char* signature = nullptr;
  char* signedInfo = nullptr;
  // makeXMLSignedInfo hands back the Signature element with markers still in it and the canonical
  // SignedInfo that openssl signs next.
  ASSERT_EQ(0, x.makeXMLSignedInfo(xml.c_str(), QLWTXmlDsig::kInvoiceExpression, 1113, &signature, &signedInfo))
      << x.getLastErrorMessage();
  // Self-closing template elements come out as pairs.
  EXPECT_NE(std::string::npos, std::string(signedInfo).find("\"></ds:CanonicalizationMethod>"));
  EXPECT_NE(std::string::npos, std::string(signature).find("$$sign$$"));
  Spit(work + "/signedinfo", signedInfo);
  // One added space makes a SignedInfo whose signature cannot verify against the real one.
  Spit(work + "/other", std::string(signedInfo) + " ");
  const std::string sign = "openssl dgst -sha256 -sign " + Fixture("sign.pem") + " ";
  const std::string good = Shell(sign + work + "/signedinfo");
  const std::string wrong = Shell(sign + work + "/other");
  const std::string cert = Slurp(Fixture("sign.der"));
  // Lengths are passed explicitly, so zero bytes in the binary value and the DER certificate
  // travel whole.
  auto make = [&](const std::string& text, const std::string& value, int mode, char** out) {
    return x.makeXMLSignature(mode, xml.c_str(), text.c_str(), reinterpret_cast<const unsigned char*>(value.data()),
                              static_cast<int>(value.size()), reinterpret_cast<const unsigned char*>(cert.data()),
                              static_cast<int>(cert.size()), out);
  };
  char* out = nullptr;
  // The right SignedInfo's value with the untouched element is accepted.
  ASSERT_EQ(0, make(signature, good, 0, &out)) << x.getLastErrorMessage();
  free(out);
  out = nullptr;
  // A value made over other text is refused even when only the element is asked for.
  EXPECT_EQ(kXmlInput, make(signature, wrong, 1, &out));
  std::string otherDigest(signature);
  // 16 is the length of "<ds:DigestValue>", so at points at the digest's first character; swapping
  // A and B makes it differ from the document's digest.
  const size_t at = otherDigest.find("<ds:DigestValue>") + 16;
  otherDigest[at] = otherDigest[at] == 'A' ? 'B' : 'A';
  EXPECT_EQ(kXmlInput, make(otherDigest, good, 0, &out));
  // On refusal nothing is handed out and out stays null.
  EXPECT_EQ(nullptr, out);
  free(signature);
  free(signedInfo);
  fs::remove_all(work);
}

// The digest input of the text procedure for the edge cases of the
// procedure itself, against the Python rendering.
TEST(XmlDsig, DigestInputIsTheProcedureOverTheCanonicalText) {
  // The fixture is needed only for its folder, where the Python rendering reads the page.
  Selected s;
  // Cases: the default invoice, a comment after the last child, ExchangedDocument after
  // TaxInvoiceDocument, and a schemaLocation root with only ExchangedDocument.
  const std::string pages[] = {
      Invoice(),
      Invoice("", "", kExchanged + kInvoiceDocument + kSettlement + "<!-- c -->"),
      Invoice("", "", kInvoiceDocument + kExchanged + kSettlement),
      Invoice("", " xsi:schemaLocation=\"a b\"", kExchanged),
  };
  for (const std::string& xml : pages) {
    QLWTXmlDsig x;
    char* canonical = nullptr;
    char* input = nullptr;
    ASSERT_EQ(0, x.XMLC14N(xml.c_str(), &canonical));
    // The procedure reads the canonical text, so canonicalisation must come first.
    ASSERT_EQ(0, x.GetXpathData(canonical, QLWTXmlDsig::kInvoiceExpression, &input));
    const std::string digestInput = input;
    EXPECT_EQ(s.PythonDigestInput(xml), digestInput);
    // The digest input starts at the root's namespace declaration text, without "<TaxInvoice"
    // before it.
    EXPECT_EQ(0u, digestInput.rfind(" xmlns=\"urn:kr:or:kec:", 0));
    EXPECT_EQ(std::string::npos, digestInput.find("ExchangedDocument"));
    EXPECT_EQ(std::string::npos, digestInput.find("</TaxInvoice>"));
    free(canonical);
    free(input);
  }
  QLWTXmlDsig x;
  char* out = nullptr;
  // An empty document, an empty expression and an empty pattern are each refused with kXmlInput.
  EXPECT_EQ(kXmlInput, x.GetXpathData("", QLWTXmlDsig::kInvoiceExpression, &out));
  EXPECT_EQ(kXmlInput, x.GetXpathData("<a/>", "", &out));
  EXPECT_EQ(kXmlInput, x.ReplaceMsg("abc", "", "x", &out));
  // Replacement runs left to right without overlap: "aaa" with "aa" as "b" gives "ba".
  ASSERT_EQ(0, x.ReplaceMsg("aaa", "aa", "b", &out));
  EXPECT_STREQ("ba", out);
  free(out);
}

// The harness aborts on an outcome it forbids, so a crash here names the corpus file that caused
// it.
TEST(XmlDsigFuzzReplay, EveryCorpusInputPassesTheHarness) {
  int n = 0;
  for (const auto& e :
       fs::directory_iterator(std::string(QUELLON_SOURCE_DIR) + "/webtoolkit/src/QLWTXmlDsigFuzz_corpus")) {
    const std::string bytes = Slurp(e.path().string());
    xmldsigfuzz::run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++n;
  }
  // At least five files must be found, so an emptied or moved corpus fails rather than passing
  // with nothing run.
  EXPECT_GE(n, 5);
}

}  // namespace
}  // namespace qlwtoolkitV2
