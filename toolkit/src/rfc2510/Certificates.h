#pragma once
// A SEQUENCE OF Certificate (the caPubs of a certificate response, the
// extraCerts of a message), each element kept as its DER.
// After decoding the count is the index of the last element (elements
// minus one), so callers walk 0 to the count inclusive; each append adds one.

#include "rfc2510/CmpSupport.h"

class Certificates : public CToolkitBase {
public:
    Certificates();
    explicit Certificates(qltoolkit::OctetArray& der);
    ~Certificates() override;

    // Appends one element.
    void setCertificates(qltoolkit::OctetArray& der);
    // The element at the index; an empty buffer outside the stored range.
    qltoolkit::OctetArray& getCertificates(int index) { return list_.at(index); }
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
