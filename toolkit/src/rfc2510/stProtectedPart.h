#pragma once
// ProtectedPart: the SEQUENCE of a message's header and body over which its
// MAC or signature protection is computed; both kept as DER.

#include "ASN1/OctetArray.h"

class stProtectedPart : public CToolkitBase {
public:
    stProtectedPart();
    explicit stProtectedPart(qltoolkit::OctetArray& der);
    ~stProtectedPart() override;

    void setHeader(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getHeader() { return header_; }
    void setBody(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getBody() { return body_; }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, or 3107 for fewer than two
    // elements.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray header_;
    qltoolkit::OctetArray body_;
    qltoolkit::OctetArray encoded_;
};
