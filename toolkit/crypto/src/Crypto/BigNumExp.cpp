// Modular exponentiation and Barrett multiplication.
//
// The Montgomery path computes on 64-bit limbs with 128-bit accumulation
// (the ENUM's 32-bit words taken in pairs), so an RSA private operation costs
// a quarter of the word products of a 32-bit loop. Long exponents use a
// fixed window whose table entries are read by a full masked scan: the
// sequence of products and the memory touched do not depend on the exponent
// bits, which may be a private key. Exponents of at most 32 bits are the
// public exponents of RSA (3, 17, 65537) and take plain square-and-multiply.
#include "Crypto/BigNumExp.h"

#include "common/QLCICpu.h"

// The limb loops have fixed trip counts for the standard sizes; unrolled,
// they keep the carries in registers. (gcc only: clang has no such pragma.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3", "unroll-loops")
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Crypto/BigNumMontFixed.h"
#include "Crypto/BigNumMontIfma.h"
#include "Crypto/BigNumUtil.h"
#include "Crypto/BigNumWipe.h"

namespace {

typedef uint64_t u64;
typedef unsigned __int128 u128;

// Montgomery moduli on this path: R^2 must fit the record (4n+1 words).
const int kMontMaxWords = (ENUM_MAX_WORDS - 2) / 2;

inline bool isZero(const ENUM* a) { return usedLen(a) == 0; }

inline void setWord(ENUM* r, uint32_t w) {
  r->sign = 0;
  r->data[0] = w;
  r->len = 1;
}

// Secret-bearing scratch on the heap, wiped on release.
struct Scratch {
  std::vector<u64> v;
  explicit Scratch(size_t n) : v(n, 0) {}
  ~Scratch() { bn_wipe(v.data(), v.size() * sizeof(u64)); }
  u64* at(size_t off) { return v.data() + off; }
};

#if defined(__x86_64__)
// t[0 .. n-1] += a[0 .. n-1] * b; returns the carry word for t[n]. Two
// independent carry chains (adcx on CF, adox on OF) let the products
// overlap; lea and jrcxz leave both flags alone. n >= 1.
__attribute__((target("bmi2,adx"))) u64 rowMulAddAdx(u64* t, const u64* a, u64 b, long n) {
  u64 carry;
  __asm__ volatile(
      "xor %%r10d, %%r10d\n"
      "1:\n"
      "mulx (%[a]), %%r8, %%r9\n"
      "adcx (%[t]), %%r8\n"
      "adox %%r10, %%r8\n"
      "mov %%r8, (%[t])\n"
      "mov %%r9, %%r10\n"
      "lea 8(%[a]), %[a]\n"
      "lea 8(%[t]), %[t]\n"
      "lea -1(%%rcx), %%rcx\n"
      "jrcxz 2f\n"
      "jmp 1b\n"
      "2:\n"
      "mov $0, %%r8d\n"
      "adcx %%r8, %%r10\n"
      "adox %%r8, %%r10\n"
      "mov %%r10, %[c]\n"
      : [c] "=r"(carry), [t] "+r"(t), [a] "+r"(a), "+c"(n)
      : "d"(b)
      : "r8", "r9", "r10", "cc", "memory");
  return carry;
}

// The same with the row length fixed and the loop unrolled by the assembler.
template <int NN>
__attribute__((target("bmi2,adx"))) u64 rowMulAddAdxFixed(u64* t, const u64* a, u64 b) {
  u64 carry;
  __asm__ volatile(
      "xor %%r10d, %%r10d\n"
      ".set ql_off, 0\n"
      ".rept %c[n]\n"
      "mulx ql_off(%[a]), %%r8, %%r9\n"
      "adcx ql_off(%[t]), %%r8\n"
      "adox %%r10, %%r8\n"
      "mov %%r8, ql_off(%[t])\n"
      "mov %%r9, %%r10\n"
      ".set ql_off, ql_off + 8\n"
      ".endr\n"
      "mov $0, %%r8d\n"
      "adcx %%r8, %%r10\n"
      "adox %%r8, %%r10\n"
      "mov %%r10, %[c]\n"
      : [c] "=r"(carry)
      : [t] "r"(t), [a] "r"(a), "d"(b), [n] "i"(NN)
      : "r8", "r9", "r10", "cc", "memory");
  return carry;
}

#ifdef QUELLON_TEST_HOOKS
std::atomic<bool> g_portableOnly{false};
#endif

bool haveAdx() {
  static const bool yes = qlci::CpuHasAdx() && __builtin_cpu_supports("bmi2");
#ifdef QUELLON_TEST_HOOKS
  if (g_portableOnly.load()) return false;
#endif
  return yes;
}
#else
u64 rowMulAddAdx(u64*, const u64*, u64, long) { return 0; }
template <int NN>
u64 rowMulAddAdxFixed(u64*, const u64*, u64) { return 0; }
bool haveAdx() { return false; }
#endif

// Portable row: t[0 .. n-1] += a * b, carry word returned.
inline u64 rowMulAddC(u64* __restrict t, const u64* __restrict a, u64 b, int n) {
  u64 c = 0;
  for (int j = 0; j < n; ++j) {
    u128 s = (u128)a[j] * b + t[j] + c;
    t[j] = (u64)s;
    c = (u64)(s >> 64);
  }
  return c;
}

// NN is the limb count when known at compile time (the standard RSA and
// KCDSA sizes, so the compiler can unroll), 0 for any other size.
template <int NN>
class Mont {
 public:
  int nrt;
  const u64* N;
  u64 n0;
  u64* t;  // 3n + 2 limbs of product scratch
  bool adx;

  u64 row(u64* tt, const u64* a, u64 b, int n) {
    return adx ? rowMulAddAdx(tt, a, b, n) : rowMulAddC(tt, a, b, n);
  }
  // A full-length row.
  u64 rowN(u64* tt, const u64* a, u64 b) {
    if (NN && adx) return rowMulAddAdxFixed<NN ? NN : 1>(tt, a, b);
    return row(tt, a, b, limbs());
  }

  // r = t[off .. off+n-1] (+ top carry) reduced below N, without a
  // data-dependent branch.
  int limbs() const { return NN ? NN : nrt; }

  void finalSub(u64* r, const u64* v, u64 top) {
    const int n = limbs();
    u64* d = t + 2 * n + 2;  // n limbs more scratch
    u64 borrow = 0;
    for (int i = 0; i < n; ++i) {
      u128 s = (u128)v[i] - N[i] - borrow;
      d[i] = (u64)s;
      borrow = (u64)(s >> 64) & 1;
    }
    // Keep v when it was below N (borrow and no top carry).
    u64 keep = 0 - (u64)(borrow & (top ^ 1));
    for (int i = 0; i < n; ++i) r[i] = (v[i] & keep) | (d[i] & ~keep);
  }

  // Full product, then the word-by-word reduction.
  void mul(u64* r, const u64* a, const u64* b) {
    const int n = limbs();
    std::memset(t, 0, sizeof(u64) * n);
    for (int i = 0; i < n; ++i) t[i + n] = rowN(t + i, a, b[i]);
    redc(r);
  }

  void sqr(u64* r, const u64* a) {
    const int n = limbs();
    const int n2 = 2 * n;
    std::memset(t, 0, sizeof(u64) * (n2 + 1));
    // Products of distinct limbs, each once.
    for (int i = 0; i + 1 < n; ++i) t[i + n] = row(t + 2 * i + 1, a + i + 1, a[i], n - i - 1);
    // Double and add the diagonal squares.
    u64 c = 0, topbit = 0;
    for (int i = 0; i < n; ++i) {
      u128 sq = (u128)a[i] * a[i];
      u64 lo = t[2 * i], hi = t[2 * i + 1];
      u64 dlo = (lo << 1) | topbit;
      u64 dhi = (hi << 1) | (lo >> 63);
      topbit = hi >> 63;
      u128 s = (u128)dlo + (u64)sq + c;
      t[2 * i] = (u64)s;
      s = (u128)dhi + (u64)(sq >> 64) + (u64)(s >> 64);
      t[2 * i + 1] = (u64)s;
      c = (u64)(s >> 64);
    }
    redc(r);
  }

  // r = t[0 .. 2n-1] * R^-1 mod N.
  void redc(u64* r) {
    const int n = limbs();
    u64 c2 = 0;
    for (int i = 0; i < n; ++i) {
      u64 m = t[i] * n0;
      u64 c = rowN(t + i, N, m);
      u128 s = (u128)t[i + n] + c + c2;
      t[i + n] = (u64)s;
      c2 = (u64)(s >> 64);
    }
    finalSub(r, t + n, c2);
  }
};

u64 negInv64(u64 n0) {
  u64 inv = n0;  // correct to 3 bits for odd n0
  for (int i = 0; i < 5; ++i) inv *= 2 - n0 * inv;
  return 0 - inv;
}

int bitLen(const ENUM* a) { return C_NUM_GetFilledBitNum(a); }

// The fast Montgomery exponentiation; m odd, 1 <= words(m) <= kMontMaxWords,
// x already below m. rr64 = 2^(128 n) mod m.
template <int NN>
int montExpFast(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m, const ENUM* rr64) {
  const int n = (usedLen(m) + 1) / 2;
  const int ebits = bitLen(e);
  int w;
  if (ebits <= 32) w = 1;
  else if (ebits > 937) w = 6;
  else if (ebits > 306) w = 5;
  else if (ebits > 89) w = 4;
  else w = 3;
  const int tsize = (w == 1) ? 2 : (1 << w);
  // Layout: N | product scratch (3n + 2) | rr | acc | tmp | table.
  Scratch s((size_t)n * (1 + 3 + 3 + tsize) + 2);
  u64* Nl = s.at(0);
  u64* tt = s.at(n);
  u64* rr = s.at(4 * n + 2);
  u64* acc = rr + n;
  u64* tmp = acc + n;
  u64* tab = tmp + n;
  toLimbs(Nl, n, m);
  Mont<NN> mont{n, Nl, negInv64(Nl[0]), tt, haveAdx()};
  toLimbs(rr, n, rr64);

  // tab[1] = x in Montgomery form, tab[0] = 1 in Montgomery form.
  toLimbs(tmp, n, x);
  mont.mul(tab + n, tmp, rr);
  std::memset(tmp, 0, sizeof(u64) * n);
  tmp[0] = 1;
  mont.mul(tab, tmp, rr);

  if (w == 1) {
    // Public exponent: square-and-multiply.
    std::memcpy(acc, tab + n, sizeof(u64) * n);
    for (int i = ebits - 2; i >= 0; --i) {
      mont.sqr(acc, acc);
      if (C_NUM_IsBitSet(e, i)) mont.mul(acc, acc, tab + n);
    }
  } else {
    for (int k = 2; k < tsize; ++k) mont.mul(tab + (size_t)k * n, tab + (size_t)(k - 1) * n, tab + n);
    auto window = [&](int hi, int width) {
      unsigned v = 0;
      for (int b = hi; b > hi - width; --b) v = (v << 1) | (unsigned)C_NUM_IsBitSet(e, b);
      return v;
    };
    auto select = [&](u64* out, unsigned idx) {
      std::memset(out, 0, sizeof(u64) * n);
      for (int k = 0; k < tsize; ++k) {
        u64 mask = 0 - (u64)((((u64)(unsigned)k ^ idx) - 1) >> 63);
        const u64* src = tab + (size_t)k * n;
        for (int i = 0; i < n; ++i) out[i] |= src[i] & mask;
      }
    };
    int first = ebits % w;
    if (first == 0) first = w;
    int pos = ebits - 1;
    select(acc, window(pos, first));
    pos -= first;
    while (pos >= 0) {
      for (int k = 0; k < w; ++k) mont.sqr(acc, acc);
      select(tmp, window(pos, w));
      mont.mul(acc, acc, tmp);
      pos -= w;
    }
  }
  // Leave Montgomery form.
  std::memset(tmp, 0, sizeof(u64) * n);
  tmp[0] = 1;
  mont.mul(acc, acc, tmp);
  fromLimbs(r, acc, n);
  return 0;
}

// The operands crossed into n-limb arrays (the exponent into as many limbs
// as it needs) once, a limb kernel run on them, the result crossed back
// once; false, with r untouched, when the kernel declines.
template <class Kernel>
bool expOnLimbs(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m, const ENUM* rr, int n, Kernel kernel) {
  const int ebits = bitLen(e);
  const int el = (ebits + 63) / 64;
  Scratch s((size_t)4 * n + el);
  u64* Nl = s.at(0);
  u64* xl = s.at(n);
  u64* rrl = s.at(2 * n);
  u64* out = s.at(3 * n);
  u64* ex = s.at(4 * n);
  toLimbs(Nl, n, m);
  toLimbs(xl, n, x);
  toLimbs(rrl, n, rr);
  toLimbs(ex, el, e);
  if (!kernel(out, xl, ex, ebits, Nl, rrl)) return false;
  fromLimbs(r, out, n);
  return true;
}

// Hook into the unrolled kernels for 16 and 32 limbs (Crypto/BigNumMontFixed).
bool montExpFixedSize(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m, const ENUM* rr64) {
  const int n = (usedLen(m) + 1) / 2;
  if (n != 16 && n != 32) return false;
  return expOnLimbs(r, x, e, m, rr64, n,
                    [n](u64* out, const u64* xl, const u64* ex, int ebits, const u64* Nl, const u64* rr) {
                      return QLCI_MontExpFixed(out, xl, ex, ebits, Nl, rr, n, haveAdx());
                    });
}

int montExpDispatch(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m, const ENUM* rr64) {
  if (montExpFixedSize(r, x, e, m, rr64)) return 0;
  switch ((usedLen(m) + 1) / 2) {
    case 8: return montExpFast<8>(r, x, e, m, rr64);
    case 16: return montExpFast<16>(r, x, e, m, rr64);
    case 24: return montExpFast<24>(r, x, e, m, rr64);
    case 32: return montExpFast<32>(r, x, e, m, rr64);
    case 48: return montExpFast<48>(r, x, e, m, rr64);
    case 64: return montExpFast<64>(r, x, e, m, rr64);
    default: return montExpFast<0>(r, x, e, m, rr64);
  }
}

}  // namespace

bool QLCI_MontFixedUseAdx() { return haveAdx(); }

// ---------------------------------------------------------------- Montgomery

int QLCI_EN_MONT_CTX_Set(EN_MONT_CTX* ctx, const ENUM* m) {
  int lm = usedLen(m);
  if (lm == 0 || (m->data[0] & 1) == 0) return ENUM_ERR_ARG;
  if (lm > kMontMaxWords) return ENUM_ERR_CAPACITY;
  ctx->ri = bitLen(m);
  C_NUM_Copy(&ctx->N, m);
  ctx->N.len = lm;
  ctx->N.sign = 0;
  // -N0^-1 mod 2^32 by Newton's iteration: the same word as the Euclid
  // derivation, without the records.
  uint32_t n0 = m->data[0], inv = n0;
  for (int i = 0; i < 4; ++i) inv *= 2 - n0 * inv;
  ctx->ninv = 0 - inv;
  setWord(&ctx->Ni, ctx->ninv);
  ENUM* t = C_NUM_Create(0);
  if (!t) return ENUM_ERR_CAPACITY;
  int rc = C_NUM_BitSet(t, 2 * ctx->ri);
  if (rc == 0) C_Mod(&ctx->RR, t, &ctx->N);
  C_NUM_Free(t);
  return rc;
}

int QLCI_EN_MONT_Copy(ENUM* r, const ENUM* a, const EN_MONT_CTX* ctx) {
  const int ln = usedLen(&ctx->N);
  const int la = usedLen(a);
  if (ln == 0) return ENUM_ERR_ARG;
  // A context not made by QLCI_EN_MONT_CTX_Set may hold a longer modulus;
  // its reduction would not fit the result record.
  if (la > 2 * ln || ln > kMontMaxWords) return ENUM_ERR_CAPACITY;
  if (la == 0) {
    setWord(r, 0);
    return 0;
  }
  const int tl = ln + la + 1;
  std::vector<uint32_t> t(tl + 1, 0);
  std::memcpy(t.data(), a->data, sizeof(uint32_t) * la);
  for (int i = 0; i < ln; ++i) {
    uint32_t u = t[i] * ctx->ninv;
    uint32_t c = C_NMULAdd(t.data() + i, ctx->N.data, ln, u);
    for (int k = i + ln; c && k < tl + 1; ++k) {
      uint64_t s = (uint64_t)t[k] + c;
      t[k] = (uint32_t)s;
      c = (uint32_t)(s >> 32);
    }
  }
  // Shift right by ri bits.
  ENUM* tmp = C_NUM_Create(0);
  if (!tmp) return ENUM_ERR_CAPACITY;
  int used = tl + 1;
  while (used > 0 && t[used - 1] == 0) --used;
  std::memcpy(tmp->data, t.data(), sizeof(uint32_t) * used);
  tmp->len = used;
  C_NUM_RShift(tmp, tmp, ctx->ri);
  if (C_NUM_UComp(tmp, &ctx->N) >= 0) NSub(tmp, tmp, &ctx->N);
  tmp->sign = a->sign ^ ctx->N.sign;
  if (usedLen(tmp) == 0) setWord(tmp, 0);
  C_NUM_Copy(r, tmp);
  bn_wipe(t.data(), t.size() * sizeof(uint32_t));
  C_NUM_Free(tmp);
  return 0;
}

int QLCI_C_MONT_Mul(ENUM* r, const ENUM* a, const ENUM* b, const EN_MONT_CTX* ctx) {
  ENUM* p = C_NUM_Create(0);
  if (!p) return ENUM_ERR_CAPACITY;
  int rc = (a == b) ? C_Sqr(p, a) : C_Mul(p, a, b);
  if (rc == 0) rc = QLCI_EN_MONT_Copy(r, p, ctx);
  C_NUM_Free(p);
  return rc;
}

int QLCI_EN_MONT_Exp(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m, EN_MONT_CTX* ctx) {
  int rc = QLCI_EN_MONT_CTX_Set(ctx, m);
  if (rc) return rc;
  if (x->sign || e->sign) return ENUM_ERR_ARG;
  ENUM* xr = C_NUM_Create(0);
  ENUM* rr = C_NUM_Create(0);
  ENUM* out = C_NUM_Create(0);
  if (!xr || !rr || !out) {
    C_NUM_Free(xr);
    C_NUM_Free(rr);
    C_NUM_Free(out);
    return ENUM_ERR_CAPACITY;
  }
  // A base at or above the modulus would leave the Montgomery bounds.
  if (C_NUM_UComp(x, m) >= 0) C_Mod(xr, x, m);
  else C_NUM_Copy(xr, x);
  int lm = usedLen(m);
  if (ctx->ri == 32 * (lm + (lm & 1))) {
    C_NUM_Copy(rr, &ctx->RR);
  } else {
    // The limb engine's R is 2^(64 n), which differs from 2^ri when the
    // word count is odd or the top word is short.
    ENUM* t = C_NUM_Create(0);
    rc = t ? C_NUM_BitSet(t, 64 * (lm + (lm & 1))) : ENUM_ERR_CAPACITY;
    if (rc == 0) C_Mod(rr, t, m);
    C_NUM_Free(t);
  }
  if (rc == 0) {
    if (isZero(e)) setWord(out, 1);
    else rc = montExpDispatch(out, xr, e, m, rr);
  }
  if (rc == 0) {
    if (usedLen(out) == 0) setWord(out, 0);
    C_NUM_Copy(r, out);
  }
  C_NUM_Free(xr);
  C_NUM_Free(rr);
  C_NUM_Free(out);
  return rc;
}

// ---------------------------------------------------------------- window

int QLCI_C_ExpMod_Window(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m) {
  const int lm = usedLen(m);
  if (lm == 0 || m->sign) return ENUM_ERR_ARG;
  if (x->sign || e->sign) return ENUM_ERR_ARG;
  if (2 * lm > ENUM_MAX_WORDS) return ENUM_ERR_CAPACITY;
  const int k = bitLen(e);
  int w;
  if (k >= 256) w = 5;
  else if (k >= 128) w = 4;
  else if (k >= 18) w = 3;
  else w = 1;
  const int entries = 1 << (w - 1);
  // Table entries plus the running result and X^2.
  ENUM* block = static_cast<ENUM*>(std::calloc((size_t)entries + 2, sizeof(ENUM)));
  if (!block) {
    std::puts("ERROR: QLCrypto Memory Allocation Fail");
    return ENUM_ERR_CAPACITY;
  }
  ENUM* T = block;
  ENUM* acc = block + entries;
  ENUM* x2 = block + entries + 1;
  int rc = 0;
  C_Mod(&T[0], x, m);
  if (entries > 1) {
    rc = C_MulMod(x2, &T[0], &T[0], m);
    for (int j = 1; rc == 0 && j < entries; ++j) rc = C_MulMod(&T[j], &T[j - 1], x2, m);
  }
  setWord(acc, 1);
  if (lm == 1 && m->data[0] == 1) setWord(acc, 0);
  bool started = false;
  int n = k - 1;
  while (rc == 0 && n >= 0) {
    if (!C_NUM_IsBitSet(e, n)) {
      if (started) rc = C_MulMod(acc, acc, acc, m);
      --n;
      continue;
    }
    // Window from bit n down to its lowest set bit within w bits.
    int low = n - w + 1;
    if (low < 0) low = 0;
    while (!C_NUM_IsBitSet(e, low)) ++low;
    int d = n - low;
    unsigned c = 0;
    for (int b = n; b >= low; --b) c = (c << 1) | (unsigned)C_NUM_IsBitSet(e, b);
    if (started)
      for (int s = 0; rc == 0 && s <= d; ++s) rc = C_MulMod(acc, acc, acc, m);
    if (rc == 0) rc = C_MulMod(acc, acc, &T[(c - 1) / 2], m);
    started = true;
    n = n - d - 1;
  }
  if (rc == 0) {
    if (usedLen(acc) == 0) setWord(acc, 0);
    C_NUM_Copy(r, acc);
  }
  bn_wipe(block, sizeof(ENUM) * (entries + 2));
  std::free(block);
  return rc;
}

// ---------------------------------------------------------------- dispatch

int QLCI_C_ExpMod(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m) {
  const int lm = usedLen(m);
  if (lm == 0 || m->sign || x->sign || e->sign) return ENUM_ERR_ARG;
  if (isZero(e)) {
    setWord(r, (lm == 1 && m->data[0] == 1) ? 0 : 1);
    return 0;
  }
  // Every odd modulus takes the Montgomery engine, not only those whose top
  // word is full: the primes of an imported RSA key of an unusual size are
  // private too, and only this path keeps the exponent's bits out of the
  // timing. The results are the same on both paths. (At 511 words the
  // engine's R^2 would not fit a record; the window path still does.)
  if ((m->data[0] & 1) && lm < kMontMaxWords) {
    EN_MONT_CTX* ctx = static_cast<EN_MONT_CTX*>(std::malloc(sizeof(EN_MONT_CTX)));
    if (!ctx) {
      std::puts("ERROR: QLCrypto Memory Allocation");
      return ENUM_ERR_CAPACITY;
    }
    int rc = QLCI_EN_MONT_Exp(r, x, e, m, ctx);
    bn_wipe(ctx, sizeof(EN_MONT_CTX));
    std::free(ctx);
    return rc;
  }
  return QLCI_C_ExpMod_Window(r, x, e, m);
}

namespace {

// R^2 mod m of public moduli up to 4096 bits, per thread (no lock; the
// values are public), replaced in turn. The key holds the power of two:
// the limb engine's R differs from the IFMA kernel's.
constexpr int kRrCacheWords = 128;
constexpr int kRrCacheEntries = 4;
struct RrCache {
  struct Entry {
    int len = 0;
    int bits = 0;
    uint32_t m[kRrCacheWords];
    ENUM rr;
  } e[kRrCacheEntries];
  int next = 0;
};

// 2^bits mod m, cached.
const ENUM* cachedRr(const ENUM* m, int lm, int bits) {
  static thread_local std::unique_ptr<RrCache> cache;
  if (!cache) cache.reset(new (std::nothrow) RrCache());
  if (!cache) return nullptr;
  for (auto& en : cache->e)
    if (en.len == lm && en.bits == bits && std::memcmp(en.m, m->data, sizeof(uint32_t) * (size_t)lm) == 0)
      return &en.rr;
  RrCache::Entry& en = cache->e[cache->next];
  ENUM* t = C_NUM_Create(0);
  if (!t) return nullptr;
  int rc = C_NUM_BitSet(t, bits);
  if (rc == 0 && C_Mod(&en.rr, t, m) != 1) rc = -1;
  C_NUM_Free(t);
  if (rc != 0) {
    en.len = 0;
    return nullptr;
  }
  std::memcpy(en.m, m->data, sizeof(uint32_t) * (size_t)lm);
  en.len = lm;
  en.bits = bits;
  cache->next = (cache->next + 1) % kRrCacheEntries;
  return &en.rr;
}

// 2017- to 2048-bit moduli on the IFMA kernel (R = 2^2080); false when the
// processor lacks it.
bool expPublicIfma(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m, int lm) {
  const int n = 32;
  if (lm != 2 * n || !QLCI_IfmaEnabled()) return false;
  const ENUM* rr = cachedRr(m, lm, 2 * 2080);
  if (!rr) return false;
  return expOnLimbs(r, x, e, m, rr, n,
                    [](u64* out, const u64* xl, const u64* ex, int ebits, const u64* Nl, const u64* rrl) {
                      QLCI_MontExpIfmaPublic(out, xl, ex, ebits, Nl, rrl);
                      return true;
                    });
}

}  // namespace

int QLCI_C_ExpModPublic(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m) {
  const int lm = usedLen(m);
  // Anything but the plain case (odd modulus that the cache holds, a base
  // below it, a positive exponent, no aliasing) takes the general path.
  if (lm == 0 || lm > kRrCacheWords || m->sign || x->sign || e->sign || !(m->data[0] & 1) || isZero(e) ||
      r == x || r == e || r == m || C_NUM_UComp(x, m) >= 0)
    return QLCI_C_ExpMod(r, x, e, m);
  int rc = 0;
  if (!expPublicIfma(r, x, e, m, lm)) {
    // The limb engine's R is 2^(64 n) for n 64-bit limbs.
    const ENUM* rr = cachedRr(m, lm, 64 * (lm + (lm & 1)));
    if (!rr) return QLCI_C_ExpMod(r, x, e, m);
    rc = montExpDispatch(r, x, e, m, rr);
  }
  if (rc == 0 && usedLen(r) == 0) setWord(r, 0);
  return rc;
}

int QLCI_C_ExpModA(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m) {
  if (usedLen(m) == 0 || m->sign) return ENUM_ERR_ARG;
  ENUM* xr = C_NUM_Create(0);
  if (!xr) return ENUM_ERR_CAPACITY;
  C_Mod(xr, x, m);
  if (xr->sign && usedLen(xr) != 0) C_Add(xr, xr, m);
  xr->sign = 0;
  int rc = QLCI_C_ExpMod(r, xr, e, m);
  C_NUM_Free(xr);
  return rc;
}

// ---------------------------------------------------------------- Barrett

int C_Reciprocal(ENUM* t, const ENUM* m) {
  int k = bitLen(m);
  if (k == 0) return 0;
  ENUM* p = C_NUM_Create(0);
  if (!p) return 0;
  if (C_NUM_BitSet(p, 2 * k) == 0) C_Div(t, nullptr, p, m);
  else k = 0;
  C_NUM_Free(p);
  return k;
}

uint32_t C_Reciprocal_Mod_Mul_Work(ENUM* r, const ENUM* a, const ENUM* b, const ENUM* m, const ENUM* t, int k,
                                   ENUM_BARRETT_WORK* w) {
  uint32_t result = 1;
  int rc = (a == b) ? C_Sqr(&w->prod, a) : C_Mul(&w->prod, a, b);
  if (rc == 0) {
    C_NUM_RShift(&w->q, &w->prod, k);
    rc = C_Mul(&w->q2, &w->q, t);
  }
  if (rc == 0) {
    C_NUM_RShift(&w->q2, &w->q2, k);
    rc = C_Mul(&w->q, m, &w->q2);
  }
  if (rc == 0) {
    C_Sub(&w->prod, &w->prod, &w->q);
    int i = 0;
    while (C_NUM_Comp(&w->prod, m) >= 0 && i < 3) {
      C_Sub(&w->prod, &w->prod, m);
      ++i;
    }
    if (C_NUM_Comp(&w->prod, m) >= 0) result = 0xFFFFFFFFu;
    C_NUM_Copy(r, &w->prod);
  } else {
    result = 0xFFFFFFFFu;
  }
  return result;
}

void C_Barrett_Work_Wipe(ENUM_BARRETT_WORK* w) {
  C_NUM_Destroy(&w->prod);
  C_NUM_Destroy(&w->q);
  C_NUM_Destroy(&w->q2);
}

uint32_t C_Reciprocal_Mod_Mul(ENUM* r, const ENUM* a, const ENUM* b, const ENUM* m, const ENUM* t, int k) {
  ENUM_BARRETT_WORK* w = static_cast<ENUM_BARRETT_WORK*>(std::malloc(sizeof(ENUM_BARRETT_WORK)));
  if (!w) {
    std::puts("ERROR: QLCrypto Memory Allocation Fail");
    return 0xFFFFFFFFu;
  }
  w->prod.len = w->q.len = w->q2.len = 0;
  uint32_t result = C_Reciprocal_Mod_Mul_Work(r, a, b, m, t, k, w);
  C_Barrett_Work_Wipe(w);
  std::free(w);
  return result;
}

#ifdef QUELLON_TEST_HOOKS
int QLCI_BigNumTest_ForcePath(QLCI_BigNumPath path) {
#if defined(__x86_64__)
  const bool adx = qlci::CpuHasAdx() && __builtin_cpu_supports("bmi2");
#else
  const bool adx = false;
#endif
  const bool ifma = QLCI_IfmaAvailable();
  QLCI_BigNumTest_PortableOnly(path == QLCI_BIGNUM_PATH_PORTABLE);
  QLCI_BigNumTest_NoIfma(path == QLCI_BIGNUM_PATH_PORTABLE || path == QLCI_BIGNUM_PATH_MULX);
  if (path == QLCI_BIGNUM_PATH_MULX) return adx ? 1 : 0;
  if (path == QLCI_BIGNUM_PATH_IFMA) return ifma ? 1 : 0;
  return 1;
}

void QLCI_BigNumTest_PortableOnly(int on) {
  QLCI_BigNumTest_NoIfma(on);
#if defined(__x86_64__)
  g_portableOnly.store(on != 0);
#else
  (void)on;
#endif
}
#endif
