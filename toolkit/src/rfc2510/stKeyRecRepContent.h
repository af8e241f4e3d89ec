#pragma once
// KeyRecRepContent: the answer to a key-recovery request: the status
// (PKIStatusInfo DER) and, each optional, the new signing certificate, the
// CA certificates and the key-pair history, kept as DER and written under
// [0], [1] and [2] EXPLICIT.

#include "ASN1/OctetArray.h"

class stKeyRecRepContent : public CToolkitBase {
public:
    stKeyRecRepContent();
    explicit stKeyRecRepContent(qltoolkit::OctetArray& der);
    ~stKeyRecRepContent() override;

    void setStatus(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getStatus() { return status_; }
    void setNewSigCert(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getNewSigCert() { return newSigCert_; }
    void setCaCerts(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getCaCerts() { return caCerts_; }
    void setKeyPairHist(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getKeyPairHist() { return keyPairHist_; }

    // Empty when a stored optional field is not a SEQUENCE.
    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3107 for an empty SEQUENCE, or
    // 3113/5003 for a further element of another shape.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray status_;
    qltoolkit::OctetArray newSigCert_;
    qltoolkit::OctetArray caCerts_;
    qltoolkit::OctetArray keyPairHist_;

public:
    unsigned char newSigCertPresent = 0;
    unsigned char caCertsPresent = 0;
    unsigned char keyPairHistPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};
