#include "rfc3280/DistributionPoint.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "DistributionPoint::doASNDecoding";
}

DistributionPoint::DistributionPoint() = default;

DistributionPoint::DistributionPoint(OctetArray& der)
{
    doASNDecoding(der);
}

DistributionPoint::~DistributionPoint() = default;

int DistributionPoint::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, kDecode, der);
    if (rc != 0) {
        // A distribution point that cannot be read is an error: taking it
        // for an empty one would hide where the CRL is.
        QL_TRACE(*this, kDecode, 3107, "invalid DistributionPoint");
        return 3107;
    }
    int count = seq.count();
    distributionPointPresent_ = false;
    reasonsPresent_ = false;
    cRLIssuerPresent_ = false;
    distributionPoint_.clearOctetValue();
    reasons_.clearOctetValue();
    cRLIssuer_.clearOctetValue();
    for (int i = 0; i < count; ++i) {
        OctetArray element(seq.getValue(i));
        qltoolkit::asnTypeValue any;
        rc = qlext::readAny(*this, kDecode, element, any);
        if (rc != 0)
            return rc;
        if (!qlext::isContextTag(static_cast<unsigned char>(any.getType_t())))
            continue;
        OctetArray& content = any.getObjectValue();
        switch (any.getTaggedNumber()) {
        case 0:
            qlstruct::assignRaw(distributionPoint_, content);
            distributionPointPresent_ = true;
            break;
        case 1:
            qlstruct::assignRaw(reasons_, element);
            reasonsPresent_ = true;
            break;
        case 2: {
            // One SEQUENCE filling [2] is the list as this toolkit writes
            // it. Otherwise the content is the list's own content: the
            // names themselves (RFC 5280), or, for the [2] BOOLEAN of an
            // issuing distribution point read with this class, its byte.
            unsigned char tag = 0;
            int header = 0, total = 0;
            if (qlext::firstTLV(content.getOctetValue(), content.getOctetLength(), &tag, &header, &total) &&
                tag == 0x30 && total == content.getOctetLength())
                qlstruct::assignRaw(cRLIssuer_, content);
            else
                qlext::retag(cRLIssuer_, 0x30, content);
            cRLIssuerPresent_ = true;
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

OctetArray& DistributionPoint::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    OctetArray wrapped;
    if (distributionPointPresent_ && distributionPoint_.getOctetLength() > 0) {
        qlstruct::writeTLV(wrapped, 0xA0, distributionPoint_.getOctetValue(),
                           distributionPoint_.getOctetLength());
        seq.addValue(wrapped);
    }
    if (reasonsPresent_ && reasons_.getOctetLength() > 0) {
        // The BIT STRING as a universal TLV inside [1], whether the
        // reasons were received with implicit (81) or explicit (A1) tagging.
        qltoolkit::asnTypeValue any;
        OctetArray universal;
        if (any.doASNDecoding(reasons_) == 0) {
            if (any.getType_t() == 0xA1) {
                qltoolkit::asnTypeValue inner;
                if (inner.doASNDecoding(any.getObjectValue()) == 0)
                    qlext::retag(universal, 0x03, inner.getObjectValue());
            } else {
                qlext::retag(universal, 0x03, any.getObjectValue());
            }
        }
        if (universal.getOctetLength() > 0) {
            qlstruct::writeTLV(wrapped, 0xA1, universal.getOctetValue(), universal.getOctetLength());
            seq.addValue(wrapped);
        }
    }
    if (cRLIssuerPresent_ && cRLIssuer_.getOctetLength() > 0) {
        qlstruct::writeTLV(wrapped, 0xA2, cRLIssuer_.getOctetValue(), cRLIssuer_.getOctetLength());
        seq.addValue(wrapped);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void DistributionPoint::setDistributionPoint(OctetArray& der)
{
    qlstruct::assignRaw(distributionPoint_, der);
    distributionPointPresent_ = true;
}

void DistributionPoint::setReasons(OctetArray& der)
{
    qlstruct::assignRaw(reasons_, der);
    reasonsPresent_ = true;
}

void DistributionPoint::setCRLIssuer(OctetArray& der)
{
    qlstruct::assignRaw(cRLIssuer_, der);
    cRLIssuerPresent_ = true;
}
