/*
 * Encodes and decodes a MessageImprint as a SEQUENCE of the stored AlgorithmIdentifier DER and an
 * OCTET STRING holding the hash. Encoding rebuilds encoded_ on each call, and decoding fills the
 * same two fields that the setters fill.
 */
#include "rfc3161/stMessageImprint.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

#include <vector>

namespace qltoolkit {

namespace {
const char kDecode[] = "stMessageImprint::doASNDecoding";
}

stMessageImprint::stMessageImprint() = default;

stMessageImprint::stMessageImprint(OctetArray& der)
{
    doASNDecoding(der);
}

stMessageImprint::~stMessageImprint() = default;

void stMessageImprint::setHashAlgorithm(OctetArray& der)
{
    hashAlgorithm_ = der;
}

void stMessageImprint::setHashedMessage(OctetArray& hash)
{
    hashedMessage_.setValue(hash);
}

OctetArray* stMessageImprint::doASNEncoding()
{
    encoded_.clearOctetValue();
    // When either part is missing, the cleared buffer is returned, so a half-built SEQUENCE is
    // never handed out.
    if (hashAlgorithm_.getOctetLength() <= 0 || hashedMessage_.contentLength() <= 0)
        return &encoded_;
    asnSequence seq;
    seq.addValue(hashAlgorithm_);
    seq.addValue(hashedMessage_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return &encoded_;
}

int stMessageImprint::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    // At least two elements are required; any past the second are not looked at.
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 2, &elements);
    if (rc != 0)
        return rc;
    // The algorithm is kept as raw DER without checks; readHashOid reads its OID later.
    hashAlgorithm_ = elements[0];
    rc = qlstruct::decodeUntagged(hashedMessage_, elements[1]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, hashedMessage_, "Invalid hashedMessage");
        return rc;
    }
    return 0;
}

} // namespace qltoolkit
