/*
 * Keeps the answers as a vector of INTEGERs: appends go on the end, encoding writes them in order
 * inside one SEQUENCE, and decoding rebuilds the whole vector.
 */
#include "rfc2510/stPOPODecKeyRespContent.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stPOPODecKeyRespContent::doASNDecoding";
}

stPOPODecKeyRespContent::stPOPODecKeyRespContent() = default;

stPOPODecKeyRespContent::stPOPODecKeyRespContent(OctetArray& der)
{
    doASNDecoding(der);
}

stPOPODecKeyRespContent::~stPOPODecKeyRespContent() = default;

int stPOPODecKeyRespContent::setPOPODecKeyRespContent(int value)
{
    values_.emplace_back();
    // The element is added before its value is set, so it stays even when setIntValue fails.
    return values_.back().setIntValue(value);
}

int stPOPODecKeyRespContent::getPOPODecKeyRespContent(int index) const
{
    // getIndex is the count, so with three values index 2 is the last one and index 3 gives 0.
    if (index < 0 || index >= getIndex())
        return 0;
    return values_[static_cast<size_t>(index)].getIntValue();
}

OctetArray& stPOPODecKeyRespContent::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    for (auto& v : values_)
        seq.addValue(v.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stPOPODecKeyRespContent::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 0, &elements);
    if (rc != 0)
        return rc;
    if (elements.empty()) {
        QL_TRACE(*this, kDecode, 5003, "Empty Sequence");
        return 5003;
    }
    // Values decode into a separate vector that replaces values_ only once every element has read,
    // so a failure leaves the old values in place.
    std::vector<qltoolkit::asnInteger> values(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        rc = qlstruct::decodeUntagged(values[i], elements[i]);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, values[i], "Invalid INTEGER");
            return rc;
        }
    }
    values_.swap(values);
    return 0;
}
