/*
 * Encodes and decodes a TimeStampReq. Encoding writes version, imprint, the optional policy and
 * nonce, certReq and the stored extensions under [0]. Decoding keeps the imprint, policy, nonce
 * and first Extension as raw DER and sorts the optional fields by their tag byte. Presence flags
 * are set only by the setters, which decoding also uses.
 */
#include "rfc3161/stTimeStampReq.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/StructureSupport.h"

#include <vector>

namespace qltoolkit {

namespace {
const char kDecode[] = "stTimeStampReq::doASNDecoding";
}

stTimeStampReq::stTimeStampReq() = default;

stTimeStampReq::stTimeStampReq(OctetArray& der)
{
    doASNDecoding(der);
}

stTimeStampReq::~stTimeStampReq() = default;

void stTimeStampReq::setMessageImprint(OctetArray& der)
{
    messageImprint_ = der;
}

void stTimeStampReq::setReqPolicy(OctetArray& der)
{
    reqPolicy_ = der;
    reqPolicyPresent_ = true;
}

void stTimeStampReq::setNonce(OctetArray& der)
{
    nonce_ = der;
    noncePresent_ = true;
}

void stTimeStampReq::setExtensions(OctetArray& der)
{
    extensions_ = der;
    extensionsPresent_ = true;
}

OctetArray& stTimeStampReq::doASNEncoding()
{
    encoded_.clearOctetValue();
    asnSequence seq;
    seq.addValue(version_.doASNEncoding());
    seq.addValue(messageImprint_);
    if (reqPolicyPresent_)
        seq.addValue(reqPolicy_);
    if (noncePresent_)
        seq.addValue(nonce_);
    // certReq is always written, even when false.
    seq.addValue(certReq_.doASNEncoding());
    // The stored value must decode as a SEQUENCE, or the encoding comes back empty. Its whole TLV
    // becomes the [0] content, so one stored Extension forms a list of one entry.
    if (extensionsPresent_) {
        asnSequence check;
        if (qlstruct::decodeUntagged(check, extensions_) != 0)
            return encoded_;
        OctetArray tagged;
        qlstruct::writeTLV(tagged, 0xA0, extensions_.getOctetValue(), extensions_.getOctetLength());
        seq.addValue(tagged);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stTimeStampReq::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 2, &elements);
    if (rc != 0)
        return rc;
    rc = qlstruct::decodeUntagged(version_, elements[0]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, version_, "Invalid version");
        return rc;
    }
    messageImprint_ = elements[1];
    // Tags 06, 02 and 01 pick policy, nonce and certReq. Any other tag is read as the extensions,
    // and a repeated tag overwrites the earlier value.
    for (size_t i = 2; i < elements.size(); ++i) {
        OctetArray& e = elements[i];
        switch (e.getOctetValue()[0]) {
        case 0x06:
            setReqPolicy(e);
            break;
        case 0x02:
            setNonce(e);
            break;
        case 0x01:
            rc = qlstruct::decodeUntagged(certReq_, e);
            if (rc != 0) {
                QL_TRACE_FROM(*this, kDecode, rc, certReq_, "Invalid certReq");
                return rc;
            }
            break;
        default: {
            // The extensions list under its tag: its first Extension is kept.
            asnTypeValue wrapper;
            rc = wrapper.doASNDecoding(e);
            OctetArray inner;
            unsigned char tag = 0;
            int header = 0, total = 0;
            if (rc == 0 &&
                !qlstruct::firstTLV(wrapper.contentData(), wrapper.contentLength(), &tag, &header,
                                    &total))
                rc = 3107;
            if (rc != 0) {
                QL_TRACE_FROM(*this, kDecode, rc, wrapper, "Invalid extensions");
                return rc;
            }
            // total counts the header as well, so the whole first TLV is kept: content 30 08
            // followed by eight bytes gives a ten-byte Extension. Any later Extensions are
            // dropped.
            inner.setOctetValue(wrapper.contentData(), total);
            setExtensions(inner);
            break;
        }
        }
    }
    return 0;
}

} // namespace qltoolkit
