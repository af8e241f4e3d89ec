/*
 * Forwards to a LastIndexList of DER elements. setCertificateLists appends and returns what append
 * returns, doASNEncoding fills encoded_, and doASNDecoding traces into a local object that is
 * dropped on return.
 */
#include "rfc2510/CertificateLists.h"

using qltoolkit::OctetArray;

CertificateLists::CertificateLists() = default;

CertificateLists::CertificateLists(OctetArray& der)
{
    doASNDecoding(der);
}

CertificateLists::~CertificateLists() = default;

OctetArray& CertificateLists::setCertificateLists(OctetArray& der)
{
    return list_.append(der);
}

OctetArray& CertificateLists::doASNEncoding()
{
    list_.encode(encoded_);
    return encoded_;
}

int CertificateLists::doASNDecoding(OctetArray& der)
{
    // No trace is kept: the failure is only returned.
    CToolkitBase scratch;
    return list_.decode(scratch, "", der);
}
