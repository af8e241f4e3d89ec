#pragma once
// BasicOCSPResponse: the ResponseData DER exactly as signed, the signature
// algorithm, the signature bits and the optional certificates that help
// find the signer (held untagged).

#include "ASN1/asnBitString.h"

namespace qltoolkit {

class stBasicOCSPResponse : public CToolkitBase {
public:
    stBasicOCSPResponse();
    explicit stBasicOCSPResponse(OctetArray& der);
    ~stBasicOCSPResponse() override;
    void setTbsResponseData(OctetArray& der) { tbsResponseData_ = der; }
    void setSignatureAlgorithm(OctetArray& der) { signatureAlgorithm_ = der; }
    int setSignature(OctetArray& bytes, int unusedBits) { return signature_.setValue(bytes, unusedBits); }
    void setCerts(OctetArray& der);
    OctetArray& getTbsResponseData() { return tbsResponseData_; }
    OctetArray& getSignatureAlgorithm() { return signatureAlgorithm_; }
    OctetArray& getSignature() { return signature_.getValue(); }
    OctetArray& getCerts() { return certs_; }
    bool certsPresent() const { return certsPresent_; }
    // 0, the readers' codes, or 3107 for fewer than three elements.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    OctetArray tbsResponseData_;
    OctetArray signatureAlgorithm_;
    asnBitString signature_;
    OctetArray certs_;
    bool certsPresent_ = false;
    OctetArray encoded_;
};

} // namespace qltoolkit
