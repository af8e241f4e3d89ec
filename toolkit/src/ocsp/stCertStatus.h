#pragma once
// CertStatus: good [0] IMPLICIT NULL, revoked [1] IMPLICIT RevokedInfo,
// unknown [2] IMPLICIT NULL. Decoding keeps the status, the revocation
// time (UTC+9 text) and the reason; encoding writes the held choice.

#include "ASN1/OctetArray.h"

namespace qltoolkit {

class stCertStatus : public CToolkitBase {
public:
    stCertStatus();
    explicit stCertStatus(OctetArray& der);
    ~stCertStatus() override;
    // For status 1 the value is the RevokedInfo DER.
    void setChoiceValue(OctetArray& value, int status);
    // 0 good, 1 revoked, 2 unknown, -1 before any or for another tag.
    int getCertStatus() const { return status_; }
    // The CRLReason, -1 when none.
    int getReasonValue() const { return reason_; }
    bool reasonPresent() const { return reasonPresent_; }
    int getRevocationTime(OctetArray* out);
    // 0 (also for a tag that is no choice, which leaves the status at -1),
    // 1008 for a TLV that does not fill its input, 3107 for a NULL with
    // content, or the RevokedInfo's code.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    OctetArray value_;
    OctetArray revocationTime_;
    int reason_ = -1;
    int status_ = -1;
    bool reasonPresent_ = false;
};

} // namespace qltoolkit
