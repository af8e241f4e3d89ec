#pragma once
// Value classes of the extensions under the names of the ASN.1 types they
// stand for. They add nothing to their bases; the name tells the reader
// which element is meant.

#include "ASN1/asnIA5String.h"
#include "commonasn/NamedSubtypes.h"

QL_NAMED_SUBTYPE(KeyIdentifier, qltoolkit::asnOctetString);
QL_NAMED_SUBTYPE(SubjectKeyIdentifier, KeyIdentifier);
QL_NAMED_SUBTYPE(KeyPurposeId, qltoolkit::asnObjectIdentifier);
QL_NAMED_SUBTYPE(CertPolicyId, qltoolkit::asnObjectIdentifier);
QL_NAMED_SUBTYPE(CPSuri, qltoolkit::asnIA5String);
QL_NAMED_SUBTYPE(SkipCerts, qltoolkit::asnInteger);
QL_NAMED_SUBTYPE(BaseDistance, qltoolkit::asnInteger);

// Types of the X.400 address and the policy-constraints syntax that no
// reader or writer takes apart; they exist under their names only.
class policyConstraintsSyntax {
public:
    virtual ~policyConstraintsSyntax() = default;
};

class PDSParameter {
public:
    virtual ~PDSParameter() = default;
};

class streedAddress : public PDSParameter {
public:
    ~streedAddress() override = default;
};
