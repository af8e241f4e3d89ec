#pragma once
// PolicyInformation: SEQUENCE { policyIdentifier, policyQualifiers
// OPTIONAL }, the qualifiers kept as their SEQUENCE OF DER.

#include "rfc3280/ExtensionSubtypes.h"

class PolicyInformation : public CToolkitBase {
public:
    PolicyInformation();
    explicit PolicyInformation(qltoolkit::OctetArray& der);
    ~PolicyInformation() override;

    // 0, the failing reader's code, or 3107 for no or more than two
    // elements or an identifier under a context tag.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    int setPolicyIdentifier(const char* oid) { return policyIdentifier_.setOIDValue(oid); }
    char* getPolicyIdentifier() { return policyIdentifier_.getOIDValue(); }
    void setPolicyQualifiers(qltoolkit::OctetArray& der);
    // Empty when absent.
    qltoolkit::OctetArray& getPolicyQualifiers() { return policyQualifiers_; }

private:
    CertPolicyId policyIdentifier_;
    qltoolkit::OctetArray policyQualifiers_;
    bool policyQualifiersPresent_ = false;
    qltoolkit::OctetArray encoded_;
};
