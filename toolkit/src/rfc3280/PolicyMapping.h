#pragma once
// PolicyMapping: SEQUENCE { issuerDomainPolicy, subjectDomainPolicy }.

#include "rfc3280/ExtensionSubtypes.h"

class PolicyMapping : public CToolkitBase {
public:
    PolicyMapping();
    explicit PolicyMapping(qltoolkit::OctetArray& der);
    ~PolicyMapping() override;

    // 0, the first failing reader's code, or 3107 for an identifier under a
    // context tag or a SEQUENCE that is
    // not exactly two elements.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    // The OBJECT IDENTIFIER content octets.
    int setIssuerDomainPolicy(qltoolkit::OctetArray& content) { return issuerDomainPolicy_.setValue(content); }
    int setSubjectDomainPolicy(qltoolkit::OctetArray& content) { return subjectDomainPolicy_.setValue(content); }
    // Dotted text.
    qltoolkit::OctetArray& getIssuerDomainPolicy() { return issuerDomainPolicy_.getValue(); }
    qltoolkit::OctetArray& getSubjectDomainPolicy() { return subjectDomainPolicy_.getValue(); }

private:
    CertPolicyId issuerDomainPolicy_;
    CertPolicyId subjectDomainPolicy_;
    qltoolkit::OctetArray encoded_;
};
