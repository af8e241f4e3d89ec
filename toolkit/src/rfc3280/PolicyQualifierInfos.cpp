#include "rfc3280/PolicyQualifierInfos.h"

using qltoolkit::OctetArray;

PolicyQualifierInfos::PolicyQualifierInfos() = default;

PolicyQualifierInfos::PolicyQualifierInfos(OctetArray& der)
{
    doASNDecoding(der);
}

PolicyQualifierInfos::~PolicyQualifierInfos() = default;

int PolicyQualifierInfos::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, "PolicyQualifierInfos::doASNDecoding", der, false);
}

OctetArray& PolicyQualifierInfos::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void PolicyQualifierInfos::setPolicyQualifierInfos(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        list_.append(der);
}
