/*
 * Decodes and encodes an OCSPRequest. The TBSRequest stays as raw DER, and the optional signature
 * is held without its EXPLICIT tag. The signature is set by decoding or by setOptionalSignature
 * and is wrapped under [0] on encoding.
 */
#include "ocsp/stOCSPRequest.h"

#include "ASN1/asnSequence.h"
#include "ocsp/ocspSupport.h"

namespace qltoolkit {

namespace {
const char kDecode[] = "stOCSPRequest::doASNDecoding";
}

stOCSPRequest::stOCSPRequest() = default;
stOCSPRequest::stOCSPRequest(OctetArray& der) { doASNDecoding(der); }
stOCSPRequest::~stOCSPRequest() = default;

void stOCSPRequest::setOptionalSignature(OctetArray& der)
{
    optionalSignature_ = der;
    signaturePresent_ = true;
}

int stOCSPRequest::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> e;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &e);
    if (rc != 0)
        return rc;
    // Kept as raw bytes so that the signature covers exactly the bytes received.
    tbsRequest_ = e[0];
    // A signature is read only when there are exactly two elements.
    if (e.size() != 2)
        return 0;
    OctetArray inner;
    // Any context number is accepted here, but the inner value must be a SEQUENCE.
    rc = qlocsp::unwrap(e[1], &inner, nullptr, 0x30);
    if (rc != 0) {
        QL_TRACE(*this, kDecode, rc, rc == 7001 ? "Wrong to Tag Type" : "Invalid optionalSignature");
        return rc;
    }
    setOptionalSignature(inner);
    return 0;
}

OctetArray& stOCSPRequest::doASNEncoding()
{
    // Cleared first so that a signature which is not one SEQUENCE makes the result empty.
    encoded_.clearOctetValue();
    asnSequence seq;
    seq.addValue(tbsRequest_);
    if (signaturePresent_) {
        OctetArray tagged;
        if (!qlocsp::wrap(tagged, 0xA0, optionalSignature_, 0x30))
            return encoded_;
        seq.addValue(tagged);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

} // namespace qltoolkit
