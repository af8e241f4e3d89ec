/*
 * Keeps subject directory attributes as a list of raw DER elements. Decoding hands the input to
 * qlext::decodeList to fill the list, setAttribute appends one element, and encoding wraps them
 * all as a SEQUENCE.
 */
#include "rfc3280/SubjectDirectoryAttributes.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

SubjectDirectoryAttributes::SubjectDirectoryAttributes() = default;

SubjectDirectoryAttributes::SubjectDirectoryAttributes(OctetArray& der)
{
    doASNDecoding(der);
}

SubjectDirectoryAttributes::~SubjectDirectoryAttributes() = default;

int SubjectDirectoryAttributes::doASNDecoding(OctetArray& der)
{
    const char* fn = "SubjectDirectoryAttributes::doASNDecoding";
    return qlext::decodeList(*this, fn, der, list_);
}

OctetArray& SubjectDirectoryAttributes::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void SubjectDirectoryAttributes::setAttribute(OctetArray& der)
{
    // An empty input is ignored rather than appended, so this setter never adds a zero-length
    // element.
    if (der.getOctetLength() > 0)
        list_.append(der);
}
