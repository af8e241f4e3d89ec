// RSA keys from safe primes (generateStrongKeyExp_RSA), checked by
// `openssl prime` and `openssl rsa -check`, and the base-blinded private
// operation (blindingMode_RSA) against Python's pow over random inputs.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "ASN1/CoreKeyCodec.h"
#include "Crypto/RandGen.h"
#include "Crypto/RsaTestSupport.h"

using qlcitest::Bytes;
using qlcitest::run;
using qlcitest::toHex;
using namespace rsatest;

namespace {

// Heap ENUM (4 KB each).
struct Num {
  std::unique_ptr<ENUM> p{new ENUM()};
  ENUM* operator->() { return p.get(); }
  ENUM* get() { return p.get(); }
};

std::string hexOf(const ENUM* a) {
  Bytes b = numBytes(a);
  return b.empty() ? "00" : toHex(b);
}

// Python's lower-case hex, normalised like hexOf.
std::string normalHex(std::string h) {
  if (h.size() % 2) h = "0" + h;
  Num n;
  setNum(n.get(), qlcitest::fromHex(h));
  return hexOf(n.get());
}

}  // namespace

// 1024 bits: two 512-bit safe primes (2048-bit keys need 1024-bit safe
// primes, whose search takes far longer than a unit test may).
TEST(RsaStrongKeys, PrimesAreSafeAndOpensslAcceptsTheKey) {
  KeyPtr key = newKey();
  ASSERT_EQ(0, generateStrongKeyExp_RSA(key.get(), 1024, 65537));
  EXPECT_GT(C_NUM_UComp(&key->p, &key->q), 0) << "p > q";
  EXPECT_EQ(512, C_NUM_GetFilledBitNum(&key->p));
  EXPECT_EQ(512, C_NUM_GetFilledBitNum(&key->q));
  EXPECT_EQ(1024, C_NUM_GetFilledBitNum(&key->n));
  ENUM* hp = C_NUM_Create(0);
  ENUM* hq = C_NUM_Create(0);
  ASSERT_TRUE(hp && hq);
  C_NUM_RShift(hp, &key->p, 1);
  C_NUM_RShift(hq, &key->q, 1);
  const std::string primes = run("openssl prime -hex " + hexOf(&key->p) + " " + hexOf(&key->q) + " " + hexOf(hp) +
                                 " " + hexOf(hq) + " 2>&1");
  C_NUM_Free(hp);
  C_NUM_Free(hq);
  size_t count = 0;
  for (size_t at = primes.find("is prime"); at != std::string::npos; at = primes.find("is prime", at + 1)) ++count;
  EXPECT_EQ(4u, count) << "p, q, (p-1)/2 and (q-1)/2 are prime:\n" << primes;
  EXPECT_EQ(std::string::npos, primes.find("not prime")) << primes;
  // openssl checks n = p q, d e = 1 modulo lcm(p - 1, q - 1) and the CRT
  // values.
  Bytes der(size_t(QLCI_ASN1_GetRSAPrivateKeyBytes(key.get())));
  ASSERT_EQ(int(der.size()), QLCI_ASN1_PutRSAPrivateKey(key.get(), der.data()));
  const std::string file = qlcitest::tempPath("strong.der");
  qlcitest::writeFile(file, der);
  const std::string check = run("openssl rsa -inform DER -in " + file + " -check -noout 2>&1");
  std::remove(file.c_str());
  EXPECT_NE(std::string::npos, check.find("RSA key ok")) << check;
  // d is taken modulo (p - 1)(q - 1): it stays below it.
  Num phi, p1, q1;
  C_SubU32(p1.get(), &key->p, 1);
  C_SubU32(q1.get(), &key->q, 1);
  ASSERT_EQ(0, C_Mul(phi.get(), p1.get(), q1.get()));
  EXPECT_LT(C_NUM_UComp(&key->d, phi.get()), 0);
  KeyPtr bad = newKey();
  EXPECT_EQ(ENUM_ERR_ARG, generateStrongKeyExp_RSA(bad.get(), 1000, 65537));
  EXPECT_EQ(ENUM_ERR_ARG, generateStrongKeyExp_RSA(bad.get(), 1024, 4));
}

// Blinded results equal m^d mod n as Python computes it, for edge and
// random inputs (one at or above n, which is reduced first).
TEST(RsaBlinding, EqualsThePlainExponentiationOverRandomInputs) {
  KeyPtr key = newKey();
  ASSERT_EQ(0, QLCI_GenerateKeyExp_RSA(key.get(), 1024, 65537));
  std::mt19937 rng(66);
  std::vector<Num> inputs(10);
  inputs[1]->len = 1;
  inputs[1]->data[0] = 1;
  C_SubU32(inputs[2].get(), &key->n, 1);
  C_AddU32(inputs[3].get(), &key->n, 5);
  for (size_t i = 4; i < inputs.size(); ++i) {
    Bytes b = qlcitest::randomBytes(rng, 128);
    b[0] &= 0x7F;
    setNum(inputs[i].get(), b);
  }
  std::ostringstream data;
  std::vector<std::string> got;
  for (Num& m : inputs) {
    Num out, plain;
    ASSERT_EQ(0, blindingMode_RSA(out.get(), m.get(), key.get()));
    ASSERT_EQ(0, QLCI_C_ExpMod(plain.get(), m.get(), &key->d, &key->n));
    EXPECT_EQ(hexOf(plain.get()), hexOf(out.get())) << "m = " << hexOf(m.get());
    got.push_back(hexOf(out.get()));
    data << hexOf(m.get()) << " " << hexOf(&key->d) << " " << hexOf(&key->n) << "\n";
  }
  const std::string script =
      "import sys\n"
      "for line in open(sys.argv[1]):\n"
      "    m, d, n = (int(x, 16) for x in line.split())\n"
      "    print('%x' % pow(m, d, n))\n";
  std::istringstream answer(qlcitest::runPython("blinding", script, data.str()));
  for (const std::string& g : got) {
    std::string want;
    ASSERT_TRUE(std::getline(answer, want)) << "python3 answered fewer lines than asked";
    EXPECT_EQ(normalHex(want), g);
  }
}

#ifdef QUELLON_TEST_HOOKS
// A generator that delivers nothing gives its code and no result.
TEST(RsaBlinding, FailsCleanlyWhenTheGeneratorDeliversNothing) {
  KeyPtr key = newKey();
  ASSERT_EQ(0, QLCI_GenerateKeyExp_RSA(key.get(), 1024, 65537));
  Num m, out;
  m->len = 1;
  m->data[0] = 12345;
  out->len = 1;
  out->data[0] = 0xA5A5A5A5;
  QLCI_RandTest_FailNextFips(1000);
  EXPECT_EQ(QLC_ERR_RAND_NOT_DELIVERED, blindingMode_RSA(out.get(), m.get(), key.get()));
  QLCI_RandTest_FailNextFips(0);
  EXPECT_EQ(1, out->len);
  EXPECT_EQ(0xA5A5A5A5u, out->data[0]) << "no partial result is written";
  EXPECT_EQ(ENUM_ERR_ARG, blindingMode_RSA(out.get(), m.get(), nullptr));
  EXPECT_EQ(0, blindingMode_RSA(out.get(), m.get(), key.get()));
}
#endif
