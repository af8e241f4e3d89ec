/*
 * Encodes and decodes an EncryptedValue SEQUENCE. Each setter stores its field's DER and raises
 * that field's public presence flag. doASNEncoding writes the present options in tag order, [0] to
 * [4], and then the encValue BIT STRING; if a stored field carries the wrong universal tag, it
 * returns an emptied encoded_. doASNDecoding reads every element but the last as a context-tagged
 * option and always takes the last element as encValue. valueHintIsDer_ records whether valueHint_
 * holds raw octets from the setter or a received OCTET STRING's DER; the encoder needs to tell
 * these apart.
 */
#include "rfc2510/stEncryptedValue.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stEncryptedValue::doASNDecoding";
}

stEncryptedValue::stEncryptedValue() = default;

// The decode result code is dropped here; a caller that needs it calls doASNDecoding itself.
stEncryptedValue::stEncryptedValue(OctetArray& der)
{
    doASNDecoding(der);
}

stEncryptedValue::~stEncryptedValue() = default;

void stEncryptedValue::setIntendedAlg(OctetArray& der)
{
    intendedAlg_ = der;
    intendedAlgPresent = 1;
}

void stEncryptedValue::setSymmAlg(OctetArray& der)
{
    symmAlg_ = der;
    symmAlgPresent = 1;
}

void stEncryptedValue::setEncSymmKey(OctetArray& der)
{
    encSymmKey_ = der;
    encSymmKeyPresent = 1;
}

void stEncryptedValue::setKeyAlg(OctetArray& der)
{
    keyAlg_ = der;
    keyAlgPresent = 1;
}

void stEncryptedValue::setValueHint(OctetArray& octets)
{
    valueHint_.setValue(octets);
    valueHintIsDer_ = false;
    valueHintPresent = 1;
}

int stEncryptedValue::setEncValue(OctetArray& bits, int unusedBits)
{
    return encValue_.setValue(bits, unusedBits);
}

OctetArray& stEncryptedValue::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    // Every failure path clears encoded_, so a caller gets an empty result instead of an earlier
    // encoding.
    auto fail = [this]() -> OctetArray& {
        encoded_.clearOctetValue();
        return encoded_;
    };
    if (!cmpsupport::addExplicitFields(seq, {{intendedAlgPresent, &intendedAlg_, 0x30, 0},
                                              {symmAlgPresent, &symmAlg_, 0x30, 1}}))
        return fail();
    // encSymmKey is stored as a universal BIT STRING; replacing its tag octet with 0x82 writes it
    // as IMPLICIT [2] with the same length and content.
    if (encSymmKeyPresent) {
        if (!cmpsupport::holdsElement(encSymmKey_, 0x03))
            return fail();
        OctetArray tagged;
        cmpsupport::retag(tagged, encSymmKey_, 0x82);
        seq.addValue(tagged);
    }
    if (!cmpsupport::addExplicitFields(seq, {{keyAlgPresent, &keyAlg_, 0x30, 3}}))
        return fail();
    // A decoded hint is a whole OCTET STRING's DER, so it is decoded back to its octets first. A
    // set hint, or DER that fails to decode, is wrapped as it stands. Either way the result goes
    // under [4] EXPLICIT.
    if (valueHintPresent) {
        qltoolkit::asnOctetString out;
        OctetArray held(valueHint_.getValue());
        if (!valueHintIsDer_ || out.doASNDecoding(held) != 0)
            out.setValue(valueHint_.getValue());
        cmpsupport::addExplicit(seq, 4, out.doASNEncoding());
    }
    // encValue is mandatory and always comes last, even when setEncValue was never called.
    seq.addValue(encValue_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stEncryptedValue::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &elements);
    if (rc != 0)
        return rc;
    // The bound i + 1 < size keeps the last element for encValue; with a single element the loop
    // does nothing.
    for (size_t i = 0; i + 1 < elements.size(); ++i) {
        unsigned char tag = elements[i].getOctetValue()[0];
        int n = cmpsupport::contextNumber(tag);
        // Universal elements before the last, and context tags numbered above 4, are skipped
        // without error.
        if (!cmpsupport::isContextTag(tag) || n > 4)
            continue;
        OctetArray value;
        if (n == 2) {
            // A peer writes encSymmKey IMPLICIT: the content is the BIT
            // STRING's content.
            cmpsupport::retag(value, elements[i], 0x03);
            qltoolkit::asnBitString check;
            // After retagging, the content must decode as a BIT STRING before it is stored.
            if ((rc = qlstruct::decodeUntagged(check, value)) != 0) {
                QL_TRACE_FROM(*this, kDecode, rc, check, "Invalid encSymmKey");
                return rc;
            }
            setEncSymmKey(value);
            continue;
        }
        // The other options are unwrapped, expecting an OCTET STRING inside [4] and a SEQUENCE
        // inside the algorithm tags.
        rc = cmpsupport::unwrap(*this, kDecode, elements[i], n == 4 ? 0x04 : 0x30, value);
        if (rc != 0)
            return rc;
        switch (n) {
        case 0: setIntendedAlg(value); break;
        case 1: setSymmAlg(value); break;
        case 3: setKeyAlg(value); break;
        default:
            // The stored hint is received DER, and valueHintIsDer_ tells the encoder to decode it
            // again instead of wrapping it twice.
            valueHint_.setValue(value);
            valueHintIsDer_ = true;
            valueHintPresent = 1;
            break;
        }
    }
    // The last element is taken as encValue even when it carries a context tag.
    rc = qlstruct::decodeUntagged(encValue_, elements.back());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, encValue_, "Invalid encValue");
        return rc;
    }
    return 0;
}
