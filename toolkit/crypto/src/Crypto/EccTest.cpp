// Point arithmetic and scalar multiplication on every curve: the base
// point, the order, slot 10 against slot 11 on edge and random scalars,
// refusals of uncovered scalars, and (test builds) one field-operation
// sequence for every secret scalar; the modular routines against big
// numbers.
#include <gtest/gtest.h>

#include <cstring>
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
