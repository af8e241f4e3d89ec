// Binary-field arithmetic on ENUM records. Products and squares are taken
// on 64-bit limbs in stack buffers: with the processor's carry-less multiply
// when it has one, else with integer multiplies of bit-sliced operands. Both
// paths are free of branches and table indexes on operand bits, so values
// derived from secret scalars do not show in timing or cache use.
#include "Crypto/GF2m.h"

#include <cstring>

#include "Crypto/BigNumUtil.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define GF2M_HAVE_X86 1
#define CLMUL_TARGET __attribute__((target("pclmul,sse2")))
#else
#define GF2M_HAVE_X86 0
#endif

namespace {

typedef uint64_t u64;
typedef uint32_t u32;

// Operands up to this many words take the fixed-size path.
const int kSmallWords = 10;
const int kSmallLimbs = 5;
// Largest operand in limbs (a product must fit the record's 1024 words).
const int kMaxLimbs = ENUM_MAX_WORDS / 2;

thread_local QLCI_GF2M_Impl tForced = QLCI_GF2M_IMPL_AUTO;

#ifdef QUELLON_TEST_HOOKS
thread_local uint64_t tWork = 0;
#define GF2M_WORK(n) (tWork += (uint64_t)(n))
#else
#define GF2M_WORK(n) ((void)0)
#endif

// The record's length as given (0 .. ENUM_MAX_WORDS), zero top words
// included. Unlike the trimmed length it is found without reading the
// value, so the work it decides does not depend on the value.
inline int givenLen(const ENUM* a) {
  const int n = a->len;
  return n < 0 ? 0 : (n > ENUM_MAX_WORDS ? ENUM_MAX_WORDS : n);
}

bool useClmul() {
  if (tForced == QLCI_GF2M_IMPL_PORTABLE) return false;
  return QLCI_GF2M_HaveCLMUL();
}

// Clears scratch that held field values; the barrier keeps the compiler
// from dropping the stores to a buffer that is about to go out of scope.
inline void wipeScratch(void* p, size_t n) {
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// --- portable word products ---

// 32 x 32 -> 64 carry-less: each operand split into four classes of bits
// four apart; an integer product of two classes has at most 8 ones meeting
// in any bit of its class, so the carries never reach the next bit of that
// class and masking recovers the carry-less sum.
inline u64 clmul32(u32 a, u32 b) {
  const u64 m0 = 0x11111111u, m1 = m0 << 1, m2 = m0 << 2, m3 = m0 << 3;
  const u64 a0 = a & m0, a1 = a & m1, a2 = a & m2, a3 = a & m3;
  const u64 b0 = b & m0, b1 = b & m1, b2 = b & m2, b3 = b & m3;
  const u64 z0 = (a0 * b0) ^ (a1 * b3) ^ (a2 * b2) ^ (a3 * b1);
  const u64 z1 = (a0 * b1) ^ (a1 * b0) ^ (a2 * b3) ^ (a3 * b2);
  const u64 z2 = (a0 * b2) ^ (a1 * b1) ^ (a2 * b0) ^ (a3 * b3);
  const u64 z3 = (a0 * b3) ^ (a1 * b2) ^ (a2 * b1) ^ (a3 * b0);
  const u64 M0 = 0x1111111111111111ull;
  return (z0 & M0) | (z1 & (M0 << 1)) | (z2 & (M0 << 2)) | (z3 & (M0 << 3));
}

// 64 x 64 -> 128 from three 32-bit products (Karatsuba).
inline void clmul64(u64 a, u64 b, u64* hi, u64* lo) {
  const u32 a0 = (u32)a, a1 = (u32)(a >> 32), b0 = (u32)b, b1 = (u32)(b >> 32);
  const u64 l = clmul32(a0, b0), h = clmul32(a1, b1);
  const u64 m = clmul32(a0 ^ a1, b0 ^ b1) ^ l ^ h;
  *lo = l ^ (m << 32);
  *hi = h ^ (m >> 32);
}

// The bits of x spread to the even positions: the square of a 32-bit
// polynomial.
inline u64 spread32(u32 x) {
  u64 v = x;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
  v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
  v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Full;
  v = (v | (v << 2)) & 0x3333333333333333ull;
  v = (v | (v << 1)) & 0x5555555555555555ull;
  return v;
}

// r[0 .. na+nb-1] = a * b.
inline void mulPortable(u64* r, const u64* a, int na, const u64* b, int nb) {
  for (int k = 0; k < na + nb; ++k) r[k] = 0;
  for (int i = 0; i < na; ++i) {
    for (int j = 0; j < nb; ++j) {
      u64 hi, lo;
      clmul64(a[i], b[j], &hi, &lo);
      r[i + j] ^= lo;
      r[i + j + 1] ^= hi;
    }
  }
}

inline void sqrPortable(u64* r, const u64* a, int n) {
  for (int i = 0; i < n; ++i) {
    r[2 * i] = spread32((u32)a[i]);
    r[2 * i + 1] = spread32((u32)(a[i] >> 32));
  }
}

// --- carry-less multiply instruction ---

#if GF2M_HAVE_X86
CLMUL_TARGET inline void mulClmul(u64* r, const u64* a, int na, const u64* b, int nb) {
  for (int k = 0; k < na + nb; ++k) r[k] = 0;
  for (int i = 0; i < na; ++i) {
    const __m128i ai = _mm_set_epi64x(0, (long long)a[i]);
    for (int j = 0; j < nb; ++j) {
      const __m128i p = _mm_clmulepi64_si128(ai, _mm_set_epi64x(0, (long long)b[j]), 0x00);
      r[i + j] ^= (u64)_mm_cvtsi128_si64(p);
      r[i + j + 1] ^= (u64)_mm_cvtsi128_si64(_mm_unpackhi_epi64(p, p));
    }
  }
}

CLMUL_TARGET inline void sqrClmul(u64* r, const u64* a, int n) {
  for (int i = 0; i < n; ++i) {
    const __m128i ai = _mm_set_epi64x(0, (long long)a[i]);
    const __m128i p = _mm_clmulepi64_si128(ai, ai, 0x00);
    r[2 * i] = (u64)_mm_cvtsi128_si64(p);
    r[2 * i + 1] = (u64)_mm_cvtsi128_si64(_mm_unpackhi_epi64(p, p));
  }
}

// Fixed sizes let the compiler unroll the small products completely.
template <int N>
CLMUL_TARGET void mulClmulN(u64* r, const u64* a, const u64* b) {
  mulClmul(r, a, N, b, N);
}
CLMUL_TARGET void mulClmulVar(u64* r, const u64* a, int na, const u64* b, int nb) { mulClmul(r, a, na, b, nb); }
CLMUL_TARGET void sqrClmulVar(u64* r, const u64* a, int n) { sqrClmul(r, a, n); }
#endif

template <int N>
void mulPortableN(u64* r, const u64* a, const u64* b) {
  mulPortable(r, a, N, b, N);
}

void mulLimbs(u64* r, const u64* a, int na, const u64* b, int nb, bool clmul) {
  GF2M_WORK(na * nb);
#if GF2M_HAVE_X86
  if (clmul) {
    if (na == nb && na == 3) return mulClmulN<3>(r, a, b);
    if (na == nb && na == 4) return mulClmulN<4>(r, a, b);
    if (na == nb && na == 5) return mulClmulN<5>(r, a, b);
    return mulClmulVar(r, a, na, b, nb);
  }
#else
  (void)clmul;
#endif
  if (na == nb && na == 3) return mulPortableN<3>(r, a, b);
  if (na == nb && na == 4) return mulPortableN<4>(r, a, b);
  if (na == nb && na == 5) return mulPortableN<5>(r, a, b);
  mulPortable(r, a, na, b, nb);
}

void sqrLimbs(u64* r, const u64* a, int n, bool clmul) {
  GF2M_WORK(n);
#if GF2M_HAVE_X86
  if (clmul) return sqrClmulVar(r, a, n);
#else
  (void)clmul;
#endif
  sqrPortable(r, a, n);
}

// --- ENUM <-> limbs ---

// Operands of up to 10 words are padded to a size class (3, 4 or 5 limbs)
// so that reduced elements of one field always take the same work.
inline int limbClass(int words) { return words <= 6 ? 3 : (words <= 8 ? 4 : 5); }

// The first n limbs of a (its la used words, zero above).
inline void loadLimbs(u64* out, int n, const ENUM* a, int la) {
  for (int i = 0; i < n; ++i) {
    const u64 lo = (2 * i < la) ? a->data[2 * i] : 0;
    const u64 hi = (2 * i + 1 < la) ? a->data[2 * i + 1] : 0;
    out[i] = lo | (hi << 32);
  }
}

// Length of words[0 .. n-1] without its leading zero words, found without
// branching on the word values.
inline int trimmedLen(const u32* w, int n) {
  int len = 0;
  for (int i = 0; i < n; ++i) {
    const u32 nz = (u32)((w[i] | (0u - w[i])) >> 31);  // 1 when w[i] != 0
    len ^= (len ^ (i + 1)) & (int)(0u - nz);
  }
  return len;
}

// r = the limbs (their words up to the record's capacity; the caller has
// checked that the value fits), sign 0, trimmed.
inline void storeLimbs(ENUM* r, const u64* p, int nlimbs) {
  if (nlimbs > ENUM_MAX_WORDS / 2) nlimbs = ENUM_MAX_WORDS / 2;
  const int words = 2 * nlimbs;
  for (int i = 0; i < nlimbs; ++i) {
    r->data[2 * i] = (u32)p[i];
    r->data[2 * i + 1] = (u32)(p[i] >> 32);
  }
  r->sign = 0;
  r->len = trimmedLen(r->data, words);
}

inline void setTrimmed(ENUM* r, int words) {
  r->sign = 0;
  r->len = trimmedLen(r->data, words);
}

// Copies the used words of a into r (nothing when they are one record).
inline void copyUsed(ENUM* r, const ENUM* a, int la) {
  if (r != a) std::memcpy(r->data, a->data, sizeof(u32) * (size_t)la);
}

// Products of operands longer than the fixed-size classes: the buffers are
// large, so they live in a frame of their own.
__attribute__((noinline)) void multLarge(ENUM* r, const ENUM* a, int la, const ENUM* b, int lb, bool same) {
  // la + lb <= 1024 words, so na + nb <= 513 limbs; the top limb of such a
  // product is zero and storeLimbs leaves it out.
  u64 ua[kMaxLimbs], ub[kMaxLimbs], prod[kMaxLimbs + 1];
  const bool clmul = useClmul();
  const int na = (la + 1) / 2, nb = (lb + 1) / 2;
  loadLimbs(ua, na, a, la);
  if (same) {
    sqrLimbs(prod, ua, na, clmul);
  } else {
    loadLimbs(ub, nb, b, lb);
    mulLimbs(prod, ua, na, ub, nb, clmul);
  }
  storeLimbs(r, prod, same ? 2 * na : na + nb);
  wipeScratch(ua, sizeof(u64) * (size_t)na);
  if (!same) wipeScratch(ub, sizeof(u64) * (size_t)nb);
  wipeScratch(prod, sizeof(u64) * (size_t)(same ? 2 * na : na + nb));
}

// --- reductions ---

// Copies a into r and pads it with zero words up to `pad` words, so that the
// fixed folding loops below run the same number of rounds for every reduced
// product. Returns the word count to fold from.
inline int prepareFold(ENUM* r, const ENUM* a, int pad) {
  const int given = givenLen(a);
  if (given <= pad) {
    // Every word up to pad is read and written, the ones at and above the
    // given length masked to zero: the same work for every value.
    for (int i = 0; i < pad; ++i) r->data[i] = a->data[i] & (0u - (u32)(i < given));
    GF2M_WORK(pad);
    return pad;
  }
  const int la = usedLen(a);
  copyUsed(r, a, la);
  for (int i = la; i < pad; ++i) r->data[i] = 0;
  GF2M_WORK(la < pad ? pad : la);
  return la < pad ? pad : la;
}

struct ListPoly {
  int m = 0;
  int nterms = 0;    // terms below x^m, the final x^0 included
  int k[16] = {0};   // their exponents, decreasing
  int reps = 1;      // folding rounds that clear one word
  int lastReps = 1;  // rounds that clear the bits at and above m in word m/32
};

const int kMaxListEntries = 16;
// Largest m whose folding loops fit the record (products up to 2 (m/32 + 1)
// words are padded to that size).
const int kMaxListDegree = 32 * (ENUM_MAX_WORDS / 2) - 1;

// Parses an exponent list; false for a malformed one.
bool parseList(const int32_t* list, ListPoly* p) {
  if (!list) return false;
  const int m = list[0];
  if (m <= 0 || m > kMaxListDegree) return false;
  p->m = m;
  p->nterms = 0;
  int prev = m;
  for (int i = 1; i < kMaxListEntries; ++i) {
    const int k = list[i];
    if (k < 0 || k >= prev) return false;
    p->k[p->nterms++] = k;
    if (k == 0) break;
    prev = k;
  }
  if (p->nterms == 0 || p->k[p->nterms - 1] != 0) return false;
  // A fold moves bits down by at least m - k1 (k1 the largest middle
  // exponent); when that is less than a word, the folded word is hit again
  // and needs further rounds, a count fixed by the polynomial.
  const int step = m - p->k[0];
  p->reps = step >= 32 ? 1 : (32 + step - 1) / step;
  const int excess = 32 - (m % 32);
  p->lastReps = (excess + step - 1) / step;
  return true;
}

// Folds C[0 .. n-1] (n at least 2 (m/32 + 1)) modulo the list's polynomial
// into its low m/32 + 1 words.
void foldList(u32* C, int n, const ListPoly& p) {
  const int m = p.m, dN = m / 32, ms = m % 32;
  for (int j = n - 1; j > dN; --j) {
    for (int rep = 0; rep < p.reps; ++rep) {
      const u32 z = C[j];
      C[j] = 0;
      for (int t = 0; t < p.nterms; ++t) {
        const int d = m - p.k[t];
        const int w = j - d / 32, s = d % 32;
        C[w] ^= z >> s;
        if (s) C[w - 1] ^= z << (32 - s);
      }
    }
  }
  for (int rep = 0; rep < p.lastReps; ++rep) {
    const u32 z = ms ? (C[dN] >> ms) : C[dN];
    C[dN] = ms ? (C[dN] & ((1u << ms) - 1)) : 0;
    for (int t = 0; t < p.nterms; ++t) {
      const int w = p.k[t] / 32, s = p.k[t] % 32;
      C[w] ^= z << s;
      if (s) C[w + 1] ^= z >> (32 - s);
    }
  }
}

// The fixed reductions fold 32-bit words from the top down using
// x^m = (the lower terms); C holds n words, at least twice the field's.
void fold163(u32* C, int n) {
  for (int j = n - 1; j >= 6; --j) {
    const u32 T = C[j];
    C[j - 6] ^= T << 29;
    C[j - 5] ^= T ^ (T << 3) ^ (T << 4) ^ (T >> 3);
    C[j - 4] ^= (T >> 28) ^ (T >> 29);
  }
  const u32 T = C[5] >> 3;
  C[0] ^= T ^ (T << 3) ^ (T << 6) ^ (T << 7);
  C[1] ^= (T >> 25) ^ (T >> 26);
  C[5] &= 0x7;
}

void fold233(u32* C, int n) {
  for (int j = n - 1; j >= 8; --j) {
    const u32 T = C[j];
    C[j - 8] ^= T << 23;
    C[j - 7] ^= T >> 9;
    C[j - 5] ^= T << 1;
    C[j - 4] ^= T >> 31;
  }
  const u32 T = C[7] >> 9;
  C[0] ^= T;
  C[2] ^= T << 10;
  C[3] ^= T >> 22;
  C[7] &= 0x1FF;
}

void fold283(u32* C, int n) {
  for (int j = n - 1; j >= 9; --j) {
    const u32 T = C[j];
    C[j - 9] ^= (T << 5) ^ (T << 10) ^ (T << 12) ^ (T << 17);
    C[j - 8] ^= (T >> 15) ^ (T >> 20) ^ (T >> 22) ^ (T >> 27);
  }
  const u32 T = C[8] >> 27;
  C[0] ^= T ^ (T << 5) ^ (T << 7) ^ (T << 12);
  C[8] &= 0x7FFFFFF;
}

// The element form of a field polynomial as an exponent list, when it has
// few enough terms for the list form.
bool listFromElement(const ENUM* f, ListPoly* p) {
  const int lf = usedLen(f);
  if (lf == 0 || (f->data[0] & 1) == 0) return false;
  int32_t list[kMaxListEntries];
  int count = 0;
  for (int bit = 32 * lf - 1; bit > 0; --bit) {
    if ((f->data[bit / 32] >> (bit % 32)) & 1) {
      if (count == kMaxListEntries - 1) return false;
      list[count++] = bit;
    }
  }
  if (count == 0) return false;
  list[count] = 0;
  return parseList(list, p);
}

bool isOne(const ENUM* a) { return usedLen(a) == 1 && a->data[0] == 1; }

// The binary extended Euclid for field polynomials outside the list form.
// It branches on the values, so it serves only polynomials no curve uses.
// Four records of 4 KB each live on the heap, wiped on release.
void invEuclid(ENUM* r, const ENUM* a, const ENUM* f) {
  WipedNums<4> t;
  if (!t.v) return;
  ENUM *u = &t.v[0], *v = &t.v[1], *g1 = &t.v[2], *g2 = &t.v[3];
  const int la = usedLen(a), lf = usedLen(f);
  std::memcpy(u->data, a->data, sizeof(u32) * (size_t)la);
  setTrimmed(u, la);
  std::memcpy(v->data, f->data, sizeof(u32) * (size_t)lf);
  setTrimmed(v, lf);
  g1->data[0] = 1;
  g1->len = 1;
  g2->len = 0;
  auto halve = [&](ENUM* x, ENUM* g) {
    while (x->len > 0 && (x->data[0] & 1) == 0) {
      C_NUM_RShift1(x, x);
      if (g->len > 0 && (g->data[0] & 1)) gf2m_add(g, g, f);
      C_NUM_RShift1(g, g);
      g->len = usedLen(g);
    }
  };
  for (;;) {
    if (u->len == 0 || v->len == 0) {  // a common factor: no inverse
      r->len = 0;
      r->sign = 0;
      return;
    }
    if (isOne(u) || isOne(v)) break;
    halve(u, g1);
    halve(v, g2);
    if (u->len == 0 || v->len == 0) continue;
    if (isOne(u) || isOne(v)) break;
    if (C_NUM_deg(v) < C_NUM_deg(u)) {
      gf2m_add(u, u, v);
      gf2m_add(g1, g1, g2);
    } else {
      gf2m_add(v, v, u);
      gf2m_add(g2, g2, g1);
    }
  }
  const ENUM* g = isOne(u) ? g1 : g2;
  const int lg = usedLen(g);
  std::memcpy(r->data, g->data, sizeof(u32) * (size_t)lg);
  setTrimmed(r, lg);
}

const int32_t kList163[] = {163, 7, 6, 3, 0};
const int32_t kList233[] = {233, 74, 0};
const int32_t kList283[] = {283, 12, 7, 5, 0};

bool sameList(const ListPoly& p, const int32_t* list) {
  if (p.m != list[0]) return false;
  for (int t = 0; t < p.nterms; ++t) {
    if (p.k[t] != list[t + 1]) return false;
    if (list[t + 1] == 0) return t == p.nterms - 1;
  }
  return false;
}

// --- GF(2^233) on four limbs ---
//
// The point arithmetic of B-233 and K-233 works on its coordinates' limbs
// directly: no records, no size classes, the reduction by x^233 + x^74 + 1
// a handful of shifts per folded limb.

// c[0 .. 7] (any 512-bit polynomial) mod x^233 + x^74 + 1 into r[0 .. 3].
// x^(64 i) = x^(64 (i - 4) + 23) + x^(64 (i - 3) + 33) below x^233; each
// limb folds two limbs down or more, so from the top down every limb is
// final before it is folded.
inline void fold233Limbs(u64* r, const u64* c) {
  // Unrolled on named words: a loop over the array lets the compiler mix
  // vector stores with overlapping word loads, which stall.
  u64 c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4], c5 = c[5];
  const u64 c6 = c[6], c7 = c[7];
  c3 ^= c7 << 23;
  c4 ^= (c7 >> 41) ^ (c7 << 33);
  c5 ^= c7 >> 31;
  c2 ^= c6 << 23;
  c3 ^= (c6 >> 41) ^ (c6 << 33);
  c4 ^= c6 >> 31;
  c1 ^= c5 << 23;
  c2 ^= (c5 >> 41) ^ (c5 << 33);
  c3 ^= c5 >> 31;
  c0 ^= c4 << 23;
  c1 ^= (c4 >> 41) ^ (c4 << 33);
  c2 ^= c4 >> 31;
  const u64 t = c3 >> 41;  // bits 233 .. 255
  r[0] = c0 ^ t;
  r[1] = c1 ^ (t << 10);
  r[2] = c2;
  r[3] = c3 & ((1ull << 41) - 1);
}

inline void mul233Portable(u64* c, const u64* a, const u64* b) {
  // Two-level Karatsuba: 128-bit halves, each product of halves from
  // three word products.
  auto mul2 = [](u64* r, u64 a0, u64 a1, u64 b0, u64 b1) {
    u64 lh, ll, hh, hl, mh, ml;
    clmul64(a0, b0, &lh, &ll);
    clmul64(a1, b1, &hh, &hl);
    clmul64(a0 ^ a1, b0 ^ b1, &mh, &ml);
    mh ^= lh ^ hh;
    ml ^= ll ^ hl;
    r[0] = ll;
    r[1] = lh ^ ml;
    r[2] = hl ^ mh;
    r[3] = hh;
  };
  u64 lo[4], hi[4], mid[4];
  mul2(lo, a[0], a[1], b[0], b[1]);
  mul2(hi, a[2], a[3], b[2], b[3]);
  mul2(mid, a[0] ^ a[2], a[1] ^ a[3], b[0] ^ b[2], b[1] ^ b[3]);
  for (int i = 0; i < 4; ++i) mid[i] ^= lo[i] ^ hi[i];
  c[0] = lo[0];
  c[1] = lo[1];
  c[2] = lo[2] ^ mid[0];
  c[3] = lo[3] ^ mid[1];
  c[4] = hi[0] ^ mid[2];
  c[5] = hi[1] ^ mid[3];
  c[6] = hi[2];
  c[7] = hi[3];
  wipeScratch(lo, sizeof lo);
  wipeScratch(hi, sizeof hi);
  wipeScratch(mid, sizeof mid);
}

#if GF2M_HAVE_X86
// 128 x 128 -> 256 as low and high halves, from three word products.
CLMUL_TARGET inline void mul128Clmul(__m128i x, __m128i y, __m128i* lo, __m128i* hi) {
  const __m128i l = _mm_clmulepi64_si128(x, y, 0x00);
  const __m128i h = _mm_clmulepi64_si128(x, y, 0x11);
  const __m128i xs = _mm_xor_si128(x, _mm_unpackhi_epi64(x, x));
  const __m128i ys = _mm_xor_si128(y, _mm_unpackhi_epi64(y, y));
  const __m128i m = _mm_xor_si128(_mm_clmulepi64_si128(xs, ys, 0x00), _mm_xor_si128(l, h));
  *lo = _mm_xor_si128(l, _mm_slli_si128(m, 8));
  *hi = _mm_xor_si128(h, _mm_srli_si128(m, 8));
}

// Karatsuba over 128-bit halves A = A0 + A1 x^128: three 128 x 128
// products.
CLMUL_TARGET inline void mul233Clmul(u64* c, const u64* a, const u64* b) {
  const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2));
  const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2));
  __m128i l0, l1, h0, h1, m0, m1;
  mul128Clmul(a0, b0, &l0, &l1);
  mul128Clmul(a1, b1, &h0, &h1);
  mul128Clmul(_mm_xor_si128(a0, a1), _mm_xor_si128(b0, b1), &m0, &m1);
  m0 = _mm_xor_si128(m0, _mm_xor_si128(l0, h0));
  m1 = _mm_xor_si128(m1, _mm_xor_si128(l1, h1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c), l0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 2), _mm_xor_si128(l1, m0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 4), _mm_xor_si128(h0, m1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 6), h1);
}

CLMUL_TARGET inline void sqr233Clmul(u64* c, const u64* a) {
  const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c), _mm_clmulepi64_si128(a0, a0, 0x00));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 2), _mm_clmulepi64_si128(a0, a0, 0x11));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 4), _mm_clmulepi64_si128(a1, a1, 0x00));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 6), _mm_clmulepi64_si128(a1, a1, 0x11));
}

CLMUL_TARGET void mul233ClmulReduce(u64* r, const u64* a, const u64* b) {
  u64 c[8];
  mul233Clmul(c, a, b);
  fold233Limbs(r, c);
  wipeScratch(c, sizeof c);
}
CLMUL_TARGET void sqr233ClmulReduce(u64* r, const u64* a) {
  u64 c[8];
  sqr233Clmul(c, a);
  fold233Limbs(r, c);
  wipeScratch(c, sizeof c);
}
#endif

void mul233(u64* r, const u64* a, const u64* b, bool clmul) {
  GF2M_WORK(9);
#if GF2M_HAVE_X86
  if (clmul) return mul233ClmulReduce(r, a, b);
#else
  (void)clmul;
#endif
  u64 c[8];
  mul233Portable(c, a, b);
  fold233Limbs(r, c);
  wipeScratch(c, sizeof c);
}

void sqr233(u64* r, const u64* a, bool clmul) {
  GF2M_WORK(4);
#if GF2M_HAVE_X86
  if (clmul) return sqr233ClmulReduce(r, a);
#else
  (void)clmul;
#endif
  u64 c[8];
  sqrPortable(c, a, 4);
  fold233Limbs(r, c);
  wipeScratch(c, sizeof c);
}

// Largest field the Fermat inversion takes: m = 571 in 9 limbs.
const int kInvMaxDegree = 571;
const int kInvMaxLimbs = 9;

// Field products on stack limbs for the inversion chain: an element of
// GF(2^m) in `limbs` limbs, products reduced by the field's fold. The
// scratch stays in the record and is wiped once, by the owner, at the end.
struct FieldOps {
  const ListPoly* p = nullptr;
  int kind = 0;  // 163, 233, 283: the fixed folds; 0: the list
  int words = 0;
  int limbs = 0;
  bool clmul = false;
  u64 prod[2 * kInvMaxLimbs];
  u32 W[4 * kInvMaxLimbs];

  void fold(u32* C, int n) const {
    if (kind == 163) fold163(C, n);
    else if (kind == 233) fold233(C, n);
    else if (kind == 283) fold283(C, n);
    else foldList(C, n, *p);
  }
  // r = prod (2 * limbs limbs) reduced.
  void reduceProduct(u64* r) {
    for (int i = 0; i < 2 * limbs; ++i) {
      W[2 * i] = (u32)prod[i];
      W[2 * i + 1] = (u32)(prod[i] >> 32);
    }
    fold(W, 4 * limbs);  // at least the 2 * words the folds expect
    for (int i = 0; i < limbs; ++i) {
      const u64 lo = (2 * i < words) ? W[2 * i] : 0;
      const u64 hi = (2 * i + 1 < words) ? W[2 * i + 1] : 0;
      r[i] = lo | (hi << 32);
    }
  }
  void mul(u64* r, const u64* a, const u64* b) {
    if (kind == 233) return mul233(r, a, b, clmul);
    mulLimbs(prod, a, limbs, b, limbs, clmul);
    reduceProduct(r);
  }
  void sqr(u64* r, const u64* a) {
    if (kind == 233) return sqr233(r, a, clmul);
    sqrLimbs(prod, a, limbs, clmul);
    reduceProduct(r);
  }
  // b = x^-1 = x^(2^m - 2) = (x^(2^(m-1) - 1))^2 by Fermat, with
  // b_k = x^(2^k - 1) built along the bits of m - 1 (b_2k = b_k^(2^k) b_k,
  // b_k+1 = b_k^2 x). The squarings and products depend on m only.
  void invert(u64* b, const u64* x, int m) {
    u64 t[kInvMaxLimbs];
    for (int i = 0; i < limbs; ++i) b[i] = x[i];  // b_1
    const int e = m - 1;
    int top = 30;
    while (top > 0 && !((e >> top) & 1)) --top;
    int k = 1;
    for (int bit = top - 1; bit >= 0; --bit) {
      for (int i = 0; i < limbs; ++i) t[i] = b[i];
      for (int i = 0; i < k; ++i) sqr(t, t);
      mul(b, t, b);
      k *= 2;
      if ((e >> bit) & 1) {
        sqr(b, b);
        mul(b, b, x);
        k += 1;
      }
    }
    sqr(b, b);
    wipeScratch(t, sizeof t);
  }
  void wipe() {
    wipeScratch(prod, sizeof prod);
    wipeScratch(W, sizeof W);
  }
  // r = a mod f as limbs; a of any length.
  void load(u64* r, const ENUM* a) const {
    ENUM x;
    const int n = prepareFold(&x, a, 4 * limbs);
    fold(x.data, n);
    loadLimbs(r, limbs, &x, words);
    wipeScratch(x.data, sizeof(u32) * (size_t)n);
  }
};

}  // namespace

bool QLCI_GF2M_HaveCLMUL() {
#if GF2M_HAVE_X86
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return have;
#else
  return false;
#endif
}

#ifdef QUELLON_TEST_HOOKS
uint64_t QLCI_GF2MTest_Work() { return tWork; }
#endif

QLCI_GF2M_Impl QLCI_GF2M_ForceImpl(QLCI_GF2M_Impl impl) {
  tForced = impl;
  return useClmul() ? QLCI_GF2M_IMPL_CLMUL : QLCI_GF2M_IMPL_PORTABLE;
}

int gf2m_add(ENUM* r, const ENUM* a, const ENUM* b) {
  const int la = usedLen(a), lb = usedLen(b);
  const ENUM* hi = la <= lb ? b : a;
  const int nlo = la <= lb ? la : lb, nhi = la <= lb ? lb : la;
  for (int i = 0; i < nlo; ++i) r->data[i] = a->data[i] ^ b->data[i];
  if (r != hi)
    for (int i = nlo; i < nhi; ++i) r->data[i] = hi->data[i];
  setTrimmed(r, nhi);
  return 0;
}

void bn_GF2m_mul_1x1(uint32_t* hi, uint32_t* lo, uint32_t a, uint32_t b) {
  const u64 p = clmul32(a, b);
  *lo = (u32)p;
  *hi = (u32)(p >> 32);
}

int gf2m_sqr(ENUM* r, const ENUM* a) {
  const int ga = givenLen(a);
  if (ga <= kSmallWords) {
    // Operands of the curves: the size class follows the given length and
    // a zero operand takes the same path, so neither the value nor its
    // zero top words change the work.
    u64 ua[kSmallLimbs], prod[2 * kSmallLimbs];
    const int n = limbClass(ga);
    loadLimbs(ua, n, a, ga);
    sqrLimbs(prod, ua, n, useClmul());
    storeLimbs(r, prod, 2 * n);
    wipeScratch(ua, sizeof ua);
    wipeScratch(prod, sizeof prod);
    return 0;
  }
  const int la = usedLen(a);
  if (2 * la > ENUM_MAX_WORDS) return ENUM_ERR_CAPACITY;
  if (la == 0) {
    r->len = 0;
    r->sign = 0;
    return 0;
  }
  if (la > kSmallWords) {
    multLarge(r, a, la, a, la, true);
    return 0;
  }
  u64 ua[kSmallLimbs], prod[2 * kSmallLimbs];
  const int n = limbClass(la);
  loadLimbs(ua, n, a, la);
  sqrLimbs(prod, ua, n, useClmul());
  storeLimbs(r, prod, 2 * n);
  wipeScratch(ua, sizeof ua);
  wipeScratch(prod, sizeof prod);
  return 0;
}

int gf2m_mult_fast(ENUM* r, const ENUM* a, const ENUM* b) {
  if (a == b) return gf2m_sqr(r, a);
  const int ga = givenLen(a), gb = givenLen(b);
  if (ga <= kSmallWords && gb <= kSmallWords) {
    u64 ua[kSmallLimbs], ub[kSmallLimbs], prod[2 * kSmallLimbs];
    const int n = limbClass(ga > gb ? ga : gb);
    loadLimbs(ua, n, a, ga);
    loadLimbs(ub, n, b, gb);
    mulLimbs(prod, ua, n, ub, n, useClmul());
    storeLimbs(r, prod, 2 * n);
    wipeScratch(ua, sizeof ua);
    wipeScratch(ub, sizeof ub);
    wipeScratch(prod, sizeof prod);
    return 0;
  }
  const int la = usedLen(a), lb = usedLen(b);
  if (la + lb > ENUM_MAX_WORDS) return ENUM_ERR_CAPACITY;
  if (la == 0 || lb == 0) {
    r->len = 0;
    r->sign = 0;
    return 0;
  }
  if (la > kSmallWords || lb > kSmallWords) {
    multLarge(r, a, la, b, lb, false);
    return 0;
  }
  u64 ua[kSmallLimbs], ub[kSmallLimbs], prod[2 * kSmallLimbs];
  const int n = limbClass(la > lb ? la : lb);
  loadLimbs(ua, n, a, la);
  loadLimbs(ub, n, b, lb);
  mulLimbs(prod, ua, n, ub, n, useClmul());
  storeLimbs(r, prod, 2 * n);
  wipeScratch(ua, sizeof ua);
  wipeScratch(ub, sizeof ub);
  wipeScratch(prod, sizeof prod);
  return 0;
}

int gf2m_reduction(ENUM* r, const ENUM* a, const int32_t* list) {
  if (list && list[0] == 0) {  // the polynomial 1: everything is zero
    r->data[0] = 0;
    r->len = 1;
    r->sign = 0;
    return 0;
  }
  ListPoly p;
  if (!parseList(list, &p)) return GF2M_ERR_ARG;
  const int dN = p.m / 32;
  foldList(r->data, prepareFold(r, a, 2 * (dN + 1)), p);
  setTrimmed(r, dN + 1);
  return 0;
}

// Each input is padded to twice the field's words, the longest product of
// two reduced elements, so the folding rounds do not depend on the value.
int gf2m_reduction_163(ENUM* r, const ENUM* a) {
  fold163(r->data, prepareFold(r, a, 12));
  setTrimmed(r, 6);
  return 0;
}

int gf2m_reduction_233(ENUM* r, const ENUM* a) {
  fold233(r->data, prepareFold(r, a, 16));
  setTrimmed(r, 8);
  return 0;
}

int gf2m_reduction_283(ENUM* r, const ENUM* a) {
  fold283(r->data, prepareFold(r, a, 18));
  setTrimmed(r, 9);
  return 0;
}

void gf2m_inv_mod_element(ENUM* r, const ENUM* a, const ENUM* f) {
  ListPoly p;
  if (!f || !listFromElement(f, &p) || p.m > kInvMaxDegree) {
    const int lf = f ? usedLen(f) : 0;
    if (lf == 0 || (f->data[0] & 1) == 0 || (lf == 1 && f->data[0] == 1)) {
      r->len = 0;  // not a field polynomial: nothing has an inverse
      r->sign = 0;
      return;
    }
    invEuclid(r, a, f);
    return;
  }
  FieldOps F;
  F.p = &p;
  F.kind = sameList(p, kList163) ? 163 : sameList(p, kList233) ? 233 : sameList(p, kList283) ? 283 : 0;
  F.words = p.m / 32 + 1;
  F.limbs = (F.words + 1) / 2;
  F.clmul = useClmul();
  u64 x[kInvMaxLimbs], b[kInvMaxLimbs];
  F.load(x, a);
  F.invert(b, x, p.m);
  storeLimbs(r, b, F.limbs);
  wipeScratch(x, sizeof x);
  wipeScratch(b, sizeof b);
  F.wipe();
}

void gf2m233_mul(uint64_t r[4], const uint64_t a[4], const uint64_t b[4]) { mul233(r, a, b, useClmul()); }

void gf2m233_sqr(uint64_t r[4], const uint64_t a[4]) { sqr233(r, a, useClmul()); }

void gf2m233_inv(uint64_t r[4], const uint64_t a[4]) {
  FieldOps F;
  F.kind = 233;
  F.words = 8;
  F.limbs = 4;
  F.clmul = useClmul();
  static const u64 kOne[4] = {1, 0, 0, 0};
  u64 x[4];
  mul233(x, a, kOne, F.clmul);  // a reduced, should it reach x^233
  F.invert(r, x, 233);
  wipeScratch(x, sizeof x);
}
