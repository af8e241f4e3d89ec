#include "rfc3280/SubjectDirectoryAttributes.h"

using qltoolkit::OctetArray;

SubjectDirectoryAttributes::SubjectDirectoryAttributes() = default;

SubjectDirectoryAttributes::SubjectDirectoryAttributes(OctetArray& der)
{
    doASNDecoding(der);
}

SubjectDirectoryAttributes::~SubjectDirectoryAttributes() = default;

int SubjectDirectoryAttributes::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, "SubjectDirectoryAttributes::doASNDecoding", der, false);
}

OctetArray& SubjectDirectoryAttributes::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void SubjectDirectoryAttributes::setAttribute(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        list_.append(der);
}
