#pragma once
// PolicyQualifierInfos: the SEQUENCE OF PolicyQualifierInfo of one policy, each
// kept as its DER in input or append order.
// The list grows with its input, so an entry past any fixed count neither
// overflows storage nor goes unseen.

#include "commonasn/StructureSupport.h"

class PolicyQualifierInfos : public CToolkitBase {
public:
    PolicyQualifierInfos();
    explicit PolicyQualifierInfos(qltoolkit::OctetArray& der);
    ~PolicyQualifierInfos() override;

    // 0, or the SEQUENCE reader's code.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // SEQUENCE OF the entries in order (30 00 for none).
    qltoolkit::OctetArray& doASNEncoding();

    // Appends the DER of one PolicyQualifierInfo.
    void setPolicyQualifierInfos(qltoolkit::OctetArray& der);
    int getCounter() const { return list_.count(); }
    // Empty for an index outside 0 .. getCounter()-1.
    qltoolkit::OctetArray& getPolicyQualifierInfo(int i) { return list_.at(i); }

private:
    qlstruct::DerList list_;
    qltoolkit::OctetArray encoded_;
};
