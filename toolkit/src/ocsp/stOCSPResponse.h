#pragma once
// OCSPResponse: the status ENUMERATED and, for a successful answer, the
// ResponseBytes under [0] EXPLICIT (held untagged).

#include "ASN1/OctetArray.h"

namespace qltoolkit {

class stOCSPResponse : public CToolkitBase {
public:
    stOCSPResponse();
    explicit stOCSPResponse(OctetArray& der);
    ~stOCSPResponse() override;
    void setResponseStatus(OctetArray& der) { responseStatus_ = der; }
    void setResponseBytes(OctetArray& der);
    OctetArray& getResponseStatus() { return responseStatus_; }
    // Empty when the response carried none.
    OctetArray& getResponseBytes() { return responseBytes_; }
    bool responseBytesPresent() const { return responseBytesPresent_; }
    // 0; the reader's code; 3107 for no element; 7001 "Wrong Tag Type" for
    // a second element without a context tag.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    OctetArray responseStatus_;
    OctetArray responseBytes_;
    bool responseBytesPresent_ = false;
    OctetArray encoded_;
};

} // namespace qltoolkit
