/*
 * Forwards to list_: setCertificates appends one DER element, doASNEncoding rewrites encoded_ on
 * each call, and doASNDecoding traces failures into this object under kDecode.
 */
#include "rfc2510/Certificates.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "Certificates::doASNDecoding";
}

Certificates::Certificates() = default;

Certificates::Certificates(OctetArray& der)
{
    doASNDecoding(der);
}

Certificates::~Certificates() = default;

void Certificates::setCertificates(OctetArray& der)
{
    list_.append(der);
}

OctetArray& Certificates::doASNEncoding()
{
    list_.encode(encoded_);
    return encoded_;
}

int Certificates::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, kDecode, der);
}
