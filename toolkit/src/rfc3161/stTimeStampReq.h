#pragma once
// TimeStampReq: what a time-stamp client asks a server for. The message
// imprint, policy, nonce and extensions are kept as their DER; the stored
// extensions element is written inside the [0] tag, so one Extension
// stored there is the request's extension list of one entry.

#include "ASN1/asnBoolean.h"
#include "ASN1/asnInteger.h"

namespace qltoolkit {

class stTimeStampReq : public CToolkitBase {
public:
    stTimeStampReq();
    explicit stTimeStampReq(OctetArray& der);
    ~stTimeStampReq() override;

    void setVersion(int version) { version_.setIntValue(version); }
    int getVersion() const { return version_.getIntValue(); }
    void setMessageImprint(OctetArray& der);
    OctetArray& getMessageImprint() { return messageImprint_; }
    void setReqPolicy(OctetArray& der);
    OctetArray& getReqPolicy() { return reqPolicy_; }
    void setNonce(OctetArray& der);
    OctetArray& getNonce() { return nonce_; }
    void setCertReq(bool certReq) { certReq_.setBooleanValue(certReq); }
    bool getCertReq() const { return certReq_.getBooleanValue(); }
    void setExtensions(OctetArray& der);
    OctetArray& getExtensions() { return extensions_; }

    bool reqPolicyPresent() const { return reqPolicyPresent_; }
    bool noncePresent() const { return noncePresent_; }
    bool extensionsPresent() const { return extensionsPresent_; }

    // Empty when the stored extensions are no SEQUENCE.
    OctetArray& doASNEncoding();
    // 0, the readers' codes, 5001 for a content that does not split into
    // whole elements, 3107 for fewer than two elements.
    int doASNDecoding(OctetArray& der);

private:
    asnInteger version_;
    OctetArray messageImprint_;
    OctetArray reqPolicy_;
    OctetArray nonce_;
    asnBoolean certReq_;
    OctetArray extensions_;
    OctetArray encoded_;
    bool reqPolicyPresent_ = false;
    bool noncePresent_ = false;
    bool extensionsPresent_ = false;
};

} // namespace qltoolkit
