/*
 * Keeps a SEQUENCE OF elements as DER in a LastIndexList. Appends add one and return what append
 * returns, encoding rewrites encoded_, and a failed decode is traced on this object, labelled with
 * kDecode.
 */
#include "rfc2510/CertifiedKeyPairs.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "CertifiedKeyPairs::doDecoding";
}

CertifiedKeyPairs::CertifiedKeyPairs() = default;

CertifiedKeyPairs::CertifiedKeyPairs(OctetArray& der)
{
    doASNDecoding(der);
}

CertifiedKeyPairs::~CertifiedKeyPairs() = default;

OctetArray& CertifiedKeyPairs::setCertifiedKeyPairs(OctetArray& der)
{
    return list_.append(der);
}

OctetArray& CertifiedKeyPairs::doASNEncoding()
{
    list_.encode(encoded_);
    return encoded_;
}

int CertifiedKeyPairs::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, kDecode, der);
}
