// The CRT pair entry: moves both halves into limb arrays for the IFMA kernel
// or the lock-step MULX/ADX kernel and back, or hands them to the single
// exponentiation.
#include "Crypto/BigNumExpPair.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include "Crypto/BigNumExp.h"
#include "Crypto/BigNumMontFixed.h"
#include "Crypto/BigNumMontIfma.h"
#include "Crypto/BigNumUtil.h"
#include "Crypto/BigNumWipe.h"

namespace {

typedef uint64_t u64;

#ifdef QUELLON_TEST_HOOKS
std::atomic<bool> g_noIfma{false};
#endif

// Both halves on the IFMA kernel (Crypto/BigNumMontIfma); false when a
// value does not fit it, before anything is written.
bool expPairIfma(ENUM* r1, const ENUM* x1, const ENUM* e1, const ENUM* m1, ENUM* r2, const ENUM* x2,
                 const ENUM* e2, const ENUM* m2) {
  const ENUM* xs[2] = {x1, x2};
  const ENUM* es[2] = {e1, e2};
  const ENUM* ms[2] = {m1, m2};
  ENUM* rs[2] = {r1, r2};
  for (int k = 0; k < 2; ++k) {
    const int lm = usedLen(ms[k]);
    const int eb = C_NUM_GetFilledBitNum(es[k]);
    if (ms[k]->sign || lm == 0 || lm > 32 || (ms[k]->data[0] & 1) == 0 || (lm == 1 && ms[k]->data[0] == 1))
      return false;
    if (xs[k]->sign || es[k]->sign || eb < 1 || eb > 2048) return false;
  }
  const int n = 16;
  std::vector<u64> s((size_t)2 * (5 * n + 32), 0);
  uint64_t *out[2], *xl[2], *el[2], *nl[2], *rrl[2];
  int ebits[2];
  ENUM* t = C_NUM_Create(0);
  ENUM* red = C_NUM_Create(0);
  bool ok = t && red && C_NUM_BitSet(t, 2080) == 0;
  for (int k = 0; ok && k < 2; ++k) {
    u64* base = s.data() + (size_t)k * (5 * n + 32);
    out[k] = base;
    xl[k] = base + n;
    nl[k] = base + 2 * n;
    rrl[k] = base + 3 * n;
    el[k] = base + 4 * n;
    ebits[k] = C_NUM_GetFilledBitNum(es[k]);
    toLimbs(nl[k], n, ms[k]);
    toLimbs(el[k], (ebits[k] + 63) / 64, es[k]);
    C_Mod(red, t, ms[k]);
    toLimbs(rrl[k], n, red);
    // A base at or above the modulus is reduced first, as on the other paths.
    if (C_NUM_UComp(xs[k], ms[k]) >= 0) {
      C_Mod(red, xs[k], ms[k]);
      toLimbs(xl[k], n, red);
    } else {
      toLimbs(xl[k], n, xs[k]);
    }
  }
  if (ok) {
    const u64* const cx[2] = {xl[0], xl[1]};
    const u64* const ce[2] = {el[0], el[1]};
    const u64* const cn[2] = {nl[0], nl[1]};
    const u64* const crr[2] = {rrl[0], rrl[1]};
    QLCI_MontExpIfmaPair(out, cx, ce, ebits, cn, crr);
    // Normal form for the callers: a one-word zero, never len 0.
    for (int k = 0; k < 2; ++k) {
      fromLimbs(rs[k], out[k], n);
      if (rs[k]->len == 0) {
        rs[k]->data[0] = 0;
        rs[k]->len = 1;
      }
    }
  }
  bn_wipe(s.data(), s.size() * sizeof(u64));
  C_NUM_Free(t);
  C_NUM_Free(red);
  return ok;
}

// Both halves on the MULX/ADX rows in lock step (Crypto/BigNumMontFixed):
// odd moduli of the same size, 16 or 32 limbs (RSA-2048 and RSA-4096
// halves). False when a value does not fit, before anything is written.
bool expPairAdx(ENUM* r1, const ENUM* x1, const ENUM* e1, const ENUM* m1, ENUM* r2, const ENUM* x2,
                const ENUM* e2, const ENUM* m2) {
  const ENUM* xs[2] = {x1, x2};
  const ENUM* es[2] = {e1, e2};
  const ENUM* ms[2] = {m1, m2};
  ENUM* rs[2] = {r1, r2};
  const int n = (usedLen(m1) + 1) / 2;
  if (n != 16 && n != 32) return false;
  for (int k = 0; k < 2; ++k) {
    const int eb = C_NUM_GetFilledBitNum(es[k]);
    if (ms[k]->sign || (usedLen(ms[k]) + 1) / 2 != n || (ms[k]->data[0] & 1) == 0) return false;
    if (xs[k]->sign || es[k]->sign || eb < 1 || eb > 64 * n) return false;
  }
  // Per half: out | x | N | rr | exponent.
  const size_t perHalf = (size_t)5 * n;
  std::vector<u64> s(2 * perHalf, 0);
  uint64_t *out[2], *xl[2], *el[2], *nl[2], *rrl[2];
  int ebits[2];
  ENUM* t = C_NUM_Create(0);
  ENUM* red = C_NUM_Create(0);
  bool ok = t && red && C_NUM_BitSet(t, 128 * n) == 0;
  for (int k = 0; ok && k < 2; ++k) {
    u64* base = s.data() + k * perHalf;
    out[k] = base;
    xl[k] = base + n;
    nl[k] = base + 2 * n;
    rrl[k] = base + 3 * n;
    el[k] = base + 4 * n;
    ebits[k] = C_NUM_GetFilledBitNum(es[k]);
    toLimbs(nl[k], n, ms[k]);
    toLimbs(el[k], (ebits[k] + 63) / 64, es[k]);
    C_Mod(red, t, ms[k]);
    toLimbs(rrl[k], n, red);
    if (C_NUM_UComp(xs[k], ms[k]) >= 0) {
      C_Mod(red, xs[k], ms[k]);
      toLimbs(xl[k], n, red);
    } else {
      toLimbs(xl[k], n, xs[k]);
    }
  }
  if (ok) {
    const u64* const cx[2] = {xl[0], xl[1]};
    const u64* const ce[2] = {el[0], el[1]};
    const u64* const cn[2] = {nl[0], nl[1]};
    const u64* const crr[2] = {rrl[0], rrl[1]};
    ok = QLCI_MontExpFixedPair(out, cx, ce, ebits, cn, crr, n, true);
  }
  if (ok) {
    for (int k = 0; k < 2; ++k) {
      fromLimbs(rs[k], out[k], n);
      if (rs[k]->len == 0) {
        rs[k]->data[0] = 0;
        rs[k]->len = 1;
      }
    }
  }
  bn_wipe(s.data(), s.size() * sizeof(u64));
  if (red) wipeNum(red);
  C_NUM_Free(t);
  C_NUM_Free(red);
  return ok;
}

}  // namespace

bool QLCI_IfmaEnabled() {
#ifdef QUELLON_TEST_HOOKS
  if (g_noIfma.load()) return false;
#endif
  return QLCI_IfmaAvailable();
}

int QLCI_C_ExpModAPair(ENUM* r1, const ENUM* x1, const ENUM* e1, const ENUM* m1, ENUM* r2, const ENUM* x2,
                       const ENUM* e2, const ENUM* m2) {
  if (QLCI_IfmaEnabled() && expPairIfma(r1, x1, e1, m1, r2, x2, e2, m2)) return 0;
  if (QLCI_MontFixedUseAdx() && expPairAdx(r1, x1, e1, m1, r2, x2, e2, m2)) return 0;
  int rc = QLCI_C_ExpModA(r1, x1, e1, m1);
  return rc ? rc : QLCI_C_ExpModA(r2, x2, e2, m2);
}

#ifdef QUELLON_TEST_HOOKS
void QLCI_BigNumTest_NoIfma(int on) { g_noIfma.store(on != 0); }
#endif
