#include "rfc3280/AuthorityInfoAccessSyntax.h"

using qltoolkit::OctetArray;

AuthorityInfoAccessSyntax::AuthorityInfoAccessSyntax() = default;

AuthorityInfoAccessSyntax::AuthorityInfoAccessSyntax(OctetArray& der)
{
    doASNDecoding(der);
}

AuthorityInfoAccessSyntax::~AuthorityInfoAccessSyntax() = default;

int AuthorityInfoAccessSyntax::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, "AuthorityInfoAccessSyntax::doASNDecoding", der, false);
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
