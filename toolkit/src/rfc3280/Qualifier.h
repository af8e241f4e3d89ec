#pragma once
// Qualifier: the CHOICE { cPSuri IA5String, userNotice UserNotice } of a
// policy qualifier, held as its whole TLV.

#include "ASN1/OctetArray.h"

enum qualifier_IDENTIFIER { qualifier_none = 0, cPSuri = 1, userNotice = 2 };

class Qualifier : public CToolkitBase {
public:
    Qualifier();
    explicit Qualifier(qltoolkit::OctetArray& der);
    ~Qualifier() override;

    // 0, the reader's code, or 5002 for a form that is neither an
    // IA5String nor a SEQUENCE.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // The held TLV unchanged.
    qltoolkit::OctetArray& doASNEncoding() { return value_; }

    void setChoiceValue(qltoolkit::OctetArray& value, qualifier_IDENTIFIER id);
    qltoolkit::OctetArray& getChoiceValue() { return value_; }
    int getIdentifierName() const { return choice_; }

private:
    qltoolkit::OctetArray value_;
    int choice_ = 0;
};
