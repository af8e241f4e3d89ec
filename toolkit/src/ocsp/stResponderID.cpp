/*
 * Converts a ResponderID CHOICE between [1] or [2] explicitly tagged DER and an untagged value
 * plus a choice code. Decoding picks the expected inner tag from the outer one. Encoding picks the
 * wrapper from choice_, so choice_ must be set, by decoding or setChoiceValue, before encoding
 * writes encoded_.
 */
#include "ocsp/stResponderID.h"

#include "ASN1/asnOctetString.h"
#include "ocsp/ocspSupport.h"

namespace qltoolkit {

namespace {
const char kDecode[] = "stResponderID::doASNDecoding";
}

stResponderID::stResponderID() = default;
stResponderID::stResponderID(OctetArray& der) { doASNDecoding(der); }
stResponderID::~stResponderID() = default;

void stResponderID::setChoiceValue(OctetArray& value, _BYRESPONDERID choice)
{
    value_ = value;
    choice_ = choice;
}

int stResponderID::doASNDecoding(OctetArray& der)
{
    unsigned char tag = qlocsp::tagOf(der);
    // Any other tag returns 0 with value_ and choice_ unchanged, so only getByResponderID tells
    // this case apart from a decoded choice.
    if (tag != 0xA1 && tag != 0xA2)
        return 0;
    OctetArray inner;
    // [1] must hold a Name SEQUENCE (0x30) and [2] an OCTET STRING (0x04).
    int rc = qlocsp::unwrap(der, &inner, nullptr, tag == 0xA1 ? 0x30 : 0x04);
    if (rc != 0) {
        QL_TRACE(*this, kDecode, rc, "Invalid ResponderID");
        return rc;
    }
    qlstruct::assignRaw(value_, inner);
    choice_ = tag == 0xA1 ? BYRESPONDERID_byName : BYRESPONDERID_byKey;
    return 0;
}

OctetArray& stResponderID::doASNEncoding()
{
    if (choice_ == BYRESPONDERID_byName) {
        encoded_.clearOctetValue();
        qlocsp::wrap(encoded_, 0xA1, value_, 0x30);
    } else if (choice_ == BYRESPONDERID_byKey) {
        // The value is first made an OCTET STRING TLV here, and only then is the [2] wrapper added
        // around it.
        asnOctetString hash;
        hash.setValue(value_);
        encoded_.clearOctetValue();
        qlocsp::wrap(encoded_, 0xA2, hash.doASNEncoding(), 0x04);
    }
    return encoded_;
}

} // namespace qltoolkit
