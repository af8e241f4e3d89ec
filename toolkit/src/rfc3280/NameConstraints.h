#pragma once
// NameConstraints: SEQUENCE { permittedSubtrees [0], excludedSubtrees [1] }.
// Each list is held as a GeneralSubtrees SEQUENCE. Both taggings are read:
// the explicit one this toolkit writes ([0] around a whole GeneralSubtrees)
// and the implicit one of RFC 5280 that openssl and most CAs write (the
// subtrees directly inside [0]).

#include "ASN1/OctetArray.h"

class NameConstraints : public CToolkitBase {
public:
    NameConstraints();
    explicit NameConstraints(qltoolkit::OctetArray& der);
    ~NameConstraints() override;

    // 0, the failing reader's code, or 5002 "NotSupprot CheckTaggedNumber"
    // for an element tagged other than [0] or [1]. A list read before a
    // failure keeps its value and flag.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // The present lists under [0] and [1] EXPLICIT.
    qltoolkit::OctetArray& doASNEncoding();

    void setPermittedSubtrees(qltoolkit::OctetArray& der);
    void setExcludedSubtrees(qltoolkit::OctetArray& der);
    // Empty when absent.
    qltoolkit::OctetArray& getPermittedSubtrees() { return permittedSubtrees_; }
    qltoolkit::OctetArray& getExcludedSubtrees() { return excludedSubtrees_; }

    bool permittedSubtreesPresent = false;
    bool excludedSubtreesPresent = false;

private:
    qltoolkit::OctetArray permittedSubtrees_;
    qltoolkit::OctetArray excludedSubtrees_;
    qltoolkit::OctetArray encoded_;
};
