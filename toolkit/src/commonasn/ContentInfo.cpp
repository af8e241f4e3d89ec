/*
 * Reads and writes the CMS ContentInfo SEQUENCE of a content type and an optional [0] EXPLICIT
 * content. Decoding sorts the type into a data group, whose content must be an OCTET STRING, or a
 * message group, whose content must be a SEQUENCE. It stores that inner TLV without its wrapper.
 * Encoding wraps the stored TLV in [0] again and rebuilds encoded_ on each call, so the returned
 * reference holds until the next call.
 */
#include "commonasn/ContentInfo.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnStringCommon.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/StructureSupport.h"

#include <cstring>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "ContentInfo::doASNDecoding";

bool startsWith(const char* text, const char* prefix)
{
    // Compares only the prefix's length, so a null text never matches and a text that continues
    // past the prefix still does.
    return text && strncmp(text, prefix, strlen(prefix)) == 0;
}

// Types whose content is an OCTET STRING: id-data and the S/MIME content
// types carried like it.
bool isDataGroup(const char* oid)
{
    return startsWith(oid, "1.2.840.113549.1.7.1") || startsWith(oid, "1.2.840.113549.1.9.16.1.10") ||
           startsWith(oid, "1.2.840.113549.1.9.16.1.11") || startsWith(oid, "1.2.840.113549.1.9.16.1.12") ||
           startsWith(oid, "1.2.840.113549.1.9.16.1.13");
}

// signedData, envelopedData, signedAndEnvelopedData, digestedData and
// encryptedData: their content is a SEQUENCE.
bool isMessageGroup(const char* oid)
{
    for (char last = '2'; last <= '6'; ++last) {
        char prefix[] = "1.2.840.113549.1.7.0";
        // sizeof counts the terminator, so sizeof - 2 is the final '0'; with last = '4' the prefix
        // becomes 1.2.840.113549.1.7.4.
        prefix[sizeof(prefix) - 2] = last;
        if (startsWith(oid, prefix))
            return true;
    }
    return false;
}
} // namespace

ContentInfo::ContentInfo() = default;

ContentInfo::ContentInfo(OctetArray& der)
{
    // The result code is dropped; a failing input leaves the object as far as decoding got.
    doASNDecoding(der);
}

ContentInfo::~ContentInfo() = default;

int ContentInfo::doASNDecoding(OctetArray& der)
{
    // Reset first so a decode that fails early does not report an earlier decode's content as
    // present.
    contentPresent_ = false;
    qltoolkit::asnSequence seq;
    if (seq.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    // An empty content counts as zero elements whatever getCount says, so an empty SEQUENCE is
    // refused.
    int n = seq.contentLength() > 0 ? seq.getCount() : 0;
    if (n < 1) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence Count");
        return 3107;
    }
    // Three or more elements: contentType_ stays as it was and the whole input, outer tag
    // included, becomes the content.
    if (n >= 3) {
        qlstruct::assignRaw(content_, der);
        contentPresent_ = true;
        return 0;
    }
    if (qlstruct::decodeUntagged(contentType_, seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, contentType_, "Invalid Content Type");
        return 3107;
    }
    // A type alone is valid and leaves contentPresent_ false.
    if (n == 1)
        return 0;
    contentPresent_ = true;
    const char* type = contentType_.getOIDValue();
    bool data = isDataGroup(type);
    bool message = !data && isMessageGroup(type);
    // Other types under the 1.2.840.113549.1.9 prefix pass here and are then read like the data
    // group, needing an OCTET STRING inside.
    if (!data && !message && !startsWith(type, "1.2.840.113549.1.9")) {
        QL_TRACE(*this, kDecode, 3109, "Invalid OID");
        return 3109;
    }
    // Element 1 is the [n] EXPLICIT wrapper of one inner element.
    qltoolkit::asnTypeValue wrapper;
    OctetArray element(seq.getValue(1));
    // 0x20 is the constructed bit: the wrapper must be a constructed context-class element, as
    // EXPLICIT tagging gives.
    if (wrapper.doASNDecoding(element) != 0 || wrapper.getTaggedType() != qltoolkit::ASN_CONTEXT_READ ||
        !(wrapper.getType_t() & 0x20)) {
        QL_TRACE_FROM(*this, kDecode, 3107, wrapper, "Invalid Content");
        return 3107;
    }
    // A message type under a tag other than [0] is accepted with an empty content, while
    // contentPresent_ stays true.
    if (message && wrapper.getTaggedNumber() != 0) {
        content_.clearOctetValue();
        return 0;
    }
    qltoolkit::asnTypeValue inner;
    OctetArray innerDer(wrapper.getObjectValue());
    if (inner.doASNDecoding(innerDer) != 0 || inner.getType_t() != (message ? 0x30 : 0x04)) {
        QL_TRACE_FROM(*this, kDecode, 3107, inner, "Invalid Content");
        return 3107;
    }
    // Rebuilt from the inner content alone: for A0 05 04 03 61 62 63, content_ becomes 04 03 61 62
    // 63.
    qlstruct::writeTLV(content_, message ? 0x30 : 0x04, inner.contentData(), inner.contentLength());
    return 0;
}

OctetArray& ContentInfo::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(contentType_.doASNEncoding());
    const char* type = contentType_.getOIDValue();
    // Content is written only for the data and message groups; other accepted types, and an empty
    // content, encode as the type alone.
    if (contentPresent_ && content_.getOctetLength() > 0 && (isDataGroup(type) || isMessageGroup(type))) {
        OctetArray wrapped;
        qlstruct::writeTLV(wrapped, 0xA0, content_.getOctetValue(), content_.getOctetLength());
        seq.addValue(wrapped);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int ContentInfo::setContentType(const char* oid)
{
    return contentType_.setOIDValue(oid);
}

char* ContentInfo::getContentType()
{
    char* text = contentType_.getOIDValue();
    // A type never set or decoded yields the shared empty text rather than null.
    return text ? text : qltoolkit::asnstring::emptyText();
}

void ContentInfo::setContent(OctetArray& der)
{
    // An empty input is ignored, keeping any previous content and flag.
    if (der.getOctetLength() <= 0)
        return;
    qlstruct::assignRaw(content_, der);
    contentPresent_ = true;
}

OctetArray& ContentInfo::getContent()
{
    return content_;
}
