/*
 * Reads and writes a PolicyQualifierInfo: an OID and an optional qualifier kept as raw DER,
 * whatever its type. Encoding leaves the qualifier out when it is empty, so a qualifier-less
 * decode encodes back to a one-element SEQUENCE. The result is cached in encoded_.
 */
#include "rfc3280/PolicyQualifierInfo.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "PolicyQualifierInfo::doASNDecoding";
}

PolicyQualifierInfo::PolicyQualifierInfo() = default;

PolicyQualifierInfo::PolicyQualifierInfo(OctetArray& der)
{
    doASNDecoding(der);
}

PolicyQualifierInfo::~PolicyQualifierInfo() = default;

void PolicyQualifierInfo::setQualifier(OctetArray& der)
{
    qlstruct::assignRaw(qualifier_, der);
}

int PolicyQualifierInfo::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, kDecode, der);
    if (rc != 0)
        return rc;
    int count = seq.count();
    if (count < 1 || count > 2) {
        QL_TRACE(*this, kDecode, 3107, "invalid PolicyQualifierInfo");
        return 3107;
    }
    OctetArray first(seq.getValue(0));
    rc = qlext::readOid(*this, kDecode, first, policyQualifierId_);
    if (rc != 0)
        return rc;
    // Clearing when the element is absent keeps a qualifier from an earlier decode out of this
    // one.
    if (count == 2)
        qlstruct::assignRaw(qualifier_, seq.getValue(1));
    else
        qualifier_.clearOctetValue();
    return 0;
}

OctetArray& PolicyQualifierInfo::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(policyQualifierId_.doASNEncoding());
    if (qualifier_.getOctetLength() > 0)
        seq.addValue(qualifier_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}
