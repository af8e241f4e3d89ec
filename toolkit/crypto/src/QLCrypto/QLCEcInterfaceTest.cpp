// ECDSA, EC key pairs, the public-key check, decompression and ECDH through
// the QLC_ interface, against the openssl command line and the CAVP files
// of python3-cryptography-vectors; malformed keys and signatures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ASN1/CoreKeyCodec.h"
#include "Crypto/EcTestSupport.h"
#include "QLCrypto/KeyPairTest.h"
#include "QLCrypto/QLCrypto.h"
#include "common/QLCITestUtil.h"

using namespace qlcitest;

namespace {

// Scratch directory shared by every test in the suite. Each test reuses the same file names under
// it, so each openssl step overwrites what the previous curve or test left there.
std::string dir;
// No quoting is done, and the result is pasted into shell commands, so neither the directory nor
// the name may hold spaces or shell characters.
std::string path(const std::string& name) { return dir + "/" + name; }
// Output and errors are discarded, so a missing openssl binary or a failed openssl step shows only
// as false, with no message.
bool ok(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// One row per curve. It links the number given to ecc_curve, spki and QLCI_ASN1_ECCurveOid, the
// key type given to QLC_GenerateKeyPair, the value passed second to QLC_Sign, QLC_Verify and
// QLC_KeyAgreement, and the name openssl knows the curve by.
struct Curve {
  int id, keyType, ch;
  const char* name;
};
// Tests loop over this table or filter it by its third column. The CAVP tests look rows up by the
// first column and use the row they find, so every curve that ectest::idForCavp maps must have a
// row here.
const Curve kCurves[] = {
    {1, 541, 36, "secp160r1"},  {2, 542, 37, "prime192v1"}, {3, 543, 38, "secp224r1"},
    {4, 544, 39, "prime256v1"}, {5, 551, 40, "sect163r2"},  {6, 552, 41, "sect233r1"},
    {8, 561, 43, "sect163k1"},  {9, 562, 44, "sect233k1"},  {11, 564, 46, "c2pnb163v1"},
    {12, 546, 47, "secp384r1"},
};

class QLCEc : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX inside tmpl and returns a pointer into it, so dir copies the name
  // before tmpl goes out of scope. The message is written once, and every openssl dgst call reads
  // that file.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/qlcecXXXXXX";
    dir = mkdtemp(tmpl);
    writeFile(path("msg"), msg());
  }
  static void TearDownTestSuite() { ok("rm -rf " + dir); }
  // Each call returns a new copy, so a test that flips a byte of its copy leaves both the file on
  // disk and later calls unchanged.
  static Bytes msg() { return fromHex("54686520717569636b2062726f776e20666f78"); }
  // The checks below run in approved mode unless a test leaves it.
  void SetUp() override { QLC_Initialize(); }
};

// DER definite length. Below 128 it is one byte, below 256 it is 0x81 and one byte, otherwise 0x82
// and two big-endian bytes. For example, 100 gives {0x64}, 200 gives {0x81, 0xC8} and 300 gives
// {0x82, 0x01, 0x2C}. Sizes of 65536 or more keep only their low 16 bits, so callers stay below
// that.
Bytes derLength(size_t n) {
  if (n < 128) return {uint8_t(n)};
  if (n < 256) return {0x81, uint8_t(n)};
  return {0x82, uint8_t(n >> 8), uint8_t(n)};
}

// Builds tag, length, content. Nested calls build whole structures from the inside out, for
// example tlv(0x30, cat(INTEGER, INTEGER)).
Bytes tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  Bytes l = derLength(content.size());
  out.insert(out.end(), l.begin(), l.end());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes cat(const Bytes& a, const Bytes& b) {
  Bytes o = a;
  o.insert(o.end(), b.begin(), b.end());
  return o;
}

// v is taken by value. Leading zero bytes are stripped down to one byte, then a zero is put back
// when the top bit is set, so the INTEGER stays positive. Worked example: {00, 00, 9A} becomes
// {9A}, then {00, 9A}, which is encoded as 02 02 00 9A. An all-zero input ends as 02 01 00.
// Callers pass at least one byte.
Bytes derInteger(Bytes v) {
  while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
  if (v[0] & 0x80) v.insert(v.begin(), 0);
  return tlv(0x02, v);
}

// Raw r || s (two halves) as DER, and DER as r and s.
Bytes rawToDer(const Bytes& raw) {
  // The first half is r and the rest is s, so with an odd size the extra byte goes to s. A 64-byte
  // P-256 signature splits as bytes 0 to 31 and 32 to 63.
  const size_t h = raw.size() / 2;
  return tlv(0x30, cat(derInteger(Bytes(raw.begin(), raw.begin() + long(h))),
                       derInteger(Bytes(raw.begin() + long(h), raw.end()))));
}

// The header is two bytes, or three when the SEQUENCE length uses the 0x81 form. Each INTEGER
// length is read as a single byte. r and s come back without leading zeros, which is why the
// caller pads them with fixed. A wrong tag or a total size under 8 gives false.
bool derToParts(const Bytes& der, Bytes* r, Bytes* s) {
  size_t i = 2;
  if (der.size() < 8 || der[0] != 0x30) return false;
  if (der[1] == 0x81) i = 3;
  Bytes* outs[] = {r, s};
  for (Bytes* o : outs) {
    if (i + 2 > der.size() || der[i] != 0x02) return false;
    size_t l = der[i + 1];
    *o = Bytes(der.begin() + long(i + 2), der.begin() + long(i + 2 + l));
    while (o->size() > 1 && (*o)[0] == 0) o->erase(o->begin());
    i += 2 + l;
  }
  return true;
}

// Left-pads with zeros to n bytes. A value that is already n bytes or longer is returned as it is,
// never cut. For example, a 31-byte r with n = 32 gets one leading zero.
Bytes fixed(const Bytes& v, size_t n) {
  Bytes o(n > v.size() ? n - v.size() : 0, 0);
  o.insert(o.end(), v.begin(), v.end());
  return o;
}

// Two-call pattern: the call with a null output returns the size, and the second call writes. A
// size of zero or less gives an empty buffer.
Bytes spki(int curveId, const Bytes& point) {
  int n = QLCI_ASN1_PutECPublicKey(curveId, point.data(), int(point.size()), nullptr);
  Bytes out(size_t(n > 0 ? n : 0));
  QLCI_ASN1_PutECPublicKey(curveId, point.data(), int(point.size()), out.data());
  return out;
}

// RFC 5915 ECPrivateKey with the curve, so openssl can load our key.
Bytes opensslPrivate(const Bytes& ours, const Curve& c) {
  int oidLen = 0;
  const unsigned char* oid = QLCI_ASN1_ECCurveOid(c.id, &oidLen);
  Bytes inner(ours.begin() + 2, ours.end());  // INTEGER 1, OCTET STRING d
  Bytes params = tlv(0xA0, tlv(0x06, Bytes(oid, oid + oidLen)));
  return tlv(0x30, cat(inner, params));
}

struct Pair {
  Bytes pub, priv;
};

// The sizing call with null buffers fills pl and vl, and the second call writes. Both vectors are
// then cut to the lengths written, which can be shorter: a P-256 d with a zero top byte gives 38
// bytes. Failures use EXPECT, so the function still returns whatever lengths are left.
Pair generate(int keyType) {
  int pl = 0, vl = 0;
  EXPECT_EQ(0, QLC_GenerateKeyPair(keyType, nullptr, &pl, nullptr, &vl, nullptr, nullptr));
  Pair p{Bytes(size_t(pl)), Bytes(size_t(vl))};
  EXPECT_EQ(0, QLC_GenerateKeyPair(keyType, p.pub.data(), &pl, p.priv.data(), &vl, nullptr, nullptr))
      << keyType;
  p.pub.resize(size_t(pl));
  p.priv.resize(size_t(vl));
  return p;
}

// A fixed 200-byte buffer is used. On any nonzero code sig is emptied, so a failed call never
// leaves a stale signature for the next check.
int sign(int id, int ch, const Bytes& priv, const Bytes& m, Bytes* sig) {
  sig->assign(200, 0);
  int len = 200;
  int rc = QLC_Sign(id, ch, priv.data(), int(priv.size()), nullptr, 0, m.data(), int(m.size()),
                    sig->data(), &len, 0);
  sig->resize(rc == 0 ? size_t(len) : 0);
  return rc;
}

// Domain parameters are passed as null for EC keys. The library's code is returned unchanged, so
// tests can compare it with a specific error constant.
int verify(int id, int ch, const Bytes& pub, const Bytes& m, const Bytes& sig) {
  return QLC_Verify(id, ch, pub.data(), int(pub.size()), nullptr, 0, m.data(), int(m.size()),
                    sig.data(), int(sig.size()), 0);
}

}  // namespace

TEST_F(QLCEc, EcdsaOnEveryCurveBothWaysWithOpenssl) {
  for (const auto& c : kCurves) {
    // C supplies orderBytes, which bounds the raw signature size and is the width r and s are
    // padded to.
    const ECC_CURVE* C = ecc_curve(c.id);
    ASSERT_NE(nullptr, C);
    // Our key and signature, checked by openssl.
    Pair p = generate(c.keyType);
    // openssl must parse our DER public key. The PEM it writes is also the key for the dgst
    // -verify below.
    writeFile(path("pub.der"), p.pub);
    ASSERT_TRUE(ok("openssl pkey -pubin -inform DER -in " + path("pub.der") + " -out " + path("pub.pem")))
        << c.name;
    writeFile(path("priv.der"), opensslPrivate(p.priv, c));
    // -check makes openssl confirm that the rewrapped private key is valid on its curve.
    EXPECT_TRUE(ok("openssl ec -inform DER -in " + path("priv.der") + " -check -noout")) << c.name;
    // secp160r1 signs with SHA-1: its order has 161 bits and its digests
    // are cut to 160, which longer hashes would make differ from openssl's cut.
    const int id = c.id == 1 ? 732 : 734;
    const std::string dgst = c.id == 1 ? " -sha1" : " -sha256";
    Bytes sig;
    ASSERT_EQ(0, sign(id, c.ch, p.priv, msg(), &sig)) << c.name;
    // A raw signature is r || s in two equal halves, each at most orderBytes long. For P-256 that
    // is 64 bytes at most.
    EXPECT_EQ(0u, sig.size() % 2);
    EXPECT_LE(int(sig.size()), 2 * C->orderBytes);
    // openssl dgst -verify expects a DER signature, so the raw one is converted.
    writeFile(path("sig"), rawToDer(sig));
    EXPECT_TRUE(ok("openssl dgst" + dgst + " -verify " + path("pub.pem") + " -signature " +
                   path("sig") + " " + path("msg")))
        << c.name;
    EXPECT_EQ(0, verify(id, c.ch, p.pub, msg(), sig)) << c.name;

    // openssl's key and signature, verified here as DER and as fixed-width r || s.
    ASSERT_TRUE(ok(std::string("openssl ecparam -name ") + c.name + " -genkey -noout -out " + path("o.pem")));
    ASSERT_TRUE(ok("openssl ec -in " + path("o.pem") +
                   " -pubout -outform DER -conv_form uncompressed -param_enc named_curve -out " +
                   path("opub.der")));
    ASSERT_TRUE(ok("openssl dgst" + dgst + " -sign " + path("o.pem") + " -out " + path("osig") + " " +
                   path("msg")));
    Bytes opub = readFile(path("opub.der")), osig = readFile(path("osig")), r, s;
    // The same openssl signature is accepted as DER here and as fixed-width raw r || s two lines
    // below.
    EXPECT_EQ(0, verify(id, c.ch, opub, msg(), osig)) << c.name;
    ASSERT_TRUE(derToParts(osig, &r, &s));
    // derToParts strips leading zeros and fixed puts them back. For example, a 31-byte r on P-256
    // becomes 32 bytes, giving a 64-byte raw signature.
    Bytes raw = cat(fixed(r, size_t(C->orderBytes)), fixed(s, size_t(C->orderBytes)));
    EXPECT_EQ(0, verify(id, c.ch, opub, msg(), raw)) << c.name;
    Bytes other = msg();
    // Flipping one bit of the message must give a signature failure, not a key error.
    other[3] ^= 4;
    EXPECT_EQ(QLC_ERR_SIG_INVALID, verify(id, c.ch, opub, other, osig)) << c.name;
    // The key of one curve is refused on another.
    const int otherCh = c.ch == 39 ? 47 : 39;
    EXPECT_EQ(QLC_ERR_SIG_BAD_PUBKEY, verify(734, otherCh, opub, msg(), osig)) << c.name;
  }
}

// A raw signature whose first byte equals the SEQUENCE tag could be taken for DER. Signing is
// repeated until r starts with 0x30; this relies on each call giving a new r, so about one try in
// 256 hits. The chance that all 5000 tries miss is about (255/256)^5000, roughly e^-19.5.
TEST_F(QLCEc, RawSignatureWhoseRStartsWith0x30Verifies) {
  Pair p = generate(544);
  Bytes sig;
  int tries = 0;
  do {
    ASSERT_EQ(0, sign(734, 39, p.priv, msg(), &sig));
  } while (sig[0] != 0x30 && ++tries < 5000);
  // Fails here if the loop ran out of tries instead of finding such a signature.
  ASSERT_EQ(0x30, sig[0]);
  EXPECT_EQ(0, verify(734, 39, p.pub, msg(), sig));
  EXPECT_EQ(0, verify(734, 39, p.pub, msg(), rawToDer(sig)));
}

// A failed streaming verification keeps its handle; trying it again with
// the right signature verifies over the same message, and no more data is
// taken after a Final.
TEST_F(QLCEc, HandleKeptAfterAFailedVerifyFinalStillVerifies) {
  Pair p = generate(544);
  Bytes sig;
  ASSERT_EQ(0, sign(734, 39, p.priv, msg(), &sig));
  Bytes bad = sig;
  // Byte 5 lies in the r half.
  bad[5] ^= 1;
  CRYPTO_CTX* h = nullptr;
  ASSERT_EQ(0, QLC_VerifyInit(&h, 734, 39, p.pub.data(), int(p.pub.size()), nullptr, 0));
  // The message goes in as two pieces, 7 bytes and the rest, so the failed Final is judged on a
  // split digest.
  ASSERT_EQ(0, QLC_VerifyUpdate(h, msg().data(), 7));
  ASSERT_EQ(0, QLC_VerifyUpdate(h, msg().data() + 7, int(msg().size()) - 7));
  EXPECT_EQ(0x1600000B, QLC_VerifyFinal(&h, bad.data(), int(bad.size())));
  // A failed Final does not free the handle or null the caller's pointer.
  ASSERT_NE(nullptr, h);
  // Repeating the failed Final gives the same code, so the digest state survived the first
  // attempt.
  EXPECT_EQ(0x1600000B, QLC_VerifyFinal(&h, bad.data(), int(bad.size())));
  // Data after a Final is refused with its own code and does not change the digest.
  EXPECT_EQ(0x1600000F, QLC_VerifyUpdate(h, msg().data(), 1));
  // With the right signature the kept handle verifies, and success frees it and sets h to null.
  EXPECT_EQ(0, QLC_VerifyFinal(&h, sig.data(), int(sig.size())));
  EXPECT_EQ(nullptr, h);
}

TEST_F(QLCEc, ApprovedModeRuleAndEcdsaCharacters) {
  Pair p = generate(544);
  Bytes sig;
  // Before QLC_ChangeState, the SHA-1 id 732 is refused on P-256, while 734 is accepted.
  EXPECT_EQ(QLC_ERR_SIG_CHARACTER, sign(732, 39, p.priv, msg(), &sig));
  EXPECT_EQ(0, sign(734, 39, p.priv, msg(), &sig));
  Bytes pub384 = generate(546).pub;
  Pair p384 = generate(546);
  // The P-384 key signs with 732 even before the state change.
  EXPECT_EQ(0, sign(732, 47, p384.priv, msg(), &sig)) << "P-384 is never restricted";
  // From here to the end of the test the library is in state 2. SetUp calls QLC_Initialize before
  // the next test.
  ASSERT_EQ(0, QLC_ChangeState(2));
  ASSERT_EQ(0, sign(732, 39, p.priv, msg(), &sig));
  EXPECT_EQ(0, verify(732, 39, p.pub, msg(), sig));
  // In state 2, the values 32 and 42 are refused for ECDSA with QLC_ERR_SIG_CHARACTER, while ids
  // 731 and 804 give QLC_ERR_UNKNOWN_SIG_ID.
  EXPECT_EQ(QLC_ERR_SIG_CHARACTER, sign(734, 32, p.priv, msg(), &sig));
  EXPECT_EQ(QLC_ERR_SIG_CHARACTER, sign(734, 42, p.priv, msg(), &sig));
  EXPECT_EQ(QLC_ERR_UNKNOWN_SIG_ID, sign(731, 39, p.priv, msg(), &sig));
  EXPECT_EQ(QLC_ERR_UNKNOWN_SIG_ID, sign(804, 39, p.priv, msg(), &sig));
}

TEST_F(QLCEc, MalformedKeysAndSignaturesGiveTheirCodes) {
  const ECC_CURVE* C = ecc_curve(4);
  Pair p = generate(544);
  // The BIT STRING ends the SPKI, so its last 65 bytes are the uncompressed point 04 || x || y.
  Bytes point(p.pub.end() - 65, p.pub.end());
  Bytes sig;
  ASSERT_EQ(0, sign(734, 39, p.priv, msg(), &sig));
  // Prefix 02 or 03 follows the parity of the last byte of y, then the 32 bytes of x.
  Bytes compressed{uint8_t(0x02 | (point[64] & 1))};
  compressed.insert(compressed.end(), point.begin() + 1, point.begin() + 33);
  Bytes offCurve = point;
  // Only the lowest bit of y changes, and x is kept.
  offCurve[64] ^= 1;
  Bytes rsaAlg = p.pub;
  rsaAlg[8] = 0x01;  // the algorithm OID's last arc
  Bytes longPoint = point;
  // Padding to 200 bytes makes spki emit a BIT STRING that needs the 0x81 length form.
  longPoint.resize(200, 0x11);
  // A complete, valid SPKI followed by one zero byte.
  Bytes trailing = cat(p.pub, Bytes{0x00});
  struct KeyCase {
    const char* what;
    Bytes pub;
  } pubs[] = {
      {"another curve's OID", spki(12, point)},
      {"compressed point", spki(4, compressed)},
      {"point off the curve", spki(4, offCurve)},
      {"algorithm not id-ecPublicKey", rsaAlg},
      {"a 200-byte BIT STRING", spki(4, longPoint)},
      {"bytes after the key", trailing},
      {"raw point", point},
  };
  // Each bad key must be refused by all three entry points, each with its own code: verify, the
  // standalone key check and key agreement.
  for (const auto& k : pubs) {
    EXPECT_EQ(QLC_ERR_SIG_BAD_PUBKEY, verify(734, 39, k.pub, msg(), sig)) << k.what;
    EXPECT_EQ(QLC_ERR_EC_PUBKEY_INVALID,
              QLC_VerifyECCPubKey(734, 39, k.pub.data(), int(k.pub.size()), 0))
        << k.what;
    uint8_t out[32];
    int outLen = 32;
    EXPECT_EQ(QLC_ERR_KA_FAILED, QLC_KeyAgreement(901, 39, p.priv.data(), int(p.priv.size()),
                                                  k.pub.data(), int(k.pub.size()), out, &outLen))
        << k.what;
  }
  // The unaltered key passes the standalone check, so the refusals above come from the changes.
  EXPECT_EQ(0, QLC_VerifyECCPubKey(734, 39, p.pub.data(), int(p.pub.size()), 0));

  // The order n, written big-endian into orderBytes bytes from its limbs. It is used for the d = n
  // and s = n cases.
  Bytes n(C->orderBytes);
  ecc_limbs_to_bytes(n.data(), C->orderBytes, C->n.m);
  // Same layout the library writes: SEQUENCE { INTEGER version, OCTET STRING d }, with no curve.
  auto privOf = [](const Bytes& d, uint8_t version) {
    return tlv(0x30, cat(tlv(0x02, {version}), tlv(0x04, d)));
  };
  struct PrivCase {
    const char* what;
    Bytes priv;
  } privs[] = {
      {"d = 0", privOf(Bytes{0}, 1)},
      {"d = n", privOf(n, 1)},
      {"d longer than the order", privOf(Bytes(33, 0x01), 1)},
      {"version 2", privOf(Bytes(32, 0x01), 2)},
      {"a public key", p.pub},
  };
  // Each case is refused as having no private key. d = 0 and d = n lie outside 1 to n-1, 33 bytes
  // is longer than the 32-byte order, version 2 is not 1, and an SPKI is not an ECPrivateKey.
  for (const auto& k : privs) {
    Bytes s;
    EXPECT_EQ(QLC_ERR_SIG_NO_PRIVKEY, sign(734, 39, k.priv, msg(), &s)) << k.what;
  }
  // A one-byte d = 5 is accepted, so a short d is read as a number rather than refused by its
  // length.
  EXPECT_EQ(0, sign(734, 39, privOf(Bytes{0x05}, 1), msg(), &sig)) << "a one-byte d";

  ASSERT_EQ(0, sign(734, 39, p.priv, msg(), &sig));
  // For P-256 each half is 32 bytes.
  Bytes r(sig.begin(), sig.begin() + long(sig.size() / 2)), s(sig.begin() + long(sig.size() / 2), sig.end());
  struct SigCase {
    const char* what;
    Bytes sig;
    int code;
  } sigs[] = {
      {"r longer than the order (DER)", tlv(0x30, cat(derInteger(cat(Bytes{0x01}, fixed(r, 32))), derInteger(s))), QLC_ERR_SIG_INVALID},
      {"r longer than the order (raw)", cat(cat(Bytes{1}, r), cat(Bytes{0}, s)), QLC_ERR_SIG_INVALID},
      {"odd length", Bytes(sig.begin(), sig.end() - 1), QLC_ERR_SIG_INVALID},
      {"DER with bytes after it", cat(rawToDer(sig), Bytes{0, 0}), QLC_ERR_SIG_INVALID},
      {"one byte", Bytes{0x30}, QLC_ERR_SIG_INVALID},
      {"r = 0", cat(Bytes(r.size(), 0), s), QLC_ERR_SIG_INVALID},
      {"s = n", cat(fixed(r, 32), n), QLC_ERR_SIG_INVALID},
  };
  // r longer than the order fails both as DER and as raw. In raw form it is 33 + 33 bytes, and an
  // odd length cannot be split. Trailing bytes after DER, a lone tag byte, r = 0 and s = n all
  // fail the same way.
  for (const auto& c : sigs) EXPECT_EQ(c.code, verify(734, 39, p.pub, msg(), c.sig)) << c.what;
  // An empty signature gets its own code, distinct from the invalid-signature code.
  EXPECT_EQ(QLC_ERR_SIG_NO_SIGNATURE, verify(734, 39, p.pub, msg(), Bytes()));
}

// About one key in 256 has a 38-byte d, so the chance that 4000 keys all miss is (255/256)^4000,
// roughly e^-15.6. A full key is 30 25 02 01 01 04 20 plus 32 bytes, which is 39 bytes; a 31-byte
// d gives 38.
TEST_F(QLCEc, PrivateKeyWithShortDSignsAndB163Verifies) {
  // About one P-256 key in 256 has a d whose top byte is zero (38 bytes of DER).
  Pair p;
  for (int i = 0; i < 4000; ++i) {
    p = generate(544);
    if (p.priv.size() == 38) break;
  }
  // Fails here if no short key was found, before signing.
  ASSERT_EQ(38u, p.priv.size());
  Bytes sig;
  ASSERT_EQ(0, sign(734, 39, p.priv, msg(), &sig));
  EXPECT_EQ(0, verify(734, 39, p.pub, msg(), sig));

  // B-163 and K-163 public keys are 66 bytes of DER.
  for (int type : {551, 561}) {
    // Key types 551 and 561 are the sect163r2 and sect163k1 rows, so their values are 40 and 43.
    const int ch = type == 551 ? 40 : 43;
    Pair b = generate(type);
    EXPECT_EQ(66u, b.pub.size());
    ASSERT_EQ(0, sign(734, ch, b.priv, msg(), &sig));
    EXPECT_EQ(0, verify(734, ch, b.pub, msg(), sig));
    EXPECT_EQ(0, QLC_VerifyECCPubKey(734, ch, b.pub.data(), int(b.pub.size()), 0));
  }
}

TEST_F(QLCEc, CavpSignatureVerificationThroughTheInterface) {
  QLC_ChangeState(2);  // SHA-1 on every curve
  auto recs = readRecords(vectorsDir() + "/asymmetric/ECDSA/FIPS_186-3/SigVer.rsp");
  ASSERT_GT(recs.size(), 100u);
  int checked = 0;
  for (const auto& r : recs) {
    // Sections read "[P-256,SHA-256]".
    const std::string sec = r.section;
    const size_t comma = sec.find(',');
    // Records outside a curve-and-hash section, or without a message, are skipped.
    if (comma == std::string::npos || !r.has("Msg")) continue;
    const int id = ectest::idForCavp(sec.substr(0, comma));
    const int hashDigit = ectest::hashIdFor(sec.substr(comma + 1));
    // Curves or hashes that the helpers do not map give 0 and are skipped.
    if (id == 0 || hashDigit == 0) continue;
    const Curve* c = nullptr;
    for (const auto& k : kCurves)
      if (k.id == id) c = &k;
    const ECC_CURVE* C = ecc_curve(id);
    // Hash values map to signature ids: 220 to 732, 231 to 733, 221 to 734, 222 to 735, and any
    // other value to 736.
    const int sigId = hashDigit == 220 ? 732 : hashDigit == 231 ? 733 : hashDigit == 221 ? 734
                      : hashDigit == 222 ? 735 : 736;
    Bytes xy;
    Bytes pub;
    // When xyHex refuses the coordinates, the 3-byte point 04 01 02 is wrapped instead. The record
    // still runs and must fail.
    if (ectest::xyHex(&xy, r.at("Qx"), r.at("Qy"), C)) pub = spki(id, cat(Bytes{4}, xy));
    else pub = spki(id, Bytes{4, 1, 2});
    Bytes rr, ss;
    // The width has room for a leading zero, which derInteger strips again, so only the value
    // matters.
    ASSERT_TRUE(ectest::fixedHex(&rr, r.at("R"), C->orderBytes + 1));
    ASSERT_TRUE(ectest::fixedHex(&ss, r.at("S"), C->orderBytes + 1));
    Bytes sig = tlv(0x30, cat(derInteger(rr), derInteger(ss)));
    const int rc = verify(sigId, c->ch, pub, fromHex(r.at("Msg")), sig);
    // Results start with P for pass. Failing records may change Q rather than the signature, so
    // either code is accepted.
    if (r.at("Result")[0] == 'P') {
      EXPECT_EQ(0, rc) << sec << " " << r.at("Msg").substr(0, 16);
    } else {
      EXPECT_TRUE(rc == QLC_ERR_SIG_INVALID || rc == QLC_ERR_SIG_BAD_PUBKEY)
          << sec << " " << std::hex << rc;
    }
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

TEST_F(QLCEc, CavpPublicKeyValidationThroughTheInterface) {
  auto recs = readRecords(vectorsDir() + "/asymmetric/ECDSA/FIPS_186-3/PKV.rsp");
  int checked = 0;
  for (const auto& r : recs) {
    const int id = ectest::idForCavp(r.section);
    if (id == 0 || !r.has("Qx")) continue;
    const Curve* c = nullptr;
    for (const auto& k : kCurves)
      if (k.id == id) c = &k;
    const ECC_CURVE* C = ecc_curve(id);
    Bytes xy;
    // When the coordinates do not fit, the key is built from 04 || Qx alone, a point of the wrong
    // length, which must be refused.
    Bytes pub = ectest::xyHex(&xy, r.at("Qx"), r.at("Qy"), C) ? spki(id, cat(Bytes{4}, xy))
                                                               : spki(id, fromHex("04" + r.at("Qx")));
    const int rc = QLC_VerifyECCPubKey(734, c->ch, pub.data(), int(pub.size()), 0);
    // A pass result expects 0; anything else expects QLC_ERR_EC_PUBKEY_INVALID.
    EXPECT_EQ(r.at("Result")[0] == 'P' ? 0 : QLC_ERR_EC_PUBKEY_INVALID, rc)
        << r.section << " " << r.at("Qx");
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

TEST_F(QLCEc, EcdhMatchesOpensslDeriveAndTheKdf) {
  for (const auto& c : kCurves) {
    // Only the rows secp224r1, prime256v1, sect233r1 and sect233k1 are run.
    if (c.ch != 38 && c.ch != 39 && c.ch != 41 && c.ch != 44) continue;
    Pair a = generate(c.keyType);
    ASSERT_TRUE(ok(std::string("openssl ecparam -name ") + c.name + " -genkey -noout -out " + path("b.pem")));
    ASSERT_TRUE(ok("openssl ec -in " + path("b.pem") +
                   " -pubout -outform DER -conv_form uncompressed -param_enc named_curve -out " +
                   path("bpub.der")));
    writeFile(path("a.der"), opensslPrivate(a.priv, c));
    // openssl re-reads our rewrapped DER and writes PEM for pkeyutl.
    ASSERT_TRUE(ok("openssl ec -inform DER -in " + path("a.der") + " -out " + path("a.pem")));
    // Cofactor ECDH: the shared x, then the X9.63 KDF over SHA-256 of its
    // shortest form.
    ASSERT_TRUE(ok("openssl ec -in " + path("b.pem") + " -pubout -out " + path("bpub.pem")));
    // The derived shared value comes back as raw bytes on stdout.
    std::string z = run("openssl pkeyutl -derive -inkey " + path("a.pem") + " -peerkey " +
                        path("bpub.pem") + " -pkeyopt ecdh_cofactor_mode:1 2>/dev/null");
    ASSERT_FALSE(z.empty()) << c.name;
    Bytes zb(z.begin(), z.end());
    while (zb.size() > 1 && zb[0] == 0) zb.erase(zb.begin());
    std::string kdf = run("openssl kdf -keylen 48 -kdfopt digest:SHA256 -kdfopt hexsecret:" +
                          toHex(zb) + " X963KDF 2>/dev/null");
    std::string want;
    // Only hex digits are kept, in lower case, whatever separators openssl prints. 48 key bytes
    // must give 96 digits.
    for (char ch : kdf)
      if (isxdigit(static_cast<unsigned char>(ch))) want += char(tolower(ch));
    ASSERT_EQ(96u, want.size()) << kdf;
    Bytes peer = readFile(path("bpub.der")), out(48);
    int len = 48;
    // With 901 the agreement returns the 48 KDF bytes directly, which are compared with openssl's
    // output as hex.
    ASSERT_EQ(0, QLC_KeyAgreement(901, c.ch, a.priv.data(), int(a.priv.size()), peer.data(),
                                  int(peer.size()), out.data(), &len))
        << c.name;
    EXPECT_EQ(want, toHex(out)) << c.name;
  }
  Pair a = generate(544);
  uint8_t out[32];
  int len = 32;
  // The secp384r1 row's value is refused as an agreement curve.
  EXPECT_EQ(QLC_ERR_KA_CURVE, QLC_KeyAgreement(901, 47, a.priv.data(), int(a.priv.size()),
                                               a.pub.data(), int(a.pub.size()), out, &len));
  // A null output is refused here, not treated as a size query.
  EXPECT_EQ(QLC_ERR_OUTPUT_SIZE, QLC_KeyAgreement(901, 39, a.priv.data(), int(a.priv.size()),
                                                  a.pub.data(), int(a.pub.size()), nullptr, &len));
  EXPECT_EQ(QLC_ERR_UNKNOWN_KA_ID, QLC_KeyAgreement(902, 39, a.priv.data(), int(a.priv.size()),
                                                    a.pub.data(), int(a.pub.size()), out, &len));
}

TEST_F(QLCEc, DecompressionGivesTheKeyOpensslWrites) {
  Pair p = generate(544);
  Bytes point(p.pub.end() - 65, p.pub.end());
  Bytes x(point.begin() + 1, point.begin() + 33);
  // The form is 2 for even y and 3 for odd y. 5 - form swaps the two values, giving the other root
  // below.
  const int form = 2 + (point[64] & 1);
  int len = 0;
  ASSERT_EQ(0, QLC_Compressed2Uncompressed_ECCPubKey(544, form, x.data(), 32, nullptr, &len));
  // The size answer is 92. 91 is refused, and after the write len is the length that matches
  // p.pub.
  EXPECT_EQ(92, len);
  Bytes out(92);
  len = 91;
  EXPECT_EQ(QLC_ERR_OUTPUT_SIZE, QLC_Compressed2Uncompressed_ECCPubKey(544, form, x.data(), 32, out.data(), &len));
  len = 92;
  ASSERT_EQ(0, QLC_Compressed2Uncompressed_ECCPubKey(544, form, x.data(), 32, out.data(), &len));
  EXPECT_EQ(toHex(p.pub), toHex(Bytes(out.begin(), out.begin() + len)));
  len = 92;
  ASSERT_EQ(0, QLC_Compressed2Uncompressed_ECCPubKey(544, 5 - form, x.data(), 32, out.data(), &len));
  EXPECT_NE(toHex(p.pub), toHex(Bytes(out.begin(), out.begin() + len))) << "the other y";
  // Only P-256 decompresses; EC-KCDSA types have no DER form to give.
  len = 92;
  // secp224r1 (543) is refused, the EC-KCDSA type 574 is the wrong kind of key, and 545, which has
  // no row, is unknown.
  EXPECT_EQ(QLC_ERR_EC_PUBKEY_INVALID,
            QLC_Compressed2Uncompressed_ECCPubKey(543, 2, x.data(), 28, out.data(), &len));
  len = 92;
  EXPECT_EQ(QLC_ERR_KEYPAIR_TYPE,
            QLC_Compressed2Uncompressed_ECCPubKey(574, 2, x.data(), 32, out.data(), &len));
  EXPECT_EQ(QLC_ERR_UNKNOWN_KEYPAIR_ID,
            QLC_Compressed2Uncompressed_ECCPubKey(545, 2, x.data(), 32, out.data(), &len));
}

TEST_F(QLCEc, RawPrimitiveAsEncryptionRoundTrips) {
  // Key types 543 and 552 are the secp224r1 and sect233r1 rows.
  for (int type : {543, 552}) {
    Pair p = generate(type);
    Bytes e(20, 0x5A), out(80);
    int len = 80;
    // The private key is applied to the 20 bytes of e, and the result comes back as a DER
    // SEQUENCE.
    ASSERT_EQ(0, QLC_AsymmEncrypt(type, 31, p.priv.data(), int(p.priv.size()), e.data(), 20, out.data(), &len, 0))
        << type;
    Bytes der(out.begin(), out.begin() + len);
    EXPECT_EQ(0x30, der[0]);
    Bytes check = e;
    len = 20;
    // Decrypt with the public key checks the DER against the value already in check.
    EXPECT_EQ(0, QLC_AsymmDecrypt(type, 32, p.pub.data(), int(p.pub.size()), der.data(), int(der.size()),
                                  check.data(), &len))
        << type;
    EXPECT_EQ(e, check) << "nothing is written";
    // With one bit of the expected value changed, the same DER must fail.
    check[0] ^= 1;
    EXPECT_EQ(QLC_ERR_ASYM_DECRYPT_FAILED,
              QLC_AsymmDecrypt(type, 32, p.pub.data(), int(p.pub.size()), der.data(), int(der.size()),
                               check.data(), &len));
  }
  // The real size of the DER pair is checked, whatever the size answer says.
  Pair p = generate(552);
  Bytes e(20, 0x5A), out(80);
  int len = 0;
  EXPECT_EQ(0, QLC_AsymmEncrypt(552, 31, p.priv.data(), int(p.priv.size()), e.data(), 20, nullptr, &len, 0));
  EXPECT_EQ(0, len);
  // 40 bytes is refused for sect233r1, where the DER pair needs about 66 bytes (two INTEGERs of
  // about 30 bytes plus headers).
  len = 40;
  EXPECT_EQ(QLC_ERR_OUTPUT_SIZE,
            QLC_AsymmEncrypt(552, 31, p.priv.data(), int(p.priv.size()), e.data(), 20, out.data(), &len, 0));
}

#ifdef QUELLON_TEST_HOOKS
TEST_F(QLCEc, FailedPairwiseTestWipesTheKeysAndSaysSo) {
  Bytes pub(92, 0xEE), priv(40, 0xEE);
  int pl = 92, vl = 40;
  // The hook makes the next pairwise consistency test fail.
  QLCI_KeyPairTest_FailNext(1);
  EXPECT_EQ(QLC_ERR_EC_PUBKEY_INVALID,
            QLC_GenerateKeyPair(544, pub.data(), &pl, priv.data(), &vl, nullptr, nullptr));
  // Both lengths are set to 0. The first 91 public-key bytes and the first 38 private-key bytes
  // are zeroed; bytes after those are not checked.
  EXPECT_EQ(0, pl);
  EXPECT_EQ(0, vl);
  EXPECT_EQ(Bytes(91, 0), Bytes(pub.begin(), pub.begin() + 91));
  EXPECT_EQ(Bytes(38, 0), Bytes(priv.begin(), priv.begin() + 38));
}
#endif

TEST_F(QLCEc, EcKcdsaPairsHaveRawPublicKeys) {
  for (int type : {571, 572, 573, 574, 575, 576, 578, 579, 581}) {
    Pair p = generate(type);
    const ECC_CURVE* C = ecc_curve(ecc_curve_id_for_key_type(type));
    // EC-KCDSA public keys are the raw point 04 || x || y, which is 1 + 2 × fieldBytes bytes, not
    // an SPKI.
    ASSERT_EQ(size_t(1 + 2 * C->fieldBytes), p.pub.size()) << type;
    EXPECT_EQ(0x04, p.pub[0]);
  }
  int pl = 0, vl = 0;
  // Key type 577 is unknown, unlike its neighbours in the list above.
  EXPECT_EQ(QLC_ERR_UNKNOWN_KEYPAIR_ID, QLC_GenerateKeyPair(577, nullptr, &pl, nullptr, &vl, nullptr, nullptr));
}

// openssl's own key files: ECPrivateKey with the curve and the public point
// after d, and without the point; explicit parameters are refused.
TEST_F(QLCEc, OpensslPrivateKeysSignAndAgree) {
  for (const auto& c : kCurves) {
    // Only the prime256v1, sect233r1 and secp384r1 rows are run.
    if (c.ch != 39 && c.ch != 41 && c.ch != 47) continue;
    const std::string k = path("k.der"), pem = path("kpub.pem");
    ASSERT_TRUE(ok(std::string("openssl ecparam -genkey -name ") + c.name + " -noout -outform DER -out " + k));
    ASSERT_TRUE(ok("openssl ec -inform DER -in " + k + " -outform DER -no_public -out " + path("knp.der")));
    ASSERT_TRUE(ok("openssl ec -inform DER -in " + k + " -outform DER -param_enc explicit -out " +
                   path("kx.der")));
    ASSERT_TRUE(ok("openssl ec -inform DER -in " + k + " -pubout -out " + pem));
    ASSERT_TRUE(ok("openssl ec -inform DER -in " + k + " -pubout -outform DER -out " + path("kpub.der")));
    const Bytes full = readFile(k), noPub = readFile(path("knp.der")), opub = readFile(path("kpub.der"));
    // The public point makes the full file more than 60 bytes longer than the key without it.
    ASSERT_GT(full.size(), noPub.size() + 60) << c.name << ": the point is in the first file only";
    for (const Bytes* key : {&full, &noPub}) {
      Bytes sig;
      ASSERT_EQ(0, sign(734, c.ch, *key, msg(), &sig)) << c.name;
      EXPECT_EQ(0, verify(734, c.ch, opub, msg(), sig)) << c.name;
      writeFile(path("sig"), rawToDer(sig));
      EXPECT_TRUE(ok("openssl dgst -sha256 -verify " + pem + " -signature " + path("sig") + " " +
                     path("msg")))
          << c.name;
    }
    Bytes sig;
    // A key with explicit curve parameters is refused for signing, and for agreement below.
    EXPECT_EQ(QLC_ERR_SIG_NO_PRIVKEY, sign(734, c.ch, readFile(path("kx.der")), msg(), &sig)) << c.name;
    if (c.ch == 47) continue;  // no ECDH on P-384
    // Both sides of one agreement: openssl's key with our peer, ours with openssl's peer.
    Pair a = generate(c.keyType);
    Bytes z1(32), z2(32);
    int l1 = 32, l2 = 32;
    // openssl's key with our public key, then our key with openssl's public key. Both sides must
    // derive the same 32 bytes.
    ASSERT_EQ(0, QLC_KeyAgreement(901, c.ch, full.data(), int(full.size()), a.pub.data(),
                                  int(a.pub.size()), z1.data(), &l1))
        << c.name;
    ASSERT_EQ(0, QLC_KeyAgreement(901, c.ch, a.priv.data(), int(a.priv.size()), opub.data(),
                                  int(opub.size()), z2.data(), &l2))
        << c.name;
    EXPECT_EQ(toHex(z2), toHex(z1)) << c.name;
    const Bytes x = readFile(path("kx.der"));
    EXPECT_EQ(QLC_ERR_KA_FAILED, QLC_KeyAgreement(901, c.ch, x.data(), int(x.size()), a.pub.data(),
                                                  int(a.pub.size()), z1.data(), &l1))
        << c.name;
  }
}

TEST_F(QLCEc, PrivateKeyOptionalFieldsAreCheckedInOrder) {
  Pair p = generate(544);
  const Bytes inner(p.priv.begin() + 2, p.priv.end());  // INTEGER 1, OCTET STRING d
  const Bytes point(p.pub.end() - 65, p.pub.end());
  // Builds [0] { OID } for a curve. p1 is [1] { BIT STRING with 0 unused bits, then the point }.
  auto curve = [](int id) {
    int n = 0;
    const unsigned char* oid = QLCI_ASN1_ECCurveOid(id, &n);
    return tlv(0xA0, tlv(0x06, Bytes(oid, oid + n)));
  };
  const Bytes p0 = curve(4), p1 = tlv(0xA1, tlv(0x03, cat(Bytes{0}, point)));
  // inner is followed by the given parts in order, and the whole is wrapped in a SEQUENCE.
  auto key = [&](std::initializer_list<Bytes> parts) {
    Bytes c = inner;
    for (const Bytes& b : parts) c = cat(c, b);
    return tlv(0x30, c);
  };
  struct Case {
    const char* what;
    Bytes priv;
    int sign, agree;
  } cases[] = {
      {"[0] and [1]", key({p0, p1}), 0, 0},
      {"[0] only", key({p0}), 0, 0},
      {"[1] only", key({p1}), 0, 0},
      {"another curve in [0]", key({curve(12), p1}), QLC_ERR_SIG_NO_PRIVKEY, QLC_ERR_KA_FAILED},
      {"[0] twice", key({p0, p0}), QLC_ERR_SIG_NO_PRIVKEY, QLC_ERR_KA_FAILED},
      {"[1] before [0]", key({p1, p0}), QLC_ERR_SIG_NO_PRIVKEY, QLC_ERR_KA_FAILED},
      {"[1] twice", key({p1, p1}), QLC_ERR_SIG_NO_PRIVKEY, QLC_ERR_KA_FAILED},
      {"a [2] field", key({p0, tlv(0xA2, tlv(0x05, {}))}), QLC_ERR_SIG_NO_PRIVKEY, QLC_ERR_KA_FAILED},
      {"a byte after [1] in the SEQUENCE", key({p0, p1, Bytes{0}}), QLC_ERR_SIG_NO_PRIVKEY, QLC_ERR_KA_FAILED},
      {"a byte after the SEQUENCE", cat(key({p0, p1}), Bytes{0}), QLC_ERR_SIG_NO_PRIVKEY, QLC_ERR_KA_FAILED},
      {"primitive [0]", key({tlv(0x80, Bytes(p0.begin() + 2, p0.end()))}), QLC_ERR_SIG_NO_PRIVKEY, QLC_ERR_KA_FAILED},
      {"two OIDs in [0]", key({tlv(0xA0, cat(Bytes(p0.begin() + 2, p0.end()), Bytes(p0.begin() + 2, p0.end())))}),
       QLC_ERR_SIG_NO_PRIVKEY, QLC_ERR_KA_FAILED},
      {"[1] with unused bits", key({p0, tlv(0xA1, tlv(0x03, cat(Bytes{1}, point)))}), QLC_ERR_SIG_NO_PRIVKEY, QLC_ERR_KA_FAILED},
      {"[1] holding an OCTET STRING", key({p0, tlv(0xA1, tlv(0x04, point))}), QLC_ERR_SIG_NO_PRIVKEY, QLC_ERR_KA_FAILED},
      {"[0] longer than the SEQUENCE", tlv(0x30, cat(inner, Bytes{0xA0, 0x10, 0x06})), QLC_ERR_SIG_NO_PRIVKEY, QLC_ERR_KA_FAILED},
  };
  // A key that signs must verify under p.pub, which shows d was read correctly. Agreement is with
  // the key's own public key, so only its private-key parsing decides the code.
  for (const auto& k : cases) {
    Bytes sig;
    EXPECT_EQ(k.sign, sign(734, 39, k.priv, msg(), &sig)) << k.what;
    if (k.sign == 0) {
      EXPECT_EQ(0, verify(734, 39, p.pub, msg(), sig)) << k.what;
    }
    uint8_t out[32];
    int len = 32;
    EXPECT_EQ(k.agree, QLC_KeyAgreement(901, 39, k.priv.data(), int(k.priv.size()), p.pub.data(),
                                        int(p.pub.size()), out, &len))
        << k.what;
  }
  // Our writer keeps SEQUENCE { 1, d }.
  EXPECT_EQ(0x04, p.priv[5]);
  // The outer length is short form. p.priv[6] is the length of d, which runs to the end. For
  // example, a 39-byte key has p.priv[1] = 37 and p.priv[6] = 32.
  EXPECT_EQ(p.priv.size(), size_t(p.priv[1]) + 2);
  EXPECT_EQ(size_t(p.priv[6]) + 7, p.priv.size());
}
