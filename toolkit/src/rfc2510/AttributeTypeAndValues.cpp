/*
 * Keeps a SEQUENCE OF elements as their DER in a LastIndexList: appending adds one, encoding
 * writes every element into encoded_, and decoding hands the input to the list with this object
 * and kDecode for tracing.
 */
#include "rfc2510/AttributeTypeAndValues.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "AttributeTypeAndValues::doASNDecoding";
}

AttributeTypeAndValues::AttributeTypeAndValues() = default;

AttributeTypeAndValues::AttributeTypeAndValues(OctetArray& der)
{
    doASNDecoding(der);
}

AttributeTypeAndValues::~AttributeTypeAndValues() = default;

OctetArray& AttributeTypeAndValues::setAttributeTypeAndValue(OctetArray& der)
{
    return list_.append(der);
}

OctetArray& AttributeTypeAndValues::doASNEncoding()
{
    list_.encode(encoded_);
    return encoded_;
}

int AttributeTypeAndValues::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, kDecode, der);
}
