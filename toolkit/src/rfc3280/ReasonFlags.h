#pragma once
// ReasonFlags: the revocation-reason BIT STRING of distribution points and
// revocation requests. Two independent sides: setReasonFlags feeds the
// encoder, decoding feeds getReasonFlags.

#include "ASN1/asnBitString.h"

enum _ReasonFlagsValue {
    ReasonFlags_unused = 0,
    ReasonFlags_keyCompromise = 1,
    ReasonFlags_cACompromise = 2,
    ReasonFlags_affiliationChanged = 3,
    ReasonFlags_superseded = 4,
    ReasonFlags_cessationOfOperation = 5,
    ReasonFlags_certificateHold = 6,
    ReasonFlags_privilegeWithdrawn = 7,
    ReasonFlags_aACompromise = 8
};

class ReasonFlags : public CToolkitBase {
public:
    ReasonFlags();
    explicit ReasonFlags(qltoolkit::OctetArray& der);
    ~ReasonFlags() override;

    // 0 or the BIT STRING reader's code (-1 for an empty input).
    int doASNDecoding(qltoolkit::OctetArray& der);
    // The BIT STRING set by setReasonFlags.
    qltoolkit::OctetArray& doASNEncoding();

    // 0 to 8 set the one bit of that reason; other values change nothing.
    void setReasonFlags(_ReasonFlagsValue reason);
    // The single reason of the decoded value: 1 to 7 for one bit of the
    // first byte, 8 for aACompromise in the second; 0 for anything else.
    int getReasonFlags();

private:
    qltoolkit::asnBitString bits_;
    qltoolkit::OctetArray value_;
    int valueLength_ = 0;
    int unusedBits_ = 0;
};
