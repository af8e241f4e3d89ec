/*
 * Encodes and decodes PBMParameter as a fixed SEQUENCE of four elements, in the same order on both
 * paths: the salt OCTET STRING, the owf DER, the iteration INTEGER and the mac DER.
 */
#include "rfc2510/stPBMParameter.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stPBMParameter::doDecoding";
}

stPBMParameter::stPBMParameter() = default;

stPBMParameter::stPBMParameter(OctetArray& der)
{
    doASNDecoding(der);
}

stPBMParameter::~stPBMParameter() = default;

void stPBMParameter::setSalt(OctetArray& octets)
{
    salt_.setValue(octets);
}

void stPBMParameter::setOwf(OctetArray& der)
{
    owf_ = der;
}

int stPBMParameter::setIterationCount(int count)
{
    return iterationCount_.setIntValue(count);
}

void stPBMParameter::setMac(OctetArray& der)
{
    mac_ = der;
}

OctetArray& stPBMParameter::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(salt_.doASNEncoding());
    // owf_ and mac_ are added as stored, with no tag check.
    seq.addValue(owf_);
    seq.addValue(iterationCount_.doASNEncoding());
    seq.addValue(mac_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stPBMParameter::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    // Asking for four elements fails on fewer. Elements after the fourth are never read.
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 4, &elements);
    if (rc != 0)
        return rc;
    if ((rc = qlstruct::decodeUntagged(salt_, elements[0])) != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, salt_, "Invalid salt");
        return rc;
    }
    // owf and mac are copied without decoding, so any element shape is accepted in those two
    // places.
    owf_ = elements[1];
    if ((rc = qlstruct::decodeUntagged(iterationCount_, elements[2])) != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, iterationCount_, "Invalid iterationCount");
        return rc;
    }
    mac_ = elements[3];
    return 0;
}
