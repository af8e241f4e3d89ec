#include "rfc3280/RDNSequence.h"

#include "ASN1/asnIA5String.h"
#include "ASN1/asnPrintableString.h"
#include "ASN1/asnUTF8String.h"
#include "commonasn/AttributeTypeAndValue.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using qltoolkit::OctetArray;

namespace {

enum ValueKind { UTF8, PRINTABLE, IA5 };

struct Label {
    const char* text;
    const char* oid;
    ValueKind kind;
};

// Tested in this order; a part must begin with the label exactly as written.
const Label kLabels[] = {
    {"CN=", "2.5.4.3", UTF8},
    {"cn=", "2.5.4.3", UTF8},
    {"OU=", "2.5.4.11", UTF8},
    {"ou=", "2.5.4.11", UTF8},
    {"O=", "2.5.4.10", UTF8},
    {"o=", "2.5.4.10", UTF8},
    {"C=", "2.5.4.6", PRINTABLE},
    {"c=", "2.5.4.6", PRINTABLE},
    {"serialNumber=", "2.5.4.5", PRINTABLE},
    {"SERIALNUMBER=", "2.5.4.5", PRINTABLE},
    {"serialnumber=", "2.5.4.5", PRINTABLE},
    {"l=", "2.5.4.7", UTF8},
    {"L=", "2.5.4.7", UTF8},
    {"s=", "2.5.4.8", UTF8},
    {"S=", "2.5.4.8", UTF8},
    {"st=", "2.5.4.8", UTF8},
    {"ST=", "2.5.4.8", UTF8},
    {"street=", "2.5.4.9", UTF8},
    {"STREET=", "2.5.4.9", UTF8},
    {"dnQualifier=", "2.5.4.46", PRINTABLE},
    {"DNQUALIFIER=", "2.5.4.46", PRINTABLE},
    {"dnqualifier=", "2.5.4.46", PRINTABLE},
    {"DC=", "0.9.2342.19200300.100.1.25", IA5},
    {"dc=", "0.9.2342.19200300.100.1.25", IA5},
    {"e=", "1.2.840.113549.1.9.1", IA5},
    {"E=", "1.2.840.113549.1.9.1", IA5},
};

// The value's string TLV. An empty value, a PrintableString value with a
// character outside its set, an IA5String value with a byte above 0x7F and
// a text that does not convert to UTF-8 all
// give an empty string of the label's type; false when a non-empty value
// was so replaced.
bool encodeValue(ValueKind kind, const std::string& value, OctetArray& out)
{
    static const unsigned char kTags[] = {0x0C, 0x13, 0x16};
    out.clearOctetValue();
    if (!value.empty()) {
        if (kind == UTF8) {
            qltoolkit::asnUTF8String s;
            s.setUTF8StringValue(value.c_str());
            qlstruct::assignRaw(out, s.doASNEncoding());
        } else if (kind == PRINTABLE) {
            qltoolkit::asnPrintableString s;
            s.setPrintableStringValue(value.c_str());
            if (s.contentLength() > 0)
                qlstruct::assignRaw(out, s.doASNEncoding());
        } else if (std::all_of(value.begin(), value.end(),
                               [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
            // IA5 is seven-bit: a local-code-page byte has no place in it.
            qltoolkit::asnIA5String s;
            s.setIA5Value(value.c_str());
            qlstruct::assignRaw(out, s.doASNEncoding());
        }
    }
    if (out.getOctetLength() == 0) {
        qlstruct::writeTLV(out, kTags[kind], nullptr, 0);
        return value.empty();
    }
    return true;
}

// One RDN (a SET of one AttributeTypeAndValue) per recognised part, in text
// order. *whole (when given) turns false when a non-empty part is dropped
// (unknown label) or its value is empty or cannot be written as given.
std::vector<OctetArray> rdnsOfText(const char* text, bool* whole)
{
    std::vector<OctetArray> rdns;
    if (!text)
        return rdns;
    std::string all(text);
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t comma = all.find(',', pos);
        if (comma == std::string::npos)
            comma = all.size();
        std::string part = all.substr(pos, comma - pos);
        pos = comma + 1;
        if (part.empty())
            continue;
        bool known = false;
        for (const Label& l : kLabels) {
            size_t n = strlen(l.text);
            if (part.compare(0, n, l.text) != 0)
                continue;
            known = true;
            OctetArray value;
            std::string text = part.substr(part.find('=') + 1);
            // An empty directory string is no value (X.520 sizes them from 1).
            if ((!encodeValue(l.kind, text, value) || text.empty()) && whole)
                *whole = false;
            AttributeTypeAndValue atv;
            atv.setType(l.oid);
            atv.setValue(value);
            OctetArray rdn;
            OctetArray& pair = atv.doASNEncoding();
            qlstruct::writeTLV(rdn, 0x31, pair.getOctetValue(), pair.getOctetLength());
            rdns.push_back(std::move(rdn));
            break;
        }
        if (!known && whole)
            *whole = false;
    }
    return rdns;
}

long makeName(const char* text, OctetArray* out, bool reverse, bool* whole = nullptr)
{
    std::vector<OctetArray> rdns = rdnsOfText(text, whole);
    if (whole && !*whole)
        return 1008;
    if (reverse)
        std::reverse(rdns.begin(), rdns.end());
    Name name;
    for (auto& r : rdns)
        name.setRelativeDistinguishedName(r);
    if (out)
        qlstruct::assignRaw(*out, name.doASNEncoding());
    return 0;
}

} // namespace

RDNSequence::RDNSequence() = default;

RDNSequence::RDNSequence(OctetArray& der)
{
    doASNDecoding(der);
}

RDNSequence::~RDNSequence() = default;

int RDNSequence::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, "RDNSequence::doASNDecoding", der, false);
}

OctetArray& RDNSequence::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void RDNSequence::setRelativeDistinguishedName(OctetArray& der)
{
    list_.append(der);
}

OctetArray& RDNSequence::getRelativeDistinguishedName(int i)
{
    return list_.at(i);
}

long RDNSequence::makeRDNSequence(char* text, OctetArray* out)
{
    return makeName(text, out, false);
}

long RDNSequence::makeRDNSequence2(char* text, OctetArray* out)
{
    return makeName(text, out, true);
}

long RDNSequence::makeRDNSequence2Whole(const char* text, OctetArray* out)
{
    bool whole = true;
    return makeName(text, out, true, &whole);
}

Name::Name() = default;
Name::~Name() = default;
DistinguishedName::DistinguishedName() = default;
DistinguishedName::~DistinguishedName() = default;
