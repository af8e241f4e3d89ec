#pragma once
// TimeStampResp: the server's status (PKIStatusInfo DER) and, when granted,
// the time-stamp token (a ContentInfo holding SignedData over a TSTInfo).
// parseTimeStampToken takes the TSTInfo DER out of the token; it does not
// look at the signature.

#include "ASN1/OctetArray.h"

namespace qltoolkit {

// The code of a token that is missing or does not hold a TSTInfo.
constexpr int kTimeStampTokenInvalid = 0x2000005;

class stTimeStampResp : public CToolkitBase {
public:
    stTimeStampResp();
    explicit stTimeStampResp(OctetArray& der);
    ~stTimeStampResp() override;

    void setStatus(OctetArray& der);
    OctetArray& getStatus() { return status_; }
    void setTimeStampToken(OctetArray& der);
    OctetArray& getTimeStampToken() { return timeStampToken_; }
    // The TSTInfo DER found by parseTimeStampToken.
    OctetArray& getTSTInfo() { return tstInfo_; }
    bool timeStampTokenPresent() const { return tokenPresent_; }

    OctetArray& doASNEncoding();
    // 0, the readers' codes, 5001 or 3107 for a SEQUENCE that does not
    // split into whole elements or holds none; kTimeStampTokenInvalid when
    // a token is there but parseTimeStampToken refuses it.
    int doASNDecoding(OctetArray& der);
    // 0, the decoders' codes, or kTimeStampTokenInvalid: no token, not a
    // signedData ContentInfo, no TSTInfo content.
    int parseTimeStampToken();

private:
    OctetArray status_;
    OctetArray timeStampToken_;
    OctetArray tstInfo_;
    OctetArray encoded_;
    bool tokenPresent_ = false;
};

} // namespace qltoolkit
