/*
 * Holds a CRL distribution points extension value as a list of element DER blobs. Decoding fills
 * list_ through the shared list decoder, encoding wraps the list under tag 0x30, and each setter
 * call appends one element.
 */
#include "rfc3280/CRLDistributionPoints.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

CRLDistributionPoints::CRLDistributionPoints() = default;

CRLDistributionPoints::CRLDistributionPoints(OctetArray& der)
{
    doASNDecoding(der);
}

CRLDistributionPoints::~CRLDistributionPoints() = default;

int CRLDistributionPoints::doASNDecoding(OctetArray& der)
{
    const char* fn = "CRLDistributionPoints::doASNDecoding";
    return qlext::decodeList(*this, fn, der, list_);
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
