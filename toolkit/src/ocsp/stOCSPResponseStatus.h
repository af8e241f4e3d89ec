#pragma once
// OCSPResponseStatus: the responder's ENUMERATED verdict on the request.

#include "ASN1/asnInteger.h"

enum _OCSPRESPONSESTATUS {
    OCSP_successful = 0,
    OCSP_malformedRequest = 1,
    OCSP_internalError = 2,
    OCSP_tryLater = 3,
    OCSP_notUsed = 4,
    OCSP_sigRequired = 5,
    OCSP_unauthorized = 6,
    OCSP_otherStatus = 7
};

namespace qltoolkit {

class stOCSPResponseStatus : public CToolkitBase {
public:
    stOCSPResponseStatus();
    explicit stOCSPResponseStatus(OctetArray& der);
    ~stOCSPResponseStatus() override;
    // Values 0 to 6 are taken; any other leaves the status as it was.
    void setOCSPResponseStatus(_OCSPRESPONSESTATUS status);
    // The held value when 0 to 6; 7 for any other, and before any is held.
    int getOCSPResponseStatus() const;
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    asnEnumerated value_;
    int status_ = -1;
};

} // namespace qltoolkit
