/*
 * Keeps a GenMsgContent as a list of item DER. setGenMsgContent appends one item and returns what
 * list_ gives back. Encoding and decoding both go to list_, which traces decode errors under this
 * class's name.
 */
#include "rfc2510/stGenMsgContent.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stGenMsgContent::doASNDecoding";
}

stGenMsgContent::stGenMsgContent() = default;

stGenMsgContent::stGenMsgContent(OctetArray& der)
{
    doASNDecoding(der);
}

stGenMsgContent::~stGenMsgContent() = default;

OctetArray& stGenMsgContent::setGenMsgContent(OctetArray& der)
{
    return list_.append(der);
}

OctetArray& stGenMsgContent::doASNEncoding()
{
    list_.encode(encoded_);
    return encoded_;
}

int stGenMsgContent::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, kDecode, der);
}
