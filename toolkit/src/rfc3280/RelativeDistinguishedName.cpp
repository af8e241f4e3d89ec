/*
 * Keeps a SET OF AttributeTypeAndValue as a list of raw DER entries. Decoding fills the list, the
 * setter appends, and encoding writes the entries in their held order under SET tag 0x31.
 */
#include "rfc3280/RelativeDistinguishedName.h"

using qltoolkit::OctetArray;

RelativeDistinguishedName::RelativeDistinguishedName() = default;

RelativeDistinguishedName::RelativeDistinguishedName(OctetArray& der)
{
    doASNDecoding(der);
}

RelativeDistinguishedName::~RelativeDistinguishedName() = default;

int RelativeDistinguishedName::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, "RelativeDistinguishedName::doASNDecoding", der, true);
}

OctetArray& RelativeDistinguishedName::doASNEncoding()
{
    list_.encode(encoded_, 0x31);
    return encoded_;
}

void RelativeDistinguishedName::setAttributeTypeAndValue(OctetArray& der)
{
    list_.append(der);
}

OctetArray& RelativeDistinguishedName::getAttributeTypeAndValue(int i)
{
    return list_.at(i);
}
