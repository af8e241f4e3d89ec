#pragma once
// certificatePolicies: SEQUENCE OF PolicyInformation, each kept as its DER in
// input or append order; entries are read with PolicyInformation.
// The list grows with its input, so an entry past any fixed count neither
// overflows storage nor goes unseen.

#include "commonasn/StructureSupport.h"

class certificatePolicies : public CToolkitBase {
public:
    certificatePolicies();
    explicit certificatePolicies(qltoolkit::OctetArray& der);
    ~certificatePolicies() override;

    // 0, or the SEQUENCE reader's code.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // SEQUENCE OF the entries in order (30 00 for none).
    qltoolkit::OctetArray& doASNEncoding();

    // Appends the DER of one PolicyInformation.
    void setPolicyInformations(qltoolkit::OctetArray& der);
    int getCounter() const { return list_.count(); }
    // Empty for an index outside 0 .. getCounter()-1.
    qltoolkit::OctetArray& getPolicyInformations(int i) { return list_.at(i); }

private:
    qlstruct::DerList list_;
    qltoolkit::OctetArray encoded_;
};
