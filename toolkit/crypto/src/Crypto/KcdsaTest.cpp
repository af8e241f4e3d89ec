// KCDSA against the published KISA examples (1024/160 with HAS-160,
// 2048/224 with SHA-224, 2048/256 with SHA-256), round trips with every
// hash on those domains, and refusal of altered signatures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "ASN1/CoreKeyCodec.h"
#include "Crypto/BigNum.h"
#include "Crypto/BigNumExp.h"
#include "common/QLCITestUtil.h"
#include "Crypto/KCDSA.h"
#include "QLCrypto/QLCryptoErrors.h"

using qlcitest::Bytes;
using qlcitest::toHex;
using qlcitest::fromHex;

namespace {

struct KeyDeleter {
  void operator()(KCDSA_KEY* k) const {
    QLCI_KCDSA_KeyDestroy(k);
    std::free(k);
  }
};
typedef std::unique_ptr<KCDSA_KEY, KeyDeleter> KeyPtr;

void setNum(ENUM* a, const Bytes& b) { C_U8ToENUM(a, b.data(), int(b.size())); }
Bytes numBytes(const ENUM* a) {
  Bytes b(4 * ENUM_MAX_WORDS);
  b.resize(size_t(C_ENUMToU8(b.data(), a)));
  return b;
}

int hashIdOf(const std::string& name) {
  if (name == "HAS160") return 230;
  if (name == "SHA224") return 231;
  if (name == "SHA256") return 221;
  return 0;
}

std::vector<qlcitest::Record> examples() {
  return qlcitest::readRecords(qlcitest::dataDir() + "/kcdsa_kisa.txt");
}

// A key record holding the example's domain and both keys.
KeyPtr keyOf(const qlcitest::Record& r) {
  KeyPtr k(static_cast<KCDSA_KEY*>(std::calloc(1, sizeof(KCDSA_KEY))));
  setNum(&k->p, fromHex(r.at("P")));
  setNum(&k->q, fromHex(r.at("Q")));
  setNum(&k->g, fromHex(r.at("G")));
  setNum(&k->x, fromHex(r.at("X")));
  setNum(&k->y, fromHex(r.at("Y")));
  return k;
}

Bytes lenBytes(size_t n) {
  if (n < 128) return Bytes{uint8_t(n)};
  return Bytes{0x81, uint8_t(n)};
}

// SEQUENCE { r BIT STRING, s INTEGER } from the published values.
Bytes signatureDer(const Bytes& r, const Bytes& s, const Bytes& extra = Bytes()) {
  Bytes bit{0x03};
  Bytes l = lenBytes(r.size() + 1);
  bit.insert(bit.end(), l.begin(), l.end());
  bit.push_back(0);
  bit.insert(bit.end(), r.begin(), r.end());
  Bytes sc = s;
  if (sc[0] & 0x80) sc.insert(sc.begin(), 0);
  Bytes in{0x02, uint8_t(sc.size())};
  in.insert(in.end(), sc.begin(), sc.end());
  Bytes body = bit;
  body.insert(body.end(), in.begin(), in.end());
  body.insert(body.end(), extra.begin(), extra.end());
  Bytes out{0x30};
  l = lenBytes(body.size());
  out.insert(out.end(), l.begin(), l.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

int verify(const qlcitest::Record& r, const Bytes& h, const Bytes& sig, int hashId) {
  KeyPtr k = keyOf(r);
  return QLCI_KCDSA_Verify(h.data(), int(h.size()), sig.data(), int(sig.size()), k.get(), hashId);
}

Bytes sign(const qlcitest::Record& r, const Bytes& h, int hashId, int test, int* rc) {
  KeyPtr k = keyOf(r);
  Bytes out(size_t(QLCI_KCDSA_MaxSignatureBytes(k.get(), hashId)));
  int len = 0;
  *rc = QLCI_KCDSA_Sign(h.data(), int(h.size()), out.data(), &len, k.get(), hashId, test);
  out.resize(size_t(*rc == 0 ? len : 0));
  return out;
}

}  // namespace

TEST(KcdsaVectors, PublishedExamplesVerify) {
  auto recs = examples();
  ASSERT_EQ(3u, recs.size());
  for (const auto& r : recs) {
    Bytes h = fromHex(r.at("H"));
    Bytes sig = signatureDer(fromHex(r.at("R")), fromHex(r.at("S")));
    EXPECT_EQ(0, verify(r, h, sig, hashIdOf(r.at("Hash")))) << r.at("Hash");
  }
}

#ifdef QUELLON_TEST_HOOKS
TEST(KcdsaVectors, PublishedExampleIsReproducedWithTheTestModeK) {
  // The 1024-bit example's s is odd, so this variant's signer keeps it.
  auto recs = examples();
  const auto& r = recs[0];
  ASSERT_EQ("HAS160", r.at("Hash"));
  EXPECT_EQ(r.at("K"), toHex(Bytes(QLCI_KCDSA_TestK + 8, QLCI_KCDSA_TestK + QLCI_KCDSA_TEST_K_LEN)));
  int rc = -1;
  Bytes sig = sign(r, fromHex(r.at("H")), 230, 1, &rc);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(toHex(signatureDer(fromHex(r.at("R")), fromHex(r.at("S")))), toHex(sig));
}
#endif

TEST(KcdsaVectors, PublicKeyIsGToTheInverseOfX) {
  for (const auto& r : examples()) {
    KeyPtr k = keyOf(r);
    ENUM xinv, y;
    C_Inv(&xinv, &k->x, &k->q);
    QLCI_C_ExpMod(&y, &k->g, &xinv, &k->p);
    EXPECT_EQ(r.at("Y"), toHex(numBytes(&y)));
  }
}

TEST(KcdsaSign, RoundTripsWithEveryHashOnEachDomain) {
  std::mt19937 rng(7);
  for (const auto& r : examples()) {
    for (int hashId : {220, 221, 222, 223, 230, 231}) {
      const int hLen = hashId == 220 || hashId == 230 ? 20 : hashId == 221 ? 32 : hashId == 222 ? 48
                       : hashId == 223 ? 64 : 28;
      Bytes h = qlcitest::randomBytes(rng, size_t(hLen));
      int rc = -1;
      Bytes sig = sign(r, h, hashId, 0, &rc);
      ASSERT_EQ(0, rc) << hashId;
      EXPECT_EQ(0, verify(r, h, sig, hashId)) << r.at("Hash") << " " << hashId;
      // s is odd: the last byte of the DER.
      EXPECT_EQ(1, sig.back() & 1);
      // And one changed byte of h is refused.
      h[size_t(hLen / 2)] ^= 0x01;
      EXPECT_EQ(QLC_ERR_SIG_INVALID, verify(r, h, sig, hashId)) << hashId;
    }
  }
}

TEST(KcdsaSign, NonceIsFreshOutsideTestModeAndFixedInIt) {
  auto r = examples()[1];
  Bytes h(28, 0x42);
  int rc1 = -1, rc2 = -1, rc3 = -1, rc4 = -1;
  Bytes a = sign(r, h, 231, 0, &rc1), b = sign(r, h, 231, 0, &rc2);
  Bytes c = sign(r, h, 231, 1, &rc3), d = sign(r, h, 231, 1, &rc4);
  ASSERT_EQ(0, rc1 | rc2 | rc3 | rc4);
  EXPECT_NE(a, b);
#ifdef QUELLON_TEST_HOOKS
  EXPECT_EQ(c, d);
#else
  // Without the test hooks a caller's test mode changes nothing.
  EXPECT_NE(c, d);
#endif
  EXPECT_EQ(0, verify(r, h, c, 231));
}

TEST(KcdsaSign, SigningDestroysTheKeyAndRefusesMd5) {
  auto r = examples()[0];
  KeyPtr k = keyOf(r);
  Bytes h(20, 1), out(size_t(QLCI_KCDSA_MaxSignatureBytes(k.get(), 230)));
  int len = 0;
  EXPECT_EQ(QLC_ERR_SIG_UNSUPPORTED, QLCI_KCDSA_Sign(h.data(), 20, out.data(), &len, k.get(), 210, 0));
  ASSERT_EQ(0, QLCI_KCDSA_Sign(h.data(), 20, out.data(), &len, k.get(), 230, 0));
  EXPECT_EQ(0, k->x.len);
  EXPECT_EQ(0, k->p.len);
  EXPECT_EQ(0u, k->x.data[0]);
  Bytes sig(out.begin(), out.begin() + len);
  EXPECT_EQ(QLC_ERR_SIG_UNSUPPORTED, verify(r, h, sig, 210));
}

TEST(KcdsaVerify, AlteredSignaturesAreRefused) {
  auto r = examples()[0];
  Bytes h = fromHex(r.at("H")), R = fromHex(r.at("R")), S = fromHex(r.at("S"));
  Bytes good = signatureDer(R, S);
  ASSERT_EQ(0, verify(r, h, good, 230));
  Bytes badS = S;
  badS.back() ^= 0x01;
  Bytes badR = R;
  badR[0] ^= 0x80;
  // s + q verifies in the group but is not a value a signer produces.
  ENUM s, q, sq;
  setNum(&s, S);
  setNum(&q, fromHex(r.at("Q")));
  C_Add(&sq, &s, &q);
  struct Case {
    const char* what;
    Bytes der;
  } cases[] = {
      {"one bit of s", signatureDer(R, badS)},
      {"one bit of r", signatureDer(badR, S)},
      {"s plus q", signatureDer(R, numBytes(&sq))},
      {"r one byte short", signatureDer(Bytes(R.begin(), R.end() - 1), S)},
      {"a third element", signatureDer(R, S, fromHex("020101"))},
      {"a SET", [&] { Bytes b = good; b[0] = 0x31; return b; }()},
  };
  for (const Case& c : cases) EXPECT_EQ(QLC_ERR_SIG_INVALID, verify(r, h, c.der, 230)) << c.what;
  for (size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_EQ(QLC_ERR_SIG_INVALID, verify(r, h, Bytes(good.begin(), good.begin() + long(cut)), 230)) << cut;
  // A signature that does not decode leaves the key destroyed.
  KeyPtr k = keyOf(r);
  Bytes third = signatureDer(R, S, fromHex("020101"));
  EXPECT_EQ(QLC_ERR_SIG_INVALID, QLCI_KCDSA_Verify(h.data(), 20, third.data(), int(third.size()), k.get(), 230));
  EXPECT_EQ(0, k->y.len);
  EXPECT_EQ(0, k->p.len);
}

TEST(KcdsaVerify, PublicValuesOutsideTheGroupAreRefused) {
  auto r = examples()[0];
  Bytes h = fromHex(r.at("H"));
  Bytes sig = signatureDer(fromHex(r.at("R")), fromHex(r.at("S")));
  for (int which = 0; which < 3; ++which) {
    KeyPtr k = keyOf(r);
    if (which == 0) C_NUM_Copy(&k->y, &k->p);   // y = p
    if (which == 1) k->y.len = 0;               // y = 0
    if (which == 2) C_NUM_Copy(&k->g, &k->p);   // g = p
    EXPECT_EQ(QLC_ERR_SIG_INVALID, QLCI_KCDSA_Verify(h.data(), 20, sig.data(), int(sig.size()), k.get(), 230)) << which;
  }
}

TEST(KcdsaKeys, CodecReadsWhatItWritesForTheExampleDomain) {
  auto r = examples()[2];
  KeyPtr k = keyOf(r);
  Bytes params(size_t(QLCI_ASN1_GetKCDSAParamsBytes(k.get())));
  Bytes pub(size_t(QLCI_ASN1_GetKCDSAPublicKeyBytes(k.get())));
  Bytes priv(size_t(QLCI_ASN1_GetKCDSAPrivateKeyBytes(k.get())));
  ASSERT_EQ(int(params.size()), QLCI_ASN1_PutKCDSAParams(k.get(), params.data()));
  ASSERT_EQ(int(pub.size()), QLCI_ASN1_PutKCDSAPublicKey(k.get(), pub.data()));
  ASSERT_EQ(int(priv.size()), QLCI_ASN1_PutKCDSAPrivateKey(k.get(), priv.data()));
  KeyPtr back(static_cast<KCDSA_KEY*>(std::calloc(1, sizeof(KCDSA_KEY))));
  ASSERT_EQ(0, QLCI_ASN1_GetKCDSAParams(back.get(), params.data(), int(params.size())));
  ASSERT_EQ(0, QLCI_ASN1_GetKCDSAPublicKey(back.get(), pub.data(), int(pub.size())));
  ASSERT_EQ(0, QLCI_ASN1_GetKCDSAPrivateKey(back.get(), priv.data(), int(priv.size())));
  EXPECT_EQ(r.at("P"), toHex(numBytes(&back->p)));
  EXPECT_EQ(r.at("Y"), toHex(numBytes(&back->y)));
  EXPECT_EQ(r.at("X"), toHex(numBytes(&back->x)));
  Bytes h = fromHex(r.at("H"));
  Bytes sig = signatureDer(fromHex(r.at("R")), fromHex(r.at("S")));
  EXPECT_EQ(0, QLCI_KCDSA_Verify(h.data(), 32, sig.data(), int(sig.size()), back.get(), 221));
}

// An independent reference of the hashing rule for W, in Python: W's
// minimal bytes followed by the zero bytes of its top word, hashed over
// 4 * words bytes. It searches nonces whose W has a short top word and
// whose r starts with a zero byte, signs with them, and we must verify.
TEST(KcdsaVerify, PythonReferenceSignaturesWithShortWAndLeadingZeroR) {
  auto r = examples()[0];
  const std::string script = R"PY(
import hashlib, sys
P, Q, G, X = (int(a, 16) for a in sys.argv[1:5])
def hw(w):
    words = (w.bit_length() + 31) // 32
    m = w.to_bytes((w.bit_length() + 7) // 8, 'big')
    return hashlib.sha256(m + bytes(4 * words - len(m))).digest()
h = hashlib.sha256(b'reference message').digest()
want = {'short': None, 'zero': None}
k = 1
while None in want.values():
    k += 1
    w = pow(G, k, P)
    r = hw(w)
    kind = 'short' if (w.bit_length() % 32) in range(1, 25) and want['short'] is None else \
           'zero' if r[0] == 0 and want['zero'] is None else None
    if kind is None:
        continue
    e = int.from_bytes(bytes(a ^ b for a, b in zip(r, h)), 'big') % Q
    s = X * (k - e) % Q
    want[kind] = (r.hex(), '%x' % s)
for kind in ('short', 'zero'):
    print(h.hex(), want[kind][0], want[kind][1])
)PY";
  std::string path = qlcitest::tempPath("kcdsa_ref.py");
  qlcitest::writeFile(path, Bytes(script.begin(), script.end()));
  std::string out = qlcitest::run(std::string(QUELLON_PYTHON) + " " + path + " " + r.at("P") + " " + r.at("Q") +
                                  " " + r.at("G") + " " + r.at("X"));
  std::remove(path.c_str());
  std::istringstream lines(out);
  std::string h, R, S;
  int n = 0;
  while (lines >> h >> R >> S) {
    if (S.size() % 2) S = "0" + S;
    Bytes sig = signatureDer(fromHex(R), fromHex(S));
    EXPECT_EQ(0, verify(r, fromHex(h), sig, 221)) << "r " << R;
    ++n;
  }
  EXPECT_EQ(2, n) << out;
}
