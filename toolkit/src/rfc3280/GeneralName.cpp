/*
 * Decodes a GeneralName by reading its outer TLV and accepting only a context tag numbered 0 to 8.
 * The value class for that alternative then reads the whole input. The content is held under its
 * universal tag from kUniversal, or for [4] the inner Name is held, and choice_ becomes the tag
 * number plus one. Encoding swaps the universal tag back for the context tag and overwrites value_
 * with the result.
 */
#include "rfc3280/GeneralName.h"

#include "ASN1/asnIA5String.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnOctetString.h"
#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {

const char kDecode[] = "GeneralName::doASNDecoding";

// Universal tag of the held form, by context tag number.
const unsigned char kUniversal[9] = {0x30, 0x16, 0x16, 0x30, 0x30, 0x30, 0x16, 0x04, 0x06};

// Reads the whole input with the value class of the chosen form, so that
// the form's own reader judges it.
template <class T>
int readWith(CToolkitBase& self, OctetArray& der)
{
    T v;
    int rc = v.doASNDecoding(der);
    if (rc != 0)
        QL_TRACE_FROM(self, kDecode, rc, v, "invalid input data");
    return rc;
}

} // namespace

GeneralName::GeneralName() = default;

GeneralName::GeneralName(OctetArray& der)
{
    doASNDecoding(der);
}

GeneralName::~GeneralName() = default;

int GeneralName::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnTypeValue any;
    int rc = qlext::readAny(*this, kDecode, der, any);
    if (rc != 0)
        return rc;
    unsigned char tag = static_cast<unsigned char>(any.getType_t());
    // Tag numbers above 8 are rejected here, before number is used as an index into the nine-entry
    // kUniversal.
    if (!qlext::isContextTag(tag) || any.getTaggedNumber() > 8) {
        QL_TRACE(*this, kDecode, 5002, "Invalid GeneralName Value");
        return 5002;
    }
    int number = any.getTaggedNumber();
    switch (number) {
    case 0:
    case 3:
    case 4:
    case 5:
        rc = readWith<qltoolkit::asnSequence>(*this, der);
        break;
    case 1:
    case 2:
    case 6:
        rc = readWith<qltoolkit::asnIA5String>(*this, der);
        break;
    case 7:
        rc = readWith<qltoolkit::asnOctetString>(*this, der);
        break;
    // Only tag number 8, registeredID, reaches this branch, since larger numbers were rejected
    // above.
    default:
        rc = readWith<qltoolkit::asnObjectIdentifier>(*this, der);
        break;
    }
    if (rc != 0)
        return rc;

    OctetArray held;
    if (number == 4) {
        // [4] is explicit: its content is the Name, one whole TLV.
        qltoolkit::asnTypeValue name;
        OctetArray inner(any.getObjectValue());
        rc = qlext::readAny(*this, kDecode, inner, name);
        if (rc != 0)
            return rc;
        qlext::retag(held, 0x30, name.getObjectValue());
    } else {
        // Example: [2] 82 03 plus three octets is held as 16 03 plus the same octets, and choice_
        // becomes 3 (dNSName).
        qlext::retag(held, kUniversal[number], any.getObjectValue());
    }
    qlstruct::assignRaw(value_, held);
    choice_ = number + 1;
    return 0;
}

OctetArray& GeneralName::doASNEncoding()
{
    if (choice_ < otherName || choice_ > registeredID)
        return value_;
    int number = choice_ - 1;
    OctetArray tagged;
    // The held Name is kept whole, as the content of a constructed [4] (0xA4).
    if (choice_ == directoryName) {
        qlstruct::writeTLV(tagged, 0xA4, value_.getOctetValue(), value_.getOctetLength());
    } else {
        // Implicit tagging keeps the constructed bit of the held form.
        unsigned char tag = static_cast<unsigned char>(
            (kUniversal[number] == 0x30 ? 0xA0 : 0x80) + number);
        unsigned char held = 0;
        int header = 0, total = 0;
        // firstTLV gives the held value's header length, and the content after it (total minus
        // header octets) is rewritten under the context tag. For example, held 16 03 plus three
        // octets with number 2 gives tag 0x80+2 = 0x82, so 82 03 plus the same octets; with no
        // readable TLV, an empty tagged value is written.
        if (qlext::firstTLV(value_.getOctetValue(), value_.getOctetLength(), &held, &header, &total))
            qlstruct::writeTLV(tagged, tag, value_.getOctetValue() + header, total - header);
        else
            qlstruct::writeTLV(tagged, tag, nullptr, 0);
    }
    qlstruct::assignRaw(value_, tagged);
    return value_;
}

// The value is taken as the held form for id, and encoding later picks the tag from id alone.
void GeneralName::setChoiceValue(OctetArray& value, generalName_IDENTIFIER id)
{
    qlstruct::assignRaw(value_, value);
    choice_ = id;
}
