/*
 * Reads and writes the AlgorithmIdentifier SEQUENCE. Decoding takes the OID from the first element
 * and keeps a second element raw as the parameters, flagging their presence. Encoding rebuilds the
 * SEQUENCE from the OID plus the stored parameters, or a NULL when there are none, except for the
 * two ECDSA OIDs, which are written bare. The result lands in encoded_, so the returned reference
 * stays valid until the next encode.
 */
#include "commonasn/AlgorithmIdentifier.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnStringCommon.h"
#include "commonasn/StructureSupport.h"

#include <cstring>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "AlgorithmIdentifier::doASNDecoding";

// ECDSA signatures with SHA-1 and SHA-256 are written without parameters,
// as RFC 5758 and the older X9.62 profile ask; every other algorithm
// carries its parameters or NULL.
bool omitsParameters(const char* oid)
{
    // A null OID text gives false, so an unset algorithm still gets parameters.
    return oid && (strncmp(oid, "1.2.840.10045.4.1", 17) == 0 ||
                   strncmp(oid, "1.2.840.10045.4.3.2", 19) == 0);
}
} // namespace

AlgorithmIdentifier::AlgorithmIdentifier() = default;

AlgorithmIdentifier::AlgorithmIdentifier(OctetArray& der)
{
    // The return code is dropped; callers who need it should call doASNDecoding on a
    // default-constructed object.
    doASNDecoding(der);
}

AlgorithmIdentifier::~AlgorithmIdentifier() = default;

int AlgorithmIdentifier::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    if (seq.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    // An empty SEQUENCE counts as zero elements without calling getCount.
    int n = seq.contentLength() > 0 ? seq.getCount() : 0;
    if (n < 1) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence Count");
        return 3107;
    }
    if (qlstruct::decodeUntagged(algorithm_, seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, algorithm_, "Invalid Algorithm OID");
        return 3107;
    }
    // Parameters are recorded only when there are exactly two elements.
    if (n == 2) {
        qlstruct::assignRaw(parameters_, seq.getValue(1));
        parametersPresent_ = true;
    }
    return 0;
}

OctetArray& AlgorithmIdentifier::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(algorithm_.doASNEncoding());
    // For example, sha256WithRSAEncryption with no parameters gains 05 00 (300b becomes 300d),
    // while ecdsa-with-SHA256 stays 300a.
    if (!omitsParameters(algorithm_.getOIDValue())) {
        if (parametersPresent_ && parameters_.getOctetLength() > 0)
            seq.addValue(parameters_);
        else
            seq.addValue(null_.doASNEncoding());
    }
    // The result is copied out of the local SEQUENCE so the returned reference outlives it.
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int AlgorithmIdentifier::setAlgorithm(const char* oid)
{
    return algorithm_.setOIDValue(oid);
}

char* AlgorithmIdentifier::getAlgorithm()
{
    char* text = algorithm_.getOIDValue();
    // Never returns null; an unset OID gives the shared empty text.
    return text ? text : qltoolkit::asnstring::emptyText();
}

void AlgorithmIdentifier::setParameters(OctetArray& der)
{
    // Empty input is ignored, so this call cannot clear parameters already stored.
    if (der.getOctetLength() <= 0)
        return;
    qlstruct::assignRaw(parameters_, der);
    parametersPresent_ = true;
}

OctetArray& AlgorithmIdentifier::getParameters()
{
    if (parametersPresent_ && parameters_.getOctetLength() > 0)
        return parameters_;
    return null_.doASNEncoding();
}

OctetArray& AlgorithmIdentifier::getOctetAlgorithm()
{
    return algorithm_.doASNEncoding();
}

DigestAlgorithmIdentifier::DigestAlgorithmIdentifier() = default;
DigestAlgorithmIdentifier::~DigestAlgorithmIdentifier() = default;
