/*
 * Builds and reads the PKIMessage SEQUENCE: header and body are stored and written as the DER they
 * are given. protection and extraCerts follow under explicit tags [0] and [1] when their public
 * flags are set. Decoding reads at most two optional elements after the body. It checks that the
 * protection reads as a BIT STRING and stores each content through its setter, so the flag is set.
 */
#include "rfc2510/stPKIMessage.h"

#include "ASN1/asnBitString.h"
#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stPKIMessage::doASNDecoding";
}

stPKIMessage::stPKIMessage() = default;

stPKIMessage::stPKIMessage(OctetArray& der)
{
    doASNDecoding(der);
}

stPKIMessage::~stPKIMessage() = default;

void stPKIMessage::setHeader(OctetArray& der)
{
    header_ = der;
}

void stPKIMessage::setBody(OctetArray& der)
{
    body_ = der;
}

void stPKIMessage::setProtection(OctetArray& der)
{
    protection_ = der;
    protectionPresent = 1;
}

void stPKIMessage::setExtraCerts(OctetArray& der)
{
    extraCerts_ = der;
    extraCertsPresent = 1;
}

OctetArray& stPKIMessage::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(header_);
    seq.addValue(body_);
    // protection must be a BIT STRING (0x03) and extraCerts a SEQUENCE; either one of another kind
    // empties the whole encoding.
    if (!cmpsupport::addExplicitFields(seq, {{protectionPresent, &protection_, 0x03, 0},
                                              {extraCertsPresent, &extraCerts_, 0x30, 1}})) {
        encoded_.clearOctetValue();
        return encoded_;
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stPKIMessage::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 2, &elements);
    if (rc != 0)
        return rc;
    header_ = elements[0];
    body_ = elements[1];
    // Only elements 2 and 3 are looked at; any further ones are not read.
    for (size_t i = 2; i < elements.size() && i < 4; ++i) {
        static const unsigned char universals[] = {0x03, 0x30};
        int n;
        OctetArray value;
        if ((rc = cmpsupport::readTagged(*this, kDecode, elements[i], 1, universals, &n, value)) != 0)
            return rc;
        if (n < 0)
            continue;
        if (n == 0) {
            // The BIT STRING is decoded only as a check; the stored protection stays the full DER
            // value.
            qltoolkit::asnBitString bits;
            if ((rc = qlstruct::decodeUntagged(bits, value)) != 0) {
                QL_TRACE_FROM(*this, kDecode, rc, bits, "Invalid protection");
                return rc;
            }
            setProtection(value);
        } else {
            setExtraCerts(value);
        }
    }
    return 0;
}
