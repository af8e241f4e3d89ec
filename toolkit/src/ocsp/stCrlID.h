#pragma once
// CrlID: the value of the id-pkix-ocsp-crl extension, three optional
// parts under [0], [1] and [2] EXPLICIT, each held untagged.

#include "ASN1/OctetArray.h"

namespace qltoolkit {

class stCrlID : public CToolkitBase {
public:
    stCrlID();
    explicit stCrlID(OctetArray& der);
    ~stCrlID() override;
    void setCrlUrl(OctetArray& der);
    void setCrlNum(OctetArray& der);
    void setCrlTime(OctetArray& der);
    OctetArray& getCrlUrl() { return crlUrl_; }
    OctetArray& getCrlNum() { return crlNum_; }
    OctetArray& getCrlTime() { return crlTime_; }
    // 0, the readers' codes, -1 for an element without a context tag, 3107
    // for a tag other than [0], [1], [2] or a part of the wrong type.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    OctetArray crlUrl_, crlNum_, crlTime_;
    bool urlPresent_ = false, numPresent_ = false, timePresent_ = false;
    OctetArray encoded_;
};

} // namespace qltoolkit
