/*
 * Keeps each Extension's DER in a list. Decoding and setExtensions fill the list, and encoding
 * writes every entry inside one SEQUENCE (tag 0x30) into encoded_.
 */
#include "rfc3280/Extensions.h"

using qltoolkit::OctetArray;

Extensions::Extensions() = default;

Extensions::Extensions(OctetArray& der)
{
    doASNDecoding(der);
}

Extensions::~Extensions() = default;

int Extensions::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, "Extensions::doASNDecoding", der, false);
}

OctetArray& Extensions::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void Extensions::setExtensions(OctetArray& der)
{
    list_.append(der);
}
