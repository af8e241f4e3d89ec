// CMS signed data against OpenSSL both ways: our messages through
// `openssl cms -verify`, OpenSSL's through our verification, co-signing on
// each other's messages, a tamper table with OpenSSL's verdict beside ours,
// DigestedData against `openssl cms -digest_*`, and the engine's limits.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "interface/QLTTestSupport.h"
#include "commonasn/ContentInfo.h"
#include "pkcs7/CtSignedData.h"
#include "pkcs7/DigestedData.h"
#include "pkcs7/SignedData.h"

using qltoolkit::OctetArray;
using qlttest::Bytes;
using qlttest::Ctx;
using qlttest::readFile;
using qlttest::tempPath;
using qlttest::writeFile;

namespace {

// Tests the CMS engine's C API and its ASN.1 classes against the openssl command line, passing
// messages between the two through temporary files in both directions. Helpers wrap each API call:
// library-allocated output buffers are copied into Bytes and released with QLT_API_Free, and each
// openssl run is reduced to its exit status. Tests build messages from fixtures in kDir with the
// shared password kPass. They then check that both verifiers accept good messages and reject
// altered copies, and that error codes, DER length forms and the caller's buffer bounds hold. The
// openssl binary must be on the PATH; if it is absent, the shell's 127 exit makes the test fail.
const std::string kDir = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/pkcs7/testdata/cms/";
// Certificate bundles from the python3 cryptography vectors package; the bundle test asserts a
// non-empty read, so an absent package fails instead of being skipped.
const std::string kVectors = "/usr/lib/python3/dist-packages/cryptography_vectors/pkcs7/";
// Every signing call passes this password with the literal length 8, its exact character count, so
// a different password also means changing those literals.
const char kPass[] = "qwer1234";

// A missing or empty file records a non-fatal failure and returns empty bytes, so the test
// continues and usually fails at a later, more specific assertion.
Bytes fixture(const std::string& name) {
  Bytes b = readFile(kDir + name);
  EXPECT_FALSE(b.empty()) << "missing fixture " << name;
  return b;
}

// Pairs a fixture stem with the algorithm id handed to the engine; the certificate is always
// <name>.der, and the key file is chosen by keyfileOf.
struct Signer {
  const char* name;   // fixture stem
  int algId;
  const char* keyfile = nullptr;  // when not <name>.keyfile
};

// Returns the explicit key file when one is set, else the stem plus ".keyfile"; kEcMinimal uses
// this to give the ecsigner certificate a different key file.
std::string keyfileOf(const Signer& s) {
  return s.keyfile ? s.keyfile : std::string(s.name) + ".keyfile";
}

// Exit status of a shell command; a missing tool shows as 127 and fails.
int status(const std::string& cmd) {
  // std::system returns a wait status, not an exit code; output is discarded so openssl's
  // diagnostics do not clutter the test log.
  int st = std::system((cmd + " >/dev/null 2>&1").c_str());
  // A command ended by a signal has no exit code and maps to 255, which callers treat like any
  // other non-zero failure.
  int code = WIFEXITED(st) ? WEXITSTATUS(st) : 255;
  EXPECT_NE(code, 127) << "tool missing: " << cmd;
  return code;
}

// Writes the message to a numbered temp file and runs openssl cms -verify against roots.pem,
// reducing the result to "ok" or "fail" so mismatches print readably. A non-null content is
// written beside it and passed with -content for a detached message; nullptr expects the content
// inside the message.
std::string opensslVerify(const Bytes& msg, const Bytes* content) {
  // Incremented on each call so temp file names stay distinct within one test run.
  static int counter = 0;
  std::string m = tempPath("msg" + std::to_string(++counter) + ".der");
  writeFile(m, msg);
  // -binary keeps the content bytes exactly as given, and -purpose any lets the signer certificate
  // pass whatever its key usage extensions say.
  std::string cmd = "openssl cms -verify -binary -inform DER -in " + m + " -CAfile " + kDir +
                    "roots.pem -purpose any -out /dev/null";
  std::string c;
  if (content) {
    c = m + ".content";
    writeFile(c, *content);
    cmd += " -content " + c;
  }
  // Both temp files are removed after the status is taken, whether verification passed or not.
  int rc = status(cmd);
  ::unlink(m.c_str());
  if (!c.empty()) ::unlink(c.c_str());
  return rc == 0 ? "ok" : "fail";
}

// Copies n bytes out of a library-allocated buffer and releases the original through QLT_API_Free,
// so p must not be used afterwards by the caller.
Bytes take(void* p, unsigned int n) {
  Bytes b(static_cast<unsigned char*>(p), static_cast<unsigned char*>(p) + n);
  QLT_API_Free(&p);
  return b;
}

// Loads the signer's certificate and key file and signs with QLT_CMS_SignedData2. out is filled
// only when the code is 0, so after a failure it keeps its earlier value and the engine's code is
// returned unchanged.
int signedData2(Ctx& ctx, const Signer& s, int sdType, int version, Bytes& content, Bytes& out) {
  Bytes cert = fixture(std::string(s.name) + ".der");
  Bytes key = fixture(keyfileOf(s));
  void* p = nullptr;
  unsigned int n = 0;
  int rc = QLT_CMS_SignedData2(ctx, s.algId, sdType, version, (unsigned char*)kPass, 8, cert.data(),
                               int(cert.size()), key.data(), int(key.size()), content.data(),
                               int(content.size()), &p, &n);
  if (rc == 0) out = take(p, n);
  return rc;
}

// Takes one of two engine paths. With content it verifies a detached message and returns nothing
// but the code. Without content it calls VerifySignedData2, which returns the encapsulated
// content, the signer count and a certificate. The content is freed at once, and the certificate
// goes to signerCert when asked for, otherwise it is freed.
int verifyOurs(Ctx& ctx, Bytes& msg, Bytes* content, Bytes* signerCert = nullptr,
               int* signers = nullptr) {
  if (content)
    return QLT_CMS_VerifySignedDataWithContent(ctx, content->data(), int(content->size()),
                                               msg.data(), int(msg.size()));
  void* data = nullptr;
  unsigned int n = 0;
  void* cert = nullptr;
  int certLen = 0;
  int count = 0, certs = 0;
  int rc = QLT_CMS_VerifySignedData2(ctx, msg.data(), int(msg.size()), &data, &n, &count, &certs,
                                     &cert, &certLen);
  // The recovered content is not checked here; tests that need it use other calls.
  if (data) QLT_API_Free(&data);
  if (cert && signerCert) *signerCert = take(cert, unsigned(certLen));
  else if (cert) QLT_API_Free(&cert);
  // count is copied whatever rc is, so callers read signers only after checking the code.
  if (signers) *signers = count;
  return rc;
}

Bytes opensslSign(const std::string& flags, const std::string& signer, const Bytes& content,
                  bool smime = false) {
  std::string in = tempPath("content_" + signer + ".bin");
  std::string out = tempPath("os_" + signer + ".der");
  writeFile(in, content);
  std::string cmd = std::string("openssl ") + (smime ? "smime" : "cms") +
                    " -sign -binary -in " + in + " -signer " + kDir + signer + ".pem -inkey " +
                    kDir + signer + ".key -outform DER -out " + out + " " + flags;
  EXPECT_EQ(status(cmd), 0) << cmd;
  Bytes b = readFile(out);
  ::unlink(in.c_str());
  ::unlink(out.c_str());
  return b;
}

// openssl dgst -r prints the 64 hex digits first, so the first 64 characters decode to the 32-byte
// digest. Taking the hash from openssl keeps the expected value independent of the engine's own
// hashing.
Bytes sha256(const Bytes& b) {
  std::string f = tempPath("hash.bin");
  writeFile(f, b);
  std::string h = qlttest::run("openssl dgst -sha256 -r " + f);
  ::unlink(f.c_str());
  return qlttest::fromHex(h.substr(0, 64));
}

// An attributed message made around an outside signature: the attribute
// set for the content's hash, signed with the signer's key file.
Bytes attributedMessage(Ctx& ctx, const Signer& s, Bytes& content, int sdType) {
  Bytes cert = fixture(std::string(s.name) + ".der");
  Bytes key = fixture(keyfileOf(s));
  Bytes hash = sha256(content);
  void* attrs = nullptr;
  unsigned int attrsLen = 0;
  // The attribute set is built from the 32-byte content hash; the signature is then computed over
  // the DER attribute set and not over the content, so only the messageDigest attribute ties the
  // content to the signature.
  EXPECT_EQ(QLT_CMS_MakePKCS9AuthAttributes(ctx, hash.data(), 32, &attrs, &attrsLen), 0);
  Bytes a = take(attrs, attrsLen);
  unsigned char* sig = nullptr;
  int sigLen = 0;
  EXPECT_EQ(QLT_CRYPT_GenSignatureValue(ctx, s.algId, (unsigned char*)kPass, 8, cert.data(),
                                        int(cert.size()), key.data(), int(key.size()), a.data(),
                                        int(a.size()), &sig, &sigLen),
            0);
  void* p = nullptr;
  unsigned int n = 0;
  // The engine only assembles here: the certificate, the outside signature, the content and the
  // same attribute bytes that were signed are passed in, with version argument 1.
  EXPECT_EQ(QLT_CMS_SignedDataWithSignNAuthAttributes(ctx, s.algId, sdType, 1, cert.data(),
                                                      int(cert.size()), sig, sigLen, content.data(),
                                                      int(content.size()), a.data(), int(a.size()),
                                                      &p, &n),
            0)
      << qlttest::lastError(ctx).message;
  // QLT_API_Free takes a void**, so the unsigned char* signature is first copied into a void*.
  void* sp = sig;
  QLT_API_Free(&sp);
  // After a failed build p stays null and the result is empty bytes, which the caller's later
  // verification rejects.
  return p ? take(p, n) : Bytes();
}

// The ids are engine algorithm codes used as given; kRsa and kRsaSha1 share signer1's certificate
// and key file and differ only in the id.
const Signer kRsa{"signer1", 1113};
const Signer kRsaSha1{"signer1", 1112};
const Signer kEc{"ecsigner", 734};
// The signature-value path reads only the minimal ECPrivateKey.
const Signer kEcMinimal{"ecsigner", 734, "ecsigner-nopub.keyfile"};

}  // namespace

TEST(CmsSignedData, OurMessagesVerifyInOpenSSLAndOurs) {
  Ctx ctx;
  Bytes content = qlttest::pseudoRandom(7, 1500);
  // Covers sdType 70, 71 and 73 with versions 0 and 2 for kRsa, a subset for kRsaSha1, and only 70
  // and 71 for the minimal EC key; the refused EC case with 73 is checked separately below.
  struct Case {
    Signer s;
    int sdType;
    int version;
  } cases[] = {
      {kRsa, 70, 0},      {kRsa, 71, 0},      {kRsa, 73, 0},      {kRsa, 70, 2},
      {kRsa, 71, 2},      {kRsa, 73, 2},      {kRsaSha1, 70, 0},  {kRsaSha1, 71, 2},
      {kEcMinimal, 70, 0}, {kEcMinimal, 71, 0}, {kEcMinimal, 70, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.s.name) + " alg " + std::to_string(c.s.algId) + " sdType " +
                 std::to_string(c.sdType) + " version " + std::to_string(c.version));
    Bytes msg;
    ASSERT_EQ(signedData2(ctx, c.s, c.sdType, c.version, content, msg), 0)
        << qlttest::lastError(ctx).message << qlttest::lastError(ctx).trace;
    // Only sdType 71 leaves the content out of the message, so only then is it supplied to both
    // verifiers.
    bool detached = c.sdType == 71;
    EXPECT_EQ(opensslVerify(msg, detached ? &content : nullptr), "ok");
    Bytes signerCert;
    EXPECT_EQ(verifyOurs(ctx, msg, detached ? &content : nullptr, &signerCert), 0)
        << qlttest::lastError(ctx).trace;
    // For attached messages, the certificate our verifier reports must be byte-identical to the
    // fixture. Detached messages take the WithContent path, which returns no certificate to
    // compare.
    if (!detached) { EXPECT_EQ(signerCert, fixture(std::string(c.s.name) + ".der")); }
  }
  // The EC path signs outside the engine and has no own-content-type form.
  Bytes msg;
  // The expected failure leaves msg untouched, because signedData2 fills its output only on
  // success.
  EXPECT_EQ(signedData2(ctx, kEcMinimal, 73, 0, content, msg), 3416);
  // Version 3 gives the bare SignedData, which we read back.
  ASSERT_EQ(signedData2(ctx, kRsa, 70, 3, content, msg), 0);
  // With 1500 content bytes the outer SEQUENCE needs a two-octet long length (0x30 0x82 hi lo), so
  // byte 4 is the first inner tag: 0x02 for the version INTEGER of a bare SignedData, whereas a
  // ContentInfo would start with an OID tag there.
  EXPECT_EQ(msg[4], 0x02);  // SEQUENCE, then the version INTEGER
  EXPECT_EQ(verifyOurs(ctx, msg, nullptr), 0);
}

// SetContentInfoOID with type 73 stores the given OID as the encapsulated content type, and
// GetDataOID returns the content and the OID as separate library buffers. This path accepts both
// RSA and EC keys; unlike kEcMinimal, the EC case here reads ecsigner.keyfile.
TEST(CmsSignedData, ContentTypeOidSignsRsaAndEcKeys) {
  Ctx ctx;
  Bytes content = qlttest::pseudoRandom(8, 300);
  for (const Signer& s : {kRsa, kEc}) {
    Bytes cert = fixture(std::string(s.name) + ".der");
    Bytes key = fixture(std::string(s.name) + ".keyfile");
    void* p = nullptr;
    // This function reports the length through an int*, unlike the unsigned int* of most calls, so
    // n is cast for take.
    int n = 0;
    ASSERT_EQ(QLT_CMS_SignedDataSetContentInfoOID(ctx, s.algId, 73,
                                                  (char*)"1.2.840.113549.1.9.16.1.10",
                                                  (unsigned char*)kPass, 8, cert.data(),
                                                  int(cert.size()), key.data(), int(key.size()),
                                                  content.data(), int(content.size()), &p, &n),
              0)
        << s.name << " " << qlttest::lastError(ctx).message;
    Bytes msg = take(p, unsigned(n));
    EXPECT_EQ(opensslVerify(msg, nullptr), "ok") << s.name;
    void* data = nullptr;
    int dataLen = 0;
    void* oid = nullptr;
    ASSERT_EQ(QLT_CMS_VerifySignedDataGetDataOID(ctx, msg.data(), int(msg.size()), &data, &dataLen,
                                                 &oid),
              0);
    // The OID comes back in dotted text form, as it was given.
    EXPECT_STREQ(static_cast<char*>(oid), "1.2.840.113549.1.9.16.1.10");
    EXPECT_EQ(take(data, unsigned(dataLen)), content);
    QLT_API_Free(&oid);
  }
}

// DetachedWithHash signs a precomputed SHA-256 digest without ever seeing the content. With and
// without attributes, the message must verify in openssl against the real content, in our hash
// verifier and in our content verifier, and a hash that differs in one bit must be rejected.
TEST(CmsSignedData, DetachedWithHashVerifiesBothWays) {
  Ctx ctx;
  Bytes content = qlttest::pseudoRandom(9, 777);
  Bytes hash = sha256(content);
  Bytes cert = fixture("signer1.der");
  Bytes key = fixture("signer1.keyfile");
  for (int withAttrs : {0, 1}) {
    SCOPED_TRACE(withAttrs);
    void* p = nullptr;
    unsigned int n = 0;
    // The codes 1113, 0 and 221 are engine arguments used as given; the hash length is fixed at 32
    // to match sha256's output.
    ASSERT_EQ(QLT_CMS_DetachedSignedDataWithHash(ctx, 1113, 0, (unsigned char*)kPass, 8, cert.data(),
                                                 int(cert.size()), key.data(), int(key.size()), 221,
                                                 hash.data(), 32, withAttrs, &p, &n),
              0)
        << qlttest::lastError(ctx).message;
    Bytes msg = take(p, n);
    EXPECT_EQ(opensslVerify(msg, &content), "ok");
    EXPECT_EQ(QLT_CMS_VerifySignedDataWithHash(ctx, 0, hash.data(), 32, msg.data(), int(msg.size())),
              0)
        << qlttest::lastError(ctx).trace;
    EXPECT_EQ(verifyOurs(ctx, msg, &content), 0);
    // Flips the lowest bit of the first hash byte, so the hash differs from the signed one by a
    // single bit.
    Bytes other = hash;
    other[0] ^= 1;
    EXPECT_NE(QLT_CMS_VerifySignedDataWithHash(ctx, 0, other.data(), 32, msg.data(), int(msg.size())),
              0);
  }
}

// The openssl cases vary one thing at a time: with or without attributes (-noattr), issuer and
// serial versus subject key identifier (-keyid), an extra CA certificate (-certfile), SHA-1, the
// smime command, and an EC signer.
TEST(CmsSignedData, OpenSSLMessagesVerifyInOurs) {
  Ctx ctx;
  Bytes content = qlttest::pseudoRandom(10, 2000);
  // Starts with a space because it is concatenated directly onto the other flag strings.
  const std::string certfile = " -certfile " + kDir + "ca.pem";
  struct Case {
    const char* signer;
    std::string flags;
    bool detached;
    bool smime;
  } cases[] = {
      {"signer1", "-md sha256 -nodetach", false, false},
      {"signer1", "-md sha256", true, false},
      {"signer1", "-md sha256 -nodetach -noattr", false, false},
      {"signer1", "-md sha256 -noattr", true, false},
      {"signer1", "-md sha256 -nodetach -keyid" + certfile, false, false},
      {"signer1", "-md sha1 -nodetach -keyid -noattr" + certfile, false, false},
      {"signer1", "-md sha256 -nodetach" + certfile, false, true},
      {"ecsigner", "-md sha256 -nodetach", false, false},
      {"ecsigner", "-md sha256 -keyid", true, false},
      {"ecsigner", "-md sha256 -nodetach -noattr", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.signer) + " " + c.flags + (c.smime ? " smime" : ""));
    Bytes msg = opensslSign(c.flags, c.signer, content, c.smime);
    ASSERT_FALSE(msg.empty());
    Bytes signerCert;
    EXPECT_EQ(verifyOurs(ctx, msg, c.detached ? &content : nullptr, &signerCert), 0)
        << qlttest::lastError(ctx).trace;
    if (!c.detached) { EXPECT_EQ(signerCert, fixture(std::string(c.signer) + ".der")); }
  }
}

// With -certfile the CA is embedded beside the signer, and the assertion on index 0 makes sure the
// CA comes first. Our verifier must therefore match the signer identifier against the certificate
// list instead of taking the first entry, for both identifier forms, and the list must hold
// exactly 2 certificates.
TEST(CmsSignedData, SignerCertificateFoundWhenSortedAfterTheCa) {
  Ctx ctx;
  Bytes content = qlttest::pseudoRandom(11, 64);
  for (const char* flags : {"-md sha256 -nodetach -certfile ", "-md sha256 -nodetach -keyid -certfile "}) {
    Bytes msg = opensslSign(std::string(flags) + kDir + "ca.pem", "signer1", content);
    void* first = nullptr;
    unsigned int firstLen = 0;
    ASSERT_EQ(QLT_CMS_GetCertWithSignedData(ctx, 0, msg.data(), int(msg.size()), &first, &firstLen), 0);
    EXPECT_EQ(take(first, firstLen), fixture("ca.der")) << "the CA must come first for this case";
    Bytes signerCert;
    EXPECT_EQ(verifyOurs(ctx, msg, nullptr, &signerCert), 0) << flags;
    EXPECT_EQ(signerCert, fixture("signer1.der")) << flags;
    int count = 0;
    EXPECT_EQ(QLT_CMS_GetCertCountWithSignedData(ctx, msg.data(), int(msg.size()), &count), 0);
    EXPECT_EQ(count, 2);
  }
}

// In the first half, each AddSigner output replaces msg, so the EC signer is added to a message
// that already carries signer2, and three signers result. In the second half, openssl -resign adds
// signer2 to our attributed message, giving two.
TEST(CmsSignedData, CoSigningBothWays) {
  Ctx ctx;
  Bytes content = qlttest::pseudoRandom(12, 900);
  // Ours added to OpenSSL's message, RSA and P-256.
  Bytes msg = opensslSign("-md sha256 -nodetach -keyid", "signer1", content);
  for (const char* added : {"signer2", "ecsigner"}) {
    Bytes cert = fixture(std::string(added) + ".der");
    Bytes key = fixture(std::string(added) + ".keyfile");
    void* p = nullptr;
    unsigned int n = 0;
    ASSERT_EQ(QLT_CMS_AddSigner(ctx, msg.data(), int(msg.size()), (unsigned char*)kPass, 8,
                                cert.data(), int(cert.size()), key.data(), int(key.size()), &p, &n),
              0)
        << added << " " << qlttest::lastError(ctx).trace;
    msg = take(p, n);
    EXPECT_EQ(opensslVerify(msg, nullptr), "ok") << added;
  }
  int signers = 0;
  EXPECT_EQ(verifyOurs(ctx, msg, nullptr, nullptr, &signers), 0) << qlttest::lastError(ctx).trace;
  EXPECT_EQ(signers, 3);

  // OpenSSL's signer added to our attributed message.
  Bytes ours = attributedMessage(ctx, kRsa, content, 70);
  std::string in = tempPath("resign_in.der"), out = tempPath("resign_out.der");
  writeFile(in, ours);
  EXPECT_EQ(status("openssl cms -resign -binary -inform DER -in " + in + " -signer " + kDir +
                   "signer2.pem -inkey " + kDir + "signer2.key -md sha256 -nodetach -outform DER -out " + out),
            0);
  Bytes resigned = readFile(out);
  ::unlink(in.c_str());
  ::unlink(out.c_str());
  // verifyOurs overwrites signers, so the earlier count of 3 does not leak into this check.
  EXPECT_EQ(verifyOurs(ctx, resigned, nullptr, nullptr, &signers), 0) << qlttest::lastError(ctx).trace;
  EXPECT_EQ(signers, 2);
}

namespace {
// Overwrites the first occurrence of from with to in place. Callers pass equal lengths, so every
// DER length in the message stays valid. A failed ASSERT_NE returns only from this helper, and the
// calling test goes on with b unchanged.
void replaceOnce(Bytes& b, const Bytes& from, const Bytes& to) {
  auto it = std::search(b.begin(), b.end(), from.begin(), from.end());
  ASSERT_NE(it, b.end());
  std::copy(to.begin(), to.end(), it);
}
}  // namespace

// Baselines are verified first, so a later rejection can only come from the tampering; each case
// must then fail in our verifier and in openssl.
TEST(CmsSignedData, TamperedMessagesFailInOursAndOpenSSL) {
  Ctx ctx;
  Bytes content = qlttest::pseudoRandom(13, 400);
  Bytes attached = attributedMessage(ctx, kRsa, content, 70);
  Bytes detached = attributedMessage(ctx, kRsa, content, 71);
  Bytes plain;
  ASSERT_EQ(signedData2(ctx, kRsa, 70, 0, content, plain), 0);
  ASSERT_EQ(verifyOurs(ctx, attached, nullptr), 0);
  ASSERT_EQ(verifyOurs(ctx, detached, &content), 0);

  // Same length as content, 400 bytes, so swapping it in changes bytes without changing any
  // length.
  Bytes swapped = qlttest::pseudoRandom(14, 400);
  Bytes digest = sha256(content);
  Bytes cert1 = fixture("signer1.der"), cert2 = fixture("signer2.der");
  // The certificate swap below writes cert2 over cert1 in place, so the two must have the same
  // size.
  ASSERT_EQ(cert1.size(), cert2.size());
  struct Case {
    const char* name;
    Bytes msg;
    Bytes* content;
  };
  std::vector<Case> cases;
  {
    Bytes m = attached;
    replaceOnce(m, content, swapped);
    cases.push_back({"equal-length content swap (attributes)", m, nullptr});
  }
  {
    Bytes m = plain;
    replaceOnce(m, content, swapped);
    cases.push_back({"equal-length content swap (no attributes)", m, nullptr});
  }
  cases.push_back({"other detached content", detached, &swapped});
  // The attached message goes down our WithContent path and openssl's -content path with other
  // bytes, and both must reject it despite the message carrying its own content.
  cases.push_back({"other content given with an attached message", attached, &swapped});
  {
    Bytes m = attached;
    Bytes d = digest, d2 = digest;
    // Flips one bit in byte 5 of the digest, which replaceOnce finds inside the messageDigest
    // attribute, so the attributes no longer match their signature.
    d2[5] ^= 0x40;
    replaceOnce(m, d, d2);
    cases.push_back({"messageDigest attribute altered", m, nullptr});
  }
  {
    Bytes m = attached;
    // Flips the lowest bit of the third-last byte, which lies in the signature value at the end of
    // the encoding.
    m[m.size() - 3] ^= 0x01;
    cases.push_back({"signature bit", m, nullptr});
  }
  {
    Bytes m = plain;
    // plain has no attributes, and its embedded certificate is overwritten with signer2's
    // certificate of the same size.
    replaceOnce(m, cert1, cert2);
    cases.push_back({"certificate swapped", m, nullptr});
  }
  {
    // A [0] key identifier that no embedded certificate carries.
    Bytes m = opensslSign("-md sha256 -nodetach -keyid -noattr", "signer1", content);
    // Context tag [0], primitive, followed by a length octet of 20, as a 20-byte
    // subjectKeyIdentifier sid is encoded.
    Bytes marker = {0x80, 0x14};
    // The signer's sid is the last [0] of 20 octets (the certificate's
    // authority key identifier comes earlier).
    auto it = std::find_end(m.begin(), m.end(), marker.begin(), marker.end());
    ASSERT_NE(it, m.end());
    // it[2] is the first octet of the identifier value, just past the tag and length.
    it[2] ^= 0x01;
    Bytes copy = m;
    // Besides failing, our verifier must report the specific code 3310 for this case.
    EXPECT_EQ(verifyOurs(ctx, copy, nullptr), 3310);
    cases.push_back({"key identifier of no certificate", m, nullptr});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(verifyOurs(ctx, c.msg, c.content), 0);
    EXPECT_EQ(opensslVerify(c.msg, c.content), "fail");
  }
}

// The check runs both ways: openssl's DigestedData must pass our verifier, and ours must pass
// openssl -digest_verify. After one bit of ours is changed, both must reject it.
TEST(CmsSignedData, DigestedDataAgainstOpenSSL) {
  Bytes content = qlttest::pseudoRandom(15, 333);
  std::string in = tempPath("dd_in.bin"), out = tempPath("dd_out.der");
  writeFile(in, content);
  // OpenSSL's DigestedData checks in ours.
  ASSERT_EQ(status("openssl cms -digest_create -binary -md sha256 -in " + in + " -outform DER -out " + out), 0);
  OctetArray theirs(readFile(out).data(), int(readFile(out).size()));
  CtDigestedData engine;
  EXPECT_EQ(engine.verifyDigestedData(theirs), 0);
  // Ours checks in OpenSSL, and a wrong digest fails in both.
  OctetArray data(content.data(), int(content.size()));
  OctetArray made;
  // The OID given is SHA-256's, so openssl can recompute the digest.
  ASSERT_EQ(CtDigestedData().makeDigestedData("2.16.840.1.101.3.4.2.1", data, &made), 0);
  Bytes m(made.getOctetValue(), made.getOctetValue() + made.getOctetLength());
  writeFile(out, m);
  EXPECT_EQ(status("openssl cms -digest_verify -binary -inform DER -in " + out + " -out /dev/null"), 0);
  // The digest OCTET STRING is the last field of DigestedData, so the last byte belongs to the
  // digest.
  m[m.size() - 1] ^= 1;
  writeFile(out, m);
  EXPECT_NE(status("openssl cms -digest_verify -binary -inform DER -in " + out + " -out /dev/null"), 0);
  OctetArray bad(m.data(), int(m.size()));
  // After the bit flip, our verifier must return exactly 3418.
  EXPECT_EQ(CtDigestedData().verifyDigestedData(bad), 3418);
  // An OID the engine does not take as a digest algorithm is refused with 3411.
  EXPECT_EQ(CtDigestedData().makeDigestedData("1.2.3.4", data, &made), 3411);
  ::unlink(in.c_str());
  ::unlink(out.c_str());
}

// Certificate bundles that carry no signer must make the cert count return 3417, and verification
// must fail. The PEM bundle is converted to DER through openssl pkcs7 first.
TEST(CmsSignedData, CertificateBundlesWithoutSignerCountAs3417) {
  Ctx ctx;
  Bytes der = readFile(kVectors + "amazon-roots.der");
  ASSERT_FALSE(der.empty()) << "python3-cryptography-vectors missing";
  Bytes isrg;
  {
    std::string f = tempPath("isrg.der");
    qlttest::run("openssl pkcs7 -in " + kVectors + "isrg.pem -outform DER -out " + f);
    isrg = readFile(f);
    ::unlink(f.c_str());
  }
  ASSERT_FALSE(isrg.empty());
  for (Bytes* b : {&der, &isrg}) {
    int count = -1;
    EXPECT_EQ(QLT_CMS_GetCertCountWithSignedData(ctx, b->data(), int(b->size()), &count), 3417);
    // count keeps its -1, so the engine does not write it when returning 3417.
    EXPECT_EQ(count, -1);
    void* data = nullptr;
    unsigned int n = 0;
    EXPECT_NE(QLT_CMS_VerifySignedData(ctx, b->data(), int(b->size()), &data, &n), 0);
  }
}

TEST(CmsSignedData, HoldersGrowAndLimitsStayCodes) {
  // Eleven signers decode into the holder and count 11; verification
  // refuses them with 3330 instead of writing past a fixed table.
  Ctx ctx;
  Bytes content = qlttest::pseudoRandom(16, 50);
  Bytes msg;
  // Version 3 gives a bare SignedData, so it decodes directly without a ContentInfo around it.
  ASSERT_EQ(signedData2(ctx, kRsa, 70, 3, content, msg), 0);
  OctetArray bare(msg.data(), int(msg.size()));
  SignedData sd;
  ASSERT_EQ(sd.doASNDecoding(bare), 0);
  SignerInfos one(sd.getSignerInfos());
  ASSERT_EQ(one.getCount(), 1);
  SignerInfos many;
  // The one SignerInfo is appended 11 times, and the holder must grow to hold all of them.
  for (int i = 0; i < 11; ++i) many.setSignerInfos(one.getSignerInfo(0));
  EXPECT_EQ(many.getCount(), 11);
  OctetArray enc(many.doASNEncoding());
  SignerInfos back(enc);
  EXPECT_EQ(back.getCount(), 11);
  // The 11-entry set replaces sd's own, and the re-encoded message is then verified.
  sd.setSignerInfos(enc);
  OctetArray eleven(sd.doASNEncoding());
  CtSignedData engine;
  EXPECT_EQ(engine.verifySignedData2(eleven, nullptr), 3330);
  // Re-encoding a decoded SignedData gives the input back.
  SignedData again;
  ASSERT_EQ(again.doASNDecoding(bare), 0);
  OctetArray re(again.doASNEncoding());
  EXPECT_EQ(Bytes(re.getOctetValue(), re.getOctetValue() + re.getOctetLength()), msg);
  // A key identifier of another length keeps its own length octet.
  SignerInfo si;
  // An OCTET STRING with tag 0x04, length 8 and eight value octets; a decoded length of 8 shows
  // that only the value is kept, not the tag and length.
  Bytes keyId = {0x04, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
  OctetArray kid(keyId.data(), int(keyId.size()));
  si.setVersion(3);
  si.setSubjectKeyIdentifier(kid);
  si.setDigestAlgorithm("2.16.840.1.101.3.4.2.1");
  si.setDigestEncryptionAlgorithm("1.2.840.113549.1.1.1");
  OctetArray sig(keyId.data(), 4);
  si.setEncryptedDigest(sig);
  OctetArray siDer(si.doASNEncoding());
  SignerInfo decoded;
  ASSERT_EQ(decoded.doASNDecoding(siDer), 0);
  EXPECT_EQ(decoded.getSubjectKeyIdentifier().getOctetLength(), 8);
  // Engine setters keep their limits as codes.
  CtSignedData limits;
  Bytes c = fixture("signer1.der");
  OctetArray cert(c.data(), int(c.size()));
  // Three certificates are accepted and the fourth is refused with 3318. setCrls accepts the
  // certificate DER, so its limit of five is reached by count and the sixth gives 3330.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limits.setCertificates(cert), 0);
  EXPECT_EQ(limits.setCertificates(cert), 3318);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(limits.setCrls(cert), 0);
  EXPECT_EQ(limits.setCrls(cert), 3330);
}

TEST(CmsSignedData, CoSigningKeepsContentCrlsVersionAndOldSigners) {
  Ctx ctx;
  Bytes content = qlttest::pseudoRandom(17, 120);
  Bytes msg = opensslSign("-md sha256 -nodetach -keyid", "signer1", content);
  // Put a CRL set into OpenSSL's message (the engine copies it raw).
  OctetArray in(msg.data(), int(msg.size()));
  ContentInfo ci;
  ASSERT_EQ(ci.doASNDecoding(in), 0);
  SignedData sd;
  ASSERT_EQ(sd.doASNDecoding(ci.getContent()), 0);
  // openssl -keyid identifies the signer by subject key identifier, which makes the SignedData
  // version 3.
  ASSERT_EQ(sd.getVersion(), 3);
  // A SET (0x31, length 5) holding a SEQUENCE (0x30, length 3) that holds INTEGER 7. It is not a
  // real CRL, only a well-formed set whose raw bytes can be compared after co-signing.
  Bytes crlSet = {0x31, 0x05, 0x30, 0x03, 0x02, 0x01, 0x07};
  OctetArray crls(crlSet.data(), int(crlSet.size()));
  sd.setCrls(crls);
  // The old signer infos and content are copied before re-signing, so the merged message can be
  // compared against them.
  OctetArray oldInfos(sd.getSignerInfos());
  OctetArray oldContent(sd.getContentInfo());
  ContentInfo wrapped;
  // id-signedData, so the rewrapped message is again a ContentInfo that AddSigner can read.
  wrapped.setContentType("1.2.840.113549.1.7.2");
  wrapped.setContent(sd.doASNEncoding());
  OctetArray withCrl(wrapped.doASNEncoding());

  Bytes cert = fixture("signer2.der"), key = fixture("signer2.keyfile");
  void* p = nullptr;
  unsigned int n = 0;
  ASSERT_EQ(QLT_CMS_AddSigner(ctx, withCrl.getOctetValue(), withCrl.getOctetLength(),
                              (unsigned char*)kPass, 8, cert.data(), int(cert.size()), key.data(),
                              int(key.size()), &p, &n),
            0);
  Bytes out = take(p, n);
  OctetArray o(out.data(), int(out.size()));
  ContentInfo oci;
  ASSERT_EQ(oci.doASNDecoding(o), 0);
  SignedData merged;
  ASSERT_EQ(merged.doASNDecoding(oci.getContent()), 0);
  EXPECT_EQ(merged.getVersion(), 3);
  ASSERT_TRUE(merged.getCrlsPresent());
  EXPECT_EQ(Bytes(merged.getCrls().getOctetValue(), merged.getCrls().getOctetValue() + merged.getCrls().getOctetLength()), crlSet);
  auto bytesOf = [](OctetArray& a) { return Bytes(a.getOctetValue(), a.getOctetValue() + a.getOctetLength()); };
  EXPECT_EQ(bytesOf(merged.getContentInfo()), bytesOf(oldContent));
  SignerInfos before(oldInfos), after(merged.getSignerInfos());
  ASSERT_EQ(after.getCount(), 2);
  // The original signer stays byte-for-byte at index 0, so the new signer is appended after it.
  EXPECT_EQ(bytesOf(after.getSignerInfo(0)), bytesOf(before.getSignerInfo(0)));
  int signers = 0;
  EXPECT_EQ(verifyOurs(ctx, out, nullptr, nullptr, &signers), 0) << qlttest::lastError(ctx).trace;
  EXPECT_EQ(signers, 2);
}

TEST(CmsSignedData, NullContextAndMissingInputs) {
  unsigned char b[4] = {1, 2, 3, 4};
  void* out = nullptr;
  unsigned int n = 0;
  int in = 0;
  std::vector<std::pair<const char*, int>> nullCtx = {
      {"SignedData", QLT_CMS_SignedData(nullptr, 1113, 70, b, 4, b, 4, b, 4, b, 4, &out, &n)},
      {"SignedData2", QLT_CMS_SignedData2(nullptr, 1113, 70, 0, b, 4, b, 4, b, 4, b, 4, &out, &n)},
      {"WithSign", QLT_CMS_SignedDataWithSign(nullptr, 1113, 70, b, 4, b, 4, b, 4, &out, &n)},
      {"WithSignNAuth", QLT_CMS_SignedDataWithSignNAuthAttributes(nullptr, 1113, 70, 1, b, 4, b, 4, b, 4, b, 4, &out, &n)},
      {"DetachedWithHash", QLT_CMS_DetachedSignedDataWithHash(nullptr, 1113, 0, b, 4, b, 4, b, 4, 221, b, 4, 0, &out, &n)},
      {"MakePKCS9", QLT_CMS_MakePKCS9AuthAttributes(nullptr, b, 4, &out, &n)},
      {"MakePKCS9Time", QLT_CMS_MakePKCS9AuthAttributesWithSigningTime(nullptr, b, 4, b, 4, &out, &n)},
      {"SetContentInfoOID", QLT_CMS_SignedDataSetContentInfoOID(nullptr, 1113, 73, (char*)"1.2", b, 4, b, 4, b, 4, b, 4, &out, &in)},
      {"AddSigner", QLT_CMS_AddSigner(nullptr, b, 4, b, 4, b, 4, b, 4, &out, &n)},
      {"Verify", QLT_CMS_VerifySignedData(nullptr, b, 4, &out, &n)},
      {"Verify2", QLT_CMS_VerifySignedData2(nullptr, b, 4, &out, &n, nullptr, nullptr, nullptr, nullptr)},
      {"WithContent", QLT_CMS_VerifySignedDataWithContent(nullptr, b, 4, b, 4)},
      {"WithHash", QLT_CMS_VerifySignedDataWithHash(nullptr, 0, b, 4, b, 4)},
      {"GetDataOID", QLT_CMS_VerifySignedDataGetDataOID(nullptr, b, 4, &out, &in, &out)},
      {"CertCount", QLT_CMS_GetCertCountWithSignedData(nullptr, b, 4, &in)},
      {"GetCert", QLT_CMS_GetCertWithSignedData(nullptr, 0, b, 4, &out, &n)},
  };
  // Each of the 16 calls must return 1001 with a null context.
  for (auto& r : nullCtx) EXPECT_EQ(r.second, 1001) << r.first;
  // out is still null, so none of these calls handed back an output buffer.
  EXPECT_EQ(out, nullptr);

  Ctx ctx;
  struct Case {
    const char* message;
    int code;
  };
  // Each row pairs a code with the exact last-error message. The lambdas capture by reference, so
  // each call runs inside the loop against the live ctx.
  std::vector<std::pair<Case, std::function<int()>>> rows = {
      {{"invalid input certificate", 1008}, [&] { return QLT_CMS_SignedData2(ctx, 1113, 70, 0, b, 4, nullptr, 0, b, 4, b, 4, &out, &n); }},
      {{"invalid input PKCS#7 Version", 1008}, [&] { return QLT_CMS_SignedData2(ctx, 1113, 70, 1, b, 4, b, 4, b, 4, b, 4, &out, &n); }},
      {{"invalid input PKCS#7 Version", 1008}, [&] { return QLT_CMS_SignedData2(ctx, 1113, 70, -1, b, 4, b, 4, b, 4, b, 4, &out, &n); }},
      {{"invalid input sign", 1008}, [&] { return QLT_CMS_SignedDataWithSign(ctx, 1113, 70, b, 4, nullptr, 0, b, 4, &out, &n); }},
      {{"invalid input hash", 1008}, [&] { return QLT_CMS_MakePKCS9AuthAttributes(ctx, nullptr, 0, &out, &n); }},
      {{"invalid input SignedData", 1008}, [&] { return QLT_CMS_AddSigner(ctx, nullptr, 0, b, 4, b, 4, b, 4, &out, &n); }},
      {{"invalid input HashData", 1008}, [&] { return QLT_CMS_VerifySignedDataWithHash(ctx, 0, nullptr, 0, b, 4); }},
  };
  for (auto& r : rows) {
    EXPECT_EQ(r.second(), r.first.code) << r.first.message;
    // The message must match exactly, not just the code.
    EXPECT_EQ(qlttest::lastError(ctx).message, r.first.message);
  }
  EXPECT_EQ(out, nullptr);
}

// An engine kept across calls: a failed verification must not leave the
// content of an earlier one visible, whose view may point into a buffer
// that has since been released (the engine's own copy included).
TEST(CmsSignedData, ReusedEngineShowsNoEarlierContentAfterAFailure) {
  Ctx ctx;
  Bytes content = qlttest::pseudoRandom(21, 3000);
  Bytes attached, detached;
  ASSERT_EQ(signedData2(ctx, kRsa, 70, 0, content, attached), 0);
  ASSERT_EQ(signedData2(ctx, kRsa, 71, 0, content, detached), 0);
  CtSignedData engine;
  {
    OctetArray first(attached.data(), int(attached.size()));
    // The first verification leaves 3000 bytes of content readable, and the block scope ends
    // first's lifetime before the second call.
    ASSERT_EQ(engine.verifySignedData2(first, nullptr), 0);
    ASSERT_EQ(engine.getTBSMessage()->getOctetLength(), int(content.size()));
  }
  OctetArray second(detached.data(), int(detached.size()));
  // A detached message given without content fails with 3336, and the view and the engine's copy
  // must both be cleared.
  EXPECT_EQ(engine.verifySignedData2(second, nullptr), 3336);
  EXPECT_EQ(engine.getTBSView().length, 0);
  EXPECT_EQ(engine.getTBSMessage()->getOctetLength(), 0);
  OctetArray empty;
  // Empty input is refused with 1008, again leaving no content visible.
  EXPECT_EQ(engine.verifySignedData2(empty, nullptr), 1008);
  EXPECT_EQ(engine.getTBSView().length, 0);
}

namespace {
// The message re-encoded through the EncapsulatedContentInfo, SignedData and
// ContentInfo encoders, which compute every length themselves.
Bytes reencoded(const Bytes& msg) {
  OctetArray der(msg.data(), int(msg.size()));
  ContentInfo ci;
  // Any decode failure gives empty bytes, which never equals a real message, so the caller's
  // equality assertion fails.
  if (ci.doASNDecoding(der) != 0) return {};
  SignedData sd;
  if (sd.doASNDecoding(ci.getContent()) != 0) return {};
  EncapsulatedContentInfo eci;
  if (eci.doASNDecoding(sd.getContentInfo()) != 0) return {};
  // The EncapsulatedContentInfo is re-encoded and set back, so its length is recomputed as well as
  // the outer ones.
  sd.setContentInfo(eci.doASNEncoding());
  ContentInfo out;
  out.setContentType("1.2.840.113549.1.7.2");
  out.setContent(sd.doASNEncoding());
  // The bytes are copied out before out goes out of scope.
  OctetArray& e = out.doASNEncoding();
  return Bytes(e.getOctetValue(), e.getOctetValue() + e.getOctetLength());
}
}  // namespace

// The message written in one block carries the same bytes as the encoders
// give, for content sizes that take every nested length across each DER
// length-form boundary (127/128, 255/256, 65535/65536, 16777215/16777216).
TEST(CmsSignedData, WithSignLengthFormsAtEveryBoundary) {
  Ctx ctx;
  Bytes cert = fixture("signer1.der");
  Bytes sig = qlttest::pseudoRandom(22, 256);
  // One buffer of 16777224 pseudo-random bytes supplies every content prefix that make passes by
  // length.
  Bytes big = qlttest::pseudoRandom(23, 16777216 + 8);
  auto make = [&](int sdType, size_t n, Bytes& out) {
    void* p = nullptr;
    unsigned int len = 0;
    int rc = QLT_CMS_SignedDataWithSign(ctx, 1113, sdType, cert.data(), int(cert.size()), sig.data(),
                                        int(sig.size()), big.data(), int(n), &p, &len);
    if (rc == 0) out = take(p, len);
    return rc;
  };
  Bytes msg;
  ASSERT_EQ(make(70, 1000, msg), 0) << qlttest::lastError(ctx).message;
  // Overhead is the message size minus its content, measured at 1000 bytes. It grows by a few
  // octets when lengths take longer forms, hence the ±8 windows around each target.
  const size_t overhead = msg.size() - 1000;
  std::vector<size_t> sizes;
  // Sizes 1 to 300 take the content and the lengths around it across 127/128 and 255/256.
  for (size_t n = 1; n <= 300; ++n) sizes.push_back(n);
  const size_t b = 65536, m = 16777216;
  // 65512 to 65537 takes the content's own length and the nearby inner lengths across 65535/65536.
  for (size_t n = b - 24; n <= b + 1; ++n) sizes.push_back(n);
  // Content of about b - overhead brings the outer message length itself to the 65535/65536
  // boundary.
  for (size_t n = b - overhead - 8; n <= b - overhead + 8; ++n) sizes.push_back(n);
  // The four-byte form: two sizes only (each message is 16 MB), the
  // outer lengths crossing first, then all of them.
  for (size_t n : {m - overhead, m}) sizes.push_back(n);
  for (size_t n : sizes) {
    SCOPED_TRACE("content " + std::to_string(n));
    ASSERT_EQ(make(70, n, msg), 0);
    ASSERT_EQ(reencoded(msg), msg);
  }
  // The detached form is checked once, at a size with a short and a one-octet long length.
  ASSERT_EQ(make(71, 200, msg), 0);
  EXPECT_EQ(reencoded(msg), msg);
  // One of each long form through OpenSSL's DER parser.
  for (size_t n : {size_t(128), size_t(256), size_t(65536)}) {
    ASSERT_EQ(make(70, n, msg), 0);
    std::string f = tempPath("boundary.der");
    writeFile(f, msg);
    EXPECT_EQ(status("openssl cms -cmsout -inform DER -in " + f + " -outform DER -out " + f + ".re"), 0);
    EXPECT_EQ(readFile(f + ".re"), msg) << "content " << n;
    ::unlink(f.c_str());
    ::unlink((f + ".re").c_str());
  }
}

// Short messages placed at the very end of a readable page, an unreadable
// page behind: verification reads the caller's bytes where they lie, and
// must not read past them (an empty SEQUENCE, an OID whose length runs
// past the end, an empty [0]).
TEST(CmsSignedData, VerificationReadsNothingBehindTheCallersBuffer) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // Two pages are mapped so that the second can be made unreadable right after the first.
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  unsigned char* base = static_cast<unsigned char*>(map);
  // Any read past the first page's end now faults and kills the test, instead of silently reading
  // stray memory.
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  const Bytes oid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
  // 0x0D is 13, the 11 OID bytes plus the 2 of the empty [0].
  Bytes emptyWrapper = {0x30, 0x0D};
  emptyWrapper.insert(emptyWrapper.end(), oid.begin(), oid.end());
  emptyWrapper.insert(emptyWrapper.end(), {0xA0, 0x00});
  const Bytes cases[] = {
      {0x30, 0x00},
      {0x30, 0x03, 0x06, 0x09, 0x2A},
      {0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02},
      emptyWrapper,
  };
  Ctx ctx;
  for (const Bytes& c : cases) {
    // Places the case so that its last byte is the last readable byte of the page.
    unsigned char* at = base + page - c.size();
    memcpy(at, c.data(), c.size());
    void* data = nullptr;
    unsigned int n = 0;
    int signers = 0, certs = 0, certLen = 0;
    void* cert = nullptr;
    EXPECT_NE(QLT_CMS_VerifySignedData2(ctx, at, int(c.size()), &data, &n, &signers, &certs, &cert,
                                        &certLen),
              0);
    unsigned char other[3] = {1, 2, 3};
    // The message is passed here as the second buffer, with three unrelated content bytes, so the
    // detached path is held to the same bounds.
    EXPECT_NE(QLT_CMS_VerifySignedDataWithContent(ctx, other, 3, at, int(c.size())), 0);
    CtSignedData engine;
    // A third route through the engine directly, with an empty view standing for no content.
    EXPECT_NE(engine.verifySignedData2(qltoolkit::OctetView(at, int(c.size())), qltoolkit::OctetView()),
              0);
  }
  // Unmaps both pages, including the protected one.
  munmap(map, 2 * page);
}
