#pragma once
// RevDetails: one entry of a revocation request: the certificate named by a
// template (DER of a stCertTemplate holding its serial number) and,
// optional and untagged, the reason flags (BIT STRING), the date since
// which the key is bad (GeneralizedTime) and CRL entry extensions.

#include "ASN1/OctetArray.h"

class stRevDetails : public CToolkitBase {
public:
    stRevDetails();
    explicit stRevDetails(qltoolkit::OctetArray& der);
    ~stRevDetails() override;

    void setCertDetails(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getCertDetails() { return certDetails_; }
    void setRevocationReason(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getRevocationReason() { return revocationReason_; }
    void setBadSinceData(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getBadSinceData() { return badSinceDate_; }
    void setCrlEntryDetails(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getCrlEntryDetails() { return crlEntryDetails_; }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, or 3107 for an empty SEQUENCE.
    // The optional elements are told apart by their universal tags.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray certDetails_;
    qltoolkit::OctetArray revocationReason_;
    qltoolkit::OctetArray badSinceDate_;
    qltoolkit::OctetArray crlEntryDetails_;

public:
    unsigned char revocationReasonPresent = 0;
    unsigned char badSinceDatePresent = 0;
    unsigned char crlEntryDetailsPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};
