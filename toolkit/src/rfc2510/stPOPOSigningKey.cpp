/*
 * Reads and writes POPOSigningKey: an optional poposkInput, the algorithm DER and the signature
 * BIT STRING. The input is kept as a SEQUENCE, moved under tag 0xA0 when written and moved back to
 * 0x30 when read. setAlgorithmIdentifier builds the algorithm DER from an OID text; decoding
 * stores the received algorithm DER without touching algorithmIdentifier_.
 */
#include "rfc2510/stPOPOSigningKey.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

stPOPOSigningKey::stPOPOSigningKey() = default;

stPOPOSigningKey::stPOPOSigningKey(OctetArray& der)
{
    doASNDecoding(der);
}

stPOPOSigningKey::~stPOPOSigningKey() = default;

void stPOPOSigningKey::setPoposkInput(OctetArray& der)
{
    poposkInput_ = der;
    poposkInputPresent = 1;
}

OctetArray& stPOPOSigningKey::setAlgorithmIdentifier(const char* oid)
{
    algorithmIdentifier_.setAlgorithm(oid);
    // algorithm_ is what encoding writes, so it must be set through here or by decoding.
    qlstruct::assignRaw(algorithm_, algorithmIdentifier_.doASNEncoding());
    return algorithm_;
}

int stPOPOSigningKey::setSignature(OctetArray& bits, int unusedBits)
{
    return signature_.setValue(bits, unusedBits);
}

OctetArray& stPOPOSigningKey::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    if (poposkInputPresent) {
        if (!cmpsupport::holdsElement(poposkInput_, 0x30)) {
            encoded_.clearOctetValue();
            return encoded_;
        }
        OctetArray tagged;
        // Under IMPLICIT [0] the SEQUENCE tag is replaced and the content is kept.
        cmpsupport::retag(tagged, poposkInput_, 0xA0);
        seq.addValue(tagged);
    }
    seq.addValue(algorithm_);
    seq.addValue(signature_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stPOPOSigningKey::doASNDecoding(OctetArray& der)
{
    // The failures are only returned; the trace goes nowhere.
    CToolkitBase scratch;
    const char fn[] = "stPOPOSigningKey::doASNDecoding";
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(scratch, fn, der, 2, &elements);
    if (rc != 0)
        return rc;
    size_t first = 0;
    // The first element is taken as the optional input only when there are exactly three elements.
    if (elements.size() == 3) {
        rc = cmpsupport::checkShaped(scratch, fn, elements[0]);
        if (rc != 0)
            return rc;
        unsigned char tag = elements[0].getOctetValue()[0];
        if (!cmpsupport::isContextTag(tag))
            return 5000;
        if (cmpsupport::contextNumber(tag) == 0) {
            OctetArray input;
            cmpsupport::retag(input, elements[0], 0x30);
            setPoposkInput(input);
            first = 1;
        }
    }
    qlstruct::assignRaw(algorithm_, elements[first]);
    return qlstruct::decodeUntagged(signature_, elements[first + 1]);
}
