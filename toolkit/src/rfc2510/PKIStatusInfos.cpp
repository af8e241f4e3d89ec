/*
 * Holds a list of DER PKIStatusInfo entries in list_. setPKIStatusInfos appends one entry,
 * encoding writes the list into encoded_ and returns it, and decoding passes the DER to list_
 * along with kDecode.
 */
#include "rfc2510/PKIStatusInfos.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "PKIStatusInfos::doASNDecoding";
}

PKIStatusInfos::PKIStatusInfos() = default;

PKIStatusInfos::PKIStatusInfos(OctetArray& der)
{
    doASNDecoding(der);
}

PKIStatusInfos::~PKIStatusInfos() = default;

OctetArray& PKIStatusInfos::setPKIStatusInfos(OctetArray& der)
{
    return list_.append(der);
}

OctetArray& PKIStatusInfos::doASNEncoding()
{
    list_.encode(encoded_);
    return encoded_;
}

int PKIStatusInfos::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, kDecode, der);
}
