#pragma once
// NoticeReference: SEQUENCE { organization DisplayText, noticeNumbers
// SEQUENCE OF INTEGER }. A field that cannot be read is left empty; the
// user-notice readers show what is there.

#include "rfc3280/DisplayText.h"
#include "rfc3280/NoticeNumbers.h"

class NoticeReference : public CToolkitBase {
public:
    NoticeReference();
    explicit NoticeReference(qltoolkit::OctetArray& der);
    ~NoticeReference() override;

    // 0, or the SEQUENCE reader's code; unreadable fields are recorded on
    // the trace with code 0.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    // Each decodes its TLV into the field and returns 0.
    int setOrganization(qltoolkit::OctetArray& der);
    int setNoticeNumbers(qltoolkit::OctetArray& der);
    // The fields' encodings (the organization's encoding replaces its text,
    // so a reference is encoded once, after its fields are set).
    qltoolkit::OctetArray& getOrganization() { return organization_.doASNEncoding(); }
    qltoolkit::OctetArray& getNoticeNumbers() { return noticeNumbers_.doASNEncoding(); }
    // The fields themselves, for reading.
    DisplayText& organization() { return organization_; }
    NoticeNumbers& noticeNumbers() { return noticeNumbers_; }

private:
    DisplayText organization_;
    NoticeNumbers noticeNumbers_;
    qltoolkit::OctetArray encoded_;
};
