#pragma once
// TBSRequest: optional version ([0]), requestorName ([1]), the requestList
// (raw) and optional requestExtensions ([2]). For encoding the requestor
// name is the whole GeneralName TLV; after decoding it is the GeneralName's
// value (for a directoryName, the Name DER), and getRequestorNameChoice()
// tells which alternative it was.

#include "ASN1/OctetArray.h"

namespace qltoolkit {

class stTBSRequest : public CToolkitBase {
public:
    stTBSRequest();
    explicit stTBSRequest(OctetArray& der);
    ~stTBSRequest() override;
    void setVersion(OctetArray& der);
    void setRequestorName(OctetArray& der);
    void setRequestList(OctetArray& der) { requestList_ = der; }
    void setRequestExtensions(OctetArray& der);
    OctetArray& getVersion() { return version_; }
    OctetArray& getRequestorName() { return requestorName_; }
    int getRequestorNameChoice() const { return requestorChoice_; }
    OctetArray& getRequestList() { return requestList_; }
    OctetArray& getRequestExtensions() { return requestExtensions_; }
    bool versionPresent() const { return versionPresent_; }
    bool requestorNamePresent() const { return requestorNamePresent_; }
    bool requestExtensionsPresent() const { return extensionsPresent_; }
    // 0; the readers' codes; 3107 when no requestList SEQUENCE is there or
    // an element is neither a SEQUENCE nor context-tagged.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    OctetArray version_;
    OctetArray requestorName_;
    OctetArray requestList_;
    OctetArray requestExtensions_;
    OctetArray encoded_;
    int requestorChoice_ = 0;
    bool versionPresent_ = false;
    bool requestorNamePresent_ = false;
    bool extensionsPresent_ = false;
};

} // namespace qltoolkit
