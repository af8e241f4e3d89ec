#pragma once
// PKIFreeText: a SEQUENCE OF UTF8String, the texts of a status, an error or
// a header. The texts are held in the local code page (CP949) and written as
// UTF-8; octetDoASNDecoding keeps the UTF-8 bytes as received. As many texts
// are kept as the authority sends. After decoding the count is the index of
// the last text (texts minus one); each append adds one.

#include "ASN1/asnUTF8String.h"

#include <vector>

class stPKIFreeText : public CToolkitBase {
public:
    stPKIFreeText();
    explicit stPKIFreeText(qltoolkit::OctetArray& der);
    ~stPKIFreeText() override;

    // Appends one text, stored unchanged (local code page).
    void setPKIFreeText(qltoolkit::OctetArray& text);
    // The bytes of text i; an empty buffer outside the stored range.
    qltoolkit::OctetArray& getPKIFreeText(int index);
    int getIndex() const { return last_; }

    qltoolkit::OctetArray& doASNEncoding();
    // Texts converted to the local code page. 0, the SEQUENCE reader's code
    // or 5001 (traced), or the first text's code that does not read (not
    // traced); a failure keeps the stored texts.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // Texts kept as UTF-8; a text that does not read is left empty and the
    // others are still read. 0, the SEQUENCE reader's code or 5001.
    int octetDoASNDecoding(qltoolkit::OctetArray& der);

private:
    int decode(qltoolkit::OctetArray& der, bool keepUtf8);

    std::vector<qltoolkit::asnUTF8String> texts_;
    int last_ = 0;
    qltoolkit::OctetArray empty_;
    qltoolkit::OctetArray encoded_;
};
