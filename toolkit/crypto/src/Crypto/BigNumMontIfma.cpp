// Almost-Montgomery products in radix 2^52 on AVX-512 IFMA: each number is
// 20 digits stored in 24 lanes, the top four zero (in registers two 8-lane
// vectors and one 4-lane vector), and R = 2^1040. With 4N < R a product of
// two values below 2N is again below 2N, so the loop never subtracts; one
// subtraction at the very end brings the result below N. The 2048-bit
// public kernel further down works the same way on 40 digits.
#include "Crypto/BigNumMontIfma.h"

#if defined(__x86_64__)

// GCC 12's AVX-512 headers start some intrinsics from a deliberately
// undefined register and then warn about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>
#include <vector>

#include "Crypto/BigNumWipe.h"

#define QL_IFMA __attribute__((target("avx512f,avx512vl,avx512ifma")))

namespace {

typedef uint64_t u64;
typedef unsigned __int128 u128;

const int kLimbs = 16;   // 64-bit limbs of a 1024-bit number
const int kDigits = 20;  // 52-bit digits in use
const int kLanes = 24;   // digits stored per number
const u64 kMask = (1ull << 52) - 1;
const int kWindow = 5;
const int kTable = 1 << kWindow;
const int kExpLimbs = 34;  // 2048 exponent bits, a spare limb for the last window

// The first `lanes` 52-bit digits of a number of L 64-bit limbs.
template <int L>
void to52(u64* d, const u64* x, int lanes) {
  for (int j = 0; j < lanes; ++j) {
    const int bit = 52 * j, w = bit / 64, s = bit % 64;
    u64 v = 0;
    if (w < L) {
      v = x[w] >> s;
      if (s > 12 && w + 1 < L) v |= x[w + 1] << (64 - s);
    }
    d[j] = v & kMask;
  }
}

// d holds D normalized digits of a value below 2^(64 L).
template <int L, int D>
void from52(u64* x, const u64* d) {
  std::memset(x, 0, sizeof(u64) * L);
  for (int j = 0; j < D; ++j) {
    const int bit = 52 * j, w = bit / 64, s = bit % 64;
    if (w < L) x[w] |= d[j] << s;
    if (s > 12 && w + 1 < L) x[w + 1] |= d[j] >> (64 - s);
  }
}

// out = v - N when v >= N, else v (by mask), for L limbs.
template <int L>
void subIfAtLeast(u64* out, const u64* v, const u64* N) {
  u64 d[L];
  u64 borrow = 0;
  for (int i = 0; i < L; ++i) {
    u128 t = (u128)v[i] - N[i] - borrow;
    d[i] = (u64)t;
    borrow = (u64)(t >> 64) & 1;
  }
  const u64 keep = 0 - borrow;
  for (int i = 0; i < L; ++i) out[i] = (v[i] & keep) | (d[i] & ~keep);
  bn_wipe(d, sizeof d);
}

u64 negInv64(u64 n0) {
  u64 inv = n0;  // correct to 3 bits for odd n0; each step doubles them
  for (int i = 0; i < 5; ++i) inv *= 2 - n0 * inv;
  return 0 - inv;
}

struct Modulus {
  __m512i v0, v1;  // digits 0-15
  __m256i v2;      // digits 16-19
  u64 d0, d1;      // the two lowest digits
  u64 k0;          // -N^-1 mod 2^52
};

// The low and high 52-bit halves of the product of two digits, as the
// vector instructions form them.
inline u64 lo52(u64 x, u64 y) { return (x * y) & kMask; }
inline u64 hi52(u64 x, u64 y) { return (u64)(((u128)x * y) >> 52); }

// r[k] = a[k] * b[k] / R mod N[k] (below 2N[k]) for both halves, digits
// normalized on entry and exit; b[k][20] (the first unused lane) is zero.
// r may be a or b. The two halves' steps alternate.
//
// Each step's multiple of N depends on the previous one through the lowest
// digit alone, so that digit is followed in scalar registers, one step
// ahead of the vectors: from the vectors it takes only what does not
// depend on the step's own multiple (digit 1 of the accumulator and digit
// 0 of the high halves, which also hold the next a * b_i's low halves),
// and it adds the contributions of N's two lowest digits itself. The
// carry out of the dropped digit stays in scalar registers until the end.
// Digits 16-19 sit in a 256-bit vector: four unused lanes would cost a
// full 512-bit product each time.
QL_IFMA void amm2(u64* const r[2], const u64* const a[2], const u64* const b[2], const Modulus* m) {
  const __m512i zero = _mm512_setzero_si512();
  const __m256i zero4 = _mm256_setzero_si256();
  const __m512i a0 = _mm512_loadu_si512(a[0]), a1 = _mm512_loadu_si512(a[0] + 8);
  const __m256i a2 = _mm256_loadu_si256((const __m256i*)(a[0] + 16));
  const __m512i e0 = _mm512_loadu_si512(a[1]), e1 = _mm512_loadu_si512(a[1] + 8);
  const __m256i e2 = _mm256_loadu_si256((const __m256i*)(a[1] + 16));
  const Modulus& p = m[0];
  const Modulus& q = m[1];
  // The accumulators start as a * b_0's low halves.
  __m512i bi = _mm512_set1_epi64((long long)b[0][0]);
  __m512i ci = _mm512_set1_epi64((long long)b[1][0]);
  __m512i c0 = _mm512_madd52lo_epu64(zero, a0, bi), c1 = _mm512_madd52lo_epu64(zero, a1, bi);
  __m256i c2 = _mm256_madd52lo_epu64(zero4, a2, _mm512_castsi512_si256(bi));
  __m512i d0 = _mm512_madd52lo_epu64(zero, e0, ci), d1 = _mm512_madd52lo_epu64(zero, e1, ci);
  __m256i d2 = _mm256_madd52lo_epu64(zero4, e2, _mm512_castsi512_si256(ci));
  // The lowest digit of each accumulator, with the carries passed on.
  u64 l0 = lo52(a[0][0], b[0][0]), l1 = lo52(a[1][0], b[1][0]);
  u64 carry0 = 0, carry1 = 0;
  for (int i = 0; i < kDigits; ++i) {
    const __m512i bn = _mm512_set1_epi64((long long)b[0][i + 1]);
    const __m512i cn = _mm512_set1_epi64((long long)b[1][i + 1]);
    // High halves of a * b_i (they belong one digit up, where they land
    // after the shift) and the low halves of a * b_(i+1).
    __m512i h0 = _mm512_madd52lo_epu64(_mm512_madd52hi_epu64(zero, a0, bi), a0, bn);
    __m512i h1 = _mm512_madd52lo_epu64(_mm512_madd52hi_epu64(zero, a1, bi), a1, bn);
    __m256i h2 = _mm256_madd52lo_epu64(_mm256_madd52hi_epu64(zero4, a2, _mm512_castsi512_si256(bi)), a2,
                                       _mm512_castsi512_si256(bn));
    __m512i g0 = _mm512_madd52lo_epu64(_mm512_madd52hi_epu64(zero, e0, ci), e0, cn);
    __m512i g1 = _mm512_madd52lo_epu64(_mm512_madd52hi_epu64(zero, e1, ci), e1, cn);
    __m256i g2 = _mm256_madd52lo_epu64(_mm256_madd52hi_epu64(zero4, e2, _mm512_castsi512_si256(ci)), e2,
                                       _mm512_castsi512_si256(cn));
    // The multiple of N that clears the lowest digit.
    const u64 y0 = (l0 * p.k0) & kMask;
    const u64 y1 = (l1 * q.k0) & kMask;
    const __m512i Y0 = _mm512_set1_epi64((long long)y0);
    const __m512i Y1 = _mm512_set1_epi64((long long)y1);
    // The next lowest digit: digit 1 here plus digit 0 of the high halves
    // (neither depends on y), plus what y * N puts there.
    const u64 x0 = (u64)_mm_extract_epi64(_mm512_castsi512_si128(c0), 1) +
                   (u64)_mm_cvtsi128_si64(_mm512_castsi512_si128(h0));
    const u64 x1 = (u64)_mm_extract_epi64(_mm512_castsi512_si128(d0), 1) +
                   (u64)_mm_cvtsi128_si64(_mm512_castsi512_si128(g0));
    carry0 = (l0 + lo52(p.d0, y0)) >> 52;
    carry1 = (l1 + lo52(q.d0, y1)) >> 52;
    l0 = x0 + carry0 + lo52(p.d1, y0) + hi52(p.d0, y0);
    l1 = x1 + carry1 + lo52(q.d1, y1) + hi52(q.d0, y1);
    c0 = _mm512_madd52lo_epu64(c0, p.v0, Y0);
    c1 = _mm512_madd52lo_epu64(c1, p.v1, Y0);
    c2 = _mm256_madd52lo_epu64(c2, p.v2, _mm512_castsi512_si256(Y0));
    d0 = _mm512_madd52lo_epu64(d0, q.v0, Y1);
    d1 = _mm512_madd52lo_epu64(d1, q.v1, Y1);
    d2 = _mm256_madd52lo_epu64(d2, q.v2, _mm512_castsi512_si256(Y1));
    h0 = _mm512_madd52hi_epu64(h0, p.v0, Y0);
    h1 = _mm512_madd52hi_epu64(h1, p.v1, Y0);
    h2 = _mm256_madd52hi_epu64(h2, p.v2, _mm512_castsi512_si256(Y0));
    g0 = _mm512_madd52hi_epu64(g0, q.v0, Y1);
    g1 = _mm512_madd52hi_epu64(g1, q.v1, Y1);
    g2 = _mm256_madd52hi_epu64(g2, q.v2, _mm512_castsi512_si256(Y1));
    // Divide by 2^52: drop the cleared digit (its carry is in carry0/1).
    c0 = _mm512_add_epi64(_mm512_alignr_epi64(c1, c0, 1), h0);
    c1 = _mm512_add_epi64(_mm512_alignr_epi64(_mm512_zextsi256_si512(c2), c1, 1), h1);
    c2 = _mm256_add_epi64(_mm256_alignr_epi64(zero4, c2, 1), h2);
    d0 = _mm512_add_epi64(_mm512_alignr_epi64(d1, d0, 1), g0);
    d1 = _mm512_add_epi64(_mm512_alignr_epi64(_mm512_zextsi256_si512(d2), d1, 1), g1);
    d2 = _mm256_add_epi64(_mm256_alignr_epi64(zero4, d2, 1), g2);
    bi = bn;
    ci = cn;
  }
  // Lanes hold up to about 2^59; carry them into 52-bit digits in place,
  // starting with the last step's carry out of the dropped digit. (a and
  // b are no longer read, so r may be either.)
  u64* r0 = r[0];
  u64* r1 = r[1];
  _mm512_storeu_si512(r0, c0);
  _mm512_storeu_si512(r0 + 8, c1);
  _mm256_storeu_si256((__m256i*)(r0 + 16), c2);
  _mm512_storeu_si512(r1, d0);
  _mm512_storeu_si512(r1 + 8, d1);
  _mm256_storeu_si256((__m256i*)(r1 + 16), d2);
  u64 k0 = carry0, k1 = carry1;
  for (int j = 0; j < kDigits; ++j) {
    u64 v = r0[j] + k0;
    r0[j] = v & kMask;
    k0 = v >> 52;
    v = r1[j] + k1;
    r1[j] = v & kMask;
    k1 = v >> 52;
  }
  for (int j = kDigits; j < kLanes; ++j) r0[j] = r1[j] = 0;
}

// out = tab[idx], reading every entry.
QL_IFMA void gather(u64* out, const u64* tab, unsigned idx) {
  const __m512i want = _mm512_set1_epi64(idx);
  __m512i r0 = _mm512_setzero_si512(), r1 = r0, r2 = r0;
  for (int k = 0; k < kTable; ++k) {
    const __mmask8 hit = _mm512_cmpeq_epi64_mask(_mm512_set1_epi64(k), want);
    const u64* src = tab + (size_t)k * kLanes;
    r0 = _mm512_mask_mov_epi64(r0, hit, _mm512_loadu_si512(src));
    r1 = _mm512_mask_mov_epi64(r1, hit, _mm512_loadu_si512(src + 8));
    r2 = _mm512_mask_mov_epi64(r2, hit, _mm512_loadu_si512(src + 16));
  }
  _mm512_storeu_si512(out, r0);
  _mm512_storeu_si512(out + 8, r1);
  _mm512_storeu_si512(out + 16, r2);
}

int bitLength(const u64* x, int n) {
  for (int i = n - 1; i >= 0; --i)
    if (x[i]) return 64 * i + 64 - __builtin_clzll(x[i]);
  return 0;
}

#ifdef QUELLON_TEST_HOOKS
thread_local int g_lastProducts = 0;
#endif

inline unsigned expBits(const u64* e, int lo) {
  const int limb = lo >> 6, sh = lo & 63;
  u64 v = e[limb] >> sh;
  if (sh + kWindow > 64) v |= e[limb + 1] << (64 - sh);
  return (unsigned)(v & (kTable - 1));
}

// The single exponentiation with a public exponent and a 2048-bit modulus:
// 40 digits in five 8-lane vectors, R = 2^2080 (so 4N < R as well). With
// one chain there is no second half to fill the wait on each step's
// multiple of N; the scalar digit runs one step ahead as in amm2, and the
// 20 vector products of a step cover its latency.
const int kWideLimbs = 32;
const int kWideDigits = 40;
const int kWideLanes = 48;  // digit 40, read as b's next digit, is zero
const int kWideVecs = 5;

struct WideModulus {
  __m512i v[kWideVecs];
  u64 d0, d1;
  u64 k0;
};

// r = a * b / R mod N (below 2N), digits normalized on entry and exit; r
// may be a or b. The steps are amm2's for one chain.
QL_IFMA void ammWide(u64* r, const u64* a, const u64* b, const WideModulus& m) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i av[kWideVecs], c[kWideVecs], h[kWideVecs];
  __m512i bi = _mm512_set1_epi64((long long)b[0]);
  for (int j = 0; j < kWideVecs; ++j) {
    av[j] = _mm512_loadu_si512(a + 8 * j);
    c[j] = _mm512_madd52lo_epu64(zero, av[j], bi);
  }
  u64 l = lo52(a[0], b[0]);
  u64 carry = 0;
  for (int i = 0; i < kWideDigits; ++i) {
    const __m512i bn = _mm512_set1_epi64((long long)b[i + 1]);
    for (int j = 0; j < kWideVecs; ++j)
      h[j] = _mm512_madd52lo_epu64(_mm512_madd52hi_epu64(zero, av[j], bi), av[j], bn);
    const u64 y = (l * m.k0) & kMask;
    const __m512i Y = _mm512_set1_epi64((long long)y);
    const u64 x = (u64)_mm_extract_epi64(_mm512_castsi512_si128(c[0]), 1) +
                  (u64)_mm_cvtsi128_si64(_mm512_castsi512_si128(h[0]));
    carry = (l + lo52(m.d0, y)) >> 52;
    l = x + carry + lo52(m.d1, y) + hi52(m.d0, y);
    for (int j = 0; j < kWideVecs; ++j) {
      c[j] = _mm512_madd52lo_epu64(c[j], m.v[j], Y);
      h[j] = _mm512_madd52hi_epu64(h[j], m.v[j], Y);
    }
    for (int j = 0; j + 1 < kWideVecs; ++j) c[j] = _mm512_add_epi64(_mm512_alignr_epi64(c[j + 1], c[j], 1), h[j]);
    c[kWideVecs - 1] = _mm512_add_epi64(_mm512_alignr_epi64(zero, c[kWideVecs - 1], 1), h[kWideVecs - 1]);
    bi = bn;
  }
  for (int j = 0; j < kWideVecs; ++j) _mm512_storeu_si512(r + 8 * j, c[j]);
  u64 k = carry;
  for (int j = 0; j < kWideDigits; ++j) {
    const u64 v = r[j] + k;
    r[j] = v & kMask;
    k = v >> 52;
  }
  for (int j = kWideDigits; j < kWideLanes; ++j) r[j] = 0;
}

}  // namespace

bool QLCI_IfmaAvailable() {
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("avx512ifma");
  return yes;
}

QL_IFMA void QLCI_MontExpIfmaPair(uint64_t* const out[2], const uint64_t* const x[2], const uint64_t* const e[2],
                                  const int ebits[2], const uint64_t* const N[2], const uint64_t* const rr[2]) {
  // Per half: table | acc | tmp | one | exponent; the digits of N last.
  const size_t perHalf = (size_t)kLanes * (kTable + 3) + kExpLimbs;
  std::vector<u64> s(2 * perHalf + 2 * kLanes, 0);
  u64 *tab[2], *acc[2], *tmp[2], *one[2], *ex[2];
  Modulus m[2];
  for (int k = 0; k < 2; ++k) {
    tab[k] = s.data() + k * perHalf;
    acc[k] = tab[k] + (size_t)kLanes * kTable;
    tmp[k] = acc[k] + kLanes;
    one[k] = tmp[k] + kLanes;
    ex[k] = one[k] + kLanes;
    one[k][0] = 1;
    std::memcpy(ex[k], e[k], sizeof(u64) * ((ebits[k] + 63) / 64));
    u64* nd = s.data() + 2 * perHalf + (size_t)k * kLanes;
    to52<kLimbs>(nd, N[k], kLanes);
    m[k].v0 = _mm512_loadu_si512(nd);
    m[k].v1 = _mm512_loadu_si512(nd + 8);
    m[k].v2 = _mm256_loadu_si256((const __m256i*)(nd + 16));
    m[k].d0 = nd[0];
    m[k].d1 = nd[1];
    m[k].k0 = negInv64(N[k][0]) & kMask;
    // tab[1] = x R, tab[0] = R (1 in Montgomery form); tmp holds rr.
    to52<kLimbs>(tab[k] + kLanes, x[k], kLanes);
    to52<kLimbs>(tmp[k], rr[k], kLanes);
  }
  {
    u64* const r1[2] = {tab[0] + kLanes, tab[1] + kLanes};
    const u64* const b[2] = {tmp[0], tmp[1]};
    amm2(r1, r1, b, m);
    u64* const r0[2] = {tab[0], tab[1]};
    const u64* const o[2] = {one[0], one[1]};
    amm2(r0, o, b, m);
  }
  for (int j = 2; j < kTable; ++j) {
    u64* const r[2] = {tab[0] + (size_t)j * kLanes, tab[1] + (size_t)j * kLanes};
    const u64* const a[2] = {tab[0] + (size_t)(j - 1) * kLanes, tab[1] + (size_t)(j - 1) * kLanes};
    const u64* const b[2] = {tab[0] + kLanes, tab[1] + kLanes};
    amm2(r, a, b, m);
  }
  // Both halves take the same number of windows, enough for the longer
  // exponent and for the longer modulus: exponents below their moduli (CRT
  // halves) take a count set by the public moduli alone, whatever leading
  // zero bits they have. Leading windows that are zero multiply by 1.
  int bits = ebits[0] > ebits[1] ? ebits[0] : ebits[1];
  for (int k = 0; k < 2; ++k) {
    const int nb = bitLength(N[k], kLimbs);
    if (nb > bits) bits = nb;
  }
  int pos = kWindow * ((bits + kWindow - 1) / kWindow - 1);
  u64* const accs[2] = {acc[0], acc[1]};
  const u64* const caccs[2] = {acc[0], acc[1]};
  const u64* const tmps[2] = {tmp[0], tmp[1]};
  int products = kTable;
  for (int k = 0; k < 2; ++k) gather(acc[k], tab[k], expBits(ex[k], pos));
  while (pos > 0) {
    pos -= kWindow;
    for (int i = 0; i < kWindow; ++i) amm2(accs, caccs, caccs, m);
    for (int k = 0; k < 2; ++k) gather(tmp[k], tab[k], expBits(ex[k], pos));
    amm2(accs, caccs, tmps, m);
    products += kWindow + 1;
  }
  const u64* const ones[2] = {one[0], one[1]};
  amm2(accs, caccs, ones, m);
#ifdef QUELLON_TEST_HOOKS
  g_lastProducts = products + 1;
#else
  (void)products;
#endif
  // Leaving Montgomery form gives at most N (N itself for a zero result):
  // subtract N when the value is not below it, by mask.
  for (int k = 0; k < 2; ++k) {
    from52<kLimbs, kDigits>(tmp[k], acc[k]);
    subIfAtLeast<kLimbs>(out[k], tmp[k], N[k]);
  }
  bn_wipe(s.data(), s.size() * sizeof(u64));
}

QL_IFMA void QLCI_MontExpIfmaPublic(uint64_t* out, const uint64_t* x, const uint64_t* e, int ebits,
                                    const uint64_t* N, const uint64_t* rr) {
  u64 s[4 * kWideLanes];
  u64* base = s;
  u64* acc = s + kWideLanes;
  u64* tmp = s + 2 * kWideLanes;
  u64* nd = s + 3 * kWideLanes;
  WideModulus m;
  to52<kWideLimbs>(nd, N, kWideLanes);
  for (int j = 0; j < kWideVecs; ++j) m.v[j] = _mm512_loadu_si512(nd + 8 * j);
  m.d0 = nd[0];
  m.d1 = nd[1];
  m.k0 = negInv64(N[0]) & kMask;
  to52<kWideLimbs>(base, x, kWideLanes);
  to52<kWideLimbs>(tmp, rr, kWideLanes);
  ammWide(base, base, tmp, m);  // x R
  std::memcpy(acc, base, sizeof(u64) * kWideLanes);
  for (int i = ebits - 2; i >= 0; --i) {
    ammWide(acc, acc, acc, m);
    if ((e[i >> 6] >> (i & 63)) & 1) ammWide(acc, acc, base, m);
  }
  std::memset(tmp, 0, sizeof(u64) * kWideLanes);
  tmp[0] = 1;
  ammWide(acc, acc, tmp, m);
  // At most N, as in the pair.
  from52<kWideLimbs, kWideDigits>(tmp, acc);
  subIfAtLeast<kWideLimbs>(out, tmp, N);
}

#ifdef QUELLON_TEST_HOOKS
int QLCI_MontIfmaTest_LastProducts() { return g_lastProducts; }
#endif

#else  // other processors: never available, never called

bool QLCI_IfmaAvailable() { return false; }

void QLCI_MontExpIfmaPair(uint64_t* const*, const uint64_t* const*, const uint64_t* const*, const int*,
                          const uint64_t* const*, const uint64_t* const*) {}

void QLCI_MontExpIfmaPublic(uint64_t*, const uint64_t*, const uint64_t*, int, const uint64_t*, const uint64_t*) {}

#ifdef QUELLON_TEST_HOOKS
int QLCI_MontIfmaTest_LastProducts() { return 0; }
#endif

#endif
