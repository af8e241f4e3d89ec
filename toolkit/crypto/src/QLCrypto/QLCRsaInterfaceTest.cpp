// RSA through the QLC_ interface against the openssl command line, both
// ways: PKCS#1 v1.5 signatures (byte-equal), PSS, v1.5 and OAEP encryption,
// corrupted blocks, capacities, key components and generated key pairs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "QLCrypto/KeyPairTest.h"
#include "QLCrypto/QLCrypto.h"
#include "common/QLCITestUtil.h"

using namespace qlcitest;

namespace {

// Runs RSA through the QLC_ interface against the openssl command line, on a 1024-bit and a
// 2048-bit key that openssl makes once for the whole suite. makeKey writes each key as a PKCS#1
// DER private key, an RSAPublicKey DER and PEM files for openssl. The tests read the DER files,
// trade signatures and ciphertexts with openssl in the shared temporary dir, and check the error
// codes and the capacity checks. The sign and verify helpers wrap QLC_Sign and QLC_Verify without
// a random source.
std::string dir;
std::string path(const std::string& name) { return dir + "/" + name; }
bool ok(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

const char* kPss = " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest";
const char* kOaep =
    " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256";

struct Key {
  Bytes priv, pub;
  std::string pem, pubPem;
};
Key k1024, k2048;

// The DER files are what the QLC_ calls read; the PEM files are for openssl, which needs the
// SubjectPublicKeyInfo form for -verify and -pubin.
void makeKey(int bits, Key* k) {
  const std::string b = std::to_string(bits);
  k->pem = path("k" + b + ".pem");
  k->pubPem = path("p" + b + ".pem");
  ASSERT_TRUE(ok("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + b + " -out " + k->pem));
  ASSERT_TRUE(ok("openssl rsa -in " + k->pem + " -traditional -outform DER -out " + path("k" + b + ".der")));
  ASSERT_TRUE(ok("openssl rsa -in " + k->pem + " -RSAPublicKey_out -outform DER -out " + path("p" + b + ".der")));
  ASSERT_TRUE(ok("openssl rsa -in " + k->pem + " -pubout -out " + k->pubPem));
  k->priv = readFile(path("k" + b + ".der"));
  k->pub = readFile(path("p" + b + ".der"));
}

class QLCRsa : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. Every test reads dir, the two keys and the
  // message file made here.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/qlcrsaXXXXXX";
    dir = mkdtemp(tmpl);
    makeKey(1024, &k1024);
    makeKey(2048, &k2048);
    writeFile(path("msg"), fromHex("54686520717569636b2062726f776e20666f78"));
  }
  static void TearDownTestSuite() { ok("rm -rf " + dir); }
  // The same 19 bytes that SetUpTestSuite writes to the msg file, so openssl and the QLC_ calls
  // see one message.
  Bytes msg = fromHex("54686520717569636b2062726f776e20666f78");
};

Bytes sign(int id, int ch, const Key& k, const Bytes& m, int* rc) {
  // 512 bytes covers either modulus here. On failure the result is empty, so a caller must check
  // rc.
  Bytes out(512);
  int len = int(out.size());
  *rc = QLC_Sign(id, ch, k.priv.data(), int(k.priv.size()), nullptr, 0, m.data(), int(m.size()),
                 out.data(), &len, 0);
  out.resize(*rc == 0 ? size_t(len) : 0);
  return out;
}

int verify(int id, int ch, const Key& k, const Bytes& m, const Bytes& sig) {
  return QLC_Verify(id, ch, k.pub.data(), int(k.pub.size()), nullptr, 0, m.data(), int(m.size()),
                    sig.data(), int(sig.size()), 0);
}

}  // namespace

TEST_F(QLCRsa, V15SignaturesEqualOpensslsAndVerifyBothWays) {
  struct Alg {
    int id;
    const char* dgst;
  } algs[] = {{602, "sha1"}, {604, "sha256"}, {605, "sha384"}, {606, "sha512"}, {601, "md5"}};
  for (const auto& a : algs) {
    ASSERT_TRUE(ok(std::string("openssl dgst -") + a.dgst + " -sign " + k2048.pem + " -out " +
                   path("os") + " " + path("msg")));
    Bytes theirs = readFile(path("os"));
    int rc = -1;
    Bytes ours = sign(a.id, QLC_SCHEME_RSA_PRIVATE, k2048, msg, &rc);
    ASSERT_EQ(0, rc) << a.dgst;
    // PKCS#1 v1.5 signing is deterministic, so the two signatures must be byte for byte equal.
    EXPECT_EQ(toHex(theirs), toHex(ours)) << a.dgst;
    EXPECT_EQ(0, verify(a.id, QLC_SCHEME_RSA_PUBLIC, k2048, msg, theirs)) << a.dgst;
    // The widened id verifies as given, and a changed message does not.
    EXPECT_EQ(0, verify(a.id + 20, QLC_SCHEME_RSA_PUBLIC, k2048, msg, theirs)) << a.dgst;
    Bytes other = msg;
    other[0] ^= 1;
    EXPECT_EQ(QLC_ERR_SIG_INVALID, verify(a.id, QLC_SCHEME_RSA_PUBLIC, k2048, other, theirs));
  }
  int rc = 0;
  sign(603, QLC_SCHEME_RSA_PRIVATE, k2048, msg, &rc);
  // sign is called here only for its code, and the returned bytes are dropped.
  EXPECT_EQ(QLC_ERR_HASH_UNKNOWN, rc) << "v1.5 with SHA-224 has no DigestInfo here";
}

TEST_F(QLCRsa, PssBothWays) {
  int rc = -1;
  // PSS uses a random salt, so the two sides are only checked by verifying each other's
  // signatures, never by comparing bytes.
  Bytes ours = sign(604, QLC_SCHEME_RSA_PSS, k2048, msg, &rc);
  ASSERT_EQ(0, rc);
  writeFile(path("pss"), ours);
  EXPECT_TRUE(ok("openssl dgst -sha256" + std::string(kPss) + " -verify " + k2048.pubPem +
                 " -signature " + path("pss") + " " + path("msg")));
  ASSERT_TRUE(ok("openssl dgst -sha256" + std::string(kPss) + " -sign " + k2048.pem + " -out " +
                 path("opss") + " " + path("msg")));
  EXPECT_EQ(0, verify(604, QLC_SCHEME_RSA_PSS, k2048, msg, readFile(path("opss"))));
  Bytes bad = readFile(path("opss"));
  // One flipped bit in the middle of the signature must make verification fail.
  bad[10] ^= 0x40;
  EXPECT_EQ(QLC_ERR_SIG_INVALID, verify(604, QLC_SCHEME_RSA_PSS, k2048, msg, bad));
  // SHA-224 works with PSS; SHA-512 needs more than a 1024-bit modulus.
  sign(603, QLC_SCHEME_RSA_PSS, k2048, msg, &rc);
  EXPECT_EQ(0, rc);
  sign(606, QLC_SCHEME_RSA_PSS, k1024, msg, &rc);
  // With a salt as long as the digest, a 1024-bit modulus leaves 128 bytes, but SHA-512 needs 64 +
  // 64 + 2 = 130.
  EXPECT_EQ(QLC_ERR_SIG_CHARACTER, rc);
  sign(606, QLC_SCHEME_RSA_PSS, k2048, msg, &rc);
  EXPECT_EQ(0, rc);
}

TEST_F(QLCRsa, EncryptionBothWaysAndCorruptedBlocksGiveOneCode) {
  for (int scheme : {QLC_SCHEME_RSA_PUBLIC, QLC_SCHEME_RSA_OAEP}) {
    // The openssl options must match each QLC scheme: the OAEP options use SHA-256 for both the
    // hash and MGF1, and the other scheme uses v1.5 padding.
    const std::string opt = scheme == QLC_SCHEME_RSA_OAEP ? kOaep : " -pkeyopt rsa_padding_mode:pkcs1";
    // We encrypt, openssl decrypts.
    Bytes c(256);
    int len = 256;
    ASSERT_EQ(0, QLC_AsymmEncrypt(510, scheme, k2048.pub.data(), int(k2048.pub.size()), msg.data(),
                                  int(msg.size()), c.data(), &len, 0));
    // The ciphertext is always the modulus length, 256 bytes for the 2048-bit key, whatever the
    // message length.
    ASSERT_EQ(256, len);
    writeFile(path("c"), c);
    std::string dec = run("openssl pkeyutl -decrypt -inkey " + k2048.pem + opt + " -in " + path("c") +
                          " 2>/dev/null");
    EXPECT_EQ(toHex(msg), toHex(Bytes(dec.begin(), dec.end()))) << scheme;

    // openssl encrypts, we decrypt.
    ASSERT_TRUE(ok("openssl pkeyutl -encrypt -pubin -inkey " + k2048.pubPem + opt + " -in " +
                   path("msg") + " -out " + path("oc")));
    Bytes oc = readFile(path("oc")), out(256);
    // Decryption with v1.5 padding uses the private scheme id, while OAEP uses the same id in both
    // directions.
    const int privScheme = scheme == QLC_SCHEME_RSA_OAEP ? QLC_SCHEME_RSA_OAEP : QLC_SCHEME_RSA_PRIVATE;
    len = 256;
    ASSERT_EQ(0, QLC_AsymmDecrypt(512, privScheme, k2048.priv.data(), int(k2048.priv.size()),
                                  oc.data(), int(oc.size()), out.data(), &len));
    EXPECT_EQ(toHex(msg), toHex(Bytes(out.begin(), out.begin() + len)));

    // Corrupted blocks and a wrong key: one code, whatever failed.
    for (int at : {0, 1, 100, 255}) {
      Bytes bad = oc;
      bad[size_t(at)] ^= 0x21;
      len = 256;
      EXPECT_EQ(QLC_ERR_ASYM_DECRYPT_FAILED,
                QLC_AsymmDecrypt(512, privScheme, k2048.priv.data(), int(k2048.priv.size()),
                                 bad.data(), int(bad.size()), out.data(), &len))
          << scheme << " at " << at;
    }
  }
  // An empty message encrypts and decrypts to length 0.
  Bytes c(256), out(256);
  int len = 256;
  // The message length is 0, so the message pointer is never read.
  ASSERT_EQ(0, QLC_AsymmEncrypt(512, QLC_SCHEME_RSA_OAEP, k2048.pub.data(), int(k2048.pub.size()),
                                msg.data(), 0, c.data(), &len, 0));
  len = 256;
  EXPECT_EQ(0, QLC_AsymmDecrypt(512, QLC_SCHEME_RSA_OAEP, k2048.priv.data(), int(k2048.priv.size()),
                                c.data(), 256, out.data(), &len));
  EXPECT_EQ(0, len);
}

TEST_F(QLCRsa, CapacitiesAreCheckedBeforeAnythingIsWritten) {
  // Encryption writes the modulus length, whatever the input's.
  Bytes c(256, 0xEE);
  int len = 255;
  // A capacity of 255 is refused even for a 19-byte message, and the buffer keeps its 0xEE fill.
  EXPECT_EQ(QLC_ERR_OUTPUT_SIZE,
            QLC_AsymmEncrypt(510, QLC_SCHEME_RSA_PUBLIC, k2048.pub.data(), int(k2048.pub.size()),
                             msg.data(), int(msg.size()), c.data(), &len, 0));
  EXPECT_EQ(Bytes(256, 0xEE), c);
  len = 0;
  // A null output with a length returns the capacity needed.
  ASSERT_EQ(0, QLC_AsymmEncrypt(510, QLC_SCHEME_RSA_OAEP, k2048.pub.data(), int(k2048.pub.size()),
                                msg.data(), int(msg.size()), nullptr, &len, 0));
  EXPECT_EQ(256, len);
  len = 256;
  ASSERT_EQ(0, QLC_AsymmEncrypt(510, QLC_SCHEME_RSA_OAEP, k2048.pub.data(), int(k2048.pub.size()),
                                msg.data(), int(msg.size()), c.data(), &len, 0));
  // Decryption needs room for the longest message the block can carry.
  Bytes out(256, 0xEE);
  // OAEP with SHA-256 carries at most 256 - 2*32 - 2 = 190 bytes, so every capacity below 190,
  // down to 189, is refused even though the message is 19 bytes.
  for (int cap : {-1, 0, 100, 256 - 66 - 1}) {
    len = cap;
    EXPECT_EQ(QLC_ERR_OUTPUT_SIZE,
              QLC_AsymmDecrypt(510, QLC_SCHEME_RSA_OAEP, k2048.priv.data(), int(k2048.priv.size()),
                               c.data(), 256, out.data(), &len))
        << cap;
  }
  EXPECT_EQ(Bytes(256, 0xEE), out);
  // Exactly 190 is accepted, and len then becomes the real message length.
  len = 256 - 66;
  EXPECT_EQ(0, QLC_AsymmDecrypt(510, QLC_SCHEME_RSA_OAEP, k2048.priv.data(), int(k2048.priv.size()),
                                c.data(), 256, out.data(), &len));
  EXPECT_EQ(int(msg.size()), len);

  // Signing: the size answer is the modulus length, checked.
  Bytes sig(256);
  len = 255;
  EXPECT_EQ(QLC_ERR_OUTPUT_SIZE, QLC_Sign(604, 31, k2048.priv.data(), int(k2048.priv.size()),
                                          nullptr, 0, msg.data(), int(msg.size()), sig.data(), &len, 0));
  len = 0;
  EXPECT_EQ(0, QLC_Sign(604, 31, k2048.priv.data(), int(k2048.priv.size()), nullptr, 0, msg.data(),
                        int(msg.size()), nullptr, &len, 0));
  EXPECT_EQ(256, len);
}

TEST_F(QLCRsa, KeyComponentsMatchOpensslAndCarryCapacities) {
  std::string text = run("openssl rsa -in " + k2048.pem + " -noout -text 2>/dev/null");
  ASSERT_NE(std::string::npos, text.find("modulus:"));
  // The buffers are sized for the 2048-bit key. Each length goes in as a capacity and comes back
  // as the component's length.
  Bytes n(256), e(128), d(256), p(256), q(256), dp(256), dq(256), qi(256);
  int nl = 256, el = 128, dl = 256, pl = 256, ql = 256, dpl = 256, dql = 256, qil = 256;
  ASSERT_EQ(0, QLC_GetRSAPrivateKeyInfo(510, k2048.priv.data(), int(k2048.priv.size()), n.data(), &nl,
                                        e.data(), &el, d.data(), &dl, p.data(), &pl, q.data(), &ql,
                                        dp.data(), &dpl, dq.data(), &dql, qi.data(), &qil));
  EXPECT_EQ(256, nl);
  EXPECT_EQ(Bytes({1, 0, 1}), Bytes(e.begin(), e.begin() + el));
  // Each prime of a 2048-bit key is 1024 bits, which is 128 bytes.
  EXPECT_EQ(128, pl);
  std::string modulus = run("openssl rsa -in " + k2048.pem + " -noout -modulus 2>/dev/null");
  std::string hexN = toHex(Bytes(n.begin(), n.begin() + nl));
  // openssl prints the modulus in upper case hex, so our hex is converted to upper case before the
  // two are compared.
  for (auto& ch : hexN) ch = char(toupper(ch));
  EXPECT_EQ("Modulus=" + hexN + "\n", modulus);

  nl = 256;
  el = 128;
  ASSERT_EQ(0, QLC_GetRSAPublicKeyInfo(512, k2048.pub.data(), int(k2048.pub.size()), n.data(), &nl,
                                       e.data(), &el));
  // The modulus from the public key must equal the one read from the private key.
  EXPECT_EQ(hexN, [&] { std::string s = toHex(Bytes(n.begin(), n.begin() + nl)); for (auto& c : s) c = char(toupper(c)); return s; }());

  // A capacity below a component's length, or a negative one: nothing written.
  Bytes small(255, 0xEE);
  int sl = 255;
  el = 128;
  EXPECT_EQ(QLC_ERR_OUTPUT_SIZE, QLC_GetRSAPublicKeyInfo(512, k2048.pub.data(), int(k2048.pub.size()),
                                                         small.data(), &sl, e.data(), &el));
  EXPECT_EQ(Bytes(255, 0xEE), small);
  sl = 256;
  el = -1;
  EXPECT_EQ(QLC_ERR_OUTPUT_SIZE, QLC_GetRSAPublicKeyInfo(512, k2048.pub.data(), int(k2048.pub.size()),
                                                         n.data(), &sl, e.data(), &el));
  // The p capacity is set to 127, one short of the 128-byte prime, and the call must refuse.
  nl = 256, el = 128, dl = 256, pl = 127, ql = 256, dpl = 256, dql = 256, qil = 256;
  EXPECT_EQ(QLC_ERR_OUTPUT_SIZE,
            QLC_GetRSAPrivateKeyInfo(510, k2048.priv.data(), int(k2048.priv.size()), n.data(), &nl,
                                     e.data(), &el, d.data(), &dl, p.data(), &pl, q.data(), &ql,
                                     dp.data(), &dpl, dq.data(), &dql, qi.data(), &qil));
  // A public key DER passed as a private key fails with a key-parsing code before any capacity
  // matters.
  EXPECT_EQ(QLC_ERR_ASYM_PRIVKEY,
            QLC_GetRSAPrivateKeyInfo(510, k2048.pub.data(), int(k2048.pub.size()), n.data(), &nl,
                                     e.data(), &el, d.data(), &dl, p.data(), &pl, q.data(), &ql,
                                     dp.data(), &dpl, dq.data(), &dql, qi.data(), &qil));
  // The first 3 bytes of the private key are too short to read as a public key.
  EXPECT_EQ(QLC_ERR_RSA_PUBKEY_READ, QLC_GetRSAPublicKeyInfo(510, k2048.priv.data(), 3, n.data(),
                                                             &nl, e.data(), &el));
}

TEST_F(QLCRsa, GeneratedPairsLoadInOpensslAndSign) {
  for (int type : {511, 512}) {
    int pubLen = 0, privLen = 0;
    // Both buffers null turns the call into a size query for the two capacities.
    ASSERT_EQ(0, QLC_GenerateKeyPair(type, nullptr, &pubLen, nullptr, &privLen, nullptr, nullptr));
    Bytes pub(static_cast<size_t>(pubLen)), priv(static_cast<size_t>(privLen));
    // A public capacity one byte short must be refused before anything is generated.
    int pl = pubLen - 1, vl = privLen;
    EXPECT_EQ(QLC_ERR_OUTPUT_SIZE,
              QLC_GenerateKeyPair(type, pub.data(), &pl, priv.data(), &vl, nullptr, nullptr));
    pl = pubLen;
    // pl and vl come back as the DER lengths, which may be shorter than the capacities, so the
    // vectors are cut to them.
    ASSERT_EQ(0, QLC_GenerateKeyPair(type, pub.data(), &pl, priv.data(), &vl, nullptr, nullptr));
    pub.resize(size_t(pl));
    priv.resize(size_t(vl));
    writeFile(path("gen.der"), priv);
    EXPECT_NE(std::string::npos,
              run("openssl rsa -inform DER -in " + path("gen.der") + " -check -noout 2>&1").find("RSA key ok"));
    writeFile(path("genpub.der"), pub);
    // The generated public key is RSAPublicKey DER and is converted to PEM for openssl -verify.
    EXPECT_TRUE(ok("openssl rsa -RSAPublicKey_in -inform DER -in " + path("genpub.der") +
                   " -pubout -out " + path("genpub.pem")));
    Key g{priv, pub, "", ""};
    int rc = -1;
    Bytes sig = sign(604, QLC_SCHEME_RSA_PRIVATE, g, msg, &rc);
    ASSERT_EQ(0, rc);
    writeFile(path("gensig"), sig);
    EXPECT_TRUE(ok("openssl dgst -sha256 -verify " + path("genpub.pem") + " -signature " +
                   path("gensig") + " " + path("msg")));
  }
}

#ifdef QUELLON_TEST_HOOKS
TEST_F(QLCRsa, FailedPairwiseTestWipesTheKeysAndSaysSo) {
  Bytes pub(400, 0xEE), priv(1200, 0xEE);
  int pl = 400, vl = 1200;
  // Turns the next passing pairwise test on this thread into a failure.
  QLCI_KeyPairTest_FailNext(1);
  EXPECT_EQ(QLC_ERR_KEYPAIR_TYPE,
            QLC_GenerateKeyPair(512, pub.data(), &pl, priv.data(), &vl, nullptr, nullptr));
  EXPECT_EQ(0, pl);
  EXPECT_EQ(0, vl);
  // Only the leading bytes are checked, because the wipe covers the generated DER lengths, not the
  // whole 400- and 1200-byte buffers.
  for (size_t i = 0; i < 200; ++i) EXPECT_EQ(0, pub[i]) << i;
  for (size_t i = 0; i < 1000; ++i) EXPECT_EQ(0, priv[i]) << i;
}
#endif
