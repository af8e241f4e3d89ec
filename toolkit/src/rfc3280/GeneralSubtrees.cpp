/*
 * Keeps GeneralSubtree TLVs in a DerList, filled by decodeList from a SEQUENCE or by
 * setGeneralSubtree, and writes them back inside one SEQUENCE (0x30).
 */
#include "rfc3280/GeneralSubtrees.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

GeneralSubtrees::GeneralSubtrees() = default;

GeneralSubtrees::GeneralSubtrees(OctetArray& der)
{
    doASNDecoding(der);
}

GeneralSubtrees::~GeneralSubtrees() = default;

int GeneralSubtrees::doASNDecoding(OctetArray& der)
{
    const char* fn = "GeneralSubtrees::doASNDecoding";
    return qlext::decodeList(*this, fn, der, list_);
}

OctetArray& GeneralSubtrees::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void GeneralSubtrees::setGeneralSubtree(OctetArray& der)
{
    // Zero-length input is not appended.
    if (der.getOctetLength() > 0)
        list_.append(der);
}
