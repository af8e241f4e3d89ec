#include "ASN1/OctetArray.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace qltoolkit {

namespace {

const char kSetFn[] = "OctetArray::setOctetValue";

void wipeAndFree(unsigned char* p, int length)
{
    if (p) {
        explicit_bzero(p, static_cast<size_t>(length) + 2);
        free(p);
    }
}

} // namespace

OctetArray::OctetArray() = default;

OctetArray::OctetArray(const char* bytes, int length)
{
    if (bytes && length > 0)
        replace(reinterpret_cast<const unsigned char*>(bytes), length);
}

OctetArray::OctetArray(const unsigned char* bytes, int length)
{
    if (bytes && length > 0)
        replace(bytes, length);
}

OctetArray::OctetArray(const OctetArray& other)
    : CToolkitBase()
{
    if (other.data_ && other.length_ > 0)
        replace(other.data_, other.length_);
}

OctetArray::OctetArray(OctetArray&& other) noexcept
    : CToolkitBase(), data_(other.data_), length_(other.length_)
{
    other.data_ = nullptr;
    other.length_ = 0;
}

OctetArray::~OctetArray()
{
    clearOctetValue();
}

void OctetArray::replace(const unsigned char* bytes, int length)
{
    // The new block is filled before the old one goes, so copying from the
    // buffer's own bytes is safe.
    unsigned char* block = static_cast<unsigned char*>(malloc(static_cast<size_t>(length) + 2));
    if (!block)
        return;
    memcpy(block, bytes, static_cast<size_t>(length));
    block[length] = 0;
    block[length + 1] = 0;
    wipeAndFree(data_, length_);
    data_ = block;
    length_ = length;
}

unsigned char* OctetArray::allocateForWrite(int length)
{
    if (length <= 0 || length > INT_MAX - 2)
        return nullptr;
    // The caller writes every byte: only the two zero bytes behind are set
    // here, so a large block is not zeroed first and then overwritten.
    unsigned char* block = static_cast<unsigned char*>(malloc(static_cast<size_t>(length) + 2));
    if (!block)
        return nullptr;
    block[length] = 0;
    block[length + 1] = 0;
    wipeAndFree(data_, length_);
    data_ = block;
    length_ = length;
    return block;
}

int OctetArray::setOctetValue(const unsigned char* bytes, int length)
{
    if (!bytes || length <= 0) {
        QL_TRACE(*this, kSetFn, 1008, "invalid Input");
        return 1008;
    }
    replace(bytes, length);
    return 0;
}

int OctetArray::setOctetValue(const OctetArray& source)
{
    if (!source.data_) {
        QL_TRACE(*this, kSetFn, 1008, "invalid Input");
        return 1008;
    }
    if (source.length_ <= 0)
        return 0;
    replace(source.data_, source.length_);
    return 0;
}

int OctetArray::setOctetValue(const char* text)
{
    size_t n = text ? strlen(text) : 0;
    if (n == 0 || n > static_cast<size_t>(INT_MAX) - 2) {
        QL_TRACE(*this, kSetFn, 1008, "invalid Input");
        return 1008;
    }
    replace(reinterpret_cast<const unsigned char*>(text), static_cast<int>(n));
    return 0;
}

OctetArray& OctetArray::operator=(const OctetArray& source)
{
    if (source.data_ && source.length_ > 0) {
        if (&source != this)
            replace(source.data_, source.length_);
    } else {
        QL_TRACE(*this, kSetFn, 1008, "invalid Input");
    }
    return *this;
}

OctetArray& OctetArray::operator+(const OctetArray& source)
{
    if (!source.data_ || source.length_ <= 0)
        return *this;
    if (length_ > INT_MAX - 2 - source.length_)
        return *this;
    int total = length_ + source.length_;
    unsigned char* block = static_cast<unsigned char*>(calloc(static_cast<size_t>(total) + 2, 1));
    if (!block)
        return *this;
    if (data_)
        memcpy(block, data_, static_cast<size_t>(length_));
    // The source may be this buffer: its bytes are still in the old block.
    memcpy(block + length_, source.data_, static_cast<size_t>(source.length_));
    wipeAndFree(data_, length_);
    data_ = block;
    length_ = total;
    return *this;
}

unsigned char* OctetArray::release(int* length)
{
    unsigned char* block = data_;
    *length = block ? length_ : 0;
    data_ = nullptr;
    length_ = 0;
    return block;
}

void OctetArray::truncate(int length)
{
    if (length < 0 || length > length_)
        return;
    if (length == 0) {
        clearOctetValue();
        return;
    }
    explicit_bzero(data_ + length, static_cast<size_t>(length_ - length));
    length_ = length;
}

void OctetArray::swap(OctetArray& other) noexcept
{
    unsigned char* d = data_;
    int n = length_;
    data_ = other.data_;
    length_ = other.length_;
    other.data_ = d;
    other.length_ = n;
}

void OctetArray::clearOctetValue()
{
    wipeAndFree(data_, length_);
    data_ = nullptr;
    length_ = 0;
}

int CDebug::setDebugFile(const char* path)
{
    return file_.setOctetValue(path);
}

char* CDebug::getDebugFile()
{
    return reinterpret_cast<char*>(file_.getOctetValue());
}

} // namespace qltoolkit
