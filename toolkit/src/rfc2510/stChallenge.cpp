/*
 * Holds a Challenge: an optional owf kept as DER, plus the witness and challenge as OCTET STRINGs,
 * always written in that order.
 */
#include "rfc2510/stChallenge.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stChallenge::doASNDecoding";
}

stChallenge::stChallenge() = default;

stChallenge::stChallenge(OctetArray& der)
{
    doASNDecoding(der);
}

stChallenge::~stChallenge() = default;

void stChallenge::setOwf(OctetArray& der)
{
    owf_ = der;
    owfPresent = 1;
}

void stChallenge::setWitness(OctetArray& octets)
{
    witness_.setValue(octets);
}

void stChallenge::setChallenge(OctetArray& octets)
{
    challenge_.setValue(octets);
}

OctetArray& stChallenge::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    if (owfPresent)
        seq.addValue(owf_);
    // Witness and challenge are written even if they were never set.
    seq.addValue(witness_.doASNEncoding());
    seq.addValue(challenge_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stChallenge::doASNDecoding(OctetArray& der)
{
    // first is 1 when owfPresent is set, so three elements are required and the witness and
    // challenge sit at indexes 1 and 2. Otherwise two are required, at indexes 0 and 1. Further
    // elements are not read.
    size_t first = owfPresent ? 1 : 0;
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, static_cast<int>(first) + 2, &elements);
    if (rc != 0)
        return rc;
    if (first)
        owf_ = elements[0];
    if ((rc = qlstruct::decodeUntagged(witness_, elements[first])) != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, witness_, "Invalid witness");
        return rc;
    }
    // The challenge is read only after the witness succeeds, so a failed witness leaves challenge_
    // unchanged.
    if ((rc = qlstruct::decodeUntagged(challenge_, elements[first + 1])) != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, challenge_, "Invalid challenge");
        return rc;
    }
    return 0;
}
