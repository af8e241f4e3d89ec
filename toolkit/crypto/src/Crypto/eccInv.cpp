// Constant-time modular inversion for moduli of up to four limbs by
// Bernstein and Yang's division steps: the nonce inverse of signing and the
// to-affine conversion (a secret Z) cost one fixed run of 600 steps instead
// of a Fermat exponentiation of about 300 Montgomery products.
//
// Each step, with f odd and a counter h (starting at 0):
//   h >= 0 and g odd:  h = -h,     (f, g) = (g, (g - f) / 2)
//   g odd otherwise:   h = h + 1,  g = (g + f) / 2
//   g even:            h = h + 1,  g = g / 2
// keeps gcd(f, g) and reaches g = 0, f = +-1 from f = m, g = a (m odd,
// a invertible) within 590 steps for any operands below 2^256 (this is the
// half-step variant, h standing for delta - 1/2 with delta from 1/2; once
// g = 0 further steps change nothing but h). The steps run in batches of
// 60 on the low bits of f and g alone, which decide the next 60 steps; a
// batch yields the matrix T with 2^62 (f', g') = 4 T (f, g), applied to the
// full f and g and to the cofactors (d, e), kept with f c = d a and
// g c = e a modulo m (c the scale, 1 or R^2). Ten batches (600 steps) cover
// the bound, so no step count, branch or memory address depends on the
// operand. Numbers are five signed limbs of 62 bits (limbs 0-3 in
// [0, 2^62), the top limb signed), so a matrix entry times a limb fits a
// 128-bit accumulator.
#include <cstring>

#include "Crypto/BigNumWipe.h"
#include "Crypto/eccInternal.h"

namespace {

typedef __int128 i128;

constexpr int kLimbs62 = 5;
constexpr int kBatches = 10;  // 10 x 60 = 600 steps, above the 590 that 256-bit operands need
constexpr uint64_t kMask62 = ((uint64_t)1 << 62) - 1;

// The matrix of a run of steps: 2^s f' = u f + v g, 2^s g' = q f + r g,
// with |u| + |v| and |q| + |r| at most 2^s (s = 62 for a batch).
struct Transition {
  int64_t u, v, q, r;
};

// 30 division steps on the low bits of f and g; returns the new counter.
// Every choice is a mask, never a branch. The counter is kept as
// z = -h - 1, so its sign alone says whether an odd g swaps, and f is
// negated on that sign before g's parity is known (an even g adds nothing
// either way): the chain from one step's g to the next stays short.
// Halving g is kept exact by doubling f's row instead. Each row (x, y) of
// the matrix travels as one word x + y 2^32: the steps only add, negate,
// double and select rows, which the packed word follows exactly while
// |x| + |y| stays at most 2^30 (so 30 steps, not 31). That saves about a
// quarter of a step's instructions, which bound its speed.
int64_t divsteps30(int64_t z, uint64_t f, uint64_t g, Transition* t) {
  uint64_t pf = 1, pg = (uint64_t)1 << 32;  // f = 1 f + 0 g, g = 0 f + 1 g
  #pragma GCC unroll 30  // in full: about a sixth faster than the loop
  for (int i = 0; i < 30; ++i) {
    const uint64_t c1 = (uint64_t)(z >> 63);     // h >= 0: an odd g swaps, and takes g - f
    const uint64_t c2 = (uint64_t)0 - (g & 1);  // g odd
    const uint64_t c3 = c1 & c2;                // the swap
    const uint64_t fx = (f ^ c1) - c1, px = (pf ^ c1) - c1;
    f ^= (f ^ g) & c3;  // on a swap f's row becomes g's old row
    pf ^= (pf ^ pg) & c3;
    g += fx & c2;
    pg += px & c2;
    z = (int64_t)(((uint64_t)z ^ c3) - 1);  // h = -h on a swap, else h + 1
    g >>= 1;
    pf <<= 1;
  }
  t->u = (int64_t)(int32_t)(uint32_t)pf;
  t->v = (int64_t)(pf - (uint64_t)t->u) >> 32;
  t->q = (int64_t)(int32_t)(uint32_t)pg;
  t->r = (int64_t)(pg - (uint64_t)t->q) >> 32;
  return z;
}

// 60 steps as two runs of 30, the second on the low bits the first one
// leaves; the product matrix times 4 has the scale 2^62 the updates divide
// by (|x| + |y| stays at most 2^62).
int64_t divsteps60(int64_t z, uint64_t f, uint64_t g, Transition* t) {
  Transition a, b;
  z = divsteps30(z, f, g, &a);
  const uint64_t f1 = ((uint64_t)a.u * f + (uint64_t)a.v * g) >> 30;  // bits 30-63 of the exact sums
  const uint64_t g1 = ((uint64_t)a.q * f + (uint64_t)a.r * g) >> 30;
  z = divsteps30(z, f1, g1, &b);
  t->u = (int64_t)(((uint64_t)b.u * (uint64_t)a.u + (uint64_t)b.v * (uint64_t)a.q) << 2);
  t->v = (int64_t)(((uint64_t)b.u * (uint64_t)a.v + (uint64_t)b.v * (uint64_t)a.r) << 2);
  t->q = (int64_t)(((uint64_t)b.q * (uint64_t)a.u + (uint64_t)b.r * (uint64_t)a.q) << 2);
  t->r = (int64_t)(((uint64_t)b.q * (uint64_t)a.v + (uint64_t)b.r * (uint64_t)a.r) << 2);
  return z;
}

// (f, g) = T (f, g) / 2^62; the batch made the low 62 bits of both sums zero.
void updateFG(int64_t* f, int64_t* g, const Transition& t) {
  i128 cf = (i128)t.u * f[0] + (i128)t.v * g[0];
  i128 cg = (i128)t.q * f[0] + (i128)t.r * g[0];
  cf >>= 62;
  cg >>= 62;
  for (int i = 1; i < kLimbs62; ++i) {
    cf += (i128)t.u * f[i] + (i128)t.v * g[i];
    cg += (i128)t.q * f[i] + (i128)t.r * g[i];
    f[i - 1] = (int64_t)((uint64_t)cf & kMask62);
    g[i - 1] = (int64_t)((uint64_t)cg & kMask62);
    cf >>= 62;
    cg >>= 62;
  }
  f[kLimbs62 - 1] = (int64_t)cf;
  g[kLimbs62 - 1] = (int64_t)cg;
}

// (d, e) = T (d, e) / 2^62 modulo m, with d and e in (-2m, m) before and
// after: a negative cofactor first takes one m (its share u m, v m, ... of
// the sums), then a multiple k m with k in (-2^62, 0] makes each sum
// divisible by 2^62. |sum| < 2^62 m before k, so the quotient lies in
// (-2m, m). minv is m^-1 mod 2^62.
void updateDE(int64_t* d, int64_t* e, const Transition& t, const int64_t* m, uint64_t minv) {
  const uint64_t sd = (uint64_t)(d[kLimbs62 - 1] >> 63), se = (uint64_t)(e[kLimbs62 - 1] >> 63);
  uint64_t md = ((uint64_t)t.u & sd) + ((uint64_t)t.v & se);
  uint64_t me = ((uint64_t)t.q & sd) + ((uint64_t)t.r & se);
  i128 cd = (i128)t.u * d[0] + (i128)t.v * e[0];
  i128 ce = (i128)t.q * d[0] + (i128)t.r * e[0];
  md -= (minv * (uint64_t)cd + md) & kMask62;
  me -= (minv * (uint64_t)ce + me) & kMask62;
  cd += (i128)(int64_t)md * m[0];
  ce += (i128)(int64_t)me * m[0];
  cd >>= 62;
  ce >>= 62;
  for (int i = 1; i < kLimbs62; ++i) {
    cd += (i128)t.u * d[i] + (i128)t.v * e[i] + (i128)(int64_t)md * m[i];
    ce += (i128)t.q * d[i] + (i128)t.r * e[i] + (i128)(int64_t)me * m[i];
    d[i - 1] = (int64_t)((uint64_t)cd & kMask62);
    e[i - 1] = (int64_t)((uint64_t)ce & kMask62);
    cd >>= 62;
    ce >>= 62;
  }
  d[kLimbs62 - 1] = (int64_t)cd;
  e[kLimbs62 - 1] = (int64_t)ce;
}

// x += m where mask is all-ones (limbs renormalised).
void addMasked(int64_t* x, const int64_t* m, int64_t mask) {
  int64_t carry = 0;
  for (int i = 0; i < kLimbs62 - 1; ++i) {
    const int64_t s = x[i] + (m[i] & mask) + carry;
    x[i] = (int64_t)((uint64_t)s & kMask62);
    carry = s >> 62;
  }
  x[kLimbs62 - 1] += (m[kLimbs62 - 1] & mask) + carry;
}

// x = -x where mask is all-ones.
void negateMasked(int64_t* x, int64_t mask) {
  int64_t carry = 0;
  for (int i = 0; i < kLimbs62 - 1; ++i) {
    const int64_t s = (x[i] ^ mask) - mask + carry;
    x[i] = (int64_t)((uint64_t)s & kMask62);
    carry = s >> 62;
  }
  x[kLimbs62 - 1] = (x[kLimbs62 - 1] ^ mask) - mask + carry;
}

// L limbs of 64 bits (the rest zero) as five limbs of 62 bits, and back for
// a value in [0, 2^256).
void to62(int64_t* s, const uint64_t* a, int L) {
  uint64_t x[4] = {0, 0, 0, 0};
  for (int i = 0; i < L; ++i) x[i] = a[i];
  s[0] = (int64_t)(x[0] & kMask62);
  s[1] = (int64_t)(((x[0] >> 62) | (x[1] << 2)) & kMask62);
  s[2] = (int64_t)(((x[1] >> 60) | (x[2] << 4)) & kMask62);
  s[3] = (int64_t)(((x[2] >> 58) | (x[3] << 6)) & kMask62);
  s[4] = (int64_t)(x[3] >> 56);
  bn_wipe(x, sizeof(x));
}

void from62(uint64_t* a, const int64_t* s, int L) {
  const uint64_t x[4] = {(uint64_t)s[0] | ((uint64_t)s[1] << 62), ((uint64_t)s[1] >> 2) | ((uint64_t)s[2] << 60),
                         ((uint64_t)s[2] >> 4) | ((uint64_t)s[3] << 58),
                         ((uint64_t)s[3] >> 6) | ((uint64_t)s[4] << 56)};
  for (int i = 0; i < L; ++i) a[i] = x[i];
}

}  // namespace

void ecc_mod_inv_scaled(uint64_t* r, const uint64_t* a, const uint64_t* c, const ECC_MODN* M) {
  const int L = M->limbs;
  int64_t m[kLimbs62], f[kLimbs62], g[kLimbs62], d[kLimbs62] = {0}, e[kLimbs62];
  to62(m, M->m, L);
  memcpy(f, m, sizeof(f));
  to62(g, a, L);
  to62(e, c, L);
  const uint64_t minv = ((uint64_t)0 - M->m0inv) & kMask62;  // m0inv is -m^-1 mod 2^64
  int64_t z = -1;  // h = 0
  Transition t;
  for (int b = 0; b < kBatches; ++b) {
    z = divsteps60(z, (uint64_t)f[0], (uint64_t)g[0], &t);
    updateFG(f, g, t);
    updateDE(d, e, t, m, minv);
  }
  // f = +-1 and d a = f c (for a = 0: f = m and d = 0). d in (-2m, m):
  // into (-m, m), times f's sign, into [0, m).
  addMasked(d, m, d[kLimbs62 - 1] >> 63);
  negateMasked(d, f[kLimbs62 - 1] >> 63);
  addMasked(d, m, d[kLimbs62 - 1] >> 63);
  from62(r, d, L);
  bn_wipe(f, sizeof(f));
  bn_wipe(g, sizeof(g));
  bn_wipe(d, sizeof(d));
  bn_wipe(e, sizeof(e));
  bn_wipe(&t, sizeof(t));
}
