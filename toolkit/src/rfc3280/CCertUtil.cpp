/*
 * Turns DER certificates, names, CRLs and caPubs lists into text and byte results for C callers.
 * Certificate queries go through DecodedCert::read, then findExtension on the TBSCertificate, then
 * the matching extension class. Name text goes through Name, RelativeDistinguishedName,
 * AttributeTypeAndValue, directoryStringText and the label table, and validity reads go through
 * readBounds. Results leave as calloc'ed buffers from handOut or handOutBytes, which the caller
 * releases with free; failures leave as integer codes. The chain checks combine readKeyIdentifier
 * with certDnText, whose name text is cached in the DecodedCert.
 */
#include "rfc3280/CCertUtil.h"

#include "ASN1/asnBMPString.h"
#include "ASN1/asnIA5String.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnOctetString.h"
#include "ASN1/asnPrintableString.h"
#include "ASN1/asnSequence.h"
#include "ASN1/asnT61String.h"
#include "ASN1/asnTypeValue.h"
#include "ASN1/asnUTCTime.h"
#include "ASN1/asnUTF8String.h"
#include "commonasn/AttributeTypeAndValue.h"
#include "rfc3280/AuthorityKeyIdentifier.h"
#include "rfc3280/BasicConstraints.h"
#include "rfc3280/CRLDistributionPoints.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CertificateList.h"
#include "rfc3280/DecodedCert.h"
#include "rfc3280/DistributionPoint.h"
#include "rfc3280/DistributionPointName.h"
#include "rfc3280/ExtKeyUsageSyntax.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/KeyUsage.h"
#include "rfc3280/RDNSequence.h"
#include "rfc3280/RelativeDistinguishedName.h"
#include "rfc3280/TBSCertList.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/Validity.h"
#include "rfc3280/derWalk.h"
#include "util/CComUTIL.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using qltoolkit::OctetArray;

namespace {

// One row of the label table: a dotted OID text and the prefix put before the attribute's value in
// DN text.
struct LabelRow {
    const char* oid;
    const char* label;
};

// Matched in this order, by the whole OID text.
const LabelRow kLabels[] = {
    {"2.5.4.6", "c="},
    {"2.5.4.10", "o="},
    {"2.5.4.11", "ou="},
    {"2.5.4.3", "cn="},
    {"1.2.840.113549.1.9.1", "e="},
    {"0.9.2342.19200300.100.1.25", "dc="},
    {"2.5.4.5", "serialNumber="},
    {"2.5.4.7", "l="},
    {"2.5.4.8", "s="},
    {"2.5.4.9", "street="},
    {"2.5.4.46", "dnQualifier="},
};

// A linear scan over kLabels with strcmp; an unlisted or null OID gives nullptr, which dnText
// treats as an attribute to leave out.
const char* labelOf(const char* oid)
{
    if (oid == nullptr)
        return nullptr;
    for (const LabelRow& r : kLabels)
        if (strcmp(oid, r.oid) == 0)
            return r.label;
    return nullptr;
}

// A new calloc'ed copy of the bytes with two zero bytes after them.
int handOut(const std::string& s, char** out, int allocFailure)
{
    // calloc zeroes the buffer, so the copy ends in both a one-byte and a two-byte zero; on
    // failure *out is untouched and the given code returns.
    char* p = static_cast<char*>(calloc(s.size() + 2, 1));
    if (p == nullptr)
        return allocFailure;
    memcpy(p, s.data(), s.size());
    *out = p;
    return 0;
}

// Like handOut for raw bytes, with a fixed 1004 on allocation failure; *outLen gets the byte count
// without the two trailing zeros, and an empty input still yields a valid buffer.
int handOutBytes(const OctetArray& b, unsigned char** out, int* outLen)
{
    int n = b.getOctetLength();
    unsigned char* p = static_cast<unsigned char*>(calloc(static_cast<size_t>(n) + 2, 1));
    if (p == nullptr)
        return 1004;
    if (n > 0)
        memcpy(p, b.getOctetValue(), static_cast<size_t>(n));
    *out = p;
    *outLen = n;
    return 0;
}

// The decoded certificate of DER bytes (shared within a DecodedCert scope);
// the decoder's code.
int readCert(const unsigned char* der, int len, std::unique_ptr<DecodedCert>& own, DecodedCert** out)
{
    return DecodedCert::read(der, len, own, out);
}

// Looks for one extension of a decoded TBSCertificate. 0 with *found set
// when the list reads (the last occurrence wins), 3107 when the list or an
// extension does not decode or there is no extensions field.
int findExtension(TBSCertificate& tbs, const char* oid, OctetArray& value, bool* found)
{
    *found = false;
    // An absent extensions field is reported as 3107, not as not-found; readKeyIdentifier uses
    // getExtensionsPresent to tell the two apart.
    if (!tbs.getExtensionsPresent())
        return 3107;
    Extensions exts;
    if (exts.doASNDecoding(tbs.getExtensions()) != 0)
        return 3107;
    for (int i = 0; i < exts.getCounter(); ++i) {
        Extension ext;
        // One undecodable extension fails the whole search, even when it is not the one asked for.
        if (ext.doASNDecoding(exts.getExtension(i)) != 0)
            return 3107;
        const char* id = ext.getExtnID();
        if (id != nullptr && strcmp(id, oid) == 0) {
            value = ext.getExtnValue();
            *found = true;
        }
    }
    return 0;
}

// Reverses the fields of a text split at sep: "a,b,c" becomes "c,b,a".
std::string reverseFields(const std::string& text, char sep)
{
    std::string out;
    std::string work = text;
    size_t cut;
    // Each pass moves the field after the last separator to the output: "a,b,c" gives "c," then
    // "c,b," and the remaining "a" closes it. A text without the separator comes back unchanged,
    // and an empty field keeps its place.
    while ((cut = work.rfind(sep)) != std::string::npos) {
        out += work.substr(cut + 1);
        out += sep;
        work.erase(cut);
    }
    out += work;
    return out;
}

// The first attribute's part of one RDN ("" when the type has no label);
// false with *rc when something does not decode.
bool attributePart(OctetArray& atvDer, std::string& part, bool* known, int* rc)
{
    AttributeTypeAndValue atv;
    *rc = atv.doASNDecoding(atvDer);
    if (*rc != 0)
        return false;
    OctetArray& value = atv.getValue();
    std::string text;
    *rc = CCertUtil::directoryStringText(value.getOctetValue(), value.getOctetLength(), text);
    if (*rc != 0)
        return false;
    const char* label = labelOf(atv.getType());
    *known = label != nullptr;
    // An unknown type still counts as read: part is empty and *known is false, and the caller
    // decides whether to skip it.
    part = label ? std::string(label) + text : std::string();
    return true;
}

// The key identifier of a certificate: the subject key identifier's
// OCTET STRING or the authority key identifier's keyIdentifier.
enum class KeyIdState { Present, Absent, Unreadable };

// Unreadable with 3107 for an unreadable certificate, extensions list or identifier extension.
// Absent for no extensions field, no such extension (rc -1) or an AKI without keyIdentifier.
// Otherwise Present, with id holding the identifier octets; id is cleared first so no earlier
// value survives a failure.
KeyIdState readKeyIdentifier(const unsigned char* der, int len, bool authority, OctetArray& id,
                             int* rc)
{
    std::unique_ptr<DecodedCert> own;
    DecodedCert* d = nullptr;
    id.clearOctetValue();
    if (readCert(der, len, own, &d) != 0) {
        *rc = 3107;
        return KeyIdState::Unreadable;
    }
    TBSCertificate& tbs = d->tbs;
    OctetArray value;
    bool found = false;
    *rc = findExtension(tbs, authority ? "2.5.29.35" : "2.5.29.14", value, &found);
    if (*rc != 0) {
        // A certificate without an extensions field carries no identifier.
        return tbs.getExtensionsPresent() ? KeyIdState::Unreadable : KeyIdState::Absent;
    }
    // rc -1 marks a missing extension, so GetCertAuthorityKeyIdentifierFromCert returns -1 for it,
    // while an AKI without keyIdentifier (rc 0) still gives an empty result.
    if (!found) {
        *rc = -1;
        return KeyIdState::Absent;
    }
    if (authority) {
        AuthorityKeyIdentifier aki;
        if (aki.doASNDecoding(value) != 0) {
            *rc = 3107;
            return KeyIdState::Unreadable;
        }
        if (aki.getKeyIdentifier().getOctetLength() == 0)
            return KeyIdState::Absent;
        id = aki.getKeyIdentifier();
    } else {
        qltoolkit::asnOctetString ski;
        if (ski.doASNDecoding(value) != 0) {
            *rc = 3107;
            return KeyIdState::Unreadable;
        }
        id = ski.getValue();
    }
    return KeyIdState::Present;
}

// Name text of the subject (slot 0) or issuer (slot 1), computed once per DecodedCert. The text
// and dnText's code are cached in name, nameRc and nameDone, so a failed name keeps failing with
// the same code without being decoded again.
int certDnText(const unsigned char* cert, int len, bool issuer, std::string& out)
{
    std::unique_ptr<DecodedCert> own;
    DecodedCert* d = nullptr;
    int rc = readCert(cert, len, own, &d);
    if (rc != 0)
        return rc;
    int k = issuer ? 1 : 0;
    if (!d->nameDone[k]) {
        d->nameRc[k] = CCertUtil::dnText(issuer ? d->tbs.getIssuer() : d->tbs.getSubject(), d->name[k]);
        d->nameDone[k] = true;
    }
    if (d->nameRc[k] == 0)
        out = d->name[k];
    return d->nameRc[k];
}

}  // namespace

// ---------------------------------------------------------------- strings

namespace {

int directoryStringRaw(const unsigned char* der, int len, std::string& out);

}  // namespace

// A value with a zero byte inside would read as its first part only, and
// "CA\0x" would then pass for "CA": such a value is not a text.
int CCertUtil::directoryStringText(const unsigned char* der, int len, std::string& out)
{
    // The typed readers run first, so an unknown string type or a bad encoding fails with their
    // codes before the zero-byte scan.
    int rc = directoryStringRaw(der, len, out);
    if (rc != 0)
        return rc;
    OctetArray in(der, len);
    qltoolkit::asnTypeValue any;
    if (any.doASNDecoding(in) != 0)
        return 5002;
    const unsigned char* content = any.contentData();
    int n = any.contentLength();
    // Type 30 is BMPString, two bytes per character: only a 00 00 pair at an even offset is a zero
    // character, so 00 41 passes while 00 41 00 00 fails.
    if (any.getASNType() == 30) {
        for (int i = 0; i + 1 < n; i += 2)
            if (content[i] == 0 && content[i + 1] == 0)
                return 5002;
    } else if (n > 0 && memchr(content, 0, static_cast<size_t>(n)) != nullptr) {
        return 5002;
    }
    return 0;
}

namespace {

// Dispatches on the universal tag: 12 UTF8String, 19 PrintableString, 20 T61String, 22 IA5String,
// 30 BMPString. Any other tag is 5002, and a null or empty input is -1.
int directoryStringRaw(const unsigned char* der, int len, std::string& out)
{
    if (der == nullptr || len <= 0)
        return -1;
    OctetArray in(der, len);
    qltoolkit::asnTypeValue any;
    int rc = any.doASNDecoding(in);
    if (rc != 0)
        return rc;
    const char* text = nullptr;
    switch (any.getASNType()) {
    case 12: {
        // Only UTF8String refuses empty content (5002); the other types give an empty text with 0.
        if (any.contentLength() == 0)
            return 5002;
        qltoolkit::asnUTF8String s;
        if ((rc = s.doASNDecoding(in)) != 0)
            return rc;
        text = s.getUTF8StringValue();
        if (text == nullptr || *text == '\0')
            return 5002;
        out = text;
        return 0;
    }
    case 19: {
        qltoolkit::asnPrintableString s;
        if ((rc = s.doASNDecoding(in)) != 0)
            return rc;
        text = s.getPrintableStringValue();
        out = text ? text : "";
        return 0;
    }
    case 20: {
        qltoolkit::asnT61String s;
        if ((rc = s.doASNDecoding(in)) != 0)
            return rc;
        text = s.getT61Value();
        out = text ? text : "";
        return 0;
    }
    case 22: {
        qltoolkit::asnIA5String s;
        if ((rc = s.doASNDecoding(in)) != 0)
            return rc;
        text = s.getIA5Value();
        out = text ? text : "";
        return 0;
    }
    case 30: {
        qltoolkit::asnBMPString s;
        if ((rc = s.doASNDecoding(in)) != 0)
            return rc;
        text = s.getBMPStringValue();
        out = text ? text : "";
        return 0;
    }
    default:
        return 5002;
    }
}

}  // namespace

// On success *text is a new calloc'ed buffer; on any failure it is left as it was.
int CCertUtil::DirectoryStringToStr(unsigned char* der, int len, char** text)
{
    if (text == nullptr)
        return 1008;
    std::string s;
    int rc = directoryStringText(der, len, s);
    if (rc != 0)
        return rc;
    return handOut(s, text, 1004);
}

// Each attribute of every RDN is read, unlike dnText, which takes only each RDN's first. Each part
// is put in front of the text built so far, so the last attribute comes first, and an unlabelled
// type adds an empty part with its comma.
int CCertUtil::ParseRelativeDistinguishedName(OctetArray& nameDer, char** text)
{
    if (text == nullptr)
        return 1008;
    Name name;
    int rc = name.doASNDecoding(nameDer);
    if (rc != 0)
        return rc;
    std::string built;
    bool first = true;
    for (int i = 0; i < name.getCounter(); ++i) {
        RelativeDistinguishedName rdn;
        if ((rc = rdn.doASNDecoding(name.getRelativeDistinguishedName(i))) != 0)
            return rc;
        for (int j = 0; j < rdn.getCounter(); ++j) {
            std::string part;
            bool known = false;
            if (!attributePart(rdn.getAttributeTypeAndValue(j), part, &known, &rc))
                return rc;
            built = first ? part : part + "," + built;
            first = false;
        }
    }
    return handOut(built, text, 3069);
}

// Takes the first attribute of each RDN, keeps only those with a label, joins them with commas in
// Name order and then reverses the fields: c=AA, o=B, cn=C reads back as "cn=C,o=B,c=AA".
// reverseFields splits at every comma, so a comma inside a value is split as well.
int CCertUtil::dnText(OctetArray& nameDer, std::string& out)
{
    Name name;
    int rc = name.doASNDecoding(nameDer);
    if (rc != 0)
        return rc;
    std::string joined;
    for (int i = 0; i < name.getCounter(); ++i) {
        RelativeDistinguishedName rdn;
        if ((rc = rdn.doASNDecoding(name.getRelativeDistinguishedName(i))) != 0)
            return rc;
        // An empty RDN adds nothing.
        if (rdn.getCounter() < 1)
            continue;
        std::string part;
        bool known = false;
        if (!attributePart(rdn.getAttributeTypeAndValue(0), part, &known, &rc))
            return rc;
        if (known)
            joined += part + ",";
    }
    // Drops the trailing comma left by the last part; a name with no labelled attribute gives an
    // empty text and code 0.
    if (!joined.empty())
        joined.pop_back();
    out = reverseFields(joined, ',');
    return 0;
}

int CCertUtil::GetDN(OctetArray& nameDer, char** text)
{
    if (text == nullptr)
        return 1008;
    std::string s;
    int rc = dnText(nameDer, s);
    if (rc != 0)
        return rc;
    return handOut(s, text, 3069);
}

// The text comes from the per-certificate cache in certDnText; 3069 is returned here only for an
// allocation failure, while decoding errors keep their own codes.
int CCertUtil::GetCertIssuerDnFromCert(unsigned char* cert, int len, char** text)
{
    if (text == nullptr)
        return 1008;
    std::string s;
    int rc = certDnText(cert, len, true, s);
    return rc != 0 ? rc : handOut(s, text, 3069);
}

int CCertUtil::GetCertSubjectDnFromCert(unsigned char* cert, int len, char** text)
{
    if (text == nullptr)
        return 1008;
    std::string s;
    int rc = certDnText(cert, len, false, s);
    return rc != 0 ? rc : handOut(s, text, 3069);
}

const char* CCertUtil::DnLabel(const char* oid)
{
    return labelOf(oid);
}

// Drops every backslash and all leading and trailing blanks, and folds each run of blanks into
// one: "  a  \,b " becomes "a ,b". A blank is written only ahead of a later non-blank, which is
// what drops the trailing ones.
int CCertUtil::RemoveSpace(char* text)
{
    if (text == nullptr)
        return 1008;
    // In place: the result is never longer than the text.
    char* w = text;
    bool pendingBlank = false;
    for (const char* r = text; *r; ++r) {
        if (*r == '\\')
            continue;
        if (*r == ' ') {
            pendingBlank = w != text;
            continue;
        }
        if (pendingBlank)
            *w++ = ' ';
        pendingBlank = false;
        *w++ = *r;
    }
    *w = '\0';
    return 0;
}

int CCertUtil::EscapeStr(char* text)
{
    if (text == nullptr)
        return 1008;
    std::string out;
    for (const char* r = text; *r; ++r) {
        if (strchr("\"+,;<>\\", *r) != nullptr)
            out += '\\';
        out += *r;
    }
    memcpy(text, out.c_str(), out.size() + 1);
    return 0;
}

// Returns a new calloc'ed copy with ASCII a to z raised; other bytes, non-ASCII ones included, are
// copied as they are. text itself is not changed, and the caller frees the result.
char* CCertUtil::str2upr(char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t n = strlen(text);
    char* out = static_cast<char*>(calloc(n + 2, 1));
    if (out == nullptr)
        return nullptr;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// Appends the reversed fields to out with strcat, so out must already hold a terminated string
// (empty for a plain result) and room for text's length. Returns 0 in every case, null arguments
// included.
long CCertUtil::ReverseString(char* text, int sep, char* out)
{
    if (text == nullptr || out == nullptr)
        return 0;
    std::string r = reverseFields(text, static_cast<char>(sep));
    strcat(out, r.c_str());
    return 0;
}

// Like ReverseString, but a field without "=" is taken as part of the field before it in the
// original: "cn=x,o=a,b" becomes "o=a,b,cn=x", keeping "o=a,b" together. Pending fields are
// emitted after the next field with "=", and any left at the end are appended.
long CCertUtil::DNReverseString(char* text, int sep, char* out)
{
    if (text == nullptr || out == nullptr)
        return 0;
    const char s = static_cast<char>(sep);
    std::string work = text;
    std::string result;
    std::string pending;   // fields without "=" wait for the next field with one
    size_t cut;
    auto emit = [&](const std::string& field, bool last) {
        if (field.find('=') == std::string::npos) {
            pending += field + (last ? "" : std::string(1, s));
            return;
        }
        result += field + (last ? "" : std::string(1, s));
        result += pending;
        pending.clear();
    };
    while ((cut = work.rfind(s)) != std::string::npos) {
        emit(work.substr(cut + 1), false);
        work.erase(cut);
    }
    emit(work, true);
    result += pending;
    strcat(out, result.c_str());
    return 0;
}

// ---------------------------------------------------------- certificate facts

int CCertUtil::GetCertSubjectKeyIdentifierFromCert(unsigned char* cert, int len,
                                                   unsigned char** id, int* idLen)
{
    if (id == nullptr || idLen == nullptr)
        return 1008;
    OctetArray value;
    int rc = 0;
    // Anything but Present fails: a missing extension gives -1, and no extensions field or an
    // unreadable one gives 3107.
    KeyIdState st = readKeyIdentifier(cert, len, false, value, &rc);
    if (st != KeyIdState::Present)
        return rc != 0 ? rc : 3107;
    return handOutBytes(value, id, idLen);
}

int CCertUtil::GetCertAuthorityKeyIdentifierFromCert(unsigned char* cert, int len,
                                                     unsigned char** id, int* idLen)
{
    if (id == nullptr || idLen == nullptr)
        return 1008;
    OctetArray value;
    int rc = 0;
    KeyIdState st = readKeyIdentifier(cert, len, true, value, &rc);
    // Absent with rc 0 here means an AKI whose keyIdentifier is missing. The -1 of a missing AKI
    // and the 3107 of a certificate without extensions are returned as failures.
    if (st == KeyIdState::Unreadable || rc != 0)
        return rc != 0 ? rc : 3107;
    // An AKI without keyIdentifier hands out an empty string.
    return handOutBytes(value, id, idLen);
}

namespace {

// The KST text of a time as the toolkit shows it: 12 digits YYMMDDhhmmss
// for a UTCTime, 14 digits YYYYMMDDhhmmss for a GeneralizedTime (whose year
// two digits could not carry).
bool readTime(OctetArray& der, qltoolkit::asnUTCTime& t)
{
    return der.getOctetLength() > 0 && t.doASNDecoding(der) == 0;
}

std::string timeText(qltoolkit::asnUTCTime& t)
{
    const char* s = t.isGeneralizedForm() ? t.getTimeValue2() : t.getTimeValue();
    return s ? s : "";
}

// The two times of a CRL, read in place: a CRL runs to megabytes, and its
// period is asked of every cached copy before anything else is read. The
// CertificateList must hold a TBSCertList, an AlgorithmIdentifier and a
// BIT STRING; in the TBSCertList an optional version, the signature
// algorithm and the issuer come before thisUpdate and nextUpdate.
int crlBounds(const unsigned char* der, size_t len, qltoolkit::asnUTCTime& from,
              qltoolkit::asnUTCTime& to)
{
    // Each read is handed only the bytes left in its parent. The signature algorithm and BIT
    // STRING are checked for their tags only, not decoded.
    derwalk::Tlv list, tbs, alg, sig;
    if (!derwalk::readTlv(der, len, list) || list.tag != 0x30 ||
        !derwalk::readTlv(list.content, list.length, tbs) || tbs.tag != 0x30)
        return 3107;
    // The algorithm follows the TBSCertList inside the outer SEQUENCE, and restLen is what remains
    // of the list after it.
    const unsigned char* rest = tbs.start + tbs.total;
    size_t restLen = list.length - tbs.total;
    if (!derwalk::readTlv(rest, restLen, alg) || alg.tag != 0x30 ||
        !derwalk::readTlv(alg.start + alg.total, restLen - alg.total, sig) || sig.tag != 0x03)
        return 3107;
    const unsigned char* p = tbs.content;
    size_t n = tbs.length;
    derwalk::Tlv t;
    auto next = [&](derwalk::Tlv& out) {
        if (!derwalk::readTlv(p, n, out))
            return false;
        p += out.total;
        n -= out.total;
        return true;
    };
    if (!next(t))
        return 3107;
    // A leading INTEGER is the optional version and is skipped; the next element must then be the
    // signature AlgorithmIdentifier SEQUENCE.
    if (t.tag == 0x02 && !next(t))
        return 3107;
    derwalk::Tlv issuer, thisUpdate, nextUpdate;
    if (t.tag != 0x30 || !next(issuer) || issuer.tag != 0x30 || !next(thisUpdate) ||
        !next(nextUpdate))
        return 3107;
    OctetArray a(thisUpdate.start, static_cast<int>(thisUpdate.total));
    OctetArray b(nextUpdate.start, static_cast<int>(nextUpdate.total));
    // Only a time is a bound: a list without nextUpdate has its entries there.
    if ((nextUpdate.tag != 0x17 && nextUpdate.tag != 0x18) || !readTime(a, from) || !readTime(b, to))
        return 3107;
    return 0;
}

// kind 0 decodes a whole certificate through Certificate, TBSCertificate and Validity; any other
// kind walks a CRL with crlBounds. Either way from and to receive the two bounds, and every
// failure is 3107.
int readBounds(const unsigned char* der, int len, int kind, qltoolkit::asnUTCTime& from,
               qltoolkit::asnUTCTime& to)
{
    if (der == nullptr || len <= 0)
        return 3107;
    OctetArray in(der, len);
    if (kind == 0) {
        Certificate cert;
        TBSCertificate tbs;
        if (cert.doASNDecoding(in) != 0 || tbs.doASNDecoding(cert.getTbsCertificate()) != 0)
            return 3107;
        Validity v;
        if (v.doASNDecoding(tbs.getValidity()) != 0)
            return 3107;
        if (!readTime(v.getNotBefore(), from) || !readTime(v.getNotAfter(), to))
            return 3107;
        return 0;
    }
    return crlBounds(der, static_cast<size_t>(len), from, to);
}

// Both outputs or neither: when the second copy fails, the first is freed and no out parameter is
// written.
int handOutPair(qltoolkit::asnUTCTime& a, qltoolkit::asnUTCTime& b, char** outA, char** outB)
{
    if (outA == nullptr || outB == nullptr)
        return 1008;
    char* first = nullptr;
    if (handOut(timeText(a), &first, 1004) != 0)
        return 1004;
    if (handOut(timeText(b), outB, 1004) != 0) {
        free(first);
        return 1004;
    }
    *outA = first;
    return 0;
}

}  // namespace

// notBefore and notAfter receive the two times as text in the form readTime's comment gives.
int CCertUtil::GetCertValidityFromCert(unsigned char* cert, int len, char** notBefore,
                                       char** notAfter)
{
    qltoolkit::asnUTCTime from, to;
    int rc = readBounds(cert, len, 0, from, to);
    return rc != 0 ? rc : handOutPair(from, to, notBefore, notAfter);
}

// The same for a CRL: thisUpdate and nextUpdate, with 3107 when nextUpdate is missing.
int CCertUtil::GetCertValidityFromCertList(unsigned char* crl, int len, char** thisUpdate,
                                           char** nextUpdate)
{
    qltoolkit::asnUTCTime from, to;
    int rc = readBounds(crl, len, 1, from, to);
    return rc != 0 ? rc : handOutPair(from, to, thisUpdate, nextUpdate);
}

// kind 0 checks a certificate, 1 a CRL, and any other value returns 4. Returns 0 when now lies
// within both bounds inclusive, 3036 outside them or when the current time cannot be got, and 3107
// when the bounds cannot be read.
int CCertUtil::ChkCertValidityFromCert(unsigned char* der, int len, int kind)
{
    if (kind != 0 && kind != 1)
        return 4;
    qltoolkit::asnUTCTime from, to;
    int rc = readBounds(der, len, kind, from, to);
    if (rc != 0)
        return rc;
    // Instants, not texts: both time forms and any host time zone.
    long long start = 0, end = 0;
    if (from.getTimeSeconds(&start) != 0 || to.getTimeSeconds(&end) != 0)
        return 3107;
    char nowText[16] = {0};
    unsigned long long now = 0;
    if (qltoolkit::CComUTIL::GetToCurrentTime(nowText) != 0 ||
        qltoolkit::CComUTIL::StrTime2Timet(nowText, &now) != 0)
        return 3036;
    long long n = static_cast<long long>(now);
    return (n < start || n > end) ? 3036 : 0;
}

// Formats a 12-, 13- or 14-character time as "YYYY.MM.DD hh:mm:ss" into out, writing at most 20
// bytes including the terminator. 12 characters get "20" before their two-digit year, and the
// others take their first four as the year; -100 is returned for a null argument and -101 for
// another length.
int CCertUtil::DispTime(char* time, char* out)
{
    if (time == nullptr)
        return -100;
    size_t n = strlen(time);
    if (n != 12 && n != 13 && n != 14)
        return -101;
    if (out == nullptr)
        return -100;
    std::string t = time;
    std::string year, rest;
    if (n == 12) {
        year = "20" + t.substr(0, 2);
        rest = t.substr(2);
    } else {
        year = t.substr(0, 4);
        rest = t.substr(4);
    }
    // A field past the end prints as empty, so a short remainder still formats without reading out
    // of range.
    auto field = [&](size_t i) { return i < rest.size() ? rest.substr(i, 2) : std::string(); };
    snprintf(out, 20, "%s.%s.%s %s:%s:%s", year.c_str(), field(0).c_str(), field(2).c_str(),
             field(4).c_str(), field(6).c_str(), field(8).c_str());
    return 0;
}

int CCertUtil::GetCertExtKeyUsageFromCert(unsigned char* cert, int len, char** oid)
{
    if (oid == nullptr)
        return 1008;
    std::unique_ptr<DecodedCert> own;
    DecodedCert* d = nullptr;
    if (readCert(cert, len, own, &d) != 0)
        return 3107;
    TBSCertificate& tbs = d->tbs;
    OctetArray value;
    bool found = false;
    if (findExtension(tbs, "2.5.29.37", value, &found) != 0)
        return 3107;
    if (!found)
        return 0;
    ExtKeyUsageSyntax eku;
    if (eku.doASNDecoding(value) != 0 || eku.getCounter() < 1) {
        *oid = nullptr;
        return 3107;
    }
    const char* first = eku.getKeyPurposeId(0);
    return handOut(first ? first : "", oid, 1004);
}

int CCertUtil::GetCertDistributionPointsFromCert(unsigned char* cert, int len, char** text)
{
    if (text == nullptr)
        return 1008;
    std::unique_ptr<DecodedCert> own;
    DecodedCert* d = nullptr;
    if (readCert(cert, len, own, &d) != 0)
        return 3107;
    TBSCertificate& tbs = d->tbs;
    OctetArray value;
    bool found = false;
    if (findExtension(tbs, "2.5.29.31", value, &found) != 0)
        return 3107;
    if (!found)
        return 0;
    CRLDistributionPoints points;
    if (points.doASNDecoding(value) != 0 || points.getCounter() < 1)
        return 3107;
    DistributionPoint point;
    if (point.doASNDecoding(points.getDistributionPoint(points.getCounter() - 1)) != 0)
        return 3107;
    std::string out;
    if (point.getDistributionPoint().getOctetLength() > 0) {
        DistributionPointName dpn;
        if (dpn.doASNDecoding(point.getDistributionPoint()) != 0)
            return 3107;
        if (dpn.getIdentifierName() == fullName) {
            qltoolkit::asnTypeValue first;
            if (first.doASNDecoding(dpn.getChoiceValue()) != 0)
                return 3107;
            out = "FULLNAME=";
            out.append(reinterpret_cast<const char*>(first.contentData()),
                       static_cast<size_t>(first.contentLength()));
        }
    }
    return handOut(out, text, 1004);
}

int CCertUtil::GetCertBasicConstraintsFromCert(unsigned char* cert, int len, char** text)
{
    if (text == nullptr)
        return 1008;
    std::unique_ptr<DecodedCert> own;
    DecodedCert* d = nullptr;
    if (readCert(cert, len, own, &d) != 0)
        return 3107;
    TBSCertificate& tbs = d->tbs;
    if (tbs.getVersion() == 0 && !tbs.getExtensionsPresent())
        return 3430;
    OctetArray value;
    bool found = false;
    if (findExtension(tbs, "2.5.29.19", value, &found) != 0)
        return 3107;
    if (!found) {
        *text = nullptr;
        return 0;
    }
    BasicConstraints bc;
    if (bc.doASNDecoding(value) != 0)
        return 3107;
    std::string out = "Subject Type = ";
    out += bc.getCA() ? "CA " : "End Entity \n";
    out += "Path Length Constraint = ";
    out += bc.pathLenConstraintPresent ? std::to_string(bc.getPathLenConstraint()) : "None";
    return handOut(out, text, 1004);
}

// Classifies a certificate by fixed codes: 5 for version 0, 4 when the issuer and subject DER are
// byte-equal, 3054 without extensions, and 3 when basic constraints say cA. Otherwise it gives 1
// or 2 by the key usage value, 3066 for an unreadable basic constraints or another key usage, and
// 3107 for anything else that does not read. The checks run in that order, so a self-issued
// certificate is 4 before its extensions are looked at.
int CCertUtil::CheckTypeCertificate(OctetArray& cert)
{
    std::unique_ptr<DecodedCert> own;
    DecodedCert* d = nullptr;
    if (readCert(cert.getOctetValue(), cert.getOctetLength(), own, &d) != 0)
        return 3107;
    TBSCertificate& tbs = d->tbs;
    if (tbs.getVersion() == 0)
        return 5;
    OctetArray& issuer = tbs.getIssuer();
    OctetArray& subject = tbs.getSubject();
    if (issuer.getOctetLength() == subject.getOctetLength() &&
        memcmp(issuer.getOctetValue(), subject.getOctetValue(),
               static_cast<size_t>(subject.getOctetLength())) == 0)
        return 4;
    if (!tbs.getExtensionsPresent())
        return 3054;
    OctetArray ku, bcValue;
    bool haveKu = false, haveBc = false;
    if (findExtension(tbs, "2.5.29.15", ku, &haveKu) != 0 ||
        findExtension(tbs, "2.5.29.19", bcValue, &haveBc) != 0)
        return 3107;
    KeyUsage usage;
    if (haveBc) {
        BasicConstraints bc;
        if (bc.doASNDecoding(bcValue) != 0)
            return 3066;
        if (bc.getCA())
            return 3;
        if (!haveKu || usage.doASNDecoding(ku) != 0)
            return 3107;
        switch (usage.getKeyUsageIntValue()) {
        case 0xC0: case 0xA0: return 1;
        case 0x20: return 2;
        default: return 3066;
        }
    }
    // Without basic constraints, key usage 0x30 also gives 2; with a non-CA basic constraints only
    // 0x20 does.
    if (!haveKu || usage.doASNDecoding(ku) != 0)
        return 3107;
    switch (usage.getKeyUsageIntValue()) {
    case 0xC0: case 0xA0: return 1;
    case 0x20: case 0x30: return 2;
    default: return 3066;
    }
}

// ------------------------------------------------------------ chains, caPubs

int CCertUtil::CheckCertSKIAndAKI(unsigned char* user, int userLen, unsigned char* ca, int caLen,
                                  unsigned char* root, int rootLen)
{
    // Each link: the lower certificate's AKI keyIdentifier must equal the
    // upper certificate's SKI, whole. A missing AKI has nothing to compare
    // and passes; an unreadable one, or an AKI without an SKI above it, fails.
    struct Link {
        const unsigned char* lower;
        int lowerLen;
        const unsigned char* upper;
        int upperLen;
    } links[] = {{ca, caLen, root, rootLen}, {user, userLen, ca, caLen}};
    // The CA-to-root link is checked before user-to-CA, so a failure there is reported first; both
    // failures give 3065.
    for (const Link& l : links) {
        OctetArray aki, ski;
        int rc = 0;
        KeyIdState a = readKeyIdentifier(l.lower, l.lowerLen, true, aki, &rc);
        if (a == KeyIdState::Absent)
            continue;
        if (a == KeyIdState::Unreadable)
            return 3065;
        if (readKeyIdentifier(l.upper, l.upperLen, false, ski, &rc) != KeyIdState::Present)
            return 3065;
        if (aki.getOctetLength() != ski.getOctetLength() ||
            memcmp(aki.getOctetValue(), ski.getOctetValue(),
                   static_cast<size_t>(aki.getOctetLength())) != 0)
            return 3065;
    }
    return 0;
}

int CCertUtil::CheckCertDN(unsigned char* user, int userLen, unsigned char* ca, int caLen,
                           unsigned char* root, int rootLen)
{
    std::string rootIssuer, rootSubject, caIssuer, caSubject, userIssuer;
    // Names are compared in their dnText form, so only labelled first attributes take part; any
    // unreadable certificate or name gives 3069, as a mismatch does.
    if (certDnText(root, rootLen, true, rootIssuer) != 0 ||
        certDnText(root, rootLen, false, rootSubject) != 0 ||
        certDnText(ca, caLen, true, caIssuer) != 0 ||
        certDnText(ca, caLen, false, caSubject) != 0 ||
        certDnText(user, userLen, true, userIssuer) != 0)
        return 3069;
    // Whole texts: cn=CA1 is not cn=CA10.
    if (rootIssuer != rootSubject || caIssuer != rootSubject || userIssuer != caSubject)
        return 3069;
    return 0;
}

// Splits a two-certificate caPubs SEQUENCE by CheckTypeCertificate: code 4 goes to root, 3 to ca,
// and anything else returns -1. 3107 when the SEQUENCE does not decode and 3114 for any other
// count. Outputs assigned before a failure keep their new value, and two roots or two CAs leave
// the later one.
int CCertUtil::divideCaPubs(OctetArray& caPubs, OctetArray* root, OctetArray* ca)
{
    qltoolkit::asnSequence seq;
    if (seq.doASNDecoding(caPubs) != 0)
        return 3107;
    if (seq.getCount() != 2)
        return 3114;
    for (int i = 0; i < 2; ++i) {
        OctetArray element = seq.getValue(i);
        int type = CheckTypeCertificate(element);
        OctetArray* target = type == 4 ? root : type == 3 ? ca : nullptr;
        if (target == nullptr)
            return -1;
        *target = element;
    }
    return 0;
}

// Counts the elements of a caPubs SEQUENCE without checking them; an empty SEQUENCE sets *count to
// 0 and returns 3114.
int CCertUtil::GetCACertCountFromCaPubs(unsigned char* caPubs, int len, int* count)
{
    if (caPubs == nullptr || len <= 0 || count == nullptr)
        return 1008;
    OctetArray in(caPubs, len);
    qltoolkit::asnSequence seq;
    int rc = seq.doASNDecoding(in);
    if (rc != 0)
        return rc;
    *count = seq.getCount();
    return *count > 0 ? 0 : 3114;
}

int CCertUtil::GetCACertFromCaPubs(unsigned char* caPubs, int len, int index, unsigned char** cert,
                                   int* certLen)
{
    if (caPubs == nullptr || len <= 0 || cert == nullptr || certLen == nullptr)
        return 1008;
    OctetArray in(caPubs, len);
    qltoolkit::asnSequence seq;
    int rc = seq.doASNDecoding(in);
    if (rc != 0)
        return rc;
    int n = seq.getCount();
    if (n < 1)
        return 3114;
    // An out-of-range index is clamped rather than refused: with three certificates, 7 gives the
    // last and -2 the first.
    if (index >= n)
        index = n - 1;
    if (index < 0)
        index = 0;
    // An allocation failure is reported as 3062.
    return handOutBytes(seq.getValue(index), cert, certLen) == 0 ? 0 : 3062;
}

// ------------------------------------------------------ distribution points

int CCertUtil::GetLDAPInfo(char* text, char** host, int* port, char** dn, int* kind)
{
    // Splits a distribution-point text or bare URL. An LDAP URL sets kind 4, the host between
    // "://" and the first "/", the dn after that slash with any "?" query removed, and the port;
    // an HTTP one sets kind 2. Any other scheme leaves kind, port and dn untouched and hands out
    // an empty host, so only *host is written on every success.
    if (text == nullptr || host == nullptr || port == nullptr || dn == nullptr || kind == nullptr)
        return 1008;
    const std::string all = text;
    size_t sep = all.find("://");
    if (sep == std::string::npos)
        return 3009;
    size_t eq = all.find('=');
    std::string schemeFrom =
        (all.find("FULLNAME") != std::string::npos && eq != std::string::npos) ? all.substr(eq + 1)
                                                                               : all;
    std::string scheme = schemeFrom.substr(0, 4);
    for (char& c : scheme)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');

    std::string work;
    if (scheme == "LDAP") {
        *kind = 4;
        work = all.substr(sep + 3);
        size_t q = work.find('?');
        if (q != std::string::npos)
            work.erase(q);
        size_t slash = work.find('/');
        if (slash != std::string::npos) {
            char* out = nullptr;
            if (handOut(work.substr(slash + 1), &out, 1004) != 0)
                return 1004;
            *dn = out;
            work.erase(slash);
        }
        size_t colon = work.find(':');
        if (colon != std::string::npos) {
            // Leading digits only, and no more than a port needs.
            long value = 0;
            // At most nine digits are read, so the value fits a long: "host:1389" gives port 1389,
            // while "host:x" gives 0 and so 389.
            for (size_t i = colon + 1; i < work.size() && i < colon + 10; ++i) {
                if (work[i] < '0' || work[i] > '9')
                    break;
                value = value * 10 + (work[i] - '0');
            }
            // No usable number is the directory's own port, as without one.
            *port = value != 0 ? static_cast<int>(value) : 389;
            work.erase(colon);
        } else {
            *port = 389;
        }
    } else if (scheme == "HTTP") {
        *kind = 2;
        // The URL: after "FULLNAME=" in a distribution-point text, else the
        // whole text (a bare URL's query may hold "=" of its own).
        work = schemeFrom;
        // The HTTP host output is this whole URL, not only its host, and dn is the last path
        // segment: a URL ending in /ca1.crl gives dn "ca1".
        size_t slash = work.rfind('/');
        std::string last = slash != std::string::npos ? work.substr(slash + 1) : work;
        // The file name without its four-character extension (".crl"); a
        // segment of four characters or fewer stays whole.
        if (last.size() > 4)
            last.erase(last.size() - 4);
        char* out = nullptr;
        if (handOut(last, &out, 1004) != 0)
            return 1004;
        *dn = out;
        // The web server's port, so that no caller goes on with an unset one.
        size_t hostAt = work.find("://");
        std::string hostPart = hostAt == std::string::npos ? std::string() : work.substr(hostAt + 3);
        hostPart = hostPart.substr(0, hostPart.find('/'));
        size_t colon = hostPart.find(':');
        long value = 0;
        // At most five digits after the colon are read, stopping once the value passes 65535. No
        // colon, no digits or a value outside 1 to 65535 gives 80.
        for (size_t i = colon == std::string::npos ? hostPart.size() : colon + 1;
             i < hostPart.size() && i < colon + 6 && value <= 65535; ++i) {
            if (hostPart[i] < '0' || hostPart[i] > '9')
                break;
            value = value * 10 + (hostPart[i] - '0');
        }
        *port = value > 0 && value <= 65535 ? static_cast<int>(value) : 80;
    }
    return handOut(work, host, 1004);
}

// 95 when the text right after the first "?" starts with AUTHORITYREVOCATIONLIST in any letter
// case; 94 otherwise or for null. A text that ends early fails at its terminator, which matches no
// letter.
int CCertUtil::CrlARLChkFromDistPoint(char* text)
{
    if (text == nullptr)
        return 94;
    const char* q = strchr(text, '?');
    if (q == nullptr)
        return 94;
    static const char kArl[] = "AUTHORITYREVOCATIONLIST";
    for (size_t i = 0; i + 1 < sizeof kArl; ++i) {
        char c = q[1 + i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != kArl[i])
            return 94;
    }
    return 95;
}
