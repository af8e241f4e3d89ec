#pragma once
// CertRepMessage: the answer to a certificate request: the optional CA
// certificates ([1] caPubs, kept as the SEQUENCE inside the tag) and the
// response list (SEQUENCE OF CertResponse DER, read with CertResponses).

#include "ASN1/OctetArray.h"

class stCertRepMessage : public CToolkitBase {
public:
    stCertRepMessage();
    explicit stCertRepMessage(qltoolkit::OctetArray& der);
    ~stCertRepMessage() override;

    void setCaPubs(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getCaPubs() { return caPubs_; }
    void setResponse(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getResponse() { return response_; }

    // Empty when a stored caPubs is not a SEQUENCE.
    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3113/5003 for a first element of
    // another shape, or 3107 when no response follows caPubs.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray caPubs_;
    qltoolkit::OctetArray response_;

public:
    unsigned char caPubsPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};
