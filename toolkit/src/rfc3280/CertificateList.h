#pragma once
// CertificateList: a CRL as the TBSCertList DER exactly as signed, the
// signature algorithm and the signature bits.

#include "ASN1/asnBitString.h"
#include "commonasn/AlgorithmIdentifier.h"

class CertificateList : public CToolkitBase {
public:
    CertificateList();
    explicit CertificateList(qltoolkit::OctetArray& der);
    ~CertificateList() override;

    // 0, the SEQUENCE reader's code, 3107 unless it holds three elements,
    // or the code of the algorithm or BIT STRING reader.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    qltoolkit::OctetArray& getTbsCertList() { return tbsCertList_; }
    char* getSignatureAlgorithm() { return signatureAlgorithm_.getAlgorithm(); }
    qltoolkit::OctetArray& getSignatureValue() { return signatureValue_.getValue(); }
    void setTbsCertList(qltoolkit::OctetArray& der);
    int setSignatureAlgorithm(const char* oid) { return signatureAlgorithm_.setAlgorithm(oid); }
    int setSignatureValue(qltoolkit::OctetArray& bytes) { return signatureValue_.setValue(bytes, 0); }

private:
    qltoolkit::OctetArray tbsCertList_;
    AlgorithmIdentifier signatureAlgorithm_;
    qltoolkit::asnBitString signatureValue_;
    qltoolkit::OctetArray encoded_;
};
