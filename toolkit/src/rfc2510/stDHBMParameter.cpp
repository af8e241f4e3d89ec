/*
 * Holds a DHBMParameter as two DER pieces, owf then mac; both are required and written exactly as
 * stored.
 */
#include "rfc2510/stDHBMParameter.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stDHBMParameter::doASNDecoding";
}

stDHBMParameter::stDHBMParameter() = default;

stDHBMParameter::stDHBMParameter(OctetArray& der)
{
    doASNDecoding(der);
}

stDHBMParameter::~stDHBMParameter() = default;

void stDHBMParameter::setOwf(OctetArray& der)
{
    owf_ = der;
}

void stDHBMParameter::setMac(OctetArray& der)
{
    mac_ = der;
}

OctetArray& stDHBMParameter::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(owf_);
    seq.addValue(mac_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stDHBMParameter::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    // Two elements are required; their content is not checked, and any past the second are
    // ignored.
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 2, &elements);
    if (rc != 0)
        return rc;
    // The fields change only after the element count check has passed.
    owf_ = elements[0];
    mac_ = elements[1];
    return 0;
}
