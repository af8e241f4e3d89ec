/*
 * Reads and writes a PolicyInformation: an OID and, optionally, a qualifiers element kept as raw
 * DER and not parsed here. A flag records whether qualifiers are present, and encoding includes
 * them only when the flag is set and the bytes are non-empty. The encoding is cached in encoded_.
 */
#include "rfc3280/PolicyInformation.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "PolicyInformation::doASNDecoding";
}

PolicyInformation::PolicyInformation() = default;

PolicyInformation::PolicyInformation(OctetArray& der)
{
    doASNDecoding(der);
}

PolicyInformation::~PolicyInformation() = default;

int PolicyInformation::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, kDecode, der);
    if (rc != 0)
        return rc;
    int count = seq.count();
    // The reset comes before the count check, so a failed decode does not leave qualifiers from a
    // previous decode.
    policyQualifiersPresent_ = false;
    policyQualifiers_.clearOctetValue();
    if (count < 1 || count > 2) {
        // A policy without its identifier, or with elements that belong to
        // no field, must not pass for a plain policy.
        QL_TRACE(*this, kDecode, 3107, "invalid PolicyInformation");
        return 3107;
    }
    OctetArray first(seq.getValue(0));
    rc = qlext::readOid(*this, kDecode, first, policyIdentifier_);
    if (rc != 0)
        return rc;
    if (count == 2) {
        // The second element is stored whole, tag included, so encoding can append it unchanged.
        qlstruct::assignRaw(policyQualifiers_, seq.getValue(1));
        policyQualifiersPresent_ = true;
    }
    return 0;
}

OctetArray& PolicyInformation::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(policyIdentifier_.doASNEncoding());
    if (policyQualifiersPresent_ && policyQualifiers_.getOctetLength() > 0)
        seq.addValue(policyQualifiers_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void PolicyInformation::setPolicyQualifiers(OctetArray& der)
{
    qlstruct::assignRaw(policyQualifiers_, der);
    // Passing an empty array removes the qualifiers from the next encoding.
    policyQualifiersPresent_ = der.getOctetLength() > 0;
}
