#include "Crypto/ARIA.h"

#include <immintrin.h>
#include <string.h>

#include "Crypto/AES.h"
#include "Crypto/BlockModes.h"
#include "QLCrypto/SymmetricContext.h"
#include "common/QLCIMemory.h"

// Key-schedule constants CK1, CK2, CK3: the first 384 bits of the fraction
// of 1/pi.
const uint8_t QLCI_KRK[3][16] = {
    {0x51, 0x7c, 0xc1, 0xb7, 0x27, 0x22, 0x0a, 0x94, 0xfe, 0x13, 0xab, 0xe8, 0xfa, 0x9a, 0x6e, 0xe0},
    {0x6d, 0xb1, 0x4a, 0xcc, 0x9e, 0x21, 0xc8, 0x20, 0xff, 0x28, 0xb1, 0xd5, 0xef, 0x5d, 0xe2, 0xb0},
    {0xdb, 0x92, 0x37, 0x1d, 0x21, 0x26, 0xe9, 0x70, 0x03, 0x24, 0x97, 0x75, 0x04, 0xe8, 0xc9, 0x0e},
};

namespace {

// S-boxes: SB1 is the AES S-box (QLCI_AES_SBox), SB2 = B * x^247 + 0xE2,
// SB3 (QLCI_AES_InvSBox) and SB4 their inverses.
constexpr uint8_t kSB2[256] = {
    0xe2, 0x4e, 0x54, 0xfc, 0x94, 0xc2, 0x4a, 0xcc, 0x62, 0x0d, 0x6a, 0x46,
    0x3c, 0x4d, 0x8b, 0xd1, 0x5e, 0xfa, 0x64, 0xcb, 0xb4, 0x97, 0xbe, 0x2b,
    0xbc, 0x77, 0x2e, 0x03, 0xd3, 0x19, 0x59, 0xc1, 0x1d, 0x06, 0x41, 0x6b,
    0x55, 0xf0, 0x99, 0x69, 0xea, 0x9c, 0x18, 0xae, 0x63, 0xdf, 0xe7, 0xbb,
    0x00, 0x73, 0x66, 0xfb, 0x96, 0x4c, 0x85, 0xe4, 0x3a, 0x09, 0x45, 0xaa,
    0x0f, 0xee, 0x10, 0xeb, 0x2d, 0x7f, 0xf4, 0x29, 0xac, 0xcf, 0xad, 0x91,
    0x8d, 0x78, 0xc8, 0x95, 0xf9, 0x2f, 0xce, 0xcd, 0x08, 0x7a, 0x88, 0x38,
    0x5c, 0x83, 0x2a, 0x28, 0x47, 0xdb, 0xb8, 0xc7, 0x93, 0xa4, 0x12, 0x53,
    0xff, 0x87, 0x0e, 0x31, 0x36, 0x21, 0x58, 0x48, 0x01, 0x8e, 0x37, 0x74,
    0x32, 0xca, 0xe9, 0xb1, 0xb7, 0xab, 0x0c, 0xd7, 0xc4, 0x56, 0x42, 0x26,
    0x07, 0x98, 0x60, 0xd9, 0xb6, 0xb9, 0x11, 0x40, 0xec, 0x20, 0x8c, 0xbd,
    0xa0, 0xc9, 0x84, 0x04, 0x49, 0x23, 0xf1, 0x4f, 0x50, 0x1f, 0x13, 0xdc,
    0xd8, 0xc0, 0x9e, 0x57, 0xe3, 0xc3, 0x7b, 0x65, 0x3b, 0x02, 0x8f, 0x3e,
    0xe8, 0x25, 0x92, 0xe5, 0x15, 0xdd, 0xfd, 0x17, 0xa9, 0xbf, 0xd4, 0x9a,
    0x7e, 0xc5, 0x39, 0x67, 0xfe, 0x76, 0x9d, 0x43, 0xa7, 0xe1, 0xd0, 0xf5,
    0x68, 0xf2, 0x1b, 0x34, 0x70, 0x05, 0xa3, 0x8a, 0xd5, 0x79, 0x86, 0xa8,
    0x30, 0xc6, 0x51, 0x4b, 0x1e, 0xa6, 0x27, 0xf6, 0x35, 0xd2, 0x6e, 0x24,
    0x16, 0x82, 0x5f, 0xda, 0xe6, 0x75, 0xa2, 0xef, 0x2c, 0xb2, 0x1c, 0x9f,
    0x5d, 0x6f, 0x80, 0x0a, 0x72, 0x44, 0x9b, 0x6c, 0x90, 0x0b, 0x5b, 0x33,
    0x7d, 0x5a, 0x52, 0xf3, 0x61, 0xa1, 0xf7, 0xb0, 0xd6, 0x3f, 0x7c, 0x6d,
    0xed, 0x14, 0xe0, 0xa5, 0x3d, 0x22, 0xb3, 0xf8, 0x89, 0xde, 0x71, 0x1a,
    0xaf, 0xba, 0xb5, 0x81,
};

constexpr uint8_t kSB4[256] = {
    0x30, 0x68, 0x99, 0x1b, 0x87, 0xb9, 0x21, 0x78, 0x50, 0x39, 0xdb, 0xe1,
    0x72, 0x09, 0x62, 0x3c, 0x3e, 0x7e, 0x5e, 0x8e, 0xf1, 0xa0, 0xcc, 0xa3,
    0x2a, 0x1d, 0xfb, 0xb6, 0xd6, 0x20, 0xc4, 0x8d, 0x81, 0x65, 0xf5, 0x89,
    0xcb, 0x9d, 0x77, 0xc6, 0x57, 0x43, 0x56, 0x17, 0xd4, 0x40, 0x1a, 0x4d,
    0xc0, 0x63, 0x6c, 0xe3, 0xb7, 0xc8, 0x64, 0x6a, 0x53, 0xaa, 0x38, 0x98,
    0x0c, 0xf4, 0x9b, 0xed, 0x7f, 0x22, 0x76, 0xaf, 0xdd, 0x3a, 0x0b, 0x58,
    0x67, 0x88, 0x06, 0xc3, 0x35, 0x0d, 0x01, 0x8b, 0x8c, 0xc2, 0xe6, 0x5f,
    0x02, 0x24, 0x75, 0x93, 0x66, 0x1e, 0xe5, 0xe2, 0x54, 0xd8, 0x10, 0xce,
    0x7a, 0xe8, 0x08, 0x2c, 0x12, 0x97, 0x32, 0xab, 0xb4, 0x27, 0x0a, 0x23,
    0xdf, 0xef, 0xca, 0xd9, 0xb8, 0xfa, 0xdc, 0x31, 0x6b, 0xd1, 0xad, 0x19,
    0x49, 0xbd, 0x51, 0x96, 0xee, 0xe4, 0xa8, 0x41, 0xda, 0xff, 0xcd, 0x55,
    0x86, 0x36, 0xbe, 0x61, 0x52, 0xf8, 0xbb, 0x0e, 0x82, 0x48, 0x69, 0x9a,
    0xe0, 0x47, 0x9e, 0x5c, 0x04, 0x4b, 0x34, 0x15, 0x79, 0x26, 0xa7, 0xde,
    0x29, 0xae, 0x92, 0xd7, 0x84, 0xe9, 0xd2, 0xba, 0x5d, 0xf3, 0xc5, 0xb0,
    0xbf, 0xa4, 0x3b, 0x71, 0x44, 0x46, 0x2b, 0xfc, 0xeb, 0x6f, 0xd5, 0xf6,
    0x14, 0xfe, 0x7c, 0x70, 0x5a, 0x7d, 0xfd, 0x2f, 0x18, 0x83, 0x16, 0xa5,
    0x91, 0x1f, 0x05, 0x95, 0x74, 0xa9, 0xc1, 0x5b, 0x4a, 0x85, 0x6d, 0x13,
    0x07, 0x4f, 0x4e, 0x45, 0xb2, 0x0f, 0xc9, 0x1c, 0xa6, 0xbc, 0xec, 0x73,
    0x90, 0x7b, 0xcf, 0x59, 0x8f, 0xa1, 0xf9, 0x2d, 0xf2, 0xb1, 0x00, 0x94,
    0x37, 0x9f, 0xd0, 0x2e, 0x9c, 0x6e, 0x28, 0x3f, 0x80, 0xf0, 0x3d, 0xd3,
    0x25, 0x8a, 0xb5, 0xe7, 0x42, 0xb3, 0xc7, 0xea, 0xf7, 0x4c, 0x11, 0x33,
    0x03, 0xa2, 0xac, 0x60,
};

// SL1 applies SB1, SB2, SB3, SB4 to the bytes 0, 1, 2, 3 (mod 4); SL2 the
// inverses in the same places.
inline void substitute1(uint8_t* x) {
  for (int i = 0; i < 16; i += 4) {
    x[i] = QLCI_AES_SBox[x[i]];
    x[i + 1] = kSB2[x[i + 1]];
    x[i + 2] = QLCI_AES_InvSBox[x[i + 2]];
    x[i + 3] = kSB4[x[i + 3]];
  }
}

inline void substitute2(uint8_t* x) {
  for (int i = 0; i < 16; i += 4) {
    x[i] = QLCI_AES_InvSBox[x[i]];
    x[i + 1] = kSB4[x[i + 1]];
    x[i + 2] = QLCI_AES_SBox[x[i + 2]];
    x[i + 3] = kSB2[x[i + 3]];
  }
}

// The diffusion layer A is an involution in which every output byte is the
// xor of seven input bytes; it splits into seven byte permutations.
constexpr uint8_t kDiffusion[7][16] = {
    {8, 7, 4, 11, 14, 10, 9, 13, 15, 6, 3, 2, 12, 0, 5, 1},
    {14, 12, 10, 7, 15, 1, 0, 11, 4, 5, 13, 9, 6, 8, 3, 2},
    {3, 5, 11, 10, 0, 15, 7, 1, 13, 14, 8, 12, 2, 6, 9, 4},
    {13, 9, 1, 0, 8, 14, 2, 6, 7, 12, 15, 3, 11, 10, 4, 5},
    {6, 2, 15, 13, 11, 9, 10, 12, 1, 0, 5, 4, 7, 3, 14, 8},
    {4, 15, 12, 5, 2, 3, 13, 8, 0, 1, 6, 14, 9, 7, 11, 10},
    {9, 8, 6, 14, 5, 4, 12, 3, 10, 11, 2, 7, 1, 13, 0, 15},
};

inline void diffuse(const uint8_t* x, uint8_t* y) {
  uint8_t t[16];
  for (int j = 0; j < 16; ++j) {
    t[j] = x[kDiffusion[0][j]] ^ x[kDiffusion[1][j]] ^ x[kDiffusion[2][j]] ^ x[kDiffusion[3][j]] ^
           x[kDiffusion[4][j]] ^ x[kDiffusion[5][j]] ^ x[kDiffusion[6][j]];
  }
  memcpy(y, t, 16);
}

inline void xorInto(uint8_t* x, const uint8_t* k) {
  for (int i = 0; i < 16; ++i) x[i] ^= k[i];
}

// FO and FE round functions.
void roundOdd(uint8_t* x, const uint8_t* rk) {
  xorInto(x, rk);
  substitute1(x);
  diffuse(x, x);
}

void roundEven(uint8_t* x, const uint8_t* rk) {
  xorInto(x, rk);
  substitute2(x);
  diffuse(x, x);
}

// out = x rotated right by n bits as a 128-bit big-endian number.
void rotr128(const uint8_t* x, unsigned n, uint8_t* out) {
  uint64_t hi = 0, lo = 0;
  for (int i = 0; i < 8; ++i) {
    hi = (hi << 8) | x[i];
    lo = (lo << 8) | x[i + 8];
  }
  n &= 127;
  if (n >= 64) {
    uint64_t t = hi;
    hi = lo;
    lo = t;
    n -= 64;
  }
  if (n != 0) {
    uint64_t nh = (hi >> n) | (lo << (64 - n));
    uint64_t nl = (lo >> n) | (hi << (64 - n));
    hi = nh;
    lo = nl;
  }
  for (int i = 7; i >= 0; --i) {
    out[i] = (uint8_t)hi;
    out[i + 8] = (uint8_t)lo;
    hi >>= 8;
    lo >>= 8;
  }
}

void portableCrypt(const uint8_t* in, int rounds, const uint8_t* rk, uint8_t* out) {
  uint8_t x[16];
  memcpy(x, in, 16);
  for (int r = 0; r < rounds - 1; r += 2) {
    roundOdd(x, rk + 16 * r);
    if (r + 1 < rounds - 1) roundEven(x, rk + 16 * (r + 1));
  }
  xorInto(x, rk + 16 * (rounds - 1));
  substitute2(x);
  xorInto(x, rk + 16 * rounds);
  memcpy(out, x, 16);
  QLCI_SecureZeroMemory(x, 0, sizeof x, 0, 0);
}

// ---- Affine-instruction path -------------------------------------------
// Every ARIA S-box is an affine map before or after inversion in the AES
// field, which the GF(2^8) affine instructions compute for 16 bytes at once.

#define ARIA_GFNI __attribute__((target("sse4.1,ssse3,gfni")))

constexpr long long kIdentity = 0x0102040810204080LL;
constexpr long long kPostSB1 = (long long)0xf1e3c78f1f3e7cf8ULL;
constexpr long long kPostSB2 = (long long)0xeafcb7c3c273c66fULL;
constexpr long long kPreSB3 = (long long)0xa44992254a942952ULL;
constexpr long long kPreSB4 = (long long)0x186450c737d6bdc9ULL;

struct GfniConsts {
  __m128i post1, post2, pre3, pre4, ident, m0, m1, m2, m3;
  __m128i perm[7];
};

ARIA_GFNI inline GfniConsts gfniConsts() {
  GfniConsts c;
  c.post1 = _mm_set1_epi64x(kPostSB1);
  c.post2 = _mm_set1_epi64x(kPostSB2);
  c.pre3 = _mm_set1_epi64x(kPreSB3);
  c.pre4 = _mm_set1_epi64x(kPreSB4);
  c.ident = _mm_set1_epi64x(kIdentity);
  c.m0 = _mm_set1_epi32(0x000000FF);
  c.m1 = _mm_set1_epi32(0x0000FF00);
  c.m2 = _mm_set1_epi32(0x00FF0000);
  c.m3 = _mm_set1_epi32((int)0xFF000000u);
  for (int k = 0; k < 7; ++k)
    c.perm[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDiffusion[k]));
  return c;
}

ARIA_GFNI inline __m128i gfniDiffuse(const GfniConsts& c, __m128i x) {
  __m128i a = _mm_xor_si128(_mm_shuffle_epi8(x, c.perm[0]), _mm_shuffle_epi8(x, c.perm[1]));
  __m128i b = _mm_xor_si128(_mm_shuffle_epi8(x, c.perm[2]), _mm_shuffle_epi8(x, c.perm[3]));
  __m128i d = _mm_xor_si128(_mm_shuffle_epi8(x, c.perm[4]), _mm_shuffle_epi8(x, c.perm[5]));
  return _mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(d, _mm_shuffle_epi8(x, c.perm[6])));
}

// odd != 0: SL1, else SL2.
ARIA_GFNI inline __m128i gfniSubstitute(const GfniConsts& c, __m128i x, bool odd) {
  __m128i s1 = _mm_gf2p8affineinv_epi64_epi8(x, c.post1, 0x63);
  __m128i s2 = _mm_gf2p8affineinv_epi64_epi8(x, c.post2, 0xE2);
  __m128i s3 = _mm_gf2p8affineinv_epi64_epi8(_mm_gf2p8affine_epi64_epi8(x, c.pre3, 0x05), c.ident, 0);
  __m128i s4 = _mm_gf2p8affineinv_epi64_epi8(_mm_gf2p8affine_epi64_epi8(x, c.pre4, 0x2c), c.ident, 0);
  if (odd) {
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(s1, c.m0), _mm_and_si128(s2, c.m1)),
                        _mm_or_si128(_mm_and_si128(s3, c.m2), _mm_and_si128(s4, c.m3)));
  }
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(s3, c.m0), _mm_and_si128(s4, c.m1)),
                      _mm_or_si128(_mm_and_si128(s1, c.m2), _mm_and_si128(s2, c.m3)));
}

template <int N>
ARIA_GFNI inline void gfniCryptN(const GfniConsts& c, __m128i* x, int rounds, const uint8_t* rk) {
  for (int r = 0; r < rounds - 1; ++r) {
    __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * r));
    bool odd = (r & 1) == 0;
    #pragma GCC unroll 8
    for (int j = 0; j < N; ++j) x[j] = gfniDiffuse(c, gfniSubstitute(c, _mm_xor_si128(x[j], k), odd));
  }
  __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * (rounds - 1)));
  __m128i kl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * rounds));
  #pragma GCC unroll 8
  for (int j = 0; j < N; ++j) x[j] = _mm_xor_si128(gfniSubstitute(c, _mm_xor_si128(x[j], k), false), kl);
}

ARIA_GFNI void gfniCrypt(const uint8_t* in, int rounds, const uint8_t* rk, uint8_t* out) {
  const GfniConsts c = gfniConsts();
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  gfniCryptN<1>(c, &x, rounds, rk);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
}

// ECB over whole blocks, four at a time so that the instruction latencies
// overlap.
ARIA_GFNI void gfniEcb(const uint8_t* in, uint8_t* out, size_t length, int rounds,
                       const uint8_t* rk) {
  const GfniConsts c = gfniConsts();
  size_t i = 0;
  for (; i + 64 <= length; i += 64) {
    __m128i x[4];
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) x[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16 * j));
    gfniCryptN<4>(c, x, rounds, rk);
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16 * j), x[j]);
  }
  for (; i + 16 <= length; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    gfniCryptN<1>(c, &x, rounds, rk);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), x);
  }
}

ARIA_GFNI void gfniCbcDecrypt(const uint8_t* in, uint8_t* out, size_t length, int rounds,
                              const uint8_t* rk, uint8_t* iv) {
  const GfniConsts c = gfniConsts();
  __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  size_t i = 0;
  for (; i + 64 <= length; i += 64) {
    __m128i ct[4], x[4];
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
      ct[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16 * j));
      x[j] = ct[j];
    }
    gfniCryptN<4>(c, x, rounds, rk);
    x[0] = _mm_xor_si128(x[0], prev);
    #pragma GCC unroll 8
    for (int j = 1; j < 4; ++j) x[j] = _mm_xor_si128(x[j], ct[j - 1]);
    prev = ct[3];
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16 * j), x[j]);
  }
  for (; i + 16 <= length; i += 16) {
    __m128i ct = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i x = ct;
    gfniCryptN<1>(c, &x, rounds, rk);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(x, prev));
    prev = ct;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), prev);
}

ARIA_GFNI void gfniCtr(const uint8_t* in, uint8_t* out, size_t length, int rounds,
                       const uint8_t* rk, uint8_t* counter) {
  const GfniConsts c = gfniConsts();
  size_t i = 0;
  alignas(16) uint8_t ctr[4][16];
  for (; i + 64 <= length; i += 64) {
    __m128i x[4];
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
      memcpy(ctr[j], counter, 16);
      x[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(ctr[j]));
      qlci::incrementCounter(counter);
    }
    gfniCryptN<4>(c, x, rounds, rk);
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
      __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16 * j));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16 * j), _mm_xor_si128(p, x[j]));
      x[j] = _mm_setzero_si128();
    }
  }
  QLCI_SecureZeroMemory(ctr, 0, sizeof ctr, 0, 0);
  if (i < length) {
    qlci::ctrMode([&](const uint8_t* a, uint8_t* b) { gfniCrypt(a, rounds, rk, b); }, in + i,
                  out + i, length - i, counter);
  }
}

// ---- Affine instructions with three-input logic ------------------------
// For the chained modes (CBC encryption, CFB, OFB) a block's latency is what
// counts: the three-input logic instruction selects the S-box outputs in two
// steps and folds the next round key into the diffusion's xor tree.

#define ARIA_TERNLOG __attribute__((target("sse4.1,ssse3,gfni,avx512f,avx512vl")))

ARIA_TERNLOG inline __m128i tlSubstitute(const GfniConsts& c, __m128i y, __m128i even,
                                         __m128i low, bool odd) {
  __m128i s1 = _mm_gf2p8affineinv_epi64_epi8(y, c.post1, 0x63);
  __m128i s2 = _mm_gf2p8affineinv_epi64_epi8(y, c.post2, 0xE2);
  __m128i s3 = _mm_gf2p8affineinv_epi64_epi8(_mm_gf2p8affine_epi64_epi8(y, c.pre3, 0x05), c.ident, 0);
  __m128i s4 = _mm_gf2p8affineinv_epi64_epi8(_mm_gf2p8affine_epi64_epi8(y, c.pre4, 0x2c), c.ident, 0);
  __m128i t12 = _mm_ternarylogic_epi32(even, s1, s2, 0xCA);  // even ? s1 : s2
  __m128i t34 = _mm_ternarylogic_epi32(even, s3, s4, 0xCA);
  return odd ? _mm_ternarylogic_epi32(low, t12, t34, 0xCA) : _mm_ternarylogic_epi32(low, t34, t12, 0xCA);
}

// A(z) ^ k with seven permutations and the key in a depth-two xor tree.
ARIA_TERNLOG inline __m128i tlDiffuseKey(const GfniConsts& c, __m128i z, __m128i k) {
  __m128i a = _mm_ternarylogic_epi32(_mm_shuffle_epi8(z, c.perm[0]), _mm_shuffle_epi8(z, c.perm[1]),
                                     _mm_shuffle_epi8(z, c.perm[2]), 0x96);
  __m128i b = _mm_ternarylogic_epi32(_mm_shuffle_epi8(z, c.perm[3]), _mm_shuffle_epi8(z, c.perm[4]),
                                     _mm_shuffle_epi8(z, c.perm[5]), 0x96);
  __m128i d = _mm_xor_si128(_mm_shuffle_epi8(z, c.perm[6]), k);
  return _mm_ternarylogic_epi32(a, b, d, 0x96);
}

ARIA_TERNLOG void tlCrypt(const uint8_t* in, int rounds, const uint8_t* rk, uint8_t* out) {
  const GfniConsts c = gfniConsts();
  const __m128i even = _mm_set1_epi16(0x00FF), low = _mm_set1_epi32(0x0000FFFF);
  __m128i y = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk)));
  for (int r = 0; r < rounds - 1; ++r) {
    __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * (r + 1)));
    y = tlDiffuseKey(c, tlSubstitute(c, y, even, low, (r & 1) == 0), k);
  }
  __m128i kl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_xor_si128(tlSubstitute(c, y, even, low, false), kl));
}

// ---- Affine instructions on 256-bit registers ---------------------------
// Two blocks per register (one per 128-bit half; the byte shuffles of the
// diffusion stay inside each half), eight blocks in flight, for the modes
// whose blocks are independent. The S-box outputs are picked per byte
// position with byte blends.

#define ARIA_GFNI256 __attribute__((target("avx2,gfni")))

struct Gfni256Consts {
  __m256i post1, post2, pre3, pre4, ident, even, low;
  __m256i perm[7];
};

ARIA_GFNI256 inline Gfni256Consts gfni256Consts() {
  Gfni256Consts c;
  c.post1 = _mm256_set1_epi64x(kPostSB1);
  c.post2 = _mm256_set1_epi64x(kPostSB2);
  c.pre3 = _mm256_set1_epi64x(kPreSB3);
  c.pre4 = _mm256_set1_epi64x(kPreSB4);
  c.ident = _mm256_set1_epi64x(kIdentity);
  c.even = _mm256_set1_epi16(0x00FF);    // bytes 0 and 2 of every word
  c.low = _mm256_set1_epi32(0x0000FFFF);  // bytes 0 and 1 of every word
  for (int k = 0; k < 7; ++k)
    c.perm[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kDiffusion[k])));
  return c;
}

ARIA_GFNI256 inline __m256i g256Diffuse(const Gfni256Consts& c, __m256i x) {
  __m256i a = _mm256_xor_si256(_mm256_shuffle_epi8(x, c.perm[0]), _mm256_shuffle_epi8(x, c.perm[1]));
  __m256i b = _mm256_xor_si256(_mm256_shuffle_epi8(x, c.perm[2]), _mm256_shuffle_epi8(x, c.perm[3]));
  __m256i d = _mm256_xor_si256(_mm256_shuffle_epi8(x, c.perm[4]), _mm256_shuffle_epi8(x, c.perm[5]));
  return _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(d, _mm256_shuffle_epi8(x, c.perm[6])));
}

// odd: SL1 (SB1, SB2, SB3, SB4 on bytes 0, 1, 2, 3 of each word), else SL2
// (SB3, SB4, SB1, SB2).
ARIA_GFNI256 inline __m256i g256Substitute(const Gfni256Consts& c, __m256i x, bool odd) {
  __m256i s1 = _mm256_gf2p8affineinv_epi64_epi8(x, c.post1, 0x63);
  __m256i s2 = _mm256_gf2p8affineinv_epi64_epi8(x, c.post2, 0xE2);
  __m256i s3 = _mm256_gf2p8affineinv_epi64_epi8(_mm256_gf2p8affine_epi64_epi8(x, c.pre3, 0x05), c.ident, 0);
  __m256i s4 = _mm256_gf2p8affineinv_epi64_epi8(_mm256_gf2p8affine_epi64_epi8(x, c.pre4, 0x2c), c.ident, 0);
  __m256i t12 = _mm256_blendv_epi8(s2, s1, c.even);
  __m256i t34 = _mm256_blendv_epi8(s4, s3, c.even);
  return odd ? _mm256_blendv_epi8(t34, t12, c.low) : _mm256_blendv_epi8(t12, t34, c.low);
}

constexpr int kRegs256 = 4;  // registers per group: eight blocks
constexpr size_t kGroup256 = 32 * kRegs256;

ARIA_GFNI256 inline void g256Crypt(const Gfni256Consts& c, __m256i* x, int rounds, const uint8_t* rk) {
  for (int r = 0; r < rounds - 1; ++r) {
    const __m256i k = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * r)));
    const bool odd = (r & 1) == 0;
    #pragma GCC unroll 8
    for (int j = 0; j < kRegs256; ++j) x[j] = g256Diffuse(c, g256Substitute(c, _mm256_xor_si256(x[j], k), odd));
  }
  const __m256i k = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * (rounds - 1))));
  const __m256i kl = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * rounds)));
  #pragma GCC unroll 8
  for (int j = 0; j < kRegs256; ++j) x[j] = _mm256_xor_si256(g256Substitute(c, _mm256_xor_si256(x[j], k), false), kl);
}

ARIA_GFNI256 inline void g256Load(const uint8_t* p, __m256i* x) {
  #pragma GCC unroll 8
  for (int j = 0; j < kRegs256; ++j) x[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * j));
}
ARIA_GFNI256 inline void g256Store(uint8_t* p, const __m256i* x) {
  #pragma GCC unroll 8
  for (int j = 0; j < kRegs256; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32 * j), x[j]);
}

// Each handles the leading whole groups of eight blocks and returns the
// bytes done (iv or counter updated to match); the 128-bit code finishes.
ARIA_GFNI256 size_t g256Ecb(const uint8_t* in, uint8_t* out, size_t length, int rounds, const uint8_t* rk) {
  const Gfni256Consts c = gfni256Consts();
  size_t i = 0;
  for (; i + kGroup256 <= length; i += kGroup256) {
    __m256i x[kRegs256];
    g256Load(in + i, x);
    g256Crypt(c, x, rounds, rk);
    g256Store(out + i, x);
  }
  return i;
}

ARIA_GFNI256 size_t g256CbcDecrypt(const uint8_t* in, uint8_t* out, size_t length, int rounds,
                                   const uint8_t* rk, uint8_t* iv) {
  const Gfni256Consts c = gfni256Consts();
  alignas(32) uint8_t prev[kGroup256];
  size_t i = 0;
  for (; i + kGroup256 <= length; i += kGroup256) {
    // prev: the chaining value and all but the last ciphertext block, so
    // that it lines up with the group; read before out (maybe in) changes.
    memcpy(prev, iv, 16);
    memcpy(prev + 16, in + i, kGroup256 - 16);
    memcpy(iv, in + i + kGroup256 - 16, 16);
    __m256i x[kRegs256], p[kRegs256];
    g256Load(in + i, x);
    g256Load(prev, p);
    g256Crypt(c, x, rounds, rk);
    #pragma GCC unroll 8
    for (int j = 0; j < kRegs256; ++j) x[j] = _mm256_xor_si256(x[j], p[j]);
    g256Store(out + i, x);
  }
  return i;
}

ARIA_GFNI256 size_t g256Ctr(const uint8_t* in, uint8_t* out, size_t length, int rounds, const uint8_t* rk,
                            uint8_t* counter) {
  const Gfni256Consts c = gfni256Consts();
  // The whole 16-byte block is one big-endian counter, kept as two halves.
  uint64_t hi, lo;
  memcpy(&hi, counter, 8);
  memcpy(&lo, counter + 8, 8);
  hi = __builtin_bswap64(hi);
  lo = __builtin_bswap64(lo);
  alignas(32) uint8_t blocks[kGroup256];
  size_t i = 0;
  for (; i + kGroup256 <= length; i += kGroup256) {
    for (int j = 0; j < 2 * kRegs256; ++j) {
      const uint64_t bh = __builtin_bswap64(hi), bl = __builtin_bswap64(lo);
      memcpy(blocks + 16 * j, &bh, 8);
      memcpy(blocks + 16 * j + 8, &bl, 8);
      if (++lo == 0) ++hi;
    }
    __m256i x[kRegs256], d[kRegs256];
    g256Load(blocks, x);
    g256Crypt(c, x, rounds, rk);
    g256Load(in + i, d);
    #pragma GCC unroll 8
    for (int j = 0; j < kRegs256; ++j) x[j] = _mm256_xor_si256(x[j], d[j]);
    g256Store(out + i, x);
  }
  hi = __builtin_bswap64(hi);
  lo = __builtin_bswap64(lo);
  memcpy(counter, &hi, 8);
  memcpy(counter + 8, &lo, 8);
  return i;
}

bool haveGfni() {
  static const bool have = __builtin_cpu_supports("gfni") && __builtin_cpu_supports("ssse3") &&
                           __builtin_cpu_supports("sse4.1");
  return have;
}

bool haveTernlog() {
  static const bool have = haveGfni() && __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512vl");
  return have;
}

bool haveGfni256() {
  static const bool have = haveGfni() && __builtin_cpu_supports("avx2");
  return have;
}

thread_local QLCI_ARIA_Impl tForced = QLCI_ARIA_IMPL_AUTO;

bool useGfni() {
  if (tForced == QLCI_ARIA_IMPL_PORTABLE) return false;
  return haveGfni();
}

// Eight blocks on 256-bit registers unless a test asked for the 128-bit
// or the portable code.
bool useGfni256() {
  if (tForced == QLCI_ARIA_IMPL_PORTABLE || tForced == QLCI_ARIA_IMPL_GFNI) return false;
  return haveGfni256();
}

struct Block {
  const uint8_t* rk;
  int rounds;
  bool gfni;
  bool ternlog = gfni && haveTernlog();
  void operator()(const uint8_t* in, uint8_t* out) const {
    if (ternlog) tlCrypt(in, rounds, rk, out);
    else if (gfni) gfniCrypt(in, rounds, rk, out);
    else portableCrypt(in, rounds, rk, out);
  }
};

}  // namespace

QLCI_ARIA_Impl QLCI_ARIA_ForceImpl(QLCI_ARIA_Impl impl) {
  tForced = impl;
  if (useGfni256()) return QLCI_ARIA_IMPL_GFNI_AVX2;
  return useGfni() ? QLCI_ARIA_IMPL_GFNI : QLCI_ARIA_IMPL_PORTABLE;
}

void QLCI_DL(const uint8_t in[16], uint8_t out[16]) { diffuse(in, out); }

int QLCI_EncKeySetup(const uint8_t* key, uint8_t* rk, int keyBits) {
  int ck;
  switch (keyBits) {
    case 128: ck = 0; break;
    case 192: ck = 1; break;
    case 256: ck = 2; break;
    default: return 0;
  }
  const int rounds = (keyBits + 256) / 32;
  uint8_t w[4][16];
  uint8_t kr[16] = {};
  memcpy(w[0], key, 16);
  memcpy(kr, key + 16, static_cast<size_t>(keyBits / 8 - 16));
  memcpy(w[1], w[0], 16);
  roundOdd(w[1], QLCI_KRK[ck]);
  xorInto(w[1], kr);
  memcpy(w[2], w[1], 16);
  roundEven(w[2], QLCI_KRK[(ck + 1) % 3]);
  xorInto(w[2], w[0]);
  memcpy(w[3], w[2], 16);
  roundOdd(w[3], QLCI_KRK[(ck + 2) % 3]);
  xorInto(w[3], w[1]);
  // ek(4g + j + 1) = W[j] ^ (W[j+1 mod 4] >>> s_g), s = 19, 31, 128-61, 128-31, 128-19.
  static const unsigned kShift[5] = {19, 31, 67, 97, 109};
  uint8_t t[16];
  for (int i = 0; i <= rounds; ++i) {
    int g = i / 4, j = i % 4;
    rotr128(w[(j + 1) % 4], kShift[g], t);
    for (int b = 0; b < 16; ++b) rk[16 * i + b] = w[j][b] ^ t[b];
  }
  QLCI_SecureZeroMemory(w, 0, sizeof w, 0, 0);
  QLCI_SecureZeroMemory(kr, 0, sizeof kr, 0, 0);
  QLCI_SecureZeroMemory(t, 0, sizeof t, 0, 0);
  return rounds;
}

int QLCI_DecKeySetup(const uint8_t* key, uint8_t* rk, int keyBits) {
  const int rounds = QLCI_EncKeySetup(key, rk, keyBits);
  if (rounds == 0) return 0;
  uint8_t t[16];
  memcpy(t, rk, 16);
  memcpy(rk, rk + 16 * rounds, 16);
  memcpy(rk + 16 * rounds, t, 16);
  for (int i = 1; i <= rounds / 2; ++i) {
    int j = rounds - i;
    if (i == j) {
      diffuse(rk + 16 * i, rk + 16 * i);
    } else {
      uint8_t a[16], b[16];
      diffuse(rk + 16 * i, a);
      diffuse(rk + 16 * j, b);
      memcpy(rk + 16 * i, b, 16);
      memcpy(rk + 16 * j, a, 16);
      QLCI_SecureZeroMemory(a, 0, sizeof a, 0, 0);
      QLCI_SecureZeroMemory(b, 0, sizeof b, 0, 0);
    }
  }
  QLCI_SecureZeroMemory(t, 0, sizeof t, 0, 0);
  return rounds;
}

void QLCI_Crypt(const uint8_t in[16], int rounds, const uint8_t* rk, uint8_t out[16]) {
  Block{rk, rounds, useGfni()}(in, out);
}

void QLCI_ARIA_Encrypt(const uint8_t* in, const uint8_t* rk, int rounds, uint8_t* out) {
  QLCI_Crypt(in, rounds, rk, out);
}

void QLCI_ARIA_Decrypt(const uint8_t* in, const uint8_t* rk, int rounds, uint8_t* out) {
  QLCI_Crypt(in, rounds, rk, out);
}

void QLCI_ARIA_ecb_encrypt(const uint8_t* in, uint8_t* out, size_t length, const uint8_t* rk,
                           int enc, int rounds) {
  if (useGfni256()) {
    const size_t done = g256Ecb(in, out, length, rounds, rk);
    in += done;
    out += done;
    length -= done;
  }
  if (useGfni()) gfniEcb(in, out, length, rounds, rk);
  else qlci::ecbMode(Block{rk, rounds, false}, in, out, length);
}

void QLCI_ARIA_cbc_encrypt(const uint8_t* in, uint8_t* out, size_t length, const uint8_t* rk,
                           uint8_t* iv, int enc, int rounds) {
  const bool gfni = useGfni();
  if (enc == 1) qlci::cbcEncryptMode(Block{rk, rounds, gfni}, in, out, length, iv);
  else if (gfni) {
    if (useGfni256()) {
      const size_t done = g256CbcDecrypt(in, out, length, rounds, rk, iv);
      in += done;
      out += done;
      length -= done;
    }
    gfniCbcDecrypt(in, out, length, rounds, rk, iv);
  }
  else qlci::cbcDecryptMode(Block{rk, rounds, false}, in, out, length, iv);
}

void QLCI_ARIA_cfb128_encrypt(const uint8_t* in, uint8_t* out, size_t length, const uint8_t* rk,
                              uint8_t* iv, int* pos, int enc, int rounds) {
  qlci::cfbMode(Block{rk, rounds, useGfni()}, in, out, length, iv, pos, enc == 1);
}

void QLCI_ARIA_ofb128_encrypt(const uint8_t* in, uint8_t* out, size_t length, const uint8_t* rk,
                              uint8_t* iv, int* pos, int rounds) {
  qlci::ofbMode(Block{rk, rounds, useGfni()}, in, out, length, iv, pos);
}

void QLCI_ARIA_ctr_encrypt(const uint8_t* in, uint8_t* out, size_t length, const uint8_t* rk,
                           uint8_t* counter, int rounds) {
  if (useGfni256()) {
    const size_t done = g256Ctr(in, out, length, rounds, rk, counter);
    in += done;
    out += done;
    length -= done;
  }
  if (useGfni()) gfniCtr(in, out, length, rounds, rk, counter);
  else qlci::ctrMode(Block{rk, rounds, false}, in, out, length, counter);
}

int QLCI_GenerateKeyARIA(CRYPTO_CTX* ctx, uint8_t* scratch, const uint8_t* key, int keyLength) {
  QLCI_SecureZeroMemory(scratch, 0, static_cast<unsigned>(keyLength) + 1, 0, 0);
  memcpy(scratch, key, static_cast<size_t>(keyLength));
  return 0;
}

int QLCI_GetKeyARIA(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* scratch) {
  memcpy(keyRecord, scratch, static_cast<size_t>(ctx->keyLen));
  return 0;
}

namespace {

enum class Mode { ECB, CBC, OFB, CFB, CTR };

// Round keys live only for the duration of one call.
struct RoundKeys {
  alignas(16) uint8_t b[QLCI_ARIA_RK_BYTES] = {};
  ~RoundKeys() { QLCI_SecureZeroMemory(b, 0, sizeof b, 0, 0); }
};

int ariaSlot(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLength,
             const uint8_t* in, int inLength, Mode mode, bool encrypt) {
  RoundKeys rk;
  const int bits = 8 * ctx->keyLen;
  const bool decSchedule = !encrypt && (mode == Mode::ECB || mode == Mode::CBC);
  const int rounds = decSchedule ? QLCI_DecKeySetup(keyRecord, rk.b, bits)
                                 : QLCI_EncKeySetup(keyRecord, rk.b, bits);
  if (ctx->isFinal == 1) {
    QLCI_SecureZeroMemory(keyRecord, 0, static_cast<unsigned>(ctx->keyLen), 0, 0);
    ctx->isFinal = 0;
  }
  const size_t len = static_cast<size_t>(inLength);
  const int enc = encrypt ? 1 : 0;
  switch (mode) {
    case Mode::ECB: QLCI_ARIA_ecb_encrypt(in, out, len, rk.b, enc, rounds); break;
    case Mode::CBC: QLCI_ARIA_cbc_encrypt(in, out, len, rk.b, ctx->iv, enc, rounds); break;
    case Mode::OFB: QLCI_ARIA_ofb128_encrypt(in, out, len, rk.b, ctx->iv, &ctx->feedbackPos, rounds); break;
    case Mode::CFB:
      QLCI_ARIA_cfb128_encrypt(in, out, len, rk.b, ctx->iv, &ctx->feedbackPos, enc, rounds);
      break;
    case Mode::CTR: QLCI_ARIA_ctr_encrypt(in, out, len, rk.b, ctx->iv, rounds); break;
  }
  *outLength = inLength;
  return 0;
}

}  // namespace

#define ARIA_SLOTS(M)                                                                           \
  int QLCI_EncryptARIA_##M(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLength,  \
                           const uint8_t* in, int inLength) {                                   \
    return ariaSlot(ctx, keyRecord, out, outLength, in, inLength, Mode::M, true);               \
  }                                                                                             \
  int QLCI_DecryptARIA_##M(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLength,  \
                           const uint8_t* in, int inLength) {                                   \
    return ariaSlot(ctx, keyRecord, out, outLength, in, inLength, Mode::M, false);              \
  }
ARIA_SLOTS(ECB)
ARIA_SLOTS(CBC)
ARIA_SLOTS(OFB)
ARIA_SLOTS(CFB)
ARIA_SLOTS(CTR)

#define ARIA_BINDING(NAME, KEYLEN, BITS)                                                      \
  const QLCI_SymmetricBinding NAME = {                                                        \
      KEYLEN, 16, BITS, QLCI_GenerateKeyARIA, QLCI_GetKeyARIA,                                \
      {QLCI_EncryptARIA_ECB, QLCI_EncryptARIA_CBC, QLCI_EncryptARIA_OFB, QLCI_EncryptARIA_CFB, \
       QLCI_EncryptARIA_CTR},                                                                 \
      {QLCI_DecryptARIA_ECB, QLCI_DecryptARIA_CBC, QLCI_DecryptARIA_OFB, QLCI_DecryptARIA_CFB, \
       QLCI_DecryptARIA_CTR},                                                                 \
  };
ARIA_BINDING(QLCI_ARIA128_Binding, 16, 128)
ARIA_BINDING(QLCI_ARIA256_Binding, 32, 256)
