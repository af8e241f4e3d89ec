/*
 * Holds the DER of each PolicyMapping in list_. decodeList fills the list from a SEQUENCE OF,
 * encoding writes the list under tag 0x30, and setPolicyMapping appends non-empty elements without
 * parsing them.
 */
#include "rfc3280/PolicyMappings.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

PolicyMappings::PolicyMappings() = default;

PolicyMappings::PolicyMappings(OctetArray& der)
{
    doASNDecoding(der);
}

PolicyMappings::~PolicyMappings() = default;

int PolicyMappings::doASNDecoding(OctetArray& der)
{
    const char* fn = "PolicyMappings::doASNDecoding";
    return qlext::decodeList(*this, fn, der, list_);
}

OctetArray& PolicyMappings::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void PolicyMappings::setPolicyMapping(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        list_.append(der);
}
