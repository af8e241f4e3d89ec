/*
 * Splits a Validity SEQUENCE into its two Time elements, copied raw into notBefore and notAfter
 * without checking their types, and rebuilds the SEQUENCE from them. The setters ignore empty
 * input and encoding skips an empty member, so an unset time yields a shorter SEQUENCE.
 */
#include "rfc3280/Validity.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "Validity::doASNDecoding";
}

Validity::Validity() = default;

Validity::Validity(OctetArray& der)
{
    doASNDecoding(der);
}

Validity::~Validity() = default;

int Validity::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    int rc = seq.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, seq, "invalid input data");
        return rc;
    }
    // An empty SEQUENCE or any count other than two is refused before getValue, so indexes 0 and 1
    // exist.
    if (seq.contentLength() == 0 || seq.getCount() != 2) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence Count");
        return 3107;
    }
    qlstruct::assignRaw(notBefore_, seq.getValue(0));
    qlstruct::assignRaw(notAfter_, seq.getValue(1));
    return 0;
}

OctetArray& Validity::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    if (notBefore_.getOctetLength() > 0)
        seq.addValue(notBefore_);
    if (notAfter_.getOctetLength() > 0)
        seq.addValue(notAfter_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void Validity::setNotBefore(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(notBefore_, der);
}

void Validity::setNotAfter(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(notAfter_, der);
}
