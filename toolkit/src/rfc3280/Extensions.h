#pragma once
// Extensions: SEQUENCE OF Extension, each kept as its raw DER in order.
// Every extension of the input is kept: one left out would be one the
// verifier never sees.

#include "commonasn/StructureSupport.h"

class Extensions : public CToolkitBase {
public:
    Extensions();
    explicit Extensions(qltoolkit::OctetArray& der);
    ~Extensions() override;

    // 0, or the SEQUENCE reader's code.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setExtensions(qltoolkit::OctetArray& der);   // appends
    int getCounter() const { return list_.count(); }
    // Empty for an index outside 0 .. getCounter()-1.
    qltoolkit::OctetArray& getExtension(int i) { return list_.at(i); }

private:
    qlstruct::DerList list_;
    qltoolkit::OctetArray encoded_;
};
