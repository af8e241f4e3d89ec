/*
 * Keeps a GenRepContent the same way, as items appended to list_. The setter discards what the
 * append returns, and list_ writes or reads the whole list, tracing decode errors under this
 * class's name.
 */
#include "rfc2510/stGenRepContent.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stGenRepContent::doASNDecoding";
}

stGenRepContent::stGenRepContent() = default;

stGenRepContent::stGenRepContent(OctetArray& der)
{
    doASNDecoding(der);
}

stGenRepContent::~stGenRepContent() = default;

void stGenRepContent::setGenRepContent(OctetArray& der)
{
    list_.append(der);
}

OctetArray& stGenRepContent::doASNEncoding()
{
    list_.encode(encoded_);
    return encoded_;
}

int stGenRepContent::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, kDecode, der);
}
