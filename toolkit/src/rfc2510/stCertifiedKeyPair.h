#pragma once
// CertifiedKeyPair: a returned certificate (the CertOrEncCert element with
// its own tag, read with stCertOrEncCert) and, optional, the private key
// ([0] EncryptedValue) and publication information ([1]), both kept as the
// SEQUENCE inside their tag.

#include "ASN1/OctetArray.h"

class stCertifiedKeyPair : public CToolkitBase {
public:
    stCertifiedKeyPair();
    explicit stCertifiedKeyPair(qltoolkit::OctetArray& der);
    ~stCertifiedKeyPair() override;

    void setCertOrEncCert(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getCertOrEncCert() { return certOrEncCert_; }
    void setPrivateKey(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getPrivateKey() { return privateKey_; }
    void setPublicationInfo(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getPublicationInfo() { return publicationInfo_; }

    // Empty when a stored optional field is not a SEQUENCE.
    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3107 for an empty SEQUENCE, or
    // 3113/5003 for a second or third element of another shape.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray certOrEncCert_;
    qltoolkit::OctetArray privateKey_;
    qltoolkit::OctetArray publicationInfo_;

public:
    unsigned char privateKeyPresent = 0;
    unsigned char publicationInfoPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};
