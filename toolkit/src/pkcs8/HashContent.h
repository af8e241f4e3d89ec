#pragma once
// HashContent: SEQUENCE { idn PrintableString, randomNum BIT STRING }, the
// value hashed twice into a virtual ID. The identification number is
// personal data; the value classes wipe their contents on release.

#include "ASN1/asnBitString.h"
#include "ASN1/asnPrintableString.h"

class HashContent : public CToolkitBase {
public:
    HashContent();
    explicit HashContent(qltoolkit::OctetArray& der);
    ~HashContent() override;

    // 0, or 3107 unless the input is a SEQUENCE of a PrintableString and a
    // BIT STRING.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    // Taken only when every character is a PrintableString character.
    void setIdn(const char* text) { idn_.setPrintableStringValue(text); }
    int setRandomNum(qltoolkit::OctetArray& bytes) { return randomNum_.setValue(bytes, 0); }
    char* getIdn() { return idn_.getPrintableStringValue(); }
    qltoolkit::OctetArray& getRandomNum() { return randomNum_.getValue(); }

private:
    qltoolkit::asnPrintableString idn_;
    qltoolkit::asnBitString randomNum_;
    qltoolkit::OctetArray encoded_;
};
