// RSA and the PKCS#1 key formats against the openssl command line, in both
// directions: keys, v1.5 and PSS signatures, v1.5 and OAEP encryption.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ASN1/CoreKeyCodec.h"
#include "Crypto/RsaTestSupport.h"

using qlcitest::Bytes;
using qlcitest::toHex;
using qlcitest::readFile;
using qlcitest::run;
using qlcitest::writeFile;
using namespace rsatest;

namespace {

// This temporary directory is shared by every test in the suite. SetUpTestSuite creates it and
// TearDownTestSuite removes it.
std::string dir;

// Joins a file name onto dir, so it is only meaningful after SetUpTestSuite has run.
std::string path(const std::string& name) { return dir + "/" + name; }

// Runs a command and says whether it exited with 0.
bool ok(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// These openssl options select PSS with a salt as long as the digest, and they are used for both
// signing and verifying.
const char* kPss = " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest";
// OAEP options that use SHA-256 for both the label hash and MGF1, so both sides agree on every
// OAEP parameter.
const char* kOaep = " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256";

// openssl generates one 2048-bit key per suite. Each test parses it afresh into its own key
// object.
class RsaOpenssl : public ::testing::Test {
 protected:
  // Writes the key as PEM and as traditional PKCS#1 DER, and the public part as PKCS#1
  // RSAPublicKey DER and as PEM SubjectPublicKeyInfo, plus the message file. mkdtemp fills tmpl in
  // place, and its result is copied into dir.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/qlrsaXXXXXX";
    dir = mkdtemp(tmpl);
    ASSERT_TRUE(ok("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + path("k.pem")));
    ASSERT_TRUE(ok("openssl rsa -in " + path("k.pem") + " -traditional -outform DER -out " + path("k.der")));
    ASSERT_TRUE(ok("openssl rsa -in " + path("k.pem") + " -RSAPublicKey_out -outform DER -out " + path("pub.der")));
    ASSERT_TRUE(ok("openssl rsa -in " + path("k.pem") + " -pubout -out " + path("pub.pem")));
    writeFile(path("msg"), qlcitest::fromHex("54686520717569636b2062726f776e20666f78"));
  }
  static void TearDownTestSuite() { ok("rm -rf " + dir); }

  // k is the modulus length in bytes, 256 for this 2048-bit key, and it sizes every signature and
  // ciphertext buffer below.
  void SetUp() override {
    Bytes der = readFile(path("k.der"));
    key = newKey();
    ASSERT_EQ(0, QLCI_ASN1_GetRSAPrivateKey(key.get(), der.data(), int(der.size())));
    k = QLCI_RSA_ModulusBytes(key.get());
    msg = readFile(path("msg"));
  }

  KeyPtr key;
  int k = 0;
  Bytes msg;
};

}  // namespace

// Parsing and re-encoding must reproduce openssl's DER exactly for both the private and the public
// key. The Get...Bytes call sizes the buffer, and Put must report filling all of it.
TEST_F(RsaOpenssl, Pkcs1DerFromOpensslIsWrittenBackByteForByte) {
  Bytes der = readFile(path("k.der"));
  Bytes out(size_t(QLCI_ASN1_GetRSAPrivateKeyBytes(key.get())));
  ASSERT_EQ(int(out.size()), QLCI_ASN1_PutRSAPrivateKey(key.get(), out.data()));
  EXPECT_EQ(toHex(der), toHex(out));

  Bytes pubDer = readFile(path("pub.der"));
  KeyPtr pub = newKey();
  ASSERT_EQ(0, QLCI_ASN1_GetRSAPublicKey(pub.get(), pubDer.data(), int(pubDer.size())));
  Bytes pubOut(size_t(QLCI_ASN1_GetRSAPublicKeyBytes(pub.get())));
  ASSERT_EQ(int(pubOut.size()), QLCI_ASN1_PutRSAPublicKey(pub.get(), pubOut.data()));
  EXPECT_EQ(toHex(pubDer), toHex(pubOut));
}

TEST_F(RsaOpenssl, OurSignaturesVerifyInOpenssl) {
  // v1.5 signing takes the whole DigestInfo and adds the padding itself. openssl then hashes msg
  // and checks the signature against pub.pem.
  Bytes di = digestInfo("SHA256", msg), sig(static_cast<size_t>(k));
  ASSERT_EQ(k, QLCI_EncryptPrivateExp_RSA(key.get(), sig.data(), di.data(), int(di.size())));
  writeFile(path("sig15"), sig);
  EXPECT_TRUE(ok("openssl dgst -sha256 -verify " + path("pub.pem") + " -signature " + path("sig15") + " " + path("msg")));

  Bytes h = hashOf("SHA256", msg);
  // PSS signing takes only the 32-byte hash. openssl verifies it with the digest-length salt set
  // by kPss.
  ASSERT_EQ(k, QLCI_EncryptPrivateExp_RSA_PSS(key.get(), sig.data(), h.data(), 32, 0, 221));
  writeFile(path("sigpss"), sig);
  EXPECT_TRUE(ok("openssl dgst -sha256" + std::string(kPss) + " -verify " + path("pub.pem") + " -signature " +
                 path("sigpss") + " " + path("msg")));
}

TEST_F(RsaOpenssl, OpensslSignaturesVerifyWithUs) {
  ASSERT_TRUE(ok("openssl dgst -sha256 -sign " + path("k.pem") + " -out " + path("os15") + " " + path("msg")));
  Bytes sig = readFile(path("os15")), out(static_cast<size_t>(k));
  // Opening openssl's v1.5 signature with the public exponent strips the padding. What remains
  // must be exactly the SHA-256 DigestInfo of msg.
  int len = QLCI_DecryptPublicExp_RSA(key.get(), out.data(), sig.data(), int(sig.size()));
  ASSERT_GT(len, 0);
  out.resize(size_t(len));
  EXPECT_EQ(toHex(digestInfo("SHA256", msg)), toHex(out));

  ASSERT_TRUE(ok("openssl dgst -sha256" + std::string(kPss) + " -sign " + path("k.pem") + " -out " + path("ospss") +
                 " " + path("msg")));
  Bytes pss = readFile(path("ospss"));
  Bytes h = hashOf("SHA256", msg);
  // PSS verification reports success as 0, with the same hash identifier used for signing above.
  EXPECT_EQ(0, QLCI_DecryptPublicExp_RSA_PSS(key.get(), h.data(), pss.data(), int(pss.size()), 221));
}

TEST_F(RsaOpenssl, EncryptionWorksBothWaysWithV15AndOaep) {
  // openssl encrypts, we decrypt.
  ASSERT_TRUE(ok("openssl pkeyutl -encrypt -pubin -inkey " + path("pub.pem") +
                 " -pkeyopt rsa_padding_mode:pkcs1 -in " + path("msg") + " -out " + path("c15")));
  ASSERT_TRUE(ok("openssl pkeyutl -encrypt -pubin -inkey " + path("pub.pem") + kOaep + " -in " + path("msg") +
                 " -out " + path("coaep")));
  Bytes c15 = readFile(path("c15")), coaep = readFile(path("coaep")), out(static_cast<size_t>(k));
  // Each decryption returns the plaintext length, which is checked against msg before the bytes
  // are compared.
  int len = QLCI_DecryptPrivateExp_RSA(key.get(), out.data(), c15.data(), int(c15.size()));
  ASSERT_EQ(int(msg.size()), len);
  EXPECT_EQ(toHex(msg), toHex(Bytes(out.begin(), out.begin() + len)));
  len = QLCI_DecryptPrivateExp_RSA_OAEP(key.get(), out.data(), coaep.data(), int(coaep.size()));
  ASSERT_EQ(int(msg.size()), len);
  EXPECT_EQ(toHex(msg), toHex(Bytes(out.begin(), out.begin() + len)));

  // We encrypt, openssl decrypts.
  Bytes c(static_cast<size_t>(k));
  ASSERT_EQ(k, QLCI_EncryptPublicExp_RSA(key.get(), c.data(), msg.data(), int(msg.size()), 0));
  // o15 is written before the OAEP call reuses buffer c.
  writeFile(path("o15"), c);
  // The last argument 0 selects the normal mode that TestModeIsDeterministicAndNormalModeIsNot
  // shows is randomised.
  ASSERT_EQ(k, QLCI_EncryptPublicExp_RSA_OAEP(key.get(), c.data(), msg.data(), int(msg.size()), 0));
  writeFile(path("ooaep"), c);
  // run returns standard output. stderr goes to /dev/null so that only the decrypted bytes are
  // compared.
  std::string d15 = run("openssl pkeyutl -decrypt -inkey " + path("k.pem") +
                        " -pkeyopt rsa_padding_mode:pkcs1 -in " + path("o15") + " 2>/dev/null");
  EXPECT_EQ(toHex(msg), toHex(Bytes(d15.begin(), d15.end())));
  std::string dec = run("openssl pkeyutl -decrypt -inkey " + path("k.pem") + kOaep + " -in " + path("ooaep") +
                        " 2>/dev/null");
  EXPECT_EQ(toHex(msg), toHex(Bytes(dec.begin(), dec.end())));
}

TEST_F(RsaOpenssl, GeneratedKeysPassOpensslCheckAndSignForIt) {
  KeyPtr gen = newKey();
  // The library's own generator makes this key with e = 65537. openssl's -check output must
  // contain "RSA key ok".
  ASSERT_EQ(0, QLCI_GenerateKeyExp_RSA(gen.get(), 2048, 65537));
  Bytes der(size_t(QLCI_ASN1_GetRSAPrivateKeyBytes(gen.get())));
  ASSERT_EQ(int(der.size()), QLCI_ASN1_PutRSAPrivateKey(gen.get(), der.data()));
  writeFile(path("gen.der"), der);
  std::string check = run("openssl rsa -inform DER -in " + path("gen.der") + " -check -noout 2>&1");
  EXPECT_NE(std::string::npos, check.find("RSA key ok")) << check;
  // Re-read by openssl and written out: the same bytes.
  ASSERT_TRUE(ok("openssl rsa -inform DER -in " + path("gen.der") + " -traditional -outform DER -out " +
                 path("gen2.der")));
  // openssl re-encodes our DER into identical bytes, which shows our encoding matches its
  // traditional PKCS#1 output.
  EXPECT_EQ(toHex(der), toHex(readFile(path("gen2.der"))));
  ASSERT_TRUE(ok("openssl rsa -inform DER -in " + path("gen.der") + " -pubout -out " + path("genpub.pem")));
  // 256 bytes is the modulus length of a 2048-bit key.
  Bytes di = digestInfo("SHA256", msg), sig(256);
  ASSERT_EQ(256, QLCI_EncryptPrivateExp_RSA(gen.get(), sig.data(), di.data(), int(di.size())));
  writeFile(path("gensig"), sig);
  EXPECT_TRUE(ok("openssl dgst -sha256 -verify " + path("genpub.pem") + " -signature " + path("gensig") + " " +
                 path("msg")));
}

#ifdef QUELLON_TEST_HOOKS
// Each exponentiation kernel in turn (the 2048-bit key's CRT halves run as a
// pair): the v1.5 signature equals openssl's byte for byte, the PSS
// signature verifies in openssl, and openssl's ciphertexts decrypt.
TEST_F(RsaOpenssl, EveryExponentiationPathSignsAndDecryptsLikeOpenssl) {
  // openssl's v1.5 signature and OAEP ciphertext are made once and reused for every path.
  ASSERT_TRUE(ok("openssl dgst -sha256 -sign " + path("k.pem") + " -out " + path("px15") + " " + path("msg")));
  ASSERT_TRUE(ok("openssl pkeyutl -encrypt -pubin -inkey " + path("pub.pem") + kOaep + " -in " + path("msg") +
                 " -out " + path("pxoaep")));
  const Bytes theirs = readFile(path("px15")), coaep = readFile(path("pxoaep"));
  const Bytes di = digestInfo("SHA256", msg), h = hashOf("SHA256", msg);
  for (QLCI_BigNumPath p : exponentiationPaths()) {
    SCOPED_TRACE("path " + std::to_string(p));
    ForceExpPath force(p);
    Bytes sig(static_cast<size_t>(k)), out(static_cast<size_t>(k));
    ASSERT_EQ(k, QLCI_EncryptPrivateExp_RSA(key.get(), sig.data(), di.data(), int(di.size())));
    // v1.5 signing uses no randomness, so each path must reproduce openssl's bytes. The randomised
    // PSS signature is checked only by openssl's verify.
    EXPECT_EQ(toHex(theirs), toHex(sig));
    ASSERT_EQ(k, QLCI_EncryptPrivateExp_RSA_PSS(key.get(), sig.data(), h.data(), 32, 0, 221));
    writeFile(path("pxpss"), sig);
    EXPECT_TRUE(ok("openssl dgst -sha256" + std::string(kPss) + " -verify " + path("pub.pem") + " -signature " +
                   path("pxpss") + " " + path("msg")));
    const int len = QLCI_DecryptPrivateExp_RSA_OAEP(key.get(), out.data(), coaep.data(), int(coaep.size()));
    ASSERT_EQ(int(msg.size()), len);
    EXPECT_EQ(toHex(msg), toHex(Bytes(out.begin(), out.begin() + len)));
  }
}
#endif
