/*
 * Decodes and encodes a SingleResponse. CertID and CertStatus pass through as raw DER, thisUpdate
 * and nextUpdate are GeneralizedTime objects, and extensions are held untagged. Decoding walks the
 * optional trailing elements by tag. Encoding writes [0] then [1] when their flags are set.
 * setThisUpdate and setNextUpdate stamp the current UTC time through setNow.
 */
#include "ocsp/stSingleResponse.h"

#include "ASN1/asnSequence.h"
#include "ocsp/ocspSupport.h"

#include <cstring>

namespace qltoolkit {

namespace {
const char kDecode[] = "stSingleResponse::doASNDecoding";

void setNow(asnGeneralizedTime& t)
{
    // Sized for the 14 digits of YYYYMMDDhhmmss plus the terminator. strlen then passes on the
    // length actually written.
    char now[15];
    qlocsp::utcNowText(now);
    t.setValue(reinterpret_cast<const unsigned char*>(now), static_cast<int>(strlen(now)));
}
} // namespace

stSingleResponse::stSingleResponse() = default;
stSingleResponse::stSingleResponse(OctetArray& der) { doASNDecoding(der); }
stSingleResponse::~stSingleResponse() = default;

void stSingleResponse::setThisUpdate()
{
    // There is no present flag for thisUpdate, because encoding always writes it.
    setNow(thisUpdate_);
}

void stSingleResponse::setNextUpdate()
{
    setNow(nextUpdate_);
    nextUpdatePresent_ = true;
}

void stSingleResponse::setSingleExtensions(OctetArray& der)
{
    singleExtensions_ = der;
    extensionsPresent_ = true;
}

int stSingleResponse::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> e;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 3, &e);
    if (rc != 0)
        return rc;
    certID_ = e[0];
    certStatus_ = e[1];
    rc = qlstruct::decodeUntagged(thisUpdate_, e[2]);
    if (rc != 0)
        return rc;
    // Trailing elements are taken in any order, and a repeated tag overwrites the earlier value.
    for (size_t i = 3; i < e.size(); ++i) {
        unsigned char tag = qlocsp::tagOf(e[i]);
        // A universal-tagged trailing element gives -1.
        if (!qlocsp::isContext(tag))
            return -1;
        // A context tag other than [0] or [1] stops the loop with 0 and leaves any later elements
        // unread.
        if (tag != 0xA0 && tag != 0xA1)
            return 0;
        OctetArray inner;
        // [0] must hold a GeneralizedTime (0x18) and [1] a SEQUENCE (0x30).
        rc = qlocsp::unwrap(e[i], &inner, nullptr, tag == 0xA0 ? 0x18 : 0x30);
        if (rc != 0)
            return rc;
        if (tag == 0xA0) {
            rc = qlstruct::decodeUntagged(nextUpdate_, inner);
            if (rc != 0)
                return rc;
            nextUpdatePresent_ = true;
        } else {
            setSingleExtensions(inner);
        }
    }
    return 0;
}

OctetArray& stSingleResponse::doASNEncoding()
{
    encoded_.clearOctetValue();
    asnSequence seq;
    seq.addValue(certID_);
    seq.addValue(certStatus_);
    seq.addValue(thisUpdate_.doASNEncoding());
    OctetArray tagged;
    if (nextUpdatePresent_) {
        // The full GeneralizedTime TLV is placed inside [0]. A failed wrap returns the cleared,
        // empty encoded_.
        OctetArray t(nextUpdate_.doASNEncoding());
        if (!qlocsp::wrap(tagged, 0xA0, t, 0x18))
            return encoded_;
        seq.addValue(tagged);
    }
    if (extensionsPresent_) {
        if (!qlocsp::wrap(tagged, 0xA1, singleExtensions_, 0x30))
            return encoded_;
        seq.addValue(tagged);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

} // namespace qltoolkit
