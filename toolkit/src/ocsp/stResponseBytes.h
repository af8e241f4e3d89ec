#pragma once
// ResponseBytes: the response type OID and the response DER inside an
// OCTET STRING (a BasicOCSPResponse for id-pkix-ocsp-basic).

#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnOctetString.h"

namespace qltoolkit {

class stResponseBytes : public CToolkitBase {
public:
    stResponseBytes();
    explicit stResponseBytes(OctetArray& der);
    ~stResponseBytes() override;
    int setResponseType(const char* oid) { return responseType_.setOIDValue(oid); }
    void setResponse(OctetArray& der) { response_.setValue(der); }
    char* getResponseType() { return responseType_.getOIDValue(); }
    OctetArray& getResponse() { return response_.getValue(); }
    // 0, the readers' codes, or 3107 for fewer than two elements.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    asnObjectIdentifier responseType_;
    asnOctetString response_;
    OctetArray encoded_;
};

} // namespace qltoolkit
