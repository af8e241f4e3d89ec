#pragma once
// Attributes: SET OF Attribute, each kept as its raw DER in the order it
// was added or read (signers hash the set as it stands).

#include "commonasn/StructureSupport.h"

class Attributes : public CToolkitBase {
public:
    Attributes();
    explicit Attributes(qltoolkit::OctetArray& der);
    ~Attributes() override;

    // 0, or the SET reader's code.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setAttributes(qltoolkit::OctetArray& der);   // appends
    int getCounter() const { return list_.count(); }
    // Empty for an index outside 0 .. getCounter()-1.
    qltoolkit::OctetArray& getAttribute(int i);

private:
    qlstruct::DerList list_;
    qltoolkit::OctetArray encoded_;
};
