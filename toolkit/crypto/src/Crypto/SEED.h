// SEED, the 128-bit block cipher of the Korean standard (RFC 4269): key
// schedule, block functions, the five modes and the context slots. A
// context keeps the 32 round-key words in its key record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "QLCrypto/CryptoCtx.h"

// The G-function tables SS0-SS3, kept in one block.
extern const uint32_t QLCI_SS[4][256];
extern const uint32_t (&QLCI_SS0)[256];
extern const uint32_t (&QLCI_SS1)[256];
extern const uint32_t (&QLCI_SS2)[256];
extern const uint32_t (&QLCI_SS3)[256];
extern const uint32_t QLCI_KC[16];

void QLCI_SEED_GenerateKey(uint32_t roundKeys[32], const uint8_t key[16]);
// One block held as four words (the first block byte is the most
// significant byte of the first word), in place.
void QLCI_SEED_Encrypt(const uint32_t roundKeys[32], uint32_t block[4]);
void QLCI_SEED_Decrypt(const uint32_t roundKeys[32], uint32_t block[4]);

void QLCI_SEED_ECB_Encrypt(const uint32_t* roundKeys, uint8_t* out, const uint8_t* in, size_t length);
void QLCI_SEED_ECB_Decrypt(const uint32_t* roundKeys, uint8_t* out, const uint8_t* in, size_t length);
void QLCI_SEED_CBC_Encrypt(const uint32_t* roundKeys, uint8_t* out, const uint8_t* in, size_t length,
                           uint8_t* iv);
void QLCI_SEED_CBC_Decrypt(const uint32_t* roundKeys, uint8_t* out, const uint8_t* in, size_t length,
                           uint8_t* iv);
void QLCI_SEED_CFB_Encrypt(const uint32_t* roundKeys, uint8_t* out, const uint8_t* in, size_t length,
                           uint8_t* iv);
void QLCI_SEED_CFB_Decrypt(const uint32_t* roundKeys, uint8_t* out, const uint8_t* in, size_t length,
                           uint8_t* iv);
void C_SEED_OFB_EncOrDec(const uint32_t* roundKeys, uint8_t* out, const uint8_t* in, size_t length,
                         uint8_t* iv);
void QLCI_SEED_OFB_Encrypt(const uint32_t* roundKeys, uint8_t* out, const uint8_t* in, size_t length,
                           uint8_t* iv);
void QLCI_SEED_OFB_Decrypt(const uint32_t* roundKeys, uint8_t* out, const uint8_t* in, size_t length,
                           uint8_t* iv);
void QLCI_SEED_CTR_EncOrDec(const uint32_t* roundKeys, uint8_t* out, const uint8_t* in,
                            size_t length, uint8_t* counter);
void QLCI_SEED_CTR_Encrypt(const uint32_t* roundKeys, uint8_t* out, const uint8_t* in, size_t length,
                           uint8_t* counter);
void QLCI_SEED_CTR_Decrypt(const uint32_t* roundKeys, uint8_t* out, const uint8_t* in, size_t length,
                           uint8_t* counter);

// Which block path ECB, CBC decryption and CTR use: eight blocks at a time
// with the affine instructions on 256-bit registers where the processor
// has AVX2 and GFNI, else the table code. Tests force the table code; both
// give the same bytes.
enum QLCI_SEED_Impl { QLCI_SEED_IMPL_AUTO = 0, QLCI_SEED_IMPL_PORTABLE = 1, QLCI_SEED_IMPL_GFNI_AVX2 = 2 };
// Sets the path for the calling thread; returns the path now in effect.
QLCI_SEED_Impl QLCI_SEED_ForceImpl(QLCI_SEED_Impl impl);

int QLCI_GenerateKeySEED(CRYPTO_CTX* ctx, uint8_t* scratch, const uint8_t* key, int keyLength);
int QLCI_GetKeySEED(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* scratch);
#define QLCI_SEED_SLOT_PAIR(M)                                                                 \
  int QLCI_EncryptSEED_##M(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLength, \
                           const uint8_t* in, int inLength);                                  \
  int QLCI_DecryptSEED_##M(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLength, \
                           const uint8_t* in, int inLength);
QLCI_SEED_SLOT_PAIR(ECB)
QLCI_SEED_SLOT_PAIR(CBC)
QLCI_SEED_SLOT_PAIR(OFB)
QLCI_SEED_SLOT_PAIR(CFB)
QLCI_SEED_SLOT_PAIR(CTR)
#undef QLCI_SEED_SLOT_PAIR
