// ECDH against outside references: the CAVP static-unified Z-only files
// (both roles; peers whose keys fail validation are refused), the X9.63
// derivation vectors with SHA-256, `openssl pkeyutl -derive` in cofactor
// mode on sect233r1 and sect233k1, and Python's cryptography for a shared
// x-coordinate with a leading zero byte and for edge and random scalars on
// B-233 and K-233 on both word-product paths.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Crypto/EcTestSupport.h"
#include "Crypto/GF2m.h"
#include "Crypto/ecdh.h"

using namespace ectest;

namespace {

int kasCurve(const std::string& section) {
  if (section.rfind("EA", 0) == 0) return 2;
  if (section.rfind("EB", 0) == 0) return 3;
  if (section.rfind("EC", 0) == 0) return 4;
  if (section.rfind("ED", 0) == 0) return 12;
  return 0;
}

bool ok(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// "priv:" and "pub:" of `openssl ec -text` as hex.
std::string textField(const std::string& text, const std::string& label, const std::string& next) {
  size_t a = text.find(label);
  size_t b = text.find(next, a);
  if (a == std::string::npos || b == std::string::npos) return "";
  std::string hex;
  for (size_t i = a + label.size(); i < b; ++i)
    if (isxdigit((unsigned char)text[i])) hex += text[i];
  return hex;
}

}  // namespace

TEST(Ecdh, StaticUnifiedZOnlyFilesInBothRoles) {
  int agreed = 0, refused = 0;
  for (const char* role : {"init", "resp"}) {
    const std::string path = qlcitest::vectorsDir() +
                             "/asymmetric/ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_" + role + ".fax";
    auto recs = qlcitest::readRecords(path);
    ASSERT_GT(recs.size(), 100u) << path;
    for (const auto& r : recs) {
      const int id = kasCurve(r.section);
      if (!id || !r.has("Z")) continue;
      const ECC_CURVE* C = ecc_curve(id);
      const std::string res = r.at("Result");
      const int reason = std::atoi(res.c_str() + 3);
      if (reason == 5 || reason == 6) continue;  // our own public key is the bad one: not agreement's input
      Bytes xy, z(size_t(C->fieldBytes)), want;
      ASSERT_TRUE(fixedHex(&want, r.at("Z"), C->fieldBytes));
      ECC_POINT Q;
      Num d = numHex(r.at("dsIUT"));
      int rc = ECDH_ERR_PEER;
      if (xyHex(&xy, r.at("QsCAVSx"), r.at("QsCAVSy"), C) && ecc_point_from_bytes(&Q, xy.data(), int(xy.size()), C))
        rc = ecdh_shared_x(z.data(), d.get(), &Q, C);
      if (reason == 1 || reason == 2) {
        EXPECT_EQ(ECDH_ERR_PEER, rc) << role << " " << r.at("COUNT") << " " << r.section;
        ++refused;
        continue;
      }
      ASSERT_EQ(0, rc) << role << " " << r.section << " " << r.at("COUNT");
      EXPECT_EQ(res[0] == 'P', z == want) << role << " " << r.section << " " << r.at("COUNT") << " " << res;
      ++agreed;
    }
  }
  EXPECT_GT(agreed, 150);
  EXPECT_GE(refused, 30);
}

TEST(Ecdh, DerivationMatchesX963Sha256WithoutSharedInfo) {
  std::ifstream in(qlcitest::vectorsDir() + "/KDF/ansx963_2001.txt");
  ASSERT_TRUE(in.good());
  std::string line, hash, z;
  int infoLen = -1, checked = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("[SHA", 0) == 0) hash = line;
    if (line.rfind("[SharedInfo length = ", 0) == 0) infoLen = std::atoi(line.c_str() + 21);
    if (line.rfind("Z = ", 0) == 0) z = line.substr(4);
    if (line.rfind("key_data = ", 0) != 0 || hash != "[SHA-256]" || infoLen != 0) continue;
    Bytes zb = qlcitest::fromHex(z), want = qlcitest::fromHex(line.substr(11)), out(want.size());
    ecdh_kdf_sha256(out.data(), int(out.size()), zb.data(), int(zb.size()));
    EXPECT_EQ(qlcitest::toHex(want), qlcitest::toHex(out));
    ++checked;
  }
  EXPECT_GE(checked, 10);
}

namespace {

// Z of fresh OpenSSL keys on curve id, ours against OpenSSL's (cofactor
// mode, the same as the plain one on the prime curves).
void agreeWithOpenssl(const std::vector<int>& ids, const char* tag) {
  const std::string dir = qlcitest::tempPath(tag);
  ASSERT_TRUE(ok("mkdir -p " + dir));
  for (int id : ids) {
    const ECC_CURVE* C = ecc_curve(id);
    const std::string a = dir + "/a.pem", b = dir + "/b.pem", bpub = dir + "/bpub.pem", z = dir + "/z.bin";
    ASSERT_TRUE(ok(std::string("openssl ecparam -genkey -noout -name ") + opensslName(id) + " -out " + a));
    ASSERT_TRUE(ok(std::string("openssl ecparam -genkey -noout -name ") + opensslName(id) + " -out " + b));
    ASSERT_TRUE(ok("openssl ec -in " + b + " -pubout -out " + bpub));
    ASSERT_TRUE(ok("openssl pkeyutl -derive -inkey " + a + " -peerkey " + bpub +
                   " -pkeyopt ecdh_cofactor_mode:1 -out " + z));
    Bytes want = qlcitest::readFile(z);
    std::string ta = qlcitest::run("openssl ec -in " + a + " -text -noout 2>/dev/null");
    std::string tb = qlcitest::run("openssl ec -in " + b + " -text -noout 2>/dev/null");
    Num d = numHex(textField(ta, "priv:", "pub:"));
    Bytes pub = qlcitest::fromHex(textField(tb, "pub:", "ASN1"));
    ASSERT_EQ(size_t(1 + 2 * C->fieldBytes), pub.size());
    ECC_POINT Q;
    ASSERT_EQ(1, ecc_point_from_bytes(&Q, pub.data() + 1, int(pub.size()) - 1, C));
    Bytes x(size_t(C->fieldBytes));
    ASSERT_EQ(0, ecdh_shared_x(x.data(), d.get(), &Q, C)) << id;
    EXPECT_EQ(qlcitest::toHex(want), qlcitest::toHex(x)) << opensslName(id);
  }
  ok("rm -rf " + dir);
}

}  // namespace

TEST(Ecdh, BinaryCurvesAgreeWithOpensslInCofactorMode) { agreeWithOpenssl({6, 9}, "ecdh"); }

// The prime curves' secret product (signed windows) on random keys.
TEST(Ecdh, PrimeCurvesAgreeWithOpenssl) {
  for (int round = 0; round < 3; ++round) agreeWithOpenssl({4, 12, 2, 3}, "ecdhp");
}

TEST(Ecdh, LeadingZeroByteOfZIsDroppedBeforeTheDerivation) {
  const ECC_CURVE* C = ecc_curve(4);
  qlcitest::Rng rng(99);
  Bytes peerXy(64);
  ecc_point_to_bytes(peerXy.data(), &C->G, C);
  // A private scalar whose shared x starts with a zero byte (1 in 256).
  Num d;
  Bytes x(32);
  for (int i = 0; i < 5000; ++i) {
    Bytes db = rng.bytes(32);
    db[0] &= 0x7f;
    C_U8ToENUM(d.get(), db.data(), 32);
    ASSERT_EQ(0, ecdh_shared_x(x.data(), d.get(), &C->G, C));
    if (x[0] == 0) break;
  }
  ASSERT_EQ(0, x[0]);
  Bytes out(40);
  ASSERT_EQ(0, ecdh_key_agreement(out.data(), d.get(), &C->G, C, 40));
  // Python's cryptography computes Z; the derivation over Z without its
  // leading zero byte is SHA-256(Z' || 1) || SHA-256(Z' || 2)[0:8].
  const std::string script =
      "import sys,hashlib\n"
      "from cryptography.hazmat.primitives.asymmetric import ec\n"
      "d=int(sys.argv[1],16)\n"
      "k=ec.derive_private_key(d, ec.SECP256R1())\n"
      "z=k.exchange(ec.ECDH(), ec.derive_private_key(1, ec.SECP256R1()).public_key())\n"
      "zs=z.lstrip(b'\\x00')\n"
      "print(z.hex(), (hashlib.sha256(zs+b'\\x00\\x00\\x00\\x01').digest()+hashlib.sha256(zs+b'\\x00\\x00\\x00\\x02').digest()[:8]).hex())\n";
  qlcitest::writeFile(qlcitest::tempPath("z.py"), Bytes(script.begin(), script.end()));
  std::string got = qlcitest::run(std::string(QUELLON_PYTHON) + " " + qlcitest::tempPath("z.py") + " " +
                                  numToHex(d.get(), 32));
  std::remove(qlcitest::tempPath("z.py").c_str());
  ASSERT_GT(got.size(), 64u) << "python3 with cryptography is needed";
  EXPECT_EQ(got.substr(0, 64), qlcitest::toHex(x));
  EXPECT_EQ(got.substr(65, 80), qlcitest::toHex(out));
}

TEST(Ecdh, InvalidPeersAreRefusedBeforeTheScalarIsUsed) {
  for (int id : {1, 2, 3, 4, 5, 6, 8, 9, 11, 12}) {
    const ECC_CURVE* C = ecc_curve(id);
    Num d = numHex("1234567");
    Bytes out(32);
    ECC_POINT Q = C->G;
    // Off the curve: y changed.
    C->methods->f_add(&Q.y, &Q.y, &C->one, C);
    EXPECT_EQ(ECDH_ERR_PEER, ecdh_key_agreement(out.data(), d.get(), &Q, C, 32)) << id;
    ECC_POINT inf;
    ecc_set_infinity(&inf);
    EXPECT_EQ(ECDH_ERR_PEER, ecdh_key_agreement(out.data(), d.get(), &inf, C, 32)) << id;
    // A private scalar of n (0 mod n) gives the point at infinity.
    Num n;
    ecc_limbs_to_enum(n.get(), C->n.m, C->n.limbs);
    EXPECT_EQ(ECDH_ERR_INFINITY, ecdh_key_agreement(out.data(), n.get(), &C->G, C, 32)) << id;
    // Any zero form of d is accepted as zero (no assertion).
    Num z;
    z->len = 1;
    EXPECT_EQ(ECDH_ERR_INFINITY, ecdh_key_agreement(out.data(), z.get(), &C->G, C, 32)) << id;
  }
  // A binary-curve point of order two (on the curve, outside the group).
  const ECC_CURVE* B = ecc_curve(6);
  ECC_POINT T;
  memset(&T, 0, sizeof(T));
  T.y = B->b;
  for (int i = 0; i < B->fieldBits - 1; ++i) B->methods->f_sqr(&T.y, &T.y, B);
  T.z = B->one;
  Num d = numHex("1234567");
  Bytes out(32);
  EXPECT_EQ(ECDH_ERR_PEER, ecdh_key_agreement(out.data(), d.get(), &T, B, 32));
  // On every binary curve, G plus that point: on the curve, of order 2 n,
  // so only the order check tells it from a valid key.
  for (int id : {5, 6, 8, 9, 11}) {
    const ECC_CURVE* C = ecc_curve(id);
    ECC_POINT T2;
    memset(&T2, 0, sizeof(T2));
    T2.y = C->b;
    for (int i = 0; i < C->fieldBits - 1; ++i) C->methods->f_sqr(&T2.y, &T2.y, C);
    T2.z = C->one;
    ASSERT_EQ(1, ecc_point_on_curve(&T2, C)) << id;
    ECC_POINT Q;
    C->methods->add(&Q, &C->G, &T2, C);
    C->methods->to_affine(&Q, &Q, C);
    ASSERT_EQ(1, ecc_point_on_curve(&Q, C)) << id;
    EXPECT_EQ(0, ecdsa_check_pubkey(&Q, C)) << id;
    EXPECT_EQ(ECDH_ERR_PEER, ecdh_key_agreement(out.data(), d.get(), &Q, C, 32)) << id;
  }
}

// B-233 and K-233 take their field products on limbs of their own: edge and
// random private scalars, against G and a random peer, on the carry-less
// multiply and on the portable path, give what Python's cryptography gives
// for the cofactor scalar h d mod n.
TEST(Ecdh, Binary233AgreesWithPythonOnEdgeAndRandomScalarsOnBothPaths) {
  qlcitest::Rng rng(233);
  std::string cases;
  std::vector<std::string> ours;
  for (int id : {6, 9}) {
    const ECC_CURVE* C = ecc_curve(id);
    Num n;
    ecc_limbs_to_enum(n.get(), C->n.m, C->n.limbs);
    std::vector<Num> ds;
    for (const char* small : {"01", "02", "03"}) ds.push_back(numHex(small));
    for (uint32_t w : {1u, 2u}) {
      Num t;
      C_SubU32(t.get(), n.get(), w);
      ds.push_back(std::move(t));
    }
    Num half;
    C_NUM_RShift1(half.get(), n.get());  // (n - 1) / 2
    ds.push_back(std::move(half));
    for (int i = 0; i < 3; ++i) {
      Bytes b = rng.bytes(size_t(C->orderBytes));
      Num d;
      C_U8ToENUM(d.get(), b.data(), int(b.size()));
      C_Mod(d.get(), d.get(), n.get());
      ds.push_back(std::move(d));
    }
    ECC_POINT peers[2] = {C->G, C->G};
    Bytes kb = rng.bytes(size_t(C->orderBytes));
    Num k;
    C_U8ToENUM(k.get(), kb.data(), int(kb.size()));
    C_Mod(k.get(), k.get(), n.get());
    ASSERT_EQ(0, C->methods->fixed_mul(&peers[1], k.get(), C));
    for (const ECC_POINT& Q : peers) {
      Bytes xy(size_t(2 * C->fieldBytes));
      ASSERT_EQ(0, ecc_point_to_bytes(xy.data(), &Q, C));
      for (auto& d : ds) {
        Bytes x[2] = {Bytes(size_t(C->fieldBytes)), Bytes(size_t(C->fieldBytes))};
        const QLCI_GF2M_Impl impls[2] = {QLCI_GF2M_IMPL_PORTABLE, QLCI_GF2M_IMPL_CLMUL};
        for (int i = 0; i < 2; ++i) {
          QLCI_GF2M_ForceImpl(impls[i]);
          EXPECT_EQ(0, ecdh_shared_x(x[i].data(), d.get(), &Q, C)) << id;
        }
        QLCI_GF2M_ForceImpl(QLCI_GF2M_IMPL_AUTO);
        EXPECT_EQ(qlcitest::toHex(x[0]), qlcitest::toHex(x[1])) << id << " d=" << numToHex(d.get(), C->orderBytes);
        cases += std::string("(\"") + opensslName(id) + "\",0x" + numToHex(n.get(), C->orderBytes) + ",0x" +
                 numToHex(d.get(), C->orderBytes) + ",\"" +
                 qlcitest::toHex(xy) + "\"),\n";
        ours.push_back(qlcitest::toHex(x[1]));
      }
    }
  }
  // Python's exchange is the plain one: it is given h d mod n.
  const std::string script =
      "from cryptography.hazmat.primitives.asymmetric import ec\n"
      "curves={'sect233r1':(ec.SECT233R1(),2),'sect233k1':(ec.SECT233K1(),4)}\n"
      "for name,n,d,xy in [\n" + cases + "]:\n"
      "  cv,h=curves[name]\n"
      "  k=ec.derive_private_key((h*d)%n, cv)\n"
      "  q=ec.EllipticCurvePublicKey.from_encoded_point(cv, bytes.fromhex('04'+xy))\n"
      "  print(k.exchange(ec.ECDH(), q).hex())\n";
  const std::string path = qlcitest::tempPath("ecdh233.py");
  qlcitest::writeFile(path, Bytes(script.begin(), script.end()));
  const std::string got = qlcitest::run(std::string(QUELLON_PYTHON) + " " + path);
  std::remove(path.c_str());
  std::string want;
  for (const auto& x : ours) want += x + "\n";
  ASSERT_FALSE(got.empty()) << "python3 with cryptography is needed";
  EXPECT_EQ(want, got);
}
