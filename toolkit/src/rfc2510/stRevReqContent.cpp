/*
 * Keeps a revocation request as the list list_ of RevDetails DER entries. setRevReqContent appends
 * one entry per call. Encoding and decoding are handed to the list whole, which decodes under this
 * object's trace name.
 */
#include "rfc2510/stRevReqContent.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stRevReqContent::doASNDecoding";
}

stRevReqContent::stRevReqContent() = default;

stRevReqContent::stRevReqContent(OctetArray& der)
{
    doASNDecoding(der);
}

stRevReqContent::~stRevReqContent() = default;

OctetArray& stRevReqContent::setRevReqContent(OctetArray& der)
{
    return list_.append(der);
}

OctetArray& stRevReqContent::doASNEncoding()
{
    list_.encode(encoded_);
    return encoded_;
}

int stRevReqContent::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, kDecode, der);
}
