/*
 * Keeps the attributes as raw DER in a DerList, which handles decoding, appending and indexed
 * access. Encoding wraps the list under tag 0x31, a SET, in insertion order.
 */
#include "commonasn/Attributes.h"

using qltoolkit::OctetArray;

Attributes::Attributes() = default;

Attributes::Attributes(OctetArray& der)
{
    doASNDecoding(der);
}

Attributes::~Attributes() = default;

int Attributes::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, "Attributes::doASNDecoding", der, true);
}

OctetArray& Attributes::doASNEncoding()
{
    list_.encode(encoded_, 0x31);
    return encoded_;
}

void Attributes::setAttributes(OctetArray& der)
{
    list_.append(der);
}

OctetArray& Attributes::getAttribute(int i)
{
    return list_.at(i);
}
