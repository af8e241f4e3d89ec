// LEA on the vector units: four blocks per 128-bit register set (SSSE3) or
// eight per 256-bit set (AVX2), one 32-bit word of every block per lane.
// Only the modes whose blocks are independent use them: ECB both ways, CTR,
// and the decryption of CBC and CFB. Each function handles the leading
// whole groups of its width, updates iv or counter as the one-block loop
// would have after those bytes, and returns the bytes it handled; the caller
// finishes the rest with the one-block code. in and out may be the same
// buffer. Callers check leaVectorHaveSsse3 / leaVectorHaveAvx2 first.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Crypto/LEA.h"

namespace qlci {

struct LeaVectorOps {
  int blocks;  // blocks per group
  size_t (*ecb)(const QLCI_LEA_KEY* key, const uint8_t* in, uint8_t* out, size_t length, bool encrypt);
  size_t (*cbcDecrypt)(const QLCI_LEA_KEY* key, const uint8_t* in, uint8_t* out, size_t length,
                       uint8_t* iv);
  size_t (*cfbDecrypt)(const QLCI_LEA_KEY* key, const uint8_t* in, uint8_t* out, size_t length,
                       uint8_t* iv);
  size_t (*ctr)(const QLCI_LEA_KEY* key, const uint8_t* in, uint8_t* out, size_t length,
                uint8_t* counter);
};

bool leaVectorHaveSsse3();
bool leaVectorHaveAvx2();
// Null on processors other than x86-64.
const LeaVectorOps* leaVectorOps4();
const LeaVectorOps* leaVectorOps8();

}  // namespace qlci
