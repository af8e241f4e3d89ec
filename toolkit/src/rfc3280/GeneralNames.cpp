#include "rfc3280/GeneralNames.h"

using qltoolkit::OctetArray;

GeneralNames::GeneralNames() = default;

GeneralNames::GeneralNames(OctetArray& der)
{
    doASNDecoding(der);
}

GeneralNames::~GeneralNames() = default;

int GeneralNames::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, "GeneralNames::doASNDecoding", der, false);
}

OctetArray& GeneralNames::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void GeneralNames::setGeneralName(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        list_.append(der);
}
