#include "rfc3280/CRLDistributionPoints.h"

using qltoolkit::OctetArray;

CRLDistributionPoints::CRLDistributionPoints() = default;

CRLDistributionPoints::CRLDistributionPoints(OctetArray& der)
{
    doASNDecoding(der);
}

CRLDistributionPoints::~CRLDistributionPoints() = default;

int CRLDistributionPoints::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, "CRLDistributionPoints::doASNDecoding", der, false);
}

OctetArray& CRLDistributionPoints::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void CRLDistributionPoints::setDistributionPoint(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        list_.append(der);
}
