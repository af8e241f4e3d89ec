// LEA four blocks at a time in 128-bit registers (see Crypto/LEAVector.h).
// This unit alone is compiled for SSSE3; LEA.cpp calls it only after the
// run-time check.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "Crypto/LEAVector.h"
#include "common/QLCIMemory.h"

#if defined(__x86_64__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif

namespace {

struct V128 {
  typedef __m128i Vec;
  static constexpr int kBlocks = 4;
  static constexpr int kGroups = 1;

  // Without a broadcast instruction, the round keys are spread over the
  // lanes once per call; wiped with the call.
  struct Keys {
    __m128i k[192];
    int rounds;
    explicit Keys(const QLCI_LEA_KEY* rec) : rounds(rec->rounds) {
      for (int i = 0; i < 6 * rounds; ++i) k[i] = _mm_set1_epi32((int)rec->rk[i]);
    }
    ~Keys() { QLCI_SecureZeroMemory(k, 0, (unsigned)(sizeof(__m128i) * 6 * rounds), 0, 0); }
    Vec get(int i) const { return k[i]; }
  };

  static inline Vec load(const uint8_t* p, int k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
  }
  static inline void store(uint8_t* p, int k, Vec x) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * k), x);
  }
  static inline void transpose(Vec& a, Vec& b, Vec& c, Vec& d) {
    const Vec t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
    const Vec t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t2);
    b = _mm_unpackhi_epi64(t0, t2);
    c = _mm_unpacklo_epi64(t1, t3);
    d = _mm_unpackhi_epi64(t1, t3);
  }
  static inline Vec add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  static inline Vec sub(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
  static inline Vec xor_(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  template <int N>
  static inline Vec rol(Vec x) {
    return _mm_or_si128(_mm_slli_epi32(x, N), _mm_srli_epi32(x, 32 - N));
  }
};

#include "Crypto/LEAVectorKernel.h"

typedef LeaGroup<V128> G;
const qlci::LeaVectorOps kOps4 = {4, G::ecb, G::cbcDecrypt, G::cfbDecrypt, G::ctr};

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif

namespace qlci {
bool leaVectorHaveSsse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}
const LeaVectorOps* leaVectorOps4() { return &kOps4; }
}  // namespace qlci

#else

namespace qlci {
bool leaVectorHaveSsse3() { return false; }
const LeaVectorOps* leaVectorOps4() { return nullptr; }
}  // namespace qlci

#endif
