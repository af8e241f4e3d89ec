#pragma once
// ErrorMsgContent: the body of an error message: the status (PKIStatusInfo
// DER), an optional error code and optional error texts (PKIFreeText DER).

#include "ASN1/asnInteger.h"

class stErrorMsgContent : public CToolkitBase {
public:
    stErrorMsgContent();
    explicit stErrorMsgContent(qltoolkit::OctetArray& der);
    ~stErrorMsgContent() override;

    void setPKIStatusInfo(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getPKIStatusInfo() { return pkiStatusInfo_; }
    int setErrorCode(int code);
    int getErrorCode() const { return errorCode_.getIntValue(); }
    void setErrorDetails(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getErrorDetails() { return errorDetails_; }

    // errorCode is always written (0 when none was set).
    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, or 3107 for an empty SEQUENCE.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray pkiStatusInfo_;
    qltoolkit::asnInteger errorCode_;
    qltoolkit::OctetArray errorDetails_;

public:
    unsigned char errorCodePresent = 0;
    unsigned char errorDetailsPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};
