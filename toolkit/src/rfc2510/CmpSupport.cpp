/*
 * Splits DER elements into tag, content and lengths, and builds the readers and writers of the
 * certificate-management fields on that split. firstTlv feeds checkShaped, unwrap and readTagged,
 * which decode optional context-tagged fields; addExplicit, addExplicitFields and retag write
 * fields under context or implicit tags. ElementList keeps the elements of one SEQUENCE OF and
 * replaces them only after a decode passes every check. Readers record their failure code on the
 * caller's toolkit object under the caller's function name.
 */
#include "rfc2510/CmpSupport.h"

#include "ASN1/asnTypeValue.h"
#include "commonasn/StructureSupport.h"

namespace cmpsupport {

// content points into der's own buffer, so it holds only while der is unchanged; for 30 03 02 01
// 05 the header is 2, the total 5 and contentLength 3.
bool firstTlv(const OctetArray& der, Tlv* out)
{
    unsigned char tag = 0;
    int header = 0, total = 0;
    if (!qlstruct::firstTLV(der.getOctetValue(), der.getOctetLength(), &tag, &header, &total))
        return false;
    out->tag = tag;
    out->content = der.getOctetValue() + header;
    out->contentLength = total - header;
    out->totalLength = total;
    return true;
}

bool holdsElement(const OctetArray& der, unsigned char universal)
{
    Tlv t;
    return firstTlv(der, &t) && t.tag == universal;
}

int checkShaped(CToolkitBase& self, const char* fn, const OctetArray& element)
{
    Tlv t;
    if (!firstTlv(element, &t)) {
        QL_TRACE(self, fn, 5001, "Fail to Comfare Length");
        return 5001;
    }
    if (!isContextTag(t.tag) && t.tag != 0x30) {
        QL_TRACE(self, fn, 3113, "invalid input data");
        return 3113;
    }
    if (t.contentLength == 0) {
        QL_TRACE(self, fn, 5003, "Empty Sequence");
        return 5003;
    }
    return 0;
}

int unwrap(CToolkitBase& self, const char* fn, const OctetArray& tagged, unsigned char universal,
           OctetArray& out)
{
    Tlv outer;
    if (!firstTlv(tagged, &outer)) {
        QL_TRACE(self, fn, 5001, "Fail to Comfare Length");
        return 5001;
    }
    OctetArray content(outer.content, outer.contentLength);
    Tlv inner;
    // EXPLICIT A1 05 30 03 02 01 05 read with universal 0x30 yields the inner 30 03 02 01 05.
    // IMPLICIT A1 03 02 01 05 has inner tag 02, which is neither the universal nor a context tag,
    // so it falls to the last write and yields 30 03 02 01 05. Empty or unreadable content takes
    // that path too.
    if (outer.contentLength > 0 && firstTlv(content, &inner)) {
        if (inner.tag == universal) {
            out.setOctetValue(content.getOctetValue(), inner.totalLength);
            return 0;
        }
        if (isContextTag(inner.tag)) {
            qlstruct::writeTLV(out, universal, inner.content, inner.contentLength);
            return 0;
        }
    }
    qlstruct::writeTLV(out, universal, outer.content, outer.contentLength);
    return 0;
}

int readTagged(CToolkitBase& self, const char* fn, const OctetArray& element, int last,
               const unsigned char* universals, int* n, OctetArray& value)
{
    *n = -1;
    int rc = checkShaped(self, fn, element);
    if (rc != 0)
        return rc;
    unsigned char tag = element.getOctetValue()[0];
    // contextNumber keeps the low five bits, so 0xA3 gives 3; universals must hold last + 1
    // entries.
    if (!isContextTag(tag) || contextNumber(tag) > last)
        return 0;
    rc = unwrap(self, fn, element, universals[contextNumber(tag)], value);
    if (rc == 0)
        *n = contextNumber(tag);
    return rc;
}

int readChoice(CToolkitBase& self, const char* fn, OctetArray& der, int last, int* n)
{
    *n = -1;
    qltoolkit::asnTypeValue any;
    int rc = any.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, any, "invalid input data");
        return rc;
    }
    unsigned char tag = der.getOctetValue()[0];
    if (isContextTag(tag) && contextNumber(tag) <= last)
        *n = contextNumber(tag);
    return 0;
}

// Stops at the first bad field, and the fields already added stay in seq.
bool addExplicitFields(qltoolkit::asnSequence& seq, std::initializer_list<TaggedField> fields)
{
    for (const auto& f : fields) {
        if (!f.present)
            continue;
        if (!holdsElement(*f.der, f.universal))
            return false;
        addExplicit(seq, f.tag, *f.der);
    }
    return true;
}

void addExplicit(qltoolkit::asnSequence& seq, int n, const OctetArray& element)
{
    OctetArray tagged;
    // 0xA0 + n stays a constructed context tag only while n fits the low five bits.
    qlstruct::writeTLV(tagged, static_cast<unsigned char>(0xA0 + n), element.getOctetValue(),
                       element.getOctetLength());
    seq.addValue(tagged);
}

void retag(OctetArray& der, const OctetArray& element, unsigned char tag)
{
    Tlv t;
    if (!firstTlv(element, &t)) {
        der.clearOctetValue();
        return;
    }
    qlstruct::writeTLV(der, tag, t.content, t.contentLength);
}

OctetArray& ElementList::at(int i)
{
    // Any bad index, negative ones included, returns the shared empty_ buffer, which is cleared on
    // each such call.
    if (i < 0 || i >= size()) {
        empty_.clearOctetValue();
        return empty_;
    }
    return items_[static_cast<size_t>(i)];
}

void ElementList::encode(OctetArray& out) const
{
    qltoolkit::asnSequence seq;
    for (const auto& e : items_)
        seq.addValue(e);
    qlstruct::assignRaw(out, seq.doASNEncoding());
}

int ElementList::decode(CToolkitBase& self, const char* fn, OctetArray& der, bool refuseEmpty)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(self, fn, der, 0, &elements);
    if (rc != 0)
        return rc;
    if (refuseEmpty && elements.empty()) {
        QL_TRACE(self, fn, 5003, "Empty Sequence");
        return 5003;
    }
    // The swap comes after every check, so a failure leaves items_ as it was.
    items_.swap(elements);
    return 0;
}

} // namespace cmpsupport
