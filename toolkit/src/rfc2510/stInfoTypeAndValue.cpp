/*
 * Encodes and decodes InfoTypeAndValue: a SEQUENCE of the type OID followed, when infoValuePresent
 * is set, by the value's DER as stored.
 */
#include "rfc2510/stInfoTypeAndValue.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stInfoTypeAndValue::doASNDecoding";
}

stInfoTypeAndValue::stInfoTypeAndValue() = default;

stInfoTypeAndValue::stInfoTypeAndValue(OctetArray& der)
{
    doASNDecoding(der);
}

stInfoTypeAndValue::~stInfoTypeAndValue() = default;

int stInfoTypeAndValue::setInfoType(const char* oid)
{
    return infoType_.setOIDValue(oid);
}

void stInfoTypeAndValue::setInfoValue(OctetArray& der)
{
    infoValue_ = der;
    infoValuePresent = 1;
}

OctetArray& stInfoTypeAndValue::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(infoType_.doASNEncoding());
    if (infoValuePresent)
        seq.addValue(infoValue_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stInfoTypeAndValue::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &elements);
    if (rc != 0)
        return rc;
    // The first element must decode as an OID; otherwise its code is traced and returned.
    if ((rc = qlstruct::decodeUntagged(infoType_, elements[0])) != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, infoType_, "Invalid infoType");
        return rc;
    }
    // Three or more elements mean the value is ignored, not rejected. A one-element SEQUENCE also
    // leaves infoValue_ and its flag as they were before the call.
    if (elements.size() == 2)
        setInfoValue(elements[1]);
    return 0;
}
