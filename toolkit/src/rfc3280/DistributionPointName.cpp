/*
 * Holds the fullName or nameRelativeToCRLIssuer choice as one inner TLV plus an identifier.
 * Decoding reads the outer tag once to pick a branch. For [0] it opens the list and keeps its
 * first GeneralName; for [1] it turns the content into a SET TLV whether the tagging was explicit
 * or implicit. Encoding wraps the held TLV in A0 or A1 and writes the result over the value.
 */
#include "rfc3280/DistributionPointName.h"

#include "ASN1/asnSet.h"
#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "DistributionPointName::doASNDecoding";
}

DistributionPointName::DistributionPointName() = default;

DistributionPointName::DistributionPointName(OctetArray& der)
{
    doASNDecoding(der);
}

DistributionPointName::~DistributionPointName() = default;

int DistributionPointName::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnTypeValue any;
    int rc = qlext::readAny(*this, kDecode, der, any);
    if (rc != 0)
        return rc;
    int number = any.getTaggedNumber();
    // A universal tag, or a context number above 1 such as A2, gives 1008 before any field
    // changes.
    if (!qlext::isContextTag(static_cast<unsigned char>(any.getType_t())) || number > 1) {
        QL_TRACE(*this, kDecode, 1008, "Invalid DistributionPointName Value");
        return 1008;
    }
    OctetArray& content = any.getObjectValue();
    if (number == 0) {
        qlext::Sequence seq;
        // On this branch the whole tagged input goes to the sequence reader; content is not used.
        rc = seq.open(*this, kDecode, der);
        if (rc != 0)
            return rc;
        int count = seq.count();
        // An empty list (A0 00) has no name to keep.
        if (count < 1) {
            QL_TRACE(*this, kDecode, 3107, "empty fullName");
            return 3107;
        }
        // Only element 0 is kept; further names are dropped, so encoding writes a single name.
        qlstruct::assignRaw(value_, seq.getValue(0));
        choice_ = fullName;
        return 0;
    }
    qltoolkit::asnSet set;
    // This read only serves as a validity check of the [1] input.
    rc = set.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, set, "invalid nameRelativeToCRLIssuer");
        return rc;
    }
    // A SET filling [1] is the explicit form; otherwise the content is the
    // RDN's attribute SEQUENCEs (implicit tagging).
    unsigned char tag = 0;
    int header = 0, total = 0;
    // Example: content 31 05 30 03 06 01 55 is one whole SET and is kept; content 30 03 06 01 55
    // becomes 31 05 30 03 06 01 55.
    if (qlext::firstTLV(content.getOctetValue(), content.getOctetLength(), &tag, &header, &total) &&
        tag == 0x31 && total == content.getOctetLength())
        qlstruct::assignRaw(value_, content);
    else
        qlext::retag(value_, 0x31, content);
    choice_ = nameRelativeToCRLIssuer;
    return 0;
}

OctetArray& DistributionPointName::doASNEncoding()
{
    if (choice_ == fullName) {
        // In place: 82 03 61 62 63 becomes A0 05 82 03 61 62 63.
        qlstruct::writeTLV(value_, 0xA0, value_.getOctetValue(), value_.getOctetLength());
    } else if (choice_ == nameRelativeToCRLIssuer) {
        // The whole SET goes inside A1 (the explicit form), which the decoder above accepts.
        qlstruct::writeTLV(value_, 0xA1, value_.getOctetValue(), value_.getOctetLength());
    }
    return value_;
}

void DistributionPointName::setChoiceValue(OctetArray& value, distributionPointName_IDENTIFIER id)
{
    qlstruct::assignRaw(value_, value);
    choice_ = id;
}
