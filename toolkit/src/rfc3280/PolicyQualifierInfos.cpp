/*
 * Holds a policy's qualifiers as a list of raw DER entries. Decoding fills the list from a
 * SEQUENCE OF, the setter appends one entry, and encoding writes the held entries in order under
 * tag 0x30.
 */
#include "rfc3280/PolicyQualifierInfos.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

PolicyQualifierInfos::PolicyQualifierInfos() = default;

PolicyQualifierInfos::PolicyQualifierInfos(OctetArray& der)
{
    doASNDecoding(der);
}

PolicyQualifierInfos::~PolicyQualifierInfos() = default;

int PolicyQualifierInfos::doASNDecoding(OctetArray& der)
{
    const char* fn = "PolicyQualifierInfos::doASNDecoding";
    return qlext::decodeList(*this, fn, der, list_);
}

OctetArray& PolicyQualifierInfos::doASNEncoding()
{
    list_.encode(encoded_, 0x30);
    return encoded_;
}

void PolicyQualifierInfos::setPolicyQualifierInfos(OctetArray& der)
{
    // Empty input adds no entry, so getCounter counts only real qualifiers.
    if (der.getOctetLength() > 0)
        list_.append(der);
}
