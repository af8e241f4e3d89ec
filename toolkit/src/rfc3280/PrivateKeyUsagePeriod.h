#pragma once
// PrivateKeyUsagePeriod: SEQUENCE { notBefore [0], notAfter [1] }, both
// GeneralizedTime and optional. Only written by the toolkit; reading checks
// the SEQUENCE and keeps neither time.

#include "ASN1/asnGeneralizedTime.h"

class PrivateKeyUsagePeriod : public CToolkitBase {
public:
    PrivateKeyUsagePeriod();
    explicit PrivateKeyUsagePeriod(qltoolkit::OctetArray& der);
    ~PrivateKeyUsagePeriod() override;

    // 0 or the SEQUENCE reader's code; clears both present flags.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // The present times under [0] and [1] EXPLICIT.
    qltoolkit::OctetArray& doASNEncoding();

    // Each takes a GeneralizedTime TLV; 0 or the reader's code.
    int setNotBefore(qltoolkit::OctetArray& der);
    int setNotAfter(qltoolkit::OctetArray& der);
    // The field's encoding (empty when absent).
    qltoolkit::OctetArray& getNotBefore();
    qltoolkit::OctetArray& getNotAfter();

private:
    qltoolkit::asnGeneralizedTime notBefore_;
    qltoolkit::asnGeneralizedTime notAfter_;
    bool notBeforePresent_ = false;
    bool notAfterPresent_ = false;
    qltoolkit::OctetArray encoded_;
    qltoolkit::OctetArray empty_;
};
