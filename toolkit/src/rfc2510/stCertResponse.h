#pragma once
// CertResponse: the answer to one certificate request: its identifier, the
// status (PKIStatusInfo DER), the optional certified key pair (DER) and
// optional rspInfo octets.

#include "ASN1/asnInteger.h"
#include "ASN1/asnOctetString.h"

class stCertResponse : public CToolkitBase {
public:
    stCertResponse();
    explicit stCertResponse(qltoolkit::OctetArray& der);
    ~stCertResponse() override;

    int setCertReqId(int id);
    int getCertReqId() const { return certReqId_.getIntValue(); }
    void setStatus(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getStatus() { return status_; }
    void setCertifiedKeyPair(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getCertifiedKeyPair() { return certifiedKeyPair_; }
    // The OCTET STRING's content bytes.
    void setRspInfo(qltoolkit::OctetArray& octets);
    qltoolkit::OctetArray& getRspInfo() { return rspInfo_.getValue(); }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3107 for fewer than two
    // elements, or the certReqId INTEGER's or rspInfo OCTET STRING's code.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::asnInteger certReqId_;
    qltoolkit::OctetArray status_;
    qltoolkit::OctetArray certifiedKeyPair_;
    qltoolkit::asnOctetString rspInfo_;

public:
    unsigned char certifiedKeyPairPresent = 0;
    unsigned char rspInfoPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};
