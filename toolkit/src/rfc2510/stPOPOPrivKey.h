#pragma once
// POPOPrivKey: the CHOICE of thisMessage ([0] BIT STRING),
// subsequentMessage ([1] INTEGER) and dhMAC ([2] BIT STRING). The value is
// kept under its universal tag and written IMPLICIT; both tag forms read.

#include "ASN1/OctetArray.h"

class stPOPOPrivKey : public CToolkitBase {
public:
    stPOPOPrivKey();
    explicit stPOPOPrivKey(qltoolkit::OctetArray& der);
    ~stPOPOPrivKey() override;

    void setpopoPrivKeyValue(qltoolkit::OctetArray& der, int alternative);
    qltoolkit::OctetArray& getpopoPrivKeyValue() { return value_; }
    int getpopoPrivKeyType() const { return alternative_; }

    // Empty when the stored value is no element; unchanged for an
    // alternative outside 0 to 2.
    qltoolkit::OctetArray& doASNEncoding();
    // 0; 1008 when the input is not exactly one element; the BIT STRING's
    // or INTEGER's code. Another tag sets nothing.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    int alternative_ = 0;
    qltoolkit::OctetArray value_;
    qltoolkit::OctetArray encoded_;
};
