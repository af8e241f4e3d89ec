#pragma once
// BasicConstraints: SEQUENCE { cA BOOLEAN DEFAULT FALSE, pathLenConstraint
// INTEGER OPTIONAL }. A CA constraint that cannot be read is an error, never
// "no constraint".

#include "ASN1/asnBoolean.h"
#include "ASN1/asnInteger.h"

class BasicConstraints : public CToolkitBase {
public:
    BasicConstraints();
    explicit BasicConstraints(qltoolkit::OctetArray& der);
    ~BasicConstraints() override;

    // 0 for { }, { cA }, { pathLen } (read as cA FALSE without a path length,
    // as issued by some CAs) and { cA, pathLen }; the SEQUENCE reader's code;
    // the BOOLEAN reader's code for an unreadable cA; 3107 for any other
    // element or count.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // cA is always written, FALSE too.
    qltoolkit::OctetArray& doASNEncoding();

    void setCA(bool ca) { cA_.setBooleanValue(ca); }
    void setPathLenConstraint(int length);
    bool getCA() const { return cA_.getBooleanValue(); }
    int getPathLenConstraint() const { return pathLenConstraint_.getIntValue(); }

    // Read directly by callers to tell an absent constraint from 0.
    bool pathLenConstraintPresent = false;

private:
    qltoolkit::asnBoolean cA_;
    qltoolkit::asnInteger pathLenConstraint_;
    qltoolkit::OctetArray encoded_;
};
