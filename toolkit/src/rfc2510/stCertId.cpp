/*
 * Holds a certificate identifier as two DER fields, the issuer and then the serial number.
 * doASNEncoding puts both into a SEQUENCE kept in encoded_, and doASNDecoding takes two elements
 * back. The DER constructor ignores the decoding result.
 */
#include "rfc2510/stCertId.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

#include <vector>

using qltoolkit::OctetArray;

stCertId::stCertId() = default;

stCertId::stCertId(OctetArray& der)
{
    doASNDecoding(der);
}

stCertId::~stCertId() = default;

void stCertId::setIssuer(OctetArray& der)
{
    issuer_ = der;
}

void stCertId::setSerialNumber(OctetArray& der)
{
    serialNumber_ = der;
}

OctetArray& stCertId::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(issuer_);
    seq.addValue(serialNumber_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stCertId::doASNDecoding(OctetArray& der)
{
    // The failure is only returned.
    CToolkitBase scratch;
    std::vector<OctetArray> elements;
    // Both fields change only when the reader returns two elements; on failure the old values
    // stay.
    int rc = qlstruct::readSequenceElements(scratch, "stCertId::doASNDecoding", der, 2, &elements);
    if (rc != 0)
        return rc;
    issuer_ = elements[0];
    serialNumber_ = elements[1];
    return 0;
}
