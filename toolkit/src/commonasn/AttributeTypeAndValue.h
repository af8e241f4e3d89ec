#pragma once
// AttributeTypeAndValue: one attribute of a distinguished name, the type
// OID and the value element kept raw (normally a string TLV).

#include "ASN1/OctetArray.h"
#include "commonasn/NamedSubtypes.h"

class AttributeTypeAndValue : public CToolkitBase {
public:
    AttributeTypeAndValue();
    explicit AttributeTypeAndValue(qltoolkit::OctetArray& der);
    ~AttributeTypeAndValue() override;

    // 0, or 3107 unless the input is a SEQUENCE of a type OID and a value.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    int setType(const char* oid);
    char* getType();
    void setValue(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getValue();

private:
    AttributeType type_;
    qltoolkit::OctetArray value_;
    qltoolkit::OctetArray encoded_;
};
