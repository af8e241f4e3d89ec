/*
 * Encodes and decodes the PKIBody CHOICE as one context-tagged element whose tag number is the
 * body type. The confirm body, type 19, is handled apart on both paths. It is always written as a
 * fixed [19] around NULL, and on decoding it stores a bare NULL as its value. Every other type
 * wraps a stored SEQUENCE.
 */
#include "rfc2510/stPKIBody.h"

#include "ASN1/asnNull.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stPKIBody::doASNDecoding";
const int kConf = 19;
const unsigned char kNull[] = {0x05, 0x00};
} // namespace

stPKIBody::stPKIBody() = default;

stPKIBody::stPKIBody(OctetArray& der)
{
    doASNDecoding(der);
}

stPKIBody::~stPKIBody() = default;

void stPKIBody::setBodyValue(OctetArray& der, int type)
{
    value_ = der;
    type_ = type;
}

OctetArray& stPKIBody::doASNEncoding()
{
    // An out-of-range type returns encoded_ unchanged, which is an earlier encoding or an empty
    // array.
    if (type_ < 0 || type_ > 23)
        return encoded_;
    if (type_ == kConf) {
        static const unsigned char conf[] = {0xB3, 0x02, 0x05, 0x00};
        encoded_.setOctetValue(conf, 4);
        return encoded_;
    }
    // Any other body must hold a SEQUENCE; otherwise the result is emptied.
    if (!cmpsupport::holdsElement(value_, 0x30)) {
        encoded_.clearOctetValue();
        return encoded_;
    }
    // 0xA0 + type is the constructed context tag, so type 4 gives 0xA4, with the whole stored
    // SEQUENCE as its content.
    qlstruct::writeTLV(encoded_, static_cast<unsigned char>(0xA0 + type_), value_.getOctetValue(),
                       value_.getOctetLength());
    return encoded_;
}

int stPKIBody::doASNDecoding(OctetArray& der)
{
    int n;
    int rc = cmpsupport::readChoice(*this, kDecode, der, 23, &n);
    // A negative n with rc 0 is an unknown tag: the call returns 0 and keeps the previous type and
    // value.
    if (rc != 0 || n < 0)
        return rc;
    OctetArray value;
    if (n == kConf) {
        if ((rc = cmpsupport::unwrap(*this, kDecode, der, 0x05, value)) != 0)
            return rc;
        qltoolkit::asnNull null;
        if ((rc = qlstruct::decodeUntagged(null, value)) != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, null, "Invalid PKIConfirmContent");
            return rc;
        }
        // Once the NULL check passes, the two-octet NULL is stored in place of whatever the input
        // held.
        value_.setOctetValue(kNull, 2);
        type_ = kConf;
        return 0;
    }
    if ((rc = cmpsupport::checkShaped(*this, kDecode, der)) != 0)
        return rc;
    if ((rc = cmpsupport::unwrap(*this, kDecode, der, 0x30, value)) != 0)
        return rc;
    value_ = value;
    type_ = n;
    return 0;
}
