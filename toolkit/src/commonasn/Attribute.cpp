/*
 * Reads and writes an Attribute through the shared helper decodeTypeAndRaw, which
 * AttributeTypeAndValue uses too. The helper needs a SEQUENCE of at least two elements: the first
 * is decoded as an untagged OID and the second is kept raw. Encoding writes the type, then the
 * values if any, and applies the context tag set by setTagedType to the SEQUENCE itself.
 */
#include "commonasn/Attribute.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnStringCommon.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace qlstruct {

// Failure returns 3107 and traces into self. At least two elements are required, so a lone OID is
// never taken as the values too. Elements after the second are ignored.
int decodeTypeAndRaw(CToolkitBase& self, const char* fn, OctetArray& der,
                     qltoolkit::asnObjectIdentifier& type, OctetArray& raw)
{
    qltoolkit::asnSequence seq;
    if (seq.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(self, fn, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    int n = seq.contentLength() > 0 ? seq.getCount() : 0;
    if (n < 2) {
        QL_TRACE_FROM(self, fn, 3107, seq, "Invalid Sequence Count");
        return 3107;
    }
    if (decodeUntagged(type, seq.getValue(0)) != 0) {
        QL_TRACE_FROM(self, fn, 3107, type, "Invalid Type OID");
        return 3107;
    }
    assignRaw(raw, seq.getValue(1));
    return 0;
}

} // namespace qlstruct

Attribute::Attribute() = default;

Attribute::Attribute(OctetArray& der)
{
    doASNDecoding(der);
}

Attribute::~Attribute() = default;

int Attribute::doASNDecoding(OctetArray& der)
{
    return qlstruct::decodeTypeAndRaw(*this, "Attribute::doASNDecoding", der, type_, values_);
}

OctetArray& Attribute::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(type_.doASNEncoding());
    // Empty values are left out, and the resulting one-element SEQUENCE is refused by the decoder.
    if (values_.getOctetLength() > 0)
        seq.addValue(values_);
    // Kind 1 replaces the 30 tag with a0; kind 2 wraps the whole SEQUENCE in a new [n] element.
    if (tagged_)
        seq.setTaggedType(tagKind_, tagNumber_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int Attribute::setType(const char* oid)
{
    return type_.setOIDValue(oid);
}

char* Attribute::getType()
{
    char* text = type_.getOIDValue();
    return text ? text : qltoolkit::asnstring::emptyText();
}

void Attribute::setValue(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(values_, der);
}

OctetArray& Attribute::getValue()
{
    return values_;
}

// Once set, the tag applies to every later encoding.
void Attribute::setTagedType(int kind, int number)
{
    tagged_ = true;
    tagKind_ = kind;
    tagNumber_ = number;
}
