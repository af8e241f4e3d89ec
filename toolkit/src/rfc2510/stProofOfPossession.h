#pragma once
// ProofOfPossession: the CHOICE of raVerified ([0] NULL), signature ([1]
// POPOSigningKey, written IMPLICIT), keyEncipherment and keyAgreement ([2],
// [3] around a POPOPrivKey element, kept as it came inside the tag).

#include "ASN1/OctetArray.h"

class stProofOfPossession : public CToolkitBase {
public:
    stProofOfPossession();
    explicit stProofOfPossession(qltoolkit::OctetArray& der);
    ~stProofOfPossession() override;

    void setProofOfPossessionValue(qltoolkit::OctetArray& der, int alternative);
    qltoolkit::OctetArray& getProofOfPossessionValue() { return value_; }
    int getProofOfPossessionType() const { return alternative_; }

    // Empty when the stored value does not fit its alternative; unchanged
    // for an alternative outside 0 to 3.
    qltoolkit::OctetArray& doASNEncoding();
    // 0; 1008 when the input is not exactly one element; the code of a
    // content that does not read. Another tag sets nothing.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    int alternative_ = 0;
    qltoolkit::OctetArray value_;
    qltoolkit::OctetArray encoded_;
};
