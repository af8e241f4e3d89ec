/*
 * Decodes a user notice of at most two elements. A leading SEQUENCE is kept raw as noticeRef. The
 * next element, or the first when there is no SEQUENCE, is kept raw as explicitText, but only when
 * it is an IA5String or UTF8String. Encoding writes back whichever parts are flagged and
 * non-empty.
 */
#include "rfc3280/UserNotice.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "UserNotice::doASNDecoding";
}

UserNotice::UserNotice() = default;

UserNotice::UserNotice(OctetArray& der)
{
    doASNDecoding(der);
}

UserNotice::~UserNotice() = default;

int UserNotice::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, kDecode, der);
    if (rc != 0)
        return rc;
    int count = seq.count();
    // Both parts are cleared before the count check, so a refused input leaves the object empty.
    noticeRefPresent_ = false;
    explicitTextPresent_ = false;
    noticeRef_.clearOctetValue();
    explicitText_.clearOctetValue();
    if (count > 2) {
        QL_TRACE(*this, kDecode, 3107, "invalid UserNotice");
        return 3107;
    }
    // With no elements, an empty array is handed to readAny, and its failure becomes the return
    // code.
    OctetArray element(count > 0 ? seq.getValue(0) : OctetArray());
    qltoolkit::asnTypeValue any;
    rc = qlext::readAny(*this, kDecode, element, any);
    if (rc != 0)
        return rc;
    int next = 0;
    // A universal SEQUENCE first is the noticeRef. Otherwise next stays 0, and the same element is
    // examined again as the text.
    if (any.getType_t() == 0x30) {
        qlstruct::assignRaw(noticeRef_, element);
        noticeRefPresent_ = true;
        next = 1;
    }
    if (next >= count)
        return 0;
    OctetArray text(seq.getValue(next));
    qltoolkit::asnTypeValue textAny;
    rc = qlext::readAny(*this, kDecode, text, textAny);
    if (rc != 0)
        return rc;
    // 0x16 is IA5String and 0x0C is UTF8String. Any other text type is accepted without error but
    // not kept.
    if (textAny.getType_t() == 0x16 || textAny.getType_t() == 0x0C) {
        qlstruct::assignRaw(explicitText_, text);
        explicitTextPresent_ = true;
    }
    return 0;
}

OctetArray& UserNotice::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    if (noticeRefPresent_ && noticeRef_.getOctetLength() > 0)
        seq.addValue(noticeRef_);
    if (explicitTextPresent_ && explicitText_.getOctetLength() > 0)
        seq.addValue(explicitText_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void UserNotice::setNoticeRef(OctetArray& der)
{
    qlstruct::assignRaw(noticeRef_, der);
    noticeRefPresent_ = true;
}

void UserNotice::setExplicitText(OctetArray& der)
{
    qlstruct::assignRaw(explicitText_, der);
    explicitTextPresent_ = true;
}
