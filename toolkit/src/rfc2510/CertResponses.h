#pragma once
// The response list of a CertRepMessage: a SEQUENCE OF CertResponse, each
// element kept as its DER.
// After decoding the count is the index of the last element (elements
// minus one), so callers walk 0 to the count inclusive; each append adds one.

#include "rfc2510/CmpSupport.h"

class CertResponses : public CToolkitBase {
public:
    CertResponses();
    explicit CertResponses(qltoolkit::OctetArray& der);
    ~CertResponses() override;

    // Appends one element.
    void setCertResponses(qltoolkit::OctetArray& der);
    // The element at the index; an empty buffer outside the stored range.
    qltoolkit::OctetArray& getCertResponses(int index) { return list_.at(index); }
    int getIndex() const { return list_.index(); }

    // The SEQUENCE OF every stored element, in order (0x30 0x00 for none).
    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, or 5001 for a content that does not
    // split into whole elements. A failure
    // keeps the stored elements.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    cmpsupport::LastIndexList list_;
    qltoolkit::OctetArray encoded_;
};
