// Point arithmetic and scalar multiplication on every curve: the base
// point, the order, slot 10 against slot 11 on edge and random scalars,
// refusals of uncovered scalars, and (test builds) one field-operation
// sequence for every secret scalar.
#include <gtest/gtest.h>

#include <cstring>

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
