// The constant-time inversion by division steps (moduli of up to four
// limbs: P-256's p and n above all) against the Fermat exponentiation it
// replaced and against Python's pow(a, -1, m), on edge values and many
// random ones, through the order's routine (normal form) and the field's
// slot (Montgomery form); and, under Valgrind's memcheck, no branch or
// address taken from the operand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>
#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define QL_TEST_MEMCHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#undef QL_TEST_MEMCHECK
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#undef QL_TEST_MEMCHECK
#endif
#endif

#include "Crypto/EcTestSupport.h"
#include "Crypto/eccInternal.h"

using namespace ectest;

namespace {

typedef std::vector<uint64_t> Limbs;  // ECC_LIMBS limbs, least significant first

std::string limbsHex(const uint64_t* a) {
  std::string s;
  char buf[17];
  for (int i = ECC_LIMBS - 1; i >= 0; --i) {
    snprintf(buf, sizeof buf, "%016llx", (unsigned long long)a[i]);
    s += buf;
  }
  return s;
}

// x mod m for a value of up to four limbs.
Limbs reduced(const Limbs& x, const ECC_MODN* M) {
  Num X, m;
  ecc_limbs_to_enum(X.get(), x.data(), 4);
  ecc_limbs_to_enum(m.get(), M->m, M->limbs);
  C_Mod(X.get(), X.get(), m.get());
  Limbs r(ECC_LIMBS, 0);
  EXPECT_EQ(0, ecc_enum_to_limbs(r.data(), M->limbs, X.get()));
  return r;
}

// 2^k, or 2^k - 1 (every bit below k), for k below 256.
Limbs pow2(int k, bool minusOne) {
  Limbs x(4, 0);
  for (int i = 0; i < 4; ++i) {
    if (minusOne && i < k / 64) x[size_t(i)] = ~(uint64_t)0;
    if (i == k / 64) x[size_t(i)] = ((uint64_t)1 << (k % 64)) - (minusOne ? 1 : 0);
  }
  return x;
}

// a - b over four limbs; false when that borrows.
bool subtract(Limbs& a, const Limbs& b) {
  uint64_t borrow = 0;
  for (size_t i = 0; i < 4; ++i) {
    const uint64_t x = a[i];
    a[i] = x - b[i] - borrow;
    borrow = (x < b[i] || (x == b[i] && borrow)) ? 1 : 0;
  }
  return borrow == 0;
}

// 0, 1, 2, m - 1, m - 2, (m + 1) / 2, m - 2^k, powers of two and runs of
// ones of every length class (2^255, 2^256 - 1 and the limb and 62-bit
// boundaries), alternating and striped bit patterns; all reduced mod m.
std::vector<Limbs> edgeValues(const ECC_MODN* M) {
  std::vector<Limbs> raw = {{0}, {1}, {2}};
  Limbs m(M->m, M->m + 4);
  for (uint64_t d : {1, 2}) {
    Limbs v = m;
    subtract(v, {d, 0, 0, 0});  // P-224's p ends in limb 1: the borrow runs up
    raw.push_back(v);
  }
  Limbs half(4, 0);
  for (int i = 0; i < 4; ++i) half[size_t(i)] = (m[size_t(i)] >> 1) | (i < 3 ? m[size_t(i + 1)] << 63 : 0);
  half[0] += 1;
  raw.push_back(half);
  for (int k : {1, 31, 61, 62, 63, 64, 124, 128, 159, 186, 191, 192, 223, 248, 254, 255}) {
    raw.push_back(pow2(k, false));
    raw.push_back(pow2(k, true));
    Limbs v = m;
    if (subtract(v, pow2(k, false))) raw.push_back(v);  // m - 2^k where that stays positive
  }
  raw.push_back({~(uint64_t)0, ~(uint64_t)0, ~(uint64_t)0, ~(uint64_t)0});  // 2^256 - 1
  for (uint64_t w : {0x5555555555555555ULL, 0xaaaaaaaaaaaaaaaaULL, 0x00000000ffffffffULL, 0xffffffff00000000ULL,
                     0x0000ffff0000ffffULL, 0x8000000000000001ULL})
    raw.push_back({w, w, w, w});
  raw.push_back({0, ~(uint64_t)0, ~(uint64_t)0, 0});  // a run of 128 ones between zeros
  raw.push_back({~(uint64_t)0, 0, 0, ~(uint64_t)0});  // a run of 128 zeros between ones
  std::vector<Limbs> out;
  for (Limbs& v : raw) {
    v.resize(4, 0);
    out.push_back(reduced(v, M));
  }
  return out;
}

struct Case {
  const ECC_CURVE* C;
  const ECC_MODN* M;
  std::string what;
  Limbs a, got;
};

}  // namespace

TEST(EccInv, DivisionStepsMatchFermatAndPythonOnEdgeAndRandomValues) {
  qlcitest::Rng rng(0x1a7e5);
  std::vector<Case> cases;
  for (int id : {4, 1, 2, 3}) {  // every curve whose p and n have at most four limbs, P-256 first
    const ECC_CURVE* C = ecc_curve(id);
    ASSERT_NE(C, nullptr);
    for (const ECC_MODN* M : {&C->n, &C->p}) {
      ASSERT_LE(M->limbs, 4);
      const std::string what = "curve " + std::to_string(id) + (M == &C->n ? " n" : " p");
      std::vector<Limbs> values = edgeValues(M);
      for (int i = 0; i < (id == 4 ? 3000 : 200); ++i) {
        Limbs v(4);
        for (auto& w : v) w = rng.next();
        if (rng.below(4) == 0) v[size_t(rng.below(4))] = rng.below(2) ? 0 : ~(uint64_t)0;
        values.push_back(reduced(v, M));
      }
      Limbs e(M->m, M->m + ECC_LIMBS);
      subtract(e, {2, 0, 0, 0});  // Fermat's exponent m - 2
      const uint64_t one[ECC_LIMBS] = {1};
      for (const Limbs& a : values) {
        Case c{C, M, what, a, Limbs(ECC_LIMBS, 0)};
        ecc_mod_inv(c.got.data(), a.data(), M);
        // The Fermat path in Montgomery form, as the curves computed it before.
        uint64_t am[ECC_LIMBS] = {0}, x[ECC_LIMBS] = {0}, fermat[ECC_LIMBS] = {0};
        M->mul(am, a.data(), M->rr, M);
        ecc_mod_pow_mont(x, am, e.data(), M->bits, M);
        M->mul(fermat, x, one, M);
        ASSERT_EQ(limbsHex(fermat), limbsHex(c.got.data())) << what << " a = " << limbsHex(a.data());
        if (M == &C->p) {
          // The field slot: a R in, a^-1 R out.
          ECC_FE fa, fr;
          memset(&fa, 0, sizeof fa);
          memcpy(fa.v, am, sizeof am);
          C->methods->f_inv(&fr, &fa, C);
          uint64_t back[ECC_LIMBS] = {0};
          M->mul(back, fr.v, one, M);
          ASSERT_EQ(limbsHex(fermat), limbsHex(back)) << what << " field slot, a = " << limbsHex(a.data());
          // In place.
          C->methods->f_inv(&fa, &fa, C);
          ASSERT_EQ(0, memcmp(fa.v, fr.v, sizeof(uint64_t) * size_t(M->limbs))) << what;
        } else {
          Limbs in = a;
          ecc_mod_inv(in.data(), in.data(), M);
          ASSERT_EQ(limbsHex(in.data()), limbsHex(c.got.data())) << what << " in place";
        }
        cases.push_back(c);
      }
    }
  }
  // Python's modular inverse on every case (0 for 0).
  std::ostringstream in;
  for (const Case& c : cases) in << limbsHex(c.M->m) << " " << limbsHex(c.a.data()) << "\n";
  const std::string data = in.str();
  const std::string script =
      "import sys\n"
      "for line in open(sys.argv[1]):\n"
      "    m, a = (int(x, 16) for x in line.split())\n"
      "    print('%096x' % (pow(a, -1, m) if a else 0))\n";
  const std::string got = qlcitest::runPython("inv", script, data);
  std::istringstream out(got);
  std::string line;
  size_t n = 0;
  for (; n < cases.size() && std::getline(out, line); ++n) {
    const Case& c = cases[n];
    ASSERT_EQ(line, limbsHex(c.got.data())) << c.what << " a = " << limbsHex(c.a.data());
  }
  EXPECT_EQ(cases.size(), n) << "python3 answered " << n << " of " << cases.size() << " inverses";
}

#ifdef QL_TEST_MEMCHECK
// The operand marked undefined for memcheck, which then reports every
// conditional jump and every memory address computed from it (the op trace
// of the curve tests cannot see inside an inversion). The test runs itself
// under valgrind with the probe switched on.
TEST(EccInv, DivisionStepsTakeNoBranchOrAddressFromTheOperand) {
  const char* kProbe = "QUELLON_EC_INV_PROBE";
  const ECC_CURVE* C = ecc_curve(4);
  ASSERT_NE(C, nullptr);
  if (std::getenv(kProbe)) {
    const uint64_t values[3][ECC_LIMBS] = {{0x123456789abcdef0ULL, 0xfedcba9876543210ULL, 0x0f0f0f0f0f0f0f0fULL, 7},
                                           {1},
                                           {0}};
    for (const auto& v : values) {
      uint64_t a[ECC_LIMBS], r[ECC_LIMBS] = {0};
      memcpy(a, v, sizeof a);
      ECC_FE x, y;
      memcpy(x.v, v, sizeof a);
      VALGRIND_MAKE_MEM_UNDEFINED(a, sizeof a);
      VALGRIND_MAKE_MEM_UNDEFINED(x.v, sizeof x.v);
      ecc_mod_inv(r, a, &C->n);
      C->methods->f_inv(&y, &x, C);
      VALGRIND_MAKE_MEM_DEFINED(r, sizeof r);
      VALGRIND_MAKE_MEM_DEFINED(y.v, sizeof y.v);
    }
    return;
  }
  if (access("/usr/bin/valgrind", X_OK) != 0) GTEST_SKIP() << "valgrind is not installed";
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  const std::string out =
      qlcitest::run(std::string(kProbe) + "=1 /usr/bin/valgrind -q --error-exitcode=3 '" + self +
                    "' --gtest_filter=EccInv.DivisionStepsTakeNoBranchOrAddressFromTheOperand 2>&1; echo exit=$?");
  EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;
  EXPECT_NE(std::string::npos, out.find("exit=0")) << out;
  EXPECT_EQ(std::string::npos, out.find("uninitialised")) << out;
}
#endif
