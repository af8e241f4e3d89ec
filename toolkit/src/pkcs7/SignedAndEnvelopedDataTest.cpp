// PKCS#7 SignedAndEnvelopedData: round trips through the two interface
// functions over every sign and cipher choice, the message taken apart and
// checked with openssl (asn1parse for the shape; pkeyutl, enc and dgst for
// the key transport, both encryptions and the signature), fresh IVs, and a
// tamper table in which every altered message fails with no output.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commonasn/ContentInfo.h"
#include "interface/QLTTestSupport.h"
#include "pkcs12/EncryptedData.h"
#include "pkcs7/CtSignedAndEnvelopedData.h"
#include "pkcs7/EnvelopeSupport.h"
#include "pkcs7/EnvelopedData.h"
#include "pkcs7/SignedAndEnvelopedData.h"
#include "pkcs7/SignedData.h"
#include "rfc3280/ExtendedCertificatesAndCertificates.h"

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

// Signer fixtures sit in the cms directory; recipient fixtures and the SHA-1 signer sit in the sae
// directory.
const std::string kCms = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/pkcs7/testdata/cms/";
const std::string kSae = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/pkcs7/testdata/sae/";
// Passphrase for every .keyfile fixture used here.
const std::string kPass = "qwer1234";

// A missing fixture marks the test failed but still returns empty bytes, so the caller goes on and
// fails later with a less direct message.
Bytes file(const std::string& path) {
  Bytes b = readFile(path);
  EXPECT_FALSE(b.empty()) << "missing fixture " << path;
  return b;
}

OctetArray octets(const Bytes& b) { return OctetArray(b.data(), int(b.size())); }
Bytes bytes(const OctetArray& o) { return Bytes(o.getOctetValue(), o.getOctetValue() + o.getOctetLength()); }

// The PKCS#1 RSAPrivateKey DER of a fixture key, by openssl.
Bytes rsaKeyDer(const std::string& pem) {
  // With -traditional, openssl writes the PKCS#1 RSAPrivateKey form instead of PKCS#8. Stderr is
  // discarded, so a failure shows up as empty bytes.
  std::string der = run("openssl rsa -in " + pem + " -traditional -outform DER 2>/dev/null");
  return Bytes(der.begin(), der.end());
}

// rc starts at -1 so an unset result never looks like success; der is filled only when rc is 0.
struct Made {
  int rc = -1;
  Bytes der;
};

// Makes a message with the interface: the recipient's certificate encrypts, and the signer's
// certificate and key file sign. By default signer1 signs for km1.
Made make(_QLT_API_CTX* ctx, int signAlg, int encAlg, const Bytes& data,
          const std::string& signer = kCms + "signer1", const std::string& recipient = kSae + "km1") {
  Bytes enc = file(recipient + ".der"), cert = file(signer + ".der"), key = file(signer + ".keyfile");
  Bytes pass(kPass.begin(), kPass.end());
  // Copied so the API gets a non-const pointer from a const argument.
  Bytes in = data;
  void* out = nullptr;
  unsigned int outLen = 0;
  Made m;
  m.rc = QLT_CMS_SignedAndEnvelopedData(ctx, signAlg, encAlg, enc.data(), int(enc.size()), pass.data(),
                                        int(pass.size()), cert.data(), int(cert.size()), key.data(),
                                        int(key.size()), in.data(), int(in.size()), &out, &outLen);
  if (m.rc == 0) {
    EXPECT_TRUE(qlttest::endsInTwoZeros(out, int(outLen)));
    m.der.assign(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + outLen);
  }
  // The output buffer is released whether or not the call succeeded.
  QLT_API_Free(&out);
  return m;
}

// Opens a message with the recipient's certificate and key file; the plaintext goes into der.
Made open(_QLT_API_CTX* ctx, const Bytes& message, const std::string& recipient = kSae + "km1") {
  Bytes cert = file(recipient + ".der"), key = file(recipient + ".keyfile");
  Bytes pass(kPass.begin(), kPass.end());
  Bytes msg = message;
  void* out = nullptr;
  unsigned int outLen = 0;
  Made m;
  m.rc = QLT_CMS_DecSignedAndEnvelopedData(ctx, msg.data(), int(msg.size()), pass.data(), int(pass.size()),
                                           cert.data(), int(cert.size()), key.data(), int(key.size()), &out,
                                           &outLen);
  if (m.rc == 0) m.der.assign(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + outLen);
  else EXPECT_EQ(out, nullptr);
  QLT_API_Free(&out);
  return m;
}

// The parts of a message, read with the structure classes.
struct Parts {
  SignedAndEnvelopedData sae;
  RecipientInfo recipient;
  SignerInfo signer;
  EncryptedContentInfo eci;
  std::string cipherOid;
  OctetArray iv, encryptedContent;
};

// Peels the layers in turn: ContentInfo, SignedAndEnvelopedData, then exactly one RecipientInfo,
// exactly one SignerInfo, and the cipher OID, IV and ciphertext. A failing ASSERT returns only
// from this helper, so the calling test continues with a partly filled Parts that is already
// marked failed.
void split(const Bytes& message, Parts& p) {
  OctetArray m = octets(message);
  ContentInfo ci;
  ASSERT_EQ(ci.doASNDecoding(m), 0);
  ASSERT_STREQ(ci.getContentType(), "1.2.840.113549.1.7.4");
  ASSERT_EQ(p.sae.doASNDecoding(ci.getContent()), 0);
  RecipientInfos ris;
  ASSERT_EQ(ris.doASNDecoding(p.sae.getRecipientInfos()), 0);
  ASSERT_EQ(ris.getCounter(), 1);
  ASSERT_EQ(p.recipient.doASNDecoding(ris.getRecipientInfo(0)), 0);
  SignerInfos sis;
  ASSERT_EQ(sis.doASNDecoding(p.sae.getSignerInfos()), 0);
  ASSERT_EQ(sis.getCount(), 1);
  ASSERT_EQ(p.signer.doASNDecoding(sis.getSignerInfo(0)), 0);
  // A throwaway object that only receives readEncryptedContentInfo's trace.
  CToolkitBase trace;
  ASSERT_EQ(qlenvelope::readEncryptedContentInfo(trace, "test", p.sae.getEncryptedContentInfo(), &p.cipherOid,
                                                 &p.iv, &p.encryptedContent),
            0);
}

// The message again with one part replaced.
Bytes rebuild(SignedAndEnvelopedData& sae) {
  // Wraps the re-encoded structure in a ContentInfo with the same content type that split checks
  // for.
  ContentInfo ci;
  ci.setContentType("1.2.840.113549.1.7.4");
  ci.setContent(sae.doASNEncoding());
  return bytes(ci.doASNEncoding());
}

// encAlg is the interface code, opensslName the cipher name for openssl enc, oid the value
// expected in the message, and ivBytes the IV length expected in its parameters.
struct Cipher {
  int encAlg;
  const char* opensslName;
  const char* oid;
  int ivBytes;
};

// The ECB entries still expect a 16-octet IV in the parameters, although openssl is given no IV
// for them when decrypting.
const Cipher kCiphers[] = {
    {1012, "des-ede3-cbc", "1.2.840.113549.3.7", 8},
    {1021, "seed-ecb", "1.2.410.200004.1.3", 16},
    {1022, "seed-cbc", "1.2.410.200004.1.4", 16},
    {1041, "aria-128-ecb", "1.2.410.100001.1.19", 16},
    {1042, "aria-128-cbc", "1.2.410.100001.1.20", 16},
};

struct Sign {
  int signAlg;
  const char* signer;
  const char* digestOid;
  const char* signatureOid;
};

// 1112 to 1115 pick SHA-1, SHA-256, SHA-384 and SHA-512 with the matching RSA signature OIDs. The
// two 1100 rows check that the choice follows each signer certificate.
const Sign kSigns[] = {
    {1112, "signer1", "1.3.14.3.2.26", "1.2.840.113549.1.1.5"},
    {1113, "signer1", "2.16.840.1.101.3.4.2.1", "1.2.840.113549.1.1.11"},
    {1114, "signer1", "2.16.840.1.101.3.4.2.2", "1.2.840.113549.1.1.12"},
    {1115, "signer1", "2.16.840.1.101.3.4.2.3", "1.2.840.113549.1.1.13"},
    // 1100 follows the signer certificate's own signature algorithm.
    {1100, "signer1", "2.16.840.1.101.3.4.2.1", "1.2.840.113549.1.1.11"},
    {1100, "sha1signer", "1.3.14.3.2.26", "1.2.840.113549.1.1.5"},
};

// Only signer1 comes from the cms directory; every other signer named in the table comes from sae.
std::string signerPath(const Sign& s) {
  return std::string(s.signer) == "signer1" ? kCms + s.signer : kSae + s.signer;
}

// Every sign row is crossed with every cipher row, 30 pairs in all. Each message is checked part
// by part and then opened back to the same data.
TEST(SignedAndEnvelopedData, RoundTripsOverEverySignAndCipherChoice) {
  Ctx ctx;
  Bytes data = qlttest::pseudoRandom(26, 1000);
  for (const auto& s : kSigns) {
    for (const auto& c : kCiphers) {
      SCOPED_TRACE(std::to_string(s.signAlg) + "/" + s.signer + " " + std::to_string(c.encAlg));
      Made m = make(ctx, s.signAlg, c.encAlg, data, signerPath(s));
      ASSERT_EQ(m.rc, 0) << lastError(ctx).trace;
      Parts p;
      split(m.der, p);
      // The outer version must be 1 and the recipient version 0 for messages made by the
      // interface.
      EXPECT_EQ(p.sae.getVersion(), 1);
      EXPECT_EQ(p.recipient.getVersion(), 0);
      EXPECT_STREQ(p.signer.getDigestAlgorithm(), s.digestOid);
      EXPECT_STREQ(p.signer.getDigestEncryptionAlgorithm(), s.signatureOid);
      EXPECT_EQ(p.cipherOid, c.oid);
      EXPECT_EQ(p.iv.getOctetLength(), c.ivBytes);
      Made back = open(ctx, m.der);
      ASSERT_EQ(back.rc, 0) << lastError(ctx).trace;
      EXPECT_EQ(hex(back.der), hex(data));
    }
  }
}

// openssl takes the message apart: the content key comes out of the
// recipient's key block, the content and the signature decrypt under it
// with the IV of the parameters, and the signature opens with the signer's
// public key to the DigestInfo of the content.
TEST(SignedAndEnvelopedData, OpensslReadsEveryPart) {
  // Each cipher is used with SHA-256 signing (1113), matching the -sha256 check below.
  Ctx ctx;
  Bytes data = qlttest::pseudoRandom(7, 333);
  for (const auto& c : kCiphers) {
    SCOPED_TRACE(c.opensslName);
    Made m = make(ctx, 1113, c.encAlg, data);
    ASSERT_EQ(m.rc, 0) << lastError(ctx).trace;
    std::string msg = tempPath("sae_msg.der");
    writeFile(msg, m.der);
    std::string shape = run("openssl asn1parse -inform DER -in " + msg);
    EXPECT_NE(shape.find(":pkcs7-signedAndEnvelopedData"), std::string::npos) << shape;
    // The INTEGER 01 in the asn1parse output is the structure's version.
    EXPECT_NE(shape.find("INTEGER           :01"), std::string::npos) << shape;
    Parts p;
    split(m.der, p);
    std::string ek = tempPath("sae_ek"), ct = tempPath("sae_ct"), ed = tempPath("sae_ed"),
                sig = tempPath("sae_sig"), in = tempPath("sae_in");
    writeFile(ek, bytes(p.recipient.getEncryptedKey()));
    writeFile(ct, bytes(p.encryptedContent));
    writeFile(ed, bytes(p.signer.getEncryptedDigest()));
    writeFile(in, data);
    std::string rawKey = run("openssl pkeyutl -decrypt -inkey " + kSae + "km1.key -in " + ek);
    std::string key = hex(Bytes(rawKey.begin(), rawKey.end()));
    // The hex length doubles the key length: 48 characters for the 24-octet 3DES key, 32 for the
    // 16-octet SEED and ARIA keys.
    EXPECT_EQ(key.size(), c.encAlg == 1012 ? 48u : 32u);
    std::string enc = "openssl enc -d -" + std::string(c.opensslName) +
                      " -provider legacy -provider default -K " + key;
    // Only the CBC ciphers take the IV; the ECB ones are run without it.
    if (c.encAlg == 1012 || c.encAlg == 1022 || c.encAlg == 1042) enc += " -iv " + hex(bytes(p.iv));
    std::string plain = run(enc + " -in " + ct);
    EXPECT_EQ(hex(Bytes(plain.begin(), plain.end())), hex(data));
    // The encrypted digest decrypts under the same content key and cipher, and the result is the
    // raw RSA signature that dgst -verify then checks against the data.
    run(enc + " -in " + ed + " -out " + sig);
    std::string pub = tempPath("sae_pub.pem");
    run("openssl x509 -in " + kCms + "signer1.pem -pubkey -noout > " + pub);
    std::string verdict = run("openssl dgst -sha256 -verify " + pub + " -signature " + sig + " " + in);
    EXPECT_NE(verdict.find("Verified OK"), std::string::npos) << verdict;
    for (const auto& f : {msg, ek, ct, ed, sig, in, pub}) unlink(f.c_str());
  }
}

// Two messages from the same data and settings, for each of the three CBC codes in the cipher
// table.
TEST(SignedAndEnvelopedData, EveryMessageDrawsItsOwnIv) {
  Ctx ctx;
  Bytes data(40, 'x');
  for (int encAlg : {1012, 1022, 1042}) {
    Made a = make(ctx, 1113, encAlg, data), b = make(ctx, 1113, encAlg, data);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    Parts pa, pb;
    split(a.der, pa);
    split(b.der, pb);
    // A fixed IV would repeat across messages; differing IVs and ciphertexts show that each
    // message draws new values.
    EXPECT_NE(hex(bytes(pa.iv)), hex(bytes(pb.iv))) << encAlg;
    EXPECT_NE(hex(bytes(pa.encryptedContent)), hex(bytes(pb.encryptedContent))) << encAlg;
  }
}

// Every altered message fails and hands out nothing; the signer is found
// by issuer and serial number wherever it stands in the certificate set.
TEST(SignedAndEnvelopedData, TamperedMessagesFailWithNoOutput) {
  Ctx ctx;
  Bytes data = qlttest::pseudoRandom(3, 200);
  Made m = make(ctx, 1113, 1022, data);
  ASSERT_EQ(m.rc, 0);
  Bytes signer1 = file(kCms + "signer1.der"), signer2 = file(kCms + "signer2.der");
  // Replaces the certificate set of a fresh copy of the good message with the given certificates,
  // in the given order, and re-encodes it.
  auto withCertificates = [&](std::vector<Bytes> certs) {
    Parts p;
    split(m.der, p);
    ExtendedCertificatesAndCertificates set;
    for (auto& c : certs) {
      OctetArray o = octets(c);
      set.setExtendedCertificatesAndCertificates(o);
    }
    p.sae.setCertificates(set.doASNEncoding());
    return rebuild(p.sae);
  };
  // The signer's certificate after another opens; the signer named as one
  // whose certificate is not the one that signed does not.
  Made second = open(ctx, withCertificates({signer2, signer1}));
  EXPECT_EQ(second.rc, 0) << lastError(ctx).trace;
  EXPECT_EQ(hex(second.der), hex(data));

  // Flips the lowest bit of one octet in a copy of the good message.
  auto flip = [&](size_t at) {
    Bytes b = m.der;
    b[at] ^= 0x01;
    return b;
  };
  // Offset of the first occurrence of the part's octets in the whole message. A part that is not
  // found fails the EXPECT.
  auto offsetOf = [&](const OctetArray& part) {
    Bytes p = bytes(part);
    auto it = std::search(m.der.begin(), m.der.end(), p.begin(), p.end());
    EXPECT_NE(it, m.der.end());
    return size_t(it - m.der.begin());
  };
  Parts p;
  split(m.der, p);
  // A message whose SignerInfo names signer2 and whose set holds only signer2's certificate, while
  // the signature is still signer1's. Verification must therefore fail even though the named
  // certificate is present.
  Bytes foreign;
  {
    // SignerInfo names signer2, whose certificate alone the set carries.
    Parts q;
    split(m.der, q);
    Bytes issuerSerial;
    {
      // A real signer2 message supplies a correctly encoded issuer and serial number to copy.
      Made other = make(ctx, 1113, 1022, data, kCms + "signer2");
      ASSERT_EQ(other.rc, 0);
      Parts o;
      split(other.der, o);
      issuerSerial = bytes(o.signer.getIssuerAndSerialNumber());
    }
    OctetArray ias = octets(issuerSerial);
    q.signer.setIssuerAndSerialNumber(ias);
    SignerInfos sis;
    sis.setSignerInfos(q.signer.doASNEncoding());
    q.sae.setSignerInfos(sis.doASNEncoding());
    ExtendedCertificatesAndCertificates set;
    OctetArray s2 = octets(signer2);
    set.setExtendedCertificatesAndCertificates(s2);
    q.sae.setCertificates(set.doASNEncoding());
    foreign = rebuild(q.sae);
  }
  // A code of 0 accepts any nonzero return; otherwise the exact code is required.
  struct Case {
    const char* what;
    Bytes message;
    std::string recipient;
    int code;  // 0: any failure
  } cases[] = {
      {"encrypted content", flip(offsetOf(p.encryptedContent) + 5), kSae + "km1", 0},
      {"last content block", flip(offsetOf(p.encryptedContent) + size_t(p.encryptedContent.getOctetLength()) - 20),
       kSae + "km1", 0},
      {"encrypted digest", flip(offsetOf(p.signer.getEncryptedDigest()) + 7), kSae + "km1", 0},
      {"encrypted key", flip(offsetOf(p.recipient.getEncryptedKey()) + 9), kSae + "km1", 0},
      {"IV", flip(offsetOf(p.iv) + 1), kSae + "km1", 0},
      {"swapped certificate", withCertificates({signer2}), kSae + "km1", 3318},
      {"foreign signer", foreign, kSae + "km1", 0},
      {"wrong recipient key", m.der, kSae + "km2", 0},
  };
  // With 200 octets of data under SEED-CBC, the ciphertext is 208 octets. The "last content block"
  // flip at offset 188 lies in the second-to-last block, so it garbles that block and also flips
  // plaintext octet 204, which lies inside the padding.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Made r = open(ctx, c.message, c.recipient);
    EXPECT_NE(r.rc, 0);
    if (c.code != 0) {
      EXPECT_EQ(r.rc, c.code);
    }
    EXPECT_TRUE(r.der.empty());
    // Every failure, whatever its cause, reports the same message.
    EXPECT_EQ(lastError(ctx).message, "failed to decrypt SignedAndEnvelopedData");
  }
}

// The signer's certificate is the one with the SignerInfo's issuer and
// serial number, both compared whole: certificates that carry the signer's
// own key but differ in the issuer, or whose serial number only begins
// with the signer's, are not taken for it.
TEST(SignedAndEnvelopedData, SignerMatchedByWholeIssuerAndSerial) {
  // One good SHA-256, SEED-CBC message; each case swaps in a single decoy certificate.
  Ctx ctx;
  Bytes data = qlttest::pseudoRandom(5, 64);
  Made m = make(ctx, 1113, 1022, data);
  ASSERT_EQ(m.rc, 0);
  // A self-signed certificate on signer1's own key, so its issuer equals the given subject and its
  // key would verify the signature.
  auto decoy = [&](const std::string& subject, const std::string& serial) {
    std::string out = tempPath("sae_decoy.der");
    run("openssl req -x509 -new -key " + kCms + "signer1.key -subj \"" + subject + "\" -set_serial " +
        serial + " -days 1 -outform DER -out " + out);
    Bytes b = readFile(out);
    unlink(out.c_str());
    EXPECT_FALSE(b.empty());
    return b;
  };
  // The first case expects success with this subject and serial 0x7F01, so these must match
  // signer1's issuer and serial number.
  const std::string root = "/C=KR/O=Quellon Test/CN=Quellon Test Root";
  auto withCertificate = [&](const Bytes& cert) {
    Parts p;
    split(m.der, p);
    ExtendedCertificatesAndCertificates set;
    OctetArray o = octets(cert);
    set.setExtendedCertificatesAndCertificates(o);
    p.sae.setCertificates(set.doASNEncoding());
    return rebuild(p.sae);
  };
  struct Case {
    const char* what;
    Bytes certificate;
    int code;
  } cases[] = {
      {"same issuer and serial", decoy(root, "0x7F01"), 0},
      {"other issuer", decoy("/C=KR/O=Quellon Test/CN=Another Root", "0x7F01"), 3318},
      {"longer serial", decoy(root, "0x7F0102"), 3318},
      {"shorter serial", decoy(root, "0x7F"), 3318},
  };
  // The longer serial 0x7F0102 starts with the signer's octets, and the shorter 0x7F is their
  // prefix. Both must be refused with 3318, which only a whole-value comparison gives.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Made r = open(ctx, withCertificate(c.certificate));
    EXPECT_EQ(r.rc, c.code) << lastError(ctx).trace;
    // A refused message must hand out nothing, so the expected hex is empty.
    EXPECT_EQ(hex(r.der), c.code == 0 ? hex(data) : "");
  }
}

// A key block that does not open gives a random key of the cipher's
// length, a new one each time: the content then fails as under a wrong key.
TEST(SignedAndEnvelopedData, BadKeyBlockGivesARandomKey) {
  Bytes der = rsaKeyDer(kSae + "km1.key");
  OctetArray key = octets(der);
  // 256 octets of 0x5A are not a block that the recipient key decrypts properly, yet the call
  // still returns 0 with a 16-octet key.
  Bytes block(256, 0x5A);
  OctetArray bad = octets(block), k1, k2;
  ASSERT_EQ(qlenvelope::unwrapContentKey(512, 31, key, bad, 16, &k1), 0);
  ASSERT_EQ(qlenvelope::unwrapContentKey(512, 31, key, bad, 16, &k2), 0);
  EXPECT_EQ(k1.getOctetLength(), 16);
  // Two calls with the same bad block give different keys, so the key is freshly random and not
  // derived from the block.
  EXPECT_NE(hex(bytes(k1)), hex(bytes(k2)));
  // A good block of another length than the cipher's is no key either.
  Bytes key24(24, 7);
  std::string kf = tempPath("sae_k24"), wrapped = tempPath("sae_w24");
  writeFile(kf, key24);
  // -certin encrypts to the public key in km1's certificate, giving a properly wrapped 24-octet
  // key.
  run("openssl pkeyutl -encrypt -certin -inkey " + kSae + "km1.pem -in " + kf + " -out " + wrapped);
  OctetArray good = octets(readFile(wrapped)), k3, k4;
  ASSERT_EQ(qlenvelope::unwrapContentKey(512, 31, key, good, 24, &k3), 0);
  EXPECT_EQ(hex(bytes(k3)), hex(key24));
  // The same good block asked for 16 octets must not give the first 16 octets of the real key; a
  // length mismatch is treated like a bad block.
  ASSERT_EQ(qlenvelope::unwrapContentKey(512, 31, key, good, 16, &k4), 0);
  EXPECT_NE(hex(bytes(k4)), hex(Bytes(key24.begin(), key24.begin() + 16)));
  unlink(kf.c_str());
  unlink(wrapped.c_str());
}

// Each row expects a code and the last-error message. Unsupported cipher and sign codes give 3423;
// signer2 as the recipient gives 3066; the noku recipient fixture gives -1.
TEST(SignedAndEnvelopedData, InterfaceRefusals) {
  Ctx ctx;
  Bytes data(10, 'd');
  struct Case {
    int signAlg, encAlg;
    std::string signer, recipient;
    int code;
    const char* message;
  } cases[] = {
      {1113, 1032, kCms + "signer1", kSae + "km1", 3423, "not support encrypt algorithm"},
      {1111, 1022, kCms + "signer1", kSae + "km1", 3423, "not support sign algorithm"},
      {702, 1022, kCms + "signer1", kSae + "km1", 3423, "not support sign algorithm"},
      {707, 1022, kCms + "signer1", kSae + "km1", 3423, "not support sign algorithm"},
      {1113, 1022, kCms + "signer1", kCms + "signer2", 3066, "failed to generate signedAndEnvelopedData"},
      {1113, 1022, kCms + "signer1", kSae + "noku", -1, "failed to generate signedAndEnvelopedData"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.signAlg) + " " + std::to_string(c.encAlg) + " " + c.recipient);
    Made m = make(ctx, c.signAlg, c.encAlg, data, c.signer, c.recipient);
    EXPECT_EQ(m.rc, c.code);
    EXPECT_EQ(lastError(ctx).message, c.message);
  }
  // 1100 with a signer certificate that does not decode.
  Bytes junk(30, 0x30), enc = file(kSae + "km1.der"), key = file(kCms + "signer1.keyfile");
  Bytes pass(kPass.begin(), kPass.end());
  void* out = nullptr;
  unsigned int outLen = 0;
  EXPECT_EQ(QLT_CMS_SignedAndEnvelopedData(ctx, 1100, 1022, enc.data(), int(enc.size()), pass.data(),
                                           int(pass.size()), junk.data(), int(junk.size()), key.data(),
                                           int(key.size()), data.data(), int(data.size()), &out, &outLen),
            3423);
  EXPECT_EQ(lastError(ctx).message, "not support sign algorithm");
  // A null context is refused with 1001 before any other input is looked at.
  EXPECT_EQ(QLT_CMS_SignedAndEnvelopedData(nullptr, 1113, 1022, enc.data(), int(enc.size()), pass.data(),
                                           int(pass.size()), junk.data(), int(junk.size()), key.data(),
                                           int(key.size()), data.data(), int(data.size()), &out, &outLen),
            1001);
  // A null recipient certificate with a nonzero length gives 1008.
  EXPECT_EQ(QLT_CMS_SignedAndEnvelopedData(ctx, 1113, 1022, nullptr, 3, pass.data(), int(pass.size()),
                                           junk.data(), int(junk.size()), key.data(), int(key.size()),
                                           data.data(), int(data.size()), &out, &outLen),
            1008);
  EXPECT_EQ(lastError(ctx).message, "invalid input encrypt certificate");
  Bytes wrong{'x', 'y'};
  // A wrong passphrase for the signer's key file gives 3101, and no output buffer is handed out.
  EXPECT_EQ(QLT_CMS_SignedAndEnvelopedData(ctx, 1113, 1022, enc.data(), int(enc.size()), wrong.data(),
                                           int(wrong.size()), junk.data(), int(junk.size()), key.data(),
                                           int(key.size()), data.data(), int(data.size()), &out, &outLen),
            3101);
  EXPECT_EQ(out, nullptr);
  // Opening: a certificate of any bytes is taken; inputs are checked in order.
  Made m = make(ctx, 1113, 1022, data);
  ASSERT_EQ(m.rc, 0);
  Bytes rkey = file(kSae + "km1.keyfile");
  // One octet of junk is accepted as the certificate, which shows its content is not parsed when
  // opening.
  EXPECT_EQ(QLT_CMS_DecSignedAndEnvelopedData(ctx, m.der.data(), int(m.der.size()), pass.data(), int(pass.size()),
                                              junk.data(), 1, rkey.data(), int(rkey.size()), &out, &outLen),
            0);
  QLT_API_Free(&out);
  // A null certificate of length 0 is still refused with 1008.
  EXPECT_EQ(QLT_CMS_DecSignedAndEnvelopedData(ctx, m.der.data(), int(m.der.size()), pass.data(), int(pass.size()),
                                              nullptr, 0, rkey.data(), int(rkey.size()), &out, &outLen),
            1008);
  EXPECT_EQ(lastError(ctx).message, "invalid input certificate");
  // The certificate passes its check here, so the wrong passphrase is what fails, with 3101.
  EXPECT_EQ(QLT_CMS_DecSignedAndEnvelopedData(ctx, m.der.data(), int(m.der.size()), wrong.data(),
                                              int(wrong.size()), junk.data(), 1, rkey.data(), int(rkey.size()),
                                              &out, &outLen),
            3101);
  EXPECT_EQ(lastError(ctx).message, "failed to decrypt private key");
}

// The engine on its own: version, digests without an RSA signature OID,
// one recipient and one signer only.
TEST(SignedAndEnvelopedData, EngineRefusals) {
  // The engine takes the signer key as PKCS#1 DER, not as a passphrase-protected key file.
  Bytes signerKey = rsaKeyDer(kCms + "signer1.key");
  OctetArray content = octets(Bytes(5, 'c')), key = octets(Bytes(16, 1)), priv = octets(signerKey);
  OctetArray signer = octets(file(kCms + "signer1.der")), recipient = octets(file(kSae + "km1.der"));
  struct Case {
    int version;
    const char* digest;
    const char* cipher;
    int code;
  } cases[] = {
      {0, "2.16.840.1.101.3.4.2.1", "1.2.410.200004.1.4", 3430},
      {2, "2.16.840.1.101.3.4.2.1", "1.2.410.200004.1.4", 3430},
      {1, "1.2.840.113549.2.5", "1.2.410.200004.1.4", 3411},   // MD5
      {1, "1.2.410.200004.1.3", "1.2.410.200004.1.4", 3411},   // HAS-160
      {1, "2.16.840.1.101.3.4.2.1", "1.2.3.4", 3410},
  };
  // Versions 0 and 2 give 3430. MD5, and an OID the cipher table lists for seed-ecb, both give
  // 3411 as digests. An unknown cipher OID gives 3410.
  for (const auto& c : cases) {
    CtSignedAndEnvelopedData e;
    OctetArray out;
    EXPECT_EQ(e.makeSignedAndEnvelopedData(c.version, content, key, c.cipher, c.digest,
                                           "1.2.840.113549.1.1.1", priv, signer, recipient, &out),
              c.code)
        << c.digest;
    // A refused make leaves the output empty.
    EXPECT_EQ(out.getOctetLength(), 0);
  }
  // Two recipients, two signers.
  CtSignedAndEnvelopedData e;
  OctetArray msg;
  // A valid message built by the engine, which is then altered below.
  ASSERT_EQ(e.makeSignedAndEnvelopedData(1, content, key, "1.2.410.200004.1.4", "2.16.840.1.101.3.4.2.1",
                                         "1.2.840.113549.1.1.1", priv, signer, recipient, &msg),
            0);
  Bytes recipientKey = rsaKeyDer(kSae + "km1.key");
  OctetArray rpriv = octets(recipientKey);
  {
    Parts p;
    split(bytes(msg), p);
    RecipientInfos two;
    OctetArray& one = p.recipient.doASNEncoding();
    // The same RecipientInfo added twice: the engine accepts only one recipient and answers 3329.
    two.setRecipientInfos(one);
    two.setRecipientInfos(one);
    p.sae.setRecipientInfos(two.doASNEncoding());
    OctetArray changed = octets(rebuild(p.sae)), plain, cert;
    CtSignedAndEnvelopedData d;
    EXPECT_EQ(d.VerifyAndDecryptData(changed, rpriv, &plain, &cert), 3329);
  }
  {
    Parts p;
    split(bytes(msg), p);
    SignerInfos two;
    OctetArray& one = p.signer.doASNEncoding();
    two.setSignerInfos(one);
    two.setSignerInfos(one);
    p.sae.setSignerInfos(two.doASNEncoding());
    OctetArray changed = octets(rebuild(p.sae)), plain, cert;
    CtSignedAndEnvelopedData d;
    // A doubled SignerInfo gives 3331 and no plaintext, although the single signature itself is
    // valid.
    EXPECT_EQ(d.VerifyAndDecryptData(changed, rpriv, &plain, &cert), 3331);
    EXPECT_EQ(plain.getOctetLength(), 0);
  }
  // The bare form opens too and hands out the signer certificate.
  Parts p;
  split(bytes(msg), p);
  // The SignedAndEnvelopedData encoding without its ContentInfo wrapper.
  OctetArray bare(p.sae.doASNEncoding()), plain, cert;
  CtSignedAndEnvelopedData d;
  ASSERT_EQ(d.VerifyAndDecryptData(bare, rpriv, &plain, &cert), 0);
  EXPECT_EQ(hex(bytes(plain)), hex(Bytes(5, 'c')));
  // The certificate handed out is the full DER of signer1's certificate.
  EXPECT_EQ(hex(bytes(cert)), hex(file(kCms + "signer1.der")));
}

TEST(SignedAndEnvelopedDataStructure, OptionalSetsDecodeAndEncodeAgain) {
  // Writes a one-octet length, so it is used only for content under 128 octets.
  auto tlv = [](unsigned char tag, Bytes c) {
    Bytes out(2 + c.size());
    out[0] = tag;
    out[1] = (unsigned char)c.size();
    std::copy(c.begin(), c.end(), out.begin() + 2);
    return out;
  };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Minimal members: version 1, empty SETs, and a content-info SEQUENCE holding a one-octet OID.
  Bytes version{0x02, 0x01, 0x01}, ris = tlv(0x31, {}), das = tlv(0x31, {}),
        eci = tlv(0x30, {0x06, 0x01, 0x2A}), sis = tlv(0x31, {});
  // The [0] and [1] elements each wrap a small SEQUENCE, so the stored SET content can be checked
  // after re-tagging.
  Bytes certs = tlv(0xA0, tlv(0x30, {0x05, 0x00})), crls = tlv(0xA1, tlv(0x30, {0x01, 0x01, 0x00}));
  struct Case {
    Bytes der;
    int code;
    bool certs, crls;
  } cases[] = {
      {tlv(0x30, cat({version, ris, das, eci, certs, crls, sis})), 0, true, true},
      {tlv(0x30, cat({version, ris, das, eci, crls, certs, sis})), 0, true, true},
      {tlv(0x30, cat({version, ris, das, eci, crls, sis})), 0, false, true},
      {tlv(0x30, cat({version, ris, das, eci, sis})), 0, false, false},
      {tlv(0x30, cat({version, ris, das, eci, tlv(0xA2, {}), sis})), 3113, false, false},
      {tlv(0x30, cat({version, ris, das, eci, certs, certs, sis})), 3113, false, false},
      {tlv(0x30, cat({version, ris, das, eci})), 3114, false, false},
  };
  // The cases cover both optional orders, either one alone, none, an [2] tag, a doubled [0], and
  // too few elements.
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.der));
    SignedAndEnvelopedData s;
    OctetArray in = octets(c.der);
    ASSERT_EQ(s.doASNDecoding(in), c.code);
    if (c.code != 0) continue;
    EXPECT_EQ(s.getCertificatesPresent(), c.certs);
    EXPECT_EQ(s.getCrlsPresent(), c.crls);
    if (c.certs) {
      // The stored certificates carry the universal SET tag, not the [0] tag they had in the
      // input.
      EXPECT_EQ(s.getCertificates().getOctetValue()[0], 0x31);
    }
    EXPECT_EQ(hex(bytes(s.getSignerInfos())), hex(sis));
    // Certificates are written before crls whatever the input order.
    if (&c != &cases[1]) {
      EXPECT_EQ(hex(bytes(s.doASNEncoding())), hex(c.der));
    }
  }
}

}  // namespace

namespace {

// The engine's trace as text, for failure messages.
std::string traceOf(CToolkitBase& engine) {
  // getDebugMsg can give a null pointer; it becomes an empty string.
  TraceText t = engine.getDebugMsg();
  return t.c_str() ? t.c_str() : "";
}

// openssl's RSASSA-PKCS1-v1_5 signature over the DigestInfo of data.
Bytes opensslSignature(const std::string& keyPem, const Bytes& data, const char* digest) {
  std::string in = tempPath("sae_md_in.bin"), sig = tempPath("sae_md.sig");
  writeFile(in, data);
  // dgst -binary writes the bare digest. pkeyutl with the digest option then signs it with PKCS#1
  // v1.5 padding over its DigestInfo, as a signature made elsewhere would be.
  run(std::string("openssl dgst -") + digest + " -binary " + in + " > " + in + ".md && openssl pkeyutl -sign -inkey " +
      keyPem + " -pkeyopt digest:" + digest + " -in " + in + ".md -out " + sig);
  Bytes b = readFile(sig);
  ::unlink(in.c_str());
  ::unlink((in + ".md").c_str());
  ::unlink(sig.c_str());
  return b;
}

}  // namespace

// The forms around a signature or a content-encryption key held elsewhere
// take the same road as the key-file forms: a message made around an
// openssl signature opens with the recipient's key, and one made by the
// interface opens with the content key openssl recovers from it.
TEST(SignedAndEnvelopedData, SignatureAndContentKeyFormsRoundTrip) {
  Ctx ctx;
  const Bytes data = qlttest::pseudoRandom(7, 300);
  const char kSha1[] = "1.3.14.3.2.26";
  CtSignedAndEnvelopedData engine;

  // SHA-1 DigestInfo: the fixed prefix and Python's digest.
  OctetArray in = octets(data), info;
  // makeMessageDigestInfo always uses SHA-1 here, which the fixed prefix below expects.
  ASSERT_EQ(engine.makeMessageDigestInfo(in, &info), 0);
  std::string f = tempPath("sae_data.bin");
  writeFile(f, data);
  // Python computes SHA-1 on its own; print adds a newline, so only the first 40 hex characters
  // are compared.
  std::string sha1 = run(std::string(QUELLON_PYTHON) + " -c \"import hashlib,sys; print(hashlib.sha1(open('" + f +
                         "','rb').read()).hexdigest())\"");
  ::unlink(f.c_str());
  EXPECT_EQ(hex(bytes(info)), "3021300906052b0e03021a05000414" + sha1.substr(0, 40));

  // A message around openssl's signature, opened by the landed path.
  Bytes signature = opensslSignature(kCms + "signer1.key", data, "sha1");
  ASSERT_FALSE(signature.empty());
  for (const Cipher& c : kCiphers) {
    SCOPED_TRACE(c.opensslName);
    // A content key of the cipher's length: 24 octets for 3DES, 16 for the others.
    OctetArray content = octets(data), key = octets(qlttest::pseudoRandom(c.encAlg, c.encAlg == 1012 ? 24 : 16));
    OctetArray sig = octets(signature), signer = octets(file(kCms + "signer1.der")),
               recipient = octets(file(kSae + "km1.der")), message;
    CtSignedAndEnvelopedData maker;
    // The ready-made signature is placed in the message as is. The SHA-1 digest OID and
    // rsaEncryption must lead to sha1WithRSA as the signature OID.
    ASSERT_EQ(maker.makeSignedAndEnvelopedDataByEncryptedMD(1, content, key, c.oid, kSha1, "1.2.840.113549.1.1.1",
                                                            sig, signer, recipient, &message),
              0)
        << traceOf(maker);
    Parts p;
    split(bytes(message), p);
    // This form writes recipient version 1, unlike the 0 from the interface path.
    EXPECT_EQ(p.recipient.getVersion(), 1);
    EXPECT_STREQ(p.signer.getDigestEncryptionAlgorithm(), "1.2.840.113549.1.1.5");
    Made opened = open(ctx, bytes(message));
    ASSERT_EQ(opened.rc, 0) << lastError(ctx).trace;
    EXPECT_EQ(opened.der, data);
  }

  // The encrypted key handed out, opened by openssl, opens the message.
  Made m = make(ctx, 1113, 1022, data);
  ASSERT_EQ(m.rc, 0) << lastError(ctx).trace;
  OctetArray message = octets(m.der), encryptedKey;
  // Hands out only the recipient's encrypted content key, which openssl then decrypts with km1's
  // private key.
  ASSERT_EQ(engine.ParsingSignedAndEnvelopedData(message, &encryptedKey), 0);
  std::string ek = tempPath("sae_ek.bin");
  writeFile(ek, bytes(encryptedKey));
  std::string cek = run("openssl pkeyutl -decrypt -inkey " + kSae + "km1.key -in " + ek);
  ::unlink(ek.c_str());
  // SEED-CBC (1022) uses a 16-octet key.
  ASSERT_EQ(cek.size(), 16u);
  OctetArray contentKey(reinterpret_cast<const unsigned char*>(cek.data()), int(cek.size())), content, signerCert;
  // Opening with the content key alone still verifies the signature and returns both the content
  // and the signer's certificate.
  ASSERT_EQ(engine.VerifyAndDecryptDataByCEKey(message, contentKey, &content, &signerCert), 0) << traceOf(engine);
  EXPECT_EQ(bytes(content), data);
  EXPECT_EQ(bytes(signerCert), file(kCms + "signer1.der"));

  // A wrong key or a key of the wrong length opens nothing: the right key
  // with a byte more is refused, not cut to the cipher's length.
  const std::string longer = cek + "X";
  // A random 16-octet key, a 15-octet key, and the right key with one octet added.
  const Bytes keys[] = {qlttest::pseudoRandom(16, 16), qlttest::pseudoRandom(15, 15),
                        Bytes(longer.begin(), longer.end())};
  for (const Bytes& k : keys) {
    OctetArray wrong = octets(k), none, noCert;
    CtSignedAndEnvelopedData e;
    int rc = e.VerifyAndDecryptDataByCEKey(message, wrong, &none, &noCert);
    EXPECT_NE(rc, 0) << k.size();
    // Lengths other than the cipher's are refused with 3410 before decryption; the wrong 16-octet
    // key may fail with any code.
    if (k.size() != 16) {
      EXPECT_EQ(rc, 3410) << k.size();
    }
    EXPECT_EQ(none.getOctetLength(), 0);
    EXPECT_EQ(noCert.getOctetLength(), 0);
  }

  // An IV that is not the cipher's length is refused before it is used.
  Parts p;
  split(m.der, p);
  // SEED expects 16 octets, so an 8-octet and a 17-octet IV are both wrong. They are written into
  // a new encryptedContentInfo with the original ciphertext.
  for (int ivLength : {8, 17}) {
    OctetArray eci, cipherText(p.encryptedContent);
    Bytes iv = qlttest::pseudoRandom(ivLength, ivLength);
    qlenvelope::writeEncryptedContentInfo(1, p.cipherOid.c_str(), iv.data(), ivLength, cipherText, &eci);
    p.sae.setEncryptedContentInfo(eci);
    OctetArray changed = octets(rebuild(p.sae)), none;
    CtSignedAndEnvelopedData e;
    // A null certificate output is accepted, and the length check comes first.
    EXPECT_EQ(e.VerifyAndDecryptDataByCEKey(changed, contentKey, &none, nullptr), 3410) << ivLength;
    EXPECT_EQ(none.getOctetLength(), 0);
  }

  // Two recipients: no key is handed out.
  RecipientInfos two;
  // The same RecipientInfo twice. Parsing refuses with 3329, as opening does, and hands out no
  // key.
  two.setRecipientInfos(p.recipient.doASNEncoding());
  two.setRecipientInfos(p.recipient.doASNEncoding());
  Parts q;
  split(m.der, q);
  q.sae.setRecipientInfos(two.doASNEncoding());
  OctetArray twoRecipients = octets(rebuild(q.sae)), key;
  EXPECT_EQ(engine.ParsingSignedAndEnvelopedData(twoRecipients, &key), 3329);
  EXPECT_EQ(key.getOctetLength(), 0);

  // The given signature's digest must be one a reader can recompute.
  for (const char* digest : {static_cast<const char*>(nullptr), "", "sha1", "1.2.3"}) {
    // A null digest, an empty string, a digest name instead of an OID, and an unknown OID are each
    // refused with 3411, leaving no output.
    SCOPED_TRACE(digest ? digest : "null");
    OctetArray content = octets(data), key16 = octets(Bytes(16, 5)), sig = octets(signature),
               signer = octets(file(kCms + "signer1.der")), recipient = octets(file(kSae + "km1.der")), out;
    CtSignedAndEnvelopedData maker;
    EXPECT_EQ(maker.makeSignedAndEnvelopedDataByEncryptedMD(1, content, key16, kCiphers[0].oid, digest,
                                                            "1.2.840.113549.1.1.1", sig, signer, recipient, &out),
              3411);
    EXPECT_EQ(out.getOctetLength(), 0);
  }
}
