#pragma once
// The toolkit's byte buffer: DER, keys, digests and texts travel in it. The
// data is always followed by two zero bytes, so text reads as a C string and
// the DER readers may look two bytes past the end. Bytes are wiped whenever
// the buffer releases or replaces them, since buffers carry keys and
// passwords.

#include "ASN1/CToolkitBase.h"

namespace qltoolkit {

class OctetArray : public CToolkitBase {
public:
    OctetArray();
    OctetArray(const char* bytes, int length);
    OctetArray(const unsigned char* bytes, int length);
    OctetArray(const OctetArray& other);
    OctetArray(OctetArray&& other) noexcept;
    ~OctetArray() override;

    int setOctetValue(const unsigned char* bytes, int length);
    int setOctetValue(const OctetArray& source);
    int setOctetValue(const char* text);

    // Copies a non-empty source; an empty source leaves this buffer as it
    // was and records 1008 on its trace.
    OctetArray& operator=(const OctetArray& source);
    // Appends the source in place and returns this buffer.
    OctetArray& operator+(const OctetArray& source);

    int getOctetLength() const { return length_; }
    // Null when empty; valid until the buffer changes.
    unsigned char* getOctetValue() const { return data_; }
    void clearOctetValue();

    // Replaces the contents with `length` bytes that the caller fills
    // completely in place (they are not zeroed; the two bytes behind are);
    // null (contents unchanged) for a length <= 0 or no memory.
    unsigned char* allocateForWrite(int length);
    // Hands the block (malloc'd or calloc'd: the data and its two zero
    // bytes) to the caller, who frees it with free(); the buffer is left empty and nothing
    // is wiped, so only results that are not secret (signed messages) leave
    // this way. Null, with *length 0, when empty.
    unsigned char* release(int* length);

private:
    void replace(const unsigned char* bytes, int length);
    unsigned char* data_ = nullptr;
    int length_ = 0;
};

// A non-owning view of bytes held elsewhere (a caller's input, or a part
// of a DER buffer): nothing is copied or wiped, and it is valid only while
// the owner keeps the bytes. Unlike an OctetArray no zero bytes follow the
// data. Used where documents of many megabytes pass through.
struct OctetView {
    const unsigned char* data = nullptr;
    int length = 0;
    OctetView() = default;
    OctetView(const unsigned char* bytes, int n) : data(bytes), length(bytes && n > 0 ? n : 0) {}
    explicit OctetView(const OctetArray& a) : OctetView(a.getOctetValue(), a.getOctetLength()) {}
};

// Debug settings holder; nothing in the toolkit reads it.
class CDebug {
public:
    int setDebugFile(const char* path);
    char* getDebugFile();
    void setDebugLevel(int level) { level_ = level; }
    int getDebugLevel() const { return level_; }

private:
    OctetArray file_;
    int level_ = 0;
};

} // namespace qltoolkit
