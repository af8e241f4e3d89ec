#pragma once
// PKMACValue: a MAC over a public key (the publicKeyMAC alternative of a
// POPOSigningKeyInput): the MAC algorithm as DER and the MAC bits.

#include "ASN1/asnBitString.h"

class stPKMACValue : public CToolkitBase {
public:
    stPKMACValue();
    explicit stPKMACValue(qltoolkit::OctetArray& der);
    ~stPKMACValue() override;

    void setAlgId(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getAlgId() { return algId_; }
    // 0, or 1008 for empty octets.
    int setValue(qltoolkit::OctetArray& bits, int unusedBits);
    qltoolkit::OctetArray& getValue() { return value_.getValue(); }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3107 for fewer than two
    // elements, or the BIT STRING's code.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray algId_;
    qltoolkit::asnBitString value_;
    qltoolkit::OctetArray encoded_;
};
