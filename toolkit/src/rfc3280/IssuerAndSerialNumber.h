#pragma once
// IssuerAndSerialNumber: how CMS names a certificate, the issuer Name DER
// kept raw and the serial number.

#include "commonasn/NamedSubtypes.h"

class IssuerAndSerialNumber : public CToolkitBase {
public:
    IssuerAndSerialNumber();
    explicit IssuerAndSerialNumber(qltoolkit::OctetArray& der);
    ~IssuerAndSerialNumber() override;

    // 0, the SEQUENCE or INTEGER reader's code, or 3114 "Invalid Sequence
    // Count" unless it holds two elements.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    qltoolkit::OctetArray& getIssuer() { return issuer_; }
    qltoolkit::OctetArray& getSerialNumber() { return serialNumber_.getValue(); }
    void setIssuer(qltoolkit::OctetArray& der);
    int setSerialNumber(qltoolkit::OctetArray& bytes) { return serialNumber_.setValue(bytes); }

private:
    qltoolkit::OctetArray issuer_;
    CertificateSerialNumber serialNumber_;
    qltoolkit::OctetArray encoded_;
};
