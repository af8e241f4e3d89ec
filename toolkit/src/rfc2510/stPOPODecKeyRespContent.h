#pragma once
// POPODecKeyRespContent: the SEQUENCE OF INTEGER with which a requester
// answers the challenges of a POPODecKeyChallContent. The count is the
// number of values, after appends and after decoding.

#include "ASN1/asnInteger.h"

#include <vector>

class stPOPODecKeyRespContent : public CToolkitBase {
public:
    stPOPODecKeyRespContent();
    explicit stPOPODecKeyRespContent(qltoolkit::OctetArray& der);
    ~stPOPODecKeyRespContent() override;

    // Appends one value; the INTEGER setter's code.
    int setPOPODecKeyRespContent(int value);
    // The value at the index; 0 outside the stored range.
    int getPOPODecKeyRespContent(int index) const;
    int getIndex() const { return static_cast<int>(values_.size()); }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001 for a content that does not split
    // into whole elements, 5003 for no element, or the INTEGER decoder's
    // code for the first element that is not one (the stored values stay).
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    std::vector<qltoolkit::asnInteger> values_;
    qltoolkit::OctetArray encoded_;
};
