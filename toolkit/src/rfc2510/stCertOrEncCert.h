#pragma once
// CertOrEncCert: the certificate of a CertifiedKeyPair, either in the clear
// ([0], type 0) or as an EncryptedValue ([1], type 1). The value is kept as
// the DER inside the tag. An object never set or decoded with a choice
// answers type -1.

#include "ASN1/OctetArray.h"

class stCertOrEncCert : public CToolkitBase {
public:
    stCertOrEncCert();
    ~stCertOrEncCert() override;

    void setCertOrEncCert(qltoolkit::OctetArray& der, int type);
    qltoolkit::OctetArray& getCertOrEncCertValue() { return value_; }
    int getCertOrEncCertType() const { return type_; }

    // Empty when the stored value is not a SEQUENCE; unchanged for a type
    // other than 0 and 1.
    qltoolkit::OctetArray& doASNEncoding();
    // 0; 1008 when the input is not exactly one element; 3113/5003/5001
    // for a [0] or [1] element that does not read. Another tag stores
    // nothing and answers 0.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    int type_ = -1;
    qltoolkit::OctetArray value_;
    qltoolkit::OctetArray encoded_;
};
