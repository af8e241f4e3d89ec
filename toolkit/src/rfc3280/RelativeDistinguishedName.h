#pragma once
// RelativeDistinguishedName: SET OF AttributeTypeAndValue, each kept as its
// raw DER in the order of the input.

#include "commonasn/StructureSupport.h"

class RelativeDistinguishedName : public CToolkitBase {
public:
    RelativeDistinguishedName();
    explicit RelativeDistinguishedName(qltoolkit::OctetArray& der);
    ~RelativeDistinguishedName() override;

    // 0, or the SET reader's code.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setAttributeTypeAndValue(qltoolkit::OctetArray& der);   // appends
    int getCounter() const { return list_.count(); }
    // Empty for an index outside 0 .. getCounter()-1.
    qltoolkit::OctetArray& getAttributeTypeAndValue(int i);

private:
    qlstruct::DerList list_;
    qltoolkit::OctetArray encoded_;
};
