#pragma once
// POPOSigningKeyInput: what a signature proof of possession signs: the
// sender (alternative 0, a GeneralName written inside a constructed [0]) or
// a MAC over the key (alternative 1, a PKMACValue SEQUENCE), and the
// SubjectPublicKeyInfo.

#include "ASN1/OctetArray.h"

class stPOPOSigningKeyInput : public CToolkitBase {
public:
    stPOPOSigningKeyInput();
    explicit stPOPOSigningKeyInput(qltoolkit::OctetArray& der);
    ~stPOPOSigningKeyInput() override;

    void setChoiceValue(qltoolkit::OctetArray& der, int alternative);
    qltoolkit::OctetArray& getChoiceValue() { return choiceValue_; }
    int getChoiceType() const { return choiceType_; }
    void setPublicKey(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getPublicKey() { return publicKey_; }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, or 3107 for fewer than two
    // elements. A first element of another kind leaves authInfo as it was.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    int choiceType_ = 0;
    qltoolkit::OctetArray choiceValue_;
    qltoolkit::OctetArray publicKey_;
    qltoolkit::OctetArray encoded_;
};
