#include "rfc3280/PolicyMappings.h"

using qltoolkit::OctetArray;

PolicyMappings::PolicyMappings() = default;

PolicyMappings::PolicyMappings(OctetArray& der)
{
    doASNDecoding(der);
}

PolicyMappings::~PolicyMappings() = default;

int PolicyMappings::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, "PolicyMappings::doASNDecoding", der, false);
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
