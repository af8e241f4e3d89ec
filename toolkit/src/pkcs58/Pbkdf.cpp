/*
 * Derives keys with PBKDF1 and PBKDF2 over the crypto core's digest and MAC calls, building the
 * whole key in a Secret buffer and copying it to out only at the end. pbkdf1 chains whole digests
 * of one hash. pbkdf2 checks its inputs, then sends HMAC-SHA1 and HMAC-SHA256 to pbkdf2Kept and
 * every other MAC id to pbkdf2Generic. pbkdf2Kept keys the HMAC inner and outer states with the
 * password once, then runs each iteration as two raw compressions on pre-padded one-block
 * messages, taking the initial value and block function from the Sha1Kind or Sha256Kind traits.
 * pbkdf2Generic calls the core's MAC once per iteration instead.
 */
#include "pkcs58/Pbkdf.h"
#include "pkcs58/Secret.h"

#include "Crypto/SHA1.h"
#include "Crypto/SHA256.h"
#include "QLCrypto/QLCrypto.h"
#include "util/CComUTIL.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string.h>

namespace qlpbkdf {
namespace {

constexpr int kInvalidInput = 1008;
// kNoMemory is returned when a Secret buffer cannot be allocated.
constexpr int kNoMemory = 1004;
constexpr int kUnsupportedHash = 3426;

// Digest length in bytes of each hash id pbkdf1 accepts; 0 marks an id it refuses, which pbkdf1
// reports as kUnsupportedHash.
int digestLength(int hashId)
{
    switch (hashId) {
    case 210: return 16;
    case 220: return 20;
    case 230: return 20;
    case 221: return 32;
    case 222: return 48;
    case 223: return 64;
    default: return 0;
    }
}

// The two hashes with kept HMAC states: H is the chaining state, stored
// big-endian as the digest.
struct Sha1Kind {
    static constexpr int kWords = 5;
    using Word = uint32_t;
    // Copies the initial chaining value out of a freshly initialised library context, so the keyed
    // states start from the library's own constants; the context is wiped afterwards.
    static void initial(Word* h)
    {
        QLCI_SHA1_CTX c;
        QLCI_SHA1_Init(&c);
        memcpy(h, c.H, sizeof c.H);
        wipe(&c, sizeof c);
    }
    // Picks the hardware-accelerated block function when the CPU offers one, else the portable
    // one; both take the state, the data and a block count, and pbkdf2Kept fetches it once per
    // derivation.
    static void (*blocks())(uint32_t*, const uint8_t*, size_t)
    {
        return QLCI_SHA1_HasAccel() ? QLCI_SHA1_BlocksAccel : QLCI_SHA1_BlocksPortable;
    }
};

struct Sha256Kind {
    static constexpr int kWords = 8;
    using Word = uint32_t;
    static void initial(Word* h)
    {
        QLCI_SHA256_CTX c;
        QLCI_SHA256_Init(&c);
        memcpy(h, c.state, sizeof c.state);
        wipe(&c, sizeof c);
    }
    static void (*blocks())(uint32_t*, const uint8_t*, size_t)
    {
        return QLCI_SHA256_HasAccel() ? QLCI_SHA256_BlocksAccel : QLCI_SHA256_BlocksPortable;
    }
};

// Writes the chaining words big-endian, the byte order of a SHA-1 or SHA-256 digest, so the bytes
// are both the hash output and the data of the next one-block message.
void storeWords(const uint32_t* h, int words, uint8_t* out)
{
    for (int i = 0; i < words; ++i) {
        out[4 * i] = static_cast<uint8_t>(h[i] >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(h[i] >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(h[i] >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(h[i]);
    }
}

// Everything one derivation keeps; wiped when it ends.
template <class Kind>
struct KeptStates {
    // inner and outer are the states after compressing the key block XOR 0x36 and XOR 0x5c; h is
    // the scratch state copied from one of them before each compression.
    uint32_t inner[Kind::kWords];
    uint32_t outer[Kind::kWords];
    uint32_t h[Kind::kWords];
    uint8_t pad[64];      // key block, then the one-block messages
    uint8_t u[64];        // U_j with its padding, as the next message
    uint8_t t[Kind::kWords * 4];
    // Wiping in the destructor clears the keyed states and every U value on each return path.
    ~KeptStates() { wipe(this, sizeof *this); }
};

template <class Kind>
int pbkdf2Kept(const unsigned char* password, int passwordLen, const unsigned char* salt,
               int saltLen, int count, int dkLen, unsigned char* out)
{
    constexpr int hLen = Kind::kWords * 4;
    auto compress = Kind::blocks();
    // The derived key is assembled here and copied to out only when every block is done.
    Secret result(static_cast<size_t>(dkLen));
    if (!result)
        return kNoMemory;
    KeptStates<Kind> s;

    // The HMAC key block: a key longer than the block is hashed first.
    memset(s.pad, 0, sizeof s.pad);
    // HMAC's rule: a password over the 64-byte block is replaced by its digest, chosen by hLen
    // since 20 means SHA-1 and 32 SHA-256; a shorter one is zero-padded by the memset above.
    if (passwordLen > 64) {
        uint8_t digest[hLen];
        if (hLen == 20)
            QLCI_SHA1(digest, password, static_cast<uint32_t>(passwordLen));
        else
            QLCI_SHA256(digest, password, static_cast<uint32_t>(passwordLen));
        memcpy(s.pad, digest, hLen);
        wipe(digest, sizeof digest);
    } else if (passwordLen > 0) {
        memcpy(s.pad, password, static_cast<size_t>(passwordLen));
    }
    uint8_t block[64];
    for (int i = 0; i < 64; ++i)
        block[i] = s.pad[i] ^ 0x36;
    // After one compression of the padded key, each state stands for HMAC's first block already
    // hashed, so every later message starts right after it.
    Kind::initial(s.inner);
    compress(s.inner, block, 1);
    for (int i = 0; i < 64; ++i)
        block[i] = s.pad[i] ^ 0x5c;
    Kind::initial(s.outer);
    compress(s.outer, block, 1);
    wipe(block, sizeof block);

    // Messages of one block after the keyed state: hLen bytes, 0x80, zeros
    // and the bit length of key block plus hLen bytes.
    memset(s.u, 0, sizeof s.u);
    // Padding for a message of exactly hLen bytes after the 64-byte key block: for SHA-1 the bit
    // length is (64 + 20) * 8 = 672, for SHA-256 (64 + 32) * 8 = 768, written big-endian in the
    // last eight bytes.
    s.u[hLen] = 0x80;
    const uint64_t bits = static_cast<uint64_t>(64 + hLen) * 8;
    for (int i = 0; i < 8; ++i)
        s.u[63 - i] = static_cast<uint8_t>(bits >> (8 * i));
    // pad gets the same padding tail, so later steps overwrite only its first hLen bytes and both
    // buffers stay full, padded blocks.
    memcpy(s.pad, s.u, sizeof s.pad);

    int done = 0;
    for (uint32_t blockIndex = 1; done < dkLen; ++blockIndex) {
        // U_1 = HMAC(P, S || INT(i)): the salt is streamed after the inner state.
        uint8_t counter[4] = {static_cast<uint8_t>(blockIndex >> 24), static_cast<uint8_t>(blockIndex >> 16),
                              static_cast<uint8_t>(blockIndex >> 8), static_cast<uint8_t>(blockIndex)};
        uint8_t innerDigest[hLen];
        if (hLen == 20) {
            QLCI_SHA1_CTX c;
            QLCI_SHA1_Init(&c);
            memcpy(c.H, s.inner, sizeof c.H);
            // The context resumes from the keyed inner state; count records the 512 bits of the
            // key block already hashed, so Final pads for 64 + saltLen + 4 bytes.
            c.count[0] = 512;
            c.count[1] = 0;
            QLCI_SHA1_Update(&c, salt, static_cast<uint32_t>(saltLen));
            QLCI_SHA1_Update(&c, counter, 4);
            QLCI_SHA1_Final(&c, innerDigest);
            wipe(&c, sizeof c);
        } else {
            QLCI_SHA256_CTX c;
            QLCI_SHA256_Init(&c);
            memcpy(c.state, s.inner, sizeof c.state);
            c.count[0] = 512;
            c.count[1] = 0;
            QLCI_SHA256_Update(&c, salt, static_cast<uint32_t>(saltLen));
            QLCI_SHA256_Update(&c, counter, 4);
            QLCI_SHA256_Final(&c, innerDigest);
            wipe(&c, sizeof c);
        }
        // The inner digest in front of the padding tail in pad forms the outer message, so one
        // compression from the outer state yields U_1, stored into u ahead of its own padding.
        memcpy(s.pad, innerDigest, hLen);
        wipe(innerDigest, sizeof innerDigest);
        memcpy(s.h, s.outer, sizeof s.h);
        compress(s.h, s.pad, 1);
        storeWords(s.h, Kind::kWords, s.u);
        memcpy(s.t, s.u, hLen);

        // Each round is HMAC of the previous U: inner compression of u into pad, outer compression
        // of pad back into u, then XOR into t; with count 1 the loop is skipped and t is U_1.
        for (int j = 2; j <= count; ++j) {
            memcpy(s.h, s.inner, sizeof s.h);
            compress(s.h, s.u, 1);
            storeWords(s.h, Kind::kWords, s.pad);
            memcpy(s.h, s.outer, sizeof s.h);
            compress(s.h, s.pad, 1);
            storeWords(s.h, Kind::kWords, s.u);
            for (int k = 0; k < hLen; ++k)
                s.t[k] ^= s.u[k];
        }
        // The last block is cut short: dkLen 50 with SHA-256 (hLen 32) takes 32 bytes from block 1
        // and 18 from block 2.
        int take = dkLen - done < hLen ? dkLen - done : hLen;
        memcpy(result.get() + done, s.t, static_cast<size_t>(take));
        done += take;
    }
    memcpy(out, result.get(), static_cast<size_t>(dkLen));
    return 0;
}

// Any other HMAC of the core: one MAC call per iteration. The core refuses
// keys shorter than half the MAC length, so a short password is extended
// with zeros to the MAC length, which HMAC's own key padding makes the same
// key; the area is sized from the password.
int pbkdf2Generic(int macId, int hLen, const unsigned char* password, int passwordLen,
                  const unsigned char* salt, int saltLen, int count, int dkLen, unsigned char* out)
{
    // keyLen is at least hLen, so the key buffer both holds the whole password and reaches the MAC
    // length.
    int keyLen = passwordLen > hLen ? passwordLen : hLen;
    Secret key(static_cast<size_t>(keyLen));
    // message first holds the salt plus the four-byte block index, later a U of hLen bytes, so it
    // takes the larger of the two sizes.
    Secret message(static_cast<size_t>(saltLen) + 4 > static_cast<size_t>(hLen) ? static_cast<size_t>(saltLen) + 4
                                                                                 : static_cast<size_t>(hLen));
    // u leaves 64 bytes above hLen for the MAC output, and len is reset to that capacity before
    // every call because the call overwrites it.
    Secret u(static_cast<size_t>(hLen) + 64);
    Secret t(static_cast<size_t>(hLen));
    Secret result(static_cast<size_t>(dkLen));
    if (!key || !message || !u || !t || !result)
        return kNoMemory;
    if (passwordLen > 0)
        memcpy(key.get(), password, static_cast<size_t>(passwordLen));
    int done = 0;
    for (uint32_t i = 1; done < dkLen; ++i) {
        if (saltLen > 0)
            memcpy(message.get(), salt, static_cast<size_t>(saltLen));
        unsigned char* c = message.get() + saltLen;
        c[0] = static_cast<unsigned char>(i >> 24);
        c[1] = static_cast<unsigned char>(i >> 16);
        c[2] = static_cast<unsigned char>(i >> 8);
        c[3] = static_cast<unsigned char>(i);
        int len = hLen + 64;
        // A MAC failure returns its code at once, before out is written.
        int rc = QLC_GenerateMAC(macId, key.get(), keyLen, message.get(), saltLen + 4, u.get(), &len);
        if (rc != 0)
            return rc;
        memcpy(t.get(), u.get(), static_cast<size_t>(hLen));
        for (int j = 2; j <= count; ++j) {
            memcpy(message.get(), u.get(), static_cast<size_t>(hLen));
            len = hLen + 64;
            rc = QLC_GenerateMAC(macId, key.get(), keyLen, message.get(), hLen, u.get(), &len);
            if (rc != 0)
                return rc;
            for (int k = 0; k < hLen; ++k)
                t.get()[k] ^= u.get()[k];
        }
        int take = dkLen - done < hLen ? dkLen - done : hLen;
        memcpy(result.get() + done, t.get(), static_cast<size_t>(take));
        done += take;
    }
    memcpy(out, result.get(), static_cast<size_t>(dkLen));
    return 0;
}

} // namespace

int pbkdf1(int hashId, const unsigned char* password, int passwordLen, const unsigned char* salt,
           int saltLen, int count, int dkLen, unsigned char* out)
{
    // A dkLen above the digest length is refused, since PBKDF1 yields at most one digest.
    int hLen = digestLength(hashId);
    if (hLen == 0 || dkLen > hLen)
        return kUnsupportedHash;
    if (count < 1 || dkLen < 1 || out == nullptr || passwordLen < 0 || saltLen < 0)
        return kInvalidInput;
    if ((hashId == 210 || hashId == 220 || hashId == 230) && QLC_CheckState() != 2)
        QLC_ChangeState(2);

    unsigned char t[64];
    CRYPTO_CTX* h = nullptr;
    // T_1 is the digest of the password then the salt; either part is skipped when its length is
    // 0.
    int rc = QLC_DigestInit(&h, hashId);
    if (rc == 0 && passwordLen > 0)
        rc = QLC_DigestUpdate(h, password, passwordLen);
    if (rc == 0 && saltLen > 0)
        rc = QLC_DigestUpdate(h, salt, saltLen);
    int len = sizeof t;
    if (rc == 0)
        rc = QLC_DigestFinal(&h, t, &len);
    // The handle is released here whenever it is still set, whether or not Final succeeded.
    if (h != nullptr)
        QLC_CryptoHandleFree(h);
    unsigned char next[64];
    // Each further round digests only the first hLen bytes of t, so count 3 with SHA-1 gives T_3 =
    // SHA1(SHA1(T_1)).
    for (int i = 2; rc == 0 && i <= count; ++i) {
        len = sizeof next;
        rc = QLC_Digest(hashId, t, hLen, next, &len);
        memcpy(t, next, sizeof t);
    }
    if (rc == 0)
        memcpy(out, t, static_cast<size_t>(dkLen));
    wipe(t, sizeof t);
    wipe(next, sizeof next);
    return rc;
}

int pbkdf2(int macId, const unsigned char* password, int passwordLen, const unsigned char* salt,
           int saltLen, int count, int dkLen, unsigned char* out)
{
    int hLen = 0;
    // hLen comes from the core's length for the MAC id; an id with no length returns 3411 when the
    // lookup itself reports no error.
    int rc = qltoolkit::CComUTIL::VX_GetHASHAlgorithmLength(macId, &hLen);
    if (rc != 0 || hLen <= 0)
        return rc != 0 ? rc : 3411;
    // saltLen up to 0x7fffff00 keeps saltLen + 4 and the message size within int; a null password
    // or salt is allowed only with length 0.
    if (count < 1 || dkLen < 1 || out == nullptr || passwordLen < 0 || saltLen < 0 ||
        (passwordLen > 0 && password == nullptr) || (saltLen > 0 && salt == nullptr) ||
        saltLen > 0x7fffff00)
        return kInvalidInput;
    if (macId == 311)
        return pbkdf2Kept<Sha1Kind>(password, passwordLen, salt, saltLen, count, dkLen, out);
    if (macId == 313)
        return pbkdf2Kept<Sha256Kind>(password, passwordLen, salt, saltLen, count, dkLen, out);
    return pbkdf2Generic(macId, hLen, password, passwordLen, salt, saltLen, count, dkLen, out);
}

} // namespace qlpbkdf
