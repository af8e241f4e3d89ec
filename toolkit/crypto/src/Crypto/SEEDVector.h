// SEED eight blocks at a time on 256-bit registers with the GF(2^8) affine
// instructions (AVX2 and GFNI): both S-boxes are affine maps of the field
// inverse, which the instructions compute for 32 bytes at once, and the G
// function's masking becomes four byte rotations of a word under fixed
// masks. Only the modes whose blocks are independent use it: ECB both ways,
// CTR and CBC decryption. Each function handles the leading whole groups of
// eight blocks, updates iv or counter as the one-block code would have
// after those bytes and returns the bytes it handled; the caller finishes
// the rest. in and out may be the same buffer. Callers check
// seedVectorAvailable() first.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qlci {

bool seedVectorAvailable();
size_t seedVectorEcb(const uint32_t* roundKeys, const uint8_t* in, uint8_t* out, size_t length, bool encrypt);
size_t seedVectorCbcDecrypt(const uint32_t* roundKeys, const uint8_t* in, uint8_t* out, size_t length,
                            uint8_t* iv);
size_t seedVectorCtr(const uint32_t* roundKeys, const uint8_t* in, uint8_t* out, size_t length,
                     uint8_t* counter);

}  // namespace qlci
