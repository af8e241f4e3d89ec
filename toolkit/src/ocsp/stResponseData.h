#pragma once
// ResponseData: the signed part of a basic response. The ResponderID and
// the SEQUENCE OF SingleResponse are held as raw DER; the optional version
// ([0]) and responseExtensions ([1]) are held untagged.

#include "ASN1/asnGeneralizedTime.h"

namespace qltoolkit {

class stResponseData : public CToolkitBase {
public:
    stResponseData();
    explicit stResponseData(OctetArray& der);
    ~stResponseData() override;
    void setVersion(OctetArray& der);
    void setResponderID(OctetArray& der) { responderID_ = der; }
    // A UTC text YYYYMMDDhhmmss; stored with its 'Z'.
    int setProducedAt(OctetArray& utcText) { return producedAt_.setValue(utcText); }
    void setResponses(OctetArray& der) { responses_ = der; }
    void setResponseExtensions(OctetArray& der);
    OctetArray& getVersion() { return version_; }
    OctetArray& getResponderID() { return responderID_; }
    // producedAt in UTC+9, YYYYMMDDhhmmss.
    OctetArray& getProducedAt() { return producedAt_.getValue(); }
    OctetArray& getResponses() { return responses_; }
    OctetArray& getResponseExtensions() { return responseExtensions_; }
    bool versionPresent() const { return versionPresent_; }
    bool responseExtensionsPresent() const { return extensionsPresent_; }
    // 0, the readers' codes, or 3107 for fewer than the three mandatory
    // elements after the version.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    OctetArray version_;
    OctetArray responderID_;
    asnGeneralizedTime producedAt_;
    OctetArray responses_;
    OctetArray responseExtensions_;
    bool versionPresent_ = false;
    bool extensionsPresent_ = false;
    OctetArray encoded_;
};

} // namespace qltoolkit
