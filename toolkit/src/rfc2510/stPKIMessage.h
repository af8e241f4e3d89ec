#pragma once
// PKIMessage: header and body (kept as DER, decoded by the caller with
// stPKIHeader and stPKIBody), the optional protection BIT STRING ([0]) and
// the optional extra certificates ([1]), the two stored without their tag.

#include "ASN1/OctetArray.h"

class stPKIMessage : public CToolkitBase {
public:
    stPKIMessage();
    explicit stPKIMessage(qltoolkit::OctetArray& der);
    ~stPKIMessage() override;

    void setHeader(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getHeader() { return header_; }
    void setBody(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getBody() { return body_; }
    void setProtection(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getProtection() { return protection_; }
    void setExtraCerts(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getExtraCerts() { return extraCerts_; }

    // Empty when a stored protection is no BIT STRING or extraCerts no
    // SEQUENCE.
    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3107 for fewer than two
    // elements, 3113/5003 for a third or fourth element of another shape,
    // or the protection's BIT STRING code.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray header_;
    qltoolkit::OctetArray body_;
    qltoolkit::OctetArray protection_;
    qltoolkit::OctetArray extraCerts_;

public:
    unsigned char protectionPresent = 0;
    unsigned char extraCertsPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};
