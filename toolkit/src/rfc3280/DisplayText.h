#pragma once
// DisplayText: the notice texts of a policy, as an IA5String or UTF8String.
// The value is the string's content (UTF-8 text held in the local code
// page); encoding replaces it with the string's TLV. Notice texts in other
// string forms are read by the certificate family with its DirectoryString
// converter.

#include "ASN1/OctetArray.h"

enum displayText_IDENTIFIER { displayText_none = 0, displayText_ia5String = 1, displayText_utf8String = 2 };

class DisplayText : public CToolkitBase {
public:
    DisplayText();
    explicit DisplayText(qltoolkit::OctetArray& der);
    ~DisplayText() override;

    // 0, the string reader's code, or 1008 for another string form; the
    // held value and identifier change only on success.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setChoiceValue(qltoolkit::OctetArray& value, displayText_IDENTIFIER id);
    qltoolkit::OctetArray& getChoiceValue() { return value_; }
    int getIdentifierName() const { return choice_; }

private:
    qltoolkit::OctetArray value_;
    int choice_ = 0;
};
