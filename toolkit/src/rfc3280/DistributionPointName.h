#pragma once
// DistributionPointName: the CHOICE { fullName [0] GeneralNames,
// nameRelativeToCRLIssuer [1] RelativeDistinguishedName }. For fullName the
// value is the first GeneralName of the list (a tagged TLV); for the
// relative name it is the RDN SET. Encoding replaces the value with the
// tagged form in place.

#include "ASN1/OctetArray.h"

enum distributionPointName_IDENTIFIER {
    distributionPointName_none = 0,
    fullName = 1,
    nameRelativeToCRLIssuer = 2
};

class DistributionPointName : public CToolkitBase {
public:
    DistributionPointName();
    explicit DistributionPointName(qltoolkit::OctetArray& der);
    ~DistributionPointName() override;

    // 0, the reader's code, or 1008 for a tag other than [0] or [1]; the
    // held value and identifier change only on success.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setChoiceValue(qltoolkit::OctetArray& value, distributionPointName_IDENTIFIER id);
    qltoolkit::OctetArray& getChoiceValue() { return value_; }
    int getIdentifierName() const { return choice_; }

private:
    qltoolkit::OctetArray value_;
    int choice_ = 0;
};
