/*
 * Decodes and encodes the BasicConstraints extension value. Decoding picks its case from the
 * element count and the first element's tag, and stores cA and the path length only once every
 * element has passed. Encoding always writes cA and adds the path length when the public flag says
 * it is there.
 */
#include "rfc3280/BasicConstraints.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "BasicConstraints::doASNDecoding";
}

BasicConstraints::BasicConstraints()
{
    // cA defaults to FALSE; the DER constructor delegates here, so decoding starts from that
    // value.
    cA_.setBooleanValue(false);
}

BasicConstraints::BasicConstraints(OctetArray& der)
    : BasicConstraints()
{
    doASNDecoding(der);
}

BasicConstraints::~BasicConstraints() = default;

int BasicConstraints::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, kDecode, der);
    if (rc != 0)
        return rc;
    int count = seq.count();
    // Cleared before any early return so an earlier decode's path length does not survive; cA_ is
    // not reset, so { } and { pathLen } leave it as it was.
    pathLenConstraintPresent = false;
    if (count == 0)
        return 0;
    if (count > 2) {
        QL_TRACE(*this, kDecode, 3107, "invalid BasicConstraints");
        return 3107;
    }
    OctetArray first(seq.getValue(0));
    unsigned char tag = qlext::tagOf(first);
    if (count == 1 && tag == 0x02) {
        // A path length without cA: no CA, and the length means nothing.
        qltoolkit::asnInteger length;
        // The length is only checked to be a readable INTEGER and is then dropped;
        // pathLenConstraintPresent stays false.
        rc = length.doASNDecoding(first);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, 3107, length, "invalid pathLenConstraint");
            return 3107;
        }
        return 0;
    }
    if (count == 1 && tag != 0x01) {
        QL_TRACE(*this, kDecode, 3107, "invalid cA");
        return 3107;
    }
    qltoolkit::asnBoolean ca;
    // With two elements the first one's tag is checked only after this read, so an unreadable
    // first element yields the BOOLEAN reader's own code rather than 3107.
    rc = ca.doASNDecoding(first);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, ca, "invalid cA");
        return rc;
    }
    if (tag != 0x01) {
        // The reader takes context tags too; cA is no tagged element.
        QL_TRACE(*this, kDecode, 3107, "invalid cA");
        return 3107;
    }
    if (count == 2) {
        OctetArray second(seq.getValue(1));
        qltoolkit::asnInteger length;
        if (qlext::tagOf(second) != 0x02 || length.doASNDecoding(second) != 0) {
            QL_TRACE_FROM(*this, kDecode, 3107, length, "invalid pathLenConstraint");
            return 3107;
        }
        // A path length is 0 or more. The integer getter reads a short
        // negative value as a large positive one (02 01 FF as 255), which
        // would turn a broken constraint into a loose one.
        const OctetArray& content = length.getValue();
        if (content.getOctetLength() < 1 || (content.getOctetValue()[0] & 0x80)) {
            QL_TRACE(*this, kDecode, 3107, "invalid pathLenConstraint");
            return 3107;
        }
        pathLenConstraint_.setValue(length.getValue());
        pathLenConstraintPresent = true;
    }
    cA_.setBooleanValue(ca.getBooleanValue());
    return 0;
}

OctetArray& BasicConstraints::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    qltoolkit::asnBoolean ca;
    ca.setBooleanValue(cA_.getBooleanValue());
    seq.addValue(ca.doASNEncoding());
    if (pathLenConstraintPresent) {
        // The path length is written whenever the flag is set, also beside a FALSE cA.
        seq.addValue(pathLenConstraint_.doASNEncoding());
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void BasicConstraints::setPathLenConstraint(int length)
{
    pathLenConstraint_.setIntValue(length);
    pathLenConstraintPresent = true;
}
