#pragma once
// PolicyConstraints: SEQUENCE { requireExplicitPolicy [0], inhibitPolicyMapping
// [1] }, both implicitly tagged SkipCerts and optional. The getters give 0
// for an absent field; callers read the present flags.

#include "rfc3280/ExtensionSubtypes.h"

class PolicyConstraints : public CToolkitBase {
public:
    PolicyConstraints();
    explicit PolicyConstraints(qltoolkit::OctetArray& der);
    ~PolicyConstraints() override;

    // 0, the failing reader's code, or 5002 "NotSupprot CheckTaggedNumber"
    // for an element that is neither [0] nor [1].
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setRequireExplicitPolicy(int skip);
    void setInhibitPolicyMapping(int skip);
    int getRequireExplicitPolicy() const;
    int getInhibitPolicyMapping() const;

    bool requireExplicitPolicyPresent = false;
    bool inhibitPolicyMappingPresent = false;

private:
    SkipCerts requireExplicitPolicy_;
    SkipCerts inhibitPolicyMapping_;
    qltoolkit::OctetArray encoded_;
};
