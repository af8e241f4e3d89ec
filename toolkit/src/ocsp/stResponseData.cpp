/*
 * Decodes and encodes ResponseData, whose positional layout shifts by one when the optional [0]
 * version comes first. Decoding sets the offset i from the version check. It reads responderID,
 * producedAt and responses at i, i+1 and i+2, then an optional context-tagged extensions element
 * at i+3. Encoding keeps this order and adds the [0] and [1] wrappers only for fields whose
 * present flag is set.
 */
#include "ocsp/stResponseData.h"

#include "ASN1/asnInteger.h"
#include "ASN1/asnSequence.h"
#include "ocsp/ocspSupport.h"

namespace qltoolkit {

namespace {
const char kDecode[] = "stResponseData::doASNDecoding";
}

stResponseData::stResponseData() = default;
stResponseData::stResponseData(OctetArray& der) { doASNDecoding(der); }
stResponseData::~stResponseData() = default;

void stResponseData::setVersion(OctetArray& der)
{
    version_ = der;
    versionPresent_ = true;
}

void stResponseData::setResponseExtensions(OctetArray& der)
{
    responseExtensions_ = der;
    extensionsPresent_ = true;
}

int stResponseData::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> e;
    // Three is the minimum when there is no version; the check after the version raises it by one.
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 3, &e);
    if (rc != 0)
        return rc;
    size_t i = 0;
    if (qlocsp::tagOf(e[0]) == 0xA0) {
        OctetArray inner;
        rc = qlocsp::unwrap(e[0], &inner, nullptr, 0x02);
        if (rc != 0) {
            QL_TRACE(*this, kDecode, rc, "Invalid version");
            return rc;
        }
        setVersion(inner);
        i = 1;
    }
    // Example: with a version and three elements in all, i is 1 and 3 < 1 + 3, so 3107 is
    // returned.
    if (e.size() < i + 3) {
        QL_TRACE(*this, kDecode, 3107, "ResponseData lacks a mandatory element");
        return 3107;
    }
    responderID_ = e[i];
    rc = qlstruct::decodeUntagged(producedAt_, e[i + 1]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, producedAt_, "Invalid producedAt");
        return rc;
    }
    responses_ = e[i + 2];
    // Extensions are read only when exactly one element follows responses. isContext accepts any
    // context tag here, not only [1]. With more elements, extensions stay unset.
    if (e.size() == i + 4 && qlocsp::isContext(qlocsp::tagOf(e[i + 3]))) {
        OctetArray inner;
        rc = qlocsp::unwrap(e[i + 3], &inner, nullptr, 0x30);
        if (rc != 0) {
            QL_TRACE(*this, kDecode, rc, "Invalid responseExtensions");
            return rc;
        }
        setResponseExtensions(inner);
    }
    return 0;
}

OctetArray& stResponseData::doASNEncoding()
{
    encoded_.clearOctetValue();
    asnSequence seq;
    OctetArray tagged;
    if (versionPresent_) {
        // A failed wrap returns the cleared, empty encoded_.
        if (!qlocsp::wrap(tagged, 0xA0, version_, 0x02))
            return encoded_;
        seq.addValue(tagged);
    }
    seq.addValue(responderID_);
    seq.addValue(producedAt_.doASNEncoding());
    seq.addValue(responses_);
    if (extensionsPresent_) {
        if (!qlocsp::wrap(tagged, 0xA1, responseExtensions_, 0x30))
            return encoded_;
        seq.addValue(tagged);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

} // namespace qltoolkit
