#pragma once
// AccessDescription: SEQUENCE { accessMethod OID, accessLocation
// GeneralName }, the location kept as its tagged TLV.

#include "ASN1/asnObjectIdentifier.h"

class AccessDescription : public CToolkitBase {
public:
    AccessDescription();
    explicit AccessDescription(qltoolkit::OctetArray& der);
    ~AccessDescription() override;

    // 0, or 3107 for every failure.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    int setAccessMethod(const char* oid) { return accessMethod_.setOIDValue(oid); }
    char* getAccessMethod() { return accessMethod_.getOIDValue(); }
    void setAccessLocation(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getAccessLocation() { return accessLocation_; }

private:
    qltoolkit::asnObjectIdentifier accessMethod_;
    qltoolkit::OctetArray accessLocation_;
    qltoolkit::OctetArray encoded_;
};
