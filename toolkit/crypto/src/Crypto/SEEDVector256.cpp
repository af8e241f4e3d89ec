// SEED on 256-bit registers (see Crypto/SEEDVector.h). Register k of a group
// holds word k of blocks 0-3 in its low half and of blocks 4-7 in its high
// half. This unit alone is compiled for AVX2 and GFNI; SEED.cpp calls it
// only after the run-time check.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "Crypto/SEEDVector.h"

#if defined(__x86_64__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,gfni"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx2,gfni")
#endif

namespace {

typedef __m256i Vec;

// The S-boxes as instruction constants. kToAes maps SEED's field (modulus
// x^8 + x^6 + x^5 + x + 1) onto the instructions' field (x^8 + x^4 + x^3 +
// x + 1); S1 and S2 are then an affine map of the inverse there. Derived
// from the SS tables (each S-box byte is the union of its four masked
// copies there); the path tests hold this code to the table code.
constexpr long long kToAes = 0x0bccb02e16183c70LL;
constexpr long long kS1 = (long long)0x9a5c7193dadface8ULL;
constexpr int kS1Add = 0xa9;
constexpr long long kS2 = 0x6c46dac00bd2d78fLL;
constexpr int kS2Add = 0x38;

struct Consts {
  Vec toAes, s1, s2, odd, rot8, rot16, rot24, bswap;
  Vec k0, k1, k2, k3;  // the G function's masks for each byte rotation
};

inline Consts consts() {
  Consts c;
  c.toAes = _mm256_set1_epi64x(kToAes);
  c.s1 = _mm256_set1_epi64x(kS1);
  c.s2 = _mm256_set1_epi64x(kS2);
  c.odd = _mm256_set1_epi16((short)0xFF00);  // bytes 1 and 3 of every word take S2
  c.rot8 = _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 3, 0, 1, 2, 7, 4, 5, 6, 11, 8,
                            9, 10, 15, 12, 13, 14);
  c.rot16 = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5, 10,
                             11, 8, 9, 14, 15, 12, 13);
  c.rot24 = _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2, 3, 0, 5, 6, 7, 4, 9,
                             10, 11, 8, 13, 14, 15, 12);
  c.bswap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4, 11,
                             10, 9, 8, 15, 14, 13, 12);
  c.k0 = _mm256_set1_epi32((int)0xcffccffc);
  c.k1 = _mm256_set1_epi32((int)0xf33ff33f);
  c.k2 = _mm256_set1_epi32((int)0xfccffccf);
  c.k3 = _mm256_set1_epi32((int)0x3ff33ff3);
  return c;
}

// G on every lane: the S-boxes on the bytes (S1 on bytes 0 and 2, S2 on 1
// and 3, byte 0 the least significant), then each output byte the masked
// sum of the four S-box bytes.
inline Vec G(const Consts& c, Vec x) {
  const Vec y = _mm256_gf2p8affine_epi64_epi8(x, c.toAes, 0);
  const Vec s1 = _mm256_gf2p8affineinv_epi64_epi8(y, c.s1, kS1Add);
  const Vec s2 = _mm256_gf2p8affineinv_epi64_epi8(y, c.s2, kS2Add);
  const Vec s = _mm256_blendv_epi8(s1, s2, c.odd);
  const Vec a = _mm256_xor_si256(_mm256_and_si256(s, c.k0), _mm256_and_si256(_mm256_shuffle_epi8(s, c.rot8), c.k1));
  const Vec b = _mm256_xor_si256(_mm256_and_si256(_mm256_shuffle_epi8(s, c.rot16), c.k2),
                                 _mm256_and_si256(_mm256_shuffle_epi8(s, c.rot24), c.k3));
  return _mm256_xor_si256(a, b);
}

// The round on (cw, dw) with one round-key pair, xored into (l0, l1).
inline void round(const Consts& c, Vec& l0, Vec& l1, Vec cw, Vec dw, uint32_t k0, uint32_t k1) {
  Vec t0 = _mm256_xor_si256(cw, _mm256_set1_epi32((int)k0));
  Vec t1 = _mm256_xor_si256(_mm256_xor_si256(dw, _mm256_set1_epi32((int)k1)), t0);
  t1 = G(c, t1);
  t0 = G(c, _mm256_add_epi32(t0, t1));
  t1 = G(c, _mm256_add_epi32(t1, t0));
  t0 = _mm256_add_epi32(t0, t1);
  l0 = _mm256_xor_si256(l0, t0);
  l1 = _mm256_xor_si256(l1, t1);
}

inline void transpose(Vec& a, Vec& b, Vec& c, Vec& d) {
  const Vec t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpackhi_epi32(a, b);
  const Vec t2 = _mm256_unpacklo_epi32(c, d), t3 = _mm256_unpackhi_epi32(c, d);
  a = _mm256_unpacklo_epi64(t0, t2);
  b = _mm256_unpackhi_epi64(t0, t2);
  c = _mm256_unpacklo_epi64(t1, t3);
  d = _mm256_unpackhi_epi64(t1, t3);
}

inline Vec load(const uint8_t* p, int k) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * (k + 4)));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
inline void store(uint8_t* p, int k, Vec x) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * k), _mm256_castsi256_si128(x));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * (k + 4)), _mm256_extracti128_si256(x, 1));
}
inline void loadGroup(const uint8_t* p, Vec x[4]) {
  for (int k = 0; k < 4; ++k) x[k] = load(p, k);
}
inline void storeGroup(uint8_t* p, const Vec x[4]) {
  for (int k = 0; k < 4; ++k) store(p, k, x[k]);
}

// x: W groups as loaded (four registers each), the same layout on return.
// The block's words are big-endian; the halves come out swapped, as in the
// one-block code. Two groups side by side keep the vector units busy while
// one group's chain of G functions waits on its latency.
template <bool Encrypt, int W>
inline void crypt(const Consts& c, const uint32_t* k, Vec* x) {
  Vec a0[W], a1[W], b0[W], b1[W];
  for (int g = 0; g < W; ++g) {
    Vec* y = x + 4 * g;
    transpose(y[0], y[1], y[2], y[3]);
    a0[g] = _mm256_shuffle_epi8(y[0], c.bswap);
    a1[g] = _mm256_shuffle_epi8(y[1], c.bswap);
    b0[g] = _mm256_shuffle_epi8(y[2], c.bswap);
    b1[g] = _mm256_shuffle_epi8(y[3], c.bswap);
  }
  for (int i = 0; i < 16; i += 2) {
    const int r = Encrypt ? 2 * i : 30 - 2 * i;
    const int s = Encrypt ? r + 2 : r - 2;
    for (int g = 0; g < W; ++g) round(c, a0[g], a1[g], b0[g], b1[g], k[r], k[r + 1]);
    for (int g = 0; g < W; ++g) round(c, b0[g], b1[g], a0[g], a1[g], k[s], k[s + 1]);
  }
  for (int g = 0; g < W; ++g) {
    Vec* y = x + 4 * g;
    y[0] = _mm256_shuffle_epi8(b0[g], c.bswap);
    y[1] = _mm256_shuffle_epi8(b1[g], c.bswap);
    y[2] = _mm256_shuffle_epi8(a0[g], c.bswap);
    y[3] = _mm256_shuffle_epi8(a1[g], c.bswap);
    transpose(y[0], y[1], y[2], y[3]);
  }
}

constexpr size_t kGroup = 128;

inline void loadGroups(const uint8_t* p, Vec* x, int w) {
  for (int g = 0; g < w; ++g) loadGroup(p + kGroup * g, x + 4 * g);
}
inline void storeGroups(uint8_t* p, const Vec* x, int w) {
  for (int g = 0; g < w; ++g) storeGroup(p + kGroup * g, x + 4 * g);
}

// Two groups while they last, then one.
template <bool Encrypt>
inline void cryptGroups(const Consts& c, const uint32_t* k, Vec* x, int w) {
  if (w == 2) crypt<Encrypt, 2>(c, k, x);
  else crypt<Encrypt, 1>(c, k, x);
}

inline int groupsAt(size_t i, size_t length) { return i + 2 * kGroup <= length ? 2 : 1; }

}  // namespace

namespace qlci {

size_t seedVectorEcb(const uint32_t* k, const uint8_t* in, uint8_t* out, size_t length, bool encrypt) {
  const Consts c = consts();
  size_t i = 0;
  while (i + kGroup <= length) {
    const int w = groupsAt(i, length);
    Vec x[8];
    loadGroups(in + i, x, w);
    if (encrypt) cryptGroups<true>(c, k, x, w);
    else cryptGroups<false>(c, k, x, w);
    storeGroups(out + i, x, w);
    i += kGroup * w;
  }
  return i;
}

size_t seedVectorCbcDecrypt(const uint32_t* k, const uint8_t* in, uint8_t* out, size_t length, uint8_t* iv) {
  const Consts c = consts();
  alignas(32) uint8_t prev[2 * kGroup];
  size_t i = 0;
  while (i + kGroup <= length) {
    const int w = groupsAt(i, length);
    const size_t bytes = kGroup * w;
    // The chaining value and all but the last ciphertext block line up with
    // the groups; read before out (maybe in) changes.
    memcpy(prev, iv, 16);
    memcpy(prev + 16, in + i, bytes - 16);
    memcpy(iv, in + i + bytes - 16, 16);
    Vec x[8], p[8];
    loadGroups(in + i, x, w);
    loadGroups(prev, p, w);
    cryptGroups<false>(c, k, x, w);
    for (int j = 0; j < 4 * w; ++j) x[j] = _mm256_xor_si256(x[j], p[j]);
    storeGroups(out + i, x, w);
    i += bytes;
  }
  return i;
}

size_t seedVectorCtr(const uint32_t* k, const uint8_t* in, uint8_t* out, size_t length, uint8_t* counter) {
  const Consts c = consts();
  // The whole 16-byte block is one big-endian counter, kept as two halves.
  uint64_t hi, lo;
  memcpy(&hi, counter, 8);
  memcpy(&lo, counter + 8, 8);
  hi = __builtin_bswap64(hi);
  lo = __builtin_bswap64(lo);
  alignas(32) uint8_t blocks[2 * kGroup];
  size_t i = 0;
  while (i + kGroup <= length) {
    const int w = groupsAt(i, length);
    for (int j = 0; j < 8 * w; ++j) {
      const uint64_t bh = __builtin_bswap64(hi), bl = __builtin_bswap64(lo);
      memcpy(blocks + 16 * j, &bh, 8);
      memcpy(blocks + 16 * j + 8, &bl, 8);
      if (++lo == 0) ++hi;
    }
    Vec x[8], d[8];
    loadGroups(blocks, x, w);
    cryptGroups<true>(c, k, x, w);
    loadGroups(in + i, d, w);
    for (int j = 0; j < 4 * w; ++j) x[j] = _mm256_xor_si256(x[j], d[j]);
    storeGroups(out + i, x, w);
    i += kGroup * w;
  }
  hi = __builtin_bswap64(hi);
  lo = __builtin_bswap64(lo);
  memcpy(counter, &hi, 8);
  memcpy(counter + 8, &lo, 8);
  return i;
}

}  // namespace qlci

#if defined(__clang__)
#pragma clang attribute pop
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif

namespace qlci {
bool seedVectorAvailable() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni");
  return yes;
}
}  // namespace qlci

#else

namespace qlci {
bool seedVectorAvailable() { return false; }
size_t seedVectorEcb(const uint32_t*, const uint8_t*, uint8_t*, size_t, bool) { return 0; }
size_t seedVectorCbcDecrypt(const uint32_t*, const uint8_t*, uint8_t*, size_t, uint8_t*) { return 0; }
size_t seedVectorCtr(const uint32_t*, const uint8_t*, uint8_t*, size_t, uint8_t*) { return 0; }
}  // namespace qlci

#endif
