#pragma once
// RevRepContent: the answer to a revocation request: the status list
// (SEQUENCE OF PKIStatusInfo DER) and, optional, the CertIds revoked and the
// CRLs, kept as DER and written under [0] and [1] EXPLICIT.

#include "ASN1/OctetArray.h"

class stRevRepContent : public CToolkitBase {
public:
    stRevRepContent();
    explicit stRevRepContent(qltoolkit::OctetArray& der);
    ~stRevRepContent() override;

    void setStatus(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getStatus() { return status_; }
    void setRevCerts(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getRevCerts() { return revCerts_; }
    void setCrls(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getCrls() { return crls_; }

    // A stored revCerts or crls that is not a SEQUENCE is written as an
    // empty SEQUENCE under its tag.
    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3107 for an empty SEQUENCE, or
    // 3113/5003 for a further element of another shape.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray status_;
    qltoolkit::OctetArray revCerts_;
    qltoolkit::OctetArray crls_;

public:
    unsigned char revCertsPresent = 0;
    unsigned char crlsPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};
