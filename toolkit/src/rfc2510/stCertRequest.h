#pragma once
// CertRequest: the request identifier, the certificate template (DER of a
// stCertTemplate encoding) and optional controls (DER).

#include "ASN1/asnInteger.h"

class stCertRequest : public CToolkitBase {
public:
    stCertRequest();
    explicit stCertRequest(qltoolkit::OctetArray& der);
    ~stCertRequest() override;

    int setCertReqId(int id);
    int getCertReqId() const { return certReqId_.getIntValue(); }
    void setCertTemplate(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getCertTemplate() { return certTemplate_; }
    void setControls(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getControls() { return controls_; }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3107 for fewer than two
    // elements, the certReqId INTEGER's code, or 3113/5003 for a further
    // element that is neither a SEQUENCE nor context-tagged.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::asnInteger certReqId_;
    qltoolkit::OctetArray certTemplate_;
    qltoolkit::OctetArray controls_;

public:
    unsigned char controlsPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};
