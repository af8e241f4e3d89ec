/*
 * Writes one revocation reason into a BIT STRING through bits_, and reads one back from decoded
 * DER held in value_. The writing and reading sides share no member.
 */
#include "rfc3280/ReasonFlags.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

ReasonFlags::ReasonFlags() = default;

ReasonFlags::ReasonFlags(OctetArray& der)
{
    doASNDecoding(der);
}

ReasonFlags::~ReasonFlags() = default;

int ReasonFlags::doASNDecoding(OctetArray& der)
{
    // A length running past the input must not read as zero bits.
    int rc = qlext::checkWhole(*this, "ReasonFlags::doASNDecoding", der);
    if (rc != 0)
        return rc;
    qltoolkit::asnBitString read;
    rc = read.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, "ReasonFlags::doASNDecoding", rc, read, "invalid input data");
        return rc;
    }
    qlstruct::assignRaw(value_, read.getValue());
    valueLength_ = value_.getOctetLength();
    unusedBits_ = read.getUnUsedBit();
    return 0;
}

OctetArray& ReasonFlags::doASNEncoding()
{
    return bits_.doASNEncoding();
}

void ReasonFlags::setReasonFlags(_ReasonFlagsValue reason)
{
    if (reason < ReasonFlags_unused || reason > ReasonFlags_aACompromise)
        return;
    // aACompromise is bit 8, the top bit of a second byte, so the first byte is zero and seven
    // bits are unused.
    if (reason == ReasonFlags_aACompromise) {
        const unsigned char two[2] = {0x00, 0x80};
        bits_.setValue(two, 2, 7);
        return;
    }
    // Reason r sets bit r counted from the top. For example, keyCompromise (1) gives byte 0x40
    // with 6 unused bits.
    unsigned char byte = static_cast<unsigned char>(0x80 >> reason);
    bits_.setValue(&byte, 1, 7 - reason);
}

int ReasonFlags::getReasonFlags()
{
    const unsigned char* v = value_.getOctetValue();
    if (valueLength_ == 2)
        return v[1] == 0x80 ? ReasonFlags_aACompromise : 0;
    if (valueLength_ != 1)
        return 0;
    // Only an exact single bit matches, so 0x80 (unused) and any byte with two bits set give 0.
    for (int reason = 1; reason <= 7; ++reason)
        if (v[0] == (0x80 >> reason))
            return reason;
    return 0;
}
