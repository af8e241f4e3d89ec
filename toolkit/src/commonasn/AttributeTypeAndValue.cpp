/*
 * Holds one name attribute as a type OID and a raw value. It decodes through the same two-element
 * helper as Attribute and encodes the value only when one is set.
 */
#include "commonasn/AttributeTypeAndValue.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnStringCommon.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

AttributeTypeAndValue::AttributeTypeAndValue() = default;

AttributeTypeAndValue::AttributeTypeAndValue(OctetArray& der)
{
    doASNDecoding(der);
}

AttributeTypeAndValue::~AttributeTypeAndValue() = default;

int AttributeTypeAndValue::doASNDecoding(OctetArray& der)
{
    return qlstruct::decodeTypeAndRaw(*this, "AttributeTypeAndValue::doASNDecoding", der, type_, value_);
}

OctetArray& AttributeTypeAndValue::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(type_.doASNEncoding());
    // With no value set, only the type is written.
    if (value_.getOctetLength() > 0)
        seq.addValue(value_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int AttributeTypeAndValue::setType(const char* oid)
{
    return type_.setOIDValue(oid);
}

char* AttributeTypeAndValue::getType()
{
    char* text = type_.getOIDValue();
    return text ? text : qltoolkit::asnstring::emptyText();
}

void AttributeTypeAndValue::setValue(OctetArray& der)
{
    // Empty input is ignored, so the value cannot be cleared.
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(value_, der);
}

OctetArray& AttributeTypeAndValue::getValue()
{
    return value_;
}
