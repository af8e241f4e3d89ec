/*
 * Reads and writes the CMS IssuerAndSerialNumber pair: the issuer Name kept as raw DER without
 * looking inside, and the serial number read through a CertificateSerialNumber. Decoding checks
 * only the outer SEQUENCE and its two-element count before splitting it. Encoding rebuilds into
 * encoded_, so each call replaces the bytes an earlier call returned.
 */
#include "rfc3280/IssuerAndSerialNumber.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "IssuerAndSerialNumber::doASNDecoding";
}

IssuerAndSerialNumber::IssuerAndSerialNumber() = default;

IssuerAndSerialNumber::IssuerAndSerialNumber(OctetArray& der)
{
    // The decoder's code is dropped here, so a bad input leaves the object empty or partly filled.
    doASNDecoding(der);
}

IssuerAndSerialNumber::~IssuerAndSerialNumber() = default;

int IssuerAndSerialNumber::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    int rc = seq.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, seq, "invalid input data");
        return rc;
    }
    if (seq.contentLength() == 0 || seq.getCount() != 2) {
        QL_TRACE_FROM(*this, kDecode, 3114, seq, "Invalid Sequence Count");
        return 3114;
    }
    // The issuer is taken as it stands, with no check that it is a Name.
    qlstruct::assignRaw(issuer_, seq.getValue(0));
    rc = qlstruct::decodeUntagged(serialNumber_, seq.getValue(1));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, serialNumber_, "invalid serialNumber");
        return rc;
    }
    return 0;
}

OctetArray& IssuerAndSerialNumber::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    // An empty issuer is left out, which gives a one-element SEQUENCE.
    if (issuer_.getOctetLength() > 0)
        seq.addValue(issuer_);
    seq.addValue(serialNumber_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void IssuerAndSerialNumber::setIssuer(OctetArray& der)
{
    // An empty input keeps the earlier issuer in place.
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(issuer_, der);
}
