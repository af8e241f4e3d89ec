#pragma once
// Time: the UTCTime or GeneralizedTime choice of certificate and CRL
// times, held as its Korean Standard Time text (12 digits for a UTCTime,
// 14 for a GeneralizedTime), the form the display functions take.

#include "ASN1/OctetArray.h"

enum _IDENTIFIER { time_none = 0, utcTime = 1, generalTime = 2 };

class Time : public CToolkitBase {
public:
    Time();
    explicit Time(qltoolkit::OctetArray& der);
    ~Time() override;

    // 0, the time reader's code, or 5002 for another type.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // Writes the instant the text names in the chosen form; the encoding
    // replaces the value.
    qltoolkit::OctetArray& doASNEncoding();

    qltoolkit::OctetArray& getChoicedData() { return value_; }
    void setChoiceValue(qltoolkit::OctetArray& value, _IDENTIFIER id);
    int getIdentifierName() const { return choice_; }

private:
    qltoolkit::OctetArray value_;
    int choice_ = 0;
};
