#pragma once
// Small DER helpers for code that walks or writes raw TLVs: a bounded
// reader of one TLV (single-byte tag, definite length within the input)
// and a writer of one TLV with a DER length.

#include "ASN1/OctetArray.h"

#include <cstddef>
#include <string>

namespace derwalk {

struct Tlv {
    int tag = 0;
    const unsigned char* start = nullptr;
    const unsigned char* content = nullptr;
    size_t length = 0;   // content bytes
    size_t total = 0;    // header and content
};

inline bool readTlv(const unsigned char* p, size_t n, Tlv& t)
{
    if (p == nullptr || n < 2 || (p[0] & 0x1F) == 0x1F)
        return false;
    size_t i = 1;
    size_t length = p[i++];
    if (length & 0x80) {
        size_t k = length & 0x7F;
        if (k == 0 || k > 4 || n - i < k)
            return false;
        length = 0;
        for (size_t j = 0; j < k; ++j)
            length = (length << 8) | p[i++];
    }
    if (length > n - i)
        return false;
    t.tag = p[0];
    t.start = p;
    t.content = p + i;
    t.length = length;
    t.total = i + length;
    return true;
}

// The input is exactly one TLV.
inline bool readWhole(const qltoolkit::OctetArray& a, Tlv& t)
{
    return a.getOctetLength() > 0 &&
           readTlv(a.getOctetValue(), static_cast<size_t>(a.getOctetLength()), t) &&
           t.total == static_cast<size_t>(a.getOctetLength());
}

inline std::string tlv(int tag, const std::string& content)
{
    std::string out(1, static_cast<char>(tag));
    size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        std::string len;
        for (size_t v = n; v > 0; v >>= 8)
            len.insert(len.begin(), static_cast<char>(v & 0xFF));
        out += static_cast<char>(0x80 | len.size());
        out += len;
    }
    return out + content;
}

inline std::string bytesOf(const qltoolkit::OctetArray& a)
{
    return a.getOctetLength() > 0
               ? std::string(reinterpret_cast<const char*>(a.getOctetValue()),
                             static_cast<size_t>(a.getOctetLength()))
               : std::string();
}

inline std::string bytesOf(const Tlv& t)
{
    return std::string(reinterpret_cast<const char*>(t.start), t.total);
}

inline qltoolkit::OctetArray arrayOf(const std::string& s)
{
    return qltoolkit::OctetArray(s.data(), static_cast<int>(s.size()));
}

}  // namespace derwalk
