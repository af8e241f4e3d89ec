/*
 * Keeps a per-thread memo of decoded certificates: the Scope opened when the thread has no memo
 * creates it and deletes it at its end, and read looks entries up by exact DER bytes before
 * decoding afresh.
 */
#include "rfc3280/DecodedCert.h"

#include <cstring>
#include <vector>

namespace {

// A path holds at most ten certificates and a call tries a few candidates
// beside them; past this many entries a read decodes afresh.
constexpr size_t kMaxEntries = 24;

// Null outside any Scope; only the outermost Scope sets and clears it.
thread_local std::vector<std::unique_ptr<DecodedCert>>* tMemo = nullptr;

int decode(const unsigned char* der, int len, DecodedCert& d)
{
    // Null or empty input is refused with 3107 before anything is copied.
    if (der == nullptr || len <= 0)
        return 3107;
    d.der.setOctetValue(der, len);
    int rc = d.cert.doASNDecoding(d.der);
    if (rc != 0)
        return rc;
    // Both the certificate and its TBS must decode.
    return d.tbs.doASNDecoding(d.cert.getTbsCertificate());
}

} // namespace

DecodedCert::Scope::Scope()
    : outermost_(tMemo == nullptr)
{
    if (outermost_)
        tMemo = new std::vector<std::unique_ptr<DecodedCert>>();
}

DecodedCert::Scope::~Scope()
{
    if (outermost_) {
        delete tMemo;
        tMemo = nullptr;
    }
}

int DecodedCert::read(const unsigned char* der, int len, std::unique_ptr<DecodedCert>& own, DecodedCert** out)
{
    if (tMemo != nullptr && der != nullptr && len > 0) {
        for (const std::unique_ptr<DecodedCert>& e : *tMemo) {
            // The length is compared first, so memcmp never reads past either buffer.
            if (e->der.getOctetLength() == len && memcmp(e->der.getOctetValue(), der, static_cast<size_t>(len)) == 0) {
                *out = e.get();
                return 0;
            }
        }
    }
    std::unique_ptr<DecodedCert> d(new DecodedCert());
    int rc = decode(der, len, *d);
    if (rc != 0)
        return rc;
    *out = d.get();
    // Once kMaxEntries entries are held, or with no scope open, the result goes to the caller's
    // own instead.
    if (tMemo != nullptr && tMemo->size() < kMaxEntries)
        tMemo->push_back(std::move(d));
    else
        own = std::move(d);
    return 0;
}
