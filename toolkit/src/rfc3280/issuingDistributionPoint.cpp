#include "rfc3280/issuingDistributionPoint.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "issuingDistributionPoint::doASNDecoding";
}

issuingDistributionPoint::issuingDistributionPoint()
{
    indirectCRL_.setBooleanValue(false);
}

issuingDistributionPoint::issuingDistributionPoint(OctetArray& der)
    : issuingDistributionPoint()
{
    doASNDecoding(der);
}

issuingDistributionPoint::~issuingDistributionPoint() = default;

int issuingDistributionPoint::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    int rc = seq.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, seq, "invalid input data");
        return rc;
    }
    int n = seq.contentLength() > 0 ? seq.getCount() : 0;
    // A count that stopped at two zero bytes would hide the fields behind them.
    if (n > 0 && qlstruct::checkElements(*this, kDecode, seq) != 0)
        return 5001;
    for (int i = 0; i < n; ++i) {
        OctetArray element(seq.getValue(i));
        qltoolkit::asnTypeValue any;
        rc = any.doASNDecoding(element);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, any, "invalid element");
            return rc;
        }
        if (any.getTaggedType() != qltoolkit::ASN_CONTEXT_READ)
            continue;
        if (any.getTaggedNumber() == 0) {
            // The content after the [0] header, whatever the length form.
            qlstruct::assignRaw(distributionPoint_, any.getObjectValue());
            distributionPointPresent_ = true;
        } else if (any.getTaggedNumber() == 4) {
            OctetArray inner(any.getObjectValue());
            if (any.getASNType() == 0xA0) {
                rc = indirectCRL_.doASNDecoding(inner);
                if (rc != 0) {
                    QL_TRACE_FROM(*this, kDecode, rc, indirectCRL_, "invalid indirectCRL");
                    return rc;
                }
            } else {
                // The IMPLICIT form of RFC 5280: the content is the BOOLEAN's.
                indirectCRL_.setValue(inner);
            }
            indirectCRLPresent_ = true;
        }
    }
    return 0;
}

OctetArray& issuingDistributionPoint::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    if (distributionPointPresent_ && distributionPoint_.getOctetLength() > 0) {
        OctetArray wrapped;
        qlstruct::writeTLV(wrapped, 0xA0, distributionPoint_.getOctetValue(),
                           distributionPoint_.getOctetLength());
        seq.addValue(wrapped);
    }
    if (indirectCRLPresent_) {
        qltoolkit::asnBoolean flag(indirectCRL_);
        flag.setTaggedType(qltoolkit::ASN_EXPLICIT, 4);
        seq.addValue(flag.doASNEncoding());
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void issuingDistributionPoint::setDistributionPointName(OctetArray& der)
{
    if (der.getOctetLength() <= 0)
        return;
    qlstruct::assignRaw(distributionPoint_, der);
    distributionPointPresent_ = true;
}

void issuingDistributionPoint::setIndirectCRL(bool indirect)
{
    indirectCRL_.setBooleanValue(indirect);
    indirectCRLPresent_ = true;
}
