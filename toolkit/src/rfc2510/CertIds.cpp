/*
 * Keeps a SEQUENCE OF elements as DER in a LastIndexList. Appends add one, encoding fills
 * encoded_, and decoding leaves this object's own trace untouched.
 */
#include "rfc2510/CertIds.h"

using qltoolkit::OctetArray;

CertIds::CertIds() = default;

CertIds::CertIds(OctetArray& der)
{
    doASNDecoding(der);
}

CertIds::~CertIds() = default;

OctetArray& CertIds::setCertIds(OctetArray& der)
{
    return list_.append(der);
}

OctetArray& CertIds::doASNEncoding()
{
    list_.encode(encoded_);
    return encoded_;
}

int CertIds::doASNDecoding(OctetArray& der)
{
    // No trace is kept: the failure is only returned.
    CToolkitBase scratch;
    return list_.decode(scratch, "", der);
}
