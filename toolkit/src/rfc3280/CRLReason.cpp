/*
 * Wraps the CRL reasonCode value in an ENUMERATED. Decoding and encoding pass straight through to
 * reason_, and a failed decode is traced before its code is returned unchanged.
 */
#include "rfc3280/CRLReason.h"

#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

CRLReason::CRLReason() = default;

CRLReason::CRLReason(OctetArray& der)
{
    doASNDecoding(der);
}

CRLReason::~CRLReason() = default;

int CRLReason::doASNDecoding(OctetArray& der)
{
    int rc = reason_.doASNDecoding(der);
    if (rc != 0)
        QL_TRACE_FROM(*this, "CRLReason::doASNDecoding", rc, reason_, "invalid reason");
    return rc;
}

OctetArray& CRLReason::doASNEncoding()
{
    return reason_.doASNEncoding();
}

void CRLReason::setCRLReason(int code)
{
    if (code >= CRLREASON_unspecified && code <= CRLREASON_certificateHold)
        reason_.setIntValue(code);
}
