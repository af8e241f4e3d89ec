// LEA eight blocks at a time in 256-bit registers (see Crypto/LEAVector.h):
// register k of a group holds block k in its low half and block k + 4 in
// its high half, so the four-block transposition works in each half. This
// unit alone is compiled for AVX2; LEA.cpp calls it only after the
// run-time check.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "Crypto/LEAVector.h"

#if defined(__x86_64__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

struct V256 {
  typedef __m256i Vec;
  static constexpr int kBlocks = 8;
  static constexpr int kGroups = 2;

  // The broadcast reads a round-key word straight from the record.
  struct Keys {
    const uint32_t* rk;
    int rounds;
    explicit Keys(const QLCI_LEA_KEY* rec) : rk(rec->rk), rounds(rec->rounds) {}
    Vec get(int i) const { return _mm256_set1_epi32((int)rk[i]); }
  };

  static inline Vec load(const uint8_t* p, int k) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * (k + 4)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  static inline void store(uint8_t* p, int k, Vec x) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * k), _mm256_castsi256_si128(x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * (k + 4)), _mm256_extracti128_si256(x, 1));
  }
  static inline void transpose(Vec& a, Vec& b, Vec& c, Vec& d) {
    const Vec t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpackhi_epi32(a, b);
    const Vec t2 = _mm256_unpacklo_epi32(c, d), t3 = _mm256_unpackhi_epi32(c, d);
    a = _mm256_unpacklo_epi64(t0, t2);
    b = _mm256_unpackhi_epi64(t0, t2);
    c = _mm256_unpacklo_epi64(t1, t3);
    d = _mm256_unpackhi_epi64(t1, t3);
  }
  static inline Vec add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  static inline Vec sub(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
  static inline Vec xor_(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  template <int N>
  static inline Vec rol(Vec x) {
    return _mm256_or_si256(_mm256_slli_epi32(x, N), _mm256_srli_epi32(x, 32 - N));
  }
};

#include "Crypto/LEAVectorKernel.h"

typedef LeaGroup<V256> G;
const qlci::LeaVectorOps kOps8 = {8, G::ecb, G::cbcDecrypt, G::cfbDecrypt, G::ctr};

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif

namespace qlci {
bool leaVectorHaveAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
const LeaVectorOps* leaVectorOps8() { return &kOps8; }
}  // namespace qlci

#else

namespace qlci {
bool leaVectorHaveAvx2() { return false; }
const LeaVectorOps* leaVectorOps8() { return nullptr; }
}  // namespace qlci

#endif
