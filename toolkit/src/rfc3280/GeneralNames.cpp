/*
 * Holds GeneralName TLVs in a DerList. decodeList fills it from a SEQUENCE, setGeneralName appends
 * to it, and encoding wraps all entries in tag 0x30.
 */
#include "rfc3280/GeneralNames.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

GeneralNames::GeneralNames() = default;

GeneralNames::GeneralNames(OctetArray& der)
{
    doASNDecoding(der);
}

GeneralNames::~GeneralNames() = default;

int GeneralNames::doASNDecoding(OctetArray& der)
{
    const char* fn = "GeneralNames::doASNDecoding";
    return qlext::decodeList(*this, fn, der, list_);
}

OctetArray& GeneralNames::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void GeneralNames::setGeneralName(OctetArray& der)
{
    // Empty input is ignored, so no zero-length entry joins the list.
    if (der.getOctetLength() > 0)
        list_.append(der);
}
