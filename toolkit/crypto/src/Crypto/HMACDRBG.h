// HMAC-DRBG after NIST SP 800-90A over HMAC-SHA-512, without derivation
// function or personalisation string. The state record belongs to its
// caller; nothing here is process-wide.
#pragma once

#include <cstdint>

struct DRBG_CTX {
    int32_t strength;       // 112, 128, 192 or 256
    int32_t reseedCounter;  // 0: not instantiated
    int32_t entropyLen;
    uint8_t entropy[256];   // last entropy input, reused as seed material
    uint8_t V[128];         // first 64 bytes hold V
    uint8_t K[128];         // first 64 bytes hold Key
    int32_t maxStrength;    // always 256
    // Key made ready for HMAC: the SHA-512 chaining values after its inner
    // and its outer pad block, valid while keyReady is 1. An update leaves
    // them for the Key it set, so the next request does not hash the pads
    // again. Only these functions write Key.
    uint64_t keyIn[8], keyOut[8];
    int32_t keyReady;
};

// All return 0 on success and 1 on any refusal.
int QLCI_DRBG_init(const uint8_t* entropy, int entropyLen, const uint8_t* nonce, int nonceLen,
                   int requestedStrength, DRBG_CTX* s);
// nbits bits into out as a big-endian number of ceil(nbits / 8) bytes.
int QLCI_DRBG(uint8_t* out, int nbits, const uint8_t* addin, int addinLen, int requestedStrength, DRBG_CTX* s);
int QLCI_DRBG_update(const uint8_t* entropy, int entropyLen, const uint8_t* addin, int addinLen, DRBG_CTX* s);
int QLCI_DRBG_CTX_QLCI_SecureZeroMemory(DRBG_CTX* s);
