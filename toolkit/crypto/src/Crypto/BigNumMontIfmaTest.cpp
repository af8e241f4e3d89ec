// The AVX-512 IFMA pair kernel on boundary and random operands: each half
// against square-and-multiply with the big-number library's own modular
// product, and, for full 16-limb moduli with exponents the fixed kernel
// takes, against the portable fixed-size rows. The single 2048-bit public
// kernel against the MULX/ADX rows and Python's pow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Crypto/BigNum.h"
#include "Crypto/BigNumExp.h"
#include "Crypto/BigNumMontFixed.h"
#include "Crypto/BigNumMontIfma.h"
#include "Crypto/BigNumLimbsTestSupport.h"
#include "Crypto/BigNumUtil.h"
#include "common/QLCITestUtil.h"

namespace {

using limbtest::bitLen;
using limbtest::libraryPow;
using limbtest::Limbs;
using limbtest::limbs;
using limbtest::num;
using limbtest::powerOfTwoMod;

const int kLimbs = 16;     // every number as 16 limbs
const int kExpLimbs = 32;  // exponents up to 2048 bits

Limbs odd(Limbs m) {
  m[0] |= 1;
  return m;
}

// Moduli: 1024 bits all ones, the top bit and 1, random full ones, random
// of 520 and 64 bits, the smallest (3), and 2^988 - 1, whose top falls on
// a 52-bit digit boundary (19 digits).
std::vector<Limbs> moduli(std::mt19937_64& rng) {
  std::vector<Limbs> ms;
  ms.push_back(Limbs(kLimbs, ~0ull));
  Limbs m(kLimbs, 0);
  m[0] = 1;
  m[kLimbs - 1] = 1ull << 63;
  ms.push_back(m);
  for (int k = 0; k < 2; ++k) {
    for (auto& w : m) w = rng();
    m[kLimbs - 1] |= 1ull << 63;
    ms.push_back(odd(m));
  }
  m.assign(kLimbs, 0);
  for (int i = 0; i < 8; ++i) m[i] = rng();
  m[8] = 0xFF;
  ms.push_back(odd(m));
  m.assign(kLimbs, 0);
  m[0] = rng() | (1ull << 63);
  ms.push_back(odd(m));
  m.assign(kLimbs, 0);
  m[0] = 3;
  ms.push_back(m);
  m.assign(kLimbs, 0);
  for (int i = 0; i < 15; ++i) m[i] = ~0ull;
  m[15] = (1ull << (988 - 960)) - 1;  // 2^988 - 1
  ms.push_back(m);
  return ms;
}

// Bases below m: 0, 1, 2, m-1, random.
std::vector<Limbs> bases(const Limbs& m, std::mt19937_64& rng) {
  std::vector<Limbs> b;
  Limbs v(kLimbs, 0);
  b.push_back(v);
  v[0] = 1;
  b.push_back(v);
  v[0] = 2;
  if (bitLen(m) > 2) b.push_back(v);
  v = m;
  v[0] -= 1;  // m is odd
  b.push_back(v);
  for (auto& w : v) w = rng();
  const int top = (bitLen(m) - 1) / 64;
  for (int i = top + 1; i < kLimbs; ++i) v[i] = 0;
  v[top] = m[top] > 1 ? rng() % m[top] : 0;
  b.push_back(v);
  return b;
}

// Exponents: short public ones, a single window and one just past it, every
// bit set at 2048 bits, a power of two at the top, random full, 1024-bit
// and odd lengths (a partial first window).
std::vector<Limbs> exponents(std::mt19937_64& rng) {
  std::vector<Limbs> es;
  Limbs e(kExpLimbs, 0);
  for (uint64_t small : {1ull, 2ull, 3ull, 31ull, 32ull, 65537ull}) {
    e.assign(kExpLimbs, 0);
    e[0] = small;
    es.push_back(e);
  }
  es.push_back(Limbs(kExpLimbs, ~0ull));
  e.assign(kExpLimbs, 0);
  e[kExpLimbs - 1] = 1ull << 63;
  es.push_back(e);
  for (auto& w : e) w = rng();
  e[kExpLimbs - 1] |= 1ull << 63;
  es.push_back(e);
  e.assign(kExpLimbs, 0);
  for (int i = 0; i < 16; ++i) e[i] = rng();
  e[15] |= 1ull << 63;
  es.push_back(e);
  e.assign(kExpLimbs, 0);
  for (int i = 0; i < 16; ++i) e[i] = rng();
  e[16] = (rng() & 0x7F) | 0x40;  // 1031 bits
  es.push_back(e);
  return es;
}

// Both halves through the kernel at once.
void ifmaPair(Limbs out[2], const Limbs* x[2], const Limbs* e[2], const Limbs* m[2]) {
  Limbs rr[2] = {powerOfTwoMod(2080, *m[0]), powerOfTwoMod(2080, *m[1])};
  out[0].assign(kLimbs, 0x5A5A5A5A5A5A5A5Aull);
  out[1].assign(kLimbs, 0xA5A5A5A5A5A5A5A5ull);
  uint64_t* po[2] = {out[0].data(), out[1].data()};
  const uint64_t* px[2] = {x[0]->data(), x[1]->data()};
  const uint64_t* pe[2] = {e[0]->data(), e[1]->data()};
  const uint64_t* pm[2] = {m[0]->data(), m[1]->data()};
  const uint64_t* prr[2] = {rr[0].data(), rr[1].data()};
  const int eb[2] = {bitLen(*e[0]), bitLen(*e[1])};
  QLCI_MontExpIfmaPair(po, px, pe, eb, pm, prr);
}

Limbs ifmaAlone(const Limbs& x, const Limbs& e, const Limbs& m) {
  Limbs out[2];
  const Limbs* xs[2] = {&x, &x};
  const Limbs* es[2] = {&e, &e};
  const Limbs* ms[2] = {&m, &m};
  ifmaPair(out, xs, es, ms);
  EXPECT_EQ(out[0], out[1]);
  return out[0];
}

TEST(MontIfma, PairsMatchTheLibraryAndThePortableRows) {
  if (!QLCI_IfmaAvailable()) GTEST_SKIP() << "no AVX-512 IFMA on this processor";
  std::mt19937_64 rng(0x1F3A0001u);
  const std::vector<Limbs> ms = moduli(rng);
  const std::vector<Limbs> es = exponents(rng);
  for (size_t mi = 0; mi < ms.size(); ++mi) {
    const size_t mj = (mi + 3) % ms.size();
    const std::vector<Limbs> bi = bases(ms[mi], rng), bj = bases(ms[mj], rng);
    for (size_t ei = 0; ei < es.size(); ++ei) {
      const size_t ej = (ei * 5 + 2) % es.size();
      const size_t xi = (mi + ei) % bi.size(), xj = (mi + 2 * ei + 1) % bj.size();
      SCOPED_TRACE("moduli " + std::to_string(mi) + "," + std::to_string(mj) + " exponents " + std::to_string(ei) +
                   "," + std::to_string(ej) + " bases " + std::to_string(xi) + "," + std::to_string(xj));
      const Limbs* x[2] = {&bi[xi], &bj[xj]};
      const Limbs* e[2] = {&es[ei], &es[ej]};
      const Limbs* m[2] = {&ms[mi], &ms[mj]};
      Limbs out[2];
      ifmaPair(out, x, e, m);
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(libraryPow(*x[k], *e[k], *m[k]), out[k]) << "half " << k;
        // The portable fixed rows take full 16-limb moduli and exponents
        // of at most 1024 bits.
        if (bitLen(*m[k]) > 960 && bitLen(*e[k]) <= 1024) {
          Limbs portable(kLimbs, 0);
          const Limbs rr = powerOfTwoMod(2048, *m[k]);
          ASSERT_TRUE(QLCI_MontExpFixed(portable.data(), x[k]->data(), e[k]->data(), bitLen(*e[k]), m[k]->data(),
                                        rr.data(), kLimbs, false));
          EXPECT_EQ(portable, out[k]) << "half " << k;
        }
      }
    }
  }
}

// Every base of every modulus with the full-length exponents, the same in
// both halves, checked against the library.
TEST(MontIfma, BoundaryBasesMatchTheLibrary) {
  if (!QLCI_IfmaAvailable()) GTEST_SKIP() << "no AVX-512 IFMA on this processor";
  std::mt19937_64 rng(0x1F3A0002u);
  const std::vector<Limbs> ms = moduli(rng);
  const std::vector<Limbs> es = exponents(rng);
  for (size_t mi = 0; mi < ms.size(); ++mi) {
    const std::vector<Limbs> b = bases(ms[mi], rng);
    for (size_t xi = 0; xi < b.size(); ++xi) {
      for (size_t ei : {es.size() - 5, es.size() - 3}) {  // all ones, random 2048 bits
        SCOPED_TRACE("modulus " + std::to_string(mi) + " base " + std::to_string(xi) + " exponent " +
                     std::to_string(ei));
        EXPECT_EQ(libraryPow(b[xi], es[ei], ms[mi]), ifmaAlone(b[xi], es[ei], ms[mi]));
      }
    }
  }
}

#ifdef QUELLON_TEST_HOOKS
// Exponents below their moduli (CRT halves) of any length take the same
// number of products: the count follows the moduli, not the leading zero
// bits of the secret exponents. Results still match the library.
TEST(MontIfma, ProductCountFollowsTheModuliNotTheExponentLength) {
  if (!QLCI_IfmaAvailable()) GTEST_SKIP() << "no AVX-512 IFMA on this processor";
  std::mt19937_64 rng(0x1F3A0003u);
  const std::vector<Limbs> ms = moduli(rng);
  const Limbs* m[2] = {&ms[2], &ms[3]};  // random 1024 bits
  ASSERT_EQ(1024, bitLen(ms[2]));
  ASSERT_EQ(1024, bitLen(ms[3]));
  Limbs full(kExpLimbs, 0), shorter(kExpLimbs, 0), tiny(kExpLimbs, 0);
  for (int i = 0; i < 16; ++i) full[i] = rng();
  full[15] |= 1ull << 63;
  full[15] >>= 1;  // 1023 bits, below both moduli
  for (int i = 0; i < 15; ++i) shorter[i] = rng();
  shorter[15] = (rng() & 0xFFFFFFFFFull) | (1ull << 35);  // 996 bits
  tiny[0] = 3;
  const Limbs* es[3] = {&full, &shorter, &tiny};
  const Limbs x[2] = {bases(ms[2], rng).back(), bases(ms[3], rng).back()};
  const Limbs* xs[2] = {&x[0], &x[1]};
  int expected = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE("exponents " + std::to_string(i) + "," + std::to_string(j));
      const Limbs* e[2] = {es[i], es[j]};
      Limbs out[2];
      ifmaPair(out, xs, e, m);
      if (expected == 0) expected = QLCI_MontIfmaTest_LastProducts();
      EXPECT_GT(expected, 32 + 6 * 200);
      EXPECT_EQ(expected, QLCI_MontIfmaTest_LastProducts());
      for (int k = 0; k < 2; ++k) EXPECT_EQ(libraryPow(*xs[k], *e[k], *m[k]), out[k]) << "half " << k;
    }
  }
}
#endif

// Most significant limb first, fixed width.
std::string hex(const Limbs& v) {
  std::string s;
  char buf[17];
  for (size_t i = v.size(); i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%016llx", (unsigned long long)v[i]);
    s += buf;
  }
  return s;
}

// The public kernel on 2048-bit and 2017-bit moduli (top bit set, all
// ones, 2^2016 + 1), bases 0, 1, N-1 and random, exponents 1, 3, 65537,
// a single top bit and random 2048 bits: the same as the whole public
// entry on its MULX/ADX path (and on its default path, which takes this
// kernel) and as Python's pow.
TEST(MontIfma, PublicKernelMatchesMulxAndPython) {
  if (!QLCI_IfmaAvailable()) GTEST_SKIP() << "no AVX-512 IFMA on this processor";
  const int n = 32;
  std::mt19937_64 rng(0x1F3A0004u);
  std::vector<Limbs> ms;
  Limbs m(n, ~0ull);
  ms.push_back(m);
  for (int k = 0; k < 2; ++k) {
    for (auto& w : m) w = rng();
    m[n - 1] |= 1ull << 63;
    ms.push_back(odd(m));
  }
  for (auto& w : m) w = rng();
  m[n - 1] = 1ull << 32 | (m[n - 1] & 0xFFFFFFFFull);  // 2017 bits
  ms.push_back(odd(m));
  m.assign(n, 0);
  m[0] = 1;
  m[n - 1] = 1ull << 32;  // 2^2016 + 1
  ms.push_back(m);
  std::vector<Limbs> es;
  Limbs e(n, 0);
  for (uint64_t small : {1ull, 3ull, 65537ull}) {
    e.assign(n, 0);
    e[0] = small;
    es.push_back(e);
  }
  e.assign(n, 0);
  e[n - 1] = 1ull << 63;
  es.push_back(e);
  for (auto& w : e) w = rng();
  e[n - 1] |= 1ull << 63;
  es.push_back(e);
  std::ostringstream cases;
  std::vector<Limbs> got;
  for (size_t mi = 0; mi < ms.size(); ++mi) {
    const int top = (bitLen(ms[mi]) - 1) / 64;
    std::vector<Limbs> xs(4, Limbs(n, 0));
    xs[1][0] = 1;
    xs[2] = ms[mi];
    xs[2][0] -= 1;
    for (auto& w : xs[3]) w = rng();
    xs[3][top] %= ms[mi][top];
    const Limbs rr = powerOfTwoMod(4160, ms[mi]);
    for (size_t xi = 0; xi < xs.size(); ++xi) {
      for (size_t ei = 0; ei < es.size(); ++ei) {
        SCOPED_TRACE("modulus " + std::to_string(mi) + " base " + std::to_string(xi) + " exponent " +
                     std::to_string(ei));
        Limbs out(n, 0x5A5A5A5A5A5A5A5Aull);
        QLCI_MontExpIfmaPublic(out.data(), xs[xi].data(), es[ei].data(), bitLen(es[ei]), ms[mi].data(), rr.data());
        auto num0 = [] {
          std::unique_ptr<ENUM> r(new ENUM);
          std::memset(r.get(), 0, sizeof(ENUM));
          return r;
        };
        const auto mm = num(ms[mi]), xx = num(xs[xi]), ee = num(es[ei]);
        std::unique_ptr<ENUM> viaEntry = num0();
        ASSERT_EQ(0, QLCI_C_ExpModPublic(viaEntry.get(), xx.get(), ee.get(), mm.get()));
        EXPECT_EQ(out, limbs(viaEntry.get(), n));
#ifdef QUELLON_TEST_HOOKS
        if (QLCI_BigNumTest_ForcePath(QLCI_BIGNUM_PATH_MULX)) {
          std::unique_ptr<ENUM> viaMulx = num0();
          const int rc = QLCI_C_ExpModPublic(viaMulx.get(), xx.get(), ee.get(), mm.get());
          QLCI_BigNumTest_ForcePath(QLCI_BIGNUM_PATH_AUTO);
          ASSERT_EQ(0, rc);
          EXPECT_EQ(out, limbs(viaMulx.get(), n));
        }
#endif
        cases << hex(ms[mi]) << " " << hex(xs[xi]) << " " << hex(es[ei]) << "\n";
        got.push_back(out);
      }
    }
  }
  const std::string data = cases.str();
  const std::string script =
      "import sys\n"
      "for line in open(sys.argv[1]):\n"
      "    m, x, e = (int(v, 16) for v in line.split())\n"
      "    print('%0512x' % pow(x, e, m))\n";
  const std::string answer = qlcitest::runPython("pow2048", script, data);
  std::istringstream lines(answer);
  std::string line;
  size_t k = 0;
  for (; k < got.size() && std::getline(lines, line); ++k) EXPECT_EQ(line, hex(got[k])) << "case " << k;
  EXPECT_EQ(got.size(), k) << "python3 answered " << k << " of " << got.size();
}

}  // namespace
