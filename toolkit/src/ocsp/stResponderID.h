#pragma once
// ResponderID: byName [1] EXPLICIT Name or byKey [2] EXPLICIT KeyHash.
// After decoding, byName holds the Name DER and byKey the whole KeyHash
// OCTET STRING TLV; for encoding, byName takes the Name DER and byKey the
// bare hash bytes.

#include "ASN1/OctetArray.h"

enum _BYRESPONDERID { BYRESPONDERID_none = 0, BYRESPONDERID_byName = 1, BYRESPONDERID_byKey = 2 };

namespace qltoolkit {

class stResponderID : public CToolkitBase {
public:
    stResponderID();
    explicit stResponderID(OctetArray& der);
    ~stResponderID() override;
    void setChoiceValue(OctetArray& value, _BYRESPONDERID choice);
    OctetArray& getChoicedData() { return value_; }
    int getByResponderID() const { return choice_; }
    // 0 (also for a tag that is neither [1] nor [2], which sets nothing),
    // or 3107 for a [1] without a Name or a [2] without an OCTET STRING.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    OctetArray value_;
    int choice_ = 0;
    OctetArray encoded_;
};

} // namespace qltoolkit
