/*
 * Decodes and encodes a BasicOCSPResponse. The response data and algorithm are kept as raw DER,
 * and the signature goes through asnBitString. The optional certs are held without their [0] tag
 * and are wrapped again on encoding only when present.
 */
#include "ocsp/stBasicOCSPResponse.h"

#include "ASN1/asnSequence.h"
#include "ocsp/ocspSupport.h"

namespace qltoolkit {

namespace {
const char kDecode[] = "stBasicOCSPResponse::doASNDecoding";
}

stBasicOCSPResponse::stBasicOCSPResponse() = default;
stBasicOCSPResponse::stBasicOCSPResponse(OctetArray& der) { doASNDecoding(der); }
stBasicOCSPResponse::~stBasicOCSPResponse() = default;

void stBasicOCSPResponse::setCerts(OctetArray& der)
{
    certs_ = der;
    certsPresent_ = true;
}

int stBasicOCSPResponse::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> e;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 3, &e);
    if (rc != 0)
        return rc;
    // Kept as raw bytes so a signature check sees exactly what was signed.
    tbsResponseData_ = e[0];
    signatureAlgorithm_ = e[1];
    rc = qlstruct::decodeUntagged(signature_, e[2]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, signature_, "Invalid signature");
        return rc;
    }
    // Certs are read only when there are exactly four elements.
    if (e.size() != 4)
        return 0;
    OctetArray inner;
    rc = qlocsp::unwrap(e[3], &inner, nullptr, 0x30);
    // A fourth element without a context tag is skipped rather than failing the decode.
    if (rc == 7001)
        return 0;
    if (rc != 0) {
        QL_TRACE(*this, kDecode, rc, "Invalid certs");
        return rc;
    }
    setCerts(inner);
    return 0;
}

OctetArray& stBasicOCSPResponse::doASNEncoding()
{
    // Cleared first so that a certs value which is not one SEQUENCE leaves the result empty.
    encoded_.clearOctetValue();
    asnSequence seq;
    seq.addValue(tbsResponseData_);
    seq.addValue(signatureAlgorithm_);
    seq.addValue(signature_.doASNEncoding());
    if (certsPresent_) {
        OctetArray tagged;
        if (!qlocsp::wrap(tagged, 0xA0, certs_, 0x30))
            return encoded_;
        seq.addValue(tagged);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

} // namespace qltoolkit
