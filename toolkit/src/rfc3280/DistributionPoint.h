#pragma once
// DistributionPoint: SEQUENCE { distributionPoint [0] DistributionPointName,
// reasons [1] ReasonFlags, cRLIssuer [2] GeneralNames }, all optional. The
// name is kept as its DistributionPointName TLV, the reasons as received and
// the CRL issuer as a GeneralNames SEQUENCE, whether [2] holds the
// SEQUENCE (as this toolkit writes it) or the names themselves (RFC 5280).

#include "ASN1/OctetArray.h"

class DistributionPoint : public CToolkitBase {
public:
    DistributionPoint();
    explicit DistributionPoint(qltoolkit::OctetArray& der);
    ~DistributionPoint() override;

    // 0, the SEQUENCE reader's code, 3107 for an input that is no SEQUENCE,
    // or the element reader's code; fields read before a failure keep their
    // values and flags. Elements under other tags are passed over.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // The present fields: [0] around the name, [1] and [2] EXPLICIT around
    // the BIT STRING and the GeneralNames SEQUENCE.
    qltoolkit::OctetArray& doASNEncoding();

    void setDistributionPoint(qltoolkit::OctetArray& der);
    void setReasons(qltoolkit::OctetArray& der);
    void setCRLIssuer(qltoolkit::OctetArray& der);
    // Empty when absent.
    qltoolkit::OctetArray& getDistributionPoint() { return distributionPoint_; }
    qltoolkit::OctetArray& getReasons() { return reasons_; }
    qltoolkit::OctetArray& getCRLIssuer() { return cRLIssuer_; }

private:
    qltoolkit::OctetArray distributionPoint_;
    bool distributionPointPresent_ = false;
    qltoolkit::OctetArray reasons_;
    bool reasonsPresent_ = false;
    qltoolkit::OctetArray cRLIssuer_;
    bool cRLIssuerPresent_ = false;
    qltoolkit::OctetArray encoded_;
};
