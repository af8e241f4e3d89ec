// The CMS envelope family against OpenSSL both ways: our envelopes through
// `openssl cms -decrypt`, OpenSSL's (AES, 3DES, SEED, key identifiers,
// several recipients, OAEP) through QLT_CMS_DecEnvelopedData, EncryptedData
// with `openssl cms -EncryptedData_*`, split opening with `openssl pkeyutl`;
// the recipient search, the single failure for any bad key block, and the
// published enveloped.pem vector.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "interface/QLTKeyObject.h"
#include "interface/QLTTestSupport.h"
#include "pkcs7/CtEnvelopedData.h"
#include "pkcs12/EncryptedData.h"
#include "pkcs7/EnvelopedData.h"

using qltoolkit::OctetArray;
using qlttest::Bytes;
using qlttest::Ctx;
using qlttest::hex;
using qlttest::lastError;
using qlttest::readFile;
using qlttest::run;
using qlttest::tempPath;
using qlttest::writeFile;

namespace {

// Fixtures are read from this directory at run time: km certificates in DER and PEM, PEM keys,
// .keyfile blobs, and certificate variants used to miss a recipient.
const std::string kDir = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/pkcs7/testdata/env/";
// Only the published-envelope test reads from here. It turns enveloped.pem into DER with openssl
// asn1parse.
const std::string kVectors = "/usr/lib/python3/dist-packages/cryptography_vectors/pkcs7/";
// Appended to openssl commands that use SEED, which OpenSSL serves from its legacy provider. The
// default provider is named again so the other algorithms stay available.
const std::string kLegacy = " -provider legacy -provider default";
// Password for the .keyfile fixtures. decEnvelope passes its length as a literal 8, so it has to
// stay eight characters long.
const char kPass[] = "qwer1234";

// A missing fixture is a nonfatal failure, so the test goes on and fails at its later checks with
// an empty buffer instead of stopping here.
Bytes fixture(const std::string& name) {
  Bytes b = readFile(kDir + name);
  EXPECT_FALSE(b.empty()) << "missing fixture " << name;
  return b;
}

// A running counter in the name gives every call its own temporary file, so files written in one
// loop iteration never overwrite earlier ones.
std::string fresh(const std::string& name) {
  static int counter = 0;
  return tempPath("env" + std::to_string(++counter) + "_" + name);
}

// Seed 25 and length 1000 make every call return the same bytes, 1001 in total with the appended
// zero, so any decrypted output can be compared byte for byte.
Bytes content() {
  Bytes b = qlttest::pseudoRandom(25, 1000);
  b.push_back(0);  // a zero byte inside stays content
  return b;
}

// Owns one buffer handed out by the API. p and n are passed by address to the QLT calls, and the
// destructor frees p, also when an ASSERT returns early from a test.
struct Output {
  void* p = nullptr;
  unsigned int n = 0;
  ~Output() {
    if (p) QLT_API_Free(&p);
  }
  // A null p gives empty bytes whatever n holds, so a failed call compares as empty.
  Bytes bytes() const {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return b ? Bytes(b, b + n) : Bytes();
  }
};

// Opens an envelope with one of the km fixtures; the code, and the content.
int decEnvelope(_QLT_API_CTX* ctx, Bytes env, const std::string& certName, const std::string& keyName,
                Bytes* plain) {
  // Certificate and key are named separately, so a test can pair km1's own key with a certificate
  // variant that should match no recipient.
  Bytes cert = fixture(certName + ".der");
  Bytes key = fixture(keyName + ".keyfile");
  Output out;
  // The content is copied out only when the call returns 0, so *plain is left untouched on failure
  // and may be null when only the code matters.
  int rc = QLT_CMS_DecEnvelopedData(ctx, env.data(), int(env.size()),
                                    reinterpret_cast<unsigned char*>(const_cast<char*>(kPass)), 8,
                                    cert.data(), int(cert.size()), key.data(), int(key.size()), &out.p,
                                    &out.n);
  if (rc == 0 && plain) *plain = out.bytes();
  return rc;
}

Bytes envelopeFor(_QLT_API_CTX* ctx, int alg, int version, const std::string& certName,
                  const Bytes& data) {
  // Makes a one-recipient envelope to certName's certificate. Failures are only expectations, so
  // on failure the caller gets empty bytes back and its own checks fail next.
  Bytes cert = fixture(certName + ".der");
  Output out;
  int rc = QLT_CMS_EnvelopedData2(ctx, alg, version, cert.data(), int(cert.size()),
                                  const_cast<unsigned char*>(data.data()), int(data.size()), &out.p,
                                  &out.n);
  // Algorithm and version go into the failure message because callers loop over both.
  EXPECT_EQ(rc, 0) << alg << "/" << version << ": " << lastError(ctx).message;
  // Every envelope made here is also expected to end in two zero bytes, as the shared support
  // helper checks.
  EXPECT_TRUE(qlttest::endsInTwoZeros(out.p, int(out.n)));
  return out.bytes();
}

// Only ids 1021 and 1022 add the legacy providers. 1022 is the id the EncryptedData test pairs
// with -seed, and any other id leaves the command unchanged.
std::string opensslLegacy(int alg) { return alg == 1021 || alg == 1022 ? kLegacy : ""; }

TEST(CmsEnvelope, OurEnvelopesOpenWithOpenSsl) {
  // Three ids times versions 0 and 2 gives six envelopes to km1, each opened both by openssl cms
  // -decrypt and by decEnvelope.
  Ctx ctx;
  Bytes data = content();
  for (int alg : {1012, 1022, 1032}) {
    for (int version : {0, 2}) {
      Bytes env = envelopeFor(ctx, alg, version, "km1", data);
      std::string in = fresh("our.der"), plain = fresh("plain.bin");
      writeFile(in, env);
      // -binary stops openssl from translating line endings, so the output must match the content
      // byte for byte, trailing zero included.
      run("openssl cms -decrypt -binary -inform DER -in " + in + " -recip " + kDir + "km1.pem -inkey " +
          kDir + "km1.key -out " + plain + opensslLegacy(alg));
      // If the openssl run fails, the plain file is missing or empty, and this comparison reports
      // it.
      EXPECT_EQ(readFile(plain), data) << alg << "/" << version;
      Bytes back;
      EXPECT_EQ(decEnvelope(ctx, env, "km1", "km1", &back), 0) << alg << "/" << version;
      EXPECT_EQ(back, data);
    }
  }
}

TEST(CmsEnvelope, EverySupportedAlgorithmRoundTripsAndVersionThreeIsBare) {
  Ctx ctx;
  Bytes data = content();
  // All six accepted ids are made at version 0 to km2 and must open again. The trace is printed
  // because it names where decoding stopped.
  for (int alg : {1012, 1021, 1022, 1032, 1041, 1042}) {
    Bytes env = envelopeFor(ctx, alg, 0, "km2", data);
    Bytes back;
    EXPECT_EQ(decEnvelope(ctx, env, "km2", "km2", &back), 0) << alg << ": " << lastError(ctx).trace;
    EXPECT_EQ(back, data) << alg;
  }
  // Version 3 gives the bare form, which the two hex searches check by their labels. It still
  // opens through the same decryption call, so the decoder takes both forms.
  Bytes bare = envelopeFor(ctx, 1032, 3, "km2", data);
  ASSERT_FALSE(bare.empty());
  EXPECT_EQ(bare[0], 0x30);
  EXPECT_EQ(hex(bare).find("06092a864886f70d010703"), std::string::npos) << "no ContentInfo";
  EXPECT_NE(hex(bare).find("06092a864886f70d010702"), std::string::npos) << "content declared signedData";
  Bytes back;
  EXPECT_EQ(decEnvelope(ctx, bare, "km2", "km2", &back), 0);
  EXPECT_EQ(back, data);
}

TEST(CmsEnvelope, OpenSslEnvelopesOpenWithOurs) {
  Ctx ctx;
  Bytes data = content();
  std::string in = fresh("data.bin");
  writeFile(in, data);
  // rc is the expected return of decEnvelope. When it is nonzero the case must be refused and the
  // content is not compared.
  struct Case {
    const char* name;
    std::string options;
    std::vector<std::string> recipients;  // the first one is opened unless `open` says
    std::string open;
    int rc;
  };
  // OAEP with SHA-256 for both the label digest and MGF1. The last case leaves OAEP at OpenSSL's
  // defaults and expects 3401.
  const std::string oaep256 =
      " -keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256 -keyopt rsa_mgf1_md:sha256";
  // The middle and last recipient cases open with km2 and km3, so the decoder has to search past
  // earlier entries. -keyid makes OpenSSL name the recipient by key identifier instead of issuer
  // and serial.
  const std::vector<Case> cases = {
      {"aes128", "-aes128", {"km1"}, "km1", 0},
      {"des3", "-des3", {"km1"}, "km1", 0},
      {"seed", "-seed" + kLegacy, {"km1"}, "km1", 0},
      {"keyid", "-aes128 -keyid", {"km1"}, "km1", 0},
      {"three recipients, middle", "-aes128", {"km1", "km2", "km3"}, "km2", 0},
      {"three recipients, last", "-aes128", {"km1", "km2", "km3"}, "km3", 0},
      {"oaep sha256", "-aes128" + oaep256, {"km1"}, "km1", 0},
      {"oaep defaults (sha1)", "-aes128 -keyopt rsa_padding_mode:oaep", {"km1"}, "km1", 3401},
  };
  for (const auto& c : cases) {
    std::string out = fresh("ossl.der");
    // -keyopt applies to the -recip before it.
    std::string cmd = "openssl cms -encrypt -binary -outform DER -in " + in + " -out " + out;
    for (const auto& r : c.recipients) cmd += " -recip " + kDir + r + ".pem";
    // Options follow all -recip arguments, so any -keyopt binds to the last recipient. Every case
    // that uses -keyopt has exactly one recipient.
    cmd += " " + c.options;
    run(cmd);
    Bytes env = readFile(out);
    // An empty openssl output stops the whole test at the first such case.
    ASSERT_FALSE(env.empty()) << c.name;
    Bytes back;
    // The certificate and key fixtures share the name in c.open.
    int rc = decEnvelope(ctx, env, c.open, c.open, &back);
    EXPECT_EQ(rc, c.rc) << c.name << ": " << lastError(ctx).trace;
    if (c.rc == 0) {
      EXPECT_EQ(back, data) << c.name;
    }
  }
}

TEST(CmsEnvelope, EncryptedDataBothWaysWithOpenSsl) {
  Ctx ctx;
  Bytes data = content();
  std::string in = fresh("data.bin");
  writeFile(in, data);
  struct Case {
    int alg;
    const char* cipher;
    size_t keyBytes;
  };
  // keyBytes has to match the cipher's key size, because the toolkit and openssl are given the
  // same raw key: 24 bytes for -des3 and 16 for the others.
  for (const Case& c : {Case{1032, "-aes128", 16}, Case{1012, "-des3", 24}, Case{1022, "-seed", 16}}) {
    // Seeding with the id gives each cipher a different key that repeats from run to run.
    Bytes key = qlttest::pseudoRandom(unsigned(c.alg), c.keyBytes);
    std::string legacy = c.alg == 1022 ? kLegacy : "";
    // ours to OpenSSL
    Output made;
    ASSERT_EQ(QLT_CMS_EncryptedData(ctx, c.alg, key.data(), int(key.size()), data.data(),
                                    int(data.size()), &made.p, &made.n),
              0)
        << c.cipher;
    std::string ours = fresh("ed.der"), plain = fresh("ed.bin");
    writeFile(ours, made.bytes());
    // openssl takes the secret key as hex on the command line. Only the legacy case adds
    // providers.
    run("openssl cms -EncryptedData_decrypt -binary -inform DER -in " + ours + " -secretkey " +
        hex(key) + " -out " + plain + legacy);
    EXPECT_EQ(readFile(plain), data) << c.cipher;
    // OpenSSL to ours
    std::string theirs = fresh("ed_ossl.der");
    // The reverse direction uses the same key. QLT_CMS_DecEncryptedData is given no algorithm or
    // IV, so it must take both from the DER.
    run("openssl cms -EncryptedData_encrypt -binary -outform DER -in " + in + " -out " + theirs +
        " -secretkey " + hex(key) + " " + c.cipher + legacy);
    Bytes ed = readFile(theirs);
    Output opened;
    ASSERT_EQ(QLT_CMS_DecEncryptedData(ctx, key.data(), int(key.size()), ed.data(), int(ed.size()),
                                       &opened.p, &opened.n),
              0)
        << c.cipher << ": " << lastError(ctx).trace;
    EXPECT_EQ(opened.bytes(), data) << c.cipher;
  }
}

TEST(CmsEnvelope, EncryptedDataKeyLengthsIvsAndForms) {
  Ctx ctx;
  Bytes data = content();
  Bytes key16 = qlttest::pseudoRandom(3, 16);
  Output a, b;
  // Two encryptions with the same key and data must differ, which shows each call draws its own
  // IV.
  ASSERT_EQ(QLT_CMS_EncryptedData(ctx, 1022, key16.data(), 16, data.data(), int(data.size()), &a.p, &a.n), 0);
  ASSERT_EQ(QLT_CMS_EncryptedData(ctx, 1022, key16.data(), 16, data.data(), int(data.size()), &b.p, &b.n), 0);
  EXPECT_NE(a.bytes(), b.bytes()) << "a fresh IV each time";
  // Id 1022 takes a 16-byte key. Lengths 15 and 17 are refused with 0x14000004 and leave no output
  // allocated.
  for (int n : {15, 17}) {
    Output o;
    EXPECT_EQ(QLT_CMS_EncryptedData(ctx, 1022, key16.data(), n, data.data(), int(data.size()), &o.p, &o.n),
              0x14000004)
        << n;
    EXPECT_EQ(o.p, nullptr);
  }
  // This call takes the IV from the caller. Version 3 asks for the bare form, checked with the
  // same kind of hex searches as the bare envelope.
  Bytes iv = qlttest::pseudoRandom(4, 16);
  Output bare;
  ASSERT_EQ(QLT_CMS_EncryptedDataWithEncryptKey(ctx, 1032, 3, key16.data(), 16, iv.data(), 16, data.data(),
                                                int(data.size()), &bare.p, &bare.n),
            0);
  Bytes bb = bare.bytes();
  EXPECT_EQ(bb[0], 0x30);
  EXPECT_EQ(hex(bb).find("06092a864886f70d010706"), std::string::npos);
  EXPECT_NE(hex(bb).find("06092a864886f70d010702"), std::string::npos);
  Output opened;
  // The decryption call opens the bare form as well.
  EXPECT_EQ(QLT_CMS_DecEncryptedData(ctx, key16.data(), 16, bb.data(), int(bb.size()), &opened.p, &opened.n), 0);
  EXPECT_EQ(opened.bytes(), data);
  Output none;
  // Version 1 is refused with 1008, and the message names the version.
  EXPECT_EQ(QLT_CMS_EncryptedDataWithEncryptKey(ctx, 1032, 1, key16.data(), 16, iv.data(), 16, data.data(),
                                                int(data.size()), &none.p, &none.n),
            1008);
  EXPECT_EQ(lastError(ctx).message, "invalid input PKCS#7 Version");
  // With null data and a zero length, the data message comes back instead of the version message,
  // so data is checked before the version.
  EXPECT_EQ(QLT_CMS_EncryptedDataWithEncryptKey(ctx, 1032, 1, key16.data(), 16, iv.data(), 16, nullptr, 0,
                                                &none.p, &none.n),
            1008);
  EXPECT_EQ(lastError(ctx).message, "invalid input data");
  // Id 1031 is outside the accepted set and returns 3410, the same code the envelope checks give
  // for a bad algorithm.
  EXPECT_EQ(QLT_CMS_EncryptedData(ctx, 1031, key16.data(), 16, data.data(), int(data.size()), &none.p, &none.n),
            3410);
}

// Five recipients made by the engine: each opens with its own key; a
// certificate that shares km1's key but not exactly its name, serial or
// key identifier opens nothing.
TEST(CmsEnvelope, RecipientTable) {
  Ctx ctx;
  Bytes data = content();
  Bytes key = qlttest::pseudoRandom(7, 16), iv = qlttest::pseudoRandom(8, 16);
  for (int version : {0, 2}) {
    // A fresh engine per version. km1 to km5 are added in order and each must be accepted.
    CtEnvelopedData engine;
    for (int i = 1; i <= 5; ++i) {
      Bytes cert = fixture("km" + std::to_string(i) + ".der");
      OctetArray c(cert.data(), int(cert.size()));
      ASSERT_EQ(engine.setRecipientInfo(&c, "1.2.840.113549.1.1.1"), 0) << i;
    }
    Bytes extra = fixture("km1.der");
    OctetArray sixth(extra.data(), int(extra.size()));
    // Adding km1 again as a sixth recipient is refused with 3302. makeEnvelopedData then runs with
    // the recipients already set.
    EXPECT_EQ(engine.setRecipientInfo(&sixth, "1.2.840.113549.1.1.1"), 3302);
    OctetArray env;
    // The test supplies the 16-byte key and IV for id 1032.
    ASSERT_EQ(engine.makeEnvelopedData(version, 1032, key.data(), 16, iv.data(), 16, data.data(),
                                       int(data.size()), &env),
              0);
    // The engine's output is copied into Bytes before the engine goes out of scope at the end of
    // the iteration.
    Bytes e(env.getOctetValue(), env.getOctetValue() + env.getOctetLength());
    for (int i = 1; i <= 5; ++i) {
      std::string km = "km" + std::to_string(i);
      Bytes back;
      EXPECT_EQ(decEnvelope(ctx, e, km, km, &back), 0) << version << " " << km;
      EXPECT_EQ(back, data) << version << " " << km;
    }
    struct Miss {
      const char* cert;
      int rc;
    };
    // The misses depend on the version: 3324 is expected at version 0 and 3325 at version 2. Each
    // pairs a variant certificate with km1's real key and asks for no content.
    const std::vector<Miss> misses =
        version == 0 ? std::vector<Miss>{{"km1-longserial", 3324}, {"km1-longissuer", 3324}}
                     : std::vector<Miss>{{"km1-shortid", 3325}, {"km1-noski", 3325}};
    for (const auto& m : misses)
      EXPECT_EQ(decEnvelope(ctx, e, m.cert, "km1", nullptr), m.rc) << version << " " << m.cert;
  }
}

TEST(CmsEnvelope, VersionTwoNeedsASubjectKeyIdentifier) {
  Ctx ctx;
  Bytes cert = fixture("km1-noski.der");
  Bytes data = content();
  Output out;
  // The same certificate is refused with 3302 at version 2 but accepted at version 0.
  EXPECT_EQ(QLT_CMS_EnvelopedData2(ctx, 1032, 2, cert.data(), int(cert.size()), data.data(),
                                   int(data.size()), &out.p, &out.n),
            3302);
  EXPECT_EQ(QLT_CMS_EnvelopedData2(ctx, 1032, 0, cert.data(), int(cert.size()), data.data(),
                                   int(data.size()), &out.p, &out.n),
            0);
}

TEST(CmsEnvelope, InputChecksInOrder) {
  Ctx ctx;
  Bytes cert = fixture("km1.der");
  Bytes data = content();
  Output out;
  struct Case {
    int alg, version;
    bool cert, data;
    int rc;
    const char* message;
  };
  // The first two cases also carry the bad version 1, so their messages show the certificate is
  // checked first, then the data, and both before the version. Versions 1, 4 and -1 are refused.
  const std::vector<Case> cases = {
      {1032, 1, false, true, 1008, "invalid input certiicate"},
      {1032, 1, true, false, 1008, "invalid input data"},
      {1032, 1, true, true, 1008, "invalid input PKCS#7 Version"},
      {1032, 4, true, true, 1008, "invalid input PKCS#7 Version"},
      {1032, -1, true, true, 1008, "invalid input PKCS#7 Version"},
      {1031, 0, true, true, 3410, "invalid intut algorithim"},
      {1043, 0, true, true, 3410, "invalid intut algorithim"},
  };
  for (const auto& c : cases) {
    // Null pointers keep their real lengths, so the null pointer itself must be caught, not a zero
    // length.
    int rc = QLT_CMS_EnvelopedData2(ctx, c.alg, c.version, c.cert ? cert.data() : nullptr,
                                    int(cert.size()), c.data ? data.data() : nullptr, int(data.size()),
                                    &out.p, &out.n);
    EXPECT_EQ(rc, c.rc) << c.message;
    EXPECT_EQ(lastError(ctx).message, c.message);
    // out is shared by all cases, and every refusal must leave it null.
    EXPECT_EQ(out.p, nullptr);
  }
  // A key object with cipher 430 and mode 13, and no IV, is refused with 3410.
  _KEY_OBJECT ecb{};
  // {1} sets the first byte to 1 and the other 23 to zero.
  unsigned char k[24] = {1};
  ecb.symmetricKey = k;
  ecb.symmetricKeyLength = 24;
  ecb.cipherId = 430;
  ecb.modeId = 13;
  EXPECT_EQ(QLT_CMS_EnvelopedDataWithEncryptKey(ctx, 0, &ecb, cert.data(), int(cert.size()), data.data(),
                                                int(data.size()), &out.p, &out.n),
            3410);
  // A null key object gives 1015, a different code from the algorithm refusal.
  EXPECT_EQ(QLT_CMS_EnvelopedDataWithEncryptKey(ctx, 0, nullptr, cert.data(), int(cert.size()), data.data(),
                                                int(data.size()), &out.p, &out.n),
            1015);
  // A null context returns 1001 even though every other argument is valid.
  EXPECT_EQ(QLT_CMS_EnvelopedData2(nullptr, 1032, 0, cert.data(), int(cert.size()), data.data(),
                                   int(data.size()), &out.p, &out.n),
            1001);
}

TEST(CmsEnvelope, KeyObjectEnvelopeOpensWithTheKeyObject) {
  Ctx ctx;
  Bytes cert = fixture("km3.der");
  Bytes data = content();
  // The key object holds raw pointers, so k and v must outlive both calls. They are filled from
  // pseudo-random bytes seeded 11 and 12.
  unsigned char k[16], v[16];
  Bytes kb = qlttest::pseudoRandom(11, 16), vb = qlttest::pseudoRandom(12, 16);
  std::copy(kb.begin(), kb.end(), k);
  std::copy(vb.begin(), vb.end(), v);
  _KEY_OBJECT key{};
  key.symmetricKey = k;
  key.symmetricKeyLength = 16;
  key.iv = v;
  key.ivLength = 16;
  key.cipherId = 460;
  key.modeId = 14;
  Output env;
  ASSERT_EQ(QLT_CMS_EnvelopedDataWithEncryptKey(ctx, 0, &key, cert.data(), int(cert.size()), data.data(),
                                                int(data.size()), &env.p, &env.n),
            0);
  Output plain;
  // Opening is given no certificate or private key, only the same key object, so the content key
  // and IV come from it.
  ASSERT_EQ(QLT_CMS_DecEnvelopedDataWithEncryptKey(ctx, static_cast<unsigned char*>(env.p), int(env.n), &key,
                                                   &plain.p, &plain.n),
            0)
      << lastError(ctx).trace;
  EXPECT_EQ(plain.bytes(), data) << "ARIA-CBC opened as ARIA-CBC";
}

// The encrypted key of a one-recipient envelope goes through `openssl
// pkeyutl -decrypt`, and the key it gives opens the content.
TEST(CmsEnvelope, SplitOpeningWithOpenSsl) {
  Ctx ctx;
  Bytes data = content();
  for (int alg : {1012, 1022, 1032, 1042}) {
    Bytes env = envelopeFor(ctx, alg, 0, "km4", data);
    // ek gets the encrypted content key, iv the content IV, and got the algorithm id read back
    // from the envelope.
    Output ek, iv;
    unsigned int got = 0;
    ASSERT_EQ(QLT_CMS_GetPubEncryptKeyWithEnvelopedData2(ctx, env.data(), int(env.size()), &ek.p, &ek.n,
                                                         &iv.p, &iv.n, &got),
              0)
        << alg;
    EXPECT_EQ(int(got), alg);
    // The encrypted key is 256 bytes for km4, the block that openssl pkeyutl decrypts below with
    // km4's key.
    EXPECT_EQ(ek.n, 256u);
    // Id 1012, the -des3 id, has an 8-byte IV. Every other id here has 16 bytes.
    EXPECT_EQ(iv.n, alg == 1012 ? 8u : 16u);
    Output ek1;
    // The older call, which hands out only the encrypted key, must return the same bytes.
    ASSERT_EQ(QLT_CMS_GetPubEncryptKeyWithEnvelopedData(ctx, env.data(), int(env.size()), &ek1.p, &ek1.n), 0);
    EXPECT_EQ(ek1.bytes(), ek.bytes());
    std::string ekFile = fresh("ek.bin"), keyFile = fresh("cek.bin");
    writeFile(ekFile, ek.bytes());
    // pkeyutl uses its default padding here, the same padding the toolkit used to wrap the key.
    run("openssl pkeyutl -decrypt -inkey " + kDir + "km4.key -in " + ekFile + " -out " + keyFile);
    Bytes cek = readFile(keyFile);
    // The recovered content key is 24 bytes for 1012 and 16 for the rest, the same sizes as the
    // EncryptedData keys above.
    ASSERT_EQ(cek.size(), alg == 1012 ? 24u : 16u);
    Output plain;
    // Given only the raw content key, this call has to find the algorithm and IV inside the
    // envelope.
    ASSERT_EQ(QLT_CMS_DecEnvelopedDataWithEncryptKey2(ctx, env.data(), int(env.size()), cek.data(),
                                                      int(cek.size()), &plain.p, &plain.n),
              0)
        << alg << ": " << lastError(ctx).trace;
    EXPECT_EQ(plain.bytes(), data) << alg;
  }
  // Two recipients: no single encrypted key to hand out.
  CtEnvelopedData engine;
  for (const char* km : {"km1", "km2"}) {
    Bytes cert = fixture(std::string(km) + ".der");
    OctetArray c(cert.data(), int(cert.size()));
    // Return codes are not checked here. A failed setup shows up in the ASSERT on
    // makeEnvelopedData.
    engine.setRecipientInfo(&c, "1.2.840.113549.1.1.1");
  }
  Bytes k = qlttest::pseudoRandom(1, 16);
  OctetArray two;
  // The same 16 bytes serve as both key and IV. Only the recipient count matters for this check.
  ASSERT_EQ(engine.makeEnvelopedData(0, 1032, k.data(), 16, k.data(), 16, data.data(), int(data.size()), &two), 0);
  Output none;
  // With two recipients the single-key call refuses with 3328.
  EXPECT_EQ(QLT_CMS_GetPubEncryptKeyWithEnvelopedData(ctx, two.getOctetValue(), two.getOctetLength(), &none.p,
                                                      &none.n),
            3328);
}

// A key block that is no PKCS#1 block, one holding a key of the wrong
// length and one holding a wrong key of the right length end alike. With
// no integrity check a wrong key passes the padding check about once in 256
// tries; such a round is drawn again with a fresh envelope.
TEST(CmsEnvelope, BadKeyBlocksAndWrongKeysFailAlike) {
  Ctx ctx;
  Bytes data = content();
  std::string pub = fresh("km5.pub");
  // km5's public key is extracted as PEM so that pkeyutl can encrypt test blocks to it.
  run("openssl x509 -in " + kDir + "km5.pem -pubkey -noout -out " + pub);
  // With no options pkeyutl pads the block in its default way. With padding mode none, the block
  // must already be as long as the modulus.
  auto wrap = [&](const Bytes& block, const std::string& opts) {
    std::string in = fresh("block.bin"), out = fresh("wrapped.bin");
    writeFile(in, block);
    run("openssl pkeyutl -encrypt -pubin -inkey " + pub + " -in " + in + " -out " + out + " " + opts);
    return readFile(out);
  };
  // 256 bytes of 0x5A are encrypted unpadded, which gives a result that does not decrypt to a
  // padded key.
  Bytes raw(256, 0x5A);
  raw[0] = 0;  // below the modulus, and not 00 02 ...
  struct Case {
    const char* name;
    Bytes wrapped;
  };
  const std::vector<Case> cases = {
      {"no PKCS#1 block", wrap(raw, "-pkeyopt rsa_padding_mode:none")},
      {"15-byte key", wrap(qlttest::pseudoRandom(21, 15), "")},
      {"wrong 16-byte key", wrap(qlttest::pseudoRandom(22, 16), "")},
  };
  // A round in which any case returned 0 is thrown away. The test passes on the first round where
  // all three fail, and fails only if all three rounds are thrown away.
  for (int round = 0; round < 3; ++round) {
    Bytes env = envelopeFor(ctx, 1032, 0, "km5", data);
    Output ek, iv;
    unsigned int alg = 0;
    ASSERT_EQ(QLT_CMS_GetPubEncryptKeyWithEnvelopedData2(ctx, env.data(), int(env.size()), &ek.p, &ek.n,
                                                         &iv.p, &iv.n, &alg),
              0);
    Bytes original = ek.bytes();
    // The encrypted key is found in the DER by its bytes, and exactly that span is overwritten.
    // Each replacement is also 256 bytes, so no length field changes.
    auto at = std::search(env.begin(), env.end(), original.begin(), original.end());
    ASSERT_NE(at, env.end());
    size_t offset = size_t(at - env.begin());
    std::vector<int> codes;
    std::vector<std::string> messages;
    for (const auto& c : cases) {
      ASSERT_EQ(c.wrapped.size(), 256u) << c.name;
      Bytes bad = env;
      std::copy(c.wrapped.begin(), c.wrapped.end(), bad.begin() + long(offset));
      codes.push_back(decEnvelope(ctx, bad, "km5", "km5", nullptr));
      messages.push_back(lastError(ctx).message);
    }
    // Any zero code means a wrong key passed the padding check in this round, so the round is
    // drawn again.
    if (std::find(codes.begin(), codes.end(), 0) != codes.end()) continue;
    for (size_t i = 0; i < cases.size(); ++i) {
      // Every case must give the same code and the first case's message, so the three faults
      // cannot be told apart from outside.
      EXPECT_EQ(codes[i], 0x14000009) << cases[i].name;
      EXPECT_EQ(messages[i], messages[0]) << cases[i].name;
    }
    return;
  }
  ADD_FAILURE() << "a wrong key passed the padding check in every round";
}

TEST(CmsEnvelope, PublishedEnvelopeNamesTwoRecipientsByIssuerAndSerial) {
  std::string der = fresh("enveloped.der");
  // asn1parse -out writes the PEM's body as DER to the temporary file.
  run("openssl asn1parse -noout -in " + kVectors + "enveloped.pem -out " + der);
  Bytes b = readFile(der);
  ASSERT_FALSE(b.empty());
  CtEnvelopedData engine;
  OctetArray msg(b.data(), int(b.size()));
  ASSERT_EQ(engine.setEnvelopedData(msg), 0);
  std::vector<OctetArray> ids;
  int last = -1, kind = 0;
  // The engine reports two identifiers, last and kind are expected to be 1, and each identifier
  // must start with the byte 0x30.
  engine.getRecipientIdentifier(&ids, &last, &kind);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(kind, 1);
  ASSERT_EQ(ids.size(), 2u);
  for (auto& id : ids) EXPECT_EQ(id.getOctetValue()[0], 0x30);
  Ctx ctx;
  Output none;
  // Two recipients again give 3328 from the single-key call.
  EXPECT_EQ(QLT_CMS_GetPubEncryptKeyWithEnvelopedData(ctx, b.data(), int(b.size()), &none.p, &none.n), 3328);
}

// A recipient of another kind (here a [4] other-recipient entry) is passed
// over while the key-transport entry behind it still opens; eleven
// recipients read without trouble.
TEST(CmsEnvelope, OtherRecipientKindsAreSkippedAndCountIsOpen) {
  Ctx ctx;
  Bytes data = content();
  Bytes env = envelopeFor(ctx, 1032, 3, "km1", data);  // bare
  OctetArray e(env.data(), int(env.size()));
  // The bare envelope is decoded and its only recipient entry taken out. The list is then rebuilt
  // as ten copies of the [4] entry followed by that entry, so the real one comes eleventh.
  EnvelopedData ed;
  ASSERT_EQ(ed.doASNDecoding(e), 0);
  RecipientInfos infos;
  ASSERT_EQ(infos.doASNDecoding(ed.getRecipientInfos()), 0);
  OctetArray mine(infos.getRecipientInfo(0));
  RecipientInfos many;
  Bytes other = {0xA4, 0x07, 0x06, 0x03, 0x2A, 0x03, 0x04, 0x05, 0x00};
  OctetArray o(other.data(), int(other.size()));
  for (int i = 0; i < 10; ++i) many.setRecipientInfos(o);
  many.setRecipientInfos(mine);
  // Re-encoding swaps only the recipient list. The content and the encrypted key stay the same, so
  // km1 still opens it.
  ed.setRecipientInfos(many.doASNEncoding());
  OctetArray& rebuilt = ed.doASNEncoding();
  Bytes r(rebuilt.getOctetValue(), rebuilt.getOctetValue() + rebuilt.getOctetLength());
  Bytes back;
  EXPECT_EQ(decEnvelope(ctx, r, "km1", "km1", &back), 0) << lastError(ctx).trace;
  EXPECT_EQ(back, data);
}

// An algorithm OID longer than any the toolkit knows is refused by name,
// whatever its length.
TEST(CmsEnvelope, OverLongContentEncryptionOidIsRefused) {
  Ctx ctx;
  std::string oid = "2.16.840.1.101.3.4.1.2";
  while (oid.size() < 120) oid += ".123456789";
  Bytes iv(16, 1), body(32, 2);
  OctetArray ivString;
  {
    // The IV is wrapped as a DER OCTET STRING: tag 0x04, then length 0x10, which is 16, then the
    // 16 IV bytes.
    Bytes t(2 + iv.size());
    t[0] = 0x04;
    t[1] = 0x10;
    std::copy(iv.begin(), iv.end(), t.begin() + 2);
    ivString.setOctetValue(t.data(), int(t.size()));
  }
  EncryptedContentInfo eci;
  eci.setContentType("1.2.840.113549.1.7.1");
  // Building the structure accepts the long OID. It is refused only when decrypting.
  ASSERT_EQ(eci.setContentEncryptionAlgorithm(oid.c_str(), ivString), 0);
  OctetArray content(body.data(), int(body.size()));
  eci.setEncryptedContent(content);
  EncryptedData ed;
  // A version 0 EncryptedData with a 32-byte body is built by hand and opened with a 16-byte key
  // of 3s.
  ed.setVersion(0);
  ed.setEncryptedContentInfo(eci.doASNEncoding());
  OctetArray& der = ed.doASNEncoding();
  Bytes key(16, 3);
  Output out;
  // The result is 3410, the algorithm refusal, and no output is allocated.
  EXPECT_EQ(QLT_CMS_DecEncryptedData(ctx, key.data(), 16, der.getOctetValue(), der.getOctetLength(), &out.p,
                                     &out.n),
            3410);
  EXPECT_EQ(out.p, nullptr);
}

}  // namespace

// Envelopes placed at the very end of a readable page, an unreadable page
// behind: opening reads the ciphertext where it lies in the caller's bytes
// and must read nothing past them, whether the envelope is whole (it opens)
// or cut short anywhere (it is refused).
// A copy of an engine would open the ciphertext through a view into the
// original's buffer, left dangling once the original is gone.
static_assert(!std::is_copy_constructible<CtEnvelopedData>::value &&
                  !std::is_copy_assignable<CtEnvelopedData>::value,
              "an engine holds a view of its ciphertext and is not copied");

TEST(CmsEnvelope, OpeningReadsNothingBehindTheCallersBuffer) {
  Ctx ctx;
  Bytes data = qlttest::pseudoRandom(26, 100);
  Bytes cert = fixture("km1.der");
  Bytes key = fixture("km1.keyfile");
  // The page size comes from the system, so the boundary below falls on a real page edge.
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  for (int version : {0, 3}) {
    Bytes env = envelopeFor(ctx, 1032, version, "km1", data);
    ASSERT_LT(env.size(), page);
    // Two pages are mapped and the second is made unreadable, so any read past the end of the
    // first page faults.
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    unsigned char* base = static_cast<unsigned char*>(map);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    // Each prefix length n, from 1 up to the full size, is copied so that its last byte is the
    // last byte of the readable page.
    for (size_t n = 1; n <= env.size(); ++n) {
      unsigned char* at = base + page - n;
      memcpy(at, env.data(), n);
      Output out;
      int rc = QLT_CMS_DecEnvelopedData(ctx, at, int(n),
                                        reinterpret_cast<unsigned char*>(const_cast<char*>(kPass)), 8,
                                        cert.data(), int(cert.size()), key.data(), int(key.size()),
                                        &out.p, &out.n);
      // Every cut-short prefix must be refused with a nonzero code. Only the full envelope opens
      // and gives the content back.
      if (n < env.size()) {
        EXPECT_NE(rc, 0) << version << ": " << n;
      } else {
        EXPECT_EQ(rc, 0) << version << ": " << lastError(ctx).message;
        EXPECT_EQ(out.bytes(), data) << version;
      }
    }
    // The mapping is released after each version, before the next envelope is tried.
    munmap(map, 2 * page);
  }
}
