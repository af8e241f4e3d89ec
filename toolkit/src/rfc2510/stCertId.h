#pragma once
// CertId: a certificate named by its issuer (GeneralName DER) and serial
// number (INTEGER DER); the key-update request names the old certificate
// with it. It keeps no trace.

#include "ASN1/OctetArray.h"

class stCertId {
public:
    stCertId();
    explicit stCertId(qltoolkit::OctetArray& der);
    virtual ~stCertId();

    void setIssuer(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getIssuer() { return issuer_; }
    void setSerialNumber(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getSerialNumber() { return serialNumber_; }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, or 3107 for fewer than two
    // elements.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray issuer_;
    qltoolkit::OctetArray serialNumber_;
    qltoolkit::OctetArray encoded_;
};
