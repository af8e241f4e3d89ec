/*
 * Reads and writes the POPOPrivKey CHOICE. The value is stored under its universal tag together
 * with the number of its alternative, and encoding swaps in the context tag 0x80 + alternative.
 * Decoding finds the alternative, takes the value back under the INTEGER or BIT STRING tag and
 * checks that it reads before storing it.
 */
#include "rfc2510/stPOPOPrivKey.h"

#include "ASN1/asnBitString.h"
#include "ASN1/asnInteger.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stPOPOPrivKey::doASNDecoding";
}

stPOPOPrivKey::stPOPOPrivKey() = default;

stPOPOPrivKey::stPOPOPrivKey(OctetArray& der)
{
    doASNDecoding(der);
}

stPOPOPrivKey::~stPOPOPrivKey() = default;

void stPOPOPrivKey::setpopoPrivKeyValue(OctetArray& der, int alternative)
{
    value_ = der;
    alternative_ = alternative;
}

OctetArray& stPOPOPrivKey::doASNEncoding()
{
    if (alternative_ < 0 || alternative_ > 2)
        return encoded_;
    // For example dhMAC, alternative 2, is written with tag 0x82 over the stored BIT STRING's
    // content.
    cmpsupport::retag(encoded_, value_, static_cast<unsigned char>(0x80 + alternative_));
    return encoded_;
}

int stPOPOPrivKey::doASNDecoding(OctetArray& der)
{
    int n;
    int rc = cmpsupport::readChoice(*this, kDecode, der, 2, &n);
    // With n negative and rc 0, 0 is returned and nothing is stored.
    if (rc != 0 || n < 0)
        return rc;
    OctetArray value;
    if ((rc = cmpsupport::unwrap(*this, kDecode, der, n == 1 ? 0x02 : 0x03, value)) != 0)
        return rc;
    if (n == 1) {
        qltoolkit::asnInteger check;
        rc = qlstruct::decodeUntagged(check, value);
        if (rc != 0)
            QL_TRACE_FROM(*this, kDecode, rc, check, "Invalid subsequentMessage");
    } else {
        qltoolkit::asnBitString check;
        rc = qlstruct::decodeUntagged(check, value);
        if (rc != 0)
            QL_TRACE_FROM(*this, kDecode, rc, check, "Invalid BIT STRING");
    }
    if (rc != 0)
        return rc;
    setpopoPrivKeyValue(value, n);
    return 0;
}
