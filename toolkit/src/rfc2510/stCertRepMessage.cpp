/*
 * Holds a CertRepMessage as DER pieces: caPubs, written only when its flag is set, and the
 * response list, written as it was stored. Decoding tells the two apart by whether the first
 * element carries context tag [1].
 */
#include "rfc2510/stCertRepMessage.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stCertRepMessage::doASNDecoding";
}

stCertRepMessage::stCertRepMessage() = default;

stCertRepMessage::stCertRepMessage(OctetArray& der)
{
    // The decode code is discarded, so a caller that must know whether the DER was read calls
    // doASNDecoding itself.
    doASNDecoding(der);
}

stCertRepMessage::~stCertRepMessage() = default;

void stCertRepMessage::setCaPubs(OctetArray& der)
{
    caPubs_ = der;
    caPubsPresent = 1;
}

void stCertRepMessage::setResponse(OctetArray& der)
{
    response_ = der;
}

OctetArray& stCertRepMessage::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    if (!cmpsupport::addExplicitFields(seq, {{caPubsPresent, &caPubs_, 0x30, 1}})) {
        encoded_.clearOctetValue();
        return encoded_;
    }
    seq.addValue(response_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stCertRepMessage::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &elements);
    if (rc != 0)
        return rc;
    if ((rc = cmpsupport::checkShaped(*this, kDecode, elements[0])) != 0)
        return rc;
    unsigned char tag = elements[0].getOctetValue()[0];
    // Without [1], the first element is the response list and any later elements are not read.
    if (!cmpsupport::isContextTag(tag) || cmpsupport::contextNumber(tag) != 1) {
        response_ = elements[0];
        return 0;
    }
    // caPubs is optional, the response list is not.
    if (elements.size() < 2) {
        QL_TRACE(*this, kDecode, 3107, "Invalid Sequence Count");
        return 3107;
    }
    OctetArray caPubs;
    if ((rc = cmpsupport::unwrap(*this, kDecode, elements[0], 0x30, caPubs)) != 0)
        return rc;
    // setCaPubs also raises caPubsPresent, so a decoded message encodes its caPubs again.
    setCaPubs(caPubs);
    response_ = elements[1];
    return 0;
}
