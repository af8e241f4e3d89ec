/*
 * Keeps one ProofOfPossession alternative as a number 0 to 3 together with the DER found inside
 * its tag, and converts between that pair and the tagged form. Decoding reads a single choice,
 * then strips or replaces the outer tag depending on the alternative, and stores the inner value.
 * Encoding reverses this: it writes the fixed [0] NULL, retags a SEQUENCE as [1], or wraps the
 * stored element in [2] or [3].
 */
#include "rfc2510/stProofOfPossession.h"

#include "ASN1/asnNull.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stProofOfPossession::doASNDecoding";
}

stProofOfPossession::stProofOfPossession() = default;

stProofOfPossession::stProofOfPossession(OctetArray& der)
{
    doASNDecoding(der);
}

stProofOfPossession::~stProofOfPossession() = default;

void stProofOfPossession::setProofOfPossessionValue(OctetArray& der, int alternative)
{
    value_ = der;
    alternative_ = alternative;
}

OctetArray& stProofOfPossession::doASNEncoding()
{
    cmpsupport::Tlv t;
    switch (alternative_) {
    case 0: {
        // raVerified always encodes as [0] holding a NULL, whatever value_ holds.
        static const unsigned char raVerified[] = {0xA0, 0x02, 0x05, 0x00};
        encoded_.setOctetValue(raVerified, 4);
        break;
    }
    case 1:
        // The stored SEQUENCE's tag byte is replaced by 0xA1 to make the IMPLICIT [1]. Decoding
        // does the reverse by putting 0x30 back.
        if (cmpsupport::holdsElement(value_, 0x30))
            cmpsupport::retag(encoded_, value_, 0xA1);
        else
            encoded_.clearOctetValue();
        break;
    case 2:
    case 3:
        // The POPOPrivKey must start with a SEQUENCE or a context tag. It is wrapped in a
        // constructed tag computed as 0xA0 plus the alternative, so alternative 3 gives 0xA3.
        if (cmpsupport::firstTlv(value_, &t) && (t.tag == 0x30 || cmpsupport::isContextTag(t.tag)))
            qlstruct::writeTLV(encoded_, static_cast<unsigned char>(0xA0 + alternative_),
                               value_.getOctetValue(), value_.getOctetLength());
        else
            encoded_.clearOctetValue();
        break;
    default:
        break;
    }
    return encoded_;
}

int stProofOfPossession::doASNDecoding(OctetArray& der)
{
    int n;
    int rc = cmpsupport::readChoice(*this, kDecode, der, 3, &n);
    // An n below zero with rc 0 returns 0 but leaves value_ and alternative_ as they were.
    if (rc != 0 || n < 0)
        return rc;
    OctetArray value;
    if (n == 0) {
        if ((rc = cmpsupport::unwrap(*this, kDecode, der, 0x05, value)) != 0)
            return rc;
        qltoolkit::asnNull null;
        if ((rc = qlstruct::decodeUntagged(null, value)) != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, null, "Invalid raVerified");
            return rc;
        }
        static const unsigned char kNull[] = {0x05, 0x00};
        // Once the NULL has been checked, the stored value is always the two-byte universal NULL,
        // whatever bytes arrived.
        value.setOctetValue(kNull, 2);
    } else if (n == 1) {
        cmpsupport::retag(value, der, 0x30);
    } else {
        if ((rc = cmpsupport::checkShaped(*this, kDecode, der)) != 0)
            return rc;
        // The POPOPrivKey keeps its own context tag, which tells its
        // alternatives apart.
        cmpsupport::Tlv t;
        cmpsupport::firstTlv(der, &t);
        value.setOctetValue(t.content, t.contentLength);
    }
    setProofOfPossessionValue(value, n);
    return 0;
}
