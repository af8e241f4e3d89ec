#pragma once
// OCSPRequest: the TBSRequest DER exactly as signed and the optional
// Signature ([0], held untagged).

#include "ASN1/OctetArray.h"

namespace qltoolkit {

class stOCSPRequest : public CToolkitBase {
public:
    stOCSPRequest();
    explicit stOCSPRequest(OctetArray& der);
    ~stOCSPRequest() override;
    void setTbsRequest(OctetArray& der) { tbsRequest_ = der; }
    void setOptionalSignature(OctetArray& der);
    OctetArray& getTbsRequest() { return tbsRequest_; }
    OctetArray& getOptionalSignature() { return optionalSignature_; }
    bool optionalSignaturePresent() const { return signaturePresent_; }
    // 0; the readers' codes; 3107 for no element; 7001 "Wrong to Tag Type"
    // for a second element without a context tag.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    OctetArray tbsRequest_;
    OctetArray optionalSignature_;
    OctetArray encoded_;
    bool signaturePresent_ = false;
};

} // namespace qltoolkit
