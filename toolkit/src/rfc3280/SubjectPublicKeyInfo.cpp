/*
 * Decodes and encodes a public key info as a two-element SEQUENCE. The first element goes to the
 * AlgorithmIdentifier member and the second to an untagged BIT STRING member. Encoding rebuilds
 * the SEQUENCE from those two members' own encodings, in the same order.
 */
#include "rfc3280/SubjectPublicKeyInfo.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "SubjectPublicKeyInfo::doASNDecoding";
}

SubjectPublicKeyInfo::SubjectPublicKeyInfo() = default;

SubjectPublicKeyInfo::SubjectPublicKeyInfo(OctetArray& der)
{
    doASNDecoding(der);
}

SubjectPublicKeyInfo::~SubjectPublicKeyInfo() = default;

int SubjectPublicKeyInfo::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    int rc = seq.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, seq, "invalid input data");
        return rc;
    }
    // An empty content or any count other than two is refused before getValue is reached, so
    // indexes 0 and 1 below both exist.
    if (seq.contentLength() == 0 || seq.getCount() != 2) {
        QL_TRACE_FROM(*this, kDecode, 3114, seq, "Err get Count");
        return 3114;
    }
    rc = algorithm_.doASNDecoding(seq.getValue(0));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, algorithm_, "invalid algorithm");
        return rc;
    }
    rc = qlstruct::decodeUntagged(subjectPublicKey_, seq.getValue(1));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, subjectPublicKey_, "invalid subjectPublicKey");
        return rc;
    }
    return 0;
}

OctetArray& SubjectPublicKeyInfo::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(algorithm_.doASNEncoding());
    seq.addValue(subjectPublicKey_.doASNEncoding());
    // The result is copied into encoded_ because seq is local and ends with this call.
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}
