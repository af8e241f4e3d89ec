#pragma once
// DirectoryString: the PrintableString or UTF8String choice of name
// attribute values. The value is held as local text; encoding replaces it
// with the DER of the chosen string type.

#include "ASN1/OctetArray.h"

enum directoryString_IDENTIFIER { directoryString_none = 0, printableString = 1, utf8String = 2 };

class DirectoryString : public CToolkitBase {
public:
    DirectoryString();
    explicit DirectoryString(qltoolkit::OctetArray& der);
    ~DirectoryString() override;

    // 0, the string reader's code, or 1008 "Invalid DirectoryString Value"
    // for another string type.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setChoiceValue(qltoolkit::OctetArray& value, directoryString_IDENTIFIER id);
    qltoolkit::OctetArray& getChoiceValue() { return value_; }
    int getIdentifierName() const { return choice_; }

private:
    qltoolkit::OctetArray value_;
    int choice_ = 0;
};
