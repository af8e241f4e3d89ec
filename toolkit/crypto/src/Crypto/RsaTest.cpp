// RSA against published vectors (CAVP SigGen15, SigVer15 and SigGenPSS,
// the PKCS#1 v1.5 signature and encryption sets, the PSS examples and the
// OAEP SHA-256 set) and the padding boundaries that protect callers.
#include <gtest/gtest.h>

#include <cstring>

#include "Crypto/BigNumExp.h"
#include "Crypto/RsaTestSupport.h"
#include "QLCrypto/QLCryptoErrors.h"

using qlcitest::Bytes;
using qlcitest::toHex;
using qlcitest::fromHex;
using namespace rsatest;

namespace {

// A fixed 1024-bit key from the v1.5 example set (first key of the file).
KeyPtr exampleKey(const std::string& file = "pkcs1v15crypt-vectors.txt") {
  // Walks every case in the file and copies the first case's key. The n.len == 0 test stops later
  // keys from overwriting it.
  KeyPtr out = newKey();
  forEachCase(rsaVectors() + "/" + file, "Message", [&](RSA_KEY* k, const std::vector<Labelled>&) {
    if (out->n.len == 0) *out = *k;
  });
  return out;
}

// c = m^e mod n and s = m^d mod n without any padding, to build blocks the
// padding routines must refuse.
Bytes rawPublic(const RSA_KEY* key, const Bytes& em) {
  // numBytes drops leading zeros, so zeros are put back up to em's length. A 127-byte result for a
  // 128-byte em gets one zero in front.
  ENUM m, c;
  setNum(&m, em);
  QLCI_C_ExpMod(&c, &m, &key->e, &key->n);
  Bytes out = numBytes(&c);
  out.insert(out.begin(), em.size() - out.size(), 0);
  return out;
}
// Same as rawPublic but with d. It forges signature blocks and recovers EM from a ciphertext.
Bytes rawPrivate(const RSA_KEY* key, const Bytes& em) {
  ENUM m, s;
  setNum(&m, em);
  QLCI_C_ExpMod(&s, &m, &key->d, &key->n);
  Bytes out = numBytes(&s);
  out.insert(out.begin(), em.size() - out.size(), 0);
  return out;
}

// Modulus length in bytes, the size of every RSA block.
int kOf(const RSA_KEY* k) { return QLCI_RSA_ModulusBytes(k); }

}  // namespace

// ---------------------------------------------------------------- published vectors

namespace {

void checkSigGen15() {
  // n and e appear only in some records, so the key is updated whenever they do. Every record with
  // S is checked against the current key and must decode to the exact DigestInfo of its hash and
  // message.
  auto recs = qlcitest::readRecords(rsaVectors() + "/FIPS_186-2/SigGen15_186-3.rsp");
  ASSERT_FALSE(recs.empty());
  KeyPtr key = newKey();
  int n = 0;
  for (const auto& r : recs) {
    if (r.has("n")) setNum(&key->n, fromHex(r.at("n")));
    if (r.has("e")) setNum(&key->e, fromHex(r.at("e")));
    if (!r.has("S")) continue;
    Bytes sig = fromHex(r.at("S"));
    Bytes out(sig.size());
    int len = QLCI_DecryptPublicExp_RSA(key.get(), out.data(), sig.data(), int(sig.size()));
    ASSERT_GT(len, 0) << r.section << " " << r.at("SHAAlg");
    out.resize(static_cast<size_t>(len));
    EXPECT_EQ(toHex(digestInfo(r.at("SHAAlg"), fromHex(r.at("Msg")))), toHex(out)) << r.section;
    ++n;
  }
  // Requiring more than 200 checked signatures catches a file that parses into too few records.
  EXPECT_GT(n, 200);
}

}  // namespace

TEST(RsaVectors, CavpSigGen15SignaturesDecodeToTheExactDigestInfo) { checkSigGen15(); }

TEST(RsaVectors, CavpSigVer15ResultsMatch) {
  auto recs = qlcitest::readRecords(rsaVectors() + "/FIPS_186-2/SigVer15_186-3.rsp");
  ASSERT_FALSE(recs.empty());
  KeyPtr key = newKey();
  int n = 0, passes = 0;
  for (const auto& r : recs) {
    if (r.has("n")) setNum(&key->n, fromHex(r.at("n")));
    if (!r.has("S")) continue;
    // In this file every signature record carries its own e, so e is set per record.
    setNum(&key->e, fromHex(r.at("e")));
    Bytes sig = fromHex(r.at("S"));
    Bytes out(sig.size() + 1);
    int len = QLCI_DecryptPublicExp_RSA(key.get(), out.data(), sig.data(), int(sig.size()));
    // A signature counts as valid only if the padding decodes and the DigestInfo matches, and that
    // must agree with the file's P or F result.
    bool ok = len > 0 &&
              Bytes(out.begin(), out.begin() + len) == digestInfo(r.at("SHAAlg"), fromHex(r.at("Msg")));
    bool expected = r.at("Result")[0] == 'P';
    EXPECT_EQ(expected, ok) << r.section << " " << r.at("SHAAlg") << " " << r.at("Result");
    ++n;
    passes += expected;
  }
  EXPECT_GT(n, 100);
  // More than 10 passing cases make sure acceptance is tested as well as rejection.
  EXPECT_GT(passes, 10);
}

TEST(RsaVectors, CavpSigGenPssVerifiesWhereTheSaltIsAsLongAsTheHash) {
  // The file's salts are 20 bytes: SHA-1 cases must verify, the others use
  // a salt length the system never accepts and must be refused.
  auto recs = qlcitest::readRecords(rsaVectors() + "/FIPS_186-2/SigGenPSS_186-2.rsp");
  ASSERT_FALSE(recs.empty());
  KeyPtr key = newKey();
  int good = 0, refused = 0;
  for (const auto& r : recs) {
    if (r.has("n")) setNum(&key->n, fromHex(r.at("n")));
    if (r.has("e")) setNum(&key->e, fromHex(r.at("e")));
    if (!r.has("S")) continue;
    const std::string& alg = r.at("SHAAlg");
    Bytes h = hashOf(alg, fromHex(r.at("Msg")));
    Bytes sig = fromHex(r.at("S"));
    int rc = QLCI_DecryptPublicExp_RSA_PSS(key.get(), h.data(), sig.data(), int(sig.size()), hashId(alg));
    if (alg == "SHA1") {
      EXPECT_EQ(0, rc) << r.section;
      ++good;
    } else if (int(2 * h.size() + 2) <= kOf(key.get())) {
      EXPECT_EQ(QLC_ERR_SIG_INVALID, rc) << r.section << " " << alg;
      ++refused;
    }
  }
  EXPECT_GT(good, 20);
  EXPECT_GT(refused, 20);
}

TEST(RsaVectors, Pkcs1PssExamplesVerifyAndTamperedOnesAreRefused) {
  // Each example must verify with identifier 220. Flipping one bit of the hash must then give
  // QLC_ERR_SIG_INVALID.
  int n = forEachCase(rsaVectors() + "/pkcs-1v2-1d2-vec/pss-vect.txt", "Signature",
                      [](RSA_KEY* key, const std::vector<Labelled>& c) {
                        Bytes h = hashOf("SHA1", field(c, "Message to be signed"));
                        Bytes sig = field(c, "Signature");
                        EXPECT_EQ(0, QLCI_DecryptPublicExp_RSA_PSS(key, h.data(), sig.data(),
                                                                   int(sig.size()), 220));
                        h[0] ^= 1;
                        EXPECT_EQ(QLC_ERR_SIG_INVALID, QLCI_DecryptPublicExp_RSA_PSS(
                                                           key, h.data(), sig.data(), int(sig.size()), 220));
                      });
  EXPECT_GE(n, 50);
}

namespace {

void checkPkcs1v15SignatureSet() {
  int count = 0;
  forEachCase(rsaVectors() + "/pkcs1v15sign-vectors.txt", "Signature",
              [&](RSA_KEY* key, const std::vector<Labelled>& c) {
                // count counts every case, and only cases 0, 4, 8 and so on run, so 75 of the 300
                // are checked.
                if (count++ % 4) return;  // every fourth case keeps the run short
                Bytes di = digestInfo("SHA1", field(c, "Message to be signed"));
                Bytes sig(static_cast<size_t>(kOf(key)));
                // v1.5 signing is deterministic, so the signature must match the published one
                // byte for byte and decode back to the same DigestInfo.
                ASSERT_EQ(kOf(key), QLCI_EncryptPrivateExp_RSA(key, sig.data(), di.data(), int(di.size())));
                EXPECT_EQ(toHex(field(c, "Signature")), toHex(sig));
                Bytes back(sig.size());
                int len = QLCI_DecryptPublicExp_RSA(key, back.data(), sig.data(), int(sig.size()));
                ASSERT_EQ(int(di.size()), len);
                back.resize(static_cast<size_t>(len));
                EXPECT_EQ(di, back);
                // The CRT operation on its own: signing covers a failed
                // re-encryption check by exponentiating again in full, which
                // would hide a wrong half.
                std::unique_ptr<ENUM, void (*)(ENUM*)> s(C_NUM_Create(0), C_NUM_Free), m(C_NUM_Create(0), C_NUM_Free),
                    crt(C_NUM_Create(0), C_NUM_Free);
                ASSERT_TRUE(s && m && crt);
                setNum(s.get(), sig);
                // s^e mod n recovers the padded block m. The CRT operation on m must return 0 and
                // give exactly s again.
                ASSERT_EQ(0, QLCI_C_ExpMod(m.get(), s.get(), &key->e, &key->n));
                EXPECT_EQ(0, C_exponentMode_RSA(crt.get(), m.get(), key));
                EXPECT_EQ(0, C_NUM_UComp(crt.get(), s.get()));
              });
  EXPECT_EQ(300, count);
}

}  // namespace

TEST(RsaVectors, Pkcs1v15SignatureSetIsReproducedByteForByte) { checkPkcs1v15SignatureSet(); }

#ifdef QUELLON_TEST_HOOKS
// The same published sets on each exponentiation kernel in turn.
TEST(RsaVectors, PublishedSetsOnEveryExponentiationPath) {
  // Each path runs both published sets again with force built for that path, and SCOPED_TRACE
  // names the path in any failure.
  for (QLCI_BigNumPath p : exponentiationPaths()) {
    SCOPED_TRACE("path " + std::to_string(p));
    ForceExpPath force(p);
    checkSigGen15();
    checkPkcs1v15SignatureSet();
  }
}
#endif

// Every fourth of the 300 cases is decrypted with the full key. It is then decrypted with a
// calloc'd key holding only n, e and d, which must return the same length.
TEST(RsaVectors, Pkcs1v15EncryptionSetDecryptsWithAndWithoutCrt) {
  int count = 0;
  forEachCase(rsaVectors() + "/pkcs1v15crypt-vectors.txt", "Encryption",
              [&](RSA_KEY* key, const std::vector<Labelled>& c) {
                if (count++ % 4) return;
                const Bytes& ct = field(c, "Encryption");
                Bytes out(ct.size());
                int len = QLCI_DecryptPrivateExp_RSA(key, out.data(), ct.data(), int(ct.size()));
                ASSERT_GE(len, 0);
                out.resize(static_cast<size_t>(len));
                EXPECT_EQ(toHex(field(c, "Message")), toHex(out));
                // Without qInv the plain exponentiation gives the same.
                RSA_KEY* plain = static_cast<RSA_KEY*>(std::calloc(1, sizeof(RSA_KEY)));
                plain->n = key->n;
                plain->e = key->e;
                plain->d = key->d;
                Bytes out2(ct.size());
                EXPECT_EQ(len, QLCI_DecryptPrivateExp_RSA(plain, out2.data(), ct.data(), int(ct.size())));
                // Destroy clears the copied numbers before the block itself is freed.
                QLCI_RSA_KeyDestroy(plain);
                std::free(plain);
              });
  EXPECT_EQ(300, count);
}

// Each published OAEP SHA-256 ciphertext must decrypt to its message, over at least 50 cases.
TEST(RsaVectors, OaepSha256SetDecrypts) {
  int n = forEachCase(rsaVectors() + "/oaep-custom/oaep-sha256-sha256.txt", "Encryption",
                      [](RSA_KEY* key, const std::vector<Labelled>& c) {
                        const Bytes& ct = field(c, "Encryption");
                        Bytes out(ct.size());
                        int len = QLCI_DecryptPrivateExp_RSA_OAEP(key, out.data(), ct.data(), int(ct.size()));
                        ASSERT_GE(len, 0);
                        out.resize(static_cast<size_t>(len));
                        EXPECT_EQ(toHex(field(c, "Message")), toHex(out));
                      });
  EXPECT_GE(n, 50);
}

// ---------------------------------------------------------------- v1.5 boundaries

TEST(RsaPkcs1v15, EncryptionTakesUpToKMinus11BytesAndRoundTrips) {
  KeyPtr key = exampleKey();
  const int k = kOf(key.get());
  // v1.5 needs 0x00, 0x02, eight non-zero padding bytes and a zero separator, which leaves k - 11
  // bytes: 117 for a 128-byte modulus. k - 10 bytes must return -1 from both the public and the
  // private routine.
  for (int len : {0, 1, k - 11}) {
    Bytes m(static_cast<size_t>(len), 0x5a), c(static_cast<size_t>(k)), back(static_cast<size_t>(k));
    ASSERT_EQ(k, QLCI_EncryptPublicExp_RSA(key.get(), c.data(), m.data(), len, 0)) << len;
    ASSERT_EQ(len, QLCI_DecryptPrivateExp_RSA(key.get(), back.data(), c.data(), k)) << len;
    EXPECT_TRUE(std::equal(m.begin(), m.end(), back.begin()));
  }
  Bytes m(static_cast<size_t>(k - 10)), c(static_cast<size_t>(k));
  EXPECT_EQ(-1, QLCI_EncryptPublicExp_RSA(key.get(), c.data(), m.data(), k - 10, 0));
  EXPECT_EQ(-1, QLCI_EncryptPrivateExp_RSA(key.get(), c.data(), m.data(), k - 10));
}

TEST(RsaPkcs1v15, MalformedType2BlocksAllGiveTheSameFailure) {
  KeyPtr key = exampleKey();
  const int k = kOf(key.get());
  // Builds a k-byte block of non-zero 0x33 bytes with chosen first two bytes. If asked, it puts
  // the zero separator at index 2 + psLen, so seven padding bytes put it at index 9.
  auto block = [&](unsigned char b0, unsigned char b1, int psLen, bool separator) {
    Bytes em(static_cast<size_t>(k), 0x33);
    em[0] = b0;
    em[1] = b1;
    if (separator) em[size_t(2 + psLen)] = 0;
    return em;
  };
  struct Case {
    const char* what;
    Bytes em;
  } cases[] = {
      {"seven padding bytes", block(0, 2, 7, true)},
      {"no separator", block(0, 2, 0, false)},
      {"block type 1", block(0, 1, 20, true)},
      {"non-zero first byte", block(1, 2, 20, true)},
  };
  for (const Case& c : cases) {
    // Each block is encrypted raw, so only its padding is malformed. All four must return -1.
    Bytes ct = rawPublic(key.get(), c.em), out(static_cast<size_t>(k));
    EXPECT_EQ(-1, QLCI_DecryptPrivateExp_RSA(key.get(), out.data(), ct.data(), k)) << c.what;
  }
  // Eight padding bytes are enough.
  Bytes ct = rawPublic(key.get(), block(0, 2, 8, true)), out(static_cast<size_t>(k));
  // A separator at index 10 leaves k - 11 message bytes.
  EXPECT_EQ(k - 11, QLCI_DecryptPrivateExp_RSA(key.get(), out.data(), ct.data(), k));
  // A block of the wrong length or not below n.
  EXPECT_EQ(-1, QLCI_DecryptPrivateExp_RSA(key.get(), out.data(), ct.data(), k - 1));
  Bytes big(static_cast<size_t>(k), 0xFF);
  // k bytes of 0xFF equal 256^k - 1, which is never below a k-byte n, so this input must be
  // refused.
  EXPECT_EQ(-1, QLCI_DecryptPrivateExp_RSA(key.get(), out.data(), big.data(), k));
}

TEST(RsaPkcs1v15, Type1CheckNeedsEightFfBytesAndASeparator) {
  KeyPtr key = exampleKey();
  const int k = kOf(key.get());
  // Builds a type-1 block of 0xFF bytes, with a zero after ffCount of them if asked, and signs it
  // raw with d. Without the separator the block has no zero after its first byte.
  auto type1 = [&](int ffCount, bool separator) {
    Bytes em(static_cast<size_t>(k), 0xFF);
    em[0] = 0;
    em[1] = 1;
    if (separator) em[size_t(2 + ffCount)] = 0;
    return rawPrivate(key.get(), em);
  };
  Bytes out(static_cast<size_t>(k));
  Bytes s7 = type1(7, true), s8 = type1(8, true), sNone = type1(8, false);
  EXPECT_EQ(-1, QLCI_DecryptPublicExp_RSA(key.get(), out.data(), s7.data(), k));
  EXPECT_EQ(k - 11, QLCI_DecryptPublicExp_RSA(key.get(), out.data(), s8.data(), k));
  EXPECT_EQ(-1, QLCI_DecryptPublicExp_RSA(key.get(), out.data(), sNone.data(), k));
}

// ---------------------------------------------------------------- OAEP

TEST(RsaOaep, MessagesUpToKMinus66RoundTripAndEmptyGivesZero) {
  KeyPtr key = exampleKey();
  const int k = kOf(key.get());
  // OAEP costs 2*32 + 2 = 66 bytes of overhead here, so a 128-byte modulus carries at most 62
  // message bytes. k - 65 bytes must be refused with -1.
  for (int len : {0, 1, k - 66}) {
    Bytes m(static_cast<size_t>(len), 0xa5), c(static_cast<size_t>(k)), back(static_cast<size_t>(k));
    ASSERT_EQ(k, QLCI_EncryptPublicExp_RSA_OAEP(key.get(), c.data(), m.data(), len, 0));
    ASSERT_EQ(len, QLCI_DecryptPrivateExp_RSA_OAEP(key.get(), back.data(), c.data(), k));
    EXPECT_TRUE(std::equal(m.begin(), m.end(), back.begin()));
  }
  Bytes m(static_cast<size_t>(k - 65)), c(static_cast<size_t>(k));
  EXPECT_EQ(-1, QLCI_EncryptPublicExp_RSA_OAEP(key.get(), c.data(), m.data(), k - 65, 0));
}

TEST(RsaOaep, BlocksThatDoNotDecodeReturnTheFailureCode) {
  KeyPtr key = exampleKey();
  const int k = kOf(key.get());
  Bytes m = fromHex("48656c6c6f"), c(static_cast<size_t>(k)), out(static_cast<size_t>(k));
  ASSERT_EQ(k, QLCI_EncryptPublicExp_RSA_OAEP(key.get(), c.data(), m.data(), int(m.size()), 0));
  // Recover EM with the private key, damage it, and encrypt it again raw.
  Bytes em = rawPrivate(key.get(), c);
  struct Case {
    const char* what;
    size_t at;
    uint8_t x;
  } cases[] = {{"non-zero first byte", 0, 0x01}, {"masked seed", 5, 0x80},
               {"label hash", 40, 0x01}, {"masked block tail", size_t(k - 1), 0x01}};
  for (const Case& cs : cases) {
    Bytes bad = em;
    bad[cs.at] ^= cs.x;
    Bytes ct = rawPublic(key.get(), bad);
    // Any change of the masked block also changes the recovered seed.
    EXPECT_EQ(-1, QLCI_DecryptPrivateExp_RSA_OAEP(key.get(), out.data(), ct.data(), k)) << cs.what;
  }
}

TEST(RsaOaep, TestModeIsDeterministicAndNormalModeIsNot) {
  KeyPtr key = exampleKey();
  const int k = kOf(key.get());
  Bytes m = fromHex("0102030405"), a(static_cast<size_t>(k)), b(static_cast<size_t>(k)), c(static_cast<size_t>(k)), d(static_cast<size_t>(k));
  // The last argument 1 asks for test mode and 0 for normal mode. Two normal calls must differ,
  // and test mode must differ from normal mode.
  QLCI_EncryptPublicExp_RSA_OAEP(key.get(), a.data(), m.data(), 5, 1);
  QLCI_EncryptPublicExp_RSA_OAEP(key.get(), b.data(), m.data(), 5, 1);
  QLCI_EncryptPublicExp_RSA_OAEP(key.get(), c.data(), m.data(), 5, 0);
  QLCI_EncryptPublicExp_RSA_OAEP(key.get(), d.data(), m.data(), 5, 0);
#ifdef QUELLON_TEST_HOOKS
  EXPECT_EQ(a, b);
#else
  // Without the test hooks a caller's test mode changes nothing.
  EXPECT_NE(a, b);
#endif
  EXPECT_NE(c, d);
  EXPECT_NE(a, c);
}

// ---------------------------------------------------------------- PSS

TEST(RsaPss, SignVerifyWithEveryHashAndLengthRules) {
  KeyPtr key = exampleKey();
  const int k = kOf(key.get());
  for (const char* alg : {"SHA1", "SHA224", "SHA256", "SHA384"}) {
    // Each hash signs and verifies. A one-bit change in the hash gives QLC_ERR_SIG_INVALID, and
    // after it is undone a k - 1 signature length gives QLC_ERR_SIG_LENGTH.
    Bytes h = hashOf(alg, fromHex("616263")), sig(static_cast<size_t>(k));
    ASSERT_EQ(k, QLCI_EncryptPrivateExp_RSA_PSS(key.get(), sig.data(), h.data(), int(h.size()), 0, hashId(alg)));
    EXPECT_EQ(0, QLCI_DecryptPublicExp_RSA_PSS(key.get(), h.data(), sig.data(), k, hashId(alg))) << alg;
    h[3] ^= 0x10;
    EXPECT_EQ(QLC_ERR_SIG_INVALID, QLCI_DecryptPublicExp_RSA_PSS(key.get(), h.data(), sig.data(), k, hashId(alg)));
    h[3] ^= 0x10;
    EXPECT_EQ(QLC_ERR_SIG_LENGTH, QLCI_DecryptPublicExp_RSA_PSS(key.get(), h.data(), sig.data(), k - 1, hashId(alg)));
  }
  // SHA-512 does not fit a 1024-bit modulus; HAS-160 is no PSS hash.
  Bytes h(64), sig(static_cast<size_t>(k));
  // Signing refuses with -1, while verifying reports QLC_ERR_SIG_UNSUPPORTED.
  EXPECT_EQ(-1, QLCI_EncryptPrivateExp_RSA_PSS(key.get(), sig.data(), h.data(), 64, 0, 223));
  EXPECT_EQ(QLC_ERR_SIG_UNSUPPORTED, QLCI_DecryptPublicExp_RSA_PSS(key.get(), h.data(), sig.data(), k, 230));
}

TEST(RsaPss, TopBitOfTheEncodingFollowsTheModulusBitLength) {
  // A 1025-bit modulus from the example set: emBits = 1024 fills whole
  // bytes, so the encoding is one byte shorter than k and needs no mask.
  KeyPtr key = newKey();
  // Copies the first key in the file whose modulus has exactly 1025 bits.
  forEachCase(rsaVectors() + "/pkcs1v15crypt-vectors.txt", "Message", [&](RSA_KEY* k, const std::vector<Labelled>&) {
    if (key->n.len == 0 && C_NUM_GetFilledBitNum(&k->n) == 1025) *key = *k;
  });
  ASSERT_EQ(1025, C_NUM_GetFilledBitNum(&key->n));
  const int k = kOf(key.get());
  ASSERT_EQ(129, k);
  for (int i = 0; i < 8; ++i) {
    Bytes h = hashOf("SHA256", Bytes(1, uint8_t(i))), sig(static_cast<size_t>(k));
    ASSERT_EQ(k, QLCI_EncryptPrivateExp_RSA_PSS(key.get(), sig.data(), h.data(), 32, 0, 221));
    EXPECT_EQ(0, QLCI_DecryptPublicExp_RSA_PSS(key.get(), h.data(), sig.data(), k, 221));
    // Raising the signature to e returns the k-byte encoded block.
    Bytes em = rawPublic(key.get(), sig);
    EXPECT_EQ(0, em[0]);        // the leading byte outside emLen
    EXPECT_EQ(0xBC, em[size_t(k - 1)]);
  }
}

// ---------------------------------------------------------------- CRT, keys

TEST(RsaPrivate, FaultyCrtHalfNeverLeaksIntoASignature) {
  KeyPtr key = exampleKey();
  const int k = kOf(key.get());
  // The good signature is made before dP is corrupted, which spoils the CRT half for p.
  Bytes di = digestInfo("SHA256", fromHex("00")), good(static_cast<size_t>(k)), faulty(static_cast<size_t>(k));
  ASSERT_EQ(k, QLCI_EncryptPrivateExp_RSA(key.get(), good.data(), di.data(), int(di.size())));
  key->dP.data[0] ^= 2;  // a fault in one half
  ENUM m, out;
  setNum(&m, di);
  // The CRT operation alone reports the corrupted half with 1, while full signing must still match
  // good.
  EXPECT_EQ(1, C_exponentMode_RSA(&out, &m, key.get()));
  ASSERT_EQ(k, QLCI_EncryptPrivateExp_RSA(key.get(), faulty.data(), di.data(), int(di.size())));
  EXPECT_EQ(good, faulty);
}

TEST(RsaPrivate, KeyWithoutQInvSignsByPlainExponentiation) {
  KeyPtr full = exampleKey();
  KeyPtr plain = newKey();
  // Only n, e and d are copied, so there are no CRT values. The signature must equal the CRT one
  // and still verify with the same key.
  plain->n = full->n;
  plain->e = full->e;
  plain->d = full->d;
  const int k = kOf(full.get());
  Bytes di = digestInfo("SHA1", fromHex("61")), a(static_cast<size_t>(k)), b(static_cast<size_t>(k)), back(static_cast<size_t>(k));
  ASSERT_EQ(k, QLCI_EncryptPrivateExp_RSA(full.get(), a.data(), di.data(), int(di.size())));
  ASSERT_EQ(k, QLCI_EncryptPrivateExp_RSA(plain.get(), b.data(), di.data(), int(di.size())));
  EXPECT_EQ(a, b);
  EXPECT_EQ(int(di.size()), QLCI_DecryptPublicExp_RSA(plain.get(), back.data(), b.data(), k));
}

TEST(RsaKeys, GeneratedKeyHasOrderedPrimesOfHalfLengthAndAnInverseExponent) {
  KeyPtr key = newKey();
  ASSERT_EQ(0, QLCI_GenerateKeyExp_RSA(key.get(), 1024, 65537));
  EXPECT_EQ(1024, C_NUM_GetFilledBitNum(&key->n));
  EXPECT_EQ(512, C_NUM_GetFilledBitNum(&key->p));
  EXPECT_EQ(512, C_NUM_GetFilledBitNum(&key->q));
  EXPECT_GT(C_NUM_UComp(&key->p, &key->q), 0);
  // e * d = 1 mod lcm(p - 1, q - 1), and the CRT values match d.
  ENUM p1, q1, g, t, lam, r, ed;
  C_SubU32(&p1, &key->p, 1);
  C_SubU32(&q1, &key->q, 1);
  C_GCD(&g, &p1, &q1);
  C_Mul(&t, &p1, &q1);
  C_Div(&lam, &r, &t, &g);
  C_MulMod(&ed, &key->e, &key->d, &lam);
  EXPECT_EQ("01", toHex(numBytes(&ed)));
  C_Mod(&r, &key->d, &p1);
  EXPECT_EQ(0, C_NUM_UComp(&r, &key->dP));
  C_MulMod(&r, &key->q, &key->qInv, &key->p);
  EXPECT_EQ("01", toHex(numBytes(&r)));
  // A 1000-bit size and the even exponent 4 are both rejected with ENUM_ERR_ARG.
  EXPECT_EQ(ENUM_ERR_ARG, QLCI_GenerateKeyExp_RSA(key.get(), 1000, 65537));
  EXPECT_EQ(ENUM_ERR_ARG, QLCI_GenerateKeyExp_RSA(key.get(), 1024, 4));
}

TEST(RsaKeys, DestroyWipesEveryNumberAndAcceptsNull) {
  KeyPtr key = exampleKey();
  KeyPtr pub = newKey();
  pub->n = key->n;
  pub->e = key->e;
  // Destroy returns 0 for a public-only key, a full key and null. Afterwards each of the eight
  // numbers has length 0 and its first 16 words zero.
  EXPECT_EQ(0, QLCI_RSA_KeyDestroy(pub.get()));
  EXPECT_EQ(0, QLCI_RSA_KeyDestroy(key.get()));
  EXPECT_EQ(0, QLCI_RSA_KeyDestroy(nullptr));
  for (const RSA_KEY* k : {pub.get(), key.get()}) {
    const ENUM* nums[] = {&k->n, &k->e, &k->d, &k->p, &k->q, &k->dP, &k->dQ, &k->qInv};
    for (const ENUM* a : nums) {
      EXPECT_EQ(0, a->len);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(0u, a->data[i]);
    }
  }
}

TEST(RsaPrivate, BrokenCrtValuesFallBackToTheFullExponent) {
  // CRT values a hostile key file may carry: zero or even primes. Signing
  // still gives the correct signature, decryption fails cleanly.
  KeyPtr ref = exampleKey();
  const int k = kOf(ref.get());
  Bytes di = digestInfo("SHA256", fromHex("01")), good(static_cast<size_t>(k));
  ASSERT_EQ(k, QLCI_EncryptPrivateExp_RSA(ref.get(), good.data(), di.data(), int(di.size())));
  Bytes cipher(static_cast<size_t>(k)), plain(static_cast<size_t>(k));
  ASSERT_EQ(k, QLCI_EncryptPublicExp_RSA(ref.get(), cipher.data(), di.data(), int(di.size()), 0));
  // Variant 0 drops p and q, 1 makes p even, 2 drops dP and dQ, and 3 makes the CRT result off by
  // a multiple of n. Each must still sign exactly like good.
  for (int variant = 0; variant < 4; ++variant) {
    KeyPtr key = exampleKey();
    if (variant == 0) key->p.len = key->q.len = 0;
    if (variant == 1) key->p.data[0] &= ~1u;
    if (variant == 2) key->dP.len = key->dQ.len = 0;
    if (variant == 3) {
      // q = n and dQ = d with a wrong dP: the CRT result is the signature
      // plus a multiple of n, longer than k bytes, and it passes the check.
      key->q = key->n;
      key->dQ = key->d;
      key->dP.data[0] ^= 2u;
    }
    Bytes sig(static_cast<size_t>(k));
    ASSERT_EQ(k, QLCI_EncryptPrivateExp_RSA(key.get(), sig.data(), di.data(), int(di.size()))) << variant;
    EXPECT_EQ(good, sig) << variant;
    // Only variant 3 also checks decryption, which must return -1.
    if (variant == 3) {
      EXPECT_EQ(-1, QLCI_DecryptPrivateExp_RSA(key.get(), plain.data(), cipher.data(), k));
    }
  }
}
