#pragma once
// SingleResponse: the CertID answered (raw), the CertStatus (raw tagged
// TLV), thisUpdate, and the optional nextUpdate ([0]) and singleExtensions
// ([1], held untagged).

#include "ASN1/asnGeneralizedTime.h"

namespace qltoolkit {

class stSingleResponse : public CToolkitBase {
public:
    stSingleResponse();
    explicit stSingleResponse(OctetArray& der);
    ~stSingleResponse() override;
    void setCertID(OctetArray& der) { certID_ = der; }
    void setCertStatus(OctetArray& der) { certStatus_ = der; }
    // Both take the current UTC time.
    void setThisUpdate();
    void setNextUpdate();
    void setSingleExtensions(OctetArray& der);
    OctetArray& getCertID() { return certID_; }
    OctetArray& getCertStatus() { return certStatus_; }
    // The stored UTC text without its 'Z'.
    OctetArray& getThisUpdate() { return thisUpdate_._getValue(); }
    // UTC+9, YYYYMMDDhhmmss.
    OctetArray& getNextUpdate() { return nextUpdate_.getValue(); }
    OctetArray& getSingleExtensions() { return singleExtensions_; }
    bool nextUpdatePresent() const { return nextUpdatePresent_; }
    // The two times as seconds since 1970 UTC; 1008 when none is held.
    int getThisUpdateSeconds(long long* s) { return thisUpdate_.getTimeSeconds(s); }
    int getNextUpdateSeconds(long long* s) { return nextUpdate_.getTimeSeconds(s); }
    // 0, the readers' codes, 3107 for fewer than three elements, -1 for a
    // later element without a context tag.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    OctetArray certID_;
    OctetArray certStatus_;
    asnGeneralizedTime thisUpdate_;
    asnGeneralizedTime nextUpdate_;
    OctetArray singleExtensions_;
    bool nextUpdatePresent_ = false;
    bool extensionsPresent_ = false;
    OctetArray encoded_;
};

} // namespace qltoolkit
