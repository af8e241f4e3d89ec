#pragma once
// A zeroed heap area for keys, derived blocks and plaintext, wiped when
// it is released.

#include <cstddef>
#include <new>
#include <string.h>

namespace qlpbkdf {

inline void wipe(void* p, size_t n)
{
    if (p != nullptr && n > 0)
        explicit_bzero(p, n);
}

class Secret {
public:
    explicit Secret(size_t n) : p_(new (std::nothrow) unsigned char[n ? n : 1]()), n_(n) {}
    ~Secret()
    {
        wipe(p_, n_);
        delete[] p_;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    unsigned char* get() { return p_; }
    size_t size() const { return n_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    unsigned char* p_;
    size_t n_;
};

} // namespace qlpbkdf
