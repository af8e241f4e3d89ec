// ARIA, the 128-bit block cipher of the Korean standard KS X 1213 (RFC
// 5794), with 128-, 192- and 256-bit keys. A context keeps only the raw key:
// every block call derives its round keys into a local area and wipes them
// before returning. The block layer uses the GF(2^8) affine instructions when
// the processor has them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "QLCrypto/CryptoCtx.h"

#define QLCI_ARIA_RK_BYTES 272  // room for 17 round keys of 16 bytes

extern const uint8_t QLCI_KRK[3][16];

int QLCI_EncKeySetup(const uint8_t* key, uint8_t* roundKeys, int keyBits);
int QLCI_DecKeySetup(const uint8_t* key, uint8_t* roundKeys, int keyBits);
void QLCI_DL(const uint8_t in[16], uint8_t out[16]);
void QLCI_Crypt(const uint8_t in[16], int rounds, const uint8_t* roundKeys, uint8_t out[16]);
void QLCI_ARIA_Encrypt(const uint8_t* in, const uint8_t* roundKeys, int rounds, uint8_t* out);
void QLCI_ARIA_Decrypt(const uint8_t* in, const uint8_t* roundKeys, int rounds, uint8_t* out);

void QLCI_ARIA_ecb_encrypt(const uint8_t* in, uint8_t* out, size_t length, const uint8_t* roundKeys,
                           int enc, int rounds);
void QLCI_ARIA_cbc_encrypt(const uint8_t* in, uint8_t* out, size_t length, const uint8_t* roundKeys,
                           uint8_t* iv, int enc, int rounds);
void QLCI_ARIA_cfb128_encrypt(const uint8_t* in, uint8_t* out, size_t length,
                              const uint8_t* roundKeys, uint8_t* iv, int* pos, int enc, int rounds);
void QLCI_ARIA_ofb128_encrypt(const uint8_t* in, uint8_t* out, size_t length,
                              const uint8_t* roundKeys, uint8_t* iv, int* pos, int rounds);
void QLCI_ARIA_ctr_encrypt(const uint8_t* in, uint8_t* out, size_t length, const uint8_t* roundKeys,
                           uint8_t* counter, int rounds);

// Which block implementation the modes use (the affine-instruction path
// when available, else portable tables). GFNI_AVX2 adds eight blocks at a
// time on 256-bit registers for ECB, CBC decryption and CTR; GFNI keeps to
// 128-bit registers. Tests force each path.
enum QLCI_ARIA_Impl {
  QLCI_ARIA_IMPL_AUTO = 0,
  QLCI_ARIA_IMPL_PORTABLE = 1,
  QLCI_ARIA_IMPL_GFNI = 2,
  QLCI_ARIA_IMPL_GFNI_AVX2 = 3
};
// Sets the path for the calling thread; returns the path now in effect.
QLCI_ARIA_Impl QLCI_ARIA_ForceImpl(QLCI_ARIA_Impl impl);

int QLCI_GenerateKeyARIA(CRYPTO_CTX* ctx, uint8_t* scratch, const uint8_t* key, int keyLength);
int QLCI_GetKeyARIA(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* scratch);
#define QLCI_ARIA_SLOT_PAIR(M)                                                                 \
  int QLCI_EncryptARIA_##M(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLength, \
                           const uint8_t* in, int inLength);                                  \
  int QLCI_DecryptARIA_##M(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLength, \
                           const uint8_t* in, int inLength);
QLCI_ARIA_SLOT_PAIR(ECB)
QLCI_ARIA_SLOT_PAIR(CBC)
QLCI_ARIA_SLOT_PAIR(OFB)
QLCI_ARIA_SLOT_PAIR(CFB)
QLCI_ARIA_SLOT_PAIR(CTR)
#undef QLCI_ARIA_SLOT_PAIR
