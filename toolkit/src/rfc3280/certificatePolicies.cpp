/*
 * Decoding and encoding are handed to the DerList. qlext::decodeList fills list_ from the DER,
 * doASNEncoding wraps the entries under tag 0x30 into encoded_, and appending an empty value does
 * nothing.
 */
#include "rfc3280/certificatePolicies.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

certificatePolicies::certificatePolicies() = default;

certificatePolicies::certificatePolicies(OctetArray& der)
{
    doASNDecoding(der);
}

certificatePolicies::~certificatePolicies() = default;

int certificatePolicies::doASNDecoding(OctetArray& der)
{
    const char* fn = "certificatePolicies::doASNDecoding";
    return qlext::decodeList(*this, fn, der, list_);
}

OctetArray& certificatePolicies::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void certificatePolicies::setPolicyInformations(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        list_.append(der);
}
