/*
 * Keeps a list of INTEGER decoders, each owned through unique_ptr. The list is filled either by
 * decoding a whole SEQUENCE OF INTEGER, which replaces it, or by appending single INTEGER TLVs. It
 * is written back as one SEQUENCE in list order.
 */
#include "rfc3280/NoticeNumbers.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "NoticeNumbers::doASNDecoding";
}

NoticeNumbers::NoticeNumbers() = default;

NoticeNumbers::NoticeNumbers(OctetArray& der)
{
    doASNDecoding(der);
}

NoticeNumbers::~NoticeNumbers() = default;

int NoticeNumbers::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, kDecode, der);
    if (rc != 0)
        return rc;
    int count = seq.count();
    // Decoding goes into this local list, which is swapped in only when every element has been
    // read; on a failure the old numbers stay untouched.
    std::vector<std::unique_ptr<qltoolkit::asnInteger>> read;
    read.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        OctetArray element(seq.getValue(i));
        std::unique_ptr<qltoolkit::asnInteger> n(new qltoolkit::asnInteger);
        rc = n->doASNDecoding(element);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, *n, "invalid notice number");
            return rc;
        }
        read.push_back(std::move(n));
    }
    numbers_.swap(read);
    return 0;
}

OctetArray& NoticeNumbers::doASNEncoding()
{
    qlstruct::DerList list;
    // Each INTEGER's own TLV is appended in order, then the whole is wrapped under tag 0x30 into
    // encoded_, which the next call overwrites.
    for (auto& n : numbers_)
        list.append(n->doASNEncoding());
    list.encode(encoded_, 0x30);
    return encoded_;
}

int NoticeNumbers::setNoticeNumbers(OctetArray& der)
{
    std::unique_ptr<qltoolkit::asnInteger> n(new qltoolkit::asnInteger);
    int rc = n->doASNDecoding(der);
    if (rc != 0)
        return rc;
    // Appending never checks for duplicates, so the same number given twice is encoded twice.
    numbers_.push_back(std::move(n));
    return 0;
}

OctetArray& NoticeNumbers::getNoticeNumber(int i)
{
    if (i < 0 || i >= getCounter()) {
        // Cleared on each out-of-range call, so bytes a caller wrote into the returned empty array
        // do not show up on the next call.
        empty_.clearOctetValue();
        return empty_;
    }
    return numbers_[static_cast<size_t>(i)]->getValue();
}
