#include "rfc2510/ctMakeNonce.h"

#include "QLCrypto/QLCrypto.h"

namespace {
const int HMAC_DRBG = 103;
}

ctMakeNonce::ctMakeNonce() = default;
ctMakeNonce::~ctMakeNonce() = default;

qltoolkit::OctetArray& ctMakeNonce::makeNonce(int length)
{
    if (length <= 0)
        return nonce_;
    nonce_.clearOctetValue();
    qltoolkit::OctetArray fresh;
    unsigned char* out = fresh.allocateForWrite(length);
    // A nonce of zero bytes would repeat: a refusal leaves nothing to send.
    if (out == nullptr || QLC_GenRandom(HMAC_DRBG, length, out) != 0)
        return nonce_;
    nonce_.swap(fresh);
    return nonce_;
}
