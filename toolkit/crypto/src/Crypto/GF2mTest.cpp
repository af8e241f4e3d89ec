// GF(2^m) routines checked against polynomial arithmetic on Python integers
// (testdata/gf2m_oracle.py) on both word-product paths, plus the zero forms,
// untrimmed operands, aliasing and refusals the curve code relies on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Crypto/GF2m.h"

namespace {

std::unique_ptr<ENUM> fresh() {
  std::unique_ptr<ENUM> p(new ENUM);
  std::memset(p.get(), 0xA5, sizeof(ENUM));  // garbage above len must not matter
  p->len = 0;
  p->sign = 0;
  return p;
}

std::unique_ptr<ENUM> fromHex(const std::string& s) {
  auto r = fresh();
  int words = 0;
  for (int end = (int)s.size(); end > 0; end -= 8) {
    const int start = end - 8 < 0 ? 0 : end - 8;
    r->data[words++] = (uint32_t)std::stoul(s.substr(start, end - start), nullptr, 16);
  }
  r->len = words;
  while (r->len > 0 && r->data[r->len - 1] == 0) --r->len;
  return r;
}

std::string toHex(const ENUM* a) {
  int n = a->len;
  while (n > 0 && a->data[n - 1] == 0) --n;
  if (n == 0) return "0";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", a->data[n - 1]);
  std::string s = buf;
  for (int i = n - 2; i >= 0; --i) {
    std::snprintf(buf, sizeof buf, "%08x", a->data[i]);
    s += buf;
  }
  return s;
}

// Results are trimmed: len 0 or a non-zero top word, sign 0.
bool trimmed(const ENUM* a) { return a->sign == 0 && (a->len == 0 || a->data[a->len - 1] != 0); }

std::vector<int32_t> parseList(const std::string& text) {
  std::vector<int32_t> v;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) v.push_back(std::stoi(item));
  return v;
}

std::vector<std::vector<std::string>> loadCases() {
  const std::string cmd = std::string(QUELLON_PYTHON) + " " + QUELLON_SOURCE_DIR +
                          "/toolkit/crypto/src/Crypto/testdata/gf2m_oracle.py";
  std::vector<std::vector<std::string>> cases;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return cases;
  std::string line;
  char buf[8192];
  while (std::fgets(buf, sizeof buf, f)) {
    line += buf;
    if (line.back() != '\n') continue;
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
  static const auto c = loadCases();
  return c;
}

struct Field {
  const char* name;
  std::vector<int32_t> list;
  int (*reduce)(ENUM*, const ENUM*);  // null: the generic reduction with list
};

const Field kFields[] = {
    {"163", {163, 7, 6, 3, 0}, gf2m_reduction_163},
    {"163b", {163, 8, 2, 1, 0}, nullptr},
    {"233", {233, 74, 0}, gf2m_reduction_233},
    {"283", {283, 12, 7, 5, 0}, gf2m_reduction_283},
};

int reduceIn(const Field& f, ENUM* r, const ENUM* a) {
  return f.reduce ? f.reduce(r, a) : gf2m_reduction(r, a, f.list.data());
}

std::unique_ptr<ENUM> fieldPoly(const Field& f) {
  auto p = fresh();
  p->len = 0;
  for (int32_t k : f.list) C_NUM_BitSet(p.get(), k);
  return p;
}

// Four limbs of a hex value of up to 256 bits, and back.
void toLimbs(uint64_t* r, const std::string& hex) {
  auto e = fromHex(hex);
  for (int i = 0; i < 4; ++i)
    r[i] = (2 * i < e->len ? e->data[2 * i] : 0) | (uint64_t)(2 * i + 1 < e->len ? e->data[2 * i + 1] : 0) << 32;
}
std::string limbsHex(const uint64_t* a) {
  auto e = fresh();
  for (int i = 0; i < 4; ++i) {
    e->data[2 * i] = (uint32_t)a[i];
    e->data[2 * i + 1] = (uint32_t)(a[i] >> 32);
  }
  e->len = 8;
  return toHex(e.get());
}

// The limb routines of GF(2^233), also against the record routines (the
// general product with the fixed reduction, the general inversion) on the
// same operands, and with the result written over an operand.
std::string computeLimb233(const std::vector<std::string>& c) {
  const std::string& op = c[0];
  const Field& f233 = kFields[2];
  uint64_t a[4], b[4], r[4];
  toLimbs(a, c[1]);
  auto ea = fromHex(c[1]), er = fresh();
  if (op == "limb233mul") {
    toLimbs(b, c[2]);
    auto eb = fromHex(c[2]);
    gf2m233_mul(r, a, b);
    gf2m_mult_fast(er.get(), ea.get(), eb.get());
    reduceIn(f233, er.get(), er.get());
    gf2m233_mul(b, a, b);
    EXPECT_EQ(limbsHex(r), limbsHex(b));
  } else if (op == "limb233sqr") {
    gf2m233_sqr(r, a);
    gf2m_sqr(er.get(), ea.get());
    reduceIn(f233, er.get(), er.get());
    gf2m233_mul(b, a, a);
    EXPECT_EQ(limbsHex(r), limbsHex(b));
    gf2m233_sqr(a, a);
    EXPECT_EQ(limbsHex(r), limbsHex(a));
  } else if (op == "limb233inv") {
    gf2m233_inv(r, a);
    auto fp = fieldPoly(f233);
    gf2m_inv_mod_element(er.get(), ea.get(), fp.get());
    gf2m233_inv(a, a);
    EXPECT_EQ(limbsHex(r), limbsHex(a));
  } else {
    ADD_FAILURE() << "unknown oracle operation " << op;
  }
  EXPECT_EQ(toHex(er.get()), limbsHex(r)) << op << ": the record routines give another value";
  return limbsHex(r);
}

// The checks of one oracle case; returns the result text(s) to compare.
std::string compute(const std::vector<std::string>& c) {
  const std::string& op = c[0];
  if (op == "mul1x1") {
    uint32_t hi = 0, lo = 0;
    bn_GF2m_mul_1x1(&hi, &lo, (uint32_t)std::stoul(c[1], nullptr, 16), (uint32_t)std::stoul(c[2], nullptr, 16));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", ((unsigned long long)hi << 32) | lo);
    return buf;
  }
  if (op == "mul") {
    auto a = fromHex(c[1]), b = fromHex(c[2]), r = fresh();
    EXPECT_EQ(0, gf2m_mult_fast(r.get(), a.get(), b.get()));
    EXPECT_TRUE(trimmed(r.get()));
    // The result may be either operand.
    auto a2 = fromHex(c[1]), b2 = fromHex(c[2]);
    EXPECT_EQ(0, gf2m_mult_fast(a2.get(), a2.get(), b.get()));
    EXPECT_EQ(0, gf2m_mult_fast(b2.get(), a.get(), b2.get()));
    EXPECT_EQ(toHex(r.get()), toHex(a2.get()));
    EXPECT_EQ(toHex(r.get()), toHex(b2.get()));
    return toHex(r.get());
  }
  if (op == "sqr") {
    auto a = fromHex(c[1]), r = fresh(), r2 = fresh(), r3 = fresh();
    EXPECT_EQ(0, gf2m_sqr(r.get(), a.get()));
    EXPECT_TRUE(trimmed(r.get()));
    EXPECT_EQ(0, gf2m_mult_fast(r2.get(), a.get(), a.get()));  // one record twice
    auto copy = fromHex(c[1]);
    EXPECT_EQ(0, gf2m_mult_fast(r3.get(), a.get(), copy.get()));  // two equal records
    EXPECT_EQ(toHex(r.get()), toHex(r2.get()));
    EXPECT_EQ(toHex(r.get()), toHex(r3.get()));
    EXPECT_EQ(0, gf2m_sqr(a.get(), a.get()));
    EXPECT_EQ(toHex(r.get()), toHex(a.get()));
    return toHex(r.get());
  }
  for (const Field& f : kFields) {
    const std::string n = f.name;
    if (op == "mulmod" + n) {
      auto a = fromHex(c[1]), b = fromHex(c[2]), r = fresh();
      gf2m_mult_fast(r.get(), a.get(), b.get());
      EXPECT_EQ(0, reduceIn(f, r.get(), r.get()));
      EXPECT_TRUE(trimmed(r.get()));
      return toHex(r.get());
    }
    if (op == "red" + n) {
      auto a = fromHex(c[1]), r = fresh();
      EXPECT_EQ(0, reduceIn(f, r.get(), a.get()));
      EXPECT_TRUE(trimmed(r.get()));
      EXPECT_EQ(c[1], toHex(a.get()));  // the operand is left as it was
      EXPECT_EQ(0, reduceIn(f, a.get(), a.get()));
      EXPECT_EQ(toHex(r.get()), toHex(a.get()));
      return toHex(r.get());
    }
    if (op == "inv" + n) {
      auto a = fromHex(c[1]), fp = fieldPoly(f), r = fresh();
      gf2m_inv_mod_element(r.get(), a.get(), fp.get());
      EXPECT_TRUE(trimmed(r.get()));
      // a * a^-1 = 1 in the field, and the inverse may overwrite a.
      auto p = fresh();
      gf2m_mult_fast(p.get(), r.get(), a.get());
      reduceIn(f, p.get(), p.get());
      EXPECT_EQ("1", toHex(p.get()));
      gf2m_inv_mod_element(a.get(), a.get(), fp.get());
      EXPECT_EQ(toHex(r.get()), toHex(a.get()));
      return toHex(r.get());
    }
  }
  if (op.rfind("limb233", 0) == 0) return computeLimb233(c);
  if (op == "invpoly") {
    auto fp = fromHex(c[1]), a = fromHex(c[2]), r = fresh();
    gf2m_inv_mod_element(r.get(), a.get(), fp.get());
    EXPECT_TRUE(trimmed(r.get()));
    return toHex(r.get());
  }
  if (op == "redlist") {
    const auto list = parseList(c[1]);
    auto a = fromHex(c[2]), r = fresh();
    EXPECT_EQ(0, gf2m_reduction(r.get(), a.get(), list.data()));
    EXPECT_TRUE(trimmed(r.get()));
    EXPECT_EQ(0, gf2m_reduction(a.get(), a.get(), list.data()));
    EXPECT_EQ(toHex(r.get()), toHex(a.get()));
    return toHex(r.get());
  }
  ADD_FAILURE() << "unknown oracle operation " << op;
  return "";
}

void runOracle() {
  ASSERT_GT(cases().size(), 500u) << "reference did not run (" << QUELLON_PYTHON << ")";
  for (const auto& c : cases()) {
    std::string where = c[0];
    for (size_t i = 1; i + 1 < c.size(); ++i) where += " " + c[i].substr(0, 48);
    EXPECT_EQ(c.back(), compute(c)) << where;
    if (::testing::Test::HasFailure()) return;
  }
}

struct ImplGuard {
  ~ImplGuard() { QLCI_GF2M_ForceImpl(QLCI_GF2M_IMPL_AUTO); }
};

}  // namespace

TEST(GF2mOracle, PortablePathMatchesPythonPolynomials) {
  ImplGuard g;
  ASSERT_EQ(QLCI_GF2M_IMPL_PORTABLE, QLCI_GF2M_ForceImpl(QLCI_GF2M_IMPL_PORTABLE));
  runOracle();
}

TEST(GF2mOracle, CarrylessMultiplyPathMatchesPythonPolynomials) {
  ImplGuard g;
  const QLCI_GF2M_Impl got = QLCI_GF2M_ForceImpl(QLCI_GF2M_IMPL_CLMUL);
  // Every x86-64 processor this service is built for has the instruction;
  // without it this run would only repeat the portable one.
#if defined(__x86_64__)
  ASSERT_EQ(QLCI_GF2M_IMPL_CLMUL, got);
#endif
  runOracle();
}

TEST(GF2m, EveryZeroFormGivesTrimmedZero) {
  const Field& f163 = kFields[0];
  auto fp = fieldPoly(f163);
  // len 0, the one-word zero and three zero words under len.
  for (int len : {0, 1, 3}) {
    for (auto impl : {QLCI_GF2M_IMPL_PORTABLE, QLCI_GF2M_IMPL_CLMUL}) {
      ImplGuard g;
      QLCI_GF2M_ForceImpl(impl);
      auto z = fresh();
      z->len = len;
      std::memset(z->data, 0, sizeof(uint32_t) * 4);
      auto x = fromHex("123456789abcdef"), r = fresh();
      SCOPED_TRACE(len);
      EXPECT_EQ(0, gf2m_add(r.get(), z.get(), z.get()));
      EXPECT_EQ(0, r->len);
      EXPECT_EQ(0, gf2m_add(r.get(), z.get(), x.get()));
      EXPECT_EQ("123456789abcdef", toHex(r.get()));
      EXPECT_TRUE(trimmed(r.get()));
      EXPECT_EQ(0, gf2m_sqr(r.get(), z.get()));
      EXPECT_EQ(0, r->len);
      EXPECT_EQ(0, gf2m_mult_fast(r.get(), z.get(), x.get()));
      EXPECT_EQ(0, r->len);
      EXPECT_EQ(0, gf2m_mult_fast(r.get(), x.get(), z.get()));
      EXPECT_EQ(0, r->len);
      for (auto red : {gf2m_reduction_163, gf2m_reduction_233, gf2m_reduction_283}) {
        r = fresh();
        EXPECT_EQ(0, red(r.get(), z.get()));
        EXPECT_EQ(0, r->len);
      }
      r = fresh();
      EXPECT_EQ(0, gf2m_reduction(r.get(), z.get(), f163.list.data()));
      EXPECT_EQ(0, r->len);
      r = fresh();
      gf2m_inv_mod_element(r.get(), z.get(), fp.get());  // no inverse: zero, no abort
      EXPECT_EQ(0, r->len);
    }
  }
}

TEST(GF2m, UntrimmedOperandsGiveTheTrimmedResults) {
  const Field& f233 = kFields[2];
  auto fp = fieldPoly(f233);
  auto a = fromHex("1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f"), b = fromHex("fedcba9876543210");
  auto ua = fromHex("1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f"), ub = fromHex("fedcba9876543210");
  for (int i = ua->len; i < 9; ++i) ua->data[i] = 0;
  for (int i = ub->len; i < 7; ++i) ub->data[i] = 0;
  ua->len = 9;
  ub->len = 7;
  auto want = fresh(), got = fresh();
  gf2m_add(want.get(), a.get(), b.get());
  gf2m_add(got.get(), ua.get(), ub.get());
  EXPECT_EQ(toHex(want.get()), toHex(got.get()));
  EXPECT_TRUE(trimmed(got.get()));
  gf2m_mult_fast(want.get(), a.get(), b.get());
  gf2m_mult_fast(got.get(), ua.get(), ub.get());
  EXPECT_EQ(toHex(want.get()), toHex(got.get()));
  EXPECT_TRUE(trimmed(got.get()));
  gf2m_sqr(want.get(), a.get());
  gf2m_sqr(got.get(), ua.get());
  EXPECT_EQ(toHex(want.get()), toHex(got.get()));
  gf2m_reduction_233(want.get(), a.get());
  gf2m_reduction_233(got.get(), ua.get());
  EXPECT_EQ(toHex(want.get()), toHex(got.get()));
  gf2m_inv_mod_element(want.get(), a.get(), fp.get());
  gf2m_inv_mod_element(got.get(), ua.get(), fp.get());
  EXPECT_EQ(toHex(want.get()), toHex(got.get()));
  EXPECT_NE("0", toHex(got.get()));
  // An untrimmed field polynomial names the same field.
  auto ufp = fieldPoly(f233);
  for (int i = ufp->len; i < 12; ++i) ufp->data[i] = 0;
  ufp->len = 12;
  gf2m_inv_mod_element(got.get(), a.get(), ufp.get());
  EXPECT_EQ(toHex(want.get()), toHex(got.get()));
}

TEST(GF2m, AddOfItselfIsTrimmedZero) {
  auto a = fromHex("7ffffffffffffffffffffffffffffffffffffffff");
  auto r = fresh();
  EXPECT_EQ(0, gf2m_add(r.get(), a.get(), a.get()));
  EXPECT_EQ(0, r->len);
  EXPECT_EQ(0, gf2m_add(a.get(), a.get(), a.get()));
  EXPECT_EQ(0, a->len);
}

TEST(GF2m, ListOfThePolynomialOneGivesZero) {
  const int32_t one[] = {0};
  auto a = fromHex("123456789"), r = fresh();
  EXPECT_EQ(0, gf2m_reduction(r.get(), a.get(), one));
  EXPECT_EQ("0", toHex(r.get()));
}

TEST(GF2m, MalformedListsAndOversizedResultsAreRefusedUntouched) {
  const int32_t notDecreasing[] = {163, 7, 8, 0};
  const int32_t negative[] = {163, -3, 0};
  const int32_t unterminated[] = {200, 190, 180, 170, 160, 150, 140, 130, 120, 110, 100, 90, 80, 70, 60, 50, 40};
  const int32_t tooLarge[] = {16384, 1, 0};
  auto a = fromHex("123456789abcdef0123"), r = fromHex("42");
  for (const int32_t* l : {notDecreasing, negative, unterminated, tooLarge}) {
    EXPECT_EQ(GF2M_ERR_ARG, gf2m_reduction(r.get(), a.get(), l));
    EXPECT_EQ("42", toHex(r.get()));
  }
  EXPECT_EQ(GF2M_ERR_ARG, gf2m_reduction(r.get(), a.get(), nullptr));

  auto big = fresh();
  big->len = 513;
  std::memset(big->data, 0x5A, sizeof(uint32_t) * 513);
  auto one = fromHex("1");
  EXPECT_EQ(ENUM_ERR_CAPACITY, gf2m_sqr(r.get(), big.get()));
  EXPECT_EQ(ENUM_ERR_CAPACITY, gf2m_mult_fast(r.get(), big.get(), big.get()));
  auto mid = fresh();
  mid->len = 512;
  std::memset(mid->data, 0x5A, sizeof(uint32_t) * 512);
  EXPECT_EQ(ENUM_ERR_CAPACITY, gf2m_mult_fast(r.get(), big.get(), mid.get()));
  EXPECT_EQ("42", toHex(r.get()));
  EXPECT_EQ(0, gf2m_mult_fast(r.get(), big.get(), one.get()));  // 513 + 1 words fit
  EXPECT_EQ(513, r->len);
}

TEST(GF2m, InverseOfNonFieldPolynomialsIsZero) {
  auto a = fromHex("5"), r = fromHex("42");
  for (const char* f : {"0", "1", "2", "100000000000000000000000000000000000000c8"}) {
    auto fp = fromHex(f);
    r = fromHex("42");
    gf2m_inv_mod_element(r.get(), a.get(), fp.get());
    EXPECT_EQ("0", toHex(r.get())) << f;
  }
}
