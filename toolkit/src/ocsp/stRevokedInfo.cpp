/*
 * Holds a RevokedInfo as a GeneralizedTime plus an optional ENUMERATED reason, with reason_
 * caching the reason as an int. Decoding reads the time, then unwraps and decodes a [0] reason
 * when a second element exists. Encoding wraps the reason under [0] again only when reasonPresent_
 * is set.
 */
#include "ocsp/stRevokedInfo.h"

#include "ASN1/asnSequence.h"
#include "ocsp/ocspSupport.h"

namespace qltoolkit {

stRevokedInfo::stRevokedInfo() = default;
stRevokedInfo::stRevokedInfo(OctetArray& der) { doASNDecoding(der); }
stRevokedInfo::~stRevokedInfo() = default;

void stRevokedInfo::setRevocationReason(int reason)
{
    reason_ = reason;
    // reason_ is set directly here, without the one-byte check that decoding applies.
    revocationReason_.setIntValue(reason);
    reasonPresent_ = true;
}

int stRevokedInfo::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> e;
    int rc = qlstruct::readSequenceElements(*this, "stRevokedInfo::doASNDecoding", der, 1, &e);
    if (rc != 0)
        return rc;
    rc = qlstruct::decodeUntagged(revocationTime_, e[0]);
    if (rc != 0)
        return rc;
    // Three or more elements return 0 with no reason read.
    if (e.size() != 2)
        return 0;
    OctetArray inner;
    rc = qlocsp::unwrap(e[1], &inner, nullptr, 0x0A);
    // Any unwrap failure, including a wrong tag, is reported as 3107 rather than the unwrap's own
    // code.
    if (rc != 0)
        return 3107;
    rc = qlstruct::decodeUntagged(revocationReason_, inner);
    if (rc != 0)
        return rc;
    // A reason of more than one byte is none of the CRLReason values.
    int n = revocationReason_.contentLength();
    const unsigned char* p = revocationReason_.contentData();
    // Example: content 0x01 gives 1. Content 0x01 0x00 or 0xFF gives 0x7FFF rather than a value
    // read from a single byte.
    reason_ = (n == 1 && p[0] < 0x80) ? p[0] : 0x7FFF;
    reasonPresent_ = true;
    return 0;
}

OctetArray& stRevokedInfo::doASNEncoding()
{
    encoded_.clearOctetValue();
    asnSequence seq;
    seq.addValue(revocationTime_.doASNEncoding());
    if (reasonPresent_) {
        OctetArray tagged;
        // The whole ENUMERATED TLV goes inside [0], with 0x0A as the inner tag.
        OctetArray reason(revocationReason_.doASNEncoding());
        if (!qlocsp::wrap(tagged, 0xA0, reason, 0x0A))
            return encoded_;
        seq.addValue(tagged);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

} // namespace qltoolkit
