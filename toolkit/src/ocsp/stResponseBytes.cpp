/*
 * Splits a ResponseBytes SEQUENCE into a typed OID and a typed OCTET STRING, and rebuilds it from
 * them. Decoding checks each element through its ASN.1 object. Encoding re-serialises those
 * objects rather than copying raw DER.
 */
#include "ocsp/stResponseBytes.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

namespace qltoolkit {

namespace {
const char kDecode[] = "stResponseBytes::doASNDecoding";
}

stResponseBytes::stResponseBytes() = default;
stResponseBytes::stResponseBytes(OctetArray& der) { doASNDecoding(der); }
stResponseBytes::~stResponseBytes() = default;

int stResponseBytes::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> e;
    // Two is the minimum because responseType and response are both mandatory. A third or later
    // element is not read.
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 2, &e);
    if (rc != 0)
        return rc;
    rc = qlstruct::decodeUntagged(responseType_, e[0]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, responseType_, "Invalid responseType");
        return rc;
    }
    rc = qlstruct::decodeUntagged(response_, e[1]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, response_, "Invalid response");
        return rc;
    }
    return 0;
}

OctetArray& stResponseBytes::doASNEncoding()
{
    asnSequence seq;
    // response_ emits its own OCTET STRING wrapper, so setResponse takes only the inner DER.
    seq.addValue(responseType_.doASNEncoding());
    seq.addValue(response_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

} // namespace qltoolkit
