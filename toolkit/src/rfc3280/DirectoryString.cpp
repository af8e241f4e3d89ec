/*
 * Holds a DirectoryString as the content bytes of a UTF8String or a PrintableString, plus a choice
 * identifier. Decoding reads the outer TLV once to learn its tag, then decodes the same input
 * again with the matching string reader and keeps only the content. Encoding builds the TLV of the
 * chosen type and writes it over the held value, so getChoiceValue yields text before encoding and
 * DER after.
 */
#include "rfc3280/DirectoryString.h"

#include "ASN1/asnPrintableString.h"
#include "ASN1/asnTypeValue.h"
#include "ASN1/asnUTF8String.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
// Function name given to the trace macros as the place of each decoding failure.
const char kDecode[] = "DirectoryString::doASNDecoding";
}

DirectoryString::DirectoryString() = default;

DirectoryString::DirectoryString(OctetArray& der)
{
    doASNDecoding(der);
}

DirectoryString::~DirectoryString() = default;

int DirectoryString::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnTypeValue any;
    // Only the tag is used from this read; on failure its code is returned before value or choice
    // is touched.
    int rc = any.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, any, "invalid input data");
        return rc;
    }
    // 0x0C is the UTF8String tag; the string reader decodes the input again so its own checks
    // apply.
    if (any.getASNType() == 0x0C) {
        qltoolkit::asnUTF8String s;
        rc = s.doASNDecoding(der);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, s, "invalid UTF8String");
            return rc;
        }
        qlstruct::assignRaw(value_, OctetArray(s.contentData(), s.contentLength()));
        choice_ = utf8String;
        return 0;
    }
    if (any.getASNType() == 0x13) {
        qltoolkit::asnPrintableString s;
        rc = s.doASNDecoding(der);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, s, "invalid PrintableString");
            return rc;
        }
        qlstruct::assignRaw(value_, OctetArray(s.contentData(), s.contentLength()));
        choice_ = printableString;
        return 0;
    }
    // Any other tag, for example 0x16, ends here with value and choice unchanged.
    QL_TRACE(*this, kDecode, 1008, "Invalid DirectoryString Value");
    return 1008;
}

OctetArray& DirectoryString::doASNEncoding()
{
    if (choice_ == utf8String) {
        // The value block keeps zero bytes behind its data, so it reads as text.
        qltoolkit::asnUTF8String s;
        // An empty value skips the setter, so no text is given to the string object before
        // encoding.
        if (value_.getOctetLength() > 0)
            s.setUTF8StringValue(reinterpret_cast<const char*>(value_.getOctetValue()));
        // value_ now holds the whole TLV (0C, length, bytes) instead of the text.
        qlstruct::assignRaw(value_, s.doASNEncoding());
    } else if (choice_ == printableString) {
        qltoolkit::asnPrintableString s;
        s.setValue(value_);
        qlstruct::assignRaw(value_, s.doASNEncoding());
    }
    return value_;
}

void DirectoryString::setChoiceValue(OctetArray& value, directoryString_IDENTIFIER id)
{
    // The identifier is stored as given; the value is not checked against it.
    qlstruct::assignRaw(value_, value);
    choice_ = id;
}
