#pragma once
// Request: one CertID and its optional singleRequestExtensions ([0],
// held untagged). The decoder takes a whole requestList and reads its
// first Request, which is the one the request engine and the dissector
// deal with.

#include "ASN1/OctetArray.h"

namespace qltoolkit {

class stRequest : public CToolkitBase {
public:
    stRequest();
    explicit stRequest(OctetArray& der);
    ~stRequest() override;
    void setReqCert(OctetArray& der) { reqCert_ = der; }
    void setSingleRequestExtensions(OctetArray& der);
    OctetArray& getReqCert() { return reqCert_; }
    OctetArray& getSingleRequestExtensions() { return extensions_; }
    // 0; the readers' codes; 3107 for an empty list or Request; 7001
    // "Wrong to Tag Type" for a second element without a context tag.
    int doASNDecoding(OctetArray& requestList);
    OctetArray& doASNEncoding();

private:
    OctetArray reqCert_;
    OctetArray extensions_;
    bool extensionsPresent_ = false;
    OctetArray encoded_;
};

} // namespace qltoolkit
