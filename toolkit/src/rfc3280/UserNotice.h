#pragma once
// UserNotice: SEQUENCE { noticeRef NoticeReference OPTIONAL, explicitText
// DisplayText OPTIONAL }, both kept as their TLVs. Only IA5String and
// UTF8String texts are kept.

#include "ASN1/OctetArray.h"

class UserNotice : public CToolkitBase {
public:
    UserNotice();
    explicit UserNotice(qltoolkit::OctetArray& der);
    ~UserNotice() override;

    // 0 or the failing reader's code (1008 for the empty SEQUENCE, whose
    // first element is missing).
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setNoticeRef(qltoolkit::OctetArray& der);
    void setExplicitText(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getNoticeRef() { return noticeRef_; }
    qltoolkit::OctetArray& getExplicitText() { return explicitText_; }

private:
    qltoolkit::OctetArray noticeRef_;
    qltoolkit::OctetArray explicitText_;
    bool noticeRefPresent_ = false;
    bool explicitTextPresent_ = false;
    qltoolkit::OctetArray encoded_;
};
