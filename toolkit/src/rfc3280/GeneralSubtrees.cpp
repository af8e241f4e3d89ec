#include "rfc3280/GeneralSubtrees.h"

using qltoolkit::OctetArray;

GeneralSubtrees::GeneralSubtrees() = default;

GeneralSubtrees::GeneralSubtrees(OctetArray& der)
{
    doASNDecoding(der);
}

GeneralSubtrees::~GeneralSubtrees() = default;

int GeneralSubtrees::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, "GeneralSubtrees::doASNDecoding", der, false);
}

OctetArray& GeneralSubtrees::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void GeneralSubtrees::setGeneralSubtree(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        list_.append(der);
}
