#include "rfc3280/certificatePolicies.h"

using qltoolkit::OctetArray;

certificatePolicies::certificatePolicies() = default;

certificatePolicies::certificatePolicies(OctetArray& der)
{
    doASNDecoding(der);
}

certificatePolicies::~certificatePolicies() = default;

int certificatePolicies::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, "certificatePolicies::doASNDecoding", der, false);
}

OctetArray& certificatePolicies::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void certificatePolicies::setPolicyInformations(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        list_.append(der);
}
