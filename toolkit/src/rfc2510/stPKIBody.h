#pragma once
// PKIBody: the CHOICE of the 24 message contents. The body type is the
// context tag number (0 ir ... 19 pkiconf ... 23 error); the value is the
// content under its universal tag, which the caller decodes with the class
// of that content. An element of an unknown tag decodes without error and
// changes nothing: the engines judge the body type themselves.

#include "ASN1/OctetArray.h"

class stPKIBody : public CToolkitBase {
public:
    stPKIBody();
    explicit stPKIBody(qltoolkit::OctetArray& der);
    ~stPKIBody() override;

    void setBodyValue(qltoolkit::OctetArray& der, int type);
    qltoolkit::OctetArray& getBodyValue() { return value_; }
    int getBodyType() const { return type_; }

    // [type] EXPLICIT around the stored SEQUENCE (empty when it is none);
    // the pkiconf body always as 0xB3 0x02 0x05 0x00; unchanged for a type
    // outside 0 to 23.
    qltoolkit::OctetArray& doASNEncoding();
    // 0; 1008 when the input is not exactly one element; 3113/5003/5001 for
    // a content of another shape.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    int type_ = 0;
    qltoolkit::OctetArray value_;
    qltoolkit::OctetArray encoded_;
};
