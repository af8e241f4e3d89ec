/*
 * Reads and writes PKMACValue as a two-element SEQUENCE: the algorithm, kept as the DER given,
 * then the MAC as a BIT STRING built from octets and an unused-bit count.
 */
#include "rfc2510/stPKMACValue.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stPKMACValue::doASNDecoding";
}

stPKMACValue::stPKMACValue() = default;

stPKMACValue::stPKMACValue(OctetArray& der)
{
    doASNDecoding(der);
}

stPKMACValue::~stPKMACValue() = default;

void stPKMACValue::setAlgId(OctetArray& der)
{
    algId_ = der;
}

int stPKMACValue::setValue(OctetArray& bits, int unusedBits)
{
    return value_.setValue(bits, unusedBits);
}

OctetArray& stPKMACValue::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(algId_);
    seq.addValue(value_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stPKMACValue::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 2, &elements);
    if (rc != 0)
        return rc;
    algId_ = elements[0];
    // Elements past the second are not looked at. The algorithm is stored before the BIT STRING is
    // read, so it stays replaced if that read fails.
    if ((rc = qlstruct::decodeUntagged(value_, elements[1])) != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, value_, "Invalid value");
        return rc;
    }
    return 0;
}
