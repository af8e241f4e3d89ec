/*
 * Decodes a GeneralSubtree SEQUENCE of one to three elements. The first element is stored raw as
 * base_, and each later one must carry [0] or [1] and is read as a BaseDistance into minimum_ or
 * maximum_. Encoding rebuilds the SEQUENCE from base_ and whichever distances have their present
 * flag set, and the setters set those flags.
 */
#include "rfc3280/GeneralSubtree.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "GeneralSubtree::doASNDecoding";
}

GeneralSubtree::GeneralSubtree() = default;

GeneralSubtree::GeneralSubtree(OctetArray& der)
{
    doASNDecoding(der);
}

GeneralSubtree::~GeneralSubtree() = default;

int GeneralSubtree::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, kDecode, der);
    if (rc != 0)
        return rc;
    int count = seq.count();
    // Example: a SEQUENCE holding only the base gives count 1 and skips the loop, while four
    // elements fail with 3107.
    if (count < 1 || count > 3) {
        QL_TRACE(*this, kDecode, 3107, "invalid GeneralSubtree");
        return 3107;
    }
    qlstruct::assignRaw(base_, seq.getValue(0));
    // Cleared before the loop so that a maximum from an earlier decode is not written back when
    // this input has none.
    maximumPresent = false;
    for (int i = 1; i < count; ++i) {
        OctetArray element(seq.getValue(i));
        // [0] is the minimum, [1] the maximum; a lone maximum is not a minimum.
        unsigned char tag = qlext::tagOf(element);
        if (tag != 0x80 && tag != 0x81) {
            QL_TRACE(*this, kDecode, 3107, "invalid BaseDistance");
            return 3107;
        }
        BaseDistance distance;
        rc = distance.doASNDecoding(element);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, distance, "invalid BaseDistance");
            return rc;
        }
        if (tag == 0x80) {
            minimum_.setValue(distance.getValue());
        } else {
            maximum_.setValue(distance.getValue());
            maximumPresent = true;
        }
    }
    return 0;
}

OctetArray& GeneralSubtree::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    // An empty base is left out rather than added as an empty element.
    if (base_.getOctetLength() > 0)
        seq.addValue(base_);
    OctetArray element;
    if (minimumPresent) {
        OctetArray& v = minimum_.getValue();
        qlstruct::writeTLV(element, 0x80, v.getOctetValue(), v.getOctetLength());
        seq.addValue(element);
    }
    if (maximumPresent) {
        OctetArray& v = maximum_.getValue();
        qlstruct::writeTLV(element, 0x81, v.getOctetValue(), v.getOctetLength());
        seq.addValue(element);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void GeneralSubtree::setBase(OctetArray& der)
{
    qlstruct::assignRaw(base_, der);
}

void GeneralSubtree::setMinimum(OctetArray& content)
{
    minimum_.setValue(content);
    minimumPresent = true;
}

void GeneralSubtree::setMaximum(OctetArray& content)
{
    maximum_.setValue(content);
    maximumPresent = true;
}
