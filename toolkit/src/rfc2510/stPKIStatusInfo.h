#pragma once
// PKIStatusInfo: the outcome of a certification authority's or a time-stamp
// server's answer: the status INTEGER, the optional explanatory texts
// (PKIFreeText) and the optional failure bits. Every member is kept as its
// DER; callers decode the status with stPKIStatus and the texts themselves,
// after looking at the public present flags.

#include "ASN1/OctetArray.h"

class stPKIStatusInfo : public CToolkitBase {
public:
    stPKIStatusInfo();
    explicit stPKIStatusInfo(qltoolkit::OctetArray& der);
    ~stPKIStatusInfo() override;

    // 0, the SEQUENCE reader's code, 5001 for a content that does not split
    // into whole elements, 3107 for a SEQUENCE without a status.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setStatus(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getStatus() { return status_; }
    void setStatusString(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getStatusString() { return statusString_; }
    void setFailInfo(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getFailInfo() { return failInfo_; }

private:
    qltoolkit::OctetArray status_;
    qltoolkit::OctetArray statusString_;
    qltoolkit::OctetArray failInfo_;

public:
    unsigned char statusStringPresent = 0;
    unsigned char failInfoPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};
