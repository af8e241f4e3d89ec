// Big-number arithmetic checked against Python's integers (a second,
// independent implementation) over operands of 1 to 130 words, plus the
// edge values the rest of the crypto core relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/BigNum.h"
#include "Crypto/BigNumExp.h"
#include "Crypto/BigNumExpPair.h"
#include "Crypto/BigNumNist.h"

namespace {

std::unique_ptr<ENUM> fresh() {
  std::unique_ptr<ENUM> p(new ENUM);
  std::memset(p.get(), 0xA5, sizeof(ENUM));  // garbage above len must not matter
  p->len = 0;
  p->sign = 0;
  return p;
}

// Hex text to ENUM without going through the routines under test.
std::unique_ptr<ENUM> fromHex(const std::string& text) {
  auto r = fresh();
  std::string s = text;
  r->sign = 0;
  if (!s.empty() && s[0] == '-') {
    r->sign = 1;
    s = s.substr(1);
  }
  int words = 0;
  for (int end = (int)s.size(); end > 0; end -= 8) {
    int start = end - 8 < 0 ? 0 : end - 8;
    r->data[words++] = (uint32_t)std::stoul(s.substr(start, end - start), nullptr, 16);
  }
  r->len = words;
  while (r->len > 0 && r->data[r->len - 1] == 0) --r->len;
  if (r->len == 0) r->sign = 0;
  return r;
}

std::string toHex(const ENUM* a) {
  int n = a->len;
  while (n > 0 && a->data[n - 1] == 0) --n;
  if (n == 0) return "0";
  char buf[16];
  std::string s;
  std::snprintf(buf, sizeof buf, "%x", a->data[n - 1]);
  s = buf;
  for (int i = n - 2; i >= 0; --i) {
    std::snprintf(buf, sizeof buf, "%08x", a->data[i]);
    s += buf;
  }
  return (a->sign ? "-" : "") + s;
}

// Normal form: len 0 or a non-zero top word (the one-word zero allowed).
bool normal(const ENUM* a) {
  return a->len == 0 || a->data[a->len - 1] != 0 || (a->len == 1 && a->data[0] == 0);
}

std::vector<std::vector<std::string>> oracleCases() {
  std::string cmd = std::string(QUELLON_PYTHON) + " " + QUELLON_SOURCE_DIR +
                    "/toolkit/crypto/src/Crypto/testdata/bignum_oracle.py";
  std::vector<std::vector<std::string>> cases;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return cases;
  std::string line;
  char buf[65536];
  while (std::fgets(buf, sizeof buf, f)) {
    line += buf;
    if (line.empty() || line.back() != '\n') continue;
    std::istringstream in(line);
    std::vector<std::string> parts;
    std::string p;
    while (in >> p) parts.push_back(p);
    if (!parts.empty()) cases.push_back(parts);
    line.clear();
  }
  pclose(f);
  return cases;
}

const std::vector<std::vector<std::string>>& cases() {
  static const auto c = oracleCases();
  return c;
}

// Runs every oracle line whose operation is in ops; the check returns the
// result text (or texts joined by a space) to compare.
template <typename F>
void runFamily(const std::vector<std::string>& ops, size_t results, F compute) {
  size_t seen = 0;
  for (const auto& c : cases()) {
    bool mine = false;
    for (const auto& o : ops) mine |= (c[0] == o);
    if (!mine) continue;
    ++seen;
    std::vector<std::string> inputs(c.begin() + 1, c.end() - results);
    std::string expected;
    for (size_t i = c.size() - results; i < c.size(); ++i) expected += (expected.empty() ? "" : " ") + c[i];
    std::string got = compute(c[0], inputs);
    std::string where = c[0];
    for (auto& in : inputs) where += " " + in.substr(0, 40);
    ASSERT_EQ(expected, got) << "case: " << where;
  }
  EXPECT_GT(seen, 0u) << "no oracle cases (is " << QUELLON_PYTHON << " available?)";
}

}  // namespace

TEST(BigNumOracle, AddSubMulSqrMatchPythonIntegers) {
  runFamily({"add", "sub", "mul", "sqr"}, 1, [](const std::string& op, const std::vector<std::string>& in) {
    auto a = fromHex(in[0]);
    auto r = fresh();
    int rc = 0;
    if (op == "sqr") {
      rc = C_Sqr(r.get(), a.get());
    } else {
      auto b = fromHex(in[1]);
      if (op == "add") rc = C_Add(r.get(), a.get(), b.get());
      if (op == "sub") rc = C_Sub(r.get(), a.get(), b.get());
      if (op == "mul") rc = C_Mul(r.get(), a.get(), b.get());
      // In-place forms must agree with the separate-record forms.
      if (op == "add") {
        auto a2 = fromHex(in[0]);
        C_Add(a2.get(), a2.get(), b.get());
        EXPECT_EQ(toHex(r.get()), toHex(a2.get())) << "in-place add";
      }
    }
    EXPECT_EQ(0, rc);
    EXPECT_TRUE(normal(r.get())) << op << " left a non-normal result";
    std::string s = toHex(r.get());
    // Zero products carry the XOR of the signs; compare magnitudes then.
    if (s == "-0") s = "0";
    return s;
  });
}

TEST(BigNumOracle, TruncatedDivisionMatchesPythonIntegers) {
  runFamily({"div"}, 2, [](const std::string&, const std::vector<std::string>& in) {
    auto a = fromHex(in[0]);
    auto m = fromHex(in[1]);
    auto q = fresh();
    auto r = fresh();
    EXPECT_EQ(1, C_Div(q.get(), r.get(), a.get(), m.get()));
    std::string qs = toHex(q.get()), rs = toHex(r.get());
    return qs + " " + rs;
  });
}

TEST(BigNumOracle, ModularHelpersMatchPythonIntegers) {
  runFamily({"mulmod", "submod", "modadd", "modsub", "modu32", "inv", "gcd"}, 1,
            [](const std::string& op, const std::vector<std::string>& in) {
              auto a = fromHex(in[0]);
              auto b = fromHex(in[1]);
              auto r = fresh();
              if (op == "modu32") {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%x", C_ModU32(a.get(), b->data[0]));
                return std::string(buf);
              }
              if (op == "inv") C_Inv(r.get(), a.get(), b.get());
              if (op == "gcd") C_GCD(r.get(), a.get(), b.get());
              if (in.size() > 2) {
                auto m = fromHex(in[2]);
                if (op == "mulmod") C_MulMod(r.get(), a.get(), b.get(), m.get());
                if (op == "submod") C_SubMod(r.get(), a.get(), b.get(), m.get());
                if (op == "modadd") C_Mod_Add(r.get(), a.get(), b.get(), m.get());
                if (op == "modsub") C_Mod_Sub(r.get(), a.get(), b.get(), m.get());
              }
              return toHex(r.get());
            });
}

TEST(BigNumOracle, ShiftsMatchPythonIntegers) {
  runFamily({"lsh", "rsh"}, 1, [](const std::string& op, const std::vector<std::string>& in) {
    auto a = fromHex(in[0]);
    int n = (int)std::stoul(in[1], nullptr, 16);
    auto r = fresh();
    if (op == "lsh") EXPECT_EQ(0, C_NUM_LShift(r.get(), a.get(), n));
    else C_NUM_RShift(r.get(), a.get(), n);
    std::string s = toHex(r.get());
    return s == "-0" ? std::string("0") : s;
  });
}

TEST(BigNumOracle, ExponentiationByBothPathsMatchesPythonPow) {
  runFamily({"expmod"}, 1, [](const std::string&, const std::vector<std::string>& in) {
    auto x = fromHex(in[0]);
    auto e = fromHex(in[1]);
    auto m = fromHex(in[2]);
    auto r = fresh();
    auto w = fresh();
    EXPECT_EQ(0, QLCI_C_ExpMod(r.get(), x.get(), e.get(), m.get()));
    EXPECT_EQ(0, QLCI_C_ExpMod_Window(w.get(), x.get(), e.get(), m.get()));
    EXPECT_EQ(toHex(r.get()), toHex(w.get())) << "window path differs";
    // The public-modulus entry, once filling its per-thread R^2 and once
    // reading it back.
    for (int pass = 0; pass < 2; ++pass) {
      auto p = fresh();
      EXPECT_EQ(0, QLCI_C_ExpModPublic(p.get(), x.get(), e.get(), m.get()));
      EXPECT_EQ(toHex(r.get()), toHex(p.get())) << "public-modulus path differs, pass " << pass;
    }
    return toHex(r.get());
  });
}

#ifdef QUELLON_TEST_HOOKS
TEST(BigNumOracle, PortableExponentiationMatchesPythonPow) {
  QLCI_BigNumTest_PortableOnly(1);
  runFamily({"expmod"}, 1, [](const std::string&, const std::vector<std::string>& in) {
    auto x = fromHex(in[0]);
    auto e = fromHex(in[1]);
    auto m = fromHex(in[2]);
    auto r = fresh();
    EXPECT_EQ(0, QLCI_C_ExpMod(r.get(), x.get(), e.get(), m.get()));
    return toHex(r.get());
  });
  QLCI_BigNumTest_PortableOnly(0);
}
#endif

// Consecutive exponentiation cases taken two at a time through the CRT pair
// entry (interleaved kernel where both moduli are odd and at most 1024 bits
// and the processor has IFMA, two single calls otherwise).
void checkPairs() {
  std::vector<const std::vector<std::string>*> exp;
  for (const auto& c : cases())
    if (c[0] == "expmod") exp.push_back(&c);
  ASSERT_GT(exp.size(), 1u) << "no oracle cases (is " << QUELLON_PYTHON << " available?)";
  for (size_t i = 0; i + 1 < exp.size(); ++i) {
    const auto& a = *exp[i];
    const auto& b = *exp[i + 1];
    auto x1 = fromHex(a[1]), e1 = fromHex(a[2]), m1 = fromHex(a[3]);
    auto x2 = fromHex(b[1]), e2 = fromHex(b[2]), m2 = fromHex(b[3]);
    auto r1 = fresh(), r2 = fresh();
    ASSERT_EQ(0, QLCI_C_ExpModAPair(r1.get(), x1.get(), e1.get(), m1.get(), r2.get(), x2.get(), e2.get(), m2.get()));
    EXPECT_EQ(a[4], toHex(r1.get())) << "first of pair: " << a[1].substr(0, 40) << " ^ " << a[2].substr(0, 40)
                                     << " mod " << a[3].substr(0, 40);
    EXPECT_EQ(b[4], toHex(r2.get())) << "second of pair: " << b[1].substr(0, 40) << " ^ " << b[2].substr(0, 40)
                                     << " mod " << b[3].substr(0, 40);
  }
}

TEST(BigNumOracle, ExponentiationInPairsMatchesPythonPow) { checkPairs(); }

#ifdef QUELLON_TEST_HOOKS
TEST(BigNumOracle, PortableExponentiationInPairsMatchesPythonPow) {
  QLCI_BigNumTest_PortableOnly(1);
  checkPairs();
  QLCI_BigNumTest_PortableOnly(0);
}

// The pairs on the MULX/ADX rows in lock step and on the IFMA kernel, each
// forced where the processor has it.
TEST(BigNumOracle, ExponentiationInPairsOnEachKernelMatchesPythonPow) {
  int ran = 0;
  for (QLCI_BigNumPath p : {QLCI_BIGNUM_PATH_MULX, QLCI_BIGNUM_PATH_IFMA}) {
    if (QLCI_BigNumTest_ForcePath(p)) {
      SCOPED_TRACE("path " + std::to_string(p));
      checkPairs();
      ++ran;
    }
    QLCI_BigNumTest_ForcePath(QLCI_BIGNUM_PATH_AUTO);
  }
  if (ran == 0) GTEST_SKIP() << "neither MULX/ADX nor IFMA on this processor";
}
#endif

TEST(BigNumOracle, NistReductionsMatchPythonIntegers) {
  runFamily({"nist160", "nist192", "nist224", "nist256", "nist384"}, 1,
            [](const std::string& op, const std::vector<std::string>& in) {
              auto a = fromHex(in[0]);
              auto r = fresh();
              int rc = -1;
              if (op == "nist160") rc = bignum_mod_P160(r.get(), a.get());
              if (op == "nist192") rc = bignum_mod_P192(r.get(), a.get());
              if (op == "nist224") rc = bignum_mod_P224(r.get(), a.get());
              if (op == "nist256") rc = bignum_mod_P256(r.get(), a.get());
              if (op == "nist384") rc = bignum_mod_P384(r.get(), a.get());
              EXPECT_EQ(0, rc);
              EXPECT_EQ(0, r->sign);
              return toHex(r.get());
            });
}

// ------------------------------------------------------------- edge values

TEST(BigNumEdges, BytesLoadAndStoreKeepTheirForms) {
  auto r = fresh();
  EXPECT_EQ(0, C_U8ToENUM(r.get(), nullptr, 0));
  EXPECT_EQ(0, r->len);
  const unsigned char b3[] = {0, 0, 1};
  C_U8ToENUM(r.get(), b3, 3);
  EXPECT_EQ(1, r->len);
  EXPECT_EQ(1u, r->data[0]);
  const unsigned char b5[] = {1, 2, 3, 4, 5};
  C_U8ToENUM(r.get(), b5, 5);
  EXPECT_EQ(2, r->len);
  EXPECT_EQ(1u, r->data[1]);
  EXPECT_EQ(0x02030405u, r->data[0]);

  unsigned char out[8] = {0};
  auto v = fromHex("ff");
  EXPECT_EQ(1, C_ENUMToU8(out, v.get()));
  EXPECT_EQ(0xFF, out[0]);
  EXPECT_EQ(4, C_ENUMToU8_RSA(out, v.get()));
  EXPECT_EQ(0, std::memcmp(out, "\x00\x00\x00\xff", 4));
  auto z = fresh();
  z->len = 1;
  z->data[0] = 0;
  EXPECT_EQ(0, C_ENUMToU8(out, z.get()));
}

TEST(BigNumEdges, LoaderRefusesInputLongerThanTheRecord) {
  std::vector<unsigned char> big(4 * ENUM_MAX_WORDS + 1, 0x11);
  auto r = fromHex("1234");
  EXPECT_EQ(ENUM_ERR_CAPACITY, C_U8ToENUM(r.get(), big.data(), (int)big.size()));
  EXPECT_EQ("1234", toHex(r.get())) << "refused load must leave the record as it was";
  EXPECT_EQ(0, C_U8ToENUM(r.get(), big.data(), 4 * ENUM_MAX_WORDS));
  EXPECT_EQ(ENUM_MAX_WORDS, r->len);
}

TEST(BigNumEdges, GrowingPastTheRecordIsRefused) {
  auto full = fresh();
  full->len = ENUM_MAX_WORDS;
  for (int i = 0; i < ENUM_MAX_WORDS; ++i) full->data[i] = 0xFFFFFFFF;
  auto one = fromHex("1");
  auto r = fromHex("77");
  EXPECT_EQ(ENUM_ERR_CAPACITY, C_Add(r.get(), full.get(), one.get()));
  EXPECT_EQ("77", toHex(r.get()));
  EXPECT_EQ(ENUM_ERR_CAPACITY, C_AddU32(full.get(), full.get(), 1));
  EXPECT_EQ(ENUM_MAX_WORDS, full->len);
  EXPECT_EQ(ENUM_ERR_CAPACITY, C_Mul(r.get(), full.get(), full.get()));
  EXPECT_EQ(ENUM_ERR_CAPACITY, C_Sqr(r.get(), full.get()));
  EXPECT_EQ(ENUM_ERR_CAPACITY, C_NUM_LShift(r.get(), full.get(), 1));
  EXPECT_EQ(ENUM_ERR_CAPACITY, C_NUM_LShift(r.get(), one.get(), 32 * ENUM_MAX_WORDS));
  EXPECT_EQ(ENUM_ERR_CAPACITY, C_NUM_BitSet(r.get(), 32 * ENUM_MAX_WORDS));
  EXPECT_EQ("77", toHex(r.get()));
  // A product that still fits at the limit is computed.
  auto half = fresh();
  half->len = 512;
  for (int i = 0; i < 512; ++i) half->data[i] = 0xFFFFFFFF;
  EXPECT_EQ(0, C_Sqr(r.get(), half.get()));
  EXPECT_EQ(1024, r->len);
  // Moduli whose products cannot fit are refused by the exponentiation.
  EXPECT_EQ(ENUM_ERR_CAPACITY, QLCI_C_ExpMod(r.get(), one.get(), one.get(), full.get()));
}

TEST(BigNumEdges, SignedAddSubAndWordHelpers) {
  struct Row {
    const char *op, *a, *b, *want;
  } rows[] = {
      {"add", "5", "-5", "0"},   {"sub", "3", "5", "-2"},        {"sub", "-3", "-5", "2"},
      {"add", "ffffffff", "1", "100000000"},
  };
  for (auto& row : rows) {
    auto a = fromHex(row.a), b = fromHex(row.b), r = fresh();
    if (std::string(row.op) == "add") C_Add(r.get(), a.get(), b.get());
    else C_Sub(r.get(), a.get(), b.get());
    EXPECT_EQ(row.want, toHex(r.get())) << row.op << " " << row.a << " " << row.b;
  }
  auto x = fromHex("ffffffffffffffff");
  x->data[2] = 0x12345;  // stale word above len
  C_AddU32(x.get(), x.get(), 1);
  EXPECT_EQ(3, x->len);
  EXPECT_EQ("10000000000000000", toHex(x.get()));
  auto r = fresh();
  auto zero = fresh();
  EXPECT_EQ(0, C_SubS32(r.get(), zero.get(), 3));
  EXPECT_EQ("-3", toHex(r.get()));
  auto ten = fromHex("a");
  EXPECT_EQ(0, C_SubS32(r.get(), ten.get(), -3));
  EXPECT_EQ("d", toHex(r.get()));
  EXPECT_EQ(-1, C_SubS32(r.get(), ten.get(), 200));
  // The one-word zero is accepted where the strict form used to be asserted.
  auto z1 = fromHex("0");
  z1->len = 1;
  z1->data[0] = 0;
  EXPECT_EQ(0, C_SubS32(r.get(), z1.get(), 5));
  EXPECT_EQ("-5", toHex(r.get()));
}

TEST(BigNumEdges, DivisionSignsAndZeroDivisor) {
  struct Row {
    const char *a, *m, *q, *r;
  } rows[] = {{"7", "-2", "-3", "1"}, {"-7", "2", "-3", "-1"}, {"3", "a", "0", "3"}};
  for (auto& row : rows) {
    auto a = fromHex(row.a), m = fromHex(row.m), q = fresh(), r = fresh();
    EXPECT_EQ(1, C_Div(q.get(), r.get(), a.get(), m.get()));
    EXPECT_EQ(row.q, toHex(q.get()));
    EXPECT_EQ(row.r, toHex(r.get()));
  }
  auto a = fromHex("7"), zero = fresh(), q = fromHex("55"), r = fromHex("66");
  EXPECT_EQ(0, C_Div(q.get(), r.get(), a.get(), zero.get()));
  EXPECT_EQ("55", toHex(q.get()));
  EXPECT_EQ("66", toHex(r.get()));
}

TEST(BigNumEdges, InverseGcdMaskShiftAndModuloWord) {
  auto r = fresh();
  auto three = fromHex("3"), seven = fromHex("7"), two = fromHex("2"), four = fromHex("4");
  C_Inv(r.get(), three.get(), seven.get());
  EXPECT_EQ("5", toHex(r.get()));
  C_Inv(r.get(), two.get(), four.get());
  EXPECT_EQ("0", toHex(r.get()));
  auto untouched = fromHex("99");
  auto m3 = fromHex("-3");
  C_Inv(untouched.get(), m3.get(), seven.get());
  EXPECT_EQ("99", toHex(untouched.get()));

  auto g48 = fromHex("30"), g18 = fromHex("12"), zero = fresh(), five = fromHex("5");
  C_GCD(r.get(), g48.get(), g18.get());
  EXPECT_EQ("6", toHex(r.get()));
  C_GCD(r.get(), zero.get(), five.get());
  EXPECT_EQ("5", toHex(r.get()));

  auto m = fromHex("1ff");
  EXPECT_EQ(1, C_NUM_MaskBit(m.get(), 8));
  EXPECT_EQ("ff", toHex(m.get()));
  EXPECT_EQ(0, C_NUM_MaskBit(m.get(), 64));

  auto two64 = fromHex("ffffffffffffffff");
  C_NUM_RShift(r.get(), two64.get(), 96);
  EXPECT_EQ(1, r->len);
  EXPECT_EQ(0u, r->data[0]);
  EXPECT_EQ(0, r->sign);

  auto v = fromHex("10000000000000005");
  unsigned __int128 big = ((unsigned __int128)1 << 64) + 5;
  EXPECT_EQ((uint32_t)(big % 38873), C_ModU32(v.get(), 38873));

  auto a2 = fromHex("2"), b5 = fromHex("5");
  C_Mod_Sub(r.get(), a2.get(), b5.get(), seven.get());
  EXPECT_EQ("4", toHex(r.get()));
}

TEST(BigNumEdges, ProductOfOneWordZeroIsTrimmed) {
  auto z = fromHex("0");
  z->len = 1;
  z->data[0] = 0;
  auto big = fromHex("123456789abcdef0123456789");
  auto r = fresh();
  C_Mul(r.get(), z.get(), big.get());
  EXPECT_TRUE(normal(r.get()));
  EXPECT_EQ(0, r->len);
  // Such a product fed to a curve reduction is an ordinary zero, not an abort.
  auto red = fresh();
  EXPECT_EQ(0, bignum_mod_P256(red.get(), r.get()));
  EXPECT_EQ("0", toHex(red.get()));
  auto untrimmed = fromHex("5");
  untrimmed->len = 6;
  for (int i = 1; i < 6; ++i) untrimmed->data[i] = 0;
  EXPECT_EQ(0, bignum_mod_P192(red.get(), untrimmed.get()));
  EXPECT_EQ("5", toHex(red.get()));
}

TEST(BigNumEdges, NistReductionRefusesLongOrNegativeInput) {
  auto r = fromHex("42");
  auto tooLong = fresh();
  tooLong->len = 17;
  for (int i = 0; i < 17; ++i) tooLong->data[i] = 1;
  EXPECT_EQ(-11, bignum_mod_P256(r.get(), tooLong.get()));
  auto neg = fromHex("-5");
  EXPECT_EQ(-11, bignum_mod_P384(r.get(), neg.get()));
  EXPECT_EQ("42", toHex(r.get()));
}

TEST(BigNumExp, ExponentZeroModulusOneAndSmallModuli) {
  auto r = fresh();
  auto x = fromHex("3"), zero = fresh(), one = fromHex("1"), seven = fromHex("7"), five = fromHex("5");
  EXPECT_EQ(0, QLCI_C_ExpMod(r.get(), x.get(), zero.get(), seven.get()));
  EXPECT_EQ("1", toHex(r.get()));
  EXPECT_EQ(0, QLCI_C_ExpMod(r.get(), x.get(), zero.get(), one.get()));
  EXPECT_EQ("0", toHex(r.get()));
  EXPECT_EQ(0, QLCI_C_ExpMod(r.get(), x.get(), five.get(), seven.get()));
  EXPECT_EQ("5", toHex(r.get()));
  EXPECT_EQ(0, QLCI_C_ExpMod(r.get(), x.get(), five.get(), one.get()));
  EXPECT_EQ("0", toHex(r.get()));
  auto m = fromHex("fffffffb");
  EXPECT_EQ(0, QLCI_C_ExpMod(r.get(), x.get(), five.get(), m.get()));
  EXPECT_EQ("f3", toHex(r.get()));
  EXPECT_EQ(ENUM_ERR_ARG, QLCI_C_ExpMod(r.get(), x.get(), five.get(), zero.get()));
}

TEST(BigNumExp, MontgomeryReductionIsExact) {
  // N = 2^64 - 59 (odd, top bit set); a = N * 2^64 - 1 and a with all-zero
  // low words.
  auto n = fromHex("ffffffffffffffc5");
  EN_MONT_CTX ctx;
  ASSERT_EQ(0, QLCI_EN_MONT_CTX_Set(&ctx, n.get()));
  EXPECT_EQ(64, ctx.ri);
  EXPECT_EQ(1u, (uint32_t)(ctx.ninv * n->data[0] + 1) == 0 ? 1u : 0u);
  unsigned __int128 N = ((unsigned __int128)1 << 64) - 59;
  auto a = fromHex("1234567800000000" "0000000000000000");
  auto r = fresh();
  ASSERT_EQ(0, QLCI_EN_MONT_Copy(r.get(), a.get(), &ctx));
  // a * R^-1 = 0x1234567800000000 exactly (a = that * 2^64).
  EXPECT_EQ("1234567800000000", toHex(r.get()));
  auto z = fresh();
  ASSERT_EQ(0, QLCI_EN_MONT_Copy(r.get(), z.get(), &ctx));
  EXPECT_EQ("0", toHex(r.get()));
  (void)N;
}

TEST(BigNumExp, BarrettProductMatchesDivision) {
  auto m = fromHex("c90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b139b22514a0879");
  auto a = fromHex("8e0a1c2b3d4f5a6b7c8d9eafb0c1d2e3f405162738495a6b7c8d9eafb0c1d2e3f40516");
  auto b = fromHex("71f2e3d4c5b6a798897a6b5c4d3e2f10010f1e2d3c4b5a69788796a5b4c3d2e1f0");
  auto t = fresh(), r = fresh(), want = fresh();
  int k = C_Reciprocal(t.get(), m.get());
  EXPECT_EQ(C_NUM_GetFilledBitNum(m.get()), k);
  EXPECT_EQ(1u, C_Reciprocal_Mod_Mul(r.get(), a.get(), b.get(), m.get(), t.get(), k));
  C_MulMod(want.get(), a.get(), b.get(), m.get());
  EXPECT_EQ(toHex(want.get()), toHex(r.get()));
}

TEST(BigNumExp, MontgomeryExpWithShortTopWordMatchesWindowPath) {
  // Odd moduli whose top word lacks its high bit, with even and odd word
  // counts: the engine's R differs from 2^ri and must be derived from the
  // word count, not from one more word.
  const char* moduli[] = {"100000001", "3b9aca07", "1d6329f1c35ca4bfabb9f5611",
                          "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed"};
  for (const char* mh : moduli) {
    auto m = fromHex(mh), x = fromHex("3"), e = fromHex("10001"), r = fresh(), w = fresh();
    EN_MONT_CTX* ctx = new EN_MONT_CTX;
    ASSERT_EQ(0, QLCI_EN_MONT_Exp(r.get(), x.get(), e.get(), m.get(), ctx));
    delete ctx;
    ASSERT_EQ(0, QLCI_C_ExpMod_Window(w.get(), x.get(), e.get(), m.get()));
    EXPECT_EQ(toHex(w.get()), toHex(r.get())) << "modulus " << mh;
  }
}

// The public-modulus entry keeps R^2 of a few moduli per thread: more
// moduli than it holds, taken in turns, a result written over its own base,
// and a base at or above the modulus all give the general path's answer.
TEST(BigNumExp, PublicModulusEntryAgreesAcrossItsCacheAndFallbacks) {
  std::vector<std::unique_ptr<ENUM>> moduli;
  std::string ones2048(512, 'f'), ones1024(256, 'f');
  for (const char* tail : {"d", "b", "7", "5", "3", "1"}) {
    moduli.push_back(fromHex(ones2048.substr(1) + tail));
    moduli.push_back(fromHex("c" + ones1024.substr(2) + tail));
  }
  moduli.push_back(fromHex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed"));
  auto e = fromHex("10001");
  for (int round = 0; round < 3; ++round) {
    for (const auto& m : moduli) {
      for (const char* xh : {"0", "1", "2", "123456789abcdef"}) {
        auto x = fromHex(xh), want = fresh(), got = fresh();
        ASSERT_EQ(0, QLCI_C_ExpMod(want.get(), x.get(), e.get(), m.get()));
        ASSERT_EQ(0, QLCI_C_ExpModPublic(got.get(), x.get(), e.get(), m.get()));
        EXPECT_EQ(toHex(want.get()), toHex(got.get())) << "round " << round << " x " << xh;
        // The result written over the base.
        ASSERT_EQ(0, QLCI_C_ExpModPublic(x.get(), x.get(), e.get(), m.get()));
        EXPECT_EQ(toHex(want.get()), toHex(x.get()));
      }
      // m - 1 and a base above m (reduced first, as the general path does).
      auto big = fresh();
      C_AddU32(big.get(), m.get(), 5);
      auto mm1 = fresh();
      C_SubU32(mm1.get(), m.get(), 1);
      for (const ENUM* x : {static_cast<const ENUM*>(big.get()), static_cast<const ENUM*>(mm1.get())}) {
        auto want = fresh(), got = fresh();
        ASSERT_EQ(0, QLCI_C_ExpMod(want.get(), x, e.get(), m.get()));
        ASSERT_EQ(0, QLCI_C_ExpModPublic(got.get(), x, e.get(), m.get()));
        EXPECT_EQ(toHex(want.get()), toHex(got.get()));
      }
    }
  }
}

TEST(BigNumEdges, ModularAdditionIntoTheModulusRecord) {
  // A result record may be any operand, the modulus included.
  auto a = fromHex("5"), b = fromHex("6"), m = fromHex("7");
  EXPECT_EQ(1, C_Mod_Add(m.get(), a.get(), b.get(), m.get()));
  EXPECT_EQ("4", toHex(m.get()));
}

// Tiny and even moduli on the public-modulus entry, and threads that take
// turns over more moduli than a thread's cache holds.
TEST(BigNumExp, PublicModulusEntryOnTinyEvenModuliAndThreads) {
  auto e = fromHex("10001"), e3 = fromHex("3");
  for (const char* mh : {"1", "3", "5", "2", "4", "6", "10000", "fffffffffffffffe", "ffffffffffffffff"}) {
    auto m = fromHex(mh);
    for (const char* xh : {"0", "1", "2"}) {
      auto x = fromHex(xh);
      for (const ENUM* ex : {static_cast<const ENUM*>(e.get()), static_cast<const ENUM*>(e3.get())}) {
        auto want = fresh(), got = fresh();
        int rw = QLCI_C_ExpMod(want.get(), x.get(), ex, m.get());
        EXPECT_EQ(rw, QLCI_C_ExpModPublic(got.get(), x.get(), ex, m.get())) << mh;
        EXPECT_EQ(toHex(want.get()), toHex(got.get())) << mh << " x " << xh;
      }
    }
  }
  std::vector<std::unique_ptr<ENUM>> moduli;
  for (const char* tail : {"d", "b", "7", "5", "3", "1"}) moduli.push_back(fromHex(std::string(255, 'f') + tail));
  std::vector<std::string> want;
  auto x = fromHex("123456789abcdef");
  for (const auto& m : moduli) {
    auto w = fresh();
    ASSERT_EQ(0, QLCI_C_ExpMod(w.get(), x.get(), e.get(), m.get()));
    want.push_back(toHex(w.get()));
  }
  std::atomic<int> bad{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < 6; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        const size_t j = size_t((i + t) % 6);
        auto got = fresh();
        if (QLCI_C_ExpModPublic(got.get(), x.get(), e.get(), moduli[j].get()) != 0 || toHex(got.get()) != want[j]) ++bad;
      }
    });
  for (auto& th : ts) th.join();
  EXPECT_EQ(0, bad.load());
}

TEST(BigNumExp, MontgomeryReductionRefusesAModulusBeyondTheRecord) {
  // A hand-filled context with a 600-word modulus: reducing a full-length
  // value would need more words than a record holds.
  EN_MONT_CTX* ctx = new EN_MONT_CTX;
  ctx->N.sign = 0;
  ctx->N.len = 600;
  for (int i = 0; i < 600; ++i) ctx->N.data[i] = 0xFFFFFFFF;
  ctx->ninv = 1;  // -N0^-1 mod 2^32 for N0 = 0xFFFFFFFF
  ctx->ri = 32 * 600;
  auto a = fresh();
  a->len = ENUM_MAX_WORDS;
  for (int i = 0; i < ENUM_MAX_WORDS; ++i) a->data[i] = 0xFFFFFFFF;
  auto r = fromHex("77");
  EXPECT_EQ(ENUM_ERR_CAPACITY, QLCI_EN_MONT_Copy(r.get(), a.get(), ctx));
  EXPECT_EQ("77", toHex(r.get()));
  delete ctx;
}
