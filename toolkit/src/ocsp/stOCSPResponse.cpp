/*
 * Decodes and encodes an OCSPResponse SEQUENCE. The status TLV is kept raw. An optional second
 * element has its [0] wrapper removed and is stored untagged in responseBytes_. Encoding puts the
 * [0] wrapper back only when responseBytesPresent_ is set.
 */
#include "ocsp/stOCSPResponse.h"

#include "ASN1/asnSequence.h"
#include "ocsp/ocspSupport.h"

namespace qltoolkit {

namespace {
const char kDecode[] = "stOCSPResponse::doASNDecoding";
}

stOCSPResponse::stOCSPResponse() = default;
stOCSPResponse::stOCSPResponse(OctetArray& der) { doASNDecoding(der); }
stOCSPResponse::~stOCSPResponse() = default;

void stOCSPResponse::setResponseBytes(OctetArray& der)
{
    responseBytes_ = der;
    responseBytesPresent_ = true;
}

int stOCSPResponse::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> e;
    // The minimum of one element makes an empty SEQUENCE fail with 3107 before e[0] is read.
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &e);
    if (rc != 0)
        return rc;
    responseStatus_ = e[0];
    // Any count other than two returns 0 with only the status kept, including a SEQUENCE with
    // three or more elements.
    if (e.size() != 2)
        return 0;
    OctetArray inner;
    // 0x30 is the tag expected inside the [0] wrapper. 7001 marks a second element whose own tag
    // is not context-specific.
    rc = qlocsp::unwrap(e[1], &inner, nullptr, 0x30);
    if (rc == 7001) {
        QL_TRACE(*this, kDecode, rc, "Wrong Tag Type");
        return rc;
    }
    if (rc != 0) {
        QL_TRACE(*this, kDecode, rc, "Invalid responseBytes");
        return rc;
    }
    setResponseBytes(inner);
    return 0;
}

OctetArray& stOCSPResponse::doASNEncoding()
{
    encoded_.clearOctetValue();
    asnSequence seq;
    seq.addValue(responseStatus_);
    if (responseBytesPresent_) {
        OctetArray tagged;
        // A failed wrap returns the cleared, empty encoded_, not a SEQUENCE without its
        // responseBytes.
        if (!qlocsp::wrap(tagged, 0xA0, responseBytes_, 0x30))
            return encoded_;
        seq.addValue(tagged);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

} // namespace qltoolkit
