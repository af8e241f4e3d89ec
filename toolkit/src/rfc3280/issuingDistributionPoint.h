#pragma once
// issuingDistributionPoint: the value of the CRL extension 2.5.29.28 as CRL
// issuance writes it: the distribution point name under [0] and the
// indirectCRL flag under [4].

#include "ASN1/asnBoolean.h"

class issuingDistributionPoint : public CToolkitBase {
public:
    issuingDistributionPoint();
    explicit issuingDistributionPoint(qltoolkit::OctetArray& der);
    ~issuingDistributionPoint() override;

    // 0, or the code of the reader that failed.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    // The DER of the DistributionPointName that goes inside [0].
    void setDistributionPointName(qltoolkit::OctetArray& der);
    void setIndirectCRL(bool indirect);
    qltoolkit::OctetArray& getDistributionPointName() { return distributionPoint_; }
    bool getIndirectCRL() const { return indirectCRL_.getBooleanValue(); }

private:
    qltoolkit::OctetArray distributionPoint_;
    bool distributionPointPresent_ = false;
    qltoolkit::asnBoolean indirectCRL_;
    bool indirectCRLPresent_ = false;
    qltoolkit::OctetArray encoded_;
};
