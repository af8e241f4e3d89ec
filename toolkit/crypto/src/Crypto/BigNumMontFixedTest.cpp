// The fixed-size Montgomery kernels (16 and 32 limbs) on boundary and random
// operands: the MULX/ADX rows and the lock-step pairs against the portable
// rows, and both against square-and-multiply with the big-number library's
// own modular product.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Crypto/BigNum.h"
#include "Crypto/BigNumMontFixed.h"
#include "Crypto/BigNumLimbsTestSupport.h"
#include "Crypto/BigNumUtil.h"

namespace {

using limbtest::bitLen;
using limbtest::libraryPow;
using limbtest::Limbs;
using limbtest::limbs;
using limbtest::num;

// 2^(128 n) mod m.
Limbs montRR(const Limbs& m) { return limbtest::powerOfTwoMod(128 * (int)m.size(), m); }

Limbs fixedPow(const Limbs& x, const Limbs& e, const Limbs& m, bool adx) {
  const int n = (int)m.size();
  Limbs out(n, 0x5A5A5A5A5A5A5A5Aull), rr = montRR(m);
  EXPECT_TRUE(QLCI_MontExpFixed(out.data(), x.data(), e.data(), bitLen(e), m.data(), rr.data(), n, adx));
  return out;
}

struct Operands {
  std::vector<Limbs> moduli, exponents;
  std::vector<std::vector<Limbs>> bases;  // per modulus
};

// Moduli: every limb all-ones, the top bit and 1, a top limb of 1 (the
// smallest n-limb modulus of that form), random odd ones. Bases: 0, 1, 2,
// m-1, m-2, random. Exponents: short public ones (square-and-multiply),
// just past 32 bits, every bit set at full length, a power of two, random
// full and odd lengths.
Operands operands(int n, std::mt19937_64& rng) {
  Operands o;
  o.moduli.push_back(Limbs(n, ~0ull));
  Limbs m(n, 0);
  m[0] = 1;
  m[n - 1] = 1ull << 63;
  o.moduli.push_back(m);
  m.assign(n, 0);
  m[0] = 1;
  m[n - 1] = 1;
  o.moduli.push_back(m);
  for (int k = 0; k < 2; ++k) {
    for (auto& w : m) w = rng();
    m[0] |= 1;
    m[n - 1] |= 1ull << 63;
    o.moduli.push_back(m);
  }
  for (const Limbs& mod : o.moduli) {
    std::vector<Limbs> b;
    Limbs v(n, 0);
    b.push_back(v);
    v[0] = 1;
    b.push_back(v);
    v[0] = 2;
    b.push_back(v);
    v = mod;
    for (int k = 0; k < 2; ++k) {  // m-1, m-2
      for (int i = 0; i < n && v[i]-- == 0; ++i) {
      }
      b.push_back(v);
    }
    for (auto& w : v) w = rng();
    v[n - 1] = mod[n - 1] > 1 ? rng() % (mod[n - 1] - 1) : 0;
    b.push_back(v);
    o.bases.push_back(b);
  }
  Limbs e(n, 0);
  for (uint64_t small : {1ull, 2ull, 3ull, 65537ull, 0xFFFFFFFFull, 0x100000001ull}) {
    e.assign(n, 0);
    e[0] = small;
    o.exponents.push_back(e);
  }
  o.exponents.push_back(Limbs(n, ~0ull));
  e.assign(n, 0);
  e[n - 1] = 1ull << 63;
  o.exponents.push_back(e);
  for (auto& w : e) w = rng();
  e[n - 1] |= 1ull << 63;
  o.exponents.push_back(e);
  e.assign(n, 0);
  for (int i = 0; i < n / 2; ++i) e[i] = rng();
  e[n / 2] = rng() & 0x7F;  // 64 n / 2 + 7 bits: a partial first window
  e[n / 2] |= 0x40;
  o.exponents.push_back(e);
  return o;
}

class MontFixed : public ::testing::TestWithParam<int> {};

TEST_P(MontFixed, AdxRowsMatchPortableRowsAndTheLibrary) {
  const int n = GetParam();
  if (!QLCI_MontFixedUseAdx()) GTEST_SKIP() << "no MULX/ADX on this processor";
  std::mt19937_64 rng(0x51ED0000u + n);
  const Operands o = operands(n, rng);
  for (size_t mi = 0; mi < o.moduli.size(); ++mi) {
    const Limbs& m = o.moduli[mi];
    for (size_t bi = 0; bi < o.bases[mi].size(); ++bi) {
      const Limbs& x = o.bases[mi][bi];
      for (size_t ei = 0; ei < o.exponents.size(); ++ei) {
        const Limbs& e = o.exponents[ei];
        SCOPED_TRACE("n " + std::to_string(n) + " modulus " + std::to_string(mi) + " base " + std::to_string(bi) +
                     " exponent " + std::to_string(ei));
        const Limbs portable = fixedPow(x, e, m, false);
        EXPECT_EQ(portable, fixedPow(x, e, m, true));
        // The slow reference on the bases m-1 and random only.
        if (bi == 3 || bi == 5) {
          EXPECT_EQ(libraryPow(x, e, m), portable);
        }
      }
    }
  }
}

// Pairs of moduli and exponents of different lengths through the lock-step
// kernel on both row kinds, against the single portable exponentiation.
TEST_P(MontFixed, PairsMatchSingleExponentiations) {
  const int n = GetParam();
  std::mt19937_64 rng(0x9A120000u + n);
  const Operands o = operands(n, rng);
  std::vector<bool> kinds = {false};
  if (QLCI_MontFixedUseAdx()) kinds.push_back(true);
  for (bool adx : kinds) {
    for (size_t mi = 0; mi < o.moduli.size(); ++mi) {
      const size_t mj = (mi + 1) % o.moduli.size();
      for (size_t ei = 0; ei < o.exponents.size(); ++ei) {
        const size_t ej = (ei * 3 + 1) % o.exponents.size();
        const size_t bi = (mi + ei) % o.bases[mi].size(), bj = (mi + ei + 3) % o.bases[mj].size();
        SCOPED_TRACE(std::string(adx ? "MULX/ADX" : "portable") + " n " + std::to_string(n) + " moduli " +
                     std::to_string(mi) + "," + std::to_string(mj) + " exponents " + std::to_string(ei) + "," +
                     std::to_string(ej));
        const Limbs* xs[2] = {&o.bases[mi][bi], &o.bases[mj][bj]};
        const Limbs* es[2] = {&o.exponents[ei], &o.exponents[ej]};
        const Limbs* ms[2] = {&o.moduli[mi], &o.moduli[mj]};
        Limbs out[2] = {Limbs(n, 1), Limbs(n, 1)}, rr[2] = {montRR(*ms[0]), montRR(*ms[1])};
        uint64_t* po[2] = {out[0].data(), out[1].data()};
        const uint64_t* px[2] = {xs[0]->data(), xs[1]->data()};
        const uint64_t* pe[2] = {es[0]->data(), es[1]->data()};
        const uint64_t* pm[2] = {ms[0]->data(), ms[1]->data()};
        const uint64_t* prr[2] = {rr[0].data(), rr[1].data()};
        const int eb[2] = {bitLen(*es[0]), bitLen(*es[1])};
        ASSERT_TRUE(QLCI_MontExpFixedPair(po, px, pe, eb, pm, prr, n, adx));
        for (int k = 0; k < 2; ++k) EXPECT_EQ(fixedPow(*xs[k], *es[k], *ms[k], false), out[k]) << "half " << k;
      }
    }
  }
}

#ifdef QUELLON_TEST_HOOKS
// Exponents below their moduli (CRT halves) of any length run the same
// number of windows: the count follows the moduli, not the leading zero bits
// of the secret exponents. Results still match the single exponentiation.
TEST_P(MontFixed, PairWindowCountFollowsTheModuliNotTheExponentLength) {
  const int n = GetParam();
  std::mt19937_64 rng(0x3D170000u + n);
  Limbs m[2] = {Limbs(n), Limbs(n)};
  for (Limbs& v : m) {
    for (uint64_t& w : v) w = rng();
    v[0] |= 1;
    v[n - 1] |= 1ull << 63;
  }
  Limbs full(n), shorter(n, 0), tiny(n, 0);
  for (uint64_t& w : full) w = rng();
  full[n - 1] >>= 2;  // two bits below the moduli
  for (int i = 0; i < n - 2; ++i) shorter[i] = rng();
  tiny[0] = 0x1234567890abull;  // above the 32-bit public-exponent form
  const Limbs* es[3] = {&full, &shorter, &tiny};
  std::vector<bool> kinds = {false};
  if (QLCI_MontFixedUseAdx()) kinds.push_back(true);
  for (bool adx : kinds) {
    int expected = 0;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(std::string(adx ? "MULX/ADX" : "portable") + " exponents " + std::to_string(i) + "," +
                     std::to_string(j));
        Limbs x[2] = {Limbs(n), Limbs(n)};
        for (int k = 0; k < 2; ++k) {
          for (uint64_t& w : x[k]) w = rng();
          x[k][n - 1] >>= 1;
        }
        Limbs out[2] = {Limbs(n), Limbs(n)}, rr[2] = {montRR(m[0]), montRR(m[1])};
        uint64_t* po[2] = {out[0].data(), out[1].data()};
        const uint64_t* px[2] = {x[0].data(), x[1].data()};
        const uint64_t* pe[2] = {es[i]->data(), es[j]->data()};
        const uint64_t* pm[2] = {m[0].data(), m[1].data()};
        const uint64_t* prr[2] = {rr[0].data(), rr[1].data()};
        const int eb[2] = {bitLen(*es[i]), bitLen(*es[j])};
        ASSERT_TRUE(QLCI_MontExpFixedPair(po, px, pe, eb, pm, prr, n, adx));
        if (expected == 0) expected = QLCI_MontFixedTest_LastPairWindows();
        EXPECT_EQ((64 * n + 4) / 5, expected);
        EXPECT_EQ(expected, QLCI_MontFixedTest_LastPairWindows());
        EXPECT_EQ(fixedPow(x[0], *es[i], m[0], false), out[0]);
        EXPECT_EQ(fixedPow(x[1], *es[j], m[1], false), out[1]);
      }
    }
  }
}
#endif

// Products whose partial sums come within a few units of their bound, so
// the carry out of a product block runs to the last limb it can reach. In
// an exponentiation the factors are Montgomery residues and almost never
// that dense, so the two factors go in directly: the first product is x
// times rr, and for any rr below 2^(64 n) it stays below m R. With m =
// 2^(64 n) - 1, R is 1 mod m and x^1 comes out as x * rr mod m.
TEST_P(MontFixed, DenseFactorsCarryToTheTopOfTheProduct) {
  const int n = GetParam();
  std::mt19937_64 rng(0xCA22E000u + n);
  const Limbs m(n, ~0ull);
  Limbs ones = m, holes = m, low = m, top = m;
  ones[0] = ~0ull - 1;                            // m - 1
  holes[rng() % n] = rng();                       // one limb not all ones
  for (int i = 0; i < n / 2; ++i) low[i] = rng();  // the upper half all ones
  for (int i = n / 2; i < n; ++i) top[i] = rng();  // the lower half all ones
  const std::vector<Limbs> factors = {ones, holes, low, top};
  const Limbs one = [&] {
    Limbs e(n, 0);
    e[0] = 1;
    return e;
  }();
  std::vector<bool> kinds = {false};
  if (QLCI_MontFixedUseAdx()) kinds.push_back(true);
  for (size_t i = 0; i < factors.size(); ++i) {
    for (size_t j = 0; j < factors.size(); ++j) {
      std::unique_ptr<ENUM> want(new ENUM);
      std::memset(want.get(), 0, sizeof(ENUM));
      ASSERT_EQ(0, C_MulMod(want.get(), num(factors[i]).get(), num(factors[j]).get(), num(m).get()));
      for (bool adx : kinds) {
        SCOPED_TRACE(std::string(adx ? "MULX/ADX" : "portable") + " n " + std::to_string(n) + " factors " +
                     std::to_string(i) + "," + std::to_string(j));
        Limbs out(n, 0x5A5A5A5A5A5A5A5Aull);
        ASSERT_TRUE(QLCI_MontExpFixed(out.data(), factors[i].data(), one.data(), 1, m.data(), factors[j].data(), n,
                                      adx));
        EXPECT_EQ(limbs(want.get(), n), out);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Limbs, MontFixed, ::testing::Values(16, 32));

}  // namespace
