#include "Crypto/HMACDRBG.h"

#include <cstring>

#include "Crypto/HMAC.h"
#include "common/QLCIMemory.h"

namespace {

const int OUT_LEN = 64;                   // HMAC-SHA-512 output block
const int32_t RESEED_INTERVAL = 0x40000000;
const int MAX_BITS = 5000;
const int MAX_NONCE = 300;
const int MAX_ENTROPY = 256;              // room in the state record
const int MAX_RESEED_ADDIN = 512;

struct Piece {
    const uint8_t* p;
    int n;
};

// An HMAC-SHA-512 key made ready: the chaining values after its inner and
// outer pad blocks. Every HMAC under one key resumes from them, so the two
// pad blocks are hashed once per key instead of once per HMAC; the results
// are those of QLCI_SHA512_HMAC.
struct Keyed {
    uint64_t in[8], out[8];
};

void keyed(Keyed* k, const uint8_t* key) {
    uint8_t pad[128];
    QLCI_SHA512_CTX h;
    QLCI_SHA512_Init(&h);
    std::memcpy(k->in, h.state, sizeof k->in);
    std::memcpy(k->out, h.state, sizeof k->out);
    for (int i = 0; i < 128; ++i) pad[i] = uint8_t((i < OUT_LEN ? key[i] : 0) ^ 0x36);
    C_SHA512_Round(k->in, pad);
    for (int i = 0; i < 128; ++i) pad[i] = uint8_t(pad[i] ^ 0x36 ^ 0x5c);
    C_SHA512_Round(k->out, pad);
    QLCI_SecureZeroMemory(pad, 0, sizeof pad, 0, 0);
}

// h as a SHA-512 context that has taken one whole block and holds the
// chaining value `state`.
void resume(QLCI_SHA512_CTX* h, const uint64_t* state) {
    QLCI_SHA512_Init(h);
    h->count[0] = 128 * 8;
    std::memcpy(h->state, state, sizeof h->state);
}

// The prepared all-zero key every instantiation starts from (built once,
// read-only afterwards).
const Keyed& zeroKey() {
    static const Keyed k = [] {
        Keyed z;
        uint8_t zero[OUT_LEN] = {0};
        keyed(&z, zero);
        return z;
    }();
    return k;
}

// out = HMAC(key, V || marker || a || b), the marker only when given. out
// may be V: V is read before out is written.
void mac(const Keyed* k, uint8_t* out, const uint8_t* V, const uint8_t* marker, Piece a, Piece b) {
    QLCI_SHA512_CTX h;
    resume(&h, k->in);
    QLCI_SHA512_Update(&h, V, OUT_LEN);
    if (marker) QLCI_SHA512_Update(&h, marker, 1);
    if (a.n > 0) QLCI_SHA512_Update(&h, a.p, uint32_t(a.n));
    if (b.n > 0) QLCI_SHA512_Update(&h, b.p, uint32_t(b.n));
    uint8_t inner[OUT_LEN];
    QLCI_SHA512_Final(&h, inner);
    resume(&h, k->out);
    QLCI_SHA512_Update(&h, inner, OUT_LEN);
    QLCI_SHA512_Final(&h, out);
    QLCI_SecureZeroMemory(&h, 0, sizeof h, 0, 0);
    QLCI_SecureZeroMemory(inner, 0, sizeof inner, 0, 0);
}

// K = HMAC(K, V || marker || D); V = HMAC(K, V), where D is the
// concatenation of the pieces. The pieces are fed to the HMAC in turn, so
// no input is copied into a bounded buffer. ks holds K prepared on entry
// and the new K prepared on return.
void step(DRBG_CTX* s, Keyed* ks, uint8_t marker, Piece a, Piece b) {
    mac(ks, s->K, s->V, &marker, a, b);
    keyed(ks, s->K);
    mac(ks, s->V, s->V, nullptr, Piece{nullptr, 0}, Piece{nullptr, 0});
}

// SP 800-90A HMAC_DRBG_Update; force runs the second step even for empty D.
void update(DRBG_CTX* s, Keyed* ks, Piece a, Piece b, bool force) {
    step(s, ks, 0x00, a, b);
    if (force || a.n > 0 || b.n > 0) step(s, ks, 0x01, a, b);
}

// The record's prepared Key, made now if the record has none.
void loadKey(Keyed* ks, const DRBG_CTX* s) {
    if (s->keyReady != 1) {
        keyed(ks, s->K);
        return;
    }
    std::memcpy(ks->in, s->keyIn, sizeof ks->in);
    std::memcpy(ks->out, s->keyOut, sizeof ks->out);
}

// Keeps ks, prepared for the Key an update has just set, in the record.
void saveKey(DRBG_CTX* s, const Keyed* ks) {
    std::memcpy(s->keyIn, ks->in, sizeof s->keyIn);
    std::memcpy(s->keyOut, ks->out, sizeof s->keyOut);
    s->keyReady = 1;
}

}  // namespace

int QLCI_DRBG_CTX_QLCI_SecureZeroMemory(DRBG_CTX* s) {
    if (s == nullptr) return 0;
    s->strength = 0;
    s->reseedCounter = 0;
    s->entropyLen = 0;
    s->maxStrength = 0;
    QLCI_SecureZeroMemory(s->entropy, 0, sizeof s->entropy, 0, 0);
    QLCI_SecureZeroMemory(s->V, 0, sizeof s->V, 0, 0);
    QLCI_SecureZeroMemory(s->K, 0, sizeof s->K, 0, 0);
    QLCI_SecureZeroMemory(s->keyIn, 0, sizeof s->keyIn, 0, 0);
    QLCI_SecureZeroMemory(s->keyOut, 0, sizeof s->keyOut, 0, 0);
    s->keyReady = 0;
    return 0;
}

int QLCI_DRBG_init(const uint8_t* entropy, int entropyLen, const uint8_t* nonce, int nonceLen,
                   int requestedStrength, DRBG_CTX* s) {
    if (s == nullptr) return 1;
    s->keyReady = 0;  // the record may be fresh stack memory
    // The record holds at most 256 bytes of entropy input; a longer or
    // missing input is refused instead of overrunning it.
    if (entropyLen < 0 || entropyLen > MAX_ENTROPY || (entropyLen > 0 && entropy == nullptr)) return 1;
    s->maxStrength = 256;
    s->entropyLen = entropyLen;
    if (entropyLen > 0) std::memcpy(s->entropy, entropy, size_t(entropyLen));
    if (nonceLen > MAX_NONCE || nonceLen < 0 || (nonceLen > 0 && nonce == nullptr)) return 1;
    if (requestedStrength > s->maxStrength) return 1;
    s->strength = requestedStrength <= 112 ? 112 : requestedStrength <= 128 ? 128 : requestedStrength <= 192 ? 192 : 256;
    std::memset(s->V, 0x01, OUT_LEN);
    std::memset(s->K, 0x00, OUT_LEN);
    s->reseedCounter = 1;
    Keyed ks = zeroKey();
    update(s, &ks, Piece{s->entropy, s->entropyLen}, Piece{nonce, nonceLen}, true);
    saveKey(s, &ks);
    QLCI_SecureZeroMemory(&ks, 0, sizeof ks, 0, 0);
    return 0;
}

int QLCI_DRBG_update(const uint8_t* entropy, int entropyLen, const uint8_t* addin, int addinLen, DRBG_CTX* s) {
    if (s == nullptr) return 1;
    if (entropyLen != 0) {
        if (entropyLen < 0 || entropyLen > MAX_ENTROPY || entropy == nullptr) return 1;
        s->entropyLen = entropyLen;
        std::memcpy(s->entropy, entropy, size_t(entropyLen));
    }
    if (addinLen > MAX_RESEED_ADDIN || addinLen < 0 || (addinLen > 0 && addin == nullptr)) return 1;
    if (s->reseedCounter == 0) return 1;
    uint8_t oldV[OUT_LEN], oldK[OUT_LEN];
    std::memcpy(oldV, s->V, OUT_LEN);
    std::memcpy(oldK, s->K, OUT_LEN);
    Keyed ks;
    loadKey(&ks, s);
    update(s, &ks, Piece{s->entropy, s->entropyLen}, Piece{addin, addinLen}, true);
    saveKey(s, &ks);
    QLCI_SecureZeroMemory(&ks, 0, sizeof ks, 0, 0);
    bool changed = std::memcmp(oldV, s->V, OUT_LEN) != 0 && std::memcmp(oldK, s->K, OUT_LEN) != 0;
    QLCI_SecureZeroMemory(oldV, 0, sizeof oldV, 0, 0);
    QLCI_SecureZeroMemory(oldK, 0, sizeof oldK, 0, 0);
    if (!changed) return 1;
    s->reseedCounter = 1;
    return 0;
}

int QLCI_DRBG(uint8_t* out, int nbits, const uint8_t* addin, int addinLen, int requestedStrength, DRBG_CTX* s) {
    if (s == nullptr || nbits > MAX_BITS || nbits < 0) return 1;
    if (s->reseedCounter == 0 || s->strength < requestedStrength) return 1;
    if (addinLen < 0 || (addinLen > 0 && addin == nullptr)) return 1;
    if (nbits > 0 && out == nullptr) return 1;
    Piece extra{addin, addinLen};
    // At the reseed interval (or past it, should a reseed ever have failed)
    // the additional input becomes the new entropy input. A reseed that
    // fails (an input too long to be entropy, say) gives no output: the
    // state would otherwise run on past its interval with the input lost.
    if (s->reseedCounter >= RESEED_INTERVAL) {
        if (addinLen == 0) return 1;
        if (QLCI_DRBG_update(addin, addinLen, nullptr, 0, s) != 0) return 1;
        extra = Piece{nullptr, 0};
    }
    Keyed ks;
    loadKey(&ks, s);
    if (extra.n > 0) update(s, &ks, extra, Piece{nullptr, 0}, false);
    const int bytes = (nbits + 7) / 8;
    uint8_t stream[((MAX_BITS + 511) / 512) * OUT_LEN];
    const int blocks = (nbits + 511) / 512;
    for (int i = 0; i < blocks; ++i) {
        mac(&ks, s->V, s->V, nullptr, Piece{nullptr, 0}, Piece{nullptr, 0});
        std::memcpy(stream + i * OUT_LEN, s->V, OUT_LEN);
    }
    if (bytes > 0) {
        std::memcpy(out, stream, size_t(bytes));
        // A number of exactly nbits bits: the bits above it in the first
        // byte are cleared.
        if (nbits % 8) out[0] &= uint8_t((1u << (nbits % 8)) - 1);
    }
    QLCI_SecureZeroMemory(stream, 0, sizeof stream, 0, 0);
    s->reseedCounter += 1;
    update(s, &ks, extra, Piece{nullptr, 0}, false);
    saveKey(s, &ks);
    QLCI_SecureZeroMemory(&ks, 0, sizeof ks, 0, 0);
    return 0;
}
