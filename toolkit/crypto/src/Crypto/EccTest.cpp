// Point arithmetic and scalar multiplication on every curve: the base
// point, the order, slot 10 against slot 11 on edge and random scalars,
// refusals of uncovered scalars, and (test builds) one field-operation
// sequence for every secret scalar; the modular routines against big
// numbers, P-256's also against Python's integers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Crypto/EcTestSupport.h"

using namespace ectest;

namespace {

const int kIds[] = {1, 2, 3, 4, 5, 6, 8, 9, 11, 12};

Num orderNum(const ECC_CURVE* C) {
  Num n;
  ecc_limbs_to_enum(n.get(), C->n.m, C->n.limbs);
  return n;
}

Num minus(const ENUM* a, uint32_t w) {
  Num r;
  C_SubU32(r.get(), a, w);
  return r;
}

Num randomBelow(const ECC_CURVE* C, qlcitest::Rng& rng) {
  Bytes b = rng.bytes(size_t(C->orderBytes));
  Num r;
  C_U8ToENUM(r.get(), b.data(), int(b.size()));
  Num n = orderNum(C);
  C_Mod(r.get(), r.get(), n.get());
  return r;
}

}  // namespace

TEST(Ecc, BaseIsOnTheCurveAndHasTheOrder) {
  for (int id : kIds) {
    const ECC_CURVE* C = ecc_curve(id);
    ASSERT_NE(C, nullptr) << id;
    EXPECT_EQ(1, ecc_point_on_curve(&C->G, C)) << id;
    EXPECT_EQ(1, ecdsa_check_pubkey(&C->G, C)) << id;
    Num n = orderNum(C);
    ECC_POINT R;
    ASSERT_EQ(0, C->methods->mul(&R, n.get(), &C->G, C));
    EXPECT_TRUE(R.infinity) << id;
    ASSERT_EQ(0, C->methods->fixed_mul(&R, n.get(), C));
    EXPECT_TRUE(R.infinity) << id;
  }
}

TEST(Ecc, UnknownCurveIdsHaveNoRecord) {
  for (int id : {0, 7, 10, 13, -1}) EXPECT_EQ(nullptr, ecc_curve(id)) << id;
  EXPECT_EQ(4, ecc_curve_id_for_character(39));
  EXPECT_EQ(4, ecc_curve_id_for_key_type(544));
  EXPECT_EQ(4, ecc_curve_id_for_key_type(574));
  EXPECT_EQ(12, ecc_curve_id_for_key_type(546));
  EXPECT_EQ(0, ecc_curve_id_for_character(42));
}

TEST(Ecc, VariablePointAndFixedBaseAgreeOnEdgeAndRandomScalars) {
  qlcitest::Rng rng(13);
  for (int id : kIds) {
    const ECC_CURVE* C = ecc_curve(id);
    Num n = orderNum(C);
    std::vector<Num> ks;
    ks.push_back(numHex("00"));
    ks.push_back(numHex("01"));
    ks.push_back(minus(n.get(), 1));
    ks.push_back(orderNum(C));
    ks.push_back(numHex("ffffffff"));
    if (id == 1) ks.push_back(minus(n.get(), 12345));  // 161 bits: beyond five 32-bit rows
    for (int i = 0; i < 4; ++i) ks.push_back(randomBelow(C, rng));
    for (auto& k : ks) {
      ECC_POINT a, b;
      ASSERT_EQ(0, C->methods->mul(&a, k.get(), &C->G, C));
      ASSERT_EQ(0, C->methods->fixed_mul(&b, k.get(), C));
      EXPECT_EQ(pointHex(a, C), pointHex(b, C)) << id << " k=" << numToHex(k.get(), C->orderBytes);
      // The public-scalar forms give the same point.
      uint64_t kl[ECC_LIMBS + 1] = {0};
      ASSERT_EQ(0, ecc_enum_to_limbs(kl, C->n.limbs, k.get()));
      ECC_POINT c, d;
      ecc_mul_public(&c, kl, &C->G, C);
      ecc_fixed_mul_public(&d, kl, C);
      C->methods->to_affine(&c, &c, C);
      C->methods->to_affine(&d, &d, C);
      EXPECT_EQ(pointHex(a, C), pointHex(c, C)) << id;
      EXPECT_EQ(pointHex(a, C), pointHex(d, C)) << id;
    }
    // k = 1 gives G; k = n - 1 gives -G.
    ECC_POINT one, last, negG;
    C->methods->fixed_mul(&one, ks[1].get(), C);
    EXPECT_EQ(pointHex(C->G, C), pointHex(one, C)) << id;
    C->methods->fixed_mul(&last, ks[2].get(), C);
    C->methods->neg(&negG, &C->G, C);
    EXPECT_EQ(pointHex(negG, C), pointHex(last, C)) << id;
  }
}

// Secret products on prime curves run signed 5-bit windows over a per-call
// table; the public form is the width-3 NAF. Both on G and on another
// point, for scalars at the window and table edges (digits 16 and -16, a
// borrow out of the top window, n - 2 whose last addition meets a
// doubling) and random ones.
TEST(Ecc, WindowedSecretProductMatchesTheNafOnEdgeScalars) {
  qlcitest::Rng rng(57);
  for (int id : {1, 2, 3, 4, 12}) {
    const ECC_CURVE* C = ecc_curve(id);
    Num n = orderNum(C);
    std::vector<Num> ks;
    for (const char* h : {"00", "01", "02", "0f", "10", "11", "1f", "20", "21", "3f", "0210", "ffffffff"})
      ks.push_back(numHex(h));
    for (uint32_t d : {1u, 2u, 3u, 16u, 17u, 31u, 32u, 33u}) ks.push_back(minus(n.get(), d));
    // 2^(bits - 1) and 2^(bits - 1) - 1: only the top bit, then none of it.
    Num top;
    C_NUM_BitSet(top.get(), C->n.bits - 1);
    ks.push_back(minus(top.get(), 1));
    ks.push_back(std::move(top));
    for (int i = 0; i < 6; ++i) ks.push_back(randomBelow(C, rng));
    // A second point, 7 G, affine.
    ECC_POINT P;
    ASSERT_EQ(0, C->methods->fixed_mul(&P, numHex("07").get(), C));
    for (const ECC_POINT* base : {&C->G, static_cast<const ECC_POINT*>(&P)}) {
      for (auto& k : ks) {
        uint64_t kl[ECC_LIMBS + 1] = {0};
        ASSERT_EQ(0, ecc_enum_to_limbs(kl, C->n.limbs, k.get()));
        ECC_POINT a, b;
        ecc_mul_secret(&a, kl, base, C);
        ecc_mul_public(&b, kl, base, C);
        C->methods->to_affine(&b, &b, C);
        EXPECT_EQ(pointHex(b, C), pointHex(a, C)) << id << " k=" << numToHex(k.get(), C->orderBytes);
      }
    }
  }
}

// The variable-point slot takes any scalar below 2^(bits of n), also those
// at or above n, and a point at infinity: the windowed product gives
// (k mod n) P, and infinity for infinity.
TEST(Ecc, WindowedSecretProductTakesScalarsFromNUpAndInfinity) {
  for (int id : {1, 2, 3, 4, 12}) {
    const ECC_CURVE* C = ecc_curve(id);
    Num n = orderNum(C);
    Num top;
    C_NUM_BitSet(top.get(), C->n.bits);
    Num all = minus(top.get(), 1);  // 2^bits - 1
    std::vector<Num> ks;
    for (uint32_t d : {0u, 1u, 2u, 16u, 17u, 32u, 33u}) {
      Num k;
      C_AddU32(k.get(), n.get(), d);
      if (C_NUM_UComp(k.get(), all.get()) <= 0) ks.push_back(std::move(k));
    }
    ks.push_back(std::move(all));
    for (auto& k : ks) {
      Num km;
      C_Mod(km.get(), k.get(), n.get());
      uint64_t kl[ECC_LIMBS + 1] = {0}, kml[ECC_LIMBS + 1] = {0};
      ASSERT_EQ(0, ecc_enum_to_limbs(kl, C->n.limbs, k.get()));
      ASSERT_EQ(0, ecc_enum_to_limbs(kml, C->n.limbs, km.get()));
      ECC_POINT a, b;
      ecc_mul_secret(&a, kl, &C->G, C);
      ecc_mul_public(&b, kml, &C->G, C);
      C->methods->to_affine(&b, &b, C);
      EXPECT_EQ(pointHex(b, C), pointHex(a, C)) << id << " k=" << numToHex(k.get(), C->orderBytes + 1);
    }
    ECC_POINT inf, r;
    ecc_set_infinity(&inf);
    uint64_t kl[ECC_LIMBS + 1] = {5};
    ecc_mul_secret(&r, kl, &inf, C);
    EXPECT_EQ(1, ecc_is_infinity(&r)) << id;
  }
}

// Verification's double-base product u1 G + u2 Q against the two products
// of the NAF path added afterwards: edge and random scalars, Q = G and
// Q = -G (whose digits cancel or meet equal points along the chain), and a
// point unrelated to G's table.
TEST(Ecc, DoubleBaseProductMatchesTheSumOfSingleProducts) {
  qlcitest::Rng rng(257);
  for (int id : kIds) {
    const ECC_CURVE* C = ecc_curve(id);
    Num n = orderNum(C);
    std::vector<Num> ks;
    for (const char* h : {"00", "01", "02", "03", "7f", "ff", "0101"}) ks.push_back(numHex(h));
    for (uint32_t d : {1u, 2u, 127u}) ks.push_back(minus(n.get(), d));
    for (int i = 0; i < 3; ++i) ks.push_back(randomBelow(C, rng));
    ECC_POINT negG, P;
    C->methods->neg(&negG, &C->G, C);
    ASSERT_EQ(0, C->methods->fixed_mul(&P, randomBelow(C, rng).get(), C));
    const ECC_POINT* qs[] = {&C->G, &negG, &P};
    auto limbs = [&](const Num& k, uint64_t* kl) {
      memset(kl, 0, sizeof(uint64_t) * (ECC_LIMBS + 1));
      return ecc_enum_to_limbs(kl, C->n.limbs, k.get()) == 0;
    };
    for (const ECC_POINT* Q : qs) {
      for (size_t i = 0; i < ks.size(); ++i) {
        // Every u1 with u2 = u1 (the sum cancels for -G), u2 = n - u1 (the
        // sum cancels for G) and one more scalar of the list.
        Num nk;
        C_Mod_Sub(nk.get(), n.get(), ks[i].get(), n.get());
        const Num* u2s[] = {&ks[i], &nk, &ks[(i * 5 + 3) % ks.size()]};
        for (const Num* u2 : u2s) {
          uint64_t a[ECC_LIMBS + 1], b[ECC_LIMBS + 1];
          ASSERT_TRUE(limbs(ks[i], a));
          ASSERT_TRUE(limbs(*u2, b));
          ECC_POINT R, A, B, S;
          ecc_mul2_public(&R, a, b, Q, C);
          C->methods->to_affine(&R, &R, C);
          ecc_mul_public(&A, a, &C->G, C);
          ecc_mul_public(&B, b, Q, C);
          C->methods->to_affine(&A, &A, C);
          C->methods->to_affine(&B, &B, C);
          C->methods->add(&S, &A, &B, C);
          C->methods->to_affine(&S, &S, C);
          EXPECT_EQ(pointHex(S, C), pointHex(R, C)) << id << " u1=" << numToHex(ks[i].get(), C->orderBytes)
                                                    << " u2=" << numToHex(u2->get(), C->orderBytes);
        }
      }
    }
    // Q at infinity: u1 G alone.
    ECC_POINT inf, R, A;
    ecc_set_infinity(&inf);
    uint64_t a[ECC_LIMBS + 1], b[ECC_LIMBS + 1];
    ASSERT_TRUE(limbs(ks.back(), a));
    ASSERT_TRUE(limbs(ks[4], b));
    ecc_mul2_public(&R, a, b, &inf, C);
    ecc_mul_public(&A, a, &C->G, C);
    C->methods->to_affine(&R, &R, C);
    C->methods->to_affine(&A, &A, C);
    EXPECT_EQ(pointHex(A, C), pointHex(R, C)) << id;
  }
}

TEST(Ecc, SlotsRefuseScalarsTheyDoNotCover) {
  for (int id : kIds) {
    const ECC_CURVE* C = ecc_curve(id);
    ECC_POINT R;
    Num big;
    C_NUM_BitSet(big.get(), C->n.bits);  // one bit longer than n
    EXPECT_EQ(ECC_ERR_SCALAR, C->methods->mul(&R, big.get(), &C->G, C)) << id;
    EXPECT_EQ(ECC_ERR_SCALAR, C->methods->fixed_mul(&R, big.get(), C)) << id;
    Num neg = numHex("05");
    neg->sign = 1;
    EXPECT_EQ(ECC_ERR_SCALAR, C->methods->fixed_mul(&R, neg.get(), C)) << id;
    // Every zero form is zero (no assertion, no refusal).
    Num z1, z0;
    z1->len = 1;
    z0->len = 0;
    ASSERT_EQ(0, C->methods->mul(&R, z1.get(), &C->G, C));
    EXPECT_TRUE(R.infinity);
    ASSERT_EQ(0, C->methods->fixed_mul(&R, z0.get(), C));
    EXPECT_TRUE(R.infinity);
  }
}

TEST(Ecc, AdditionCasesAtInfinityAndOpposites) {
  for (int id : kIds) {
    const ECC_CURVE* C = ecc_curve(id);
    const ECC_METHOD* M = C->methods;
    ECC_POINT inf, R, negG, twoG, twoG2;
    M->set_inf(&inf);
    M->add(&R, &inf, &C->G, C);
    EXPECT_EQ(pointHex(C->G, C), pointHex(R, C)) << id;
    ECC_POINT Gj = C->G;
    M->add(&R, &Gj, &inf, C);
    EXPECT_EQ(pointHex(C->G, C), pointHex(R, C)) << id;
    M->add(&R, &inf, &inf, C);
    EXPECT_TRUE(M->is_inf(&R));
    M->neg(&negG, &C->G, C);
    M->add(&R, &Gj, &negG, C);
    EXPECT_TRUE(M->is_inf(&R)) << id;
    M->add(&twoG, &Gj, &C->G, C);  // the doubling case of the addition
    M->dbl(&twoG2, &Gj, C);
    M->to_affine(&twoG, &twoG, C);
    M->to_affine(&twoG2, &twoG2, C);
    EXPECT_EQ(pointHex(twoG, C), pointHex(twoG2, C)) << id;
    ECC_POINT P = C->G;  // in place
    M->dbl(&P, &P, C);
    M->to_affine(&P, &P, C);
    EXPECT_EQ(pointHex(twoG2, C), pointHex(P, C)) << id;
  }
}

TEST(Ecc, BinaryCurvesFourthRootAndPointOfOrderTwo) {
  for (int id : {5, 6, 8, 9, 11}) {
    const ECC_CURVE* C = ecc_curve(id);
    const ECC_METHOD* M = C->methods;
    ECC_FE c4 = C->c;
    M->f_sqr(&c4, &c4, C);
    M->f_sqr(&c4, &c4, C);
    EXPECT_EQ(0, memcmp(c4.v, C->b.v, sizeof(c4.v))) << id;
    // (0, sqrt(b)) has order two: its double is infinity.
    ECC_POINT T;
    memset(&T, 0, sizeof(T));
    T.y = C->b;
    for (int i = 0; i < C->fieldBits - 1; ++i) M->f_sqr(&T.y, &T.y, C);
    T.z = C->one;
    EXPECT_EQ(1, ecc_point_on_curve(&T, C)) << id;
    ECC_POINT R;
    M->dbl(&R, &T, C);
    EXPECT_TRUE(R.infinity) << id;
    EXPECT_EQ(0, ecdsa_check_pubkey(&T, C)) << id;
  }
}

#ifdef QUELLON_TEST_HOOKS
TEST(Ecc, SecretScalarsRunOneFieldOperationSequence) {
  qlcitest::Rng rng(7);
  for (int id : kIds) {
    const ECC_CURVE* C = ecc_curve(id);
    Num n = orderNum(C);
    Num ks[3] = {numHex("01"), minus(n.get(), 1), randomBelow(C, rng)};
    uint64_t fixedDigest = 0, varDigest = 0;
    for (int i = 0; i < 3; ++i) {
      ECC_POINT R;
      QLCI_ECTest_TraceOps(1);
      C->methods->fixed_mul(&R, ks[i].get(), C);
      uint64_t f = QLCI_ECTest_OpDigest();
      QLCI_ECTest_TraceOps(1);
      C->methods->mul(&R, ks[i].get(), &C->G, C);
      uint64_t v = QLCI_ECTest_OpDigest();
      QLCI_ECTest_TraceOps(0);
      if (i == 0) {
        fixedDigest = f;
        varDigest = v;
      }
      EXPECT_EQ(fixedDigest, f) << id << " scalar " << i;
      EXPECT_EQ(varDigest, v) << id << " scalar " << i;
    }
  }
}
#endif

#ifdef QUELLON_TEST_HOOKS
// The windowed product's table is built per point: peers other than G (as
// an agreement gets them) still give one operation sequence for every
// secret scalar.
TEST(Ecc, WindowedSecretProductRunsOneSequenceForAnyPeer) {
  qlcitest::Rng rng(571);
  for (int id : {1, 2, 3, 4, 12}) {
    const ECC_CURVE* C = ecc_curve(id);
    Num n = orderNum(C);
    std::vector<ECC_POINT> peers(3);
    peers[0] = C->G;
    ASSERT_EQ(0, C->methods->fixed_mul(&peers[1], numHex("07").get(), C));
    ASSERT_EQ(0, C->methods->fixed_mul(&peers[2], randomBelow(C, rng).get(), C));
    Num ks[3] = {numHex("01"), minus(n.get(), 1), randomBelow(C, rng)};
    uint64_t first = 0;
    bool have = false;
    for (const ECC_POINT& P : peers) {
      for (auto& k : ks) {
        ECC_POINT R;
        QLCI_ECTest_TraceOps(1);
        C->methods->mul(&R, k.get(), &P, C);
        const uint64_t d = QLCI_ECTest_OpDigest();
        QLCI_ECTest_TraceOps(0);
        if (!have) first = d, have = true;
        EXPECT_EQ(first, d) << id;
      }
    }
  }
}
#endif

#ifdef QUELLON_TEST_HOOKS
// P-256's field product has rows by MULX/ADX and rows without; both give
// the same value on edge operands (carries through every limb, results
// next to p) and random ones.
TEST(Ecc, P256ProductRowsAgreeWithAndWithoutMulx) {
  const ECC_CURVE* C = ecc_curve(4);
  const ECC_MODN* M = &C->p;
  qlcitest::Rng rng(0x256);
  std::vector<std::vector<uint64_t>> ops = {{0, 0, 0, 0},
                                            {1, 0, 0, 0},
                                            {~0ull, 0, 0, 0},
                                            {~0ull, ~0ull, ~0ull, 0},
                                            {M->m[0] - 1, M->m[1], M->m[2], M->m[3]},
                                            {M->m[0] - 2, M->m[1], M->m[2], M->m[3]},
                                            {~0ull, ~0ull, ~0ull, M->m[3] - 1},
                                            {0, 0, 0, M->m[3] - 1}};
  for (int i = 0; i < 24; ++i) {
    Bytes b = rng.bytes(32);
    std::vector<uint64_t> v(4, 0);
    for (int j = 0; j < 32; ++j) v[size_t(j / 8)] |= uint64_t(b[size_t(j)]) << (8 * (j % 8));
    if (ecc_limbs_below(v.data(), M)) ops.push_back(v);
  }
  for (const auto& a : ops) {
    uint64_t fast[ECC_LIMBS] = {0}, plain[ECC_LIMBS] = {0};
    M->sqr(fast, a.data(), M);
    QLCI_ECTest_PortableP256(1);
    M->sqr(plain, a.data(), M);
    QLCI_ECTest_PortableP256(0);
    ASSERT_EQ(0, memcmp(fast, plain, sizeof(fast))) << "square";
    for (const auto& b : ops) {
      M->mul(fast, a.data(), b.data(), M);
      QLCI_ECTest_PortableP256(1);
      M->mul(plain, a.data(), b.data(), M);
      QLCI_ECTest_PortableP256(0);
      ASSERT_EQ(0, memcmp(fast, plain, sizeof(fast)));
    }
  }
  // The point formulas are built once per product routine: a secret
  // product (doublings, mixed and full additions) and a public double-base
  // one agree coordinate for coordinate.
  ECC_POINT Q;
  ASSERT_EQ(0, C->methods->fixed_mul(&Q, numHex("5eed").get(), C));
  const uint64_t u1[ECC_LIMBS + 1] = {0x0123456789abcdefULL, 0xfedcba9876543210ULL, 0x5a5a5a5a5a5a5a5aULL,
                                      0x7fffffff00000001ULL};
  const uint64_t u2[ECC_LIMBS + 1] = {0xc0ffee0011223344ULL, 0x8000000000000000ULL, 0xffffffffffffffffULL,
                                      0x00000000ffffffffULL};
  ECC_POINT S[2], V[2];
  for (int portable = 0; portable < 2; ++portable) {
    QLCI_ECTest_PortableP256(portable);
    ecc_mul_secret(&S[portable], u1, &Q, C);
    ecc_mul2_public(&V[portable], u1, u2, &Q, C);
  }
  QLCI_ECTest_PortableP256(0);
  auto same = [](const ECC_POINT& a, const ECC_POINT& b) {
    return a.infinity == b.infinity && !memcmp(a.x.v, b.x.v, 32) && !memcmp(a.y.v, b.y.v, 32) &&
           !memcmp(a.z.v, b.z.v, 32);
  };
  EXPECT_TRUE(same(S[0], S[1])) << "secret product";
  EXPECT_TRUE(same(V[0], V[1])) << "double-base product";
}
#endif

// P-256's Montgomery square and product (by MULX where the processor has
// it, and, in test builds, without) against Python's integers, a^2 / 2^256
// and a b / 2^256 mod p, on values next to 0, p and 2^256 and random ones.
TEST(Ecc, P256SquareAndProductMatchPythonIntegers) {
  const ECC_MODN* M = &ecc_curve(4)->p;
  auto limbs = [](const std::string& hex) {
    std::vector<uint64_t> v(ECC_LIMBS, 0);
    for (int i = 0; i < 4; ++i) v[size_t(3 - i)] = std::stoull(hex.substr(size_t(16 * i), 16), nullptr, 16);
    return v;
  };
  auto hex = [](const uint64_t* v) {
    char buf[65];
    std::snprintf(buf, sizeof buf, "%016llx%016llx%016llx%016llx", (unsigned long long)v[3],
                  (unsigned long long)v[2], (unsigned long long)v[1], (unsigned long long)v[0]);
    return std::string(buf);
  };
  // p = ffffffff00000001 0 00000000ffffffff ffffffffffffffff; 2^256 - 1 - p
  // and p less it sit next to the carries of the reduction.
  std::vector<std::string> ops = {std::string(64, '0'),
                                  std::string(63, '0') + "1",
                                  std::string(63, '0') + "2",
                                  "ffffffff00000001000000000000000000000000fffffffffffffffffffffffe",
                                  "ffffffff00000001000000000000000000000000fffffffffffffffffffffffd",
                                  "00000000fffffffeffffffffffffffffffffffff000000000000000000000000",
                                  "fffffffe00000002000000000000000000000001ffffffffffffffffffffffff",
                                  "7fffffff80000000800000000000000000000000800000000000000000000000",
                                  "8000000000000000000000000000000000000000000000000000000000000000",
                                  "0000000000000000ffffffffffffffffffffffffffffffffffffffffffffffff",
                                  "ffffffff00000000ffffffffffffffffffffffffffffffffffffffffffffffff"};
  qlcitest::Rng rng(0x5256);
  for (int i = 0; i < 8; ++i) {
    Bytes b = rng.bytes(32);
    b[0] &= 0x7f;  // below 2^255 < p
    ops.push_back(qlcitest::toHex(b));
  }
  std::string args;
  for (const auto& o : ops) args += " " + o;
  const std::string script =
      "import sys\n"
      "p=2**256-2**224+2**192+2**96-1\n"
      "ri=pow(2,-256,p)\n"
      "v=[int(a,16) for a in sys.argv[1:]]\n"
      "for i,a in enumerate(v):\n"
      "  print('%064x %064x'%(a*a*ri%p, a*v[(i+1)%len(v)]*ri%p))\n";
  const std::string path = qlcitest::tempPath("p256sq.py");
  qlcitest::writeFile(path, Bytes(script.begin(), script.end()));
  const std::string got = qlcitest::run(std::string(QUELLON_PYTHON) + " " + path + args);
  std::remove(path.c_str());
  ASSERT_EQ(got.size(), ops.size() * 130) << "python3 is needed";
  for (int portable = 0; portable < 2; ++portable) {
#ifdef QUELLON_TEST_HOOKS
    QLCI_ECTest_PortableP256(portable);
#else
    if (portable) break;
#endif
    for (size_t i = 0; i < ops.size(); ++i) {
      const std::vector<uint64_t> a = limbs(ops[i]), b = limbs(ops[(i + 1) % ops.size()]);
      ASSERT_TRUE(ecc_limbs_below(a.data(), M)) << ops[i];
      uint64_t sq[ECC_LIMBS] = {0}, pr[ECC_LIMBS] = {0};
      M->sqr(sq, a.data(), M);
      M->mul(pr, a.data(), b.data(), M);
      EXPECT_EQ(got.substr(130 * i, 64), hex(sq)) << ops[i] << " portable " << portable;
      EXPECT_EQ(got.substr(130 * i + 65, 64), hex(pr)) << ops[i] << " portable " << portable;
    }
  }
#ifdef QUELLON_TEST_HOOKS
  QLCI_ECTest_PortableP256(0);
#endif
}

// The modular routines of every field and order (P-256's are written out
// for x86-64) against the general big-number arithmetic, on operands that
// stress the carries and the final corrections: 0, 1, 2, m - 1, m - 2,
// (m + 1) / 2, limbs of all ones, and random values.
TEST(Ecc, ModularRoutinesMatchBigNumbersOnEdgeOperands) {
  qlcitest::Rng rng(0x5eed13);
  for (int id : kIds) {
    const ECC_CURVE* C = ecc_curve(id);
    ASSERT_NE(C, nullptr);
    const ECC_MODN* mods[2] = {&C->n, C->binary ? nullptr : &C->p};
    for (const ECC_MODN* M : mods) {
      if (!M) continue;
      const int L = M->limbs;
      std::vector<std::vector<uint64_t>> ops;
      auto add = [&](std::vector<uint64_t> v) {
        v.resize(ECC_LIMBS, 0);
        if (ecc_limbs_below(v.data(), M)) ops.push_back(v);
      };
      std::vector<uint64_t> m(M->m, M->m + L);
      add({0});
      add({1});
      add({2});
      for (uint64_t d : {1, 2}) {
        std::vector<uint64_t> v = m;
        v[0] -= d;  // m is odd and above 2: no borrow
        add(v);
      }
      std::vector<uint64_t> half = m;
      for (int i = 0; i < L; ++i) half[i] = (m[i] >> 1) | (i + 1 < L ? m[i + 1] << 63 : 0);
      half[0] += 1;
      add(half);
      for (int i = 0; i < L; ++i) {
        std::vector<uint64_t> v(L, 0);
        v[i] = ~(uint64_t)0;
        add(v);
        std::vector<uint64_t> w = m;
        w[i] = 0;
        add(w);
      }
      for (int r = 0; r < 12; ++r) {
        Bytes b = rng.bytes(size_t(8 * L));
        std::vector<uint64_t> v(L, 0);
        for (int i = 0; i < 8 * L; ++i) v[i / 8] |= uint64_t(b[size_t(i)]) << (8 * (i % 8));
        add(v);
      }
      Num mod;
      ecc_limbs_to_enum(mod.get(), M->m, L);
      for (const auto& a : ops) {
        Num A;
        ecc_limbs_to_enum(A.get(), a.data(), L);
        // The square through the Montgomery squaring.
        uint64_t am[ECC_LIMBS] = {0}, sq[ECC_LIMBS] = {0}, got[ECC_LIMBS] = {0}, one[ECC_LIMBS] = {1};
        M->mul(am, a.data(), M->rr, M);
        M->sqr(sq, am, M);
        M->mul(got, sq, one, M);
        Num want, G;
        C_MulMod(want.get(), A.get(), A.get(), mod.get());
        ecc_limbs_to_enum(G.get(), got, L);
        EXPECT_EQ(C_NUM_Comp(G.get(), want.get()), 0) << "curve " << id << " square";
        for (const auto& b : ops) {
          Num B;
          ecc_limbs_to_enum(B.get(), b.data(), L);
          uint64_t r[ECC_LIMBS] = {0};
          ecc_mod_mul(r, a.data(), b.data(), M);
          C_MulMod(want.get(), A.get(), B.get(), mod.get());
          ecc_limbs_to_enum(G.get(), r, L);
          EXPECT_EQ(C_NUM_Comp(G.get(), want.get()), 0) << "curve " << id << " product";
          ecc_mod_add(r, a.data(), b.data(), M);
          C_Mod_Add(want.get(), A.get(), B.get(), mod.get());
          ecc_limbs_to_enum(G.get(), r, L);
          EXPECT_EQ(C_NUM_Comp(G.get(), want.get()), 0) << "curve " << id << " sum";
          ecc_mod_sub(r, a.data(), b.data(), M);
          C_Mod_Sub(want.get(), A.get(), B.get(), mod.get());
          ecc_limbs_to_enum(G.get(), r, L);
          EXPECT_EQ(C_NUM_Comp(G.get(), want.get()), 0) << "curve " << id << " difference";
        }
      }
    }
  }
}

namespace {

Num limbsNum(const uint64_t* a, int L) {
  Num n;
  ecc_limbs_to_enum(n.get(), a, L);
  return n;
}

// Limbs of a non-negative number that fits; false otherwise.
bool numLimbs(uint64_t* r, const Num& a, int L) {
  for (int i = 0; i < ECC_LIMBS; ++i) r[i] = 0;
  return a.get()->sign == 0 && ecc_enum_to_limbs(r, L, a.get()) == 0;
}

Num mulMod(const Num& a, const Num& b, const Num& m) {
  Num r;
  C_MulMod(r.get(), a.get(), b.get(), m.get());
  return r;
}

// A value below M: uniform half the time, otherwise built from limbs that
// stress the carries (zero, all ones, M's own limbs and their neighbours,
// short values), reduced when it lands at or above M.
void operandBelow(uint64_t* v, const ECC_MODN* M, qlcitest::Rng& rng) {
  const int L = M->limbs;
  for (int i = 0; i < ECC_LIMBS; ++i) v[i] = 0;
  for (int i = 0; i < L; ++i) {
    uint64_t w = rng.next();
    switch (rng.below(8)) {
      case 0: w = 0; break;
      case 1: w = ~(uint64_t)0; break;
      case 2: w = M->m[i]; break;
      case 3: w = M->m[i] - 1; break;
      case 4: w = M->m[i] + 1; break;
      case 5: w >>= rng.below(64); break;
      default: break;
    }
    v[i] = w;
  }
  if (rng.below(2)) {
    for (int i = 0; i < L; ++i) v[i] = rng.next();
  }
  if (!ecc_limbs_below(v, M)) {
    Num x = limbsNum(v, L), m = limbsNum(M->m, L);
    C_Mod(x.get(), x.get(), m.get());
    numLimbs(v, x, L);
  }
}

}  // namespace

// The modular routines on many random operand pairs and on operands built
// to put each final correction at its edge, against the big-number
// arithmetic: sums in [m, 2^(64 L)) and past 2^(64 L); Montgomery products
// and squares whose unreduced result lies in [m, 2^(64 L)) (a b = c 2^(64 L)
// mod m with c below 2^(64 L) - m, and the square of m - c 2^(32 L)); first
// factors of any 64 L bits times rr, as the scalar loader takes them;
// results written over either operand; inversions modulo n and p.
TEST(Ecc, ModularRoutinesMatchBigNumbersOnRandomAndBoundaryOperands) {
  qlcitest::Rng rng(0xd1ff5eed);
  for (int id : kIds) {
    const ECC_CURVE* C = ecc_curve(id);
    ASSERT_NE(C, nullptr);
    const ECC_MODN* mods[2] = {&C->n, C->binary ? nullptr : &C->p};
    for (const ECC_MODN* M : mods) {
      if (!M) continue;
      const int L = M->limbs;
      const std::string what = "curve " + std::to_string(id) + (M == &C->n ? " n" : " p");
      const Num m = limbsNum(M->m, L), R = limbsNum(M->one, L);
      Num Rinv;
      C_Inv(Rinv.get(), R.get(), m.get());
      // 2^(64 L) - m: the room above m that a value of L limbs still has.
      uint64_t top[ECC_LIMBS + 1] = {0};
      top[L] = 1;
      Num full, gap;
      ecc_limbs_to_enum(full.get(), top, L + 1);
      C_Sub(gap.get(), full.get(), m.get());
      const int gapBits = C_NUM_GetFilledBitNum(gap.get());
      auto below = [&](const Num& bound) {
        Bytes b = rng.bytes(size_t(8 * L));
        Num x;
        C_U8ToENUM(x.get(), b.data(), int(b.size()));
        C_Mod(x.get(), x.get(), bound.get());
        return x;
      };
      auto expectLimbs = [&](const uint64_t* got, const Num& want, const char* op) {
        Num g = limbsNum(got, L);
        EXPECT_EQ(C_NUM_Comp(g.get(), want.get()), 0) << what << " " << op;
        return C_NUM_Comp(g.get(), want.get()) == 0;
      };
      // The P-256 routines (assembly on x86-64) get the most pairs.
      const int pairs = id == 4 ? 8000 : 600;
      int failures = 0;
      for (int i = 0; i < pairs && failures < 10; ++i) {
        uint64_t a[ECC_LIMBS], b[ECC_LIMBS], r[ECC_LIMBS];
        operandBelow(a, M, rng);
        operandBelow(b, M, rng);
        const Num A = limbsNum(a, L), B = limbsNum(b, L);
        Num want;
        C_Mod_Add(want.get(), A.get(), B.get(), m.get());
        M->add(r, a, b, M);
        bool ok = expectLimbs(r, want, "sum");
        memcpy(r, a, sizeof r);
        M->add(r, r, b, M);
        ok &= expectLimbs(r, want, "sum over a");
        C_Mod_Sub(want.get(), A.get(), B.get(), m.get());
        M->sub(r, a, b, M);
        ok &= expectLimbs(r, want, "difference");
        memcpy(r, b, sizeof r);
        M->sub(r, a, r, M);
        ok &= expectLimbs(r, want, "difference over b");
        want = mulMod(mulMod(A, B, m), Rinv, m);
        M->mul(r, a, b, M);
        ok &= expectLimbs(r, want, "Montgomery product");
        memcpy(r, b, sizeof r);
        M->mul(r, a, r, M);
        ok &= expectLimbs(r, want, "Montgomery product over b");
        want = mulMod(mulMod(A, A, m), Rinv, m);
        M->sqr(r, a, M);
        ok &= expectLimbs(r, want, "Montgomery square");
        memcpy(r, a, sizeof r);
        M->sqr(r, r, M);
        ok &= expectLimbs(r, want, "Montgomery square over a");
        if (!ok) ++failures;
      }
      for (int i = 0; i < pairs / 4 && failures < 10; ++i) {
        uint64_t a[ECC_LIMBS], b[ECC_LIMBS], r[ECC_LIMBS];
        bool ok = true;
        // A sum just at or above m, or past 2^(64 L).
        const Num e = below(gap);
        Num s;
        C_Add(s.get(), (i % 2 ? full : m).get(), e.get());
        operandBelow(a, M, rng);
        const Num A = limbsNum(a, L);
        Num B;
        C_Sub(B.get(), s.get(), A.get());
        if (numLimbs(b, B, L) && ecc_limbs_below(b, M)) {
          Num want;
          C_Mod_Add(want.get(), A.get(), B.get(), m.get());
          M->add(r, a, b, M);
          ok &= expectLimbs(r, want, "sum at the edge");
        }
        // A product a b = c 2^(64 L) mod m with c in the room above m.
        if (!ecc_limbs_is_zero(a, L)) {
          const Num c = below(C_NUM_Comp(gap.get(), m.get()) < 0 ? gap : m);
          Num Ainv;
          C_Inv(Ainv.get(), A.get(), m.get());
          const Num Bm = mulMod(mulMod(c, R, m), Ainv, m);
          EXPECT_TRUE(numLimbs(b, Bm, L));
          M->mul(r, a, b, M);
          ok &= expectLimbs(r, c, "Montgomery product at the edge");
        }
        // The square of m - c 2^(32 L) is c^2 2^(64 L) mod m, with c^2 in the room above m.
        {
          Bytes cb = rng.bytes(size_t(8 * L));
          Num raw, c;
          C_U8ToENUM(raw.get(), cb.data(), int(cb.size()));
          C_NUM_RShift(c.get(), raw.get(), 64 * L - (gapBits - 1) / 2);
          Num sh, x;
          C_NUM_LShift(sh.get(), c.get(), 32 * L);
          C_Mod(sh.get(), sh.get(), m.get());
          C_Mod_Sub(x.get(), m.get(), sh.get(), m.get());
          EXPECT_TRUE(numLimbs(a, x, L));
          Num want;
          C_Mul(want.get(), c.get(), c.get());
          C_Mod(want.get(), want.get(), m.get());
          M->sqr(r, a, M);
          ok &= expectLimbs(r, want, "Montgomery square at the edge");
          M->mul(r, a, a, M);
          ok &= expectLimbs(r, want, "Montgomery product of equal factors at the edge");
        }
        // Any first factor of L limbs times rr: a 2^(64 L) mod m.
        for (int j = 0; j < L; ++j) a[j] = rng.below(3) ? rng.next() : ~(uint64_t)0;
        for (int j = L; j < ECC_LIMBS; ++j) a[j] = 0;
        M->mul(r, a, M->rr, M);
        ok &= expectLimbs(r, mulMod(limbsNum(a, L), R, m), "unreduced factor times rr");
        if (!ok) ++failures;
      }
      // Inversions: 0 gives 0.
      for (int i = 0; i < 40; ++i) {
        uint64_t a[ECC_LIMBS], r[ECC_LIMBS];
        operandBelow(a, M, rng);
        if (i == 0) memset(a, 0, sizeof a);
        if (i == 1) a[0] = 1, memset(a + 1, 0, sizeof(uint64_t) * (ECC_LIMBS - 1));
        if (i == 2) memcpy(a, M->m, sizeof a), a[0] -= 1;
        const Num A = limbsNum(a, L);
        Num want;
        if (i != 0) C_Inv(want.get(), A.get(), m.get());
        if (M == &C->n) {
          ecc_mod_inv(r, a, M);
          expectLimbs(r, want, "inverse");
        } else {
          // Field elements in Montgomery form through the curve's slot.
          ECC_FE x, y;
          memset(&x, 0, sizeof x);
          M->mul(x.v, a, M->rr, M);
          C->methods->f_inv(&y, &x, C);
          uint64_t one[ECC_LIMBS] = {1};
          M->mul(r, y.v, one, M);
          expectLimbs(r, want, "field inverse");
        }
      }
    }
  }
}
