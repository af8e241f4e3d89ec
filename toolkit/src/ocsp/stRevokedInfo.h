#pragma once
// RevokedInfo: the revocation time and the optional CRLReason ([0]
// EXPLICIT ENUMERATED).

#include "ASN1/asnGeneralizedTime.h"
#include "ASN1/asnInteger.h"

namespace qltoolkit {

class stRevokedInfo : public CToolkitBase {
public:
    stRevokedInfo();
    explicit stRevokedInfo(OctetArray& der);
    ~stRevokedInfo() override;
    // Local (UTC+9) time YYYYMMDDhhmmss; stored in UTC.
    int setRevocationTime(const char* kstText) { return revocationTime_.setTimeValue(kstText); }
    void setRevocationReason(int reason);
    // UTC+9, YYYYMMDDhhmmss.
    OctetArray& getRevocationTime() { return revocationTime_.getValue(); }
    int getRevocationReason() const { return reasonPresent_ ? reason_ : -1; }
    bool reasonPresent() const { return reasonPresent_; }
    // 0, the readers' codes, 3107 for no element or a reason outside a
    // context tag.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    asnGeneralizedTime revocationTime_;
    asnEnumerated revocationReason_;
    int reason_ = -1;
    bool reasonPresent_ = false;
    OctetArray encoded_;
};

} // namespace qltoolkit
