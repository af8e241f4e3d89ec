// The public-key functions of the cryptography family against what we did
// not write: keys, certificates and key files made by the openssl CLI, its
// signatures and ciphertexts, and its verification and decryption of ours.

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "QLCrypto/QLCrypto.h"
#include "interface/QLTAsymmetric.h"
#include "interface/QLTKeyObject.h"
#include "interface/QLTTestSupport.h"

using namespace qlttest;

namespace {

// The one password of every key file here; pw() and pwLen() hand it to the toolkit as bytes
// without its terminator.
const char kPassword[] = "qlt2-pass";

// One output of the interface, released at scope end.
struct Out {
  unsigned char* p = nullptr;
  int n = 0;
  ~Out() { QLT_API_Free(reinterpret_cast<void**>(&p)); }
  // Returns an empty vector when the call handed out nothing, so comparisons still work after a
  // failed call.
  Bytes bytes() const { return p ? Bytes(p, p + n) : Bytes(); }
};

// Owns a key object. The destructor opens a context of its own for QLT_CRYPT_DestroyKey, so the
// key can be released whatever test context is in scope.
struct KeyObj {
  _KEY_OBJECT* k = nullptr;
  ~KeyObj() {
    _QLT_API_CTX* c = nullptr;
    QLT_API_InitAPI(&c, nullptr);
    QLT_CRYPT_DestroyKey(c, &k);
    QLT_API_FinishAPI(&c);
  }
};

// A folder of openssl-made keys and certificates for this test process.
class Pki {
 public:
  // One folder per process, made on first use. Keys and files are cached in it by name, so every
  // test that asks for r1 or e1 shares the same key.
  static Pki& get() {
    static Pki p;
    return p;
  }
  ~Pki() {
    // Removes the folder, with everything openssl wrote into it, when the process ends.
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  Bytes file(const std::string& name) const { return readFile(path(name)); }

  // RSA-2048 or an EC key (curve name) in <name>.pem, made once.
  void rsa(const std::string& name) {
    // The key is generated only at the first request for this name; later calls reuse the PEM
    // file.
    make(name, "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + path(name + ".pem"));
  }
  void ec(const std::string& name, const std::string& curve) {
    make(name, "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:" + curve + " -out " +
                   path(name + ".pem"));
  }
  // The key forms the crypto core takes.
  Bytes rsaPrivate(const std::string& name) {
    // PKCS#1 RSAPrivateKey DER, the private form passed with key type 512 below.
    return tool(name + ".p1", "openssl rsa -in " + path(name + ".pem") + " -traditional -outform DER");
  }
  Bytes rsaPublic(const std::string& name) {
    // PKCS#1 RSAPublicKey DER rather than a SubjectPublicKeyInfo.
    return tool(name + ".pub1", "openssl rsa -in " + path(name + ".pem") + " -RSAPublicKey_out -outform DER");
  }
  Bytes spki(const std::string& name) {
    // SubjectPublicKeyInfo DER, the public form used with the EC key type 544.
    return tool(name + ".spki", "openssl pkey -in " + path(name + ".pem") + " -pubout -outform DER");
  }
  std::string pubPem(const std::string& name) {
    // Written once through tool and then handed out as a path, since openssl -verify and -pubin
    // read files.
    tool(name + ".pub.pem", "openssl pkey -in " + path(name + ".pem") + " -pubout");
    return path(name + ".pub.pem");
  }
  // SEQUENCE { INTEGER 1, OCTET STRING d } of an EC key.
  Bytes ecPrivate(const std::string& name) {
    Bytes der = tool(name + ".ecder", "openssl ec -in " + path(name + ".pem") + " -outform DER");
    // The SEQUENCE length is either one byte or, with 0x80 set, a count of the length bytes that
    // follow: 0x81 moves the start from 2 to 3.
    size_t at = (der[1] & 0x80) ? 2 + (der[1] & 0x7f) : 2;  // inside the SEQUENCE
    at += 3;                                                 // 02 01 01
    // After the version INTEGER, at points at the OCTET STRING tag, and len is its one-byte
    // length.
    size_t len = der[at + 1];
    // The rebuilt SEQUENCE holds only the version and d, dropping the parts openssl writes after
    // d. For a 32-byte d the header is 30 25 02 01 01 04 20, and the output is 39 bytes.
    const unsigned char head[] = {0x30, (unsigned char)(5 + len), 0x02, 0x01, 0x01, 0x04, (unsigned char)len};
    Bytes out(sizeof head + len);
    std::copy(head, head + sizeof head, out.begin());
    std::copy(der.begin() + long(at + 2), der.begin() + long(at + 2 + len), out.begin() + long(sizeof head));
    return out;
  }
  // A self-signed DER certificate of key under the digest (sha1, sha256, ...).
  Bytes cert(const std::string& key, const std::string& digest) {
    // Cached per key and digest. The digest option also sets the certificate's own signature
    // algorithm, which sign type 1100 follows in the tests below.
    std::string name = key + "." + digest + ".crt";
    return tool(name, "openssl req -x509 -new -key " + path(key + ".pem") + " -subj /CN=qlt2-" + key +
                          " -days 30 -" + digest + " -outform DER");
  }
  // The key file of an RSA key: PBES2 (PBKDF2-HMAC-SHA1, AES-128-CBC).
  Bytes rsaKeyFile(const std::string& name) {
    // A PKCS#8 EncryptedPrivateKeyInfo under PBES2 with the test password, cached like the other
    // files.
    return tool(name + ".p8", "openssl pkcs8 -topk8 -in " + path(name + ".pem") +
                                  " -v2 aes-128-cbc -v2prf hmacWithSHA1 -outform DER -passout pass:" +
                                  kPassword);
  }
  // The key file of an EC key, written by the toolkit from the core's form.
  Bytes ecKeyFile(const std::string& name) {
    Ctx ctx;
    Bytes key = ecPrivate(name);
    void* out = nullptr;
    unsigned int len = 0;
    EXPECT_EQ(QLT_CERT_EncryptPrikey(ctx, 440, 2, (unsigned char*)kPassword, int(strlen(kPassword)),
                                     key.data(), int(key.size()), nullptr, 0, &out, &len),
              0);
    Bytes b(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + len);
    QLT_API_Free(&out);
    return b;
  }

 private:
  Pki() {
    dir_ = tempPath("asym");
    ::mkdir(dir_.c_str(), 0700);
  }
  void make(const std::string& name, const std::string& cmd) {
    // made_ counts requests per name, so the command runs only when that count was zero.
    if (made_[name]++ == 0) run(cmd);
  }
  Bytes tool(const std::string& name, const std::string& cmd) {
    // Appends the output path to the command, and rereads the file on every call, whether it was
    // cached or not.
    if (made_[name]++ == 0) run(cmd + " -out " + path(name));
    return file(name);
  }
  std::string dir_;
  std::map<std::string, int> made_;
};

// Writes b under the folder, replacing any earlier file of that name, and returns its path for an
// openssl command line.
std::string put(const std::string& name, const Bytes& b) {
  std::string p = Pki::get().path(name);
  writeFile(p, b);
  return p;
}

bool opensslVerifies(const std::string& args, const std::string& pubPem, const Bytes& data,
                     const Bytes& sig) {
  std::string d = put("v.data", data), s = put("v.sig", sig);
  // openssl dgst prints Verified OK only when the signature matches; any other output, an error
  // included, counts as a failure.
  std::string out = run("openssl dgst " + args + " -verify " + pubPem + " -signature " + s + " " + d);
  return out.find("Verified OK") != std::string::npos;
}

// 1000 pseudo-random bytes from seed 7, shared by the tests; several use only the first 100 or 10
// bytes.
const Bytes kData = pseudoRandom(7, 1000);

// The DER ECDSA value is SEQUENCE { INTEGER, INTEGER } with both minimal.
bool minimalEcdsaDer(const Bytes& der) {
  // The outer length byte must count exactly the bytes that follow. Eight bytes is the smallest
  // possible value: 30 06 02 01 r 02 01 s.
  if (der.size() < 8 || der[0] != 0x30 || der[1] != der.size() - 2) return false;
  size_t at = 2;
  for (int k = 0; k < 2; ++k) {
    if (at + 2 > der.size() || der[at] != 0x02) return false;
    // Each INTEGER length is read as one byte; a zero length, or one that runs past the end,
    // fails.
    size_t len = der[at + 1];
    const unsigned char* c = &der[at + 2];
    if (len == 0 || at + 2 + len > der.size()) return false;
    if (c[0] & 0x80) return false;                                 // negative
    if (len > 1 && c[0] == 0 && (c[1] & 0x80) == 0) return false;  // padded
    at += 2 + len;
  }
  // Any bytes after the second INTEGER make the value fail.
  return at == der.size();
}

}  // namespace

// Sign type 1113 pairs with openssl's PKCS#1 v1.5 SHA-256, and 1123 with PSS over SHA-256 with a
// 32-byte salt. Each is checked in both directions.
TEST(QLTAsymmetric, RsaKeyObjectSignaturesMeetOpenssl) {
  Pki& pki = Pki::get();
  pki.rsa("r1");
  Bytes pub = pki.rsaPublic("r1"), priv = pki.rsaPrivate("r1");
  Ctx ctx;
  KeyObj key;
  ASSERT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, 512, pub.data(), int(pub.size()), priv.data(),
                                       int(priv.size()), &key.k),
            0);
  std::string pem = pki.pubPem("r1");
  struct Case {
    int signType;
    std::string opensslArgs;
  } cases[] = {
      {1113, "-sha256"},
      {1123, "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signType);
    Out sig;
    ASSERT_EQ(QLT_CRYPT_Sign(ctx, key.k, c.signType, kData.data(), int(kData.size()), &sig.p, &sig.n), 0);
    // The handed-out signature must be followed by two zero bytes.
    EXPECT_TRUE(endsInTwoZeros(sig.p, sig.n));
    EXPECT_TRUE(opensslVerifies(c.opensslArgs, pem, kData, sig.bytes()));
    // The reverse direction: openssl's signature through VerifySign.
    std::string d = put("s.data", kData);
    run("openssl dgst " + c.opensslArgs + " -sign " + pki.path("r1.pem") + " -out " +
        pki.path("s.sig") + " " + d);
    Bytes theirs = pki.file("s.sig");
    EXPECT_EQ(QLT_CRYPT_VerifySign(ctx, key.k, c.signType, kData.data(), int(kData.size()),
                                   theirs.data(), int(theirs.size())),
              0);
    // Flipping one bit of the data must make openssl's own signature fail, and the failure is
    // recorded with its fixed message.
    Bytes other = kData;
    other[0] ^= 1;
    EXPECT_NE(QLT_CRYPT_VerifySign(ctx, key.k, c.signType, other.data(), int(other.size()),
                                   theirs.data(), int(theirs.size())),
              0);
    EXPECT_EQ(lastError(ctx).message, "failed to verify sign data");
  }
  // The DER form of an RSA value is an OCTET STRING of it.
  Out wrapped;
  // Format 1102 gives the DER form. A 256-byte RSA value becomes 04 82 01 00 followed by the
  // value, 4 + 256 = 260 bytes, and VerifySignEX takes that form back.
  ASSERT_EQ(QLT_CRYPT_SignEX(ctx, key.k, 1113, 1102, kData.data(), int(kData.size()), &wrapped.p,
                             &wrapped.n),
            0);
  ASSERT_EQ(wrapped.n, 260);
  EXPECT_EQ(hex(wrapped.p, 4), "04820100");
  EXPECT_EQ(QLT_CRYPT_VerifySignEX(ctx, key.k, 1113, 1102, kData.data(), int(kData.size()),
                                   wrapped.p, wrapped.n),
            0);
}

// Mode 33 is OAEP with SHA-256 for both the OAEP digest and MGF1, matching the pkeyutl options. A
// 2048-bit key gives a 256-byte ciphertext.
TEST(QLTAsymmetric, RsaOaepWithKeyObjectsMeetsPkeyutl) {
  Pki& pki = Pki::get();
  pki.rsa("r1");
  Bytes pub = pki.rsaPublic("r1"), priv = pki.rsaPrivate("r1");
  Ctx ctx;
  KeyObj key;
  ASSERT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, 512, pub.data(), int(pub.size()), priv.data(),
                                       int(priv.size()), &key.k),
            0);
  const std::string oaep =
      " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256";
  Bytes msg = pseudoRandom(3, 100);
  Out ct;
  ASSERT_EQ(QLT_CRYPT_AsymmEncrypt(ctx, key.k, 33, msg.data(), int(msg.size()), &ct.p, &ct.n), 0);
  ASSERT_EQ(ct.n, 256);
  std::string in = put("oaep.ct", ct.bytes());
  run("openssl pkeyutl -decrypt -inkey " + pki.path("r1.pem") + oaep + " -in " + in + " -out " +
      pki.path("oaep.pt"));
  EXPECT_EQ(hex(pki.file("oaep.pt")), hex(msg));

  std::string m = put("oaep.msg", msg);
  run("openssl pkeyutl -encrypt -pubin -inkey " + pki.pubPem("r1") + oaep + " -in " + m + " -out " +
      pki.path("oaep.ct2"));
  Bytes theirs = pki.file("oaep.ct2");
  Out pt;
  ASSERT_EQ(QLT_CRYPT_AsymmDecrypt(ctx, key.k, 33, theirs.data(), int(theirs.size()), &pt.p, &pt.n), 0);
  EXPECT_EQ(hex(pt.bytes()), hex(msg));
  // The decrypted output also ends in two zero bytes past its length.
  EXPECT_TRUE(endsInTwoZeros(pt.p, pt.n));
}

TEST(QLTAsymmetric, UnknownAsymmetricModesAreRefusedAndLeaveTheOutput) {
  Pki& pki = Pki::get();
  pki.rsa("r1");
  Bytes pub = pki.rsaPublic("r1"), priv = pki.rsaPrivate("r1");
  Ctx ctx;
  KeyObj key;
  ASSERT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, 512, pub.data(), int(pub.size()), priv.data(),
                                       int(priv.size()), &key.k),
            0);
  // out starts at a sentinel and len at 77, so the test can see that a refused mode writes
  // neither.
  unsigned char sentinel = 0;
  struct Case {
    bool encrypt;
    int mode;
    const char* message;
  } cases[] = {{true, 30, "invalid input asymmetric encrypt mode"},
               {true, 34, "invalid input asymmetric encrypt mode"},
               {false, 30, "invalid input asymmetric decrypt mode"},
               {false, 0, "invalid input asymmetric decrypt mode"}};
  for (const Case& c : cases) {
    unsigned char* out = &sentinel;
    int len = 77;
    int rc = c.encrypt ? QLT_CRYPT_AsymmEncrypt(ctx, key.k, c.mode, kData.data(), 10, &out, &len)
                       : QLT_CRYPT_AsymmDecrypt(ctx, key.k, c.mode, kData.data(), 256, &out, &len);
    EXPECT_EQ(rc, 1008);
    EXPECT_EQ(lastError(ctx).message, c.message);
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(len, 77);
  }
  // RSA modes on an EC key pair, and a key object without the needed key.
  KeyObj ec;
  // Type 544 with RSA public bytes and no private key is accepted when the key is set; encryption
  // mode 32 then fails on the algorithm with 3423.
  ASSERT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, 544, pub.data(), int(pub.size()), nullptr, 0, &ec.k), 0);
  Out o;
  EXPECT_EQ(QLT_CRYPT_AsymmEncrypt(ctx, ec.k, 32, kData.data(), 10, &o.p, &o.n), 3423);
  EXPECT_EQ(lastError(ctx).message, "invalid asymmetric algorithm");
  KeyObj pubOnly;
  ASSERT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, 512, pub.data(), int(pub.size()), nullptr, 0, &pubOnly.k), 0);
  // Decryption needs the private key, so a public-only object gives 1015.
  EXPECT_EQ(QLT_CRYPT_AsymmDecrypt(ctx, pubOnly.k, 33, kData.data(), 256, &o.p, &o.n), 1015);
  EXPECT_EQ(lastError(ctx).message, "invalid privatekey in key object");
  // After the failed call under type 530, pubOnly.k still points at an object, and that object now
  // has no public key.
  EXPECT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, 530, pub.data(), int(pub.size()), nullptr, 0, &pubOnly.k), 3408);
  EXPECT_EQ(pubOnly.k->publicKey, nullptr);
  // A negative public-key length is an input error.
  EXPECT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, 512, pub.data(), -1, nullptr, 0, &pubOnly.k), 1008);
}

// Two thousand signatures over different data are each checked for minimal INTEGERs. That many
// draws makes it likely that values whose r or s has a set top bit or a leading zero byte are met.
// Every 200th signature is also verified through VerifySignEX.
TEST(QLTAsymmetric, EcdsaDerValuesAreMinimalIntegers) {
  Pki& pki = Pki::get();
  pki.ec("e1", "P-256");
  Bytes pub = pki.spki("e1"), priv = pki.ecPrivate("e1");
  Ctx ctx;
  KeyObj key;
  ASSERT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, 544, pub.data(), int(pub.size()), priv.data(),
                                       int(priv.size()), &key.k),
            0);
  Bytes sample, sampleData;
  for (int i = 0; i < 2000; ++i) {
    Bytes data = pseudoRandom(unsigned(100 + i), 64);
    Out sig;
    ASSERT_EQ(QLT_CRYPT_SignEX(ctx, key.k, 734, 1102, data.data(), 64, &sig.p, &sig.n), 0);
    Bytes der = sig.bytes();
    ASSERT_TRUE(minimalEcdsaDer(der)) << hex(der);
    if (i % 200 == 0) {
      EXPECT_EQ(QLT_CRYPT_VerifySignEX(ctx, key.k, 734, 1102, data.data(), 64, sig.p, sig.n), 0);
    }
    // The shortest DER value seen is kept, since it most likely holds a shortened INTEGER, and
    // openssl checks it at the end.
    if (sample.empty() || der.size() < sample.size()) {
      sample = der;
      sampleData = data;
    }
  }
  EXPECT_TRUE(opensslVerifies("-sha256", pki.pubPem("e1"), sampleData, sample));
}

// Each row is a hand-built r || s with the DER expected for it. Row one drops r's leading zero (a
// 31-byte INTEGER, 02 1f); s keeps its 00 because 80 has its top bit set (02 20). Row two adds a
// zero before r (02 21) and drops two zeros from s (02 1e). Both rows give content of 0x43 = 67
// bytes. Row three turns an all-zero r into 02 01 00.
TEST(QLTAsymmetric, EcdsaWrapperOnCraftedHalves) {
  struct Case {
    std::string r, s, der;
  } cases[] = {
      {"007f" + std::string(60, '1'), "0080" + std::string(60, '2'),
       "3043021f7f" + std::string(60, '1') + "0220" + "0080" + std::string(60, '2')},
      {"80" + std::string(62, '3'), "0000" + std::string(60, '4'),
       "30430221" "0080" + std::string(62, '3') + "021e" + std::string(60, '4')},
      {std::string(64, '0'), "01" + std::string(62, '0'), "3025020100" "0220" "01" + std::string(62, '0')},
  };
  for (const Case& c : cases) {
    Bytes raw = fromHex(c.r + c.s);
    qltoolkit::OctetArray der;
    qlt::wrapEcdsaSignature(raw.data(), int(raw.size()), der);
    EXPECT_EQ(hex(der.getOctetValue(), size_t(der.getOctetLength())), c.der);
  }
}

// The state starts at 3, and signing with 734 leaves it there. Signing with 732 moves the state to
// 2, after which the verification that was refused with 0x16000002 succeeds.
TEST(QLTAsymmetric, ApprovedModeRefusesEcdsaSha1UntilSigningSwitches) {
  Pki& pki = Pki::get();
  pki.ec("e1", "P-256");
  Bytes pub = pki.spki("e1"), priv = pki.ecPrivate("e1");
  Ctx ctx;
  KeyObj key;
  ASSERT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, 544, pub.data(), int(pub.size()), priv.data(),
                                       int(priv.size()), &key.k),
            0);
  ASSERT_EQ(QLT_API_CheckCryptoState(), 3);
  Out sig;
  ASSERT_EQ(QLT_CRYPT_Sign(ctx, key.k, 734, kData.data(), 100, &sig.p, &sig.n), 0);
  EXPECT_EQ(QLT_API_CheckCryptoState(), 3);
  // openssl's ECDSA-SHA1 value is refused in approved mode.
  std::string d = put("e.data", Bytes(kData.begin(), kData.begin() + 100));
  run("openssl dgst -sha1 -sign " + pki.path("e1.pem") + " -out " + pki.path("e.sig") + " " + d);
  Bytes theirs = pki.file("e.sig");
  EXPECT_EQ(QLT_CRYPT_VerifySign(ctx, key.k, 732, kData.data(), 100, theirs.data(), int(theirs.size())),
            int(0x16000002));
  Out sha1;
  ASSERT_EQ(QLT_CRYPT_Sign(ctx, key.k, 732, kData.data(), 100, &sha1.p, &sha1.n), 0);
  EXPECT_EQ(QLT_API_CheckCryptoState(), 2);
  EXPECT_EQ(QLT_CRYPT_VerifySign(ctx, key.k, 732, kData.data(), 100, theirs.data(), int(theirs.size())), 0);
  // Sign types the key or the format does not take.
  Out o;
  // QLT_CRYPT_Sign refuses 1100 on this key with 3409, and SignEX refuses output format 1103 with
  // 3432 without handing anything out.
  EXPECT_EQ(QLT_CRYPT_Sign(ctx, key.k, 1100, kData.data(), 100, &o.p, &o.n), 3409);
  EXPECT_EQ(lastError(ctx).message, "not support sign algorithm");
  EXPECT_EQ(QLT_CRYPT_SignEX(ctx, key.k, 734, 1103, kData.data(), 100, &o.p, &o.n), 3432);
  EXPECT_EQ(o.p, nullptr);
}

// The eight values from GetRSAPrivateKeyInfo are compared with openssl's text dump, which lists
// each one as colon-separated hex under a heading line.
TEST(QLTAsymmetric, RsaComponentsMatchOpensslText) {
  Pki& pki = Pki::get();
  pki.rsa("r1");
  Bytes pub = pki.rsaPublic("r1"), priv = pki.rsaPrivate("r1");
  // openssl rsa -text: each component as colon-separated hex lines.
  std::string text = run("openssl rsa -in " + pki.path("r1.pem") + " -text -noout");
  std::map<std::string, std::string> parts;
  std::istringstream in(text);
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // A heading line starts in column one, and its name up to the colon selects where the indented
    // hex that follows goes. publicExponent carries its value on the heading line itself, so its
    // hex is set here directly.
    if (line[0] != ' ') {
      current = line.substr(0, line.find(':'));
      if (current == "publicExponent") parts[current] = "010001";
      continue;
    }
    for (char ch : line)
      if (isxdigit((unsigned char)ch)) parts[current] += ch;
  }
  // openssl prints a leading 00 byte before a value whose top bit is set, and the toolkit's values
  // are expected without it. Leading 00 pairs are therefore removed, keeping at least one byte.
  auto strip = [](std::string h) {
    while (h.size() > 2 && h.compare(0, 2, "00") == 0) h.erase(0, 2);
    return h;
  };
  Ctx ctx;
  Out o[8];
  ASSERT_EQ(QLT_CRYPT_GetRSAPrivateKeyInfo(ctx, priv.data(), int(priv.size()), &o[0].p, &o[0].n, &o[1].p,
                                           &o[1].n, &o[2].p, &o[2].n, &o[3].p, &o[3].n, &o[4].p, &o[4].n,
                                           &o[5].p, &o[5].n, &o[6].p, &o[6].n, &o[7].p, &o[7].n),
            0);
  const char* names[8] = {"modulus", "publicExponent", "privateExponent", "prime1",
                          "prime2",  "exponent1",      "exponent2",       "coefficient"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(hex(o[i].bytes()), strip(parts[names[i]])) << names[i];
  Out n, e;
  ASSERT_EQ(QLT_CRYPT_GetRSAPublicKeyInfo(ctx, pub.data(), int(pub.size()), &n.p, &n.n, &e.p, &e.n), 0);
  // A 2048-bit modulus is 256 bytes.
  EXPECT_EQ(n.n, 256);
  EXPECT_EQ(hex(n.bytes()), strip(parts["modulus"]));
  EXPECT_EQ(hex(e.bytes()), "010001");
  // A SEQUENCE holding only one INTEGER is not an RSA public key and is refused with 3425.
  Bytes bad = {0x30, 0x03, 0x02, 0x01, 0x05};
  EXPECT_EQ(QLT_CRYPT_GetRSAPublicKeyInfo(ctx, bad.data(), int(bad.size()), &n.p, &n.n, &e.p, &e.n), 3425);
  EXPECT_EQ(lastError(ctx).message, "Public key decoding error. invalid publickey.");
}

// Each key object holds its own private key together with the peer's public key, so both sides
// derive the same 16-byte key.
TEST(QLTAsymmetric, EcdhAgreesWithOpensslDerive) {
  Pki& pki = Pki::get();
  pki.ec("e1", "P-256");
  pki.ec("e2", "P-256");
  Ctx ctx;
  KeyObj a, b;
  Bytes aPriv = pki.ecPrivate("e1"), aPub = pki.spki("e1");
  Bytes bPriv = pki.ecPrivate("e2"), bPub = pki.spki("e2");
  ASSERT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, 544, bPub.data(), int(bPub.size()), aPriv.data(),
                                       int(aPriv.size()), &a.k),
            0);
  ASSERT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, 544, aPub.data(), int(aPub.size()), bPriv.data(),
                                       int(bPriv.size()), &b.k),
            0);
  Out ka, kb;
  ASSERT_EQ(QLT_CRYPT_ECDHKeyAgreement(ctx, a.k, 544, &ka.p, &ka.n), 0);
  ASSERT_EQ(QLT_CRYPT_ECDHKeyAgreement(ctx, b.k, 544, &kb.p, &kb.n), 0);
  ASSERT_EQ(ka.n, 16);
  EXPECT_EQ(hex(ka.bytes()), hex(kb.bytes()));
  run("openssl pkeyutl -derive -inkey " + pki.path("e1.pem") + " -peerkey " + pki.pubPem("e2") +
      " -out " + pki.path("z.bin"));
  // The toolkit's key is rebuilt from openssl's shared secret Z: leading zero bytes dropped, a
  // 4-byte counter 00 00 00 01 appended, SHA-256 taken, and its first 16 bytes (32 hex digits)
  // compared.
  Bytes z = pki.file("z.bin");
  while (!z.empty() && z[0] == 0) z.erase(z.begin());
  for (unsigned char c : {0, 0, 0, 1}) z.push_back(c);
  std::string digest = run("openssl dgst -sha256 -r " + put("z1.bin", z));
  EXPECT_EQ(hex(ka.bytes()), digest.substr(0, 32));
  Out none;
  // Agreement under type 545 is refused with 3423.
  EXPECT_EQ(QLT_CRYPT_ECDHKeyAgreement(ctx, a.k, 545, &none.p, &none.n), 3423);
  EXPECT_EQ(lastError(ctx).message, "not support ECDH algorithm");
}

// openssl's compressed public key ends in the prefix byte and X. From those, the toolkit must
// rebuild the full SubjectPublicKeyInfo that openssl writes for the same key.
TEST(QLTAsymmetric, CompressedPointsExpandToOpensslKeys) {
  Pki& pki = Pki::get();
  struct Case {
    const char* curve;
    int keyType;
  } cases[] = {{"P-256", 544}};
  Ctx ctx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.curve);
    std::string name = std::string("c") + c.curve;
    pki.ec(name, c.curve);
    Bytes full = pki.spki(name);
    run("openssl ec -in " + pki.path(name + ".pem") + " -pubout -conv_form compressed -outform DER -out " +
        pki.path(name + ".cmp"));
    Bytes cmp = pki.file(name + ".cmp");
    // The length of X follows the size of the full key: a P-256 SubjectPublicKeyInfo of 91 bytes
    // falls between 85 and 100 and gives 32.
    size_t xLen = (full.size() > 100 ? 48 : full.size() > 85 ? 32 : 28);
    Bytes x(cmp.end() - long(xLen), cmp.end());
    int prefix = cmp[cmp.size() - xLen - 1];
    Out out;
    ASSERT_EQ(QLT_CRYPT_Compressed2Uncompressed_ECPublicKey(ctx, c.keyType, prefix, x.data(), int(xLen),
                                                            &out.p, &out.n),
              0);
    EXPECT_EQ(hex(out.bytes()), hex(full));
  }
  // The published SECP256R1 rows: the output ends in 04 || X || Y.
  std::ifstream vectors("/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/EC/compressed_points.txt");
  ASSERT_TRUE(vectors.good()) << "python3-cryptography-vectors is not installed";
  std::string line, curve, point, x;
  int rows = 0;
  while (std::getline(vectors, line)) {
    if (line.rfind("CURVE = ", 0) == 0) curve = line.substr(8);
    if (line.rfind("POINT = ", 0) == 0) point = line.substr(8);
    if (line.rfind("X = ", 0) == 0) x = line.substr(4);
    // Each complete SECP256R1 row is expanded from its point's first byte and 32 bytes of X. The
    // last 65 bytes of the output (130 hex digits) must be 04 || X || Y.
    if (line.rfind("Y = ", 0) == 0 && curve == "SECP256R1") {
      Bytes p = fromHex(point);
      Out out;
      ASSERT_EQ(QLT_CRYPT_Compressed2Uncompressed_ECPublicKey(ctx, 544, p[0], p.data() + 1, 32, &out.p,
                                                              &out.n),
                0);
      std::string h = hex(out.bytes());
      EXPECT_EQ(h.substr(h.size() - 130), "04" + x + line.substr(4));
      ++rows;
    }
  }
  // The file is expected to hold exactly two SECP256R1 rows.
  EXPECT_EQ(rows, 2);
  Out out;
  // A NULL X is refused with 1008.
  EXPECT_EQ(QLT_CRYPT_Compressed2Uncompressed_ECPublicKey(ctx, 544, 2, nullptr, 32, &out.p, &out.n), 1008);
  EXPECT_EQ(lastError(ctx).message, "invalid input Compressed PublicKey");
}

// ---- with certificates and key files ----

namespace {

int pwLen() { return int(strlen(kPassword)); }
const unsigned char* pw() { return reinterpret_cast<const unsigned char*>(kPassword); }

}  // namespace

// Sign type 1100 follows the certificate's own signature digest (SHA-256 or SHA-1 here), while
// 1112, 1113, 1122 and 1123 fix their digest and padding whatever the certificate says. Each case
// gets a fresh context.
TEST(QLTCertCrypt, GeneratedSignaturesVerifyInOpenssl) {
  Pki& pki = Pki::get();
  pki.rsa("r1");
  pki.ec("e1", "P-256");
  Bytes keyFile = pki.rsaKeyFile("r1");
  Bytes ecKeyFile = pki.ecKeyFile("e1");
  struct Case {
    std::string key, certDigest;
    int signType;
    std::string opensslArgs;
    bool ecdsa;
  } cases[] = {
      {"r1", "sha256", 1100, "-sha256", false},
      {"r1", "sha1", 1100, "-sha1", false},
      {"r1", "sha256", 1112, "-sha1", false},
      {"r1", "sha1", 1113, "-sha256", false},
      {"r1", "sha256", 1122, "-sha1 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20", false},
      {"r1", "sha256", 1123, "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32", false},
      {"e1", "sha256", 734, "-sha256", true},
      {"e1", "sha256", 1100, "-sha256", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.certDigest + " " + std::to_string(c.signType));
    Ctx ctx;
    Bytes cert = pki.cert(c.key, c.certDigest);
    const Bytes& file = c.ecdsa ? ecKeyFile : keyFile;
    Out sig;
    ASSERT_EQ(QLT_CRYPT_GenSignatureValue(ctx, c.signType, pw(), pwLen(), cert.data(), int(cert.size()),
                                          file.data(), int(file.size()), kData.data(), int(kData.size()),
                                          &sig.p, &sig.n),
              0)
        << lastError(ctx).message;
    Bytes value = sig.bytes();
    // The EC signature comes back as raw r || s, so it is wrapped as DER before openssl reads it;
    // VerifySignatureValue takes the raw value.
    if (c.ecdsa) {
      qltoolkit::OctetArray der;
      qlt::wrapEcdsaSignature(value.data(), int(value.size()), der);
      value.assign(der.getOctetValue(), der.getOctetValue() + der.getOctetLength());
    }
    EXPECT_TRUE(opensslVerifies(c.opensslArgs, pki.pubPem(c.key), kData, value));
    EXPECT_EQ(QLT_CRYPT_VerifySignatureValue(ctx, c.signType, cert.data(), int(cert.size()), kData.data(),
                                             int(kData.size()), sig.p, sig.n),
              0);
  }
}

// Signatures made by openssl with the certificate's key, with another key, and with MD5 are all
// checked against the certificate's public key.
TEST(QLTCertCrypt, VerificationOfOpensslSignatures) {
  Pki& pki = Pki::get();
  pki.rsa("r1");
  pki.rsa("r2");
  Bytes cert = pki.cert("r1", "sha256");
  std::string d = put("c.data", kData);
  run("openssl dgst -sha256 -sign " + pki.path("r1.pem") + " -out " + pki.path("c1.sig") + " " + d);
  run("openssl dgst -sha256 -sign " + pki.path("r2.pem") + " -out " + pki.path("c2.sig") + " " + d);
  run("openssl dgst -md5 -sign " + pki.path("r1.pem") + " -out " + pki.path("c3.sig") + " " + d);
  Bytes good = pki.file("c1.sig"), otherKey = pki.file("c2.sig"), md5 = pki.file("c3.sig");
  Bytes otherData = kData;
  otherData[5] ^= 0x40;
  Ctx ctx;
  EXPECT_EQ(QLT_CRYPT_VerifySignatureValue(ctx, 1113, cert.data(), int(cert.size()), kData.data(),
                                           int(kData.size()), good.data(), int(good.size())),
            0);
  EXPECT_NE(QLT_CRYPT_VerifySignatureValue(ctx, 1113, cert.data(), int(cert.size()), otherData.data(),
                                           int(otherData.size()), good.data(), int(good.size())),
            0);
  EXPECT_EQ(lastError(ctx).message, "failed to verify signature value");

  // Without algorithm information, the digest named inside the signed block is used, which is why
  // the MD5 signature verifies. Altered data gives 3417; another key's signature gives 3414, whose
  // message names the decryption that failed.
  auto noInfo = [&](const Bytes& data, const Bytes& sig) {
    return QLT_CRYPT_VerifySignatureValue_NoAlgorithmInfo(ctx, cert.data(), int(cert.size()), data.data(),
                                                          int(data.size()), sig.data(), int(sig.size()));
  };
  EXPECT_EQ(noInfo(kData, good), 0);
  EXPECT_EQ(noInfo(kData, md5), 0);
  EXPECT_EQ(noInfo(otherData, good), 3417);
  EXPECT_EQ(lastError(ctx).message, "failed to verify signature");
  EXPECT_EQ(noInfo(kData, otherKey), 3414);
  EXPECT_EQ(lastError(ctx).message.rfind("failed to decrypt encryptedDigest (", 0), 0u)
      << lastError(ctx).message;
}

// Signed blocks that hold the right digest but not as the whole DigestInfo:
// bytes behind it, or bytes hidden in its parameters. Such room is what a
// cube-root forgery for a small public exponent needs.
TEST(QLTCertCrypt, NoAlgorithmInfoWantsTheWholeDigestInfo) {
  Pki& pki = Pki::get();
  pki.rsa("r1");
  Bytes cert = pki.cert("r1", "sha256");
  Bytes pub = pki.rsaPublic("r1"), priv = pki.rsaPrivate("r1");
  Ctx ctx;
  KeyObj key;
  ASSERT_EQ(QLT_CRYPT_SetAsymmetricKey(ctx, 512, pub.data(), int(pub.size()), priv.data(),
                                       int(priv.size()), &key.k),
            0);
  std::string d = put("g.data", kData);
  std::string digest = run("openssl dgst -sha256 -r " + d).substr(0, 64);
  struct Case {
    std::string block;
    int expected;
  } cases[] = {
      {"3031300d060960864801650304020105000420" + digest, 0},
      {"302f300b0609608648016503040201" "0420" + digest, 0},
      {"3031300d060960864801650304020105000420" + digest + "deadbeef", 3417},
      {"3035301106096086480165030402010404deadbeef0420" + digest, 3417},
  };
  // Mode 31 with the private key object turns each block into a signature value, so the rows test
  // what the verifier accepts. The first two rows pass, and the two that carry extra bytes give
  // 3417.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    Bytes block = fromHex(c.block);
    Out sig;
    ASSERT_EQ(QLT_CRYPT_AsymmEncrypt(ctx, key.k, 31, block.data(), int(block.size()), &sig.p, &sig.n), 0);
    EXPECT_EQ(QLT_CRYPT_VerifySignatureValue_NoAlgorithmInfo(ctx, cert.data(), int(cert.size()), kData.data(),
                                                             int(kData.size()), sig.p, sig.n),
              c.expected);
  }
}

// With certificates, encrypt mode 32 and decrypt mode 31 meet openssl's default pkeyutl padding,
// and mode 33 meets OAEP with SHA-256, each in both directions.
TEST(QLTCertCrypt, EncryptionWithCertificatesMeetsPkeyutl) {
  Pki& pki = Pki::get();
  pki.rsa("r1");
  pki.ec("e1", "P-256");
  Bytes cert = pki.cert("r1", "sha256");
  Bytes keyFile = pki.rsaKeyFile("r1");
  const std::string oaep =
      " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256";
  Bytes msg = pseudoRandom(11, 48);
  std::string m = put("w.msg", msg);
  struct Case {
    int encMode, decMode;
    std::string opts;
  } cases[] = {{32, 31, ""}, {33, 33, oaep}};
  Ctx ctx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encMode);
    Out ct;
    ASSERT_EQ(QLT_CRYPT_AsymmEncryptWithCert(ctx, c.encMode, cert.data(), int(cert.size()), msg.data(),
                                             int(msg.size()), &ct.p, &ct.n),
              0);
    std::string in = put("w.ct", ct.bytes());
    run("openssl pkeyutl -decrypt -inkey " + pki.path("r1.pem") + c.opts + " -in " + in + " -out " +
        pki.path("w.pt"));
    EXPECT_EQ(hex(pki.file("w.pt")), hex(msg));
    run("openssl pkeyutl -encrypt -pubin -inkey " + pki.pubPem("r1") + c.opts + " -in " + m + " -out " +
        pki.path("w.ct2"));
    Bytes theirs = pki.file("w.ct2");
    Out pt;
    ASSERT_EQ(QLT_CRYPT_AsymmDecryptWithCert(ctx, c.decMode, pw(), pwLen(), cert.data(), int(cert.size()),
                                             keyFile.data(), int(keyFile.size()), theirs.data(),
                                             int(theirs.size()), &pt.p, &pt.n),
              0);
    EXPECT_EQ(hex(pt.bytes()), hex(msg));
  }
  // For the certificate functions, 31 is not an encrypt mode and 32 is not a decrypt mode; both
  // give 1008 with the matching message.
  Out o;
  EXPECT_EQ(QLT_CRYPT_AsymmEncryptWithCert(ctx, 31, cert.data(), int(cert.size()), msg.data(),
                                           int(msg.size()), &o.p, &o.n),
            1008);
  EXPECT_EQ(lastError(ctx).message, "invalid input asymmetric encrypt mode");
  EXPECT_EQ(QLT_CRYPT_AsymmDecryptWithCert(ctx, 32, pw(), pwLen(), cert.data(), int(cert.size()),
                                           keyFile.data(), int(keyFile.size()), msg.data(), int(msg.size()),
                                           &o.p, &o.n),
            1008);
  EXPECT_EQ(lastError(ctx).message, "invalid input asymmetric decrypt mode");
  // An EC certificate has no RSA encryption.
  Bytes ecCert = pki.cert("e1", "sha256");
  // An EC certificate is refused with 3401 before any encryption takes place.
  EXPECT_EQ(QLT_CRYPT_AsymmEncryptWithCert(ctx, 32, ecCert.data(), int(ecCert.size()), msg.data(),
                                           int(msg.size()), &o.p, &o.n),
            3401);
  EXPECT_EQ(lastError(ctx).message, "Not Support Encrypt Algorithm");
}

// Hash 221 is the one whose digest signature matches sign type 1113 over the data byte for byte.
// openssl verifies it as SHA-256, and the no-algorithm check accepts it.
TEST(QLTCertCrypt, DigestSignatureEqualsTheDataSignature) {
  Pki& pki = Pki::get();
  pki.rsa("r1");
  pki.ec("e1", "P-256");
  Bytes cert = pki.cert("r1", "sha256");
  Bytes keyFile = pki.rsaKeyFile("r1");
  Ctx ctx;
  Out digest;
  ASSERT_EQ(QLT_CRYPT_GenerateHASH(ctx, 221, kData.data(), int(kData.size()), &digest.p, &digest.n), 0);
  Out viaDigest, viaData;
  ASSERT_EQ(QLT_CRYPT_GenSignatureValueWithDigest(ctx, pw(), pwLen(), cert.data(), int(cert.size()),
                                                  keyFile.data(), int(keyFile.size()), 221, digest.p,
                                                  digest.n, &viaDigest.p, &viaDigest.n),
            0)
      << lastError(ctx).message;
  ASSERT_EQ(QLT_CRYPT_GenSignatureValue(ctx, 1113, pw(), pwLen(), cert.data(), int(cert.size()),
                                        keyFile.data(), int(keyFile.size()), kData.data(), int(kData.size()),
                                        &viaData.p, &viaData.n),
            0);
  EXPECT_EQ(hex(viaDigest.bytes()), hex(viaData.bytes()));
  EXPECT_TRUE(opensslVerifies("-sha256", pki.pubPem("r1"), kData, viaDigest.bytes()));
  EXPECT_EQ(QLT_CRYPT_VerifySignatureValue_NoAlgorithmInfo(ctx, cert.data(), int(cert.size()), kData.data(),
                                                           int(kData.size()), viaDigest.p, viaDigest.n),
            0);
  Out o;
  // Hash 231 is refused with 3411.
  EXPECT_EQ(QLT_CRYPT_GenSignatureValueWithDigest(ctx, pw(), pwLen(), cert.data(), int(cert.size()),
                                                  keyFile.data(), int(keyFile.size()), 231, digest.p,
                                                  digest.n, &o.p, &o.n),
            3411);
  EXPECT_EQ(lastError(ctx).message, "invalid input hash algorithm");
  // An EC certificate is refused before the core.
  Bytes ecCert = pki.cert("e1", "sha256");
  Bytes ecFile = pki.ecKeyFile("e1");
  EXPECT_EQ(QLT_CRYPT_GenSignatureValueWithDigest(ctx, pw(), pwLen(), ecCert.data(), int(ecCert.size()),
                                                  ecFile.data(), int(ecFile.size()), 221, digest.p,
                                                  digest.n, &o.p, &o.n),
            3401);
  EXPECT_EQ(lastError(ctx).message, "failed to make asymmEncrypt with privateKey");
}

// Opening a PBES2 key file switches the calling thread to non-approved
// mode inside the key-file engine; the certificate functions hand the
// caller back its approved mode, and sign in it.
TEST(QLTCertCrypt, KeyFilesLeaveTheCallersApprovedMode) {
  Pki& pki = Pki::get();
  pki.rsa("r1");
  pki.ec("e1", "P-256");
  Bytes cert = pki.cert("r1", "sha256");
  Bytes keyFile = pki.rsaKeyFile("r1");
  Ctx ctx;
  ASSERT_EQ(QLT_API_CheckCryptoState(), 3);
  Out sig, digest, viaDigest, ct, pt;
  ASSERT_EQ(QLT_CRYPT_GenSignatureValue(ctx, 1113, pw(), pwLen(), cert.data(), int(cert.size()),
                                        keyFile.data(), int(keyFile.size()), kData.data(), 100, &sig.p,
                                        &sig.n),
            0);
  EXPECT_EQ(QLT_API_CheckCryptoState(), 3);
  ASSERT_EQ(QLT_CRYPT_GenerateHASH(ctx, 221, kData.data(), 100, &digest.p, &digest.n), 0);
  ASSERT_EQ(QLT_CRYPT_GenSignatureValueWithDigest(ctx, pw(), pwLen(), cert.data(), int(cert.size()),
                                                  keyFile.data(), int(keyFile.size()), 221, digest.p,
                                                  digest.n, &viaDigest.p, &viaDigest.n),
            0);
  EXPECT_EQ(QLT_API_CheckCryptoState(), 3);
  ASSERT_EQ(QLT_CRYPT_AsymmEncryptWithCert(ctx, 33, cert.data(), int(cert.size()), kData.data(), 40,
                                           &ct.p, &ct.n),
            0);
  ASSERT_EQ(QLT_CRYPT_AsymmDecryptWithCert(ctx, 33, pw(), pwLen(), cert.data(), int(cert.size()),
                                           keyFile.data(), int(keyFile.size()), ct.p, ct.n, &pt.p, &pt.n),
            0);
  EXPECT_EQ(QLT_API_CheckCryptoState(), 3);
  // ECDSA-SHA1 on P-256 stays refused after the key file was opened.
  Bytes ecCert = pki.cert("e1", "sha1");
  Bytes ecFile = pki.ecKeyFile("e1");
  Out o;
  // The sha1 EC certificate makes 1100 sign ECDSA with SHA-1. The approved state refuses that with
  // 0x16000002 and no output, leaving the state at 3.
  EXPECT_EQ(QLT_CRYPT_GenSignatureValue(ctx, 1100, pw(), pwLen(), ecCert.data(), int(ecCert.size()),
                                        ecFile.data(), int(ecFile.size()), kData.data(), 100, &o.p, &o.n),
            int(0x16000002));
  EXPECT_EQ(lastError(ctx).message, "failed to sign data");
  EXPECT_EQ(o.p, nullptr);
  EXPECT_EQ(QLT_API_CheckCryptoState(), 3);
  // A caller in non-approved mode signs ECDSA-SHA1 there.
  ASSERT_EQ(QLC_ChangeState(2), 0);
  ASSERT_EQ(QLT_CRYPT_GenSignatureValue(ctx, 1100, pw(), pwLen(), ecCert.data(), int(ecCert.size()),
                                        ecFile.data(), int(ecFile.size()), kData.data(), 100, &o.p, &o.n),
            0)
      << lastError(ctx).message;
  EXPECT_EQ(QLT_API_CheckCryptoState(), 2);
}

// The certificate's SHA-384 signature algorithm gives 3326 even with a wrong password, so it is
// checked before the key file is opened. With a usable certificate, the wrong password gives 3101.
TEST(QLTCertCrypt, UnsupportedCertificateAlgorithmIsFoundBeforeTheKeyFile) {
  Pki& pki = Pki::get();
  pki.rsa("r1");
  Bytes cert = pki.cert("r1", "sha384");
  Bytes keyFile = pki.rsaKeyFile("r1");
  Ctx ctx;
  const unsigned char wrong[] = "not-the-password";
  Out o;
  EXPECT_EQ(QLT_CRYPT_GenSignatureValue(ctx, 1113, wrong, 16, cert.data(), int(cert.size()), keyFile.data(),
                                        int(keyFile.size()), kData.data(), 10, &o.p, &o.n),
            3326);
  EXPECT_EQ(lastError(ctx).message, "not support signature algorithm");
  Bytes good = pki.cert("r1", "sha256");
  EXPECT_EQ(QLT_CRYPT_GenSignatureValue(ctx, 1113, wrong, 16, good.data(), int(good.size()), keyFile.data(),
                                        int(keyFile.size()), kData.data(), 10, &o.p, &o.n),
            3101);
  EXPECT_EQ(lastError(ctx).message, "failed to set EncryptedPrivateKeyInfo");
  // A SEQUENCE holding one INTEGER is not a certificate: the call gives 3107 and hands out
  // nothing.
  Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x01};
  EXPECT_EQ(QLT_CRYPT_GenSignatureValue(ctx, 1113, pw(), pwLen(), junk.data(), int(junk.size()),
                                        keyFile.data(), int(keyFile.size()), kData.data(), 10, &o.p, &o.n),
            3107);
  EXPECT_EQ(o.p, nullptr);
}

// Generated pairs for types 512 and 544 hand out both keys through GetKey 83 and 84, and each
// signs and verifies with its own sign type.
TEST(QLTAsymmetric, GeneratedKeyPairsSignAndVerify) {
  Ctx ctx;
  struct Case {
    int type, signType;
  } cases[] = {{512, 1113}, {544, 734}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    KeyObj key;
    ASSERT_EQ(QLT_CRYPT_GenerateKeyPair(ctx, c.type, &key.k), 0);
    Out priv, pub, sig;
    ASSERT_EQ(QLT_CRYPT_GetKey(ctx, key.k, 83, &priv.p, &priv.n), 0);
    ASSERT_EQ(QLT_CRYPT_GetKey(ctx, key.k, 84, &pub.p, &pub.n), 0);
    EXPECT_GT(priv.n, 0);
    EXPECT_GT(pub.n, 0);
    ASSERT_EQ(QLT_CRYPT_Sign(ctx, key.k, c.signType, kData.data(), 100, &sig.p, &sig.n), 0);
    EXPECT_EQ(QLT_CRYPT_VerifySign(ctx, key.k, c.signType, kData.data(), 100, sig.p, sig.n), 0);
  }
  KeyObj none;
  // A failed generation under 531 leaves the key pointer NULL and records its code and message.
  EXPECT_EQ(QLT_CRYPT_GenerateKeyPair(ctx, 531, &none.k), int(0x46000002));
  EXPECT_EQ(lastError(ctx).message, "failed to generate key pair");
  EXPECT_EQ(none.k, nullptr);
  // Type 515 gives 3408 without touching the last error, which still holds 0x46000002 from the
  // call before.
  EXPECT_EQ(QLT_CRYPT_GenerateKeyPair(ctx, 515, &none.k), 3408);
  EXPECT_EQ(lastError(ctx).code, int(0x46000002));  // 3408 is not recorded
  // A NULL signature or output pointer is an input error, not a crash.
  KeyObj key;
  ASSERT_EQ(QLT_CRYPT_GenerateKeyPair(ctx, 544, &key.k), 0);
  // A NULL signature with a positive length, and NULL output pointers, are both refused with 1008.
  EXPECT_EQ(QLT_CRYPT_VerifySignEX(ctx, key.k, 734, 1102, kData.data(), 100, nullptr, 64), 1008);
  EXPECT_EQ(lastError(ctx).message, "invalid input data");
  EXPECT_EQ(QLT_CRYPT_SignEX(ctx, key.k, 734, 1102, kData.data(), 100, nullptr, nullptr), 1008);
  // A raw r || s value passes the DER format for ECDSA.
  // (a value that happens to begin with 30 would be read as DER: drawn again)
  Out raw;
  // Each pass frees the previous value before drawing again, so raw owns only the last one.
  do {
    QLT_API_Free(reinterpret_cast<void**>(&raw.p));
    ASSERT_EQ(QLT_CRYPT_Sign(ctx, key.k, 734, kData.data(), 100, &raw.p, &raw.n), 0);
  } while (raw.p[0] == 0x30);
  // VerifySignEX with the DER format 1102 still accepts a raw r || s value whose first byte is not
  // 0x30.
  EXPECT_EQ(QLT_CRYPT_VerifySignEX(ctx, key.k, 734, 1102, kData.data(), 100, raw.p, raw.n), 0);
}
