/*
 * Stores a message's header and body as DER and joins them into a two-element SEQUENCE, or splits
 * one back. Neither part is checked here. Encoding writes both in order even when empty, and
 * decoding takes the first two elements by position.
 */
#include "rfc2510/stProtectedPart.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stProtectedPart::doASNDecoding";
}

stProtectedPart::stProtectedPart() = default;

stProtectedPart::stProtectedPart(OctetArray& der)
{
    doASNDecoding(der);
}

stProtectedPart::~stProtectedPart() = default;

void stProtectedPart::setHeader(OctetArray& der)
{
    header_ = der;
}

void stProtectedPart::setBody(OctetArray& der)
{
    body_ = der;
}

OctetArray& stProtectedPart::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(header_);
    seq.addValue(body_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stProtectedPart::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 2, &elements);
    if (rc != 0)
        return rc;
    header_ = elements[0];
    body_ = elements[1];
    return 0;
}
