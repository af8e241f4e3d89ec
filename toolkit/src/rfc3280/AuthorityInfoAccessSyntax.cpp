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
    int rc = qlext::checkWhole(*this, fn, der);
    return rc != 0 ? rc : list_.decode(*this, fn, der, false);
}

OctetArray& AuthorityInfoAccessSyntax::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void AuthorityInfoAccessSyntax::setAccessDescription(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        list_.append(der);
}
