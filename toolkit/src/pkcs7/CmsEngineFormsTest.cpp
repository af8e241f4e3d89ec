// The signed-data engine's forms beside its everyday ones, against OpenSSL:
// the time-stamp token and the SignedData around an outside signature read
// by `openssl cms -verify`, the older verification on OpenSSL's versions 0,
// 1 and 3, and a co-signer whose signature `openssl pkeyutl` made.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "QLCrypto/QLCrypto.h"
#include "interface/QLTTestSupport.h"
#include "pkcs7/CtSignedData.h"

using qltoolkit::OctetArray;
using qlttest::Bytes;
using qlttest::readFile;
using qlttest::run;
using qlttest::tempPath;
using qlttest::writeFile;

namespace {

const std::string kDir = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/pkcs7/testdata/cms/";
const char kSha256[] = "2.16.840.1.101.3.4.2.1";
const char kRsa[] = "1.2.840.113549.1.1.1";

// The engine's trace as text, for failure messages.
std::string traceOf(CToolkitBase& engine) {
  TraceText t = engine.getDebugMsg();
  return t.c_str() ? t.c_str() : "";
}

OctetArray octets(const Bytes& b) { return OctetArray(b.data(), int(b.size())); }
Bytes bytes(const OctetArray& o) { return Bytes(o.getOctetValue(), o.getOctetValue() + o.getOctetLength()); }

Bytes fixture(const std::string& name) {
  Bytes b = readFile(kDir + name);
  EXPECT_FALSE(b.empty()) << "missing fixture " << name;
  return b;
}

int status(const std::string& cmd) {
  int st = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : 255;
}

// The content `openssl cms -verify` finds in msg, "" when it refuses it.
std::string opensslVerify(const Bytes& msg, const std::string& caFile, const Bytes* detached = nullptr) {
  std::string m = tempPath("forms_msg.der"), out = m + ".out", c = m + ".content";
  writeFile(m, msg);
  std::string cmd = "openssl cms -verify -binary -inform DER -in " + m + " -CAfile " + caFile +
                    " -purpose any -out " + out;
  if (detached) {
    writeFile(c, *detached);
    cmd += " -content " + c;
  }
  std::string got = status(cmd) == 0 ? run("cat " + out) : std::string();
  ::unlink(m.c_str());
  ::unlink(out.c_str());
  ::unlink(c.c_str());
  return got;
}

// openssl's RSASSA-PKCS1-v1_5 SHA-256 signature over data itself.
Bytes pkeyutlSign(const std::string& key, const Bytes& data) {
  std::string in = tempPath("forms_in.bin");
  writeFile(in, data);
  std::string sig = run("openssl dgst -sha256 -binary " + in + " | openssl pkeyutl -sign -inkey " + key +
                        " -pkeyopt digest:sha256");
  ::unlink(in.c_str());
  return Bytes(sig.begin(), sig.end());
}

Bytes opensslSign(const std::string& signer, const Bytes& content, const std::string& flags) {
  std::string in = tempPath("forms_content.bin"), out = tempPath("forms_os.der");
  writeFile(in, content);
  EXPECT_EQ(status("openssl cms -sign -binary -md sha256 -in " + in + " -signer " + kDir + signer + ".pem -inkey " +
                   kDir + signer + ".key -outform DER -out " + out + " " + flags),
            0);
  Bytes b = readFile(out);
  ::unlink(in.c_str());
  ::unlink(out.c_str());
  return b;
}

// The certHash of a token's signingCertificate attribute as `openssl
// asn1parse` shows it (the first OCTET STRING after the attribute's OID),
// in upper-case hex; "" when there is none.
std::string essCertHash(const Bytes& token) {
  std::string f = tempPath("forms_token.der");
  writeFile(f, token);
  std::string dump = run("openssl asn1parse -inform DER -in " + f);
  ::unlink(f.c_str());
  size_t at = dump.find("signingCertificate");
  size_t octets = at == std::string::npos ? at : dump.find("OCTET STRING", at);
  size_t hex = octets == std::string::npos ? octets : dump.find("[HEX DUMP]:", octets);
  if (hex == std::string::npos) return "";
  hex += 11;
  return dump.substr(hex, dump.find('\n', hex) - hex);
}

Bytes pkcs1(const std::string& keyPem) {
  std::string der = run("openssl rsa -in " + keyPem + " -traditional -outform DER 2>/dev/null");
  return Bytes(der.begin(), der.end());
}

}  // namespace

TEST(CmsEngineForms, TimeStampTokenVerifiesInOpenssl) {
  std::string d = tempPath("tsa");
  run("mkdir -p " + d);
  struct Case {
    const char* name;
    const char* extensions;
    int rc;
  } cases[] = {
      {"tsa",
       "-addext keyUsage=critical,digitalSignature,nonRepudiation -addext extendedKeyUsage=critical,timeStamping", 0},
      {"noeku", "-addext keyUsage=critical,digitalSignature,nonRepudiation", 3318},
      {"email",
       "-addext keyUsage=critical,digitalSignature,nonRepudiation -addext extendedKeyUsage=emailProtection,timeStamping",
       3425},
      {"signonly", "-addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=critical,timeStamping", 3424},
  };
  const Bytes tstInfo = qlttest::pseudoRandom(3, 120);
  // The crypto module's state this thread set before the call is the one
  // it finds after it, whatever the call needed.
  ASSERT_EQ(QLC_Initialize(), 0);
  ASSERT_EQ(QLC_CheckState(), 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stem = d + "/" + c.name;
    ASSERT_EQ(status("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=" + std::string(c.name) +
                     " -keyout " + stem + ".key -out " + stem + ".pem -addext subjectKeyIdentifier=hash " +
                     c.extensions),
              0);
    run("openssl x509 -in " + stem + ".pem -outform DER -out " + stem + ".der");
    OctetArray info = octets(tstInfo), cert = octets(readFile(stem + ".der")), key = octets(pkcs1(stem + ".key")),
               out;
    CtSignedData engine;
    ASSERT_EQ(engine.makeSignedData_TSP(info, cert, kSha256, kRsa, key, &out), c.rc) << traceOf(engine);
    EXPECT_EQ(QLC_CheckState(), 3) << "the module is left in approved mode";
    if (c.rc != 0) {
      EXPECT_EQ(out.getOctetLength(), 0);
      continue;
    }
    // OpenSSL checks the signature and the messageDigest, and hands out
    // the TSTInfo.
    std::string got = opensslVerify(bytes(out), stem + ".pem");
    EXPECT_EQ(Bytes(got.begin(), got.end()), tstInfo);
    // It does not check the ESS certificate hash: that is compared here
    // with openssl's SHA-1 of the TSA certificate's DER.
    std::string sha1 = run("openssl dgst -sha1 -r " + stem + ".der");
    sha1 = sha1.substr(0, sha1.find(' '));
    std::transform(sha1.begin(), sha1.end(), sha1.begin(), ::toupper);
    ASSERT_EQ(sha1.size(), 40u);
    EXPECT_EQ(essCertHash(bytes(out)), sha1);
  }
  run("rm -rf " + d);
}

TEST(CmsEngineForms, OutsideSignatureBecomesASignedData) {
  const Bytes content = qlttest::pseudoRandom(5, 700);
  const Bytes signature = pkeyutlSign(kDir + "signer1.key", content);
  ASSERT_EQ(signature.size(), 256u);
  for (bool attached : {true, false}) {
    SCOPED_TRACE(attached);
    OctetArray data = octets(content), sig = octets(signature), cert = octets(fixture("signer1.der")), out;
    CtSignedData engine;
    ASSERT_EQ(engine.ConvertToP7SignedData(data, sig, cert, kSha256, kRsa, &out, attached), 0)
        << traceOf(engine);
    std::string got = opensslVerify(bytes(out), kDir + "roots.pem", attached ? nullptr : &content);
    EXPECT_EQ(Bytes(got.begin(), got.end()), content);
  }
  // Another signature over the same content does not pass.
  Bytes wrong = signature;
  wrong[100] ^= 1;
  OctetArray data = octets(content), sig = octets(wrong), cert = octets(fixture("signer1.der")), out;
  CtSignedData engine;
  ASSERT_EQ(engine.ConvertToP7SignedData(data, sig, cert, kSha256, kRsa, &out, true), 0);
  EXPECT_EQ(opensslVerify(bytes(out), kDir + "roots.pem"), "");
}

// OpenSSL makes version 1 (issuer and serial) and version 3 (key
// identifier); version 0 is its version 1 with the version number changed,
// which no signature covers.
TEST(CmsEngineForms, OlderVerificationOnOpensslVersions) {
  const Bytes content = qlttest::pseudoRandom(9, 500);
  const std::string certfile = " -certfile " + kDir + "ca.pem";
  struct Case {
    const char* name;
    const char* signer;
    std::string flags;
    int version;
    bool detached;
    int rc;
  } cases[] = {
      {"v1 attributes", "signer1", "-nodetach" + certfile, 1, false, 0},
      {"v1 no attributes", "signer1", "-nodetach -noattr", 1, false, 0},
      {"v1 detached", "signer1", "", 1, true, 0},
      {"v0", "signer1", "-nodetach -noattr", 0, false, 0},
      {"v3 key identifier", "signer1", "-nodetach -keyid", 3, false, 0},
      {"v3 no attributes", "signer1", "-nodetach -keyid -noattr", 3, false, 0},
      {"v3 two certificates", "signer1", "-nodetach -keyid" + certfile, 3, false, 3330},
      // An RSA verification: an EC signer is refused (-1: whatever code).
      {"EC signer", "ecsigner", "-nodetach -noattr", 1, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes msg = opensslSign(c.signer, content, c.flags);
    ASSERT_FALSE(msg.empty());
    if (c.version == 0) {
      // The first INTEGER of the message is the SignedData's version.
      for (size_t i = 0; i + 2 < msg.size(); ++i)
        if (msg[i] == 0x02 && msg[i + 1] == 0x01 && msg[i + 2] == 0x01) {
          msg[i + 2] = 0x00;
          break;
        }
    }
    OctetArray m = octets(msg), detached = octets(content);
    CtSignedData engine;
    const int rc = engine.verifySignedData(m, c.detached ? &detached : nullptr);
    if (c.rc < 0) {
      EXPECT_NE(rc, 0);
      continue;
    }
    ASSERT_EQ(rc, c.rc) << traceOf(engine);
    if (c.rc != 0) continue;
    EXPECT_EQ(bytes(*engine.getTBSMessage()), content);
    OctetArray signer;
    ASSERT_EQ(engine.getSignedDataCert(engine.getSignerCertIndex(), &signer), 0);
    EXPECT_EQ(bytes(signer), fixture("signer1.der"));

    // Any other content fails: with signed attributes through their
    // messageDigest, without through the signature itself.
    Bytes other = content;
    other[0] ^= 1;
    if (c.detached) {
      OctetArray o = octets(other);
      CtSignedData e;
      EXPECT_EQ(e.verifySignedData(m, &o), 3417);
    } else {
      Bytes tampered = msg;
      auto at = std::search(tampered.begin(), tampered.end(), content.begin(), content.begin() + 16);
      ASSERT_NE(at, tampered.end());
      *at ^= 1;
      OctetArray t = octets(tampered);
      CtSignedData e;
      EXPECT_NE(e.verifySignedData(t, nullptr), 0);
    }
  }
}

TEST(CmsEngineForms, CoSignerWithAnOutsideSignatureVerifiesInOpenssl) {
  const Bytes content = qlttest::pseudoRandom(11, 400);
  for (const char* form : {"-nodetach -noattr", "-nodetach", ""}) {
    SCOPED_TRACE(form);
    const bool detached = std::string(form).empty();
    Bytes first = opensslSign("signer2", content, form);
    OctetArray sd = octets(first), cert = octets(fixture("signer1.der")),
               sig = octets(pkeyutlSign(kDir + "signer1.key", content)), data = octets(content), out;
    CtSignedData engine;
    ASSERT_EQ(engine.AddP1toP7SignDataInParallel(sd, cert, kSha256, kRsa, sig, &out, detached ? &data : nullptr), 0)
        << traceOf(engine);
    // Both signers verify in OpenSSL and in ours.
    std::string got = opensslVerify(bytes(out), kDir + "roots.pem", detached ? &content : nullptr);
    EXPECT_EQ(Bytes(got.begin(), got.end()), content);
    CtSignedData check;
    OctetArray again(out);
    EXPECT_EQ(check.verifySignedData2(again, detached ? &data : nullptr), 0) << traceOf(check);
    EXPECT_EQ(check.getSignedDataSignerCount(), 2);
  }
  // A detached SignedData without its content has nothing to co-sign.
  Bytes first = opensslSign("signer2", content, "");
  OctetArray sd = octets(first), cert = octets(fixture("signer1.der")), sig = octets(Bytes(256, 1)), out;
  CtSignedData engine;
  EXPECT_EQ(engine.AddP1toP7SignDataInParallel(sd, cert, kSha256, kRsa, sig, &out, nullptr), 3318);
  EXPECT_EQ(out.getOctetLength(), 0);
}

// The outside-signature forms check no signature, but a missing or
// malformed algorithm name is refused rather than written as an empty OID.
TEST(CmsEngineForms, OutsideSignatureFormsRefuseUnnamedAlgorithms) {
  const Bytes content = qlttest::pseudoRandom(13, 100);
  const Bytes first = opensslSign("signer2", content, "-nodetach");
  struct Case {
    const char* digest;
    const char* encryption;
    int convertRc;
    int addRc;
  } cases[] = {
      {nullptr, kRsa, 3411, 3411},
      {"", kRsa, 3411, 3411},
      {"sha256", kRsa, 3411, 3411},
      {"1.2.3", kRsa, 3411, 3411},
      {kSha256, nullptr, 3408, 3408},
      {kSha256, "", 3408, 3408},
      {kSha256, "rsa", 3408, 3408},
      {kSha256, "1.2.840.113549.1.1.", 3408, 3408},
      {kSha256, "1", 3408, 3408},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.digest ? c.digest : "null") + " / " + (c.encryption ? c.encryption : "null"));
    OctetArray data = octets(content), sig = octets(Bytes(256, 7)), cert = octets(fixture("signer1.der")), out;
    CtSignedData engine;
    EXPECT_EQ(engine.ConvertToP7SignedData(data, sig, cert, c.digest, c.encryption, &out, true), c.convertRc);
    EXPECT_EQ(out.getOctetLength(), 0);
    OctetArray sd = octets(first);
    CtSignedData adder;
    EXPECT_EQ(adder.AddP1toP7SignDataInParallel(sd, cert, c.digest, c.encryption, sig, &out, nullptr), c.addRc);
    EXPECT_EQ(out.getOctetLength(), 0);
  }
}
