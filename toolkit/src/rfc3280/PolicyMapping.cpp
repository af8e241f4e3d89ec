/*
 * Reads and writes a PolicyMapping, a SEQUENCE of exactly two policy OIDs, issuer domain first.
 * Each side is read with the same OID reader. Encoding writes both in that order and caches the
 * result in encoded_, whose reference the caller gets.
 */
#include "rfc3280/PolicyMapping.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "PolicyMapping::doASNDecoding";
}

PolicyMapping::PolicyMapping() = default;

PolicyMapping::PolicyMapping(OctetArray& der)
{
    doASNDecoding(der);
}

PolicyMapping::~PolicyMapping() = default;

int PolicyMapping::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, kDecode, der);
    if (rc != 0)
        return rc;
    int count = seq.count();
    if (count != 2) {
        // A mapping with one side missing must not read as a mapping.
        QL_TRACE(*this, kDecode, 3107, "invalid PolicyMapping");
        return 3107;
    }
    OctetArray first(seq.getValue(0));
    rc = qlext::readOid(*this, kDecode, first, issuerDomainPolicy_);
    if (rc != 0)
        return rc;
    OctetArray second(seq.getValue(1));
    // If the second OID fails, the issuer side keeps what was just read.
    rc = qlext::readOid(*this, kDecode, second, subjectDomainPolicy_);
    if (rc != 0)
        return rc;
    return 0;
}

OctetArray& PolicyMapping::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(issuerDomainPolicy_.doASNEncoding());
    seq.addValue(subjectDomainPolicy_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}
