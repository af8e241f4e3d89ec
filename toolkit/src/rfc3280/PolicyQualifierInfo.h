#pragma once
// PolicyQualifierInfo: SEQUENCE { policyQualifierId, qualifier }. The
// qualifier is kept as received; 1.3.6.1.5.5.7.2.1 marks a CPS address
// (IA5String) and 1.3.6.1.5.5.7.2.2 a UserNotice.

#include "ASN1/asnObjectIdentifier.h"

class PolicyQualifierInfo : public CToolkitBase {
public:
    PolicyQualifierInfo();
    explicit PolicyQualifierInfo(qltoolkit::OctetArray& der);
    ~PolicyQualifierInfo() override;

    // 0, the failing reader's code, or 3107 for an identifier under a context
    // tag or more than two elements; without a second element the
    // qualifier stays empty.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    int setPolicyQualifierId(const char* oid) { return policyQualifierId_.setOIDValue(oid); }
    char* getPolicyQualifierId() { return policyQualifierId_.getOIDValue(); }
    void setQualifier(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getQualifier() { return qualifier_; }

private:
    qltoolkit::asnObjectIdentifier policyQualifierId_;
    qltoolkit::OctetArray qualifier_;
    qltoolkit::OctetArray encoded_;
};
