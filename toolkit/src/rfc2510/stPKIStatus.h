#pragma once
// PKIStatus: the INTEGER with which a certification authority or a
// time-stamp server reports the outcome of a request (0 granted,
// 1 grantedWithMods, 2 rejection, 3 waiting, 4 revocationWarning,
// 5 revocationNotification, 6 keyUpdateWarning). The class only carries
// the number; what it means is decided by the caller.

#include "ASN1/asnInteger.h"

namespace qltoolkit {

class stPKIStatus : public asnInteger {
public:
    stPKIStatus();
    explicit stPKIStatus(OctetArray& der);
    ~stPKIStatus() override;
};

} // namespace qltoolkit
