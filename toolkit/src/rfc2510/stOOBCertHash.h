#pragma once
// OOBCertHash: the hash of a certificate handed over out of band, with the
// optional hash algorithm ([0]) and certificate identifier ([1]), both kept
// as the SEQUENCE inside their tag.

#include "ASN1/asnBitString.h"

class stOOBCertHash : public CToolkitBase {
public:
    stOOBCertHash();
    explicit stOOBCertHash(qltoolkit::OctetArray& der);
    ~stOOBCertHash() override;

    void setHashAlg(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getHashAlg() { return hashAlg_; }
    void setCertId(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getCertId() { return certId_; }
    // 0, or 1008 for empty octets.
    int setHashVal(qltoolkit::OctetArray& bits, int unusedBits);
    qltoolkit::OctetArray& getHashVal() { return hashVal_.getValue(); }

    // Empty when a stored hashAlg or certId is not a SEQUENCE.
    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3113/5003 for a tagged element
    // of another shape, 3107 when no hashVal follows, or the BIT STRING's
    // code.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray hashAlg_;
    qltoolkit::OctetArray certId_;
    qltoolkit::asnBitString hashVal_;

public:
    unsigned char hashAlgPresent = 0;
    unsigned char certIdPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};
