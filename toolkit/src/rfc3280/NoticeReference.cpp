/*
 * Decodes and encodes a notice reference as a two-element SEQUENCE of organization and notice
 * numbers. Once the outer SEQUENCE opens, decoding always returns 0: a bad or missing element is
 * only traced, and a bad organization stops decoding before the numbers are read. Encoding always
 * writes both elements.
 */
#include "rfc3280/NoticeReference.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "NoticeReference::doASNDecoding";
}

NoticeReference::NoticeReference() = default;

NoticeReference::NoticeReference(OctetArray& der)
{
    doASNDecoding(der);
}

NoticeReference::~NoticeReference() = default;

int NoticeReference::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, kDecode, der);
    if (rc != 0)
        return rc;
    int count = seq.count();
    // A missing element is passed on as an empty array, so a short SEQUENCE ends in the member's
    // own decoder failing rather than in an out-of-range read.
    OctetArray first(count > 0 ? seq.getValue(0) : OctetArray());
    if (organization_.doASNDecoding(first) != 0) {
        QL_TRACE_FROM(*this, kDecode, 0, organization_, "invalid organization");
        return 0;
    }
    OctetArray second(count > 1 ? seq.getValue(1) : OctetArray());
    if (noticeNumbers_.doASNDecoding(second) != 0)
        QL_TRACE_FROM(*this, kDecode, 0, noticeNumbers_, "invalid noticeNumbers");
    return 0;
}

OctetArray& NoticeReference::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(organization_.doASNEncoding());
    seq.addValue(noticeNumbers_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int NoticeReference::setOrganization(OctetArray& der)
{
    // The decoder's result is ignored, and both setters return 0 even on bad input.
    organization_.doASNDecoding(der);
    return 0;
}

int NoticeReference::setNoticeNumbers(OctetArray& der)
{
    noticeNumbers_.doASNDecoding(der);
    return 0;
}
