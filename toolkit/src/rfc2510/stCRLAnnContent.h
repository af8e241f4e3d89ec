#pragma once
// CRLAnnContent: the SEQUENCE OF CertificateList of a CRL announcement, each
// element kept as its DER.
// The count is the number of elements, after appends and after decoding.

#include "rfc2510/CmpSupport.h"

class stCRLAnnContent : public CToolkitBase {
public:
    stCRLAnnContent();
    explicit stCRLAnnContent(qltoolkit::OctetArray& der);
    ~stCRLAnnContent() override;

    // Appends one element.
    qltoolkit::OctetArray& setCRLAnnContent(qltoolkit::OctetArray& der);
    // The element at the index; an empty buffer outside the stored range.
    qltoolkit::OctetArray& getCRLAnnContent(int index) { return list_.at(index); }
    int getIndex() const { return list_.count(); }

    // The SEQUENCE OF every stored element, in order (0x30 0x00 for none).
    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, or 5001 for a content that does not
    // split into whole elements; 5003 for a SEQUENCE without elements. A failure
    // keeps the stored elements.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    cmpsupport::CountedList list_;
    qltoolkit::OctetArray encoded_;
};
