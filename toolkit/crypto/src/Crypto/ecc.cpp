// Field arithmetic, point formulas and curve records of the elliptic
// curves. Scalar multiplication is in eccMul.cpp, the curve constants in
// eccCurves.cpp.
#include "Crypto/ecc.h"

#include <cstring>

#include "Crypto/BigNumUtil.h"
#include "Crypto/GF2m.h"
#include "Crypto/eccInternal.h"
#include "common/QLCICpu.h"

typedef unsigned __int128 u128;

#ifdef QUELLON_TEST_HOOKS
namespace {
thread_local int g_trace = 0;
thread_local uint64_t g_digest = 0;
thread_local bool g_p256NoAdx = false;
}  // namespace
void QLCI_ECTest_PortableP256(int on) { g_p256NoAdx = on != 0; }
void QLCI_ECTest_TraceOps(int on) {
  g_trace = on;
  g_digest = 0;
}
uint64_t QLCI_ECTest_OpDigest() { return g_digest; }
void ecc_trace(int kind) {
  if (g_trace) g_digest = g_digest * 1000003u + (uint64_t)kind;
}
#endif

// ---------------------------------------------------------------------------
// Montgomery arithmetic over L limbs. Operands below m; every routine runs
// the same instructions whatever the values (masked final corrections).

namespace {

// The modulus as the record holds it.
struct AnyModulus {
  static uint64_t limb(const ECC_MODN* M, int j) { return M->m[j]; }
  static uint64_t m0inv(const ECC_MODN* M) { return M->m0inv; }
};
// P-256's p as constants, so the compiler drops the products with its zero
// limb and the multiplication by -p^-1 mod 2^64 = 1: the products of every
// point operation on the curve most used for signatures.
struct P256Modulus {
  static constexpr uint64_t kM[4] = {0xffffffffffffffffULL, 0x00000000ffffffffULL, 0, 0xffffffff00000001ULL};
  static uint64_t limb(const ECC_MODN*, int j) { return kM[j]; }
  static uint64_t m0inv(const ECC_MODN*) { return 1; }
};

// P-256's group order as constants, for the nonce inversion of signing.
constexpr uint64_t negInverse(uint64_t m0) {
  uint64_t inv = 1;
  for (int i = 0; i < 7; ++i) inv *= 2 - m0 * inv;
  return (uint64_t)0 - inv;
}
struct P256Order {
  static constexpr uint64_t kM[4] = {0xf3b9cac2fc632551ULL, 0xbce6faada7179e84ULL, 0xffffffffffffffffULL,
                                     0xffffffff00000000ULL};
  static uint64_t limb(const ECC_MODN*, int j) { return kM[j]; }
  static uint64_t m0inv(const ECC_MODN*) { return negInverse(kM[0]); }
};

template <int L, typename K = AnyModulus>
void mont_mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const ECC_MODN* M) {
  uint64_t t[L + 2] = {0};
  uint64_t m[L];
  for (int j = 0; j < L; ++j) m[j] = K::limb(M, j);
  #pragma GCC unroll 8
  for (int i = 0; i < L; ++i) {
    u128 c = 0;
    const uint64_t bi = b[i];
    #pragma GCC unroll 8
    for (int j = 0; j < L; ++j) {
      c += (u128)a[j] * bi + t[j];
      t[j] = (uint64_t)c;
      c >>= 64;
    }
    c += t[L];
    t[L] = (uint64_t)c;
    t[L + 1] = (uint64_t)(c >> 64);
    const uint64_t q = t[0] * K::m0inv(M);
    c = (u128)q * m[0] + t[0];
    c >>= 64;
    #pragma GCC unroll 8
    for (int j = 1; j < L; ++j) {
      c += (u128)q * m[j] + t[j];
      t[j - 1] = (uint64_t)c;
      c >>= 64;
    }
    c += t[L];
    t[L - 1] = (uint64_t)c;
    t[L] = t[L + 1] + (uint64_t)(c >> 64);
  }
  // t < 2m: subtract m unless that borrows (and t did not overflow L limbs).
  uint64_t s[L];
  uint64_t borrow = 0;
  #pragma GCC unroll 8
  for (int j = 0; j < L; ++j) {
    u128 d = (u128)t[j] - m[j] - borrow;
    s[j] = (uint64_t)d;
    borrow = (uint64_t)(d >> 64) & 1;
  }
  const uint64_t keep = (uint64_t)0 - (borrow & (uint64_t)(t[L] == 0));
  #pragma GCC unroll 8
  for (int j = 0; j < L; ++j) r[j] = (t[j] & keep) | (s[j] & ~keep);
}

// Montgomery squaring: the square with each cross product taken once, then
// the reduction; the same result as mont_mul(a, a).
template <int L, typename K = AnyModulus>
void mont_sqr(uint64_t* r, const uint64_t* a, const ECC_MODN* M) {
  uint64_t t[2 * L] = {0};
  #pragma GCC unroll 8
  for (int i = 0; i < L - 1; ++i) {
    u128 c = 0;
    #pragma GCC unroll 8
    for (int j = i + 1; j < L; ++j) {
      c += (u128)a[i] * a[j] + t[i + j];
      t[i + j] = (uint64_t)c;
      c >>= 64;
    }
    t[i + L] = (uint64_t)c;
  }
  uint64_t top = 0;
  #pragma GCC unroll 16
  for (int k = 0; k < 2 * L; ++k) {
    const uint64_t v = t[k];
    t[k] = (v << 1) | top;
    top = v >> 63;
  }
  u128 c = 0;
  #pragma GCC unroll 8
  for (int i = 0; i < L; ++i) {
    const u128 sq = (u128)a[i] * a[i];
    c += (u128)t[2 * i] + (uint64_t)sq;
    t[2 * i] = (uint64_t)c;
    c >>= 64;
    c += (u128)t[2 * i + 1] + (uint64_t)(sq >> 64);
    t[2 * i + 1] = (uint64_t)c;
    c >>= 64;
  }
  uint64_t m[L];
  for (int j = 0; j < L; ++j) m[j] = K::limb(M, j);
  uint64_t carryTop = 0;
  #pragma GCC unroll 8
  for (int i = 0; i < L; ++i) {
    const uint64_t q = t[i] * K::m0inv(M);
    u128 d = 0;
    #pragma GCC unroll 8
    for (int j = 0; j < L; ++j) {
      d += (u128)q * m[j] + t[i + j];
      t[i + j] = (uint64_t)d;
      d >>= 64;
    }
    #pragma GCC unroll 8
    for (int k = i + L; k < 2 * L; ++k) {
      d += t[k];
      t[k] = (uint64_t)d;
      d >>= 64;
    }
    carryTop += (uint64_t)d;
  }
  uint64_t s[L];
  uint64_t borrow = 0;
  #pragma GCC unroll 8
  for (int j = 0; j < L; ++j) {
    u128 x = (u128)t[L + j] - m[j] - borrow;
    s[j] = (uint64_t)x;
    borrow = (uint64_t)(x >> 64) & 1;
  }
  const uint64_t keep = (uint64_t)0 - (borrow & (uint64_t)(carryTop == 0));
  #pragma GCC unroll 8
  for (int j = 0; j < L; ++j) r[j] = (t[L + j] & keep) | (s[j] & ~keep);
}

template <int L, typename K = AnyModulus>
void mod_add(uint64_t* r, const uint64_t* a, const uint64_t* b, const ECC_MODN* M) {
  uint64_t s[L], d[L];
  uint64_t carry = 0, borrow = 0;
  #pragma GCC unroll 8
  for (int j = 0; j < L; ++j) {
    u128 x = (u128)a[j] + b[j] + carry;
    s[j] = (uint64_t)x;
    carry = (uint64_t)(x >> 64);
  }
  #pragma GCC unroll 8
  for (int j = 0; j < L; ++j) {
    u128 x = (u128)s[j] - K::limb(M, j) - borrow;
    d[j] = (uint64_t)x;
    borrow = (uint64_t)(x >> 64) & 1;
  }
  // Keep the plain sum only when it did not overflow and is below m.
  const uint64_t keep = (uint64_t)0 - (borrow & (carry ^ 1));
  #pragma GCC unroll 8
  for (int j = 0; j < L; ++j) r[j] = (s[j] & keep) | (d[j] & ~keep);
}

template <int L, typename K = AnyModulus>
void mod_sub(uint64_t* r, const uint64_t* a, const uint64_t* b, const ECC_MODN* M) {
  uint64_t d[L];
  uint64_t borrow = 0;
  #pragma GCC unroll 8
  for (int j = 0; j < L; ++j) {
    u128 x = (u128)a[j] - b[j] - borrow;
    d[j] = (uint64_t)x;
    borrow = (uint64_t)(x >> 64) & 1;
  }
  const uint64_t mask = (uint64_t)0 - borrow;
  uint64_t carry = 0;
  #pragma GCC unroll 8
  for (int j = 0; j < L; ++j) {
    u128 x = (u128)d[j] + (K::limb(M, j) & mask) + carry;
    r[j] = (uint64_t)x;
    carry = (uint64_t)(x >> 64);
  }
}

// r = a / 2 mod m for a below m (L limbs): a + m when a is odd (by mask),
// then shifted right; below m again.
template <typename K = AnyModulus>
inline void mod_half(uint64_t* r, const uint64_t* a, int L, const ECC_MODN* M) {
  const uint64_t mask = (uint64_t)0 - (a[0] & 1);
  uint64_t s[ECC_LIMBS];
  uint64_t carry = 0;
  #pragma GCC unroll 8
  for (int j = 0; j < L; ++j) {
    u128 x = (u128)a[j] + (K::limb(M, j) & mask) + carry;
    s[j] = (uint64_t)x;
    carry = (uint64_t)(x >> 64);
  }
  #pragma GCC unroll 8
  for (int j = 0; j + 1 < L; ++j) r[j] = (s[j] >> 1) | (s[j + 1] << 63);
  r[L - 1] = (s[L - 1] >> 1) | (carry << 63);
}

// ---------------------------------------------------------------------------
// P-256's modular addition and subtraction as x86-64 carry chains: the
// general templates keep their carries in 128-bit sums, which the compiler
// turns into long sequences, and the point formulas spend much of their
// time here. Results equal the templates' (fully reduced, below p).

// The routines need most general registers; unoptimised builds cannot
// always give them, and take the templates. ThreadSanitizer's builds keep
// fewer free (the MULX product no longer compiles there), and what they
// look for is in the threads, not in this arithmetic: they take the
// templates too.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QL_ECC_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QL_ECC_THREAD_SANITIZER 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && defined(__OPTIMIZE__) && !defined(QL_ECC_THREAD_SANITIZER)
#define QL_ECC_X86_ASM 1
#else
#define QL_ECC_X86_ASM 0
#endif

#if QL_ECC_X86_ASM
constexpr uint64_t kP1 = 0x00000000ffffffffULL, kP3 = 0xffffffff00000001ULL;
#endif

// The field routines are inlined into the point formulas, which are built
// once per product routine (see P256Prime): no call and no processor test
// per field operation.
#define QL_P256_INLINE inline __attribute__((always_inline))

inline void p256_add(uint64_t* r, const uint64_t* a, const uint64_t* b) {
#if QL_ECC_X86_ASM
  // The sum with its carry, then the sum less p; the borrow of the latter
  // (sum below p) keeps the plain sum.
  uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], t0, t1, t2, t3, top;
  __asm__("xorl %k[top], %k[top]\n\t"
          "addq %[b0], %[a0]\n\t"
          "adcq %[b1], %[a1]\n\t"
          "adcq %[b2], %[a2]\n\t"
          "adcq %[b3], %[a3]\n\t"
          "adcq $0, %[top]\n\t"
          "movq %[a0], %[t0]\n\t"
          "movq %[a1], %[t1]\n\t"
          "movq %[a2], %[t2]\n\t"
          "movq %[a3], %[t3]\n\t"
          "subq $-1, %[t0]\n\t"
          "sbbq %[p1], %[t1]\n\t"
          "sbbq $0, %[t2]\n\t"
          "sbbq %[p3], %[t3]\n\t"
          "sbbq $0, %[top]\n\t"
          "cmovcq %[a0], %[t0]\n\t"
          "cmovcq %[a1], %[t1]\n\t"
          "cmovcq %[a2], %[t2]\n\t"
          "cmovcq %[a3], %[t3]\n\t"
          : [a0] "+&r"(a0), [a1] "+&r"(a1), [a2] "+&r"(a2), [a3] "+&r"(a3), [t0] "=&r"(t0), [t1] "=&r"(t1),
            [t2] "=&r"(t2), [t3] "=&r"(t3), [top] "=&r"(top)
          : [b0] "m"(b[0]), [b1] "m"(b[1]), [b2] "m"(b[2]), [b3] "m"(b[3]), [p1] "r"(kP1), [p3] "r"(kP3)
          : "cc");
  r[0] = t0;
  r[1] = t1;
  r[2] = t2;
  r[3] = t3;
#else
  mod_add<4, P256Modulus>(r, a, b, nullptr);
#endif
}

inline void p256_sub(uint64_t* r, const uint64_t* a, const uint64_t* b) {
#if QL_ECC_X86_ASM
  // The difference, then p added back under the all-ones mask of its borrow.
  uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], m, t1, t3;
  __asm__("subq %[b0], %[a0]\n\t"
          "sbbq %[b1], %[a1]\n\t"
          "sbbq %[b2], %[a2]\n\t"
          "sbbq %[b3], %[a3]\n\t"
          "sbbq %[m], %[m]\n\t"
          "movq %[m], %[t1]\n\t"
          "shrq $32, %[t1]\n\t"
          "movq %[m], %[t3]\n\t"
          "andq %[p3], %[t3]\n\t"
          "addq %[m], %[a0]\n\t"
          "adcq %[t1], %[a1]\n\t"
          "adcq $0, %[a2]\n\t"
          "adcq %[t3], %[a3]\n\t"
          : [a0] "+&r"(a0), [a1] "+&r"(a1), [a2] "+&r"(a2), [a3] "+&r"(a3), [m] "=&r"(m), [t1] "=&r"(t1),
            [t3] "=&r"(t3)
          : [b0] "m"(b[0]), [b1] "m"(b[1]), [b2] "m"(b[2]), [b3] "m"(b[3]), [p3] "r"(kP3)
          : "cc");
  r[0] = a0;
  r[1] = a1;
  r[2] = a2;
  r[3] = a3;
#else
  mod_sub<4, P256Modulus>(r, a, b, nullptr);
#endif
}

#if QL_ECC_X86_ASM
const uint64_t kP256P1 = kP1, kP256P3 = kP3;
#endif

// Montgomery product modulo P-256's p: four rows of a b_i, each followed by
// its reduction step. With -p^-1 = 1 mod 2^64 the quotient digit is the
// row's low limb q, and (t + q p) / 2^64 = t / 2^64 + q 2^32 +
// q (2^64 - 2^32 + 1) 2^128: one product per row instead of four. The
// result is fully reduced, as the template's.
#if QL_ECC_X86_ASM
// Whether the processor has MULX and ADCX/ADOX (BMI2, ADX).
inline bool p256HasAdx() {
  static const bool yes = qlci::CpuHasAdx() && __builtin_cpu_supports("bmi2");
#ifdef QUELLON_TEST_HOOKS
  if (g_p256NoAdx) return false;
#endif
  return yes;
}

// One reduction step by MULX on a four-limb window (q w1 w2 w3): adds q p
// and drops the low limb, leaving (w1 w2 w3 h); h receives the top limb.
// Each step keeps the window below 2^192 + p < 2^256, so the low half of a
// 512-bit product is reduced apart from its high half, which is added once
// after the fourth step: the sum stays below 2p, one subtraction of p
// reduces it fully. Clobbers rax and rdx.
#define QL_P256_ADX_RED(q, h, w1, w2, w3) \
  "movq %[" q "], %%rdx\n\t" \
  "mulxq %[p3], %%rax, %[" h "]\n\t" \
  "shlq $32, %%rdx\n\t" \
  "shrq $32, %[" q "]\n\t" \
  "addq %%rdx, %[" w1 "]\n\t" \
  "adcq %[" q "], %[" w2 "]\n\t" \
  "adcq %%rax, %[" w3 "]\n\t" \
  "adcq $0, %[" h "]\n\t"
// The reduced low half (l0 l1 l2 l3) plus the high half (t4..t7), less p
// unless that borrows, into t4..t7; top is overwritten.
#define QL_P256_ADX_FINAL(l0, l1, l2, l3, top) \
  "xorl %k[" top "], %k[" top "]\n\t" \
  "addq %[t4], %[" l0 "]\n\t" \
  "adcq %[t5], %[" l1 "]\n\t" \
  "adcq %[t6], %[" l2 "]\n\t" \
  "adcq %[t7], %[" l3 "]\n\t" \
  "adcq $0, %[" top "]\n\t" \
  "movq %[" l0 "], %[t4]\n\t" \
  "movq %[" l1 "], %[t5]\n\t" \
  "movq %[" l2 "], %[t6]\n\t" \
  "movq %[" l3 "], %[t7]\n\t" \
  "subq $-1, %[t4]\n\t" \
  "sbbq %[p1], %[t5]\n\t" \
  "sbbq $0, %[t6]\n\t" \
  "sbbq %[p3], %[t7]\n\t" \
  "sbbq $0, %[" top "]\n\t" \
  "cmovcq %[" l0 "], %[t4]\n\t" \
  "cmovcq %[" l1 "], %[t5]\n\t" \
  "cmovcq %[" l2 "], %[t6]\n\t" \
  "cmovcq %[" l3 "], %[t7]\n\t"

// p256_mul by MULX: the 512-bit product row by row (ADCX carries the low
// halves, ADOX the high ones), then the reduction steps on its low half
// (QL_P256_ADX_RED). The same result.
QL_P256_INLINE void p256_mul_adx(uint64_t* r, const uint64_t* a, const uint64_t* b) {
  uint64_t t0, t1, t2, t3, t4, t5, t6, t7, x, y, ra, rd;
#define QL_P256_ADX_ROW(off, c0, c1, c2, c3, c4) \
  "movq " off "(%[b]), %%rdx\n\t" \
  "xorl %k[" c4 "], %k[" c4 "]\n\t" \
  "mulxq 0(%[a]), %[x], %[y]\n\t" \
  "adcxq %[x], %[" c0 "]\n\t" \
  "adoxq %[y], %[" c1 "]\n\t" \
  "mulxq 8(%[a]), %[x], %[y]\n\t" \
  "adcxq %[x], %[" c1 "]\n\t" \
  "adoxq %[y], %[" c2 "]\n\t" \
  "mulxq 16(%[a]), %[x], %[y]\n\t" \
  "adcxq %[x], %[" c2 "]\n\t" \
  "adoxq %[y], %[" c3 "]\n\t" \
  "mulxq 24(%[a]), %[x], %[y]\n\t" \
  "adcxq %[x], %[" c3 "]\n\t" \
  "adoxq %[y], %[" c4 "]\n\t" \
  "adcq $0, %[" c4 "]\n\t"
  __asm__(
          "movq 0(%[b]), %%rdx\n\t"
          "mulxq 0(%[a]), %[t0], %[t1]\n\t"
          "mulxq 8(%[a]), %[x], %[t2]\n\t"
          "addq %[x], %[t1]\n\t"
          "mulxq 16(%[a]), %[x], %[t3]\n\t"
          "adcq %[x], %[t2]\n\t"
          "mulxq 24(%[a]), %[x], %[t4]\n\t"
          "adcq %[x], %[t3]\n\t"
          "adcq $0, %[t4]\n\t"
          QL_P256_ADX_ROW("8", "t1", "t2", "t3", "t4", "t5")
          QL_P256_ADX_ROW("16", "t2", "t3", "t4", "t5", "t6")
          QL_P256_ADX_ROW("24", "t3", "t4", "t5", "t6", "t7")
          QL_P256_ADX_RED("t0", "x", "t1", "t2", "t3")
          QL_P256_ADX_RED("t1", "t0", "t2", "t3", "x")
          QL_P256_ADX_RED("t2", "t1", "t3", "x", "t0")
          QL_P256_ADX_RED("t3", "t2", "x", "t0", "t1")
          QL_P256_ADX_FINAL("x", "t0", "t1", "t2", "t3")
          : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
            [t6] "=&r"(t6), [t7] "=&r"(t7), [x] "=&r"(x), [y] "=&r"(y), "=&a"(ra), "=&d"(rd)
          : [a] "r"(a), [b] "r"(b), "m"(*(const uint64_t(*)[4])a), "m"(*(const uint64_t(*)[4])b),
            [p1] "m"(kP256P1), [p3] "m"(kP256P3)
          : "cc");
#undef QL_P256_ADX_ROW
  r[0] = t4;
  r[1] = t5;
  r[2] = t6;
  r[3] = t7;
}

// The same product by MUL alone, for processors without MULX and ADX.
QL_P256_INLINE void p256_mul_plain(uint64_t* r, const uint64_t* a, const uint64_t* b) {
  uint64_t c0, c1, c2, c3, c4, c5, t1, ra, rd;
  __asm__(
          "movq 0(%[b]), %%rax\n\t"
          "mulq 0(%[a])\n\t"
          "movq %%rax, %[c0]\n\t"
          "movq %%rdx, %[c1]\n\t"
          "movq 0(%[b]), %%rax\n\t"
          "mulq 8(%[a])\n\t"
          "addq %%rax, %[c1]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c2]\n\t"
          "movq 0(%[b]), %%rax\n\t"
          "mulq 16(%[a])\n\t"
          "addq %%rax, %[c2]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c3]\n\t"
          "movq 0(%[b]), %%rax\n\t"
          "mulq 24(%[a])\n\t"
          "addq %%rax, %[c3]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c4]\n\t"
          "xorl %k[c5], %k[c5]\n\t"
          "movq %[c0], %%rax\n\t"
          "mulq %[p3]\n\t"
          "movq %[c0], %[t1]\n\t"
          "shlq $32, %[t1]\n\t"
          "shrq $32, %[c0]\n\t"
          "addq %[t1], %[c1]\n\t"
          "adcq %[c0], %[c2]\n\t"
          "adcq %%rax, %[c3]\n\t"
          "adcq %%rdx, %[c4]\n\t"
          "adcq $0, %[c5]\n\t"
          "xorl %k[c0], %k[c0]\n\t"
          "movq 8(%[b]), %%rax\n\t"
          "mulq 0(%[a])\n\t"
          "addq %%rax, %[c1]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[t1]\n\t"
          "movq 8(%[b]), %%rax\n\t"
          "mulq 8(%[a])\n\t"
          "addq %[t1], %[c2]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[c2]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[t1]\n\t"
          "movq 8(%[b]), %%rax\n\t"
          "mulq 16(%[a])\n\t"
          "addq %[t1], %[c3]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[c3]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[t1]\n\t"
          "movq 8(%[b]), %%rax\n\t"
          "mulq 24(%[a])\n\t"
          "addq %[t1], %[c4]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[c4]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[t1]\n\t"
          "addq %[t1], %[c5]\n\t"
          "adcq $0, %[c0]\n\t"
          "movq %[c1], %%rax\n\t"
          "mulq %[p3]\n\t"
          "movq %[c1], %[t1]\n\t"
          "shlq $32, %[t1]\n\t"
          "shrq $32, %[c1]\n\t"
          "addq %[t1], %[c2]\n\t"
          "adcq %[c1], %[c3]\n\t"
          "adcq %%rax, %[c4]\n\t"
          "adcq %%rdx, %[c5]\n\t"
          "adcq $0, %[c0]\n\t"
          "xorl %k[c1], %k[c1]\n\t"
          "movq 16(%[b]), %%rax\n\t"
          "mulq 0(%[a])\n\t"
          "addq %%rax, %[c2]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[t1]\n\t"
          "movq 16(%[b]), %%rax\n\t"
          "mulq 8(%[a])\n\t"
          "addq %[t1], %[c3]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[c3]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[t1]\n\t"
          "movq 16(%[b]), %%rax\n\t"
          "mulq 16(%[a])\n\t"
          "addq %[t1], %[c4]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[c4]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[t1]\n\t"
          "movq 16(%[b]), %%rax\n\t"
          "mulq 24(%[a])\n\t"
          "addq %[t1], %[c5]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[c5]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[t1]\n\t"
          "addq %[t1], %[c0]\n\t"
          "adcq $0, %[c1]\n\t"
          "movq %[c2], %%rax\n\t"
          "mulq %[p3]\n\t"
          "movq %[c2], %[t1]\n\t"
          "shlq $32, %[t1]\n\t"
          "shrq $32, %[c2]\n\t"
          "addq %[t1], %[c3]\n\t"
          "adcq %[c2], %[c4]\n\t"
          "adcq %%rax, %[c5]\n\t"
          "adcq %%rdx, %[c0]\n\t"
          "adcq $0, %[c1]\n\t"
          "xorl %k[c2], %k[c2]\n\t"
          "movq 24(%[b]), %%rax\n\t"
          "mulq 0(%[a])\n\t"
          "addq %%rax, %[c3]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[t1]\n\t"
          "movq 24(%[b]), %%rax\n\t"
          "mulq 8(%[a])\n\t"
          "addq %[t1], %[c4]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[c4]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[t1]\n\t"
          "movq 24(%[b]), %%rax\n\t"
          "mulq 16(%[a])\n\t"
          "addq %[t1], %[c5]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[c5]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[t1]\n\t"
          "movq 24(%[b]), %%rax\n\t"
          "mulq 24(%[a])\n\t"
          "addq %[t1], %[c0]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[c0]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[t1]\n\t"
          "addq %[t1], %[c1]\n\t"
          "adcq $0, %[c2]\n\t"
          "movq %[c3], %%rax\n\t"
          "mulq %[p3]\n\t"
          "movq %[c3], %[t1]\n\t"
          "shlq $32, %[t1]\n\t"
          "shrq $32, %[c3]\n\t"
          "addq %[t1], %[c4]\n\t"
          "adcq %[c3], %[c5]\n\t"
          "adcq %%rax, %[c0]\n\t"
          "adcq %%rdx, %[c1]\n\t"
          "adcq $0, %[c2]\n\t"
          "movq %[c4], %%rax\n\t"
          "movq %[c5], %%rdx\n\t"
          "movq %[c0], %[t1]\n\t"
          "movq %[c1], %[c3]\n\t"
          "subq $-1, %%rax\n\t"
          "sbbq %[p1], %%rdx\n\t"
          "sbbq $0, %[t1]\n\t"
          "sbbq %[p3], %[c3]\n\t"
          "sbbq $0, %[c2]\n\t"
          "cmovncq %%rax, %[c4]\n\t"
          "cmovncq %%rdx, %[c5]\n\t"
          "cmovncq %[t1], %[c0]\n\t"
          "cmovncq %[c3], %[c1]\n\t"
          : [c0] "=&r"(c0), [c1] "=&r"(c1), [c2] "=&r"(c2), [c3] "=&r"(c3), [c4] "=&r"(c4), [c5] "=&r"(c5),
            [t1] "=&r"(t1), "=&a"(ra), "=&d"(rd)
          : [a] "r"(a), [b] "r"(b), "m"(*(const uint64_t(*)[4])a), "m"(*(const uint64_t(*)[4])b),
            [p1] "m"(kP256P1), [p3] "m"(kP256P3)
          : "cc");
  r[0] = c4;
  r[1] = c5;
  r[2] = c0;
  r[3] = c1;
}
#endif

#if QL_ECC_X86_ASM
// The 512-bit square of a[0..3] into t7:t0, shared by the squares modulo
// p and modulo n: the six cross products summed and doubled, then the
// four squares on the diagonal added. Operands: [a] the input pointer,
// [t0]..[t7] the result, [c] a carry; rax and rdx are overwritten.
#define QL_P256_SQR_512_ASM \
  "movq 0(%[a]), %%rax\n\t" \
  "mulq 8(%[a])\n\t" \
  "movq %%rax, %[t1]\n\t" \
  "movq %%rdx, %[t2]\n\t" \
  "movq 0(%[a]), %%rax\n\t" \
  "mulq 16(%[a])\n\t" \
  "addq %%rax, %[t2]\n\t" \
  "adcq $0, %%rdx\n\t" \
  "movq %%rdx, %[t3]\n\t" \
  "movq 0(%[a]), %%rax\n\t" \
  "mulq 24(%[a])\n\t" \
  "addq %%rax, %[t3]\n\t" \
  "adcq $0, %%rdx\n\t" \
  "movq %%rdx, %[t4]\n\t" \
  "movq 8(%[a]), %%rax\n\t" \
  "mulq 16(%[a])\n\t" \
  "addq %%rax, %[t3]\n\t" \
  "adcq $0, %%rdx\n\t" \
  "movq %%rdx, %[c]\n\t" \
  "movq 8(%[a]), %%rax\n\t" \
  "mulq 24(%[a])\n\t" \
  "addq %[c], %[t4]\n\t" \
  "adcq $0, %%rdx\n\t" \
  "addq %%rax, %[t4]\n\t" \
  "adcq $0, %%rdx\n\t" \
  "movq %%rdx, %[t5]\n\t" \
  "movq 16(%[a]), %%rax\n\t" \
  "mulq 24(%[a])\n\t" \
  "addq %%rax, %[t5]\n\t" \
  "adcq $0, %%rdx\n\t" \
  "movq %%rdx, %[t6]\n\t" \
  "xorl %k[t7], %k[t7]\n\t" \
  "addq %[t1], %[t1]\n\t" \
  "adcq %[t2], %[t2]\n\t" \
  "adcq %[t3], %[t3]\n\t" \
  "adcq %[t4], %[t4]\n\t" \
  "adcq %[t5], %[t5]\n\t" \
  "adcq %[t6], %[t6]\n\t" \
  "adcq $0, %[t7]\n\t" \
  "movq 0(%[a]), %%rax\n\t" \
  "mulq %%rax\n\t" \
  "movq %%rax, %[t0]\n\t" \
  "addq %%rdx, %[t1]\n\t" \
  "movl $0, %k[c]\n\t" \
  "adcq $0, %[c]\n\t" \
  "movq 8(%[a]), %%rax\n\t" \
  "mulq %%rax\n\t" \
  "addq %[c], %%rax\n\t" \
  "adcq $0, %%rdx\n\t" \
  "addq %%rax, %[t2]\n\t" \
  "adcq %%rdx, %[t3]\n\t" \
  "movl $0, %k[c]\n\t" \
  "adcq $0, %[c]\n\t" \
  "movq 16(%[a]), %%rax\n\t" \
  "mulq %%rax\n\t" \
  "addq %[c], %%rax\n\t" \
  "adcq $0, %%rdx\n\t" \
  "addq %%rax, %[t4]\n\t" \
  "adcq %%rdx, %[t5]\n\t" \
  "movl $0, %k[c]\n\t" \
  "adcq $0, %[c]\n\t" \
  "movq 24(%[a]), %%rax\n\t" \
  "mulq %%rax\n\t" \
  "addq %[c], %%rax\n\t" \
  "adcq $0, %%rdx\n\t" \
  "addq %%rax, %[t6]\n\t" \
  "adcq %%rdx, %[t7]\n\t"
#endif

#if QL_ECC_X86_ASM
// Montgomery square modulo p: the cross products once, doubled, the
// squares on the diagonal, then the four reduction steps as in p256_mul
// (10 products and 4 instead of 16 and 4). The same result as p256_mul(a, a).
QL_P256_INLINE void p256_sqr_plain(uint64_t* r, const uint64_t* a) {
  uint64_t t0, t1, t2, t3, t4, t5, t6, t7, c, ra, rd;
  __asm__(
          QL_P256_SQR_512_ASM
          "movq %[t0], %%rax\n\t"
          "mulq %[p3]\n\t"
          "movq %[t0], %[c]\n\t"
          "shlq $32, %[c]\n\t"
          "shrq $32, %[t0]\n\t"
          "addq %[c], %[t1]\n\t"
          "adcq %[t0], %[t2]\n\t"
          "adcq %%rax, %[t3]\n\t"
          "adcq %%rdx, %[t4]\n\t"
          "adcq $0, %[t5]\n\t"
          "adcq $0, %[t6]\n\t"
          "adcq $0, %[t7]\n\t"
          "movl $0, %k[t0]\n\t"
          "adcq $0, %[t0]\n\t"
          "movq %[t1], %%rax\n\t"
          "mulq %[p3]\n\t"
          "movq %[t1], %[c]\n\t"
          "shlq $32, %[c]\n\t"
          "shrq $32, %[t1]\n\t"
          "addq %[c], %[t2]\n\t"
          "adcq %[t1], %[t3]\n\t"
          "adcq %%rax, %[t4]\n\t"
          "adcq %%rdx, %[t5]\n\t"
          "adcq $0, %[t6]\n\t"
          "adcq $0, %[t7]\n\t"
          "adcq $0, %[t0]\n\t"
          "movq %[t2], %%rax\n\t"
          "mulq %[p3]\n\t"
          "movq %[t2], %[c]\n\t"
          "shlq $32, %[c]\n\t"
          "shrq $32, %[t2]\n\t"
          "addq %[c], %[t3]\n\t"
          "adcq %[t2], %[t4]\n\t"
          "adcq %%rax, %[t5]\n\t"
          "adcq %%rdx, %[t6]\n\t"
          "adcq $0, %[t7]\n\t"
          "adcq $0, %[t0]\n\t"
          "movq %[t3], %%rax\n\t"
          "mulq %[p3]\n\t"
          "movq %[t3], %[c]\n\t"
          "shlq $32, %[c]\n\t"
          "shrq $32, %[t3]\n\t"
          "addq %[c], %[t4]\n\t"
          "adcq %[t3], %[t5]\n\t"
          "adcq %%rax, %[t6]\n\t"
          "adcq %%rdx, %[t7]\n\t"
          "adcq $0, %[t0]\n\t"
          "movq %[t4], %%rax\n\t"
          "movq %[t5], %%rdx\n\t"
          "movq %[t6], %[c]\n\t"
          "movq %[t7], %[t1]\n\t"
          "subq $-1, %%rax\n\t"
          "sbbq %[p1], %%rdx\n\t"
          "sbbq $0, %[c]\n\t"
          "sbbq %[p3], %[t1]\n\t"
          "sbbq $0, %[t0]\n\t"
          "cmovncq %%rax, %[t4]\n\t"
          "cmovncq %%rdx, %[t5]\n\t"
          "cmovncq %[c], %[t6]\n\t"
          "cmovncq %[t1], %[t7]\n\t"
          : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
            [t6] "=&r"(t6), [t7] "=&r"(t7), [c] "=&r"(c), "=&a"(ra), "=&d"(rd)
          : [a] "r"(a), "m"(*(const uint64_t(*)[4])a), [p1] "m"(kP256P1), [p3] "m"(kP256P3)
          : "cc");
  r[0] = t4;
  r[1] = t5;
  r[2] = t6;
  r[3] = t7;
}

// p256_sqr_plain by MULX: the cross products along the carry chains as in
// p256_mul_adx, the doubling (ADCX) and the diagonal squares (ADOX) in one
// pass, then the reduction of p256_mul_adx. The same result.
QL_P256_INLINE void p256_sqr_adx(uint64_t* r, const uint64_t* a) {
  uint64_t t0, t1, t2, t3, t4, t5, t6, t7, c, x, ra, rd;
  __asm__(
          // a0 (a1, a2, a3) into t1..t4
          "movq 0(%[a]), %%rdx\n\t"
          "mulxq 8(%[a]), %[t1], %[t2]\n\t"
          "mulxq 16(%[a]), %%rax, %[t3]\n\t"
          "addq %%rax, %[t2]\n\t"
          "mulxq 24(%[a]), %%rax, %[t4]\n\t"
          "adcq %%rax, %[t3]\n\t"
          "adcq $0, %[t4]\n\t"
          // a1 (a2, a3)
          "movq 8(%[a]), %%rdx\n\t"
          "mulxq 16(%[a]), %%rax, %[c]\n\t"
          "mulxq 24(%[a]), %[x], %[t5]\n\t"
          "xorl %k[t6], %k[t6]\n\t"
          "adcxq %%rax, %[t3]\n\t"
          "adoxq %[c], %[t4]\n\t"
          "adcxq %[x], %[t4]\n\t"
          "adoxq %[t6], %[t5]\n\t"
          "adcxq %[t6], %[t5]\n\t"
          // a2 a3
          "movq 16(%[a]), %%rdx\n\t"
          "mulxq 24(%[a]), %%rax, %[t6]\n\t"
          "addq %%rax, %[t5]\n\t"
          "adcq $0, %[t6]\n\t"
          // doubled, plus the squares
          "xorl %k[t7], %k[t7]\n\t"
          "movq 0(%[a]), %%rdx\n\t"
          "mulxq %%rdx, %[t0], %%rax\n\t"
          "adcxq %[t1], %[t1]\n\t"
          "adoxq %%rax, %[t1]\n\t"
          "movq 8(%[a]), %%rdx\n\t"
          "mulxq %%rdx, %%rax, %[c]\n\t"
          "adcxq %[t2], %[t2]\n\t"
          "adoxq %%rax, %[t2]\n\t"
          "adcxq %[t3], %[t3]\n\t"
          "adoxq %[c], %[t3]\n\t"
          "movq 16(%[a]), %%rdx\n\t"
          "mulxq %%rdx, %%rax, %[c]\n\t"
          "adcxq %[t4], %[t4]\n\t"
          "adoxq %%rax, %[t4]\n\t"
          "adcxq %[t5], %[t5]\n\t"
          "adoxq %[c], %[t5]\n\t"
          "movq 24(%[a]), %%rdx\n\t"
          "mulxq %%rdx, %%rax, %[c]\n\t"
          "adcxq %[t6], %[t6]\n\t"
          "adoxq %%rax, %[t6]\n\t"
          "adcxq %[t7], %[t7]\n\t"
          "adoxq %[c], %[t7]\n\t"
          // the low half reduced: t1 t2 t3 c, t2 t3 c t0, t3 c t0 t1, c t0 t1 t2
          QL_P256_ADX_RED("t0", "c", "t1", "t2", "t3")
          QL_P256_ADX_RED("t1", "t0", "t2", "t3", "c")
          QL_P256_ADX_RED("t2", "t1", "t3", "c", "t0")
          QL_P256_ADX_RED("t3", "t2", "c", "t0", "t1")
          QL_P256_ADX_FINAL("c", "t0", "t1", "t2", "t3")
          : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
            [t6] "=&r"(t6), [t7] "=&r"(t7), [c] "=&r"(c), [x] "=&r"(x), "=&a"(ra), "=&d"(rd)
          : [a] "r"(a), "m"(*(const uint64_t(*)[4])a), [p1] "m"(kP256P1), [p3] "m"(kP256P3)
          : "cc");
  r[0] = t4;
  r[1] = t5;
  r[2] = t6;
  r[3] = t7;
}
#undef QL_P256_ADX_RED
#undef QL_P256_ADX_FINAL
#else
inline bool p256HasAdx() { return false; }
#endif

// P-256's product and square by the routine chosen at compile time (Adx:
// MULX and ADX), for the point formulas, which pick once per operation.
template <bool Adx>
QL_P256_INLINE void p256_mul_k(uint64_t* r, const uint64_t* a, const uint64_t* b) {
#if QL_ECC_X86_ASM
  if (Adx)
    p256_mul_adx(r, a, b);
  else
    p256_mul_plain(r, a, b);
#else
  mont_mul<4, P256Modulus>(r, a, b, nullptr);
#endif
}
template <bool Adx>
QL_P256_INLINE void p256_sqr_k(uint64_t* r, const uint64_t* a) {
#if QL_ECC_X86_ASM
  if (Adx)
    p256_sqr_adx(r, a);
  else
    p256_sqr_plain(r, a);
#else
  mont_sqr<4, P256Modulus>(r, a, nullptr);
#endif
}

void p256_mul(uint64_t* r, const uint64_t* a, const uint64_t* b) {
  if (p256HasAdx())
    p256_mul_k<true>(r, a, b);
  else
    p256_mul_k<false>(r, a, b);
}
void p256_sqr(uint64_t* r, const uint64_t* a) {
  if (p256HasAdx())
    p256_sqr_k<true>(r, a);
  else
    p256_sqr_k<false>(r, a);
}

void p256_mul_m(uint64_t* r, const uint64_t* a, const uint64_t* b, const ECC_MODN*) { p256_mul(r, a, b); }
void p256_sqr_m(uint64_t* r, const uint64_t* a, const ECC_MODN*) { p256_sqr(r, a); }
void p256_add_m(uint64_t* r, const uint64_t* a, const uint64_t* b, const ECC_MODN*) { p256_add(r, a, b); }
void p256_sub_m(uint64_t* r, const uint64_t* a, const uint64_t* b, const ECC_MODN*) { p256_sub(r, a, b); }

// Montgomery square modulo P-256's group order n, for the nonce inversion
// of signing (its 256 squares took about a fifth of a signature through
// the template): the square as in p256_sqr, then four general reduction
// steps, each adding q n with q = t_0 (-n^-1) mod 2^64. The same result as
// the template.
void p256n_sqr_m(uint64_t* r, const uint64_t* a, const ECC_MODN* M) {
#if QL_ECC_X86_ASM
  static const uint64_t m0inv = negInverse(P256Order::kM[0]);
  uint64_t t0, t1, t2, t3, t4, t5, t6, t7, c, ra, rd;
  const uint64_t* ap = a;  // the pointer's register holds q once the square is formed
  __asm__(
          QL_P256_SQR_512_ASM
          "movq %[t0], %%rax\n\t"
          "imulq %[m0inv], %%rax\n\t"
          "movq %%rax, %[a]\n\t"
          "mulq 0(%[m])\n\t"
          "addq %%rax, %[t0]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "movq %[a], %%rax\n\t"
          "mulq 8(%[m])\n\t"
          "addq %[c], %[t1]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[t1]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "movq %[a], %%rax\n\t"
          "mulq 16(%[m])\n\t"
          "addq %[c], %[t2]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[t2]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "movq %[a], %%rax\n\t"
          "mulq 24(%[m])\n\t"
          "addq %[c], %[t3]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[t3]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "addq %[c], %[t4]\n\t"
          "adcq $0, %[t5]\n\t"
          "adcq $0, %[t6]\n\t"
          "adcq $0, %[t7]\n\t"
          "adcq $0, %[t0]\n\t"
          "movq %[t1], %%rax\n\t"
          "imulq %[m0inv], %%rax\n\t"
          "movq %%rax, %[a]\n\t"
          "mulq 0(%[m])\n\t"
          "addq %%rax, %[t1]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "movq %[a], %%rax\n\t"
          "mulq 8(%[m])\n\t"
          "addq %[c], %[t2]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[t2]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "movq %[a], %%rax\n\t"
          "mulq 16(%[m])\n\t"
          "addq %[c], %[t3]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[t3]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "movq %[a], %%rax\n\t"
          "mulq 24(%[m])\n\t"
          "addq %[c], %[t4]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[t4]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "addq %[c], %[t5]\n\t"
          "adcq $0, %[t6]\n\t"
          "adcq $0, %[t7]\n\t"
          "adcq $0, %[t0]\n\t"
          "movq %[t2], %%rax\n\t"
          "imulq %[m0inv], %%rax\n\t"
          "movq %%rax, %[a]\n\t"
          "mulq 0(%[m])\n\t"
          "addq %%rax, %[t2]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "movq %[a], %%rax\n\t"
          "mulq 8(%[m])\n\t"
          "addq %[c], %[t3]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[t3]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "movq %[a], %%rax\n\t"
          "mulq 16(%[m])\n\t"
          "addq %[c], %[t4]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[t4]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "movq %[a], %%rax\n\t"
          "mulq 24(%[m])\n\t"
          "addq %[c], %[t5]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[t5]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "addq %[c], %[t6]\n\t"
          "adcq $0, %[t7]\n\t"
          "adcq $0, %[t0]\n\t"
          "movq %[t3], %%rax\n\t"
          "imulq %[m0inv], %%rax\n\t"
          "movq %%rax, %[a]\n\t"
          "mulq 0(%[m])\n\t"
          "addq %%rax, %[t3]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "movq %[a], %%rax\n\t"
          "mulq 8(%[m])\n\t"
          "addq %[c], %[t4]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[t4]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "movq %[a], %%rax\n\t"
          "mulq 16(%[m])\n\t"
          "addq %[c], %[t5]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[t5]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "movq %[a], %%rax\n\t"
          "mulq 24(%[m])\n\t"
          "addq %[c], %[t6]\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %%rax, %[t6]\n\t"
          "adcq $0, %%rdx\n\t"
          "movq %%rdx, %[c]\n\t"
          "addq %[c], %[t7]\n\t"
          "adcq $0, %[t0]\n\t"
          "movq %[t4], %%rax\n\t"
          "movq %[t5], %%rdx\n\t"
          "movq %[t6], %[c]\n\t"
          "movq %[t7], %[t1]\n\t"
          "subq 0(%[m]), %%rax\n\t"
          "sbbq 8(%[m]), %%rdx\n\t"
          "sbbq 16(%[m]), %[c]\n\t"
          "sbbq 24(%[m]), %[t1]\n\t"
          "sbbq $0, %[t0]\n\t"
          "cmovncq %%rax, %[t4]\n\t"
          "cmovncq %%rdx, %[t5]\n\t"
          "cmovncq %[c], %[t6]\n\t"
          "cmovncq %[t1], %[t7]\n\t"
          : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
            [t6] "=&r"(t6), [t7] "=&r"(t7), [c] "=&r"(c), "=&a"(ra), "=&d"(rd), [a] "+&r"(ap)
          : [m] "r"(P256Order::kM), "m"(*(const uint64_t(*)[4])a), "m"(P256Order::kM), [m0inv] "m"(m0inv)
          : "cc");
  r[0] = t4;
  r[1] = t5;
  r[2] = t6;
  r[3] = t7;
  (void)M;
#else
  mont_sqr<4, P256Order>(r, a, M);
#endif
}

#undef QL_P256_SQR_512_ASM

}  // namespace

int ecc_modn_init(ECC_MODN* M, const uint64_t* m, int limbs) {
  memset(M, 0, sizeof(*M));
  M->limbs = limbs;
  for (int i = 0; i < limbs; ++i) M->m[i] = m[i];
  int bits = 64 * limbs;
  while (bits > 0 && !((m[(bits - 1) / 64] >> ((bits - 1) % 64)) & 1)) --bits;
  M->bits = bits;
  switch (limbs) {
    case 3: M->mul = mont_mul<3>; M->sqr = mont_sqr<3>; M->add = mod_add<3>; M->sub = mod_sub<3>; break;
    case 4:
      M->mul = mont_mul<4>;
      M->sqr = mont_sqr<4>;
      M->add = mod_add<4>;
      M->sub = mod_sub<4>;
      if (m[0] == P256Modulus::kM[0] && m[1] == P256Modulus::kM[1] && m[2] == 0 && m[3] == P256Modulus::kM[3]) {
        M->mul = p256_mul_m;
        M->sqr = p256_sqr_m;
        M->add = p256_add_m;
        M->sub = p256_sub_m;
      }
      if (m[0] == P256Order::kM[0] && m[1] == P256Order::kM[1] && m[2] == P256Order::kM[2] &&
          m[3] == P256Order::kM[3]) {
        M->mul = mont_mul<4, P256Order>;
        M->sqr = p256n_sqr_m;
        M->add = mod_add<4, P256Order>;
        M->sub = mod_sub<4, P256Order>;
      }
      break;
    case 6: M->mul = mont_mul<6>; M->sqr = mont_sqr<6>; M->add = mod_add<6>; M->sub = mod_sub<6>; break;
    default: return -1;
  }
  uint64_t inv = 1;
  for (int i = 0; i < 7; ++i) inv *= 2 - m[0] * inv;
  M->m0inv = (uint64_t)0 - inv;
  // one = 2^(64 L) mod m and rr = 2^(128 L) mod m by doubling from 1.
  uint64_t x[ECC_LIMBS] = {1};
  for (int i = 0; i < 128 * limbs; ++i) {
    M->add(x, x, x, M);
    if (i == 64 * limbs - 1) memcpy(M->one, x, sizeof(x));
  }
  memcpy(M->rr, x, sizeof(x));
  return 0;
}

uint64_t ecc_limbs_is_zero(const uint64_t* a, int limbs) {
  uint64_t acc = 0;
  for (int i = 0; i < limbs; ++i) acc |= a[i];
  return (uint64_t)0 - (uint64_t)(((acc | ((uint64_t)0 - acc)) >> 63) ^ 1);
}

int ecc_limbs_below(const uint64_t* a, const ECC_MODN* M) {
  uint64_t borrow = 0;
  for (int j = 0; j < M->limbs; ++j) {
    u128 x = (u128)a[j] - M->m[j] - borrow;
    borrow = (uint64_t)(x >> 64) & 1;
  }
  return (int)borrow;
}

void ecc_mod_mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const ECC_MODN* M) {
  uint64_t t[ECC_LIMBS];
  M->mul(t, a, b, M);       // a b R^-1
  M->mul(r, t, M->rr, M);   // a b
}

void ecc_mod_add(uint64_t* r, const uint64_t* a, const uint64_t* b, const ECC_MODN* M) { M->add(r, a, b, M); }
void ecc_mod_sub(uint64_t* r, const uint64_t* a, const uint64_t* b, const ECC_MODN* M) { M->sub(r, a, b, M); }

// r = a^e (Montgomery form in and out) for a public exponent e of ebits
// bits, 4-bit windows; the work depends on e only.
void ecc_mod_pow_mont(uint64_t* r, const uint64_t* a, const uint64_t* e, int ebits, const ECC_MODN* M) {
  uint64_t tab[16][ECC_LIMBS];
  memset(tab, 0, sizeof(tab));
  memcpy(tab[0], M->one, sizeof(tab[0]));
  memcpy(tab[1], a, sizeof(tab[1]));
  for (int i = 2; i < 16; ++i) M->mul(tab[i], tab[i - 1], a, M);
  uint64_t acc[ECC_LIMBS];
  memcpy(acc, M->one, sizeof(acc));
  const int top = ((ebits + 3) / 4) * 4;
  for (int i = top - 4; i >= 0; i -= 4) {
    for (int s = 0; s < 4; ++s) M->sqr(acc, acc, M);
    unsigned w = (unsigned)((e[i / 64] >> (i % 64)) & 15);
    if (w) M->mul(acc, acc, tab[w], M);  // e is public: a zero window needs no product
  }
  memcpy(r, acc, sizeof(acc));
  bn_wipe(tab, sizeof(tab));
  bn_wipe(acc, sizeof(acc));
}

// e = m - 2, the exponent of inversion by Fermat's little theorem.
void minusTwo(uint64_t* e, const ECC_MODN* M) {
  memcpy(e, M->m, sizeof(uint64_t) * ECC_LIMBS);
  uint64_t borrow = 2;
  for (int i = 0; i < ECC_LIMBS && borrow; ++i) {
    const uint64_t before = e[i];
    e[i] -= borrow;
    borrow = before < borrow ? 1 : 0;
  }
}

void ecc_mod_inv(uint64_t* r, const uint64_t* a, const ECC_MODN* M) {
  if (M->limbs <= 4) {
    const uint64_t one[ECC_LIMBS] = {1};
    ecc_mod_inv_scaled(r, a, one, M);
    return;
  }
  uint64_t e[ECC_LIMBS];
  minusTwo(e, M);
  uint64_t x[ECC_LIMBS] = {0};
  M->mul(x, a, M->rr, M);
  ecc_mod_pow_mont(x, x, e, M->bits, M);
  uint64_t one[ECC_LIMBS] = {1};
  M->mul(r, x, one, M);
  bn_wipe(x, sizeof(x));
}

void ecc_scalar_from_bytes(uint64_t* r, const unsigned char* in, int len, const ECC_MODN* M) {
  const int L = M->limbs;
  uint64_t acc[ECC_LIMBS] = {0};
  uint64_t chunk[ECC_LIMBS];
  if (len < 0) len = 0;
  // Horner over chunks of L limbs from the most significant end: acc is in
  // Montgomery form, and mul(c, rr) brings any c < 2^(64 L) into it.
  const int chunkBytes = 8 * L;
  int first = len % chunkBytes;
  if (first == 0 && len > 0) first = chunkBytes;
  int pos = 0;
  int take = first;
  while (pos < len) {
    memset(chunk, 0, sizeof(chunk));
    for (int i = 0; i < take; ++i) {
      int bit = 8 * (take - 1 - i);
      chunk[bit / 64] |= (uint64_t)in[pos + i] << (bit % 64);
    }
    M->mul(acc, acc, M->rr, M);  // acc * 2^(64 L)
    M->mul(chunk, chunk, M->rr, M);
    M->add(acc, acc, chunk, M);
    pos += take;
    take = chunkBytes;
  }
  uint64_t one[ECC_LIMBS] = {1};
  M->mul(r, acc, one, M);
  for (int i = L; i < ECC_LIMBS; ++i) r[i] = 0;
  bn_wipe(acc, sizeof(acc));
  bn_wipe(chunk, sizeof(chunk));
}

int ecc_enum_to_limbs(uint64_t* r, int limbs, const ENUM* a) {
  const int n = usedLen(a);
  if (a->sign && n) return -1;
  if (n > 2 * limbs) return -1;
  for (int i = 0; i < limbs; ++i) {
    uint64_t lo = (2 * i < n) ? a->data[2 * i] : 0;
    uint64_t hi = (2 * i + 1 < n) ? a->data[2 * i + 1] : 0;
    r[i] = lo | (hi << 32);
  }
  return 0;
}

void ecc_limbs_to_enum(ENUM* r, const uint64_t* a, int limbs) {
  for (int i = 0; i < limbs; ++i) {
    r->data[2 * i] = (uint32_t)a[i];
    r->data[2 * i + 1] = (uint32_t)(a[i] >> 32);
  }
  r->len = 2 * limbs;
  r->sign = 0;
  while (r->len > 0 && r->data[r->len - 1] == 0) --r->len;
}

void ecc_limbs_to_bytes(unsigned char* out, int len, const uint64_t* a) {
  for (int i = 0; i < len; ++i) {
    int bit = 8 * (len - 1 - i);
    out[i] = (bit / 64 < ECC_LIMBS) ? (unsigned char)(a[bit / 64] >> (bit % 64)) : 0;
  }
}

// ---------------------------------------------------------------------------
// Field operations of the two kinds.

namespace {

void fp_add(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE* C) {
  ECC_TRACE(1);
  C->p.add(r->v, a->v, b->v, &C->p);
}
void fp_sub(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE* C) {
  ECC_TRACE(2);
  C->p.sub(r->v, a->v, b->v, &C->p);
}
void fp_mul(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE* C) {
  ECC_TRACE(3);
  C->p.mul(r->v, a->v, b->v, &C->p);
}
void fp_sqr(ECC_FE* r, const ECC_FE* a, const ECC_CURVE* C) {
  ECC_TRACE(4);
  C->p.sqr(r->v, a->v, &C->p);
}
// a R -> a^-1 R (R = 2^(64 L)): the inverse of a R scaled by rr = R^2.
void fp_inv(ECC_FE* r, const ECC_FE* a, const ECC_CURVE* C) {
  ECC_TRACE(5);
  if (C->p.limbs <= 4) {
    ecc_mod_inv_scaled(r->v, a->v, C->p.rr, &C->p);
    return;
  }
  uint64_t e[ECC_LIMBS];
  minusTwo(e, &C->p);
  ecc_mod_pow_mont(r->v, a->v, e, C->p.bits, &C->p);
}
void fp_div(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE* C) {
  ECC_FE t;
  fp_inv(&t, b, C);
  fp_mul(r, a, &t, C);
}

// Binary fields through the GF(2^m) routines. Operands enter with a fixed
// word count (untrimmed), so the work depends on the field, not the values;
// results are read back over the same fixed count under a length mask.
inline int fieldWords(const ECC_CURVE* C) { return (C->fieldBits + 31) / 32; }

inline void fe_to_enum(ENUM* r, const ECC_FE* a, int words) {
  for (int i = 0; i < words; ++i) r->data[i] = (uint32_t)(a->v[i / 2] >> (32 * (i % 2)));
  r->len = words;
  r->sign = 0;
}

inline void enum_to_fe(ECC_FE* r, const ENUM* a, int words) {
  ECC_FE t;
  memset(&t, 0, sizeof(t));
  const int len = a->len;
  for (int i = 0; i < words; ++i) {
    uint64_t keep = (uint64_t)0 - (uint64_t)(i < len);
    t.v[i / 2] |= ((uint64_t)a->data[i] & keep) << (32 * (i % 2));
  }
  *r = t;
}

void reduce_binary(ENUM* r, const ENUM* a, const ECC_CURVE* C) {
  if (C->poly[0] == 163 && C->poly[1] == 7)
    gf2m_reduction_163(r, a);
  else if (C->poly[0] == 233)
    gf2m_reduction_233(r, a);
  else
    gf2m_reduction(r, a, C->poly);
}

// Two ENUM work records per thread: 4 KB each is too much to put on the
// stack at every field product of a scalar multiplication.
struct Gf2Work {
  ENUM a, b, r;
};
thread_local Gf2Work g_work;

// In test builds each binary-field operation also folds the word work the
// GF(2^m) routines did into the trace, so that two secret scalars are seen
// to cost the same below the level of field operations too.
#ifdef QUELLON_TEST_HOOKS
struct Gf2WorkTrace {
  uint64_t start = QLCI_GF2MTest_Work();
  ~Gf2WorkTrace() { ECC_TRACE(100 + (int)(QLCI_GF2MTest_Work() - start)); }
};
#define GF2_WORK_TRACE() Gf2WorkTrace workTrace_
#else
#define GF2_WORK_TRACE() ((void)0)
#endif

void f2_add(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE* C) {
  ECC_TRACE(1);
  for (int i = 0; i < ECC_LIMBS; ++i) r->v[i] = a->v[i] ^ b->v[i];
}
// GF(2^233) takes its products on the coordinates' limbs, without the
// records; the limbs above the field's four are cleared as enum_to_fe does.
inline bool field233(const ECC_CURVE* C) { return C->fieldBits == 233; }
inline void clearUpper233(ECC_FE* r) { r->v[4] = r->v[5] = 0; }

void f2_mul(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE* C) {
  ECC_TRACE(3);
  GF2_WORK_TRACE();
  if (field233(C)) {
    gf2m233_mul(r->v, a->v, b->v);
    clearUpper233(r);
    return;
  }
  const int w = fieldWords(C);
  Gf2Work& W = g_work;
  fe_to_enum(&W.a, a, w);
  fe_to_enum(&W.b, b, w);
  gf2m_mult_fast(&W.r, &W.a, &W.b);
  reduce_binary(&W.r, &W.r, C);
  enum_to_fe(r, &W.r, w);
}
void f2_sqr(ECC_FE* r, const ECC_FE* a, const ECC_CURVE* C) {
  ECC_TRACE(4);
  GF2_WORK_TRACE();
  if (field233(C)) {
    gf2m233_sqr(r->v, a->v);
    clearUpper233(r);
    return;
  }
  const int w = fieldWords(C);
  Gf2Work& W = g_work;
  fe_to_enum(&W.a, a, w);
  gf2m_sqr(&W.r, &W.a);
  reduce_binary(&W.r, &W.r, C);
  enum_to_fe(r, &W.r, w);
}
// a^-1 by the GF(2^m) inversion (a fixed chain of squarings and products,
// whatever a is); 0 gives 0.
void f2_inv(ECC_FE* r, const ECC_FE* a, const ECC_CURVE* C) {
  ECC_TRACE(5);
  GF2_WORK_TRACE();
  if (field233(C)) {
    gf2m233_inv(r->v, a->v);
    clearUpper233(r);
    return;
  }
  const int w = fieldWords(C);
  Gf2Work& W = g_work;
  fe_to_enum(&W.a, a, w);
  // The field polynomial as an element: bit m, the middle exponents, bit 0.
  memset(W.b.data, 0, sizeof(uint32_t) * (size_t)(w + 1));
  for (int i = 0; i < 6; ++i) {
    const int e = C->poly[i];
    W.b.data[e / 32] |= 1u << (e % 32);
    if (e == 0) break;
  }
  W.b.len = C->fieldBits / 32 + 1;
  W.b.sign = 0;
  gf2m_inv_mod_element(&W.r, &W.a, &W.b);
  enum_to_fe(r, &W.r, w);
}
void f2_div(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE* C) {
  ECC_FE t;
  f2_inv(&t, b, C);
  f2_mul(r, a, &t, C);
}

}  // namespace

// ---------------------------------------------------------------------------
// Points.

int ecc_point_copy(ECC_POINT* R, const ECC_POINT* P) {
  if (R != P) *R = *P;
  return 0;
}
int ecc_set_infinity(ECC_POINT* P) {
  memset(P, 0, sizeof(*P));
  P->infinity = 1;
  return 0;
}
int ecc_is_infinity(const ECC_POINT* P) { return P->infinity == 1 ? 1 : 0; }

namespace {

// Limbs above the field's are not written by the prime-field routines.
inline uint64_t fe_is_zero(const ECC_FE* a, const ECC_CURVE* C) { return ecc_limbs_is_zero(a->v, C->fieldLimbs); }
inline void fe_select(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, uint64_t mask) {
  for (int i = 0; i < ECC_LIMBS; ++i) r->v[i] = (a->v[i] & mask) | (b->v[i] & ~mask);
}
inline uint64_t inf_mask(const ECC_POINT* P) { return (uint64_t)0 - (uint64_t)(P->infinity & 1); }

// R = P + Q, P Jacobian, Q affine, with the cases at infinity and P = -Q
// decided by masks. Only P = Q (a doubling, which a scalar multiplication
// reaches with negligible probability) takes a branch.
//
// The prime-field operations the formulas use: through the curve's record,
// or P-256's inlined with its modulus as constants.
struct AnyPrime {
  static void add(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE* C) { fp_add(r, a, b, C); }
  static void sub(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE* C) { fp_sub(r, a, b, C); }
  static void mul(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE* C) { fp_mul(r, a, b, C); }
  static void sqr(ECC_FE* r, const ECC_FE* a, const ECC_CURVE* C) { fp_sqr(r, a, C); }
  static void half(ECC_FE* r, const ECC_FE* a, const ECC_CURVE* C) {
    ECC_TRACE(6);
    mod_half(r->v, a->v, C->p.limbs, &C->p);
  }
};
// Adx: the product and square by MULX and ADX; each formula is built for
// both and the processor test runs once per point operation.
template <bool Adx>
struct P256Prime {
  static QL_P256_INLINE void add(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE*) {
    ECC_TRACE(1);
    p256_add(r->v, a->v, b->v);
  }
  static QL_P256_INLINE void sub(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE*) {
    ECC_TRACE(2);
    p256_sub(r->v, a->v, b->v);
  }
  static QL_P256_INLINE void mul(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE*) {
    ECC_TRACE(3);
    p256_mul_k<Adx>(r->v, a->v, b->v);
  }
  static QL_P256_INLINE void sqr(ECC_FE* r, const ECC_FE* a, const ECC_CURVE*) {
    ECC_TRACE(4);
    p256_sqr_k<Adx>(r->v, a->v);
  }
  static QL_P256_INLINE void half(ECC_FE* r, const ECC_FE* a, const ECC_CURVE*) {
    ECC_TRACE(6);
    mod_half<P256Modulus>(r->v, a->v, 4, nullptr);
  }
};

template <class F>
void prime_dbl(ECC_POINT* R, const ECC_POINT* P, const ECC_CURVE* C) {
  // dbl-2001-b for a = -3 with 2Y squared in place of Y: (2Y)^2 = 4 gamma
  // gives 4 beta by one product, 2Y Z is Z3, and 8 gamma^2 is half the
  // square of 4 gamma: five additions fewer per doubling for one halving.
  // Listed so that the chain to X3 and Y3 (delta, alpha, X3) and Z3, which
  // the next doubling reads first, start early.
  ECC_FE delta, y2, g4, beta4, alpha, t1, t2, X3, Y3, Z3;
  F::sqr(&delta, &P->z, C);
  F::add(&y2, &P->y, &P->y, C);
  F::sub(&t1, &P->x, &delta, C);
  F::add(&t2, &P->x, &delta, C);
  F::mul(&alpha, &t1, &t2, C);
  F::mul(&Z3, &y2, &P->z, C);         // 2 Y Z
  F::add(&t1, &alpha, &alpha, C);
  F::add(&alpha, &alpha, &t1, C);     // 3 (X - delta)(X + delta)
  F::sqr(&g4, &y2, C);                // 4 gamma
  F::sqr(&X3, &alpha, C);
  F::mul(&beta4, &P->x, &g4, C);      // 4 beta
  F::add(&t2, &beta4, &beta4, C);     // 8 beta
  F::sub(&X3, &X3, &t2, C);
  F::sub(&t1, &beta4, &X3, C);
  F::sqr(&t2, &g4, C);                // 16 gamma^2
  F::mul(&Y3, &alpha, &t1, C);
  F::half(&t2, &t2, C);
  F::sub(&Y3, &Y3, &t2, C);
  R->x = X3;
  R->y = Y3;
  R->z = Z3;
  R->infinity = P->infinity;
}

template <class F>
void prime_madd(ECC_POINT* R, const ECC_POINT* P, const ECC_POINT* Q, const ECC_CURVE* C) {
  // The sums go through fe_select, which reads every limb, also those above
  // the field that the field routines leave unwritten.
  ECC_FE t1, t2, t3, t4, H, r, X3{}, Y3{}, Z3{};
  F::sqr(&t1, &P->z, C);
  F::mul(&t2, &t1, &P->z, C);
  F::mul(&t1, &t1, &Q->x, C);
  F::mul(&t2, &t2, &Q->y, C);
  F::sub(&H, &t1, &P->x, C);
  F::sub(&r, &t2, &P->y, C);
  const uint64_t pinf = inf_mask(P), qinf = inf_mask(Q);
  if (~pinf & ~qinf & fe_is_zero(&H, C) & fe_is_zero(&r, C)) {
    ECC_TRACE(9);
    prime_dbl<F>(R, P, C);
    return;
  }
  F::mul(&Z3, &P->z, &H, C);
  F::sqr(&t3, &H, C);
  F::mul(&t4, &t3, &H, C);
  F::mul(&t3, &t3, &P->x, C);
  F::add(&t1, &t3, &t3, C);
  F::sqr(&X3, &r, C);
  F::sub(&X3, &X3, &t1, C);
  F::sub(&X3, &X3, &t4, C);
  F::sub(&t3, &t3, &X3, C);
  F::mul(&t3, &t3, &r, C);
  F::mul(&t4, &t4, &P->y, C);
  F::sub(&Y3, &t3, &t4, C);
  const uint64_t sinf = fe_is_zero(&Z3, C);  // P = -Q
  // P at infinity: Q; Q at infinity: P; otherwise the sum.
  ECC_POINT out;
  fe_select(&out.x, &Q->x, &X3, pinf);
  fe_select(&out.y, &Q->y, &Y3, pinf);
  fe_select(&out.z, &C->one, &Z3, pinf);
  uint64_t inf = (pinf & qinf) | (~pinf & ~qinf & sinf);
  fe_select(&out.x, &P->x, &out.x, qinf & ~pinf);
  fe_select(&out.y, &P->y, &out.y, qinf & ~pinf);
  fe_select(&out.z, &P->z, &out.z, qinf & ~pinf);
  out.infinity = (int32_t)(inf & 1);
  *R = out;
}

// The two halves of the Jacobian sum P + Q that both additions below
// share. First U1 = X1 Z2^2, S1 = Y1 Z2^3, H = U2 - U1 and r = S2 - S1
// (H = r = 0 for P = Q, H = 0 alone for P = -Q).
template <class F>
inline void prime_add_terms(ECC_FE* u1, ECC_FE* s1, ECC_FE* H, ECC_FE* r, const ECC_POINT* P, const ECC_POINT* Q,
                            const ECC_CURVE* C) {
  ECC_FE z1z1, z2z2, u2, s2;
  F::sqr(&z1z1, &P->z, C);
  F::sqr(&z2z2, &Q->z, C);
  F::mul(u1, &P->x, &z2z2, C);
  F::mul(&u2, &Q->x, &z1z1, C);
  F::mul(s1, &P->y, &Q->z, C);
  F::mul(s1, s1, &z2z2, C);
  F::mul(&s2, &Q->y, &P->z, C);
  F::mul(&s2, &s2, &z1z1, C);
  F::sub(H, &u2, u1, C);
  F::sub(r, &s2, s1, C);
}

// Then the sum's coordinates from those terms (u1 is overwritten).
template <class F>
inline void prime_add_sum(ECC_FE* X3, ECC_FE* Y3, ECC_FE* Z3, ECC_FE* u1, const ECC_FE* s1, const ECC_FE* H,
                          const ECC_FE* r, const ECC_POINT* P, const ECC_POINT* Q, const ECC_CURVE* C) {
  ECC_FE t, H2, H3;
  F::sqr(&H2, H, C);
  F::mul(&H3, &H2, H, C);
  F::mul(u1, u1, &H2, C);  // U1 H^2
  F::sqr(X3, r, C);
  F::sub(X3, X3, &H3, C);
  F::add(&t, u1, u1, C);
  F::sub(X3, X3, &t, C);
  F::sub(&t, u1, X3, C);
  F::mul(Y3, r, &t, C);
  F::mul(&t, s1, &H3, C);
  F::sub(Y3, Y3, &t, C);
  F::mul(Z3, &P->z, &Q->z, C);
  F::mul(Z3, Z3, H, C);
}

// R = P + Q with both Jacobian, for public operands only (it branches on
// the cases at infinity and on P = +-Q).
template <class F>
void prime_add_public(ECC_POINT* R, const ECC_POINT* P, const ECC_POINT* Q, const ECC_CURVE* C) {
  if (P->infinity) {
    *R = *Q;
    return;
  }
  if (Q->infinity) {
    *R = *P;
    return;
  }
  ECC_FE u1, s1, H, r, X3, Y3, Z3;
  prime_add_terms<F>(&u1, &s1, &H, &r, P, Q, C);
  if (fe_is_zero(&H, C)) {
    if (fe_is_zero(&r, C)) {
      prime_dbl<F>(R, P, C);
    } else {
      ecc_set_infinity(R);
      R->z = C->one;
    }
    return;
  }
  prime_add_sum<F>(&X3, &Y3, &Z3, &u1, &s1, &H, &r, P, Q, C);
  R->x = X3;
  R->y = Y3;
  R->z = Z3;
  R->infinity = 0;
}

// R = P + Q with both Jacobian for secret operands: the cases at infinity
// and P = -Q are decided by masks as in prime_madd, and only P = Q (which a
// windowed product with a random secret meets with negligible probability)
// takes a branch.
template <class F>
void prime_add_secret(ECC_POINT* R, const ECC_POINT* P, const ECC_POINT* Q, const ECC_CURVE* C) {
  ECC_FE u1, s1, H, r, X3{}, Y3{}, Z3{};
  prime_add_terms<F>(&u1, &s1, &H, &r, P, Q, C);
  const uint64_t pinf = inf_mask(P), qinf = inf_mask(Q);
  if (~pinf & ~qinf & fe_is_zero(&H, C) & fe_is_zero(&r, C)) {
    ECC_TRACE(9);
    prime_dbl<F>(R, P, C);
    return;
  }
  prime_add_sum<F>(&X3, &Y3, &Z3, &u1, &s1, &H, &r, P, Q, C);
  const uint64_t sinf = fe_is_zero(&Z3, C);  // P = -Q
  ECC_POINT out;
  fe_select(&out.x, &Q->x, &X3, pinf);
  fe_select(&out.y, &Q->y, &Y3, pinf);
  fe_select(&out.z, &Q->z, &Z3, pinf);
  const uint64_t inf = (pinf & qinf) | (~pinf & ~qinf & sinf);
  fe_select(&out.x, &P->x, &out.x, qinf & ~pinf);
  fe_select(&out.y, &P->y, &out.y, qinf & ~pinf);
  fe_select(&out.z, &P->z, &out.z, qinf & ~pinf);
  out.infinity = (int32_t)(inf & 1);
  *R = out;
}

// Binary Jacobian doubling with c = b^(2^(m-2)).
void bin_dbl(ECC_POINT* R, const ECC_POINT* P, const ECC_CURVE* C) {
  ECC_FE T1, T2, T3, T4, X3, Y3, Z3;
  f2_mul(&T2, &P->y, &P->z, C);
  f2_sqr(&T3, &P->z, C);
  f2_mul(&T4, &C->c, &T3, C);
  f2_mul(&Z3, &P->x, &T3, C);
  f2_add(&T2, &T2, &Z3, C);
  f2_add(&X3, &P->x, &T4, C);
  f2_sqr(&X3, &X3, C);
  f2_sqr(&X3, &X3, C);
  f2_sqr(&T1, &P->x, C);
  f2_add(&T2, &T1, &T2, C);
  f2_mul(&T2, &T2, &X3, C);
  f2_sqr(&Y3, &T1, C);
  f2_mul(&Y3, &Y3, &Z3, C);
  f2_add(&Y3, &Y3, &T2, C);
  const uint64_t inf = inf_mask(P) | fe_is_zero(&Z3, C);  // x = 0: a point of order two
  R->x = X3;
  R->y = Y3;
  R->z = Z3;
  R->infinity = (int32_t)(inf & 1);
}

void bin_madd(ECC_POINT* R, const ECC_POINT* P, const ECC_POINT* Q, const ECC_CURVE* C) {
  ECC_FE T2, T4, T7, U, S, X3, Y3, Z3;
  f2_sqr(&T7, &P->z, C);
  f2_mul(&U, &Q->x, &T7, C);
  f2_add(&U, &U, &P->x, C);
  f2_mul(&T7, &T7, &P->z, C);
  f2_mul(&S, &Q->y, &T7, C);
  f2_add(&S, &S, &P->y, C);
  const uint64_t pinf = inf_mask(P), qinf = inf_mask(Q);
  if (~pinf & ~qinf & fe_is_zero(&U, C) & fe_is_zero(&S, C)) {
    ECC_TRACE(9);
    ECC_POINT q = *Q;
    q.z = C->one;
    bin_dbl(R, &q, C);
    return;
  }
  f2_mul(&T4, &S, &Q->x, C);
  f2_mul(&Z3, &U, &P->z, C);
  f2_mul(&T2, &Z3, &Q->y, C);
  f2_add(&T4, &T4, &T2, C);       // V
  f2_sqr(&T7, &Z3, C);
  f2_mul(&T7, &T7, &T4, C);       // V Z3^2
  f2_add(&T4, &S, &Z3, C);        // T
  f2_mul(&T2, &S, &T4, C);        // T S
  f2_sqr(&X3, &U, C);
  f2_mul(&X3, &X3, &U, C);        // U^3
  ECC_FE aZ;
  f2_sqr(&aZ, &Z3, C);
  f2_mul(&aZ, &aZ, &C->a, C);     // a Z3^2 (zero when a = 0)
  f2_add(&X3, &X3, &aZ, C);
  f2_add(&X3, &X3, &T2, C);
  f2_mul(&T4, &X3, &T4, C);
  f2_add(&Y3, &T4, &T7, C);
  const uint64_t sinf = fe_is_zero(&Z3, C);
  ECC_POINT out;
  fe_select(&out.x, &Q->x, &X3, pinf);
  fe_select(&out.y, &Q->y, &Y3, pinf);
  fe_select(&out.z, &C->one, &Z3, pinf);
  uint64_t inf = (pinf & qinf) | (~pinf & ~qinf & sinf);
  fe_select(&out.x, &P->x, &out.x, qinf & ~pinf);
  fe_select(&out.y, &P->y, &out.y, qinf & ~pinf);
  fe_select(&out.z, &P->z, &out.z, qinf & ~pinf);
  out.infinity = (int32_t)(inf & 1);
  *R = out;
}

}  // namespace

void ecc_dbl(ECC_POINT* R, const ECC_POINT* P, const ECC_CURVE* C) {
  if (C->binary)
    bin_dbl(R, P, C);
  else if (C->id != 4)
    prime_dbl<AnyPrime>(R, P, C);
  else if (p256HasAdx())
    prime_dbl<P256Prime<true>>(R, P, C);
  else
    prime_dbl<P256Prime<false>>(R, P, C);
}

void ecc_madd(ECC_POINT* R, const ECC_POINT* P, const ECC_POINT* Q, const ECC_CURVE* C) {
  if (C->binary)
    bin_madd(R, P, Q, C);
  else if (C->id != 4)
    prime_madd<AnyPrime>(R, P, Q, C);
  else if (p256HasAdx())
    prime_madd<P256Prime<true>>(R, P, Q, C);
  else
    prime_madd<P256Prime<false>>(R, P, Q, C);
}

void ecc_add_public(ECC_POINT* R, const ECC_POINT* P, const ECC_POINT* Q, const ECC_CURVE* C) {
  if (C->id != 4)
    prime_add_public<AnyPrime>(R, P, Q, C);
  else if (p256HasAdx())
    prime_add_public<P256Prime<true>>(R, P, Q, C);
  else
    prime_add_public<P256Prime<false>>(R, P, Q, C);
}

void ecc_add_secret(ECC_POINT* R, const ECC_POINT* P, const ECC_POINT* Q, const ECC_CURVE* C) {
  if (C->id != 4)
    prime_add_secret<AnyPrime>(R, P, Q, C);
  else if (p256HasAdx())
    prime_add_secret<P256Prime<true>>(R, P, Q, C);
  else
    prime_add_secret<P256Prime<false>>(R, P, Q, C);
}

// -P of an affine (or Jacobian) point: (x, -y) or (x, x + y); masked so a
// secret sign costs the same either way.
void ecc_neg_masked(ECC_POINT* R, const ECC_POINT* P, uint64_t mask, const ECC_CURVE* C) {
  ECC_FE ny;
  if (C->binary) {
    ECC_FE x = P->x;
    if (!ecc_fe_is_one(&P->z, C)) {
      // Jacobian: -(X, Y, Z) = (X, X Z + Y, Z)
      f2_mul(&x, &P->x, &P->z, C);
    }
    f2_add(&ny, &x, &P->y, C);
  } else {
    ECC_FE zero;
    memset(&zero, 0, sizeof(zero));
    fp_sub(&ny, &zero, &P->y, C);
  }
  R->x = P->x;
  fe_select(&R->y, &ny, &P->y, mask);
  R->z = P->z;
  R->infinity = P->infinity;
}

int ecc_fe_is_one(const ECC_FE* a, const ECC_CURVE* C) {
  uint64_t d = 0;
  for (int i = 0; i < C->fieldLimbs; ++i) d |= a->v[i] ^ C->one.v[i];
  return d == 0;
}

void ecc_to_affine(ECC_POINT* R, const ECC_POINT* P, const ECC_CURVE* C) {
  const ECC_METHOD* M = C->methods;
  ECC_FE zi, zi2, x, y;
  M->f_inv(&zi, &P->z, C);
  M->f_sqr(&zi2, &zi, C);
  M->f_mul(&x, &P->x, &zi2, C);
  M->f_mul(&zi2, &zi2, &zi, C);
  M->f_mul(&y, &P->y, &zi2, C);
  const uint64_t inf = inf_mask(P) | fe_is_zero(&P->z, C);
  ECC_FE zero;
  memset(&zero, 0, sizeof(zero));
  fe_select(&R->x, &zero, &x, inf);
  fe_select(&R->y, &zero, &y, inf);
  fe_select(&R->z, &zero, &C->one, inf);
  R->infinity = (int32_t)(inf & 1);
  for (int i = C->fieldLimbs; i < ECC_LIMBS; ++i) R->x.v[i] = R->y.v[i] = 0;
}

namespace {

int slot_to_affine(ECC_POINT* R, const ECC_POINT* P, const ECC_CURVE* C) {
  ecc_to_affine(R, P, C);
  return 0;
}
int slot_add(ECC_POINT* R, const ECC_POINT* P, const ECC_POINT* Q, const ECC_CURVE* C) {
  ecc_madd(R, P, Q, C);
  return 0;
}
int slot_neg(ECC_POINT* R, const ECC_POINT* P, const ECC_CURVE* C) {
  ecc_neg_masked(R, P, ~(uint64_t)0, C);
  return 0;
}
int slot_dbl(ECC_POINT* R, const ECC_POINT* P, const ECC_CURVE* C) {
  ecc_dbl(R, P, C);
  return 0;
}

}  // namespace

const ECC_METHOD ecc_prime_jacobian_method = {
    ecc_point_copy, ecc_set_infinity, ecc_is_infinity, slot_to_affine, slot_add, slot_neg, slot_dbl,
    ecc_slot_mul,   ecc_slot_fixed_mul, fp_add,        fp_sub,          fp_mul,  fp_sqr,   fp_div, fp_inv};

const ECC_METHOD ecc_gf2m_jacobian_method = {
    ecc_point_copy, ecc_set_infinity, ecc_is_infinity, slot_to_affine, slot_add, slot_neg, slot_dbl,
    ecc_slot_mul,   ecc_slot_fixed_mul, f2_add,        f2_add,          f2_mul,  f2_sqr,   f2_div, f2_inv};

// ---------------------------------------------------------------------------
// Edges: bytes, range and the curve equation.

int ecc_fe_from_bytes(ECC_FE* r, const unsigned char* in, int len, const ECC_CURVE* C) {
  if (!in || len < 0 || len > 8 * ECC_LIMBS) return 0;
  ECC_FE t;
  memset(&t, 0, sizeof(t));
  for (int i = 0; i < len; ++i) {
    int bit = 8 * (len - 1 - i);
    t.v[bit / 64] |= (uint64_t)in[i] << (bit % 64);
  }
  if (C->binary) {
    // Degree below m.
    const int m = C->fieldBits;
    for (int b = m; b < 64 * ECC_LIMBS; ++b)
      if ((t.v[b / 64] >> (b % 64)) & 1) return 0;
    *r = t;
    return 1;
  }
  for (int i = C->p.limbs; i < ECC_LIMBS; ++i)
    if (t.v[i]) return 0;
  if (!ecc_limbs_below(t.v, &C->p)) return 0;
  C->p.mul(r->v, t.v, C->p.rr, &C->p);
  for (int i = C->p.limbs; i < ECC_LIMBS; ++i) r->v[i] = 0;
  return 1;
}

void ecc_fe_to_bytes(unsigned char* out, const ECC_FE* a, const ECC_CURVE* C) {
  ECC_FE t = *a;
  if (!C->binary) {
    uint64_t one[ECC_LIMBS] = {1};
    C->p.mul(t.v, a->v, one, &C->p);
  }
  ecc_limbs_to_bytes(out, C->fieldBytes, t.v);
}

int ecc_point_from_bytes(ECC_POINT* P, const unsigned char* xy, int len, const ECC_CURVE* C) {
  if (!P || !xy || !C || len != 2 * C->fieldBytes) return 0;
  ECC_POINT t;
  if (!ecc_fe_from_bytes(&t.x, xy, C->fieldBytes, C)) return 0;
  if (!ecc_fe_from_bytes(&t.y, xy + C->fieldBytes, C->fieldBytes, C)) return 0;
  t.z = C->one;
  t.infinity = 0;
  *P = t;
  return 1;
}

int ecc_point_to_bytes(unsigned char* xy, const ECC_POINT* P, const ECC_CURVE* C) {
  if (P->infinity) return -1;
  ECC_POINT a = *P;
  if (!ecc_fe_is_one(&a.z, C)) ecc_to_affine(&a, P, C);
  ecc_fe_to_bytes(xy, &a.x, C);
  ecc_fe_to_bytes(xy + C->fieldBytes, &a.y, C);
  return 0;
}

int ecc_point_on_curve(const ECC_POINT* P, const ECC_CURVE* C) {
  if (P->infinity) return 0;
  const ECC_METHOD* M = C->methods;
  ECC_FE l, r, t;
  if (C->binary) {
    // y^2 + x y = x^3 + a x^2 + b
    M->f_sqr(&l, &P->y, C);
    M->f_mul(&t, &P->x, &P->y, C);
    M->f_add(&l, &l, &t, C);
    M->f_sqr(&t, &P->x, C);      // x^2
    M->f_mul(&r, &t, &P->x, C);  // x^3
    M->f_mul(&t, &t, &C->a, C);
    M->f_add(&r, &r, &t, C);
    M->f_add(&r, &r, &C->b, C);
  } else {
    // y^2 = x^3 + a x + b
    M->f_sqr(&l, &P->y, C);
    M->f_sqr(&t, &P->x, C);
    M->f_mul(&r, &t, &P->x, C);
    M->f_mul(&t, &C->a, &P->x, C);
    M->f_add(&r, &r, &t, C);
    M->f_add(&r, &r, &C->b, C);
  }
  for (int i = 0; i < C->fieldLimbs; ++i)
    if (l.v[i] != r.v[i]) return 0;
  return 1;
}
