#include "ASN1/asnObject.h"

#include "ASN1/asnElementIndex.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace qltoolkit {

namespace {

const char kDecodeFn[] = "asnObject::doDecoding";
const char kDivideFn[] = "asnObject::divideASN";
const char kEncodeFn[] = "asnObject::doEncoding";
const char kIndefinite[] = "Not Supported ASN.1 Indefinite length.";

// Content generations are unique across all objects, so an element index
// copied along with an object can never match a later content of the copy.
// Each thread takes a block of them at a time: a shared atomic step for
// every content change was a measurable part of every decoding.
uint64_t nextGeneration()
{
    constexpr uint64_t kBlock = uint64_t(1) << 16;
    static std::atomic<uint64_t> taken{0};
    thread_local uint64_t next = 0, end = 0;
    if (next == end) {
        next = taken.fetch_add(kBlock, std::memory_order_relaxed) + 1;
        end = next + kBlock;
    }
    return next++;
}

enum SplitResult { SPLIT_OK = 0, SPLIT_INDEFINITE, SPLIT_HEADER, SPLIT_LENGTH };

// Reads the header at p, of which n >= 1 bytes belong to the input. Only
// the n bytes are read: a missing length byte (n == 1) reads as zero, as the
// zero bytes behind every buffer would give. Long-form lengths take one to
// four bytes that must lie inside the input, and never exceed INT_MAX.
SplitResult splitHeader(const unsigned char* p, int n, asnTLV* out)
{
    out->tag = p[0];
    unsigned char lb = n >= 2 ? p[1] : 0;
    out->indefinite = false;
    if (lb == 0x80) {
        out->indefinite = true;
        return SPLIT_INDEFINITE;
    }
    if (lb < 0x80) {
        out->headerLength = 2;
        out->contentLength = lb;
    } else {
        int k = lb & 0x7F;
        if (k > 4)
            return SPLIT_LENGTH;
        if (2 + k > n)
            return SPLIT_HEADER;
        uint64_t v = 0;
        for (int i = 0; i < k; ++i)
            v = (v << 8) | p[2 + i];
        if (v > static_cast<uint64_t>(INT_MAX) - 6)
            return SPLIT_LENGTH;
        out->headerLength = 2 + k;
        out->contentLength = static_cast<int>(v);
    }
    out->totalLength = out->headerLength + out->contentLength;
    return SPLIT_OK;
}

} // namespace

asnObject::asnObject() = default;

asnObject::asnObject(OctetArray& der)
{
    doDecoding(der);
}

asnObject::asnObject(const asnObject& other)
    : CToolkitBase(other), decodedTag_(other.decodedTag_), taggedType_(other.taggedType_),
      taggedNumber_(other.taggedNumber_), encoded_(other.encoded_), scratch_(other.scratch_),
      universalTag_(other.universalTag_)
{
    if (other.content_ && other.contentLength_ > 0)
        replaceContent(other.content_, other.contentLength_);
}

asnObject& asnObject::operator=(const asnObject& other)
{
    if (this == &other)
        return *this;
    CToolkitBase::operator=(other);
    decodedTag_ = other.decodedTag_;
    taggedType_ = other.taggedType_;
    taggedNumber_ = other.taggedNumber_;
    if (other.encoded_.getOctetLength() > 0)
        encoded_ = other.encoded_;
    else
        encoded_.clearOctetValue();
    if (other.scratch_.getOctetLength() > 0)
        scratch_ = other.scratch_;
    else
        scratch_.clearOctetValue();
    universalTag_ = other.universalTag_;
    if (other.content_ && other.contentLength_ > 0)
        replaceContent(other.content_, other.contentLength_);
    else
        releaseContent();
    return *this;
}

asnObject::~asnObject()
{
    releaseContent();
}

// ---- content -------------------------------------------------------------

void asnObject::adoptConvertedContent(unsigned char* block, size_t length)
{
    if (length == 0)
        releaseContent();
    else
        replaceContent(block, static_cast<int>(length));
    if (block) {
        explicit_bzero(block, length);
        free(block);
    }
}

void asnObject::releaseContent()
{
    if (content_) {
        explicit_bzero(content_, capacity_);
        free(content_);
    }
    content_ = nullptr;
    capacity_ = 0;
    contentLength_ = 0;
    generation_ = nextGeneration();
}

void asnObject::storeContent(const unsigned char* bytes, int available, int length, int zeroTail)
{
    if (length <= 0) {
        releaseContent();
        return;
    }
    size_t cap = static_cast<size_t>(length) + static_cast<size_t>(zeroTail);
    unsigned char* block = static_cast<unsigned char*>(malloc(cap));
    if (!block)
        return;
    // Only what the copy leaves is zeroed: content is copied far more often
    // than it is padded.
    size_t copied = available > 0 ? static_cast<size_t>(available < length ? available : length) : 0;
    if (copied > 0)
        memcpy(block, bytes, copied);
    memset(block + copied, 0, cap - copied);
    releaseContent();
    content_ = block;
    capacity_ = cap;
    contentLength_ = length;
}

void asnObject::replaceContent(const unsigned char* bytes, int length)
{
    storeContent(bytes, length, length, 2);
}

void asnObject::appendContent(const unsigned char* bytes, int length)
{
    if (!bytes || length <= 0)
        return;
    if (contentLength_ > INT_MAX - 16 - length)
        return;
    size_t need = static_cast<size_t>(contentLength_) + static_cast<size_t>(length) + 2;
    if (need > capacity_) {
        size_t cap = capacity_ * 2;
        if (cap < need)
            cap = need;
        if (cap < 64)
            cap = 64;
        unsigned char* block = static_cast<unsigned char*>(calloc(cap, 1));
        if (!block)
            return;
        if (content_)
            memcpy(block, content_, static_cast<size_t>(contentLength_));
        // `bytes` may point into the old block: copy before it goes.
        memcpy(block + contentLength_, bytes, static_cast<size_t>(length));
        int newLength = contentLength_ + length;
        releaseContent();
        content_ = block;
        capacity_ = cap;
        contentLength_ = newLength;
        return;
    }
    memcpy(content_ + contentLength_, bytes, static_cast<size_t>(length));
    contentLength_ += length;
    generation_ = nextGeneration();
}

void asnObject::setObjectValue(const OctetArray& content)
{
    setObjectValue(content.getOctetValue(), content.getOctetLength());
}

void asnObject::setObjectValue(const unsigned char* content, int length)
{
    if (!content || length <= 0)
        return;
    replaceContent(content, length);
}

OctetArray& asnObject::getObjectValue()
{
    scratch_.setOctetValue(content_, contentLength_);
    return scratch_;
}

int asnObject::getObjectLength()
{
    if (contentLength_ < 0) {
        QL_TRACE(*this, "asnObject::getObjectLength", 5001, "Invalid Length");
        return 5001;
    }
    return contentLength_;
}

// ---- tags ----------------------------------------------------------------

void asnObject::setTaggedType(int kind, int number)
{
    taggedType_ = kind;
    taggedNumber_ = number;
}

int asnObject::ASNTypeMember(unsigned char tag)
{
    if (tag == 0x00) {
        QL_TRACE(*this, "asnObject::ASNTypeMember", 5002, "EXTENDED_TAGGED_NUMBER is invalid");
        return 5002;
    }
    if (tag <= 0x31) {
        taggedType_ = ASN_UNTAGGED;
        taggedNumber_ = -1;
        return 0;
    }
    if (tag >= 0x80 && tag <= 0x9F) {
        taggedType_ = ASN_CONTEXT_READ;
        taggedNumber_ = tag - 0x80;
        return 0;
    }
    if (tag >= 0xA0 && tag <= 0xBE) {
        taggedType_ = ASN_CONTEXT_READ;
        taggedNumber_ = tag - 0xA0;
        return 0;
    }
    QL_TRACE(*this, "asnObject::ASNTypeMember", 5002, "TAGGED_NUMBER is invalid");
    return 5002;
}

void asnObject::resetTaggedType(int kind)
{
    // Only an element just read under a context tag is turned into a typed
    // one; re-reading the content of an untagged value as an inner TLV would
    // corrupt it. The one exception is a nested EXPLICIT tag ([0] { [1] {
    // value } }): after one level is unwrapped, the content is the content of
    // the inner context element, and the caller unwraps that level the same way.
    bool nested = taggedType_ == ASN_EXPLICIT && decodedTag_ >= 0xA0 && decodedTag_ <= 0xBE;
    if (taggedType_ != ASN_CONTEXT_READ && !(kind == ASN_EXPLICIT && nested))
        return;
    if (kind == ASN_IMPLICIT) {
        taggedType_ = ASN_IMPLICIT;
    } else if (kind == ASN_EXPLICIT) {
        int number = taggedNumber_;
        unsigned char tag = decodedTag_;
        OctetArray outer(content_, contentLength_);
        if (doDecoding(outer) != 0) {
            // The failure is not reported: the element keeps the content it
            // was read with instead of losing it.
            decodedTag_ = tag;
            if (outer.getOctetLength() > 0)
                replaceContent(outer.getOctetValue(), outer.getOctetLength());
            else
                releaseContent();
        }
        taggedType_ = ASN_EXPLICIT;
        taggedNumber_ = number;
    }
}

// ---- reading -------------------------------------------------------------

int asnObject::divideASN(const unsigned char* p, int n, asnTLV* out)
{
    switch (splitHeader(p, n, out)) {
    case SPLIT_INDEFINITE:
        QL_TRACE(*this, kDivideFn, 5001, kIndefinite);
        return 5001;
    case SPLIT_HEADER:
    case SPLIT_LENGTH:
        QL_TRACE(*this, kDivideFn, 5001, "Fail to Campare Length");
        return 5001;
    case SPLIT_OK:
        break;
    }
    // The content must lie inside the input: the zero bytes behind every
    // buffer are not part of it, and reading them would turn a truncated
    // input into a value with invented bytes. (A short form's length is
    // checked by the reader, which answers it with its own code.)
    if (out->headerLength > 2 && static_cast<int64_t>(out->totalLength) > static_cast<int64_t>(n)) {
        QL_TRACE(*this, kDivideFn, 5001, "Fail to Campare Length");
        return 5001;
    }
    return 0;
}

int asnObject::doDecoding(const OctetArray& der)
{
    const unsigned char* p = der.getOctetValue();
    int n = der.getOctetLength();
    if (!p || n <= 0) {
        QL_TRACE(*this, kDecodeFn, 1008, "invalid input data");
        return 1008;
    }
    asnTLV tlv;
    int rc = divideASN(p, n, &tlv);
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, kDecodeFn, rc, getDebugMsg());
        return rc;
    }
    decodedTag_ = tlv.tag;
    if (!(tlv.tag & 0x80) && tlv.tag != universalTag_) {
        QL_TRACE(*this, kDecodeFn, 3113, "invalid input data");
        return 3113;
    }
    // A short form whose length byte or content runs past the input (a
    // truncated value) is refused.
    if (tlv.headerLength == 2 && tlv.totalLength > n) {
        releaseContent();
        QL_TRACE(*this, kDecodeFn, 1008, "invalid input data");
        return 1008;
    }
    storeContent(p + tlv.headerLength, tlv.contentLength, tlv.contentLength, 3);
    if (tlv.contentLength > 0 && !content_) {
        QL_TRACE(*this, kDecodeFn, 1004, "failed to allocate memory");
        return 1004;
    }
    return ASNTypeMember(tlv.tag);
}

int asnObject::getDivideValue(const unsigned char* p, int n, asnTLV* out)
{
    if (!p || n <= 0) {
        QL_TRACE(*this, "asnObject::getDivideValue", 5001, "Fail to Comfare Length");
        return 5001;
    }
    switch (splitHeader(p, n, out)) {
    case SPLIT_INDEFINITE:
        QL_TRACE(*this, "asnObject::getDivideValue", 5001, kIndefinite);
        return 5001;
    case SPLIT_HEADER:
    case SPLIT_LENGTH:
        QL_TRACE(*this, "asnObject::getDivideValue", 5001, "Fail to Comfare Length");
        return 5001;
    case SPLIT_OK:
        break;
    }
    if (out->headerLength > 2 && out->contentLength > n) {
        QL_TRACE(*this, "asnObject::getDivideValue", 5001, "Fail to Comfare Length");
        return 5001;
    }
    return 0;
}

int asnObject::getDivideASN(const unsigned char* p, int n, asnTLV* out)
{
    if (p && n > 0 && !asnCountableTag(p[0])) {
        out->tag = p[0];
        out->indefinite = false;
        QL_TRACE(*this, "asnObject::getDivideASN", 3113, "invalid input data");
        return 3113;
    }
    return getDivideValue(p, n, out);
}

int asnObject::decode_length(const unsigned char* tlv, int n)
{
    asnTLV t;
    if (getDivideValue(tlv, n, &t) != 0)
        return 5001;
    return t.totalLength;
}

int asnObject::doASNEndOfContent(const unsigned char* p, int n)
{
    int sum = 0;
    while (sum < n && p[sum] != 0) {
        asnTLV t;
        if (getDivideValue(p + sum, n - sum, &t) != 0)
            break;
        if (t.totalLength > n - sum) {
            sum = n + 1;
            break;
        }
        sum += t.totalLength;
    }
    return sum;
}

int asnObject::doASNDecoding(OctetArray& der)
{
    return doDecoding(der);
}

// ---- writing -------------------------------------------------------------

int asnObject::lengthASNLengthValue(int n, unsigned char* out)
{
    // Contents of 0x10000000 bytes and more also get four length bytes: the
    // longest form DER readers here and elsewhere accept.
    if (n < 0)
        n = 0;
    if (n < 0x80) {
        out[0] = static_cast<unsigned char>(n);
        return 1;
    }
    int k = n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : n <= 0xFFFFFF ? 3 : 4;
    out[0] = static_cast<unsigned char>(0x80 | k);
    for (int i = 0; i < k; ++i)
        out[1 + i] = static_cast<unsigned char>(static_cast<unsigned>(n) >> (8 * (k - 1 - i)));
    return 1 + k;
}

void asnObject::lengthIntToHexChar(int value, unsigned char* out, int* count)
{
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    int k = v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFF ? 3 : 4;
    for (int i = 0; i < k; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * (k - 1 - i)));
    *count = k;
}

void asnObject::lengthHexToInt(const unsigned char* bytes, int n, int* out)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | bytes[i];
    *out = static_cast<int>(v);
}

void asnObject::lengthUcConvert(unsigned char* bytes, int n)
{
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        unsigned char t = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = t;
    }
}

void asnObject::intToChar(int value, unsigned char* out, int* count)
{
    int k = 0;
    if (value > 0) {
        char digits[16];
        unsigned v = static_cast<unsigned>(value);
        while (v) {
            digits[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        for (int i = 0; i < k; ++i)
            out[i] = static_cast<unsigned char>(digits[k - 1 - i]);
    }
    *count = k;
}

void asnObject::writeTLV(unsigned char tag, const unsigned char* body1, int len1,
                         const unsigned char* body2, int len2)
{
    if (len1 < 0 || len2 < 0 || len1 > INT_MAX - 16 - len2) {
        QL_TRACE(*this, kEncodeFn, 1004, "failed to allocate memory");
        return;
    }
    int body = len1 + len2;
    unsigned char lenOctets[5];
    int nl = lengthASNLengthValue(body, lenOctets);
    unsigned char* w = encoded_.allocateForWrite(1 + nl + body);
    if (!w) {
        QL_TRACE(*this, kEncodeFn, 1004, "failed to allocate memory");
        return;
    }
    w[0] = tag;
    memcpy(w + 1, lenOctets, static_cast<size_t>(nl));
    if (len1 > 0)
        memcpy(w + 1 + nl, body1, static_cast<size_t>(len1));
    if (len2 > 0)
        memcpy(w + 1 + nl + len1, body2, static_cast<size_t>(len2));
}

OctetArray& asnObject::doEncoding()
{
    switch (taggedType_) {
    case ASN_UNTAGGED:
        writeTLV(universalTag_, content_, contentLength_);
        break;
    case ASN_IMPLICIT:
    case ASN_EXPLICIT: {
        bool constructed = taggedType_ == ASN_EXPLICIT || universalTag_ == 0x30 || universalTag_ == 0x31;
        // A tag byte only holds numbers 0 to 30 (31 would read as a
        // multi-byte tag).
        if (taggedNumber_ < 0 || taggedNumber_ > 30) {
            QL_TRACE(*this, kEncodeFn, 1008, "invalid input data");
            break;
        }
        unsigned char tag = static_cast<unsigned char>((constructed ? 0xA0 : 0x80) + taggedNumber_);
        if (taggedType_ == ASN_IMPLICIT) {
            writeTLV(tag, content_, contentLength_);
        } else {
            if (contentLength_ > INT_MAX - 32) {
                QL_TRACE(*this, kEncodeFn, 1004, "failed to allocate memory");
                break;
            }
            unsigned char inner[6];
            inner[0] = universalTag_;
            int nl = lengthASNLengthValue(contentLength_, inner + 1);
            writeTLV(tag, inner, 1 + nl, content_, contentLength_);
        }
        break;
    }
    default:
        QL_TRACE(*this, kEncodeFn, 1008, "invalid input data");
        break;
    }
    return encoded_;
}

OctetArray& asnObject::doTypeEncoding()
{
    writeTLV(universalTag_, content_, contentLength_);
    return encoded_;
}

OctetArray& asnObject::removeTag(OctetArray&, int)
{
    return encoded_;
}

OctetArray& asnObject::doASNEncoding()
{
    return doEncoding();
}

} // namespace qltoolkit
