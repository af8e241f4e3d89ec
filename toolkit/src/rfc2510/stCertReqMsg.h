#pragma once
// CertReqMsg: one certificate request (CertRequest DER), its optional proof
// of possession (the chosen alternative under its context tag) and optional
// registration information (SEQUENCE OF AttributeTypeAndValue), each kept
// as DER.

#include "ASN1/OctetArray.h"

class stCertReqMsg : public CToolkitBase {
public:
    stCertReqMsg();
    explicit stCertReqMsg(qltoolkit::OctetArray& der);
    ~stCertReqMsg() override;

    void setCertReq(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getCertReq() { return certReq_; }
    void setPop(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getPop() { return pop_; }
    void setRegInfo(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getRegInfo() { return regInfo_; }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3107 for an empty SEQUENCE, or
    // 3113/5003 for a further element that is neither context-tagged (pop)
    // nor a SEQUENCE (regInfo).
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray certReq_;
    qltoolkit::OctetArray pop_;
    qltoolkit::OctetArray regInfo_;

public:
    unsigned char popPresent = 0;
    unsigned char regInfoPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};
