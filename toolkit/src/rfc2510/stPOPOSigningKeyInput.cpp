/*
 * Holds a POPOSigningKeyInput as a choice value with its alternative number plus the public key
 * DER, and converts it to and from a SEQUENCE. Decoding splits the SEQUENCE and sorts its first
 * element by tag byte. Encoding writes the sender inside explicit [0], or the MAC SEQUENCE as it
 * is, and then the key.
 */
#include "rfc2510/stPOPOSigningKeyInput.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stPOPOSigningKeyInput::doASNDecoding";
}

stPOPOSigningKeyInput::stPOPOSigningKeyInput() = default;

stPOPOSigningKeyInput::stPOPOSigningKeyInput(OctetArray& der)
{
    doASNDecoding(der);
}

stPOPOSigningKeyInput::~stPOPOSigningKeyInput() = default;

void stPOPOSigningKeyInput::setChoiceValue(OctetArray& der, int alternative)
{
    choiceValue_ = der;
    choiceType_ = alternative;
}

void stPOPOSigningKeyInput::setPublicKey(OctetArray& der)
{
    publicKey_ = der;
}

OctetArray& stPOPOSigningKeyInput::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    // An alternative 0 with an empty value, or any alternative other than 0 and 1, writes no first
    // element, so the SEQUENCE holds the key alone.
    if (choiceType_ == 0 && choiceValue_.getOctetLength() > 0)
        cmpsupport::addExplicit(seq, 0, choiceValue_);
    else if (choiceType_ == 1)
        seq.addValue(choiceValue_);
    seq.addValue(publicKey_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stPOPOSigningKeyInput::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 2, &elements);
    if (rc != 0)
        return rc;
    publicKey_ = elements[1];
    cmpsupport::Tlv t;
    cmpsupport::firstTlv(elements[0], &t);
    // A 0x30 first element is the PKMACValue SEQUENCE and is kept whole. For 0xA0 only the content
    // is kept, so encoding can wrap it in [0] again.
    if (t.tag == 0x30) {
        setChoiceValue(elements[0], 1);
    } else if (t.tag == 0xA0) {
        // The sender: the GeneralName with its own tag inside [0].
        OctetArray sender(t.content, t.contentLength);
        setChoiceValue(sender, 0);
    }
    return 0;
}
