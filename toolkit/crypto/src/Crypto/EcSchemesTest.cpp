// The EC schemes' own rules: range checks of r and s, the refusals of
// decompression, EC-KCDSA and the raw primitive round trips with scalars
// above the order, the generator set-up, and 20 threads on every curve at
// once matching one thread's results.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Crypto/EcTestSupport.h"
#include "Crypto/ecdh.h"
#include "Crypto/eckcdsa.h"
#include "QLCrypto/AsymmetricContext.h"
#include "QLCrypto/QLCryptoErrors.h"

using namespace ectest;

namespace {

const int kIds[] = {1, 2, 3, 4, 5, 6, 8, 9, 11, 12};

Num orderPlus(const ECC_CURVE* C, int delta) {
  Num n;
  ecc_limbs_to_enum(n.get(), C->n.m, C->n.limbs);
  Num r;
  if (delta >= 0)
    C_AddU32(r.get(), n.get(), uint32_t(delta));
  else
    C_SubU32(r.get(), n.get(), uint32_t(-delta));
  return r;
}

}  // namespace

TEST(EcSchemes, VerificationRefusesROrSOutsideOneToNMinusOne) {
  for (int id : kIds) {
    const ECC_CURVE* C = ecc_curve(id);
    Drbg drbg(C);
    Num d, r, s;
    ECC_POINT Q;
    ASSERT_EQ(0, ecdsa_keygen(d.get(), &Q, C, &drbg.ctx));
    Bytes dg(32, 0x5a);
    ASSERT_EQ(0, ecdsa_sign(r.get(), s.get(), dg.data(), 32, d.get(), C, &drbg.ctx, 0));
    ASSERT_EQ(0, ecdsa_verify(r.get(), s.get(), dg.data(), 32, &Q, C));
    Num zero = numHex("00"), n = orderPlus(C, 0), n1 = orderPlus(C, 1);
    EXPECT_EQ(1, ecdsa_verify(zero.get(), s.get(), dg.data(), 32, &Q, C)) << id;
    EXPECT_EQ(1, ecdsa_verify(n.get(), s.get(), dg.data(), 32, &Q, C)) << id;
    EXPECT_EQ(1, ecdsa_verify(n1.get(), s.get(), dg.data(), 32, &Q, C)) << id;
    EXPECT_EQ(2, ecdsa_verify(r.get(), zero.get(), dg.data(), 32, &Q, C)) << id;
    EXPECT_EQ(2, ecdsa_verify(r.get(), n.get(), dg.data(), 32, &Q, C)) << id;
    // r + n (same residue) must not pass as r.
    Num rn;
    C_Add(rn.get(), r.get(), n.get());
    EXPECT_EQ(1, ecdsa_verify(rn.get(), s.get(), dg.data(), 32, &Q, C)) << id;
    // A private key of n (0 mod n) is refused; n + d signs as d.
    Num r2, s2;
    EXPECT_EQ(QLC_ERR_ASYM_PRIVKEY, ecdsa_sign(r2.get(), s2.get(), dg.data(), 32, n.get(), C, &drbg.ctx, 0));
    Num dn;
    C_Add(dn.get(), d.get(), n.get());
    ASSERT_EQ(0, ecdsa_sign(r2.get(), s2.get(), dg.data(), 32, dn.get(), C, &drbg.ctx, 0));
    EXPECT_EQ(0, ecdsa_verify(r2.get(), s2.get(), dg.data(), 32, &Q, C)) << id;
  }
}

TEST(EcSchemes, DecompressionRefusesWhatIsNoPoint) {
  const ECC_CURVE* C = ecc_curve(4);
  Bytes y(32);
  Bytes xy(64);
  ecc_point_to_bytes(xy.data(), &C->G, C);
  Bytes gx(xy.begin(), xy.begin() + 32);
  EXPECT_EQ(1, ecdsa_decompress_bytes(2, gx.data(), 32, y.data(), C));
  EXPECT_EQ(0, y[31] & 1);
  EXPECT_EQ(1, ecdsa_decompress_bytes(3, gx.data(), 32, y.data(), C));
  EXPECT_EQ(1, y[31] & 1);
  EXPECT_EQ(0, ecdsa_decompress_bytes(4, gx.data(), 32, y.data(), C));  // form 4 is not compressed
  EXPECT_EQ(0, ecdsa_decompress_bytes(0, gx.data(), 32, y.data(), C));
  Bytes p = qlcitest::fromHex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
  EXPECT_EQ(0, ecdsa_decompress_bytes(2, p.data(), 32, y.data(), C));  // x = p
  Bytes ff(32, 0xff);
  EXPECT_EQ(0, ecdsa_decompress_bytes(2, ff.data(), 32, y.data(), C));  // x > p
  // x with no square root on the right side: about half of all x.
  int refused = 0;
  for (int i = 1; i < 20; ++i) {
    Bytes x(32, 0);
    x[31] = uint8_t(i);
    refused += ecdsa_decompress_bytes(2, x.data(), 32, y.data(), C) == 0;
  }
  EXPECT_GT(refused, 3);
  // Only P-256 is decompressed.
  const ECC_CURVE* C224 = ecc_curve(3);
  Bytes x224(28, 1);
  EXPECT_EQ(0, ecdsa_decompress_bytes(2, x224.data(), 28, y.data(), C224));
}

TEST(EcSchemes, PointsWithCoordinatesOutsideTheFieldAreRefused) {
  for (int id : kIds) {
    const ECC_CURVE* C = ecc_curve(id);
    Bytes xy(size_t(2 * C->fieldBytes));
    ecc_point_to_bytes(xy.data(), &C->G, C);
    ECC_POINT Q;
    ASSERT_EQ(1, ecc_point_from_bytes(&Q, xy.data(), int(xy.size()), C));
    Bytes bad = xy;
    if (C->binary) {
      bad[size_t(C->fieldBytes)] |= 0x80;  // y bit at or above m
    } else {
      // y + p as the field length allows: all ones is at least p.
      std::fill(bad.begin() + C->fieldBytes, bad.end(), 0xff);
    }
    EXPECT_EQ(0, ecc_point_from_bytes(&Q, bad.data(), int(bad.size()), C)) << id;
    EXPECT_EQ(0, ecc_point_from_bytes(&Q, xy.data(), int(xy.size()) - 1, C)) << id;
  }
}

TEST(EcSchemes, EcKcdsaSignsAndVerifiesWithEveryHashOnEveryCurve) {
  for (int id : kIds) {
    const ECC_CURVE* C = ecc_curve(id);
    Drbg drbg(C);
    Num d;
    ECC_POINT Q, Q2;
    ASSERT_EQ(0, eckcdsa_keygen(d.get(), &Q, C, &drbg.ctx));
    ASSERT_EQ(0, eckcdsa_keygenY(d.get(), &Q2, C));
    EXPECT_EQ(pointHex(Q, C), pointHex(Q2, C));
    EXPECT_EQ(1, ecdsa_check_pubkey(&Q, C));
    for (int h : {220, 221, 222, 223, 230, 231}) {
      const int hl = eckcdsa_hash_length(h);
      Bytes hv(size_t(hl), 0xff);  // r XOR h mostly above n: reduced, never overflows
      hv[1] = uint8_t(id);
      Bytes r(static_cast<size_t>(hl));
      Num s;
      ASSERT_EQ(0, eckcdsa_sign(r.data(), s.get(), hv.data(), hl, d.get(), C, &drbg.ctx, h, 0)) << id << " " << h;
      EXPECT_EQ(0, eckcdsa_verify(r.data(), s.get(), hv.data(), hl, &Q, C, h)) << id << " " << h;
      Bytes r2 = r;
      r2[0] ^= 1;
      EXPECT_EQ(1, eckcdsa_verify(r2.data(), s.get(), hv.data(), hl, &Q, C, h));
      Num sn;
      C_Add(sn.get(), s.get(), orderPlus(C, 0).get());  // s + n: same residue, refused
      EXPECT_EQ(1, eckcdsa_verify(r.data(), sn.get(), hv.data(), hl, &Q, C, h));
      Num zero = numHex("00");
      EXPECT_EQ(1, eckcdsa_verify(r.data(), zero.get(), hv.data(), hl, &Q, C, h));
      EXPECT_EQ(1, eckcdsa_verify(r.data(), s.get(), hv.data(), hl - 1, &Q, C, h));
    }
    Bytes r(16), hv(16);
    Num s;
    EXPECT_EQ(QLC_ERR_SIG_UNSUPPORTED, eckcdsa_sign(r.data(), s.get(), hv.data(), 16, d.get(), C, &drbg.ctx, 210, 0));
    EXPECT_EQ(1, eckcdsa_verify(r.data(), s.get(), hv.data(), 16, &Q, C, 210));
  }
}

TEST(EcSchemes, RawPrimitiveRoundTripsInputsLongerThanTheOrder) {
  for (int id : kIds) {
    const ECC_CURVE* C = ecc_curve(id);
    Drbg drbg(C);
    Num d, r, s;
    ECC_POINT Q;
    ASSERT_EQ(0, ecdsa_keygen(d.get(), &Q, C, &drbg.ctx));
    Bytes data(100, 0xee);
    ASSERT_EQ(0, ecdsa_encrypt(r.get(), s.get(), data.data(), 100, d.get(), C, &drbg.ctx));
    EXPECT_EQ(0, ecdsa_decrypt(r.get(), s.get(), data.data(), 100, &Q, C)) << id;
    data[99] ^= 1;
    EXPECT_EQ(4, ecdsa_decrypt(r.get(), s.get(), data.data(), 100, &Q, C)) << id;
  }
}

#ifdef QUELLON_TEST_HOOKS
TEST(EcSchemes, TestModeNonceIsFixedOnlyWhenAskedFor) {
  const ECC_CURVE* C = ecc_curve(4);
  Drbg drbg(C);
  Num d = numHex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
  Bytes dg(32, 1);
  Num r1, s1, r2, s2, r3, s3;
  ASSERT_EQ(0, ecdsa_sign(r1.get(), s1.get(), dg.data(), 32, d.get(), C, &drbg.ctx, 1));
  ASSERT_EQ(0, ecdsa_sign(r2.get(), s2.get(), dg.data(), 32, d.get(), C, &drbg.ctx, 1));
  ASSERT_EQ(0, ecdsa_sign(r3.get(), s3.get(), dg.data(), 32, d.get(), C, &drbg.ctx, 0));
  EXPECT_EQ(numToHex(r1.get(), 32), numToHex(r2.get(), 32));
  EXPECT_NE(numToHex(r1.get(), 32), numToHex(r3.get(), 32));
  // The fixed nonce is QLCI_EC_TestK: r = x(kG) mod n.
  Num k;
  C_U8ToENUM(k.get(), QLCI_EC_TestK, QLCI_EC_TEST_K_LEN);
  ECC_POINT R;
  C->methods->fixed_mul(&R, k.get(), C);
  EXPECT_EQ(pointHex(R, C).substr(0, 64), numToHex(r1.get(), 32));
}
#endif

TEST(EcSchemes, GeneratorSetUpGivesDistinctScalarsInRange) {
  for (int id : {1, 12}) {
    const ECC_CURVE* C = ecc_curve(id);
    DRBG_CTX a, b;
    ASSERT_EQ(0, QLCI_EC_SeedDrbg(&a, C));
    ASSERT_EQ(0, QLCI_EC_SeedDrbg(&b, C));
    EXPECT_EQ(256, a.strength);
    EXPECT_EQ(id == 12 ? 48 : 32, a.entropyLen);
    uint64_t ka[ECC_LIMBS + 1], kb[ECC_LIMBS + 1];
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(0, QLCI_EC_RandomScalar(ka, C, &a));
      ASSERT_EQ(0, QLCI_EC_RandomScalar(kb, C, &b));
      EXPECT_NE(0, memcmp(ka, kb, sizeof ka));
      EXPECT_EQ(0u, ecc_limbs_is_zero(ka, C->n.limbs));
      EXPECT_EQ(1, ecc_limbs_below(ka, &C->n));
    }
    QLCI_DRBG_CTX_QLCI_SecureZeroMemory(&a);
    QLCI_DRBG_CTX_QLCI_SecureZeroMemory(&b);
    // A generator that was never set up delivers nothing.
    DRBG_CTX none;
    memset(&none, 0, sizeof none);
    EXPECT_NE(0, QLCI_EC_RandomScalar(ka, C, &none));
    Num d;
    ECC_POINT Q;
    EXPECT_NE(0, ecdsa_keygen(d.get(), &Q, C, &none));
  }
}

// Every curve's work from 20 threads at once gives what one thread gives.
TEST(EcSchemes, TwentyThreadsMatchOneThread) {
  struct Case {
    int id;
    Num d;
    ECC_POINT Q;
    Num r, s;
    Bytes z;
  };
  std::vector<Case> cases;
  for (int id : kIds) {
    const ECC_CURVE* C = ecc_curve(id);
    Case c;
    c.id = id;
    Drbg drbg(C);
    ecdsa_keygen(c.d.get(), &c.Q, C, &drbg.ctx);
    cases.push_back(std::move(c));
  }
  Bytes dg(48, 0x33);
  // One thread's signatures (verified) and shared secrets with G.
  for (auto& c : cases) {
    const ECC_CURVE* C = ecc_curve(c.id);
    Drbg drbg(C);
    ASSERT_EQ(0, ecdsa_sign(c.r.get(), c.s.get(), dg.data(), 48, c.d.get(), C, &drbg.ctx, 0));
    c.z.resize(size_t(C->fieldBytes));
    ASSERT_EQ(0, ecdh_shared_x(c.z.data(), c.d.get(), &C->G, C));
  }
  std::vector<int> failures(20, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 20; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round) {
        for (auto& c : cases) {
          const ECC_CURVE* C = ecc_curve(c.id);
          DRBG_CTX drbg;
          if (QLCI_EC_SeedDrbg(&drbg, C)) ++failures[t];
          Num r, s;
          if (ecdsa_sign(r.get(), s.get(), dg.data(), 48, c.d.get(), C, &drbg, 0)) ++failures[t];
          if (ecdsa_verify(r.get(), s.get(), dg.data(), 48, &c.Q, C)) ++failures[t];
          if (ecdsa_verify(c.r.get(), c.s.get(), dg.data(), 48, &c.Q, C)) ++failures[t];
          Bytes z(size_t(C->fieldBytes));
          if (ecdh_shared_x(z.data(), c.d.get(), &C->G, C) || z != c.z) ++failures[t];
          QLCI_DRBG_CTX_QLCI_SecureZeroMemory(&drbg);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 20; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
}

// The EC key record is wiped whole, lengths included, whatever the lengths
// claim (a loader that failed half-way leaves bytes behind a length of 0).
TEST(EcSchemes, KeyRecordDestroyWipesBothAreas) {
  QLCI_EC_KEY k;
  memset(&k, 0xA7, sizeof k);
  k.privLen = 0;
  k.pubLen = 65;
  EXPECT_EQ(0, QLCI_ECDSA_Destroy(&k));
  for (uint8_t b : k.priv) EXPECT_EQ(0, b);
  for (uint8_t b : k.pub) EXPECT_EQ(0, b);
  EXPECT_EQ(0, k.privLen);
  EXPECT_EQ(0, k.pubLen);
  EXPECT_EQ(0, QLCI_ECDSA_Destroy(nullptr));
}
