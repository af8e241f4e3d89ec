#pragma once
// NoticeNumbers: SEQUENCE OF INTEGER inside a notice reference, in input or
// append order. The list grows with its input.

#include "ASN1/asnInteger.h"

#include <memory>
#include <vector>

class NoticeNumbers : public CToolkitBase {
public:
    NoticeNumbers();
    explicit NoticeNumbers(qltoolkit::OctetArray& der);
    ~NoticeNumbers() override;

    // 0, or the first failing reader's code (the list is then left as it was).
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    // Appends one INTEGER TLV; 0 or the INTEGER reader's code.
    int setNoticeNumbers(qltoolkit::OctetArray& der);
    int getCounter() const { return static_cast<int>(numbers_.size()); }
    // The INTEGER content of entry i; empty outside 0 .. getCounter()-1.
    qltoolkit::OctetArray& getNoticeNumber(int i);

private:
    std::vector<std::unique_ptr<qltoolkit::asnInteger>> numbers_;
    qltoolkit::OctetArray encoded_;
    qltoolkit::OctetArray empty_;
};
