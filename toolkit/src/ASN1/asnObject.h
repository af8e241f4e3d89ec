#pragma once
// One DER TLV: reads and writes it and holds its content. Every ASN.1 value
// class is an asnObject with its universal tag; structure classes feed their
// elements through the value classes and use the tagging protocol:
//   writing:  setTaggedType(1 IMPLICIT | 2 EXPLICIT, n), then doASNEncoding();
//   reading:  doASNDecoding() accepts any context tag (getTaggedType() == 3),
//             the caller looks at getTaggedNumber() and calls
//             resetTaggedType(1 or 2).
// The readers never look further than the input's data: a TLV whose length
// runs past the input is refused, never filled up with the zero bytes every
// OctetArray keeps behind it.

#include "ASN1/OctetArray.h"

#include <cstdint>
#include <vector>

namespace qltoolkit {

enum asnTagging { ASN_UNTAGGED = 0, ASN_IMPLICIT = 1, ASN_EXPLICIT = 2, ASN_CONTEXT_READ = 3 };

// One split TLV header (see asnObject::divideASN).
struct asnTLV {
    unsigned char tag = 0;
    int headerLength = 0;   // tag and length octets
    int contentLength = 0;
    int totalLength = 0;    // header + content
    bool indefinite = false; // the failure was an indefinite length
};

class asnObject : public CToolkitBase {
public:
    asnObject();
    explicit asnObject(OctetArray& der);
    asnObject(const asnObject& other);
    asnObject& operator=(const asnObject& other);
    ~asnObject() override;

    // Content.
    void setObjectValue(const OctetArray& content);
    void setObjectValue(const unsigned char* content, int length);
    OctetArray& getObjectValue();
    int getObjectLength();
    // The content bytes in place (null when empty), followed by zero bytes.
    const unsigned char* contentData() const { return content_; }
    int contentLength() const { return contentLength_; }

    // Tags and tagging.
    int getType() const { return universalTag_; }
    void setType(int tag) { universalTag_ = static_cast<unsigned char>(tag); }
    int getType_t() const { return decodedTag_; }
    int getTaggedType() const { return taggedType_; }
    int getTaggedNumber() const { return taggedNumber_; }
    void setTaggedType(int kind, int number);
    void resetTaggedType(int kind);

    // Reading and writing.
    int doDecoding(const OctetArray& der);
    OctetArray& doEncoding();
    OctetArray& doTypeEncoding();
    OctetArray& removeTag(OctetArray& der, int n);

    virtual int doASNDecoding(OctetArray& der);
    virtual OctetArray& doASNEncoding();

    // Helpers of the codec.
    static int lengthASNLengthValue(int n, unsigned char* out);
    static void lengthIntToHexChar(int value, unsigned char* out, int* count);
    static void lengthHexToInt(const unsigned char* bytes, int n, int* out);
    static void lengthUcConvert(unsigned char* bytes, int n);
    static void intToChar(int value, unsigned char* out, int* count);

    // Splits the TLV at p, of which n bytes belong to the input. 0 or a 5001
    // failure recorded on this object. A long-form header and its content
    // must lie inside the n bytes (a short form is left to the caller).
    int divideASN(const unsigned char* p, int n, asnTLV* out);
    // As divideASN, for the element walks of the containers (no overrun
    // allowed at all: the element must lie inside the n bytes).
    int getDivideASN(const unsigned char* p, int n, asnTLV* out);
    int getDivideValue(const unsigned char* p, int n, asnTLV* out);
    int decode_length(const unsigned char* tlv, int n);
    int doASNEndOfContent(const unsigned char* p, int n);

protected:
    // Replaces the content (wiping the old) with a copy; the block keeps
    // zero bytes behind the content.
    void replaceContent(const unsigned char* bytes, int length);
    // Appends in place, growing geometrically so that building a long
    // container stays linear.
    void appendContent(const unsigned char* bytes, int length);
    void releaseContent();
    // Takes a converter's calloc'd block (length bytes) as the content, or
    // no content when length is 0, then wipes and frees the block: converted
    // texts may be passwords.
    void adoptConvertedContent(unsigned char* block, size_t length);
    // Incremented whenever the content changes; caches key on it.
    uint64_t contentGeneration() const { return generation_; }
    // Classifies a read tag (kind and number); 0 or 5002 recorded.
    int ASNTypeMember(unsigned char tag);
    // Writes tag + length + body into the encoding buffer.
    void writeTLV(unsigned char tag, const unsigned char* body1, int len1,
                  const unsigned char* body2 = nullptr, int len2 = 0);

    unsigned char decodedTag_ = 0;
    int taggedType_ = 0;
    int taggedNumber_ = -1;
    OctetArray encoded_;
    OctetArray scratch_;
    unsigned char universalTag_ = 0;

private:
    // A read content: `available` bytes copied, the rest up to `length` zero.
    void storeContent(const unsigned char* bytes, int available, int length, int zeroTail);

    int contentLength_ = 0;
    unsigned char* content_ = nullptr;
    size_t capacity_ = 0;   // bytes allocated for content_
    uint64_t generation_ = 0;
};

} // namespace qltoolkit
