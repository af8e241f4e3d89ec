/*
 * Decodes the SEQUENCE OF into a DerList of element DER through the shared list reader and encodes
 * it back under tag 0x30. The entries themselves are neither decoded nor checked here.
 */
#include "rfc3280/AuthorityInfoAccessSyntax.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

AuthorityInfoAccessSyntax::AuthorityInfoAccessSyntax() = default;

AuthorityInfoAccessSyntax::AuthorityInfoAccessSyntax(OctetArray& der)
{
    doASNDecoding(der);
}

AuthorityInfoAccessSyntax::~AuthorityInfoAccessSyntax() = default;

int AuthorityInfoAccessSyntax::doASNDecoding(OctetArray& der)
{
    const char* fn = "AuthorityInfoAccessSyntax::doASNDecoding";
    return qlext::decodeList(*this, fn, der, list_);
}

OctetArray& AuthorityInfoAccessSyntax::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void AuthorityInfoAccessSyntax::setAccessDescription(OctetArray& der)
{
    // An empty buffer is ignored, so no zero-length entry reaches the list or the encoding.
    if (der.getOctetLength() > 0)
        list_.append(der);
}
