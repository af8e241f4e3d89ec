// Scalar multiplication: for a variable point (slot 10) signed 5-bit
// windows on prime curves and the width-3 NAF on binary ones (the NAF also
// for public scalars), and the fixed-base comb on G (slot 11), each in a
// constant-time form for secret scalars and a variable-time form for public
// ones.
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QL_ECC_LOOKUP_AVX2 1
#else
#define QL_ECC_LOOKUP_AVX2 0
#endif

#include "Crypto/BigNumUtil.h"
#include "Crypto/BigNumWipe.h"
#include "Crypto/ecc.h"
#include "Crypto/eccInternal.h"

namespace {

// Digits of the width-3 NAF of k for every scalar of up to `bits` bits.
constexpr int kMaxDigits = 64 * ECC_LIMBS + 2;

inline uint64_t mask_nonzero(uint64_t x) { return (uint64_t)0 - ((x | ((uint64_t)0 - x)) >> 63); }
inline uint64_t mask_eq(uint64_t a, uint64_t b) { return ~mask_nonzero(a ^ b); }

constexpr int kMaxLookupWidth = 3 * ECC_LIMBS;
void ct_lookup_any(uint64_t* out, const uint64_t* tab, int count, int width, uint64_t want) {
  for (int l = 0; l < width; ++l) out[l] = 0;
  for (int j = 0; j < count; ++j) {
    const uint64_t m = mask_eq(want, (uint64_t)(j + 1));
    const uint64_t* e = tab + (size_t)j * width;
    for (int l = 0; l < width; ++l) out[l] |= e[l] & m;
  }
}
template <int W>
void ct_lookup_w(uint64_t* out, const uint64_t* tab, int count, uint64_t want) {
#if defined(__SSE2__)
  __m128i acc[W / 2 + 1];
#pragma GCC unroll 16
  for (int p = 0; p < W / 2; ++p) acc[p] = _mm_setzero_si128();
  uint64_t tail = 0;
  for (int j = 0; j < count; ++j) {
    const uint64_t m = mask_eq(want, (uint64_t)(j + 1));
    const __m128i mm = _mm_set1_epi64x((long long)m);
    const uint64_t* e = tab + (size_t)j * W;
#pragma GCC unroll 16
    for (int p = 0; p < W / 2; ++p)
      acc[p] = _mm_or_si128(acc[p], _mm_and_si128(mm, _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 2 * p))));
    if (W & 1) tail |= e[W - 1] & m;
  }
#pragma GCC unroll 16
  for (int p = 0; p < W / 2; ++p) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * p), acc[p]);
  if (W & 1) out[W - 1] = tail;
#else
  ct_lookup_any(out, tab, count, W, want);
#endif
}

#if QL_ECC_LOOKUP_AVX2
// ct_lookup_w by four limbs per operation, for widths that are multiples
// of four (P-256's entries), where the processor has AVX2.
template <int W>
__attribute__((target("avx2"))) void ct_lookup_avx2(uint64_t* out, const uint64_t* tab, int count, uint64_t want) {
  static_assert(W % 4 == 0, "whole vectors");
  __m256i acc[W / 4];
#pragma GCC unroll 8
  for (int p = 0; p < W / 4; ++p) acc[p] = _mm256_setzero_si256();
  for (int j = 0; j < count; ++j) {
    const __m256i mm = _mm256_set1_epi64x((long long)mask_eq(want, (uint64_t)(j + 1)));
    const uint64_t* e = tab + (size_t)j * W;
#pragma GCC unroll 8
    for (int p = 0; p < W / 4; ++p) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + 4 * p));
      acc[p] = _mm256_or_si256(acc[p], _mm256_and_si256(mm, v));
    }
  }
#pragma GCC unroll 8
  for (int p = 0; p < W / 4; ++p) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * p), acc[p]);
}
#endif

// out = entry `want` (1 .. count) of a table of `count` entries of `width`
// limbs each, or zeros for 0: every entry is read and kept under a mask, so
// the memory touched does not depend on `want`. Four limbs per vector
// operation with AVX2, else two (every x86-64 has them), unrolled for the
// widths in use: P-256's affine window entries (8) and the Jacobian entries
// of the variable-base table (three coordinates of 3, 4 or 6 limbs).
void ct_lookup(uint64_t* out, const uint64_t* tab, int count, int width, uint64_t want) {
#if QL_ECC_LOOKUP_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && width == 8) return ct_lookup_avx2<8>(out, tab, count, want);
  if (avx2 && width == 12) return ct_lookup_avx2<12>(out, tab, count, want);
#endif
  switch (width) {
    case 8: return ct_lookup_w<8>(out, tab, count, want);
    case 9: return ct_lookup_w<9>(out, tab, count, want);
    case 12: return ct_lookup_w<12>(out, tab, count, want);
    case 18: return ct_lookup_w<18>(out, tab, count, want);
    default: break;
  }
  ct_lookup_any(out, tab, count, width, want);
}

// Width-3 NAF of k (limbs + 1 limbs, value below 2^bits) into exactly
// bits + 1 digits, least significant first. The same instructions run for
// every k: the digit and the correction are formed arithmetically.
void naf3(int8_t* digits, const uint64_t* k, int limbs, int bits) {
  uint64_t kk[ECC_LIMBS + 1] = {0};
  for (int i = 0; i < limbs; ++i) kk[i] = k[i];
  const int n = limbs + 1;
  for (int i = 0; i <= bits; ++i) {
    const int64_t low = (int64_t)(kk[0] & 7);
    const int64_t odd = low & 1;
    int64_t d = low - ((low & 4) << 1);  // 1, 3, -3, -1 for 1, 3, 5, 7
    d &= -odd;
    digits[i] = (int8_t)d;
    // kk -= d, then kk >>= 1.
    const uint64_t ext = (uint64_t)(-d >> 63);
    unsigned __int128 c = (unsigned __int128)kk[0] + (uint64_t)(-d);
    kk[0] = (uint64_t)c;
    for (int j = 1; j < n; ++j) {
      c = (c >> 64) + kk[j] + ext;
      kk[j] = (uint64_t)c;
    }
    for (int j = 0; j < n - 1; ++j) kk[j] = (kk[j] >> 1) | (kk[j + 1] << 63);
    kk[n - 1] >>= 1;
  }
  bn_wipe(kk, sizeof(kk));
}

// Affine P and 3P.
void naf_table(ECC_POINT T[2], const ECC_POINT* P, const ECC_CURVE* C) {
  ECC_POINT a = *P;
  a.z = C->one;
  ECC_POINT t;
  ecc_dbl(&t, &a, C);
  ecc_madd(&t, &t, &a, C);
  T[0] = a;
  ecc_to_affine(&T[1], &t, C);
}

inline void point_select(ECC_POINT* r, const ECC_POINT* a, uint64_t mask, int limbs) {
  for (int i = 0; i < limbs; ++i) {
    r->x.v[i] |= a->x.v[i] & mask;
    r->y.v[i] |= a->y.v[i] & mask;
  }
  r->infinity |= (int32_t)(a->infinity & (int32_t)(mask & 1));
}

int combIndex(const uint32_t* w, int rows, int table, int t) {
  int idx = 0;
  for (int b = 0; b < 4; ++b) {
    int row = 4 * table + b;
    if (row < rows) idx |= (int)((w[row] >> t) & 1) << b;
  }
  return idx;
}

void scalarWords(uint32_t* w, const uint64_t* k, int rows) {
  for (int j = 0; j < rows; ++j) w[j] = (uint32_t)(k[j / 2] >> (32 * (j % 2)));
}

}  // namespace

namespace {

// k P on a prime curve from signed 5-bit windows: k = sum d_i 2^(5i) with
// d_i in [-16, 16], d_i = (bits 5i .. 5i+4 of k) + (bit 5i-1) - 32 (bit
// 5i+4), over a fixed count of windows (the top one is never negative).
// The table P .. 16P is built per call and kept Jacobian (converting it
// would cost an inversion, more than the additions it saves); each window
// reads its entry by a full masked scan and negates it by mask. Five
// doublings and one addition per window instead of a doubling and an
// addition per bit.
constexpr int kVarEntries = 16;

void windowedMulSecret(ECC_POINT* R, const uint64_t* k, const ECC_POINT* P, const ECC_CURVE* C) {
  // The packed table keeps no infinity flags: a point at infinity (public)
  // would read as (0, 0, 1).
  if (P->infinity) {
    ecc_set_infinity(R);
    return;
  }
  const int L = C->fieldLimbs;
  ECC_POINT T[kVarEntries];
  T[0] = *P;
  T[0].z = C->one;
  // The table depends on P alone: (j + 1) P by a doubling when j + 1 is
  // even, else j P + P.
  for (int j = 1; j < kVarEntries; ++j) {
    if (j & 1)
      ecc_dbl(&T[j], &T[j / 2], C);
    else
      ecc_madd(&T[j], &T[j - 1], &T[0], C);
  }
  // The entries' coordinates packed side by side for the masked scan.
  const int width = 3 * L;
  uint64_t packed[kVarEntries * kMaxLookupWidth];
  for (int j = 0; j < kVarEntries; ++j) {
    memcpy(packed + j * width, T[j].x.v, sizeof(uint64_t) * L);
    memcpy(packed + j * width + L, T[j].y.v, sizeof(uint64_t) * L);
    memcpy(packed + j * width + 2 * L, T[j].z.v, sizeof(uint64_t) * L);
  }
  const int windows = (C->n.bits + 5) / 5;
  const int kbits = 64 * C->n.limbs;
  auto digit = [&](int i, uint64_t* neg, uint64_t* mag) {
    uint64_t v = 0;
    for (int b = 0; b < 6; ++b) {
      const int pos = 5 * i - 1 + b;
      if (pos >= 0 && pos < kbits) v |= ((k[pos / 64] >> (pos % 64)) & 1) << b;
    }
    const int64_t d = (int64_t)(v >> 1) + (int64_t)(v & 1) - (int64_t)((v >> 5) << 5);
    *neg = (uint64_t)(d >> 63);
    *mag = (uint64_t)((d ^ (int64_t)*neg) - (int64_t)*neg);  // 0 .. 16
  };
  uint64_t xyz[kMaxLookupWidth];
  auto pick = [&](ECC_POINT* e, uint64_t mag) {
    ct_lookup(xyz, packed, kVarEntries, width, mag);
    memset(e, 0, sizeof(*e));
    memcpy(e->x.v, xyz, sizeof(uint64_t) * L);
    memcpy(e->y.v, xyz + L, sizeof(uint64_t) * L);
    memcpy(e->z.v, xyz + 2 * L, sizeof(uint64_t) * L);
    e->infinity = (int32_t)(mask_eq(mag, 0) & 1);
  };
  ECC_POINT acc, e;
  uint64_t neg, mag;
  digit(windows - 1, &neg, &mag);
  pick(&acc, mag);
  for (int i = windows - 2; i >= 0; --i) {
    for (int s = 0; s < 5; ++s) ecc_dbl(&acc, &acc, C);
    digit(i, &neg, &mag);
    pick(&e, mag);
    ecc_neg_masked(&e, &e, neg, C);
    ecc_add_secret(&acc, &acc, &e, C);
  }
  ecc_to_affine(R, &acc, C);
  bn_wipe(&acc, sizeof(acc));
  bn_wipe(&e, sizeof(e));
  bn_wipe(T, sizeof(T));
  bn_wipe(packed, sizeof(packed));
  bn_wipe(xyz, sizeof(xyz));
}

}  // namespace

void ecc_mul_secret(ECC_POINT* R, const uint64_t* k, const ECC_POINT* P, const ECC_CURVE* C) {
  if (!C->binary) {
    windowedMulSecret(R, k, P, C);
    return;
  }
  const int bits = C->n.bits;
  int8_t digits[kMaxDigits];
  naf3(digits, k, C->n.limbs, bits);
  ECC_POINT T[2];
  naf_table(T, P, C);
  ECC_POINT acc, e;
  ecc_set_infinity(&acc);
  acc.z = C->one;
  for (int i = bits; i >= 0; --i) {
    ecc_dbl(&acc, &acc, C);
    const int64_t d = digits[i];
    const uint64_t neg = (uint64_t)(d >> 63);
    const uint64_t mag = (uint64_t)((d ^ (int64_t)neg) - (int64_t)neg);  // 0, 1 or 3
    memset(&e, 0, sizeof(e));
    point_select(&e, &T[0], mask_eq(mag, 1), ECC_LIMBS);
    point_select(&e, &T[1], mask_eq(mag, 3), ECC_LIMBS);
    e.z = C->one;
    e.infinity |= (int32_t)(mask_eq(mag, 0) & 1);
    ecc_neg_masked(&e, &e, neg, C);
    ecc_madd(&acc, &acc, &e, C);
  }
  ecc_to_affine(R, &acc, C);
  bn_wipe(digits, sizeof(digits));
  bn_wipe(&acc, sizeof(acc));
  bn_wipe(&e, sizeof(e));
  bn_wipe(T, sizeof(T));
}

void ecc_mul_public(ECC_POINT* R, const uint64_t* k, const ECC_POINT* P, const ECC_CURVE* C) {
  const int bits = C->n.bits;
  int8_t digits[kMaxDigits];
  naf3(digits, k, C->n.limbs, bits);
  ECC_POINT T[2], NT[2];
  naf_table(T, P, C);
  ecc_neg_masked(&NT[0], &T[0], ~(uint64_t)0, C);
  ecc_neg_masked(&NT[1], &T[1], ~(uint64_t)0, C);
  ECC_POINT acc;
  ecc_set_infinity(&acc);
  acc.z = C->one;
  int i = bits;
  while (i >= 0 && digits[i] == 0) --i;
  for (; i >= 0; --i) {
    if (!acc.infinity) ecc_dbl(&acc, &acc, C);
    const int d = digits[i];
    if (d > 0) ecc_madd(&acc, &acc, &T[d >> 1], C);
    if (d < 0) ecc_madd(&acc, &acc, &NT[(-d) >> 1], C);
  }
  *R = acc;
}

namespace {

// k G from signed 6-bit windows: k = sum d_i 2^(6i) with d_i in [-32, 32],
// d_i = (bits 6i .. 6i+5 of k) + (bit 6i-1) - 64 (bit 6i+5). Each window
// adds |d_i| 2^(6i) G read by a full masked scan, negated by mask; no
// doublings.
void windowedFixedMul(ECC_POINT* R, const uint64_t* k, const ECC_CURVE* C) {
  ECC_POINT acc, e;
  ecc_set_infinity(&acc);
  acc.z = C->one;
  memset(&e, 0, sizeof(e));
  for (int i = 0; i < C->winCount; ++i) {
    // 7 bits from 6i - 1 (bit -1 is 0).
    const int lo = 6 * i - 1;
    uint64_t v = 0;
    for (int b = 0; b < 7; ++b) {
      const int pos = lo + b;
      if (pos >= 0 && pos < 64 * C->n.limbs) v |= ((k[pos / 64] >> (pos % 64)) & 1) << b;
    }
    const int64_t d = (int64_t)(v >> 1) + (int64_t)(v & 1) - (int64_t)((v >> 6) << 6);
    const uint64_t neg = (uint64_t)(d >> 63);
    const uint64_t mag = (uint64_t)((d ^ (int64_t)neg) - (int64_t)neg);  // 0 .. 32
    const uint64_t* tab = C->win + (size_t)i * 32 * 8;
    uint64_t xy[8];
    ct_lookup(xy, tab, 32, 8, mag);
    memcpy(e.x.v, xy, 32);
    memcpy(e.y.v, xy + 4, 32);
    e.z = C->one;
    e.infinity = (int32_t)(mask_eq(mag, 0) & 1);
    ecc_neg_masked(&e, &e, neg, C);
    ecc_madd(&acc, &acc, &e, C);
    bn_wipe(xy, sizeof(xy));
  }
  ecc_to_affine(R, &acc, C);
  bn_wipe(&acc, sizeof(acc));
  bn_wipe(&e, sizeof(e));
}

}  // namespace

int ecc_window_build(ECC_CURVE* C) {
  C->winCount = (C->n.bits + 1 + 5) / 6;
  uint64_t* win = static_cast<uint64_t*>(calloc((size_t)C->winCount * 32 * 8, sizeof(uint64_t)));
  if (!win) {
    QLCI_ReportAllocFail();
    return -10;
  }
  ECC_POINT base = C->G;  // 2^(6i) G, affine
  for (int i = 0; i < C->winCount; ++i) {
    ECC_POINT acc = base;
    for (int j = 0; j < 32; ++j) {
      ECC_POINT a;
      ecc_to_affine(&a, &acc, C);
      memcpy(win + ((size_t)i * 32 + j) * 8, a.x.v, 32);
      memcpy(win + ((size_t)i * 32 + j) * 8 + 4, a.y.v, 32);
      ecc_madd(&acc, &acc, &base, C);
    }
    for (int s = 0; s < 6; ++s) ecc_dbl(&base, &base, C);
    ecc_to_affine(&base, &base, C);
  }
  C->win = win;
  return 0;
}

void ecc_fixed_mul_secret(ECC_POINT* R, const uint64_t* k, const ECC_CURVE* C) {
  if (C->win) {
    windowedFixedMul(R, k, C);
    return;
  }
  uint32_t w[2 * ECC_LIMBS + 2] = {0};
  scalarWords(w, k, C->combRows);
  ECC_POINT acc, e;
  ecc_set_infinity(&acc);
  acc.z = C->one;
  const int L = C->fieldLimbs;
  const int cols = 32 / C->combBlocks;
  for (int t = cols - 1; t >= 0; --t) {
    ecc_dbl(&acc, &acc, C);
    for (int b = 0; b < C->combBlocks; ++b) {
      for (int g = 0; g < C->combTables; ++g) {
        const uint64_t idx = (uint64_t)combIndex(w, C->combRows, g, t + b * cols);
        const ECC_POINT* tab = C->comb + 16 * (b * C->combTables + g);
        memset(&e, 0, sizeof(e));
        for (int j = 0; j < 16; ++j) point_select(&e, &tab[j], mask_eq(idx, (uint64_t)j), L);
        e.z = C->one;
        ecc_madd(&acc, &acc, &e, C);
      }
    }
  }
  ecc_to_affine(R, &acc, C);
  bn_wipe(w, sizeof(w));
  bn_wipe(&acc, sizeof(acc));
  bn_wipe(&e, sizeof(e));
}

void ecc_fixed_mul_public(ECC_POINT* R, const uint64_t* k, const ECC_CURVE* C) {
  uint32_t w[2 * ECC_LIMBS + 2] = {0};
  scalarWords(w, k, C->combRows);
  ECC_POINT acc;
  ecc_set_infinity(&acc);
  acc.z = C->one;
  const int cols = 32 / C->combBlocks;
  for (int t = cols - 1; t >= 0; --t) {
    if (!acc.infinity) ecc_dbl(&acc, &acc, C);
    for (int b = 0; b < C->combBlocks; ++b) {
      for (int g = 0; g < C->combTables; ++g) {
        const int idx = combIndex(w, C->combRows, g, t + b * cols);
        if (idx) ecc_madd(&acc, &acc, &C->comb[16 * (b * C->combTables + g) + idx], C);
      }
    }
  }
  *R = acc;
}

namespace {

constexpr int kGWidth = 8;  // 64 odd multiples of G

// Width-w NAF of a public k of C->n.limbs limbs (variable time): digit i
// in digits[i], zero or odd with |d| < 2^(w-1), no two nonzero digits
// closer than w. Reads w bits at a time from k with a carry instead of
// subtracting and shifting the whole number per bit. Returns the count up
// to the highest nonzero digit; digits has room for 64 limbs + w + 1
// entries.
int wnafPublic(int8_t* digits, const uint64_t* k, int limbs, int w) {
  const int bits = 64 * limbs;
  memset(digits, 0, (size_t)(bits + w + 1));
  auto bit = [&](int i) -> uint64_t { return i < bits ? (k[i / 64] >> (i % 64)) & 1 : 0; };
  auto window = [&](int i) -> uint64_t {
    if (i >= bits) return 0;
    uint64_t v = k[i / 64] >> (i % 64);
    if (i % 64 + w > 64 && i / 64 + 1 < limbs) v |= k[i / 64 + 1] << (64 - i % 64);
    return v & (((uint64_t)1 << w) - 1);
  };
  uint64_t carry = 0;
  int count = 0;
  for (int i = 0; i < bits || carry;) {
    // (k >> i) + carry is even: digit i is 0.
    if (bit(i) == carry) {
      ++i;
      continue;
    }
    int64_t d = (int64_t)(window(i) + carry);  // odd, below 2^w
    carry = (uint64_t)(d >> (w - 1)) & 1;
    d -= (int64_t)(carry << w);
    digits[i] = (int8_t)d;
    count = i + 1;
    i += w;
  }
  return count;
}

}  // namespace

void ecc_mul2_public(ECC_POINT* R, const uint64_t* u1, const uint64_t* u2, const ECC_POINT* Q, const ECC_CURVE* C) {
  int8_t d1[64 * ECC_LIMBS + 16], d2[64 * ECC_LIMBS + 16];
  // Prime curves: odd multiples Q .. 15Q kept Jacobian (no inversion) and
  // added with the full addition; binary curves: Q and 3Q affine.
  const int qWidth = C->binary ? 3 : 5;
  const int n1 = wnafPublic(d1, u1, C->n.limbs, kGWidth);
  const int n2 = Q->infinity ? 0 : wnafPublic(d2, u2, C->n.limbs, qWidth);
  ECC_POINT T[8], NT[8];
  if (n2) {
    if (C->binary) {
      naf_table(T, Q, C);
      for (int i = 0; i < 2; ++i) ecc_neg_masked(&NT[i], &T[i], ~(uint64_t)0, C);
    } else {
      ECC_POINT twoQ;
      T[0] = *Q;
      T[0].z = C->one;
      ecc_dbl(&twoQ, &T[0], C);
      for (int i = 1; i < 8; ++i) ecc_add_public(&T[i], &T[i - 1], &twoQ, C);
      for (int i = 0; i < 8; ++i) ecc_neg_masked(&NT[i], &T[i], ~(uint64_t)0, C);
    }
  }
  ECC_POINT acc;
  ecc_set_infinity(&acc);
  acc.z = C->one;
  for (int i = (n1 > n2 ? n1 : n2) - 1; i >= 0; --i) {
    if (!acc.infinity) ecc_dbl(&acc, &acc, C);
    if (i < n1 && d1[i]) {
      const int d = d1[i];
      if (d > 0) {
        ecc_madd(&acc, &acc, &C->gOdd[d >> 1], C);
      } else {
        ECC_POINT g;
        ecc_neg_masked(&g, &C->gOdd[(-d) >> 1], ~(uint64_t)0, C);
        ecc_madd(&acc, &acc, &g, C);
      }
    }
    if (i < n2 && d2[i]) {
      const int d = d2[i];
      const ECC_POINT* e = d > 0 ? &T[d >> 1] : &NT[(-d) >> 1];
      if (C->binary)
        ecc_madd(&acc, &acc, e, C);
      else
        ecc_add_public(&acc, &acc, e, C);
    }
  }
  *R = acc;
}

int ecc_comb_build(ECC_CURVE* C) {
  const int odd = 1 << (kGWidth - 2);
  ECC_POINT* g = static_cast<ECC_POINT*>(calloc((size_t)odd, sizeof(ECC_POINT)));
  if (!g) {
    QLCI_ReportAllocFail();
    return -10;
  }
  ECC_POINT twoG, acc = C->G;
  ecc_dbl(&twoG, &C->G, C);
  ecc_to_affine(&twoG, &twoG, C);
  g[0] = C->G;
  for (int i = 1; i < odd; ++i) {
    ecc_madd(&acc, &acc, &twoG, C);
    ecc_to_affine(&g[i], &acc, C);
    acc = g[i];
  }
  C->gOdd = g;
  const int tables = C->combTables, blocks = C->combBlocks, cols = 32 / blocks;
  ECC_POINT* tab = static_cast<ECC_POINT*>(calloc((size_t)(blocks * tables) * 16, sizeof(ECC_POINT)));
  if (!tab) {
    QLCI_ReportAllocFail();
    return -10;
  }
  for (int b = 0; b < blocks; ++b) {
    // base[j] = 2^(32 j + b cols) G for the rows j the scalar has.
    ECC_POINT base[4 * 4];
    ECC_POINT B = C->G;
    for (int s = 0; s < b * cols; ++s) ecc_dbl(&B, &B, C);
    for (int j = 0; j < 4 * tables; ++j) {
      if (j < C->combRows) {
        ecc_to_affine(&base[j], &B, C);
        for (int s = 0; s < 32; ++s) ecc_dbl(&B, &B, C);
      } else {
        ecc_set_infinity(&base[j]);
        base[j].z = C->one;
      }
    }
    for (int g = 0; g < tables; ++g) {
      for (int i = 0; i < 16; ++i) {
        ECC_POINT e;
        ecc_set_infinity(&e);
        e.z = C->one;
        for (int j = 0; j < 4; ++j)
          if ((i >> j) & 1) ecc_madd(&e, &e, &base[4 * g + j], C);
        ecc_to_affine(&tab[16 * (b * tables + g) + i], &e, C);
      }
    }
  }
  C->comb = tab;
  return 0;
}

namespace {

// k from an ENUM for the slots: non-negative and of at most the order's
// bit length, else ECC_ERR_SCALAR.
int slotScalar(uint64_t* k, const ENUM* e, const ECC_CURVE* C) {
  memset(k, 0, sizeof(uint64_t) * (ECC_LIMBS + 1));
  if (ecc_enum_to_limbs(k, C->n.limbs, e) != 0) return ECC_ERR_SCALAR;
  const int bits = C->n.bits;
  for (int b = bits; b < 64 * C->n.limbs; ++b)
    if ((k[b / 64] >> (b % 64)) & 1) return ECC_ERR_SCALAR;
  return 0;
}

}  // namespace

int ecc_slot_mul(ECC_POINT* R, const ENUM* k, const ECC_POINT* P, const ECC_CURVE* C) {
  uint64_t kl[ECC_LIMBS + 1];
  if (slotScalar(kl, k, C)) {
    bn_wipe(kl, sizeof(kl));  // a refused scalar's low limbs are still secret
    return ECC_ERR_SCALAR;
  }
  ECC_POINT a = *P;
  if (!a.infinity && !ecc_fe_is_one(&a.z, C)) ecc_to_affine(&a, P, C);
  if (a.infinity)
    ecc_set_infinity(R);
  else
    ecc_mul_secret(R, kl, &a, C);
  bn_wipe(kl, sizeof(kl));
  return 0;
}

int ecc_slot_fixed_mul(ECC_POINT* R, const ENUM* k, const ECC_CURVE* C) {
  uint64_t kl[ECC_LIMBS + 1];
  if (slotScalar(kl, k, C)) {
    bn_wipe(kl, sizeof(kl));
    return ECC_ERR_SCALAR;
  }
  ecc_fixed_mul_secret(R, kl, C);
  bn_wipe(kl, sizeof(kl));
  return 0;
}
