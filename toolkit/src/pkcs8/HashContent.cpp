/*
 * Converts between DER and an identification number plus random value: decoding checks for a
 * two-element SEQUENCE and reads each element into its member value object, and encoding rebuilds
 * the SEQUENCE from those members into encoded_.
 */
#include "pkcs8/HashContent.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "HashContent::doASNDecoding";
}

HashContent::HashContent() = default;

// The decode code is dropped, so a caller of this constructor cannot tell that the read failed;
// call doASNDecoding to get the code.
HashContent::HashContent(OctetArray& der)
{
    doASNDecoding(der);
}

HashContent::~HashContent() = default;

int HashContent::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    if (seq.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    if (seq.contentLength() == 0 || seq.getCount() != 2) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence Count");
        return 3107;
    }
    // A tagged element is refused even when its value reads.
    if (idn_.doASNDecoding(seq.getValue(0)) != 0 || idn_.getTaggedType() != qltoolkit::ASN_UNTAGGED) {
        QL_TRACE_FROM(*this, kDecode, 3107, idn_, "invalid idn");
        return 3107;
    }
    if (randomNum_.doASNDecoding(seq.getValue(1)) != 0 ||
        randomNum_.getTaggedType() != qltoolkit::ASN_UNTAGGED) {
        QL_TRACE_FROM(*this, kDecode, 3107, randomNum_, "invalid randomNum");
        return 3107;
    }
    return 0;
}

OctetArray& HashContent::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(idn_.doASNEncoding());
    seq.addValue(randomNum_.doASNEncoding());
    // encoded_ is rewritten on each call, and the returned reference points at it.
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}
