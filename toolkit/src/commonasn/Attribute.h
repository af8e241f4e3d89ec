#pragma once
// Attribute: a type OID and its values (normally a SET), kept raw. CMS
// signed attributes and PKCS#9 request attributes travel in it; a signed
// attribute set may ask for the SEQUENCE itself to carry a context tag.

#include "ASN1/OctetArray.h"
#include "commonasn/NamedSubtypes.h"

class Attribute : public CToolkitBase {
public:
    Attribute();
    explicit Attribute(qltoolkit::OctetArray& der);
    ~Attribute() override;

    // 0, or 3107 unless the input is a SEQUENCE of a type OID and values.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    int setType(const char* oid);
    char* getType();
    void setValue(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getValue();
    // kind 1 IMPLICIT, 2 EXPLICIT, under context tag [number].
    void setTagedType(int kind, int number);

private:
    AttributeType type_;
    qltoolkit::OctetArray values_;
    bool tagged_ = false;
    int tagKind_ = 0;
    int tagNumber_ = 0;
    qltoolkit::OctetArray encoded_;
};
