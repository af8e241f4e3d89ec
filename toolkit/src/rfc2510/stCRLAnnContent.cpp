/*
 * Keeps an announcement's CRLs in a CountedList: setCRLAnnContent appends one, doASNEncoding
 * writes the whole list into encoded_, and doASNDecoding refills it from DER, recording any
 * failure on this object under kDecode. The DER constructor drops the decoding result.
 */
#include "rfc2510/stCRLAnnContent.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stCRLAnnContent::doASNDecoding";
}

stCRLAnnContent::stCRLAnnContent() = default;

stCRLAnnContent::stCRLAnnContent(OctetArray& der)
{
    doASNDecoding(der);
}

stCRLAnnContent::~stCRLAnnContent() = default;

OctetArray& stCRLAnnContent::setCRLAnnContent(OctetArray& der)
{
    return list_.append(der);
}

OctetArray& stCRLAnnContent::doASNEncoding()
{
    list_.encode(encoded_);
    return encoded_;
}

int stCRLAnnContent::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, kDecode, der);
}
