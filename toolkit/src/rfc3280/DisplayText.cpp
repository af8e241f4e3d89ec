/*
 * Holds a policy notice text as the content bytes of a UTF8String or IA5String, plus an
 * identifier. Decoding reads the outer TLV once to pick the string reader, then decodes the input
 * with that reader and keeps its content. Encoding turns the held content into the TLV of the
 * chosen form and writes it over the value, so the getter yields DER after encoding.
 */
#include "rfc3280/DisplayText.h"

#include "ASN1/asnIA5String.h"
#include "ASN1/asnUTF8String.h"
#include "rfc3280/ExtensionSupport.h"

#include <string>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "DisplayText::doASNDecoding";
}

DisplayText::DisplayText() = default;

DisplayText::DisplayText(OctetArray& der)
{
    doASNDecoding(der);
}

DisplayText::~DisplayText() = default;

int DisplayText::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnTypeValue any;
    // The reader's code is returned with no further trace here; value and choice stay as they
    // were.
    int rc = qlext::readAny(*this, kDecode, der, any);
    if (rc != 0)
        return rc;
    // getType_t gives the tag byte: 0x0C is UTF8String, 0x16 below is IA5String.
    if (any.getType_t() == 0x0C) {
        qltoolkit::asnUTF8String s;
        rc = s.doASNDecoding(der);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, s, "invalid UTF8String");
            return rc;
        }
        qlstruct::assignRaw(value_, OctetArray(s.contentData(), s.contentLength()));
        choice_ = displayText_utf8String;
        return 0;
    }
    if (any.getType_t() == 0x16) {
        qltoolkit::asnIA5String s;
        rc = s.doASNDecoding(der);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, s, "invalid IA5String");
            return rc;
        }
        qlstruct::assignRaw(value_, OctetArray(s.contentData(), s.contentLength()));
        choice_ = displayText_ia5String;
        return 0;
    }
    QL_TRACE(*this, kDecode, 1008, "Invalid DisplayText Value");
    return 1008;
}

OctetArray& DisplayText::doASNEncoding()
{
    if (choice_ == displayText_utf8String) {
        qltoolkit::asnUTF8String s;
        // The length bounds the copy because the held bytes need not end in a zero; a null data
        // pointer is read as an empty text.
        std::string text(reinterpret_cast<const char*>(value_.getOctetValue() ? value_.getOctetValue()
                                                                                : reinterpret_cast<const unsigned char*>("")),
                         static_cast<size_t>(value_.getOctetLength()));
        // The setter takes no length, so it can only see the text up to its first zero byte.
        s.setUTF8StringValue(text.c_str());
        qlstruct::assignRaw(value_, s.doASNEncoding());
    } else if (choice_ == displayText_ia5String) {
        // The IA5 form is wrapped in tag 0x16 straight from the held bytes, with no string object
        // in between.
        qlstruct::writeTLV(value_, 0x16, value_.getOctetValue(), value_.getOctetLength());
    }
    return value_;
}

void DisplayText::setChoiceValue(OctetArray& value, displayText_IDENTIFIER id)
{
    // Copies the bytes and stores the identifier without checking that they match.
    qlstruct::assignRaw(value_, value);
    choice_ = id;
}
