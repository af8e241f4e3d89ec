// The raw ECDSA primitive over SHA-256 of a message (ecdsa_sign_2 and
// ecdsa_very_2) and the ECDH key pair (ecdh_keygen), against the openssl
// command line and Python's cryptography.
//
// e is all 32 bytes of SHA-256 reduced modulo n: on P-256 these are
// ordinary ECDSA-with-SHA-256 signatures; on P-224 openssl's
// `dgst -sha256` (which keeps the leftmost 224 bits) disagrees, while a
// signature over the 28-byte value SHA-256 mod n agrees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "ASN1/CoreKeyCodec.h"
#include "Crypto/EcTestSupport.h"
#include "Crypto/SHA256.h"
#include "Crypto/ecdh.h"

using namespace ectest;
using qlcitest::readFile;
using qlcitest::run;
using qlcitest::toHex;
using qlcitest::writeFile;

namespace {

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

Bytes tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  if (content.size() >= 128) out.push_back(0x81);
  out.push_back(uint8_t(content.size()));
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes derInteger(const ENUM* a) {
  Bytes b(size_t(4 * ENUM_MAX_WORDS));
  b.resize(size_t(C_ENUMToU8(b.data(), a)));
  if (b.empty() || (b[0] & 0x80)) b.insert(b.begin(), 0);
  return tlv(0x02, b);
}

// ECDSA-Sig-Value { r, s } as openssl writes and reads it.
Bytes toDer(const ENUM* r, const ENUM* s) { return tlv(0x30, cat({derInteger(r), derInteger(s)})); }

bool fromDer(const Bytes& der, Num* r, Num* s) {
  // Short lengths only: signatures on curves up to 384 bits.
  if (der.size() < 8 || der[0] != 0x30 || der[1] != der.size() - 2) return false;
  size_t at = 2;
  for (Num* out : {r, s}) {
    if (at + 2 > der.size() || der[at] != 0x02) return false;
    const size_t len = der[at + 1];
    if (at + 2 + len > der.size()) return false;
    C_U8ToENUM(out->get(), der.data() + at + 2, int(len));
    at += 2 + len;
  }
  return at == der.size();
}

Num orderOf(const ECC_CURVE* C) {
  Num n;
  ecc_limbs_to_enum(n.get(), C->n.m, C->n.limbs);
  return n;
}

// SHA-256 of msg modulo n in the order's byte length.
Bytes reducedDigest(const Bytes& msg, const ECC_CURVE* C) {
  uint8_t h[32];
  QLCI_SHA256(h, msg.data(), uint32_t(msg.size()));
  Num hn, e;
  C_U8ToENUM(hn.get(), h, 32);
  Num n = orderOf(C);
  C_Mod(e.get(), hn.get(), n.get());
  Bytes out;
  EXPECT_TRUE(fixedHex(&out, numToHex(e.get(), C->orderBytes), C->orderBytes));
  return out;
}

std::string hexOf(const ENUM* a) {
  Bytes b(size_t(4 * ENUM_MAX_WORDS));
  b.resize(size_t(C_ENUMToU8(b.data(), a)));
  return b.empty() ? "00" : toHex(b);
}

struct Dir {
  std::string path = qlcitest::tempPath("ecsha256");
  Dir() { EXPECT_TRUE(ok("mkdir -p " + path)); }
  ~Dir() { ok("rm -rf " + path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Python's cryptography: verifies "curve pub-DER-hex e-hex r s" lines over
// the prehashed e (a hash of e's length, so nothing is cut), and answers
// each with "ok"/"bad" and its own signature over e with the key d.
const char* kPythonCheck =
    "import sys\n"
    "from cryptography.hazmat.primitives import hashes, serialization\n"
    "from cryptography.hazmat.primitives.asymmetric import ec, utils\n"
    "from cryptography.exceptions import InvalidSignature\n"
    "curves = {'P-256': (ec.SECP256R1(), hashes.SHA256()), 'P-224': (ec.SECP224R1(), hashes.SHA224())}\n"
    "for line in open(sys.argv[1]):\n"
    "    name, d, e, r, s = line.split()\n"
    "    curve, h = curves[name]\n"
    "    key = ec.derive_private_key(int(d, 16), curve)\n"
    "    alg = ec.ECDSA(utils.Prehashed(h))\n"
    "    sig = utils.encode_dss_signature(int(r, 16), int(s, 16))\n"
    "    try:\n"
    "        key.public_key().verify(sig, bytes.fromhex(e), alg)\n"
    "        verdict = 'ok'\n"
    "    except InvalidSignature:\n"
    "        verdict = 'bad'\n"
    "    r2, s2 = utils.decode_dss_signature(key.sign(bytes.fromhex(e), alg))\n"
    "    print(verdict, '%x' % r2, '%x' % s2)\n";

struct Sha256Case {
  int id;
  const char* name;
  bool sameAsDgstSha256;  // X9.62 with SHA-256 keeps the whole digest
};

const Sha256Case kSha256Cases[] = {{4, "P-256", true}, {3, "P-224", false}};

}  // namespace

TEST(EcSha256Primitive, SignaturesCrossOpensslAndPythonOnP256AndP224) {
  Dir dir;
  const Bytes msg = {'q', 'u', 'e', 'l', 'l', 'o', 'n', ' ', 'r', 'a', 'w', ' ', 'e', 'c'};
  writeFile(dir / "msg", msg);
  std::ostringstream py;
  struct Ours {
    Num d, r, s;
    ECC_POINT Q;
  };
  Ours ours[2];
  for (size_t i = 0; i < 2; ++i) {
    const Sha256Case& c = kSha256Cases[i];
    const ECC_CURVE* C = ecc_curve(c.id);
    const std::string key = dir / "k.pem", pub = dir / "pub.pem", sig = dir / "sig", e = dir / "e", osig = dir / "osig";
    ASSERT_TRUE(ok(std::string("openssl ecparam -genkey -noout -name ") + opensslName(c.id) + " -out " + key));
    ASSERT_TRUE(ok("openssl ec -in " + key + " -pubout -out " + pub));
    const std::string text = run("openssl ec -in " + key + " -text -noout 2>/dev/null");
    Ours& o = ours[i];
    o.d = numHex(textField(text, "priv:", "pub:"));
    const Bytes pt = qlcitest::fromHex(textField(text, "pub:", "ASN1"));
    ASSERT_EQ(size_t(1 + 2 * C->fieldBytes), pt.size());
    ASSERT_EQ(1, ecc_point_from_bytes(&o.Q, pt.data() + 1, int(pt.size()) - 1, C));
    const Bytes ered = reducedDigest(msg, C);
    writeFile(e, ered);

    // Ours signs; openssl verifies over the reduced digest always, over
    // dgst -sha256 only where nothing is cut.
    Drbg drbg(C);
    ASSERT_EQ(0, ecdsa_sign_2(o.r.get(), o.s.get(), msg.data(), int(msg.size()), o.d.get(), C, &drbg.ctx)) << c.name;
    writeFile(sig, toDer(o.r.get(), o.s.get()));
    EXPECT_TRUE(ok("openssl pkeyutl -verify -pubin -inkey " + pub + " -in " + e + " -sigfile " + sig)) << c.name;
    EXPECT_EQ(c.sameAsDgstSha256,
              ok("openssl dgst -sha256 -verify " + pub + " -signature " + sig + " " + (dir / "msg")))
        << c.name;
    EXPECT_EQ(0, ecdsa_very_2(o.r.get(), o.s.get(), msg.data(), int(msg.size()), &o.Q, C)) << c.name;

    // openssl signs; ours verifies the reduced-digest signature, and the
    // dgst -sha256 one only where nothing is cut.
    Num r2, s2;
    ASSERT_TRUE(ok("openssl pkeyutl -sign -inkey " + key + " -in " + e + " -out " + osig));
    ASSERT_TRUE(fromDer(readFile(osig), &r2, &s2));
    EXPECT_EQ(0, ecdsa_very_2(r2.get(), s2.get(), msg.data(), int(msg.size()), &o.Q, C)) << c.name;
    ASSERT_TRUE(ok("openssl dgst -sha256 -sign " + key + " -out " + osig + " " + (dir / "msg")));
    ASSERT_TRUE(fromDer(readFile(osig), &r2, &s2));
    EXPECT_EQ(c.sameAsDgstSha256 ? 0 : 4, ecdsa_very_2(r2.get(), s2.get(), msg.data(), int(msg.size()), &o.Q, C))
        << c.name;

    // A changed message fails; r and s outside [1, n - 1] are refused
    // before any point is computed.
    Bytes other = msg;
    other[0] ^= 1;
    EXPECT_EQ(4, ecdsa_very_2(o.r.get(), o.s.get(), other.data(), int(other.size()), &o.Q, C)) << c.name;
    Num zero, n = orderOf(C);
    EXPECT_EQ(1, ecdsa_very_2(zero.get(), o.s.get(), msg.data(), int(msg.size()), &o.Q, C));
    EXPECT_EQ(1, ecdsa_very_2(n.get(), o.s.get(), msg.data(), int(msg.size()), &o.Q, C));
    EXPECT_EQ(2, ecdsa_very_2(o.r.get(), zero.get(), msg.data(), int(msg.size()), &o.Q, C));
    EXPECT_EQ(2, ecdsa_very_2(o.r.get(), n.get(), msg.data(), int(msg.size()), &o.Q, C));

    py << c.name << " " << hexOf(o.d.get()) << " " << toHex(ered) << " " << hexOf(o.r.get()) << " "
       << hexOf(o.s.get()) << "\n";
  }

  // Python's cryptography verifies ours and signs for ours to verify.
  std::istringstream answer(qlcitest::runPython("ecsha256", kPythonCheck, py.str()));
  for (size_t i = 0; i < 2; ++i) {
    const Sha256Case& c = kSha256Cases[i];
    std::string verdict, r, s;
    ASSERT_TRUE(answer >> verdict >> r >> s) << "python3 gave no answer for " << c.name;
    EXPECT_EQ("ok", verdict) << c.name;
    Num pr = numHex(r), ps = numHex(s);
    EXPECT_EQ(0, ecdsa_very_2(pr.get(), ps.get(), msg.data(), int(msg.size()), &ours[i].Q, ecc_curve(c.id)))
        << c.name;
  }
}

namespace {

// ECPrivateKey { 1, d, [0] named curve, [1] 04 || X || Y } as openssl reads it.
Bytes ecPrivateKeyDer(int id, const ENUM* d, const ECC_POINT& Q, const ECC_CURVE* C) {
  int oidLen = 0;
  const unsigned char* oid = QLCI_ASN1_ECCurveOid(id, &oidLen);
  Bytes db;
  EXPECT_TRUE(fixedHex(&db, numToHex(d, C->orderBytes), C->orderBytes));
  Bytes point{0x00, 0x04};
  Bytes xy(size_t(2 * C->fieldBytes));
  EXPECT_EQ(0, ecc_point_to_bytes(xy.data(), &Q, C));
  point.insert(point.end(), xy.begin(), xy.end());
  return tlv(0x30, cat({tlv(0x02, {1}), tlv(0x04, db), tlv(0xA0, tlv(0x06, Bytes(oid, oid + oidLen))),
                        tlv(0xA1, tlv(0x03, point))}));
}

}  // namespace

// ECDH key pairs on two prime curves and two binary ones with cofactors 2
// and 4: the public key passes openssl's public check, and openssl finds
// the pair (h d mod n, Q) consistent, so Q was derived through the
// cofactor.
TEST(EcdhKeygen, KeysPassOpensslPkeyCheckWithTheCofactorApplied) {
  Dir dir;
  for (int id : {4, 3, 6, 9}) {
    const ECC_CURVE* C = ecc_curve(id);
    Num d, hd, h, n = orderOf(C);
    ECC_POINT Q;
    Drbg drbg(C);
    ASSERT_EQ(0, ecdh_keygen(d.get(), &Q, C, &drbg.ctx)) << id;
    EXPECT_FALSE(d->len == 0) << id;
    EXPECT_LT(C_NUM_UComp(d.get(), n.get()), 0) << id;
    h->len = 1;
    h->data[0] = C->h;
    ASSERT_EQ(0, C_MulMod(hd.get(), d.get(), h.get(), n.get()));
    const Bytes der = ecPrivateKeyDer(id, hd.get(), Q, C);
    writeFile(dir / "k.der", der);
    const std::string check = run("openssl pkey -inform DER -in " + (dir / "k.der") + " -check -noout 2>&1");
    EXPECT_NE(std::string::npos, check.find("Key is valid")) << opensslName(id) << ": " << check;
    const std::string pubcheck =
        run("openssl pkey -inform DER -in " + (dir / "k.der") + " -pubout -out " + (dir / "pub.pem") +
            " && openssl pkey -pubin -in " + (dir / "pub.pem") + " -pubcheck -noout 2>&1");
    EXPECT_NE(std::string::npos, pubcheck.find("Key is valid")) << opensslName(id) << ": " << pubcheck;
    if (C->h != 1) {
      // d itself with Q is no pair: the cofactor was applied.
      writeFile(dir / "k.der", ecPrivateKeyDer(id, d.get(), Q, C));
      EXPECT_EQ(std::string::npos,
                run("openssl pkey -inform DER -in " + (dir / "k.der") + " -check -noout 2>&1").find("Key is valid"))
          << opensslName(id);
    }
  }
  Num d;
  ECC_POINT Q;
  EXPECT_EQ(-10, ecdh_keygen(d.get(), &Q, nullptr, nullptr));
  DRBG_CTX unseeded{};
  EXPECT_NE(0, ecdh_keygen(d.get(), &Q, ecc_curve(4), &unseeded));
}
