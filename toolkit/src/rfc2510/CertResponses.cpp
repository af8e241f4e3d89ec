/*
 * Each method forwards to list_: setCertResponses appends, doASNEncoding writes into encoded_ and
 * returns it, and doASNDecoding passes this object and kDecode so that a failure is traced here.
 */
#include "rfc2510/CertResponses.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "CertResponses::doASNDecoding";
}

CertResponses::CertResponses() = default;

CertResponses::CertResponses(OctetArray& der)
{
    doASNDecoding(der);
}

CertResponses::~CertResponses() = default;

void CertResponses::setCertResponses(OctetArray& der)
{
    list_.append(der);
}

OctetArray& CertResponses::doASNEncoding()
{
    list_.encode(encoded_);
    return encoded_;
}

int CertResponses::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, kDecode, der);
}
