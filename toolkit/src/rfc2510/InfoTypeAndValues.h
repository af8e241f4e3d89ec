#pragma once
// A SEQUENCE OF InfoTypeAndValue by its own name (the generalInfo of a
// header); it is a general-message content in every other respect.

#include "rfc2510/stGenMsgContent.h"

class InfoTypeAndValues : public stGenMsgContent {
public:
    InfoTypeAndValues();
    explicit InfoTypeAndValues(qltoolkit::OctetArray& der);
    ~InfoTypeAndValues() override;
};
