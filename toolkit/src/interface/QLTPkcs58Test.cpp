// The private-key and PBKDF family against what we did not write: key
// files go to and come from `openssl pkcs8` (with the legacy provider for
// SEED), the PBES1-style national forms to and from a short Python
// reference (hashlib PBKDF1 and `openssl enc`), password changes are
// checked by a reader in this file over OpenSSL's PBKDF2 and the core's
// digest and cipher calls, and the derivations against hashlib, `openssl
// kdf` and RFC 6070.

#include <openssl/evp.h>

#include <map>

#include "QLCrypto/QLCrypto.h"
#include "interface/QLTTestSupport.h"

#ifdef QUELLON_TEST_HOOKS
#include "Crypto/RandGen.h"
#endif

using namespace qlttest;

namespace {

// Appended to each `openssl pkcs8` call that reads or writes our key files; both providers are
// named because asking for one explicitly stops OpenSSL from loading the default set on its own.
const std::string P = " -provider legacy -provider default";
// The PBES1-style OID that EncryptPrikey writes for alg 440 with scheme 1, and the OID that a
// password change gives to a file read in the bare 1.2.410.200004.1.4 form.
const char kSeedPbes1[] = "1.2.410.200004.1.15";

// The command prefix for the Python reference script; callers append a subcommand (write, read,
// pbkdf1, pbkdf2) and its arguments, with passwords passed as hex.
std::string reference() {
  return std::string(QUELLON_PYTHON) + " " + QUELLON_SOURCE_DIR + "/toolkit/src/pkcs58/testdata/keyfile_reference.py";
}

// Strips only trailing CR and LF, so the one-line output of `run` compares equal to a hex string;
// inner whitespace is left alone.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An RSA-1024 key made by openssl: PEM path, PKCS#1 DER, unencrypted PKCS#8 DER.
struct TestKey {
  std::string pem;
  Bytes pkcs1;
  Bytes pkcs8;
};

// Built once per test process by the static lambda on first use, so every test compares against
// the same key. The three commands must run in this order because the PKCS#1 and PKCS#8 files are
// derived from the PEM. The PEM stays on disk because a later test feeds k.pem to `openssl pkcs8
// -topk8`.
const TestKey& rsaKey() {
  static TestKey k = [] {
    TestKey t;
    t.pem = tempPath("rsa.pem");
    run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + t.pem + " 2>/dev/null");
    // `-traditional` makes openssl write the PKCS#1 RSAPrivateKey rather than PKCS#8, which is the
    // form DecryptPrikey is expected to return.
    run("openssl rsa -in " + t.pem + " -traditional -outform DER -out " + t.pem + ".p1 2>/dev/null");
    run("openssl pkcs8 -topk8 -nocrypt -in " + t.pem + " -outform DER -out " + t.pem + ".p8");
    t.pkcs1 = readFile(t.pem + ".p1");
    t.pkcs8 = readFile(t.pem + ".p8");
    return t;
  }();
  return k;
}

// rc starts at -1 so an Out that never held a call result can't pass for success; data is filled
// only when rc is 0.
struct Out {
  int rc = -1;
  Bytes data;
};

// Copies a toolkit-allocated buffer into owned Bytes and always hands p to QLT_API_Free, on
// failure as well, so no wrapper leaves a buffer with its caller. On success it also uses
// endsInTwoZeros to check how the returned buffer ends.
Out take(int rc, void* p, unsigned int len) {
  Out o;
  o.rc = rc;
  if (rc == 0 && p != nullptr) {
    EXPECT_TRUE(endsInTwoZeros(p, int(len)));
    const unsigned char* b = static_cast<const unsigned char*>(p);
    o.data.assign(b, b + len);
  }
  QLT_API_Free(&p);
  return o;
}

// An empty random is passed as nullptr with length 0, so the file carries no identity-check value.
// The key is taken by value so its data() is writable for the C signature.
Out encryptPrikey(_QLT_API_CTX* c, int alg, int scheme, const std::string& pw, Bytes key, Bytes random = {}) {
  void* p = nullptr;
  unsigned int n = 0;
  int rc = QLT_CERT_EncryptPrikey(c, alg, scheme, (unsigned char*)pw.data(), int(pw.size()), key.data(), int(key.size()),
                                  random.empty() ? nullptr : random.data(), int(random.size()), &p, &n);
  return take(rc, p, n);
}

Out decryptPrikey(_QLT_API_CTX* c, const std::string& pw, Bytes file) {
  void* p = nullptr;
  unsigned int n = 0;
  int rc = QLT_CERT_DecryptPrikey(c, (unsigned char*)pw.data(), int(pw.size()), file.data(), int(file.size()), &p, &n);
  return take(rc, p, n);
}

// Unlike decryptPrikey, which the tests expect to return PKCS#1, this returns the decrypted PKCS#8
// PrivateKeyInfo.
Out pkcs8Info(_QLT_API_CTX* c, const std::string& pw, Bytes file) {
  void* p = nullptr;
  unsigned int n = 0;
  int rc = QLT_CERT_PKCS8PrikeyInfo(c, (unsigned char*)pw.data(), int(pw.size()), file.data(), int(file.size()), &p, &n);
  return take(rc, p, n);
}

Out changePassword(_QLT_API_CTX* c, const std::string& oldPw, const std::string& newPw, Bytes file) {
  void* p = nullptr;
  unsigned int n = 0;
  int rc = QLT_CERT_ChangePrikeyPassword(c, (unsigned char*)oldPw.data(), int(oldPw.size()),
                                         (unsigned char*)newPw.data(), int(newPw.size()), file.data(),
                                         int(file.size()), &p, &n);
  return take(rc, p, n);
}

// ---- a small DER walker and the reference reader/writer ----

struct Tlv {
  // -1 marks "no element", which is what top returns for input that has no complete TLV.
  int tag = -1;
  Bytes body;
};

// Splits a byte run into consecutive TLVs with one-byte tags and short- or long-form lengths.
// Example: 30 03 02 01 05 gives one element, tag 0x30, body 02 01 05; calling children on that
// body gives tag 2, body 05. A long length 82 01 00 reads k=2 and n=0x100=256.
std::vector<Tlv> children(const Bytes& b) {
  std::vector<Tlv> out;
  size_t i = 0;
  while (i + 2 <= b.size()) {
    Tlv t;
    t.tag = b[i];
    size_t n = b[i + 1];
    i += 2;
    if (n & 0x80) {
      size_t k = n & 0x7f;
      n = 0;
      // The i < b.size() test stops reading length bytes at the end of the input, so a cut-off
      // length can't read past the buffer.
      for (size_t j = 0; j < k && i < b.size(); ++j) n = (n << 8) | b[i++];
    }
    // A truncated element ends the walk; the caller receives only the elements completed before
    // it.
    if (i + n > b.size()) break;
    t.body.assign(b.begin() + long(i), b.begin() + long(i + n));
    out.push_back(t);
    i += n;
  }
  return out;
}

Tlv top(const Bytes& b) {
  auto c = children(b);
  return c.empty() ? Tlv{} : c[0];
}

// Decodes base-128 arcs, where a set high bit means more bytes follow. Example: 2A 86 48 gives the
// arcs 42 and (6<<7)|0x48 = 840; 42 splits into 1 and 2, giving "1.2.840". An empty body gives "".
std::string oidText(const Bytes& c) {
  std::vector<unsigned long> arcs;
  unsigned long v = 0;
  for (unsigned char x : c) {
    v = (v << 7) | (x & 0x7f);
    if (!(x & 0x80)) {
      arcs.push_back(v);
      v = 0;
    }
  }
  if (arcs.empty()) return "";
  // The first encoded arc holds two arcs as 40*a+b; 0x60 = 96 gives "2.16", as in the AES OID
  // above.
  std::string s = std::to_string(arcs[0] / 40) + "." + std::to_string(arcs[0] % 40);
  for (size_t i = 1; i < arcs.size(); ++i) s += "." + std::to_string(arcs[i]);
  return s;
}

// Minimal big-endian DER INTEGER for non-negative values below 2^24. Example: 2048 = 0x800 passes
// the 0x80 test, so it pushes 08 and then 00; the high bit is clear, giving 02 02 08 00, the
// ":0800" that asn1parse prints. 128 becomes 00 80 because the leading byte is zero.
Bytes intDer(int v) {
  Bytes b;
  if (v >= 0x8000) b.push_back((unsigned char)(v >> 16));
  if (v >= 0x80) b.push_back((unsigned char)(v >> 8));
  b.push_back((unsigned char)v);
  if (b[0] & 0x80) b.insert(b.begin(), 0);
  return tlv(2, b);
}

// PBES1-style forms: hash id and length, cipher, mode, key and IV lengths.
struct Form {
  // hash and cipher are ids for QLC_Digest and QLC_Encrypt, mode is passed to QLC_Encrypt, and
  // keyLen/ivLen are the byte counts pbes1KeyIv takes from the derived material.
  int hash, hashLen, cipher, mode, keyLen, ivLen;
};
// Keyed by OID text exactly as oidText prints it; the password-change matrix enumerates every
// entry. For most rows the IV is hashed from what is left after the key. Example: the .15 row has
// hashLen 20 and keyLen 16, so the 4 leftover bytes are hashed again and the IV is the first 16
// bytes of that digest.
const std::map<std::string, Form> kForms = {
    {"1.2.410.200004.1.15", {220, 20, 440, 14, 16, 16}}, {"1.2.410.200004.1.33", {221, 32, 440, 14, 16, 16}},
    {"1.2.410.200004.1.4", {220, 20, 440, 14, 16, 16}},  {"1.2.410.200004.1.3", {230, 20, 440, 13, 16, 16}},
    {"1.2.840.113549.1.5.3", {210, 16, 420, 14, 8, 8}},  {"1.2.840.113549.1.5.10", {220, 20, 420, 14, 8, 8}},
    {"1.2.410.100001.1.24", {220, 20, 460, 14, 16, 16}}, {"1.2.410.100001.1.25", {221, 32, 460, 14, 16, 16}},
};
// PBES2 ciphers: cipher id and key length (CBC, 16-byte IV unless 8).
struct Pbes2Cipher {
  int cipher, keyLen, ivLen;
};
// Used with mode 14 in both refWrite and refRead; the key comes from PBKDF2-HMAC-SHA1 and its
// length from keyLen, since the files written here carry no keyLength field.
const std::map<std::string, Pbes2Cipher> kPbes2Ciphers = {
    {"1.2.410.200004.1.4", {440, 16, 16}}, {"1.3.14.3.2.7", {420, 8, 8}},
    {"1.2.840.113549.3.7", {430, 24, 8}},  {"2.16.840.1.101.3.4.1.2", {450, 16, 16}},
    {"1.2.410.100001.1.20", {460, 16, 16}},
};

// Every hash output must fit the fixed 64-byte buffer; n goes in as the capacity and comes back as
// the digest length.
Bytes digest(int id, const Bytes& in) {
  unsigned char out[64];
  int n = sizeof out;
  EXPECT_EQ(QLC_Digest(id, in.data(), int(in.size()), out, &n), 0);
  return Bytes(out, out + n);
}

// The output has 64 bytes of headroom over the input to leave room for padding added on
// encryption. On failure *rc holds the code and the result is empty, so callers must check *rc
// rather than the size.
Bytes symm(bool enc, int cipher, int mode, const Bytes& key, const Bytes& iv, const Bytes& in, int* rc) {
  Bytes out(in.size() + 64);
  int n = int(out.size());
  *rc = (enc ? QLC_Encrypt : QLC_Decrypt)(cipher, mode, 23, key.data(), int(key.size()), iv.data(), int(iv.size()),
                                          in.data(), int(in.size()), out.data(), &n);
  out.resize(*rc == 0 ? size_t(n) : 0);
  return out;
}

// Hashes pw||salt once, then rehashes the result count-1 more times, so count=2048 means 2048
// digest calls. The key is the head of the final digest. The 1.2.410.200004.1.4 form takes its IV
// from a fixed string cut to ivLen; every other form hashes the bytes that follow the key.
void pbes1KeyIv(const std::string& oid, const std::string& pw, const Bytes& salt, int count, Bytes* key, Bytes* iv) {
  const Form& f = kForms.at(oid);
  Bytes t = digest(f.hash, cat({bytesOf(pw), salt}));
  for (int i = 1; i < count; ++i) t = digest(f.hash, t);
  key->assign(t.begin(), t.begin() + f.keyLen);
  if (oid == "1.2.410.200004.1.4") {
    *iv = bytesOf(std::string("8642086420864208").substr(0, size_t(f.ivLen)));
  } else {
    Bytes d = digest(f.hash, Bytes(t.begin() + f.keyLen, t.end()));
    iv->assign(d.begin(), d.begin() + f.ivLen);
  }
}

// PBKDF2 with HMAC-SHA1 through OpenSSL; the return value is not checked, and len bytes are always
// returned.
Bytes pbkdf2Sha1(const std::string& pw, const Bytes& salt, int count, int len) {
  Bytes k(size_t(len), 0);
  PKCS5_PBKDF2_HMAC_SHA1(pw.data(), int(pw.size()), salt.data(), int(salt.size()), count, len, k.data());
  return k;
}

// The reference writer: "oid" is a PBES1-style OID or "pbes2:<cipher OID>".
Bytes refWrite(const std::string& form, const std::string& pw, const Bytes& plain, int count = 2048) {
  Bytes salt = pseudoRandom(7, 8);
  int rc = 0;
  // rfind with position 0 is a prefix test: it can only match at the start.
  if (form.rfind("pbes2:", 0) == 0) {
    std::string cipherOid = form.substr(6);
    const Pbes2Cipher& c = kPbes2Ciphers.at(cipherOid);
    Bytes iv = pseudoRandom(9, size_t(c.ivLen));
    Bytes ct = symm(true, c.cipher, 14, pbkdf2Sha1(pw, salt, count, c.keyLen), iv, plain, &rc);
    EXPECT_EQ(rc, 0);
    // PBKDF2 parameters carry just salt and count; leaving out the PRF means readers must assume
    // HMAC-SHA1, which matches pbkdf2Sha1.
    Bytes kdf = tlv(0x30, cat({oidDer("1.2.840.113549.1.5.12"), tlv(0x30, cat({tlv(4, salt), intDer(count)}))}));
    Bytes scheme = tlv(0x30, cat({oidDer(cipherOid), tlv(4, iv)}));
    Bytes alg = tlv(0x30, cat({oidDer("1.2.840.113549.1.5.13"), tlv(0x30, cat({kdf, scheme}))}));
    return tlv(0x30, cat({alg, tlv(4, ct)}));
  }
  // In the PBES1-style branch the file stores only salt and count; key and IV are both derived
  // again from the password when the file is read.
  Bytes key, iv;
  pbes1KeyIv(form, pw, salt, count, &key, &iv);
  const Form& f = kForms.at(form);
  Bytes ct = symm(true, f.cipher, f.mode, key, iv, plain, &rc);
  EXPECT_EQ(rc, 0);
  Bytes alg = tlv(0x30, cat({oidDer(form), tlv(0x30, cat({tlv(4, salt), intDer(count)}))}));
  return tlv(0x30, cat({alg, tlv(4, ct)}));
}

// The reference reader: the plaintext, or empty when the file does not
// open. *form and *count tell what the file holds.
Bytes refRead(const Bytes& file, const std::string& pw, std::string* form, int* count) {
  auto outer = children(top(file).body);
  // Fewer than two children means there is no algorithm/ciphertext pair to read.
  if (outer.size() < 2) return {};
  auto alg = children(outer[0].body);
  std::string oid = oidText(alg[0].body);
  int rc = 0;
  Bytes plain;
  if (oid == "1.2.840.113549.1.5.13") {
    auto p = children(alg[1].body);
    auto kdf = children(p[0].body);
    auto kdfParams = children(kdf[1].body);
    auto scheme = children(p[1].body);
    std::string cipherOid = oidText(scheme[0].body);
    *form = "pbes2:" + cipherOid;
    *count = 0;
    // The iteration count is read as big-endian INTEGER bytes: 08 00 gives 2048, and a leading 00
    // sign byte adds nothing.
    for (unsigned char x : kdfParams[1].body) *count = (*count << 8) | x;
    const Pbes2Cipher& c = kPbes2Ciphers.at(cipherOid);
    plain = symm(false, c.cipher, 14, pbkdf2Sha1(pw, kdfParams[0].body, *count, c.keyLen), scheme[1].body,
                 outer[1].body, &rc);
  } else {
    *form = oid;
    auto params = children(alg[1].body);
    *count = 0;
    for (unsigned char x : params[1].body) *count = (*count << 8) | x;
    Bytes key, iv;
    pbes1KeyIv(oid, pw, params[0].body, *count, &key, &iv);
    const Form& f = kForms.at(oid);
    plain = symm(false, f.cipher, f.mode, key, iv, outer[1].body, &rc);
  }
  return rc == 0 ? plain : Bytes{};
}

// ---- toolkit to OpenSSL and back ----

TEST(QltPkcs58, FilesWeWriteOpenInOpenssl) {
  // For each cipher, writes with scheme 2, changes the password, then has openssl decrypt both the
  // original and the re-keyed file back to PKCS#1.
  Ctx c;
  const TestKey& k = rsaKey();
  struct Case {
    int alg;
    const char* cipher;
  } cases[] = {{440, "1.2.410.200004.1.4"}, {430, "1.2.840.113549.3.7"}};
  for (const auto& cs : cases) {
    Out file = encryptPrikey(c, cs.alg, 2, "pass-1", k.pkcs1);
    ASSERT_EQ(file.rc, 0) << lastError(c).trace;
    Out rekeyed = changePassword(c, "pass-1", "pass-2", file.data);
    ASSERT_EQ(rekeyed.rc, 0) << lastError(c).trace;
    // Pairs each file with the password that should open it, so the original and the re-keyed file
    // go through the same checks.
    for (const auto& f : {std::make_pair(file.data, "pass-1"), std::make_pair(rekeyed.data, "pass-2")}) {
      std::string path = tempPath("ours.der");
      writeFile(path, f.first);
      run("openssl pkcs8 -inform DER" + P + " -passin pass:" + f.second + " -traditional -outform DER -in " + path +
          " -out " + path + ".key");
      EXPECT_EQ(hex(readFile(path + ".key")), hex(k.pkcs1)) << cs.cipher;
      std::string dump = run("openssl asn1parse -inform DER -in " + path);
      EXPECT_NE(dump.find("PBES2"), std::string::npos);
      // asn1parse prints INTEGER contents in hex, so ":0800" is an iteration count of 2048 (see
      // intDer).
      EXPECT_NE(dump.find(":0800"), std::string::npos) << "2048 iterations";
      ::unlink(path.c_str());
      ::unlink((path + ".key").c_str());
    }
    Out back = decryptPrikey(c, "pass-2", rekeyed.data);
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(hex(back.data), hex(k.pkcs1));
    // After the change the old password has to fail on the re-keyed bytes, not just the new one
    // succeed.
    EXPECT_EQ(decryptPrikey(c, "pass-1", rekeyed.data).rc, 3101) << "the old password no longer opens it";
  }
}

TEST(QltPkcs58, OpensslFilesOpenWithHmacSha1AndAreRefusedOtherwise) {
  // Files that openssl writes: PBES2 with the HMAC-SHA1 PRF opens for all three ciphers, while a
  // SHA-256 PRF or openssl's PBES1 MD5-DES is refused with 3101 and the same message.
  Ctx c;
  const TestKey& k = rsaKey();
  struct Case {
    std::string args;
    int rc;
  } cases[] = {
      {"-v2 seed-cbc -v2prf hmacWithSHA1", 0},
      {"-v2 des3 -v2prf hmacWithSHA1", 0},
      {"-v2 aes-128-cbc -v2prf hmacWithSHA1", 0},
      {"-v2 aes-128-cbc -v2prf hmacWithSHA256", 3101},
      {"-v1 PBE-MD5-DES", 3101},
  };
  for (const auto& cs : cases) {
    std::string path = tempPath("theirs.der");
    run("openssl pkcs8 -topk8 " + cs.args + P + " -passout pass:secret -in " + k.pem + " -outform DER -out " + path);
    Bytes file = readFile(path);
    ::unlink(path.c_str());
    Out key = decryptPrikey(c, "secret", file);
    EXPECT_EQ(key.rc, cs.rc) << cs.args;
    if (cs.rc == 0) {
      EXPECT_EQ(hex(key.data), hex(k.pkcs1)) << cs.args;
      Out info = pkcs8Info(c, "secret", file);
      // PKCS8PrikeyInfo must give back exactly the unencrypted PKCS#8 that openssl produced for
      // the same key.
      EXPECT_EQ(hex(info.data), hex(k.pkcs8)) << cs.args;
    } else {
      LastError e = lastError(c);
      EXPECT_EQ(e.message, "failed to set EncryptPrivateKeyInfo");
    }
  }
}

TEST(QltPkcs58, NationalFormsAgainstThePythonReferenceBothWays) {
  // For each national OID, Python writes with salt 0102030405060708 and 1500 iterations and the
  // toolkit reads; then the toolkit re-keys and Python reads with the new password.
  Ctx c;
  const TestKey& k = rsaKey();
  std::string in = tempPath("p8.der"), file = tempPath("nat.der"), out = tempPath("nat.out");
  writeFile(in, k.pkcs8);
  // The reference script takes passwords hex-encoded; this is "national" in that form.
  const std::string pwHex = hex(std::string("national"));
  for (const char* oid : {"1.2.410.200004.1.15", "1.2.410.200004.1.33", "1.2.410.200004.1.4"}) {
    // Python writes, the toolkit reads.
    run(reference() + " write " + oid + " " + pwHex + " 0102030405060708 1500 " + in + " " + file);
    Bytes theirs = readFile(file);
    Out key = decryptPrikey(c, "national", theirs);
    ASSERT_EQ(key.rc, 0) << oid << " " << lastError(c).trace;
    EXPECT_EQ(hex(key.data), hex(k.pkcs1)) << oid;
    // The toolkit writes (a password change keeps the form, the bare
    // SEED-CBC form becomes .15), Python reads with the new password.
    Out rekeyed = changePassword(c, "national", "renewed", theirs);
    ASSERT_EQ(rekeyed.rc, 0) << oid;
    writeFile(file, rekeyed.data);
    run(reference() + " read " + hex(std::string("renewed")) + " " + file + " " + out);
    EXPECT_EQ(hex(readFile(out)), hex(k.pkcs8)) << oid;
    std::string dump = run("openssl asn1parse -inform DER -in " + file);
    // The re-keyed file keeps its OID, except that the 1.2.410.200004.1.4 form comes back as .15.
    std::string expect = std::string(oid) == "1.2.410.200004.1.4" ? kSeedPbes1 : oid;
    EXPECT_NE(dump.find(expect), std::string::npos) << dump;
  }
  // EncryptPrikey's PBES1-style form: .15, an 8-byte salt, 2048 iterations.
  Out ours = encryptPrikey(c, 440, 1, "national", k.pkcs1);
  ASSERT_EQ(ours.rc, 0);
  writeFile(file, ours.data);
  run(reference() + " read " + pwHex + " " + file + " " + out);
  EXPECT_EQ(hex(readFile(out)), hex(k.pkcs8));
  // Path into the file: the top SEQUENCE's first child is the AlgorithmIdentifier; its [0] is the
  // OID and its [1] the parameters, whose [0] is the salt and [1] the count.
  auto alg = children(children(top(ours.data).body)[0].body);
  EXPECT_EQ(oidText(alg[0].body), kSeedPbes1);
  auto params = children(alg[1].body);
  EXPECT_EQ(params[0].body.size(), 8u);
  EXPECT_EQ(hex(params[1].body), "0800");
  for (const auto& p : {in, file, out}) ::unlink(p.c_str());
}

// Every form the reader knows, re-keyed: the result opens with the new
// password only, in the toolkit and in the reference reader. The forms
// whose hash is not SHA-1 (.33, .25, .3, MD5-DES) are the ones a writer
// deriving with SHA-1 whatever the OID would have lost.
TEST(QltPkcs58, PasswordChangeMatrixOpensWithTheNewPasswordOnly) {
  // refWrite always uses 2048 iterations, so the expected count after re-keying (2048 for PBES2,
  // 1024 otherwise) is the one the password change writes, not one copied from the input.
  Ctx c;
  const TestKey& k = rsaKey();
  std::vector<std::string> forms;
  for (const auto& f : kForms) forms.push_back(f.first);
  for (const auto& f : kPbes2Ciphers) forms.push_back("pbes2:" + f.first);
  for (const auto& form : forms) {
    Bytes original = refWrite(form, "old-pass", k.pkcs8);
    Out rekeyed = changePassword(c, "old-pass", "new-pass", original);
    ASSERT_EQ(rekeyed.rc, 0) << form << " " << lastError(c).trace;
    Out key = decryptPrikey(c, "new-pass", rekeyed.data);
    ASSERT_EQ(key.rc, 0) << form;
    EXPECT_EQ(hex(key.data), hex(k.pkcs1)) << form;
    EXPECT_EQ(decryptPrikey(c, "old-pass", rekeyed.data).rc, 3101) << form;

    std::string readForm;
    int count = 0;
    EXPECT_EQ(hex(refRead(rekeyed.data, "new-pass", &readForm, &count)), hex(k.pkcs8)) << form;
    std::string expected = form == "1.2.410.200004.1.4" ? kSeedPbes1 : form;
    EXPECT_EQ(readForm, expected);
    EXPECT_EQ(count, form.rfind("pbes2:", 0) == 0 ? 2048 : 1024) << form;
    EXPECT_NE(hex(refRead(rekeyed.data, "old-pass", &readForm, &count)), hex(k.pkcs8)) << form;
  }
}

// Only a PrivateKeyInfo is encrypted into a key file: other bytes would
// make a file that can never be opened.
TEST(QltPkcs58, EncPrivateKeyInfoTakesOnlyAPrivateKeyInfo) {
  // The password is "pw" with length 2. On failure the output pointer has to stay nullptr and the
  // message has to name the PrivateKeyInfo decode.
  Ctx c;
  const TestKey& k = rsaKey();
  std::string pw = "pw";
  struct Row {
    const char* what;
    Bytes in;
    int rc;
  } rows[] = {
      {"PrivateKeyInfo", k.pkcs8, 0},
      {"two bytes", Bytes{0x01, 0x02}, 3107},
      {"an RSAPrivateKey", k.pkcs1, 3107},
      {"an empty SEQUENCE", Bytes{0x30, 0x00}, 3107},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    void* out = nullptr;
    unsigned int n = 0;
    EXPECT_EQ(QLT_CERT_EncPrivateKeyInfo(c, 440, (unsigned char*)pw.data(), 2, r.in.data(), int(r.in.size()), &out,
                                         &n),
              r.rc);
    if (r.rc == 0) {
      void* back = nullptr;
      unsigned int m = 0;
      EXPECT_EQ(QLT_CERT_PKCS8PrikeyInfo(c, (unsigned char*)pw.data(), 2, static_cast<unsigned char*>(out), int(n),
                                         &back, &m),
                0);
      EXPECT_EQ(hex(Bytes(static_cast<unsigned char*>(back), static_cast<unsigned char*>(back) + m)), hex(r.in));
      QLT_API_Free(&back);
    } else {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(lastError(c).message, "failed to decode PrivateKeyInfo");
    }
    QLT_API_Free(&out);
  }
}

TEST(QltPkcs58, OutputsStayUntouchedOnFailure) {
  // out and n start as sentinels (0x1, 77), which are never dereferenced; the closing checks show
  // that none of the four failing calls wrote through them.
  Ctx c;
  const TestKey& k = rsaKey();
  Bytes key = k.pkcs1;
  void* out = (void*)0x1;
  unsigned int n = 77;
  std::string pw = "pw";
  // 3DES in the PBES1-style form has no key (24 bytes from SHA-1's 20).
  EXPECT_EQ(QLT_CERT_EncryptPrikey(c, 430, 1, (unsigned char*)pw.data(), 2, key.data(), int(key.size()), nullptr, 0,
                                   &out, &n),
            3410);
  EXPECT_EQ(lastError(c).message, "invalid input algorithim");
  // The matrix shows a 450-cipher PBES2 file can be read, yet writing with alg 450 returns 3410.
  EXPECT_EQ(QLT_CERT_EncryptPrikey(c, 450, 2, (unsigned char*)pw.data(), 2, key.data(), int(key.size()), nullptr, 0,
                                   &out, &n),
            3410);
  Bytes notDer = bytesOf("not a key");
  // The same alg with bytes that are not DER returns 3423 instead of 3410, so the key is decoded
  // before the algorithm is checked.
  EXPECT_EQ(QLT_CERT_EncryptPrikey(c, 450, 2, (unsigned char*)pw.data(), 2, notDer.data(), int(notDer.size()),
                                   nullptr, 0, &out, &n),
            3423);
  Bytes info = k.pkcs8;
  EXPECT_EQ(QLT_CERT_EncPrivateKeyInfo(c, 450, (unsigned char*)pw.data(), 2, info.data(), int(info.size()), &out, &n),
            3410);
  EXPECT_EQ(out, (void*)0x1);
  EXPECT_EQ(n, 77u);

  // A wrong old password: 3101 with the engine's trace inside.
  Out file = encryptPrikey(c, 440, 2, "right", k.pkcs1);
  EXPECT_EQ(QLT_CERT_ChangePrikeyPassword(c, (unsigned char*)"wrong", 5, (unsigned char*)"new", 3, file.data.data(),
                                          int(file.data.size()), &out, &n),
            3101);
  LastError e = lastError(c);
  EXPECT_EQ(e.message, "failed to set old private key password");
  EXPECT_NE(e.trace.find("setEncryptedPrivateKeyInfo"), std::string::npos) << e.trace;
  EXPECT_EQ(out, (void*)0x1);

  // pbeWithSHAAnd3-KeyTripleDES-CBC files are refused with 3410 inside.
  Bytes des3 = refWrite("pbes2:1.2.840.113549.3.7", "right", k.pkcs8);
  // Reuses a refWrite ciphertext under a PKCS#12-style PBE OID with an 8-byte salt of 0x01; the
  // outer code is 3101 and the 3410 shows up only in the trace.
  auto outer = children(top(des3).body);
  Bytes alg = tlv(0x30, cat({oidDer("1.2.840.113549.1.12.1.3"), tlv(0x30, cat({tlv(4, Bytes(8, 1)), intDer(2048)}))}));
  Bytes pkcs12 = tlv(0x30, cat({alg, tlv(4, outer[1].body)}));
  EXPECT_EQ(QLT_CERT_ChangePrikeyPassword(c, (unsigned char*)"right", 5, (unsigned char*)"new", 3, pkcs12.data(),
                                          int(pkcs12.size()), &out, &n),
            3101);
  EXPECT_NE(lastError(c).trace.find("ErrorCode(3410)"), std::string::npos) << lastError(c).trace;
}

// A password the reader refuses (above 100 bytes) or a negative length
// never yields a key file: once stored, such a file would never open again
// (or would still open with the old password only).
TEST(QltPkcs58, PasswordsTheReaderRefusesAreNeverWritten) {
  // A 101-byte password is refused at write time with 3117 (3119 in the trace) for both schemes,
  // and as a new password in a change; a length of -1 gives 1008. A 100-byte password still works.
  Ctx c;
  const TestKey& k = rsaKey();
  const std::string longPw(101, 'L');
  struct Case {
    int alg, scheme;
  } writes[] = {{440, 1}, {440, 2}, {430, 2}};
  for (const auto& w : writes) {
    void* out = (void*)0x1;
    unsigned int n = 77;
    Bytes key = k.pkcs1;
    EXPECT_EQ(QLT_CERT_EncryptPrikey(c, w.alg, w.scheme, (unsigned char*)longPw.data(), 101, key.data(),
                                     int(key.size()), nullptr, 0, &out, &n),
              3117)
        << w.alg << " " << w.scheme;
    EXPECT_NE(lastError(c).trace.find("ErrorCode(3119)"), std::string::npos) << lastError(c).trace;
    EXPECT_EQ(out, (void*)0x1);
    EXPECT_EQ(n, 77u);
  }
  for (int scheme : {1, 2}) {
    Out file = encryptPrikey(c, 440, scheme, "old-pass", k.pkcs1);
    ASSERT_EQ(file.rc, 0);
    struct Change {
      int newLen, rc;
    } changes[] = {{101, 3117}, {-1, 1008}};
    for (const auto& ch : changes) {
      void* out = (void*)0x1;
      unsigned int n = 77;
      EXPECT_EQ(QLT_CERT_ChangePrikeyPassword(c, (unsigned char*)"old-pass", 8, (unsigned char*)longPw.data(),
                                              ch.newLen, file.data.data(), int(file.data.size()), &out, &n),
                ch.rc)
          << scheme << " " << ch.newLen;
      EXPECT_EQ(out, (void*)0x1);
      EXPECT_EQ(n, 77u);
    }
    EXPECT_EQ(changePassword(c, "old-pass", std::string(100, 'M'), file.data).rc, 0) << "100 bytes still go";
  }
  // A re-keyed file must open again before it is handed out: under an
  // iteration cap of 2047 a 1000-iteration PBES2 file opens, but its
  // re-keyed form (2048 iterations) would not.
  Bytes small = refWrite("pbes2:1.2.410.200004.1.4", "old-pass", k.pkcs8, 1000);
  // The cap is set just before the call and unset right after it, so no other test runs under it.
  // The 1000-iteration input opens, but the re-keyed output would not, and the change has to fail
  // with the sentinels untouched.
  setenv("QUELLON_KEYFILE_MAX_ITERATIONS", "2047", 1);
  void* out = (void*)0x1;
  unsigned int n = 77;
  EXPECT_EQ(QLT_CERT_ChangePrikeyPassword(c, (unsigned char*)"old-pass", 8, (unsigned char*)"new-pass", 8, small.data(),
                                          int(small.size()), &out, &n),
            3117);
  unsetenv("QUELLON_KEYFILE_MAX_ITERATIONS");
  EXPECT_EQ(lastError(c).message, "failed to make PBE2_EncryptoPrivateKeyInfo");
  EXPECT_EQ(out, (void*)0x1);
  EXPECT_EQ(n, 77u);
}

TEST(QltPkcs58, WritesDrawFreshSaltsAndIvs) {
  // Two writes with the same password and key must differ in their AlgorithmIdentifier parameters,
  // which hold the salt and, for PBES2, also the IV.
  Ctx c;
  const TestKey& k = rsaKey();
  for (int scheme : {1, 2}) {
    Out a = encryptPrikey(c, 440, scheme, "same", k.pkcs1);
    Out b = encryptPrikey(c, 440, scheme, "same", k.pkcs1);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    auto algA = children(children(top(a.data).body)[0].body);
    auto algB = children(children(top(b.data).body)[0].body);
    EXPECT_NE(hex(algA[1].body), hex(algB[1].body)) << "salt (and IV) of two writes in the same second";
  }
}

#ifdef QUELLON_TEST_HOOKS
// Only built when test hooks are compiled in. FailNextContinuous(1) makes the next random draw
// fail; the password change reports 3129 and the scheme-2 write reports 3117.
TEST(QltPkcs58, ARandomFailureFailsTheWriteAndThePasswordChange) {
  Ctx c;
  const TestKey& k = rsaKey();
  Out file = encryptPrikey(c, 440, 1, "pw", k.pkcs1);
  ASSERT_EQ(file.rc, 0);
  void* out = (void*)0x1;
  unsigned int n = 5;
  QLCI_RandTest_FailNextContinuous(1);
  EXPECT_EQ(QLT_CERT_ChangePrikeyPassword(c, (unsigned char*)"pw", 2, (unsigned char*)"new", 3, file.data.data(),
                                          int(file.data.size()), &out, &n),
            3129);
  EXPECT_EQ(lastError(c).message, "failed to set random parameter");
  // A separate context, so lastError(fresh) reflects only the write made on it.
  Ctx fresh;
  Bytes key = k.pkcs1;
  QLCI_RandTest_FailNextContinuous(1);
  EXPECT_EQ(QLT_CERT_EncryptPrikey(fresh, 440, 2, (unsigned char*)"pw", 2, key.data(), int(key.size()), nullptr, 0,
                                   &out, &n),
            3117);
  EXPECT_EQ(lastError(fresh).message, "failed to make PBE2_EncryptoPrivateKeyInfo");
  EXPECT_EQ(out, (void*)0x1);
  EXPECT_EQ(n, 5u);
}
#endif

// ---- EC keys: the curve travels with the key ----

TEST(QltPkcs58, EcKeysAreLabelledWithTheirCurve) {
  // For each curve, the key is encrypted in two encodings: openssl's SEC1 key with parameters and
  // a bare SEQUENCE { version, d }. Each file must name the curve when openssl reads it and carry
  // the curve OID in its PrivateKeyInfo AlgorithmIdentifier.
  Ctx c;
  struct Case {
    const char* curve;
    const char* oid;
  } cases[] = {{"secp224r1", "1.3.132.0.33"}, {"prime256v1", "1.2.840.10045.3.1.7"}, {"secp384r1", "1.3.132.0.34"}};
  for (const auto& cs : cases) {
    std::string pem = tempPath(std::string(cs.curve) + ".pem");
    run(std::string("openssl ecparam -name ") + cs.curve + " -genkey -noout -out " + pem);
    run("openssl ec -in " + pem + " -outform DER -out " + pem + ".der 2>/dev/null");
    Bytes withParams = readFile(pem + ".der");
    // The core's form: SEQUENCE { 1, d } without parameters.
    auto parts = children(top(withParams).body);
    // parts[0] is the version INTEGER and parts[1] the OCTET STRING d; the curve parameters that
    // follow are left out.
    Bytes bare = tlv(0x30, cat({tlv(2, parts[0].body), tlv(4, parts[1].body)}));
    for (const Bytes& key : {withParams, bare}) {
      Out file = encryptPrikey(c, 440, 2, "ec-pass", key);
      ASSERT_EQ(file.rc, 0) << cs.curve;
      std::string path = tempPath("ec.der");
      writeFile(path, file.data);
      std::string text = run("openssl pkcs8 -inform DER" + P + " -passin pass:ec-pass -in " + path +
                             " | openssl pkey -text -noout 2>&1");
      EXPECT_NE(text.find(std::string("ASN1 OID: ") + cs.curve), std::string::npos) << text;
      EXPECT_NE(text.find(std::string("priv:")), std::string::npos) << text;
      Out info = pkcs8Info(c, "ec-pass", file.data);
      // Child [1] of PrivateKeyInfo is its AlgorithmIdentifier, and that child's [1] holds the
      // curve OID.
      auto alg = children(children(top(info.data).body)[1].body);
      EXPECT_EQ(oidText(alg[1].body), cs.oid);
      ::unlink(path.c_str());
    }
    ::unlink(pem.c_str());
    ::unlink((pem + ".der").c_str());
  }
}

// ---- the identity-check random value ----

TEST(QltPkcs58, IdentityCheckRandomComesBackFromTheKey) {
  // A 20-byte value stored by EncryptPrikey must come back unchanged from GetVIDRandomWithPrikey.
  Ctx c;
  const TestKey& k = rsaKey();
  Bytes random = pseudoRandom(3, 20);
  Out file = encryptPrikey(c, 440, 1, "vid", k.pkcs1, random);
  ASSERT_EQ(file.rc, 0);
  void* p = nullptr;
  unsigned int n = 0;
  EXPECT_EQ(QLT_CERT_GetVIDRandomWithPrikey(c, (unsigned char*)"vid", 3, file.data.data(), int(file.data.size()), &p,
                                            &n),
            0);
  EXPECT_EQ(hex(take(0, p, n).data), hex(random));

  // PrivateKeyInfo with attributes of other types.
  Bytes version = intDer(0);
  Bytes alg = tlv(0x30, cat({oidDer("1.2.840.113549.1.1.1"), Bytes{5, 0}}));
  Bytes key = tlv(4, k.pkcs1);
  // Each attribute is SEQUENCE { OID, SET { BIT STRING } }; the leading 0 in the BIT STRING is its
  // unused-bits count.
  auto attr = [](const char* oid, const Bytes& bits) {
    return tlv(0x30, cat({oidDer(oid), tlv(0x31, tlv(3, cat({Bytes{0}, bits})))}));
  };
  struct Case {
    Bytes attrs;
    int rc;
    Bytes want;
  } cases[] = {
      {attr("1.2.3.4", Bytes{1, 2, 3}), 0, Bytes{1, 2, 3}},  // one attribute: taken whatever its type
      {cat({attr("1.2.3.4", Bytes{1}), attr("1.2.3.5", Bytes{2})}), 3132, {}},
      {cat({attr("1.2.3.4", Bytes{1}), attr("1.2.410.200004.10.1.1.3", Bytes{9, 8})}), 0, Bytes{9, 8}},
      {tlv(0x30, oidDer("1.2.3.4")), 3107, {}},
  };
  for (const auto& cs : cases) {
    Bytes info = tlv(0x30, cat({version, alg, key, tlv(0xA0, cs.attrs)}));
    // p is reset for each case so that take only ever sees the buffer from this call.
    p = nullptr;
    int rc = QLT_CERT_GetVIDRandomWithPKCS8Prikey(c, info.data(), int(info.size()), &p, &n);
    EXPECT_EQ(rc, cs.rc);
    Out o = take(rc, p, n);
    if (cs.rc == 0) { EXPECT_EQ(hex(o.data), hex(cs.want)); }
  }
  Bytes noAttrs = tlv(0x30, cat({version, alg, key}));
  EXPECT_EQ(QLT_CERT_GetVIDRandomWithPKCS8Prikey(c, noAttrs.data(), int(noAttrs.size()), &p, &n), 3131);
}

// ---- the key-file algorithm ----

TEST(QltPkcs58, AlgorithmOfAKeyFile) {
  // A null context is accepted. A PBES2 file yields both the scheme OID and the cipher OID; a
  // PBES1-style file yields its OID and a null cipher; junk gives 3107 and no scheme string.
  Ctx c;
  const TestKey& k = rsaKey();
  Out pbes2 = encryptPrikey(c, 430, 2, "x", k.pkcs1);
  char* pbe = nullptr;
  char* cipher = nullptr;
  EXPECT_EQ(QLT_GetPrivateKeyEncryptoinAlg(nullptr, pbes2.data.data(), int(pbes2.data.size()), &pbe, &cipher), 0);
  EXPECT_STREQ(pbe, "1.2.840.113549.1.5.13");
  EXPECT_STREQ(cipher, "1.2.840.113549.3.7");
  QLT_API_Free((void**)&pbe);
  QLT_API_Free((void**)&cipher);
  Out pbes1 = encryptPrikey(c, 440, 1, "x", k.pkcs1);
  EXPECT_EQ(QLT_GetPrivateKeyEncryptoinAlg(nullptr, pbes1.data.data(), int(pbes1.data.size()), &pbe, &cipher), 0);
  EXPECT_STREQ(pbe, kSeedPbes1);
  EXPECT_EQ(cipher, nullptr);
  QLT_API_Free((void**)&pbe);
  Bytes junk = bytesOf("junk");
  EXPECT_EQ(QLT_GetPrivateKeyEncryptoinAlg(nullptr, junk.data(), 4, &pbe, &cipher), 3107);
  EXPECT_EQ(pbe, nullptr);
}

// ---- derivations ----

std::string pbkdf(_QLT_API_CTX* c, int kdf, const std::string& pw, const std::string& salt, int count, int dkLen,
                  int* rc) {
  // The derived key comes back as exactly dkLen bytes, hex-encoded here; on failure out stays null
  // and the result is "", which the argument-check test depends on.
  char* out = nullptr;
  *rc = QLT_PKCS5_PBKDF(c, kdf, (unsigned char*)pw.data(), int(pw.size()), (unsigned char*)salt.data(),
                        int(salt.size()), count, dkLen, &out);
  std::string h = out ? hex((unsigned char*)out, size_t(dkLen)) : "";
  if (out) { EXPECT_TRUE(endsInTwoZeros(out, dkLen)); }
  QLT_API_Free((void**)&out);
  return h;
}

TEST(QltPkcs58, DerivationsAgreeWithRfc6070HashlibAndOpensslKdf) {
  // kdf 61 is checked against PBKDF1-SHA1, 62 against PBKDF2-HMAC-SHA1 and 63 against
  // PBKDF2-HMAC-SHA256. The first four values are RFC 6070 vectors for 62; the last has embedded
  // NULs, so lengths must come from size() rather than strlen.
  Ctx c;
  int rc = 0;
  // RFC 6070.
  EXPECT_EQ(pbkdf(c, 62, "password", "salt", 1, 20, &rc), "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6");
  EXPECT_EQ(pbkdf(c, 62, "password", "salt", 4096, 20, &rc), "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633");
  EXPECT_EQ(pbkdf(c, 62, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25, &rc),
            "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
  EXPECT_EQ(pbkdf(c, 62, std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, &rc),
            "56fa6aa75548099dcc37d7f03425e0c3");

  struct Case {
    int kdf;
    std::string pw;
    std::string salt;
    int count, dkLen;
  } cases[] = {
      {62, "pw", "saltsalt", 2048, 24},      {63, "pw", "saltsalt", 2048, 32},
      {63, "pw", "saltsalt", 1000, 70},      {62, std::string(600, 'p'), "NaCl", 3, 41},
      {63, std::string(600, 'q'), "NaCl", 3, 33}, {63, std::string(64, 'r'), "s", 2, 32},
      // Salt and counter ending on, or just past, a block edge after the
      // kept key block; keys of 64 and 65 bytes for HMAC-SHA1.
      {62, std::string(64, 'k'), std::string(60, 's'), 2, 41}, {62, std::string(65, 'k'), std::string(56, 't'), 3, 20},
      {63, "pw", std::string(55, 'u'), 2, 65},
      {61, "pw", "saltsalt", 1000, 20},      {61, "password", "NaCl", 1, 16},
  };
  std::string ref = reference();
  for (const auto& cs : cases) {
    std::string ours = pbkdf(c, cs.kdf, cs.pw, cs.salt, cs.count, cs.dkLen, &rc);
    ASSERT_EQ(rc, 0) << cs.kdf;
    const char* hash = cs.kdf == 63 ? "sha256" : "sha1";
    std::string hashlib = trim(run(ref + (cs.kdf == 61 ? " pbkdf1 " : " pbkdf2 ") + hash + " " + hex(cs.pw) + " " +
                                   hex(cs.salt) + " " + std::to_string(cs.count) + " " + std::to_string(cs.dkLen)));
    EXPECT_EQ(ours, hashlib) << cs.kdf << " " << cs.count;
    // The `openssl kdf` command is run for PBKDF2 only, so kdf 61 is checked against the Python
    // reference alone.
    if (cs.kdf != 61) {
      std::string theirs = run("openssl kdf -keylen " + std::to_string(cs.dkLen) + " -kdfopt digest:" +
                               (cs.kdf == 63 ? "SHA256" : "SHA1") + " -kdfopt hexpass:" + hex(cs.pw) +
                               " -kdfopt hexsalt:" + hex(cs.salt) + " -kdfopt iter:" + std::to_string(cs.count) +
                               " PBKDF2");
      std::string flat;
      // Keeps only hex digits, lower-cased, so openssl's separators and letter case don't affect
      // the comparison.
      for (char ch : theirs)
        if (isxdigit((unsigned char)ch)) flat += char(tolower(ch));
      EXPECT_EQ(ours, flat) << cs.kdf;
    }
  }
}

TEST(QltPkcs58, DerivationArgumentsAreChecked) {
  // kdf 61 gives 20 bytes in the derivation test but fails with 21, so PBKDF1 output stops at 20
  // here. kdf 64 is unsupported, and a count or length of zero or below gives 1008.
  Ctx c;
  struct Case {
    int kdf, count, dkLen, rc;
    const char* message;
  } cases[] = {
      {61, 10, 21, 3426, "failed to generate PBKDF1"}, {64, 10, 16, 3423, "not support KDF algorithm"},
      {62, 0, 16, 1008, "invalid input KDF count"},    {63, -5, 16, 1008, "invalid input KDF count"},
      {62, 10, 0, 1008, "invalid input KDF length"},   {61, 10, -1, 1008, "invalid input KDF length"},
  };
  for (const auto& cs : cases) {
    int rc = 0;
    EXPECT_EQ(pbkdf(c, cs.kdf, "pw", "salt", cs.count, cs.dkLen, &rc), "");
    EXPECT_EQ(rc, cs.rc) << cs.kdf;
    EXPECT_EQ(lastError(c).message, cs.message);
  }
  char* out = nullptr;
  // A null salt with a non-zero length is refused with 1008; a null context gives 1001 and leaves
  // out null.
  EXPECT_EQ(QLT_PKCS5_PBKDF(c, 62, (unsigned char*)"pw", 2, nullptr, 4, 1, 16, &out), 1008);
  EXPECT_EQ(lastError(c).message, "invalid input KDF salt");
  EXPECT_EQ(QLT_PKCS5_PBKDF(nullptr, 62, (unsigned char*)"pw", 2, (unsigned char*)"salt", 4, 1, 16, &out), 1001);
  EXPECT_EQ(out, nullptr);
}

// ---- python3-cryptography-vectors ----

TEST(QltPkcs58, CryptographyVectorsOpenOrAreRefused) {
  // Uses the python3-cryptography-vectors package at its system path; a missing file fails the
  // test rather than skipping it.
  Ctx c;
  const std::string v = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/";
  struct Case {
    std::string file;
    std::string pw;
    int rc;
  } cases[] = {
      {"PKCS8/enc2-rsa-pkcs8.pem", "baz", 0},
      {"DER_Serialization/enc2-rsa-pkcs8.der", "baz", 0},
      {"PKCS8/ec_private_key_encrypted.pem", "123456", 0},
      {"DER_Serialization/ec_private_key_encrypted.der", "123456", 0},
      {"DER_Serialization/enc-rsa-pkcs8.der", "foobar", 3101},
      {"PKCS8/pkcs12_s2k_pem-X_9607.pem", "cryptography", 3101},
  };
  for (const auto& cs : cases) {
    std::string path = v + cs.file;
    ASSERT_EQ(::access(path.c_str(), R_OK), 0) << "missing " << path << " (python3-cryptography-vectors)";
    Bytes der;
    if (cs.file.find(".pem") != std::string::npos) {
      std::string tmp = tempPath("vec.der");
      // asn1parse -out writes the DER of the parsed PEM, so PEM and DER vectors reach the toolkit
      // in the same form.
      run("openssl asn1parse -in " + path + " -out " + tmp + " -noout");
      der = readFile(tmp);
      ::unlink(tmp.c_str());
    } else {
      der = readFile(path);
    }
    Out info = pkcs8Info(c, cs.pw, der);
    EXPECT_EQ(info.rc, cs.rc) << cs.file;
    if (cs.rc == 0) {
      // The same key as openssl opens it.
      std::string tmp = tempPath("vec.der");
      writeFile(tmp, der);
      // openssl's own decryption and our decrypted PrivateKeyInfo are both printed by `openssl
      // pkey`, and the texts must match; the "rivate" check keeps two empty outputs from passing
      // as equal.
      std::string theirs = run("openssl pkcs8 -inform DER -in " + tmp + " -passin pass:" + cs.pw +
                               " | openssl pkey -text -noout");
      writeFile(tmp, info.data);
      std::string ours = run("openssl pkey -inform DER -in " + tmp + " -text -noout");
      EXPECT_EQ(ours, theirs) << cs.file;
      EXPECT_NE(ours.find("rivate"), std::string::npos) << ours;
      ::unlink(tmp.c_str());
    }
  }
}

}  // namespace
