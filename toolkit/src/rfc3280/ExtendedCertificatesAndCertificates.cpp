/*
 * Gathers a SignedData's certificates as DER entries in a DerList. Decoding reads the outer SET
 * and then its content as the list. If the content starts with a context tag, one more wrapper is
 * removed first. Encoding writes an untagged SET.
 */
#include "rfc3280/ExtendedCertificatesAndCertificates.h"

#include "ASN1/asnSet.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "ExtendedCertificatesAndCertificates::doASNDecoding";
}

ExtendedCertificatesAndCertificates::ExtendedCertificatesAndCertificates() = default;

ExtendedCertificatesAndCertificates::ExtendedCertificatesAndCertificates(OctetArray& der)
{
    doASNDecoding(der);
}

ExtendedCertificatesAndCertificates::~ExtendedCertificatesAndCertificates() = default;

int ExtendedCertificatesAndCertificates::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSet outer;
    int rc = outer.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, outer, "invalid input data");
        return rc;
    }
    // 0x80 to 0xBE are the context tags with a one-byte form, such as A0; 0xBF, which begins a
    // longer tag, is not taken.
    if (outer.contentLength() > 0 && outer.contentData()[0] >= 0x80 && outer.contentData()[0] <= 0xBE) {
        OctetArray inner(outer.getObjectValue());
        return list_.decode(*this, kDecode, inner, true);
    }
    return list_.decodeContent(*this, kDecode, outer.getObjectValue());
}

OctetArray& ExtendedCertificatesAndCertificates::doASNEncoding()
{
    list_.encode(encoded_, 0x31);
    return encoded_;
}

void ExtendedCertificatesAndCertificates::setExtendedCertificatesAndCertificates(OctetArray& der)
{
    list_.append(der);
}
