// LEA, the 128-bit lightweight block cipher of TTAK.KO-12.0223 (ISO/IEC
// 29192-2) with 128-, 192- and 256-bit keys, built from 32-bit additions,
// rotations and exclusive-ors on little-endian words. A context keeps the
// round keys and the round count in its key record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "QLCrypto/CryptoCtx.h"

// Layout of an LEA context's key record.
struct QLCI_LEA_KEY {
  uint32_t rk[192];  // six words per round
  int32_t rounds;    // 24, 28 or 32
};

void QLCI_LEA_set_key(QLCI_LEA_KEY* key, const uint8_t* userKey, int keyLength);
void QLCI_LEA_encrypt(uint8_t out[16], const uint8_t in[16], const QLCI_LEA_KEY* key);
void QLCI_LEA_decrypt(uint8_t out[16], const uint8_t in[16], const QLCI_LEA_KEY* key);

void QLCI_LEA_ecb_encrypt(const uint8_t* in, uint8_t* out, size_t length, const QLCI_LEA_KEY* key);
void QLCI_LEA_ecb_decrypt(const uint8_t* in, uint8_t* out, size_t length, const QLCI_LEA_KEY* key);
void QLCI_LEA_cbc_encrypt(const uint8_t* in, uint8_t* out, size_t length, const QLCI_LEA_KEY* key,
                          uint8_t* iv);
void QLCI_LEA_cbc_decrypt(const uint8_t* in, uint8_t* out, size_t length, const QLCI_LEA_KEY* key,
                          uint8_t* iv);
void QLCI_LEA_cfb128_encrypt(const uint8_t* in, uint8_t* out, size_t length,
                             const QLCI_LEA_KEY* key, uint8_t* iv);
void QLCI_LEA_cfb128_decrypt(const uint8_t* in, uint8_t* out, size_t length,
                             const QLCI_LEA_KEY* key, uint8_t* iv);
void QLCI_LEA_ofb_encrypt(const uint8_t* in, uint8_t* out, size_t length, const QLCI_LEA_KEY* key,
                          uint8_t* iv);
void QLCI_LEA_ctr_encrypt(const uint8_t* in, uint8_t* out, size_t length, const QLCI_LEA_KEY* key,
                          uint8_t* counter);

// Which block path the modes with independent blocks use (ECB, CTR, CBC and
// CFB decryption): eight blocks in 256-bit registers where the processor has
// AVX2, else four in 128-bit registers, else one block at a time. Tests force
// a narrower path; every path gives the same bytes.
enum QLCI_LEA_Impl {
  QLCI_LEA_IMPL_AUTO = 0,
  QLCI_LEA_IMPL_PORTABLE = 1,
  QLCI_LEA_IMPL_SSSE3 = 2,
  QLCI_LEA_IMPL_AVX2 = 3
};
// Sets the path for the calling thread; returns the path now in effect
// (the widest the processor has at or below the one asked for).
QLCI_LEA_Impl QLCI_LEA_ForceImpl(QLCI_LEA_Impl impl);

int QLCI_GenerateKeyLEA(CRYPTO_CTX* ctx, uint8_t* scratch, const uint8_t* key, int keyLength);
int QLCI_GetKeyLEA(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* scratch);
#define QLCI_LEA_SLOT_PAIR(M)                                                                 \
  int QLCI_EncryptLEA_##M(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLength, \
                          const uint8_t* in, int inLength);                                  \
  int QLCI_DecryptLEA_##M(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLength, \
                          const uint8_t* in, int inLength);
QLCI_LEA_SLOT_PAIR(ECB)
QLCI_LEA_SLOT_PAIR(CBC)
QLCI_LEA_SLOT_PAIR(OFB)
QLCI_LEA_SLOT_PAIR(CFB)
QLCI_LEA_SLOT_PAIR(CTR)
#undef QLCI_LEA_SLOT_PAIR
