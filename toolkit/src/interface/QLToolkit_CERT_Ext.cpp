// The extension getters of the certificate object: key identifiers and
// alternative names, CRL distribution points, key usages, access
// information, basic constraints and certificate policies, as the texts
// that the web toolkit, the CA lists, the directory lookup and the Java
// bindings read and compare. Texts are built to the size of what the
// certificate carries; lists of any length are walked whole.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ASN1/asnBitString.h"
#include "ASN1/asnIA5String.h"
#include "ASN1/asnSequence.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/AttributeTypeAndValue.h"
#include "commonasn/StructureSupport.h"
#include "interface/QLTCertObject.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"
#include "rfc3280/AccessDescription.h"
#include "rfc3280/AuthorityInfoAccessSyntax.h"
#include "rfc3280/AuthorityKeyIdentifier.h"
#include "rfc3280/BasicConstraints.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/CRLDistributionPoints.h"
#include "rfc3280/DistributionPoint.h"
#include "rfc3280/DistributionPointName.h"
#include "rfc3280/ExtKeyUsageSyntax.h"
#include "rfc3280/ExtensionSubtypes.h"
#include "rfc3280/ExtensionSupport.h"
#include "rfc3280/GeneralName.h"
#include "rfc3280/GeneralNames.h"
#include "rfc3280/KeyUsage.h"
#include "rfc3280/OtherName.h"
#include "rfc3280/PolicyInformation.h"
#include "rfc3280/PolicyQualifierInfo.h"
#include "rfc3280/PolicyQualifierInfos.h"
#include "rfc3280/RDNSequence.h"
#include "rfc3280/RelativeDistinguishedName.h"
#include "rfc3280/UserNotice.h"
#include "rfc3280/certificatePolicies.h"
#include "rfc3280/ctVID.h"
#include "util/CComUTIL.h"

using qltoolkit::OctetArray;

namespace {

using qlt::kCertFieldUnreadable;
using qlt::kItemAbsent;
using qlt::kNoCertObject;
using qlt::kNoContext;
using qlt::kNoMemory;

// Reads a certificate object's extensions and renders them as texts handed to the caller through
// qlt::giveText. Each getter takes a stored field with qlt::fieldBytes, decodes it with the
// matching rfc3280 type and records failures on the context through QLT_RECORD or
// QLT_RECORD_ENGINE. Some getters return 0 without touching *out when the field is empty; others
// treat an empty field as a decode failure. Helpers read IA5 and UTF-8 strings, build the
// authority issuer text, render key-usage bits and walk policy qualifiers for the CPS and
// user-notice getters.
constexpr int kIssuerNotDirectoryName = 3057;
constexpr int kNoCps = 3070;
constexpr int kNoUserNotice = 3071;

const char kExtendField[] = "failed to decode certificate extend field";
const char kAltNames[] = "failed to decode Subject Alternative Names";
// Compared with the raw bytes of the policies field in QLT_CERT_GetCertPolicy; a field holding
// exactly this text is given back without decoding.
const char kVeriSignMarker[] = "2.16.840.1.113733.1.6.9";
// Matched against each access method in QLT_CERT_GetOCSPAddr to pick the responder entry.
const char kOcspMethod[] = "1.3.6.1.5.5.7.48.1";

// Gives s to out, or returns kNoMemory recorded from the enclosing function, so it fits only
// functions that return an int code; the do-while lets it stand as one statement under an if.
#define GIVE_TEXT(ctx, s, out)                                                 \
  do {                                                                         \
    if (qlt::giveText((s), (out)) != 0)                                        \
      return QLT_RECORD((ctx), kNoMemory, "failed to allocate memory");        \
  } while (0)

// Content octets of a TLV (empty when it does not read).
std::string tlvContent(OctetArray& tlv) {
  // Yields "" both when the TLV is empty and when it fails to decode, so callers cannot tell these
  // from an empty value; the length comes from the decoder, so NUL octets in the content are kept.
  qltoolkit::asnTypeValue any;
  if (tlv.getOctetLength() <= 0 || any.doASNDecoding(tlv) != 0) return std::string();
  return std::string(reinterpret_cast<const char*>(any.contentData()), size_t(any.contentLength()));
}

// The IA5String of a GeneralName's value; false when it does not read.
bool ia5Text(OctetArray& value, std::string& out) {
  qltoolkit::asnIA5String s;
  if (value.getOctetLength() <= 0 || s.doASNDecoding(value) != 0) return false;
  // A null IA5 value still counts as read and gives "".
  const char* t = s.getIA5Value();
  out = t ? t : "";
  return true;
}

// A UTF-8 holder name in the local code page, through the same reader
// that converts every UTF8String of a certificate; false when it does not
// convert.
bool localText(const std::string& utf8, std::string& out) {
  // An empty name fails rather than converting to an empty text.
  if (utf8.empty()) return false;
  OctetArray element;
  // The bytes are wrapped in a UTF8String element, tag 0x0C, because directoryStringText reads
  // tagged string elements.
  qlstruct::writeTLV(element, 0x0C, reinterpret_cast<const unsigned char*>(utf8.data()),
                     int(utf8.size()));
  return CCertUtil::directoryStringText(element.getOctetValue(), element.getOctetLength(), out) == 0;
}

// Labels and required string tags of the authority issuer text.
struct IssuerLabel {
  // Dotted attribute type, compared with the attribute's type text.
  const char* oid;
  // Prefix written before the value in the issuer text.
  const char* label;
  // The only tag the value's first octet may carry; any other tag makes the whole issuer
  // unreadable.
  unsigned char tag;
};
// Types missing from this table are left out of the issuer text. A cn whose value is a
// PrintableString (0x13) fails, since its row requires 0x0C.
const IssuerLabel kIssuerLabels[] = {
    {"2.5.4.6", "c=", 0x13},       {"2.5.4.10", "o=", 0x0C},
    {"2.5.4.11", "ou=", 0x0C},     {"2.5.4.3", "cn=", 0x0C},
    {"2.5.4.5", "serialNumber=", 0x13}, {"2.5.4.7", "l=", 0x0C},
    {"2.5.4.8", "s=", 0x0C},       {"2.5.4.9", "street=", 0x0C},
    {"2.5.4.46", "dnQualifier=", 0x13}, {"0.9.2342.19200300.100.1.25", "DC=", 0x16},
    {"1.2.840.113549.1.9.1", "e=", 0x16},
};

// The issuer text of an authority key identifier: the first attribute of
// each RDN, last RDN first. 0, 3056 or 3057.
int authorityIssuerText(OctetArray& generalNames, std::string& out) {
  out.clear();
  GeneralNames names;
  // An empty name list is unreadable; only the first GeneralName is read, and it must be a
  // directoryName.
  if (names.doASNDecoding(generalNames) != 0 || names.getCounter() < 1) return kCertFieldUnreadable;
  GeneralName first;
  if (first.doASNDecoding(names.getGeneralName(0)) != 0) return kCertFieldUnreadable;
  if (first.getIdentifierName() != directoryName) return kIssuerNotDirectoryName;
  Name name;
  if (name.doASNDecoding(first.getChoiceValue()) != 0) return kCertFieldUnreadable;
  std::string work;
  // Only the first attribute of each RDN counts. RDNs c, o and cn in that order build
  // "c=..,o=..,cn=..," before the trailing comma is dropped.
  for (int i = 0; i < name.getCounter(); ++i) {
    RelativeDistinguishedName rdn;
    if (rdn.doASNDecoding(name.getRelativeDistinguishedName(i)) != 0 || rdn.getCounter() < 1)
      return kCertFieldUnreadable;
    AttributeTypeAndValue atv;
    if (atv.doASNDecoding(rdn.getAttributeTypeAndValue(0)) != 0 || atv.getType() == nullptr)
      return kCertFieldUnreadable;
    const IssuerLabel* row = nullptr;
    // There is no break, so the last matching row wins; with distinct OIDs that is the only match.
    for (const IssuerLabel& l : kIssuerLabels)
      if (strcmp(atv.getType(), l.oid) == 0) row = &l;
    // Attribute types outside the table are skipped, not failed.
    if (row == nullptr) continue;
    OctetArray value(atv.getValue());
    if (value.getOctetLength() <= 0 || value.getOctetValue()[0] != row->tag)
      return kCertFieldUnreadable;
    std::string text;
    if (CCertUtil::directoryStringText(value.getOctetValue(), value.getOctetLength(), text) != 0)
      return kCertFieldUnreadable;
    work += row->label + text + ",";
  }
  if (!work.empty()) work.pop_back();
  // Fields in reverse order; room for the text and its terminator.
  std::vector<char> reversed(work.size() + 2, '\0');
  CCertUtil::ReverseString(&work[0], ',', reversed.data());
  out = reversed.data();
  return 0;
}

// Key-usage bit names in bit order (bit 0 is the first value byte's top bit).
const char* const kUsageBits[] = {"digitalSignature", "nonRepudiation", "keyEncipherment",
                                  "dataEncipherment", "keyAgreement",   "keyCertSign",
                                  "cRLSign",          "encipherOnly",   "decipherOnly"};

// Names the set bits of a key-usage BIT STRING, joined by commas. A one-byte value outside the
// switch goes bit by bit: 0x84 has bits 0 and 5 set and gives "digitalSignature,keyCertSign".
std::string keyUsageText(const OctetArray& bits, int unusedBits) {
  const unsigned char* v = bits.getOctetValue();
  int n = bits.getOctetLength();
  // The established texts of the usual one-byte values.
  if (n == 1) {
    // These fixed texts do not always list every set bit: 0x86 also has bit 0 set and 0x30 has bit
    // 3.
    switch (v[0]) {
      case 0xC0: return "digitalSignature,nonRepudiation";
      case 0x06: case 0x86: return "keyCertSign,cRLSign";
      case 0x20: case 0x30: return "keyEncipherment";
      case 0xA0: return "digitalSignature,keyEncipherment";
      default: break;
    }
  }
  std::string s;
  for (int bit = 0; bit < 9; ++bit) {
    int byte = bit / 8;
    // At most nine bits are read, the first byte and the top bit of a second; any further bytes
    // are ignored.
    if (byte >= n) break;
    unsigned char b = v[byte];
    // Padding bits of the last byte are masked off. For a second byte 0x80 with 7 unused bits,
    // 0xFF << 7 truncates to 0x80, so decipherOnly stays set.
    if (byte == n - 1 && unusedBits > 0 && unusedBits < 8)
      b = static_cast<unsigned char>(b & (0xFF << unusedBits));
    if (b & (0x80 >> (bit % 8))) s += (s.empty() ? "" : ",") + std::string(kUsageBits[bit]);
  }
  // No set bit gives a single space, not an empty text.
  return s.empty() ? " " : s;
}

// Failure messages of a policy-qualifier walk: a policy entry, a qualifier
// list, a qualifier.
struct QualifierMessages {
  const char* policy;
  const char* qualifiers;
  const char* qualifier;
};

// Calls take(q) for every policy qualifier with that identifier, in
// order, until it returns a code. 0, or the first code (a decode failure
// recorded for func, or take's code as it gave it).
template <typename Take>
int eachQualifier(_QLT_API_CTX* ctx, const char* func, const _CERT_FIELD& field,
                  const char* qualifierId, const QualifierMessages& m, Take take) {
  // A failure of the whole extension is recorded with a fixed message, whatever m holds.
  OctetArray der = qlt::fieldBytes(field);
  certificatePolicies policies;
  // The whole extension failing reads as "the policy" for both getters.
  if (policies.doASNDecoding(der) != 0)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kCertFieldUnreadable,
                              "failed to decode certificate policy", policies.getDebugMsg());
  for (int i = 0; i < policies.getCounter(); ++i) {
    PolicyInformation info;
    if (info.doASNDecoding(policies.getPolicyInformations(i)) != 0)
      return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kCertFieldUnreadable, m.policy,
                                info.getDebugMsg());
    // Policies without qualifiers are skipped, not failed.
    if (info.getPolicyQualifiers().getOctetLength() <= 0) continue;
    PolicyQualifierInfos qualifiers;
    if (qualifiers.doASNDecoding(info.getPolicyQualifiers()) != 0)
      return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kCertFieldUnreadable, m.qualifiers,
                                qualifiers.getDebugMsg());
    for (int j = 0; j < qualifiers.getCounter(); ++j) {
      PolicyQualifierInfo q;
      if (q.doASNDecoding(qualifiers.getPolicyQualifierInfo(j)) != 0)
        return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kCertFieldUnreadable, m.qualifier,
                                  q.getDebugMsg());
      const char* id = q.getPolicyQualifierId();
      // Qualifiers with another identifier, or none, are skipped.
      if (id == nullptr || strcmp(id, qualifierId) != 0) continue;
      int rc = take(q);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

// ---- key identifiers and alternative names ----

QL_EXPORT int QLT_CERT_GetAuthorityKeyIdentifier(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                                 char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  // An absent extension returns 0 with *out untouched; so does a key identifier missing from the
  // extension.
  if (qlt::fieldEmpty(obj->aki)) return 0;
  OctetArray der = qlt::fieldBytes(obj->aki);
  AuthorityKeyIdentifier aki;
  if (aki.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, "failed to decode certificate", aki);
  OctetArray& id = aki.getKeyIdentifier();
  if (id.getOctetLength() > 0) GIVE_TEXT(ctx, qlt::hexText(id), out);
  return 0;
}

QL_EXPORT int QLT_CERT_GetAuthorityKeyIdentifierSerial(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                                       int form, char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  OctetArray der = qlt::fieldBytes(obj->aki);
  AuthorityKeyIdentifier aki;
  // Unlike the plain getter, an absent extension is a recorded failure here.
  if (der.getOctetLength() <= 0 || aki.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, "failed to decode certificate", aki);
  OctetArray& serial = aki.getAuthorityCertSerialNumber();
  // No serial number returns 0 with *out untouched.
  if (serial.getOctetLength() <= 0) return 0;
  if (form == 0) {
    GIVE_TEXT(ctx, qlt::hexText(serial), out);
    return 0;
  }
  // The signed 32-bit reading of the last four octets: the form in which
  // stores and caches name CA certificate files.
  int value = 0;
  qltoolkit::CComUTIL::lengthHexToInt(serial.getOctetValue(), serial.getOctetLength(), &value);
  GIVE_TEXT(ctx, std::to_string(value), out);
  return 0;
}

QL_EXPORT int QLT_CERT_GetAuthorityKeyIdentifierInfo(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                                     char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  OctetArray der = qlt::fieldBytes(obj->aki);
  AuthorityKeyIdentifier aki;
  if (der.getOctetLength() <= 0 || aki.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kExtendField, aki);
  std::string issuer;
  OctetArray& names = aki.getAuthorityCertIssuer();
  if (names.getOctetLength() > 0) {
    int rc = authorityIssuerText(names, issuer);
    // The code of authorityIssuerText, unreadable or not a directory name, is recorded with the
    // extend-field message.
    if (rc != 0) return QLT_RECORD(ctx, rc, kExtendField);
  }
  // Missing parts render empty: a key identifier alone gives "KeyID=<hex>\nCertificate Issuer:
  // \nCertificate SerialNumber=".
  std::string text = "KeyID=" + qlt::hexText(aki.getKeyIdentifier()) +
                     "\nCertificate Issuer: " + issuer + "\nCertificate SerialNumber=" +
                     qlt::hexText(aki.getAuthorityCertSerialNumber());
  GIVE_TEXT(ctx, text, out);
  return 0;
}

QL_EXPORT int QLT_CERT_GetSubjectKeyIdentifier(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  OctetArray der = qlt::fieldBytes(obj->ski);
  SubjectKeyIdentifier ski;
  // An absent extension counts as unreadable.
  if (der.getOctetLength() <= 0 || ski.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, "failed to decode Subject key indentifier",
                             ski);
  // A failed hand-over is recorded with kCertFieldUnreadable, not kNoMemory.
  if (qlt::giveText(qlt::hexText(ski.getValue()), out) != 0)
    return QLT_RECORD(ctx, kCertFieldUnreadable, "failed to decode Subject key indentifier");
  return 0;
}

QL_EXPORT int QLT_CERT_GetSubjectAltName(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  OctetArray der = qlt::fieldBytes(obj->subjectAltName);
  GeneralNames names;
  if (der.getOctetLength() <= 0 || names.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kAltNames, names);
  // Each kind keeps only its last entry, and the text is always ordered mail, directory name,
  // other name, whatever the certificate's order: a directoryName then an rfc822Name give
  // "RFC822Name : ...\nDIRECTORYNAME : ...\n". Other kinds are ignored.
  std::string email, directory, vid;
  for (int i = 0; i < names.getCounter(); ++i) {
    GeneralName g;
    if (g.doASNDecoding(names.getGeneralName(i)) != 0)
      return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kAltNames, g);
    OctetArray& value = g.getChoiceValue();
    switch (g.getIdentifierName()) {
      case otherName: {
        OtherName other;
        if (other.doASNDecoding(value) != 0)
          return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, "failed to get other name", other);
        // The other name is shown only as the hex of its value.
        vid = "VID Info: " + qlt::hexText(other.getValue()) + "\n";
        break;
      }
      case rfc822Name: {
        std::string text;
        // The string reader's own code; the last error stays as it was.
        int rc = CCertUtil::directoryStringText(value.getOctetValue(), value.getOctetLength(), text);
        if (rc != 0) return rc;
        email = "RFC822Name : " + text + "\n";
        break;
      }
      case directoryName: {
        std::string text;
        int rc = CCertUtil::dnText(value, text);
        // dnText's code is returned as it stands, like the mail branch's.
        if (rc != 0) return rc;
        directory = "DIRECTORYNAME : " + text + "\n";
        break;
      }
      default:
        break;
    }
  }
  GIVE_TEXT(ctx, email + directory + vid, out);
  return 0;
}

QL_EXPORT int QLT_CERT_GetSubjectAltName_realName(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                                  char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  OctetArray der = qlt::fieldBytes(obj->subjectAltName);
  GeneralNames names;
  if (der.getOctetLength() <= 0 || names.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kAltNames, names);
  bool found = false;
  std::string realName;
  int rc = 0;
  // The walk stops at the first failure, with rc carrying the recorded code.
  for (int i = 0; i < names.getCounter() && rc == 0; ++i) {
    GeneralName g;
    if (g.doASNDecoding(names.getGeneralName(i)) != 0) {
      rc = QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kAltNames, g);
      break;
    }
    if (g.getIdentifierName() != otherName) continue;
    OtherName other;
    if (other.doASNDecoding(g.getChoiceValue()) != 0) {
      rc = QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, "failed to get other name", other);
      break;
    }
    identityData identity;
    std::string local;
    // The otherName value must decode as identityData and its real name must convert; failing
    // either ends the walk.
    bool ok = identity.doASNDecoding(other.getValue()) == 0 &&
              localText(identity.getRealName(), local);
    if (!ok) {
      rc = QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, "failed to get Identify Data in Other Name",
                             identity);
      break;
    }
    // A later otherName replaces the name of an earlier one.
    realName = local;
    found = true;
  }
  // A name found before a later entry failed still goes to the caller.
  if (found) GIVE_TEXT(ctx, realName, out);
  if (rc != 0) return rc;
  // An alternative-name list with no otherName at all is recorded as unreadable.
  if (!found) return QLT_RECORD(ctx, kCertFieldUnreadable, kAltNames);
  return 0;
}

// ---- usage, access and constraint texts ----

QL_EXPORT int QLT_CERT_GetCRLDP(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  const char kMessage[] = "failed to decode Crl Distribution Point";
  OctetArray der = qlt::fieldBytes(obj->crlDistributionPoints);
  CRLDistributionPoints points;
  if (der.getOctetLength() <= 0 || points.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kMessage, points);
  DistributionPoint dp;
  // Only the last distribution point is read.
  OctetArray last(points.getDistributionPoint(points.getCounter() - 1));
  if (last.getOctetLength() <= 0 || dp.doASNDecoding(last) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kMessage, dp);
  std::string text;
  // A point with no name, or one named relative to the issuer, gives an empty text that is still
  // handed over.
  if (dp.getDistributionPoint().getOctetLength() > 0) {
    DistributionPointName name;
    if (name.doASNDecoding(dp.getDistributionPoint()) != 0)
      return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kMessage, name);
    if (name.getIdentifierName() == fullName) {
      // The octets inside the first name's tag: the URI for the usual name.
      std::string content = tlvContent(name.getChoiceValue());
      // The text is cut at the first NUL the content holds.
      text = content.substr(0, content.find('\0'));
    }
  }
  GIVE_TEXT(ctx, text, out);
  return 0;
}

QL_EXPORT int QLT_CERT_GetKeyUsage(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  if (qlt::fieldEmpty(obj->keyUsage)) return 0;
  OctetArray der = qlt::fieldBytes(obj->keyUsage);
  KeyUsage usage;
  qltoolkit::asnBitString bits;
  // The same bytes are read twice: as KeyUsage to check the structure, and as a bare BIT STRING
  // for the bits and the padding count.
  if (usage.doASNDecoding(der) != 0 || bits.doASNDecoding(der) != 0) {
    // The caller gets the empty text with the failure, as before.
    GIVE_TEXT(ctx, std::string(), out);
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kExtendField, usage);
  }
  GIVE_TEXT(ctx, keyUsageText(bits.getValue(), bits.getUnUsedBit()), out);
  return 0;
}

QL_EXPORT int QLT_CERT_GetExtendedKeyUsage(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  OctetArray der = qlt::fieldBytes(obj->extKeyUsage);
  ExtKeyUsageSyntax eku;
  if (der.getOctetLength() <= 0 || eku.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kExtendField, eku);
  std::string text;
  // Each purpose id is followed by "|", the last included: two ids give "a|b|", and a null id
  // leaves just its "|".
  for (int i = 0; i < eku.getCounter(); ++i) {
    const char* id = eku.getKeyPurposeId(i);
    text += std::string(id ? id : "") + "|";
  }
  GIVE_TEXT(ctx, text, out);
  return 0;
}

QL_EXPORT int QLT_CERT_GetAuthorityInformationAccess(_QLT_API_CTX* ctx, _CERT_OBJECT* obj,
                                                     char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  if (qlt::fieldEmpty(obj->authorityInfoAccess)) return 0;
  OctetArray der = qlt::fieldBytes(obj->authorityInfoAccess);
  AuthorityInfoAccessSyntax aia;
  if (aia.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kExtendField, aia);
  AccessDescription ad;
  // Only the first access description is read.
  OctetArray first(aia.getAccessDescription(0));
  if (first.getOctetLength() <= 0 || ad.doASNDecoding(first) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kExtendField, ad);
  GeneralName location;
  if (location.doASNDecoding(ad.getAccessLocation()) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kExtendField, location);
  const char* method = ad.getAccessMethod();
  std::string text = "Access Method = " + std::string(method ? method : "") + " ";
  // Other location kinds add nothing after the method, leaving "Access Method = <oid> ".
  if (location.getIdentifierName() == uniformResourceIdentifier) {
    std::string uri;
    if (!ia5Text(location.getChoiceValue(), uri))
      return QLT_RECORD(ctx, kCertFieldUnreadable, kExtendField);
    if (!uri.empty()) text += "\nAlternative Name = " + uri;
  }
  GIVE_TEXT(ctx, text, out);
  return 0;
}

QL_EXPORT int QLT_CERT_GetOCSPAddr(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  if (qlt::fieldEmpty(obj->authorityInfoAccess)) return 0;
  OctetArray der = qlt::fieldBytes(obj->authorityInfoAccess);
  AuthorityInfoAccessSyntax aia;
  if (aia.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable,
                             "failed to decode certificate Authority Info Access ", aia);
  // The responder is the first OCSP entry; CA-issuers entries name where
  // the issuer's certificate lies, not a responder.
  for (int i = 0; i < aia.getCounter(); ++i) {
    AccessDescription ad;
    if (ad.doASNDecoding(aia.getAccessDescription(i)) != 0)
      return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable,
                               "failed to decode certificate Access Description", ad);
    const char* method = ad.getAccessMethod();
    // Entries with another or no method are skipped.
    if (method == nullptr || strcmp(method, kOcspMethod) != 0) continue;
    GeneralName location;
    if (location.doASNDecoding(ad.getAccessLocation()) != 0)
      return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable,
                               "failed to decode certificate Access Description", location);
    std::string uri;
    // A location that is not a URI gives an empty text that is still handed over.
    if (location.getIdentifierName() == uniformResourceIdentifier &&
        !ia5Text(location.getChoiceValue(), uri))
      return QLT_RECORD(ctx, kCertFieldUnreadable, "failed to decode CRL Issuer");
    GIVE_TEXT(ctx, uri, out);
    return 0;
  }
  // With no OCSP entry, 0 is returned and *out is untouched.
  return 0;
}

QL_EXPORT int QLT_CERT_GetBasicConstraints(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  if (qlt::fieldEmpty(obj->basicConstraints)) return 0;
  OctetArray der = qlt::fieldBytes(obj->basicConstraints);
  BasicConstraints bc;
  if (bc.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kExtendField, bc);
  std::string text;
  // A CA with path length 0 gives "Subject Type = CA Path Length Constraint = 0"; a non-CA without
  // a constraint gives the empty text.
  if (bc.getCA()) text = "Subject Type = CA ";
  if (bc.pathLenConstraintPresent)
    text += "Path Length Constraint = " + std::to_string(bc.getPathLenConstraint());
  GIVE_TEXT(ctx, text, out);
  return 0;
}

QL_EXPORT int QLT_CERT_GetIsCA(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, int* out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  // An absent extension reads as not a CA.
  if (qlt::fieldEmpty(obj->basicConstraints)) {
    *out = 0;
    return 0;
  }
  OctetArray der = qlt::fieldBytes(obj->basicConstraints);
  BasicConstraints bc;
  if (bc.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable,
                             "failed to decode Basic Constraints extend field", bc);
  *out = bc.getCA() ? 1 : 0;
  return 0;
}

QL_EXPORT int QLT_CERT_GetPathLength(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, int* out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  OctetArray der = qlt::fieldBytes(obj->basicConstraints);
  BasicConstraints bc;
  // An absent extension counts as unreadable.
  if (der.getOctetLength() <= 0 || bc.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kExtendField, bc);
  // No constraint is not a length of 0: the caller must not read *out.
  if (!bc.pathLenConstraintPresent)
    return QLT_RECORD(ctx, kItemAbsent, "not exist path length constraint");
  *out = bc.getPathLenConstraint();
  return 0;
}

// ---- certificate-policy texts ----

QL_EXPORT int QLT_CERT_GetCertPolicy(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  if (qlt::fieldEmpty(obj->policies)) return 0;
  const size_t markerLen = sizeof kVeriSignMarker - 1;
  // The marker check runs before any decoding: a field holding exactly the marker text, not DER,
  // is given back as it stands.
  if (size_t(obj->policies.length) == markerLen &&
      memcmp(obj->policies.data, kVeriSignMarker, markerLen) == 0) {
    GIVE_TEXT(ctx, kVeriSignMarker, out);
    return 0;
  }
  OctetArray der = qlt::fieldBytes(obj->policies);
  certificatePolicies policies;
  if (policies.doASNDecoding(der) != 0)
    return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kExtendField, policies);
  // Every policy, in order, joined by "|": callers look for an arc in the
  // whole text, so none may be dropped.
  std::string text;
  for (int i = 0; i < policies.getCounter(); ++i) {
    PolicyInformation info;
    if (info.doASNDecoding(policies.getPolicyInformations(i)) != 0)
      return QLT_RECORD_ENGINE(ctx, kCertFieldUnreadable, kExtendField, info);
    const char* id = info.getPolicyIdentifier();
    // Policies a and b give "a|b"; readUser in the chain code searches this text for the arc.
    text += (i ? "|" : "") + std::string(id ? id : "");
  }
  GIVE_TEXT(ctx, text, out);
  return 0;
}

QL_EXPORT int QLT_CERT_GetCertCPS(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  if (qlt::fieldEmpty(obj->policies)) return 0;
  const QualifierMessages messages = {"failed to decode certificate policy",
                                      "failed to decode certificate policy Qualifiers",
                                      "failed to decode certificate policy Qualifier Infos"};
  const char* fn = __func__;
  bool found = false;
  std::string cps;
  int rc = eachQualifier(ctx, fn, obj->policies, "1.3.6.1.5.5.7.2.1", messages,
                         [&](PolicyQualifierInfo& q) {
                           std::string uri;
                           // A CPS qualifier that does not read as an IA5String is recorded with
                           // the qualifier message.
                           if (!ia5Text(q.getQualifier(), uri))
                             return qlt::recordFailure(ctx, __FILE__, __LINE__, fn,
                                                       kCertFieldUnreadable, messages.qualifier);
                           cps = uri;
                           found = true;
                           return 0;
                         });
  // A text found before a later failure still goes to the caller.
  if (found) GIVE_TEXT(ctx, cps, out);
  if (rc != 0) return rc;
  // No CPS qualifier in any policy is recorded with kNoCps.
  if (!found) return QLT_RECORD(ctx, kNoCps, "Not Exist CPS Value");
  return 0;
}

QL_EXPORT int QLT_CERT_GetCertUserNotice(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, char** out) {
  QLT_CHECK_CERT_OBJECT(ctx, obj);
  if (qlt::fieldEmpty(obj->policies)) return 0;
  const QualifierMessages messages = {"failed to decode certificate policy information",
                                      "failed to decode certificate policy Qualifier info",
                                      "failed to decode certificate policy Qualifier info"};
  const char kNoticeMessage[] = "failed to decode user notice in certificate policy";
  const char* fn = __func__;
  bool found = false;
  std::string notice;
  int rc = eachQualifier(
      ctx, fn, obj->policies, "1.3.6.1.5.5.7.2.2", messages, [&](PolicyQualifierInfo& q) {
        UserNotice check;
        // The whole notice must decode before it is split.
        if (check.doASNDecoding(q.getQualifier()) != 0)
          return qlt::recordFailure(ctx, __FILE__, __LINE__, fn, kCertFieldUnreadable,
                                    kNoticeMessage, check.getDebugMsg());
        // Split by whole elements of any tag: notice texts may be VisibleStrings.
        qlext::Sequence seq;
        if (seq.open(check, fn, q.getQualifier()) != 0 || seq.count() < 1)
          return qlt::recordFailure(ctx, __FILE__, __LINE__, fn, kCertFieldUnreadable,
                                    kNoticeMessage, check.getDebugMsg());
        // Only the first element is read: the explicitText of a notice
        // without a noticeRef. The string reader's code ends the call as it
        // stands, the last error untouched.
        OctetArray first(seq.getValue(0));
        std::string text;
        int conv =
            CCertUtil::directoryStringText(first.getOctetValue(), first.getOctetLength(), text);
        if (conv != 0) return conv;
        // A later notice replaces an earlier one.
        notice = text;
        found = true;
        return 0;
      });
  if (found) GIVE_TEXT(ctx, notice, out);
  if (rc != 0) return rc;
  // No user-notice qualifier in any policy is recorded with kNoUserNotice.
  if (!found) return QLT_RECORD(ctx, kNoUserNotice, "Not Exist user notice Value");
  return 0;
}

}  // extern "C"
