/*
 * Decodes and encodes a TBSRequest. Decoding walks every element by tag rather than by position,
 * so [0] version, [1] requestorName and [2] requestExtensions may come in any order, and a repeat
 * overwrites the earlier value. The untagged SEQUENCE is the requestList, which must be present.
 * requestorName is stored as the GeneralName's choice value, with the choice kept in
 * requestorChoice_. Encoding writes a fixed order: version, requestorName, requestList,
 * extensions. Each optional part is written only when its flag is set.
 */
#include "ocsp/stTBSRequest.h"

#include "ASN1/asnSequence.h"
#include "ocsp/ocspSupport.h"
#include "rfc3280/GeneralName.h"
#include "rfc3280/derWalk.h"

namespace qltoolkit {

namespace {
const char kDecode[] = "stTBSRequest::doASNDecoding";
}

stTBSRequest::stTBSRequest() = default;
stTBSRequest::stTBSRequest(OctetArray& der) { doASNDecoding(der); }
stTBSRequest::~stTBSRequest() = default;

void stTBSRequest::setVersion(OctetArray& der)
{
    version_ = der;
    versionPresent_ = true;
}

void stTBSRequest::setRequestorName(OctetArray& der)
{
    requestorName_ = der;
    requestorNamePresent_ = true;
}

void stTBSRequest::setRequestExtensions(OctetArray& der)
{
    requestExtensions_ = der;
    extensionsPresent_ = true;
}

int stTBSRequest::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> e;
    // The minimum of one element only rejects an empty SEQUENCE. The requestList check after the
    // loop enforces the real requirement.
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &e);
    if (rc != 0)
        return rc;
    bool listSeen = false;
    for (auto& element : e) {
        unsigned char tag = qlocsp::tagOf(element);
        OctetArray inner;
        if (tag == 0xA0) {
            rc = qlocsp::unwrap(element, &inner, nullptr, 0x02);
            if (rc != 0) {
                QL_TRACE(*this, kDecode, rc, "Invalid version");
                return rc;
            }
            setVersion(inner);
        } else if (tag == 0xA1) {
            // No inner tag is given for [1], because GeneralName decoding checks the content for
            // any of its choices.
            rc = qlocsp::unwrap(element, &inner);
            GeneralName name;
            if (rc == 0)
                rc = name.doASNDecoding(inner);
            if (rc != 0) {
                QL_TRACE_FROM(*this, kDecode, rc, name, "Invalid requestorName");
                return rc;
            }
            setRequestorName(name.getChoiceValue());
            // The choice is saved separately because the stored value holds only the chosen
            // alternative's content.
            requestorChoice_ = name.getIdentifierName();
        } else if (tag == 0xA2) {
            rc = qlocsp::unwrap(element, &inner, nullptr, 0x30);
            if (rc != 0) {
                QL_TRACE(*this, kDecode, rc, "Invalid requestExtensions");
                return rc;
            }
            setRequestExtensions(inner);
        } else if (qlocsp::isContext(tag)) {
            // Other context tags are skipped without error.
            continue;
        } else if (tag == 0x30) {
            requestList_ = element;
            // A second untagged SEQUENCE replaces the first.
            listSeen = true;
        } else {
            QL_TRACE(*this, kDecode, 3107, "Invalid TBSRequest element");
            return 3107;
        }
    }
    if (!listSeen) {
        QL_TRACE(*this, kDecode, 3107, "TBSRequest without requestList");
        return 3107;
    }
    return 0;
}

OctetArray& stTBSRequest::doASNEncoding()
{
    encoded_.clearOctetValue();
    asnSequence seq;
    OctetArray tagged;
    if (versionPresent_) {
        if (!qlocsp::wrap(tagged, 0xA0, version_, 0x02))
            return encoded_;
        seq.addValue(tagged);
    }
    if (requestorNamePresent_) {
        derwalk::Tlv t;
        // If requestorName_ does not read as a whole TLV, encoding stops with encoded_ left empty.
        if (!derwalk::readWhole(requestorName_, t))
            return encoded_;
        // The stored bytes go under [1] unchanged, written directly rather than through wrap.
        qlstruct::writeTLV(tagged, 0xA1, requestorName_.getOctetValue(), requestorName_.getOctetLength());
        seq.addValue(tagged);
    }
    // requestList_ has no present flag and is always added.
    seq.addValue(requestList_);
    if (extensionsPresent_) {
        if (!qlocsp::wrap(tagged, 0xA2, requestExtensions_, 0x30))
            return encoded_;
        seq.addValue(tagged);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

} // namespace qltoolkit
