/*
 * Reads and writes the SEQUENCE of a digest AlgorithmIdentifier and an OCTET STRING digest.
 * Decoding fills both members in order; encoding rebuilds encoded_ from them on each call, and the
 * returned reference holds until the next call.
 */
#include "commonasn/DigestInfo.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "DigestInfo::doASNDecoding";
}

DigestInfo::DigestInfo() = default;

DigestInfo::DigestInfo(OctetArray& der)
{
    doASNDecoding(der);
}

DigestInfo::~DigestInfo() = default;

int DigestInfo::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    if (seq.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    // Exactly two elements; an empty content is refused before its count is asked.
    if (seq.contentLength() == 0 || seq.getCount() != 2) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence Count");
        return 3107;
    }
    if (digestAlgorithm_.doASNDecoding(seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, digestAlgorithm_, "Invalid Digest Algorithm");
        return 3107;
    }
    // The digest must carry its universal tag; a context-tagged OCTET STRING fails in
    // decodeUntagged and is reported here as 3107.
    if (qlstruct::decodeUntagged(digest_, seq.getValue(1)) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, digest_, "Invalid Digest");
        return 3107;
    }
    return 0;
}

OctetArray& DigestInfo::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(digestAlgorithm_.doASNEncoding());
    seq.addValue(digest_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int DigestInfo::setDigestAlgorithm(const char* oid)
{
    return digestAlgorithm_.setAlgorithm(oid);
}

char* DigestInfo::getDigestAlgorithm()
{
    return digestAlgorithm_.getAlgorithm();
}

void DigestInfo::setDigest(OctetArray& bytes)
{
    digest_.setValue(bytes);
}

OctetArray& DigestInfo::getDigest()
{
    return digest_.getValue();
}
