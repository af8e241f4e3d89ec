#pragma once
// CRLReason: the value of the reasonCode entry extension (2.5.29.21), an
// ENUMERATED written by CRL issuance.

#include "ASN1/asnInteger.h"

enum _CRLREASON {
    CRLREASON_unspecified = 0,
    CRLREASON_keyCompromise = 1,
    CRLREASON_cACompromise = 2,
    CRLREASON_affiliationChanged = 3,
    CRLREASON_superseded = 4,
    CRLREASON_cessationOfOperation = 5,
    CRLREASON_certificateHold = 6
};

class CRLReason : public CToolkitBase {
public:
    CRLReason();
    explicit CRLReason(qltoolkit::OctetArray& der);
    ~CRLReason() override;

    // 0, or the ENUMERATED reader's code.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    // Codes 0 to 6 are stored; any other value is ignored.
    void setCRLReason(int code);
    // The stored code; 0 when none is held.
    int getCRLReason() const { return reason_.getIntValue(); }

private:
    qltoolkit::asnEnumerated reason_;
};
