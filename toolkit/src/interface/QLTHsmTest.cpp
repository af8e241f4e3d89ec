// The HSM and certification-request families. Requests are signed by the
// openssl CLI over the request info we write and must pass
// `openssl req -verify` with the subject given; HSM values and tokens are
// built here by a short DER writer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "interface/QLTTestSupport.h"

namespace {

using namespace qlttest;

// Resolves a fixture name against QUELLON_SOURCE_DIR into the pkcs7 CMS test data folder, where
// the signer1.key and ecsigner.key PEM keys used below are read from.
std::string fixture(const std::string& name) {
  return std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/pkcs7/testdata/cms/" + name;
}

// ---- DER pieces (the writer is in QLTTestSupport.h) ----

Bytes seq(std::initializer_list<Bytes> parts) { return tlv(0x30, cat(parts)); }
// Raw bytes of a string with no tag or length, for use as the content of a tlv.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// An AlgorithmIdentifier with explicit NULL parameters, the 05 00 pair after the OID.
Bytes algorithm(const std::string& o) { return seq({oidDer(o), Bytes{0x05, 0x00}}); }
// One attribute wrapped in its own SET, so each call yields a single-valued RDN; tag picks the
// string type, 0x13 PrintableString for C and 0x0C UTF8String for the others here.
Bytes atv(const std::string& type, unsigned char tag, const std::string& value) {
  return tlv(0x31, seq({oidDer(type), tlv(tag, text(value))}));
}
// C=KR, O=x, OU=y, CN=z in DER order.
Bytes sampleName() {
  return seq({atv("2.5.4.6", 0x13, "KR"), atv("2.5.4.10", 0x0C, "x"), atv("2.5.4.11", 0x0C, "y"),
              atv("2.5.4.3", 0x0C, "z")});
}

// ---- results ----

struct Der {
  // Stays -1 until the toolkit call has run; bytes are filled only when rc is 0.
  int rc = -1;
  Bytes bytes;
};

// Calls QLT_HSM_PutSignerDN, checks the output with endsInTwoZeros and copies exactly len bytes on
// success; QLT_API_Free is called on every path, so the copy returned never points into the
// toolkit's buffer.
Der putSignerDN(_QLT_API_CTX* ctx, const char* dn) {
  Der r;
  unsigned char* out = nullptr;
  int len = 0;
  r.rc = QLT_HSM_PutSignerDN(ctx, dn, &out, &len);
  if (r.rc == 0) {
    EXPECT_TRUE(endsInTwoZeros(out, len));
    r.bytes.assign(out, out + len);
  }
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return r;
}

struct Text {
  int rc = -1;
  std::string text;
};

// Reads a DER Name back to text through QLT_HSM_GetSignerDN; the text is copied only when rc is 0,
// so a failed call leaves it empty.
Text getSignerDN(_QLT_API_CTX* ctx, const Bytes& der) {
  Text r;
  char* out = nullptr;
  r.rc = QLT_HSM_GetSignerDN(ctx, der.data(), int(der.size()), &out);
  if (r.rc == 0) r.text = out;
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return r;
}

// Builds a CertificationRequestInfo from raw public-key bytes, a DN text and a key type, with the
// same check, copy and free as putSignerDN.
Der requestInfo(_QLT_API_CTX* ctx, const Bytes& key, const char* dn, int keyType) {
  Der r;
  unsigned char* out = nullptr;
  int len = 0;
  r.rc = QLT_PKCS10_GenCertificationRequestInfo(ctx, key.data(), int(key.size()), dn, keyType, &out,
                                                &len);
  if (r.rc == 0) {
    EXPECT_TRUE(endsInTwoZeros(out, len));
    r.bytes.assign(out, out + len);
  }
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return r;
}

// Wraps an info and a signature made elsewhere into a full request under signAlg; unlike the info,
// this output is not checked with endsInTwoZeros.
Der request(_QLT_API_CTX* ctx, const Bytes& info, int signAlg, const Bytes& sig) {
  Der r;
  unsigned char* out = nullptr;
  int len = 0;
  r.rc = QLT_PKCS10_GenCertificationRequest(ctx, info.data(), int(info.size()), signAlg, sig.data(),
                                            int(sig.size()), &out, &len);
  if (r.rc == 0) r.bytes.assign(out, out + len);
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return r;
}

// Number of RDNs of a DER Name (each a SET at the top level).
int rdnCount(const Bytes& name) {
  // Skips the outer SEQUENCE header: a long-form length byte 0x8k adds k length bytes, so 30 81 9C
  // starts the first RDN at offset 3 while 30 4A starts it at 2. The walk expects a well-formed
  // Name with every header inside the buffer.
  size_t at = name[1] & 0x80 ? 2 + (name[1] & 0x7F) : 2;
  int n = 0;
  while (at < name.size()) {
    // Each RDN header is read the same way; a SET 31 0B moves at forward by 2 + 11 = 13 bytes, and
    // the loop stops once at reaches the end of the Name.
    size_t len = name[at + 1], hdr = 2;
    if (len & 0x80) {
      size_t k = len & 0x7F;
      len = 0;
      for (size_t i = 0; i < k; ++i) len = len * 256 + name[at + 2 + i];
      hdr = 2 + k;
    }
    at += hdr + len;
    ++n;
  }
  return n;
}

// True when needle occurs as one contiguous run of bytes inside hay; std::search treats an empty
// needle as found.
bool contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// ---- PKCS#10 ----

struct RequestCase {
  const char* key;      // fixture key (PEM)
  // Passed through to the info call; the rows pair 512 with the RSA fixture and 544 with the EC
  // fixture.
  int keyType;
  const char* digest;   // openssl dgst option
  // Signature algorithm code for the request call; each row pairs it with the digest option
  // openssl signs with.
  int signAlg;
};

// For each key and digest the toolkit writes the info, openssl signs those exact bytes, the
// toolkit wraps info and signature, and openssl must verify the result and print the subject as it
// was given.
TEST(Pkcs10Request, SignedByOpensslVerifiesWithTheSubjectGiven) {
  const RequestCase cases[] = {
      {"signer1.key", 512, "-sha256", 604},
      {"signer1.key", 512, "-sha384", 605},
      {"ecsigner.key", 544, "-sha256", 734},
      {"ecsigner.key", 544, "-sha384", 735},
  };
  Ctx ctx;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.signAlg));
    std::string key = fixture(c.key);
    // The 512 rows take the bare PKCS#1 RSAPublicKey that `openssl rsa -RSAPublicKey_out` prints,
    // the 544 rows the whole SubjectPublicKeyInfo from `openssl pkey -pubout`.
    std::string pubOut = c.keyType == 512
                             ? run("openssl rsa -in " + key + " -RSAPublicKey_out -outform DER 2>/dev/null")
                             : run("openssl pkey -in " + key + " -pubout -outform DER");
    Bytes pub(pubOut.begin(), pubOut.end());
    Der info = requestInfo(ctx, pub, "CN=a,OU=b,O=c,C=KR", c.keyType);
    ASSERT_EQ(info.rc, 0) << lastError(ctx).trace;
    // The key as given and the empty attribute set close the info.
    if (c.keyType == 544) {
      // Only the EC info is expected to carry the pkey output byte for byte; the RSA key is
      // checked in its wrapped form in RsaInfoWritesTheSubjectInReverseOrder.
      EXPECT_TRUE(contains(info.bytes, pub));
    }
    EXPECT_EQ(info.bytes[info.bytes.size() - 2], 0xA0);
    EXPECT_EQ(info.bytes[info.bytes.size() - 1], 0x00);
    std::string infoPath = tempPath("p10_info"), reqPath = tempPath("p10_req");
    writeFile(infoPath, info.bytes);
    // The signature is made over the file just written, so it covers the info bytes exactly as the
    // toolkit returned them.
    std::string sigOut = run("openssl dgst " + std::string(c.digest) + " -sign " + key + " " + infoPath);
    Der req = request(ctx, info.bytes, c.signAlg, Bytes(sigOut.begin(), sigOut.end()));
    ASSERT_EQ(req.rc, 0) << lastError(ctx).trace;
    writeFile(reqPath, req.bytes);
    // -nameopt RFC2253 prints the subject most specific first, which is why the expected line
    // matches the DN passed in.
    std::string verdict =
        run("openssl req -inform DER -in " + reqPath + " -verify -noout -subject -nameopt RFC2253 2>&1");
    EXPECT_NE(verdict.find("verify OK"), std::string::npos) << verdict;
    EXPECT_NE(verdict.find("subject=CN=a,OU=b,O=c,C=KR"), std::string::npos) << verdict;
    // The temporary files are removed only on a pass that reached here; a failed ASSERT above ends
    // the test first.
    unlink(infoPath.c_str());
    unlink(reqPath.c_str());
  }
}

// The subject text CN=a,OU=b,O=c,C=KR must come out in DER as C, O, OU, CN, right after the
// version INTEGER 0 (02 01 00).
TEST(Pkcs10Request, RsaInfoWritesTheSubjectInReverseOrder) {
  Ctx ctx;
  std::string pubOut = run("openssl rsa -in " + fixture("signer1.key") + " -RSAPublicKey_out -outform DER 2>/dev/null");
  Bytes pub(pubOut.begin(), pubOut.end());
  Der info = requestInfo(ctx, pub, "CN=a,OU=b,O=c,C=KR", 512);
  ASSERT_EQ(info.rc, 0);
  Bytes subject = seq({atv("2.5.4.6", 0x13, "KR"), atv("2.5.4.10", 0x0C, "c"),
                       atv("2.5.4.11", 0x0C, "b"), atv("2.5.4.3", 0x0C, "a")});
  Bytes head = cat({Bytes{0x02, 0x01, 0x00}, subject});
  ASSERT_GT(info.bytes.size(), 4 + head.size());
  // Offset 4 takes the outer SEQUENCE header to be 30 82 LL LL, a two-byte length; version and
  // subject must follow with nothing between.
  EXPECT_EQ(hex(Bytes(info.bytes.begin() + 4, info.bytes.begin() + 4 + long(head.size()))), hex(head));
  // SubjectPublicKeyInfo { rsaEncryption NULL, BIT STRING { 00 key } }
  Bytes spki = seq({algorithm("1.2.840.113549.1.1.1"), tlv(0x03, cat({Bytes{0x00}, pub}))});
  // The RSAPublicKey bytes must sit inside rsaEncryption with NULL parameters and a BIT STRING
  // whose first byte, 00, counts no unused bits.
  EXPECT_TRUE(contains(info.bytes, spki));
}

// Each refusal returns its code, leaves out NULL and sets the context's last error; key is a
// five-byte SEQUENCE holding INTEGER 1.
TEST(Pkcs10Request, RefusalsAndTheirMessages) {
  Ctx ctx;
  Bytes key{0x30, 0x03, 0x02, 0x01, 0x01};
  Bytes sig{1, 2, 3};
  unsigned char* out = nullptr;
  int len = 0;
  // A NULL context is refused with 1001 while every other argument is valid.
  EXPECT_EQ(QLT_PKCS10_GenCertificationRequestInfo(nullptr, key.data(), 5, "CN=a", 512, &out, &len), 1001);
  struct InfoCase {
    const unsigned char* key;
    int keyLen;
    const char* dn;
    int keyType;
    int code;
    const char* message;
  } infoCases[] = {
      {nullptr, 5, "CN=a", 512, 1008, "invalid input PublicKey"},
      {key.data(), 0, "CN=a", 512, 1008, "invalid input PublicKey"},
      {key.data(), -1, "CN=a", 512, 1008, "invalid input PublicKey"},
      {key.data(), 5, nullptr, 512, 1008, "invalid input SubjectDN"},
      {key.data(), 5, "CN=a", 510, 3670, "faild make CertificationRequestInfo"},
      {key.data(), 5, "CN=a", 515, 3670, "faild make CertificationRequestInfo"},
      {key.data(), 5, "CN=a", 546, 3670, "faild make CertificationRequestInfo"},
      // A part that would be passed over names another subject.
      {key.data(), 5, "CN=a,X=1", 512, 1008, "invalid input SubjectDN"},
      {key.data(), 5, "CN=a,C=K*R", 512, 1008, "invalid input SubjectDN"},
      {key.data(), 5, "CN=a,E=\xC8\xAB@x.kr", 512, 1008, "invalid input SubjectDN"},
  };
  for (const auto& c : infoCases) {
    SCOPED_TRACE(std::string(c.dn ? c.dn : "(null)") + " " + std::to_string(c.keyType));
    // out is reset on each pass so the NULL check below concerns this call alone.
    out = nullptr;
    EXPECT_EQ(QLT_PKCS10_GenCertificationRequestInfo(ctx, c.key, c.keyLen, c.dn, c.keyType, &out, &len),
              c.code);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(lastError(ctx).message, c.message);
    // The trace, unlike the message, must name the refusing function.
    EXPECT_NE(lastError(ctx).trace.find("QLT_PKCS10_GenCertificationRequestInfo"), std::string::npos);
  }
  struct RequestRefusal {
    const unsigned char* info;
    int infoLen;
    int signAlg;
    const unsigned char* sig;
    int sigLen;
    int code;
    const char* message;
  } requestCases[] = {
      {nullptr, 5, 604, sig.data(), 3, 1008, "invalid input CertificationRequestInfo"},
      {key.data(), 0, 604, sig.data(), 3, 1008, "invalid input CertificationRequestInfo"},
      {key.data(), 5, 604, nullptr, 3, 1008, "invalid input Signature"},
      {key.data(), 5, 604, sig.data(), -2, 1008, "invalid input Signature"},
      {key.data(), 5, 606, sig.data(), 3, 3670, "faild make CertificationRequest"},
      {key.data(), 5, 1112, sig.data(), 3, 3670, "faild make CertificationRequest"},
  };
  // Input faults give 1008 with a message naming the argument; signAlg 606 and 1112 with non-null
  // inputs give 3670.
  for (const auto& c : requestCases) {
    SCOPED_TRACE(c.message);
    out = nullptr;
    EXPECT_EQ(QLT_PKCS10_GenCertificationRequest(ctx, c.info, c.infoLen, c.signAlg, c.sig, c.sigLen, &out,
                                                 &len),
              c.code);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(lastError(ctx).message, c.message);
  }
}

// ---- signer names ----

// Text to DER and back: each part written whole or the call refused.
TEST(HsmSignerDN, TextToNameAndBack) {
  // Each DN goes through PutSignerDN; a refusal must carry "invalid input Value", and a success
  // must have the expected RDN count, read back to text and rebuild byte-identical DER from that
  // text.
  Ctx ctx;
  // Values of 99 and 100 characters; both cases expect code 0 and the value back in full.
  std::string v99(99, 'v'), v100(100, 'w');
  std::string ten, eleven;
  // Builds "OU=u0,...,OU=u9" for 10 RDNs and the same with ",OU=u10" added for 11; both cases
  // expect success.
  for (int i = 0; i < 11; ++i) {
    std::string part = "OU=u" + std::to_string(i);
    if (i < 10) ten += (i ? "," : "") + part;
    eleven += (i ? "," : "") + part;
  }
  struct Case {
    std::string dn;
    int code;
    int rdns;
    std::string back;  // GetSignerDN of the DER made
  } cases[] = {
      {"CN=a,OU=b,O=c,C=KR", 0, 4, "cn=a,ou=b,o=c,c=KR"},
      {"cn=z,ou=y,o=x,c=KR", 0, 4, "cn=z,ou=y,o=x,c=KR"},
      {"CN=a,,C=KR", 0, 2, "cn=a,c=KR"},
      {ten, 0, 10, ""},
      {eleven, 0, 11, ""},
      {"CN=" + v99 + ",C=KR", 0, 2, "cn=" + v99 + ",c=KR"},
      {"CN=" + v100 + ",C=KR", 0, 2, "cn=" + v100 + ",c=KR"},
      {"CN=a,T=boss,C=KR", 1008, 0, ""},
      {"CN=a, OU=b", 1008, 0, ""},
      {"C=K*R", 1008, 0, ""},
      {"CN=,C=KR", 1008, 0, ""},
      // IA5String values are seven-bit: local-code-page text is refused.
      {"CN=a,E=\xC8\xAB@x.kr", 1008, 0, ""},
      {"DC=\xC8\xAB,C=KR", 1008, 0, ""},
      {"CN=a,E=a@x.kr,DC=kr", 0, 3, "cn=a,e=a@x.kr,dc=kr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dn);
    Der der = putSignerDN(ctx, c.dn.c_str());
    ASSERT_EQ(der.rc, c.code);
    // Refused cases check only the message, since the code was already asserted.
    if (c.code != 0) {
      EXPECT_EQ(lastError(ctx).message, "invalid input Value");
      continue;
    }
    // For "CN=a,,C=KR" the empty part writes no RDN, so the count is 2.
    EXPECT_EQ(rdnCount(der.bytes), c.rdns);
    Text back = getSignerDN(ctx, der.bytes);
    ASSERT_EQ(back.rc, 0);
    // An empty expected text skips the exact comparison, as for the ten and eleven OU names, but
    // the round trip below still runs.
    if (!c.back.empty()) {
      EXPECT_EQ(back.text, c.back);
    }
    // The text read back makes the same DER again.
    Der again = putSignerDN(ctx, back.text.c_str());
    ASSERT_EQ(again.rc, 0);
    EXPECT_EQ(hex(again.bytes), hex(der.bytes));
  }
}

// GetSignerDN lists the RDNs from the last in DER to the first, with lowercase type names and
// values as stored, so sampleName's leading C=KR reads as a trailing "c=KR".
TEST(HsmSignerDN, NameOrderKoreanTextAndUnnamedTypes) {
  Ctx ctx;
  Text t = getSignerDN(ctx, sampleName());
  ASSERT_EQ(t.rc, 0);
  EXPECT_EQ(t.text, "cn=z,ou=y,o=x,c=KR");
  Der der = putSignerDN(ctx, t.text.c_str());
  ASSERT_EQ(der.rc, 0);
  // Putting that text back gives sampleName byte for byte, so the order reverses again on the way
  // in.
  EXPECT_EQ(hex(der.bytes), hex(sampleName()));
  // A Korean CN in the local code page (CP949) goes out as UTF-8.
  const char korean[] = "CN=\xC8\xAB\xB1\xE6\xB5\xBF,C=KR";
  der = putSignerDN(ctx, korean);
  ASSERT_EQ(der.rc, 0);
  // The CP949 bytes must appear as a UTF8String (tag 0x0C) with the given UTF-8 content, and read
  // back as the same CP949 bytes.
  EXPECT_TRUE(contains(der.bytes, tlv(0x0C, fromHex("ed998deab8b8eb8f99"))));
  t = getSignerDN(ctx, der.bytes);
  ASSERT_EQ(t.rc, 0);
  EXPECT_EQ(t.text, "cn=\xC8\xAB\xB1\xE6\xB5\xBF,c=KR");
  // A title between O and CN leaves an empty field; a multi-valued RDN
  // joins its values with "+".
  Bytes titled = seq({atv("2.5.4.6", 0x13, "KR"), atv("2.5.4.10", 0x0C, "x"),
                      atv("2.5.4.12", 0x0C, "boss"), atv("2.5.4.3", 0x0C, "z")});
  t = getSignerDN(ctx, titled);
  ASSERT_EQ(t.rc, 0);
  EXPECT_EQ(t.text, "cn=z,,o=x,c=KR");
  Bytes multi = seq({atv("2.5.4.6", 0x13, "KR"),
                     tlv(0x31, cat({seq({oidDer("2.5.4.3"), tlv(0x0C, text("z"))}),
                                    seq({oidDer("2.5.4.5"), tlv(0x13, text("123"))})}))});
  t = getSignerDN(ctx, multi);
  ASSERT_EQ(t.rc, 0);
  EXPECT_EQ(t.text, "cn=z+serialNumber=123,c=KR");
  // The ",," of an unnamed type is passed over on the way back.
  der = putSignerDN(ctx, "cn=z,,o=x,c=KR");
  ASSERT_EQ(der.rc, 0);
  // So a title is lost on a round trip: the four RDNs of the titled Name come back as three.
  EXPECT_EQ(rdnCount(der.bytes), 3);
  // No RDN: an empty text.
  t = getSignerDN(ctx, Bytes{0x30, 0x00});
  ASSERT_EQ(t.rc, 0);
  EXPECT_EQ(t.text, "");
}

// Nine OU values of 100 letters give a DN of 9 * 103 + 8 = 935 characters, and all of them must
// come back.
TEST(HsmSignerDN, LongNamesAreWrittenWhole) {
  Ctx ctx;
  std::string dn;
  for (int i = 0; i < 9; ++i) dn += (i ? "," : "") + std::string("OU=") + std::string(100, char('a' + i));
  Der der = putSignerDN(ctx, dn.c_str());
  ASSERT_EQ(der.rc, 0);
  Text t = getSignerDN(ctx, der.bytes);
  ASSERT_EQ(t.rc, 0);
  EXPECT_GT(t.text.size(), 511u);
  std::string lower = dn;
  // Only the "OU=" prefixes change case; the values are runs of the letters a to i and never hold
  // "OU=".
  for (size_t at = 0; (at = lower.find("OU=", at)) != std::string::npos;) lower.replace(at, 3, "ou=");
  EXPECT_EQ(t.text, lower);
}

TEST(HsmSignerDN, Refusals) {
  Ctx ctx;
  unsigned char* out = nullptr;
  int len = 0;
  char* dn = nullptr;
  // A NULL context gives 1001 on both calls.
  EXPECT_EQ(QLT_HSM_PutSignerDN(nullptr, "CN=a", &out, &len), 1001);
  EXPECT_EQ(QLT_HSM_GetSignerDN(nullptr, sampleName().data(), 10, &dn), 1001);
  EXPECT_EQ(QLT_HSM_PutSignerDN(ctx, nullptr, &out, &len), 1008);
  EXPECT_EQ(lastError(ctx).message, "invalid input Value");
  // An empty DN is refused like a NULL one.
  EXPECT_EQ(QLT_HSM_PutSignerDN(ctx, "", &out, &len), 1008);
  // "CN=" plus 1020 letters is 1023 characters and passes; one more letter, 1024, is refused with
  // "too long dn".
  std::string atLimit = "CN=" + std::string(1020, 'a');
  EXPECT_EQ(QLT_HSM_PutSignerDN(ctx, (atLimit + "a").c_str(), &out, &len), 1008);
  EXPECT_EQ(lastError(ctx).message, "invalid input Value(too long dn)");
  // The accepted output is freed here since no helper owns it.
  EXPECT_EQ(QLT_HSM_PutSignerDN(ctx, atLimit.c_str(), &out, &len), 0);
  QLT_API_Free(reinterpret_cast<void**>(&out));
  Bytes name = sampleName();
  // Length 0 is refused as an input error even with a valid pointer.
  EXPECT_EQ(QLT_HSM_GetSignerDN(ctx, name.data(), 0, &dn), 1008);
  EXPECT_EQ(lastError(ctx).message, "invalid input Value");
  // Three malformed Names: a SET in place of the SEQUENCE, sampleName missing its last byte, and a
  // value tagged INTEGER (0x02); each must return 3107, leave dn NULL and set "failed to decode
  // SignerDN".
  for (const Bytes& bad : {Bytes{0x31, 0x00}, Bytes(name.begin(), name.end() - 1),
                           seq({atv("2.5.4.3", 0x02, "\x01")})}) {
    dn = nullptr;
    EXPECT_EQ(QLT_HSM_GetSignerDN(ctx, bad.data(), int(bad.size()), &dn), 3107) << hex(bad);
    EXPECT_EQ(dn, nullptr);
    EXPECT_EQ(lastError(ctx).message, "failed to decode SignerDN");
  }
}

// ---- HSM signature value ----

Bytes hsmValue(const std::string& alg, const Bytes& serial) {
  // The value is SEQUENCE { OCTET STRING to-be-signed, AlgorithmIdentifier, SEQUENCE { Name,
  // INTEGER serial }, OCTET STRING signature }; the malformed cases drop, add or retag these
  // parts.
  return seq({tlv(0x04, text("to be signed")), algorithm(alg), seq({sampleName(), tlv(0x02, serial)}),
              tlv(0x04, text("signature"))});
}

// Each listed OID must parse with rc 0 and report its code in alg; the rows marked 3107 must fail
// and leave serial NULL.
TEST(HsmSignatureValue, FieldsAndCodes) {
  Ctx ctx;
  struct Case {
    const char* oid;
    int code;
  } cases[] = {
      {"1.2.840.113549.1.1.1", 510},  {"1.2.840.113549.1.1.4", 1111},  {"1.2.840.113549.1.1.5", 1112},
      {"1.2.840.113549.1.1.11", 1113}, {"1.2.840.113549.1.1.12", 1114}, {"1.2.840.113549.1.1.13", 1115},
      {"1.2.410.200004.1.8", 707},    {"1.2.410.200004.1.9", 702},     {"1.2.410.200004.1.27", 704},
      // Whole OIDs only: a leading part of a listed one names nothing.
      {"1.2.840.113549.1.1", 3107},   {"1.2.410.200004.1", 3107},      {"1.2.840.10045.4.3.2", 3107},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.oid);
    Bytes v = hsmValue(c.oid, Bytes{0x01, 0xA0});
    unsigned char *tbs = nullptr, *sig = nullptr;
    int tbsLen = 0, sigLen = 0, alg = 0;
    char *dn = nullptr, *serial = nullptr;
    int rc = QLT_HSM_ParseHSMSignatureValue(ctx, v.data(), int(v.size()), &tbs, &tbsLen, &alg, &dn,
                                            &serial, &sig, &sigLen);
    EXPECT_EQ(rc, c.code == 3107 ? 3107 : 0);
    if (rc == 0) {
      EXPECT_EQ(alg, c.code);
      // tbs is the whole OCTET STRING element, tag and length included, while sig below is the
      // signature's content only.
      EXPECT_EQ(hex(Bytes(tbs, tbs + tbsLen)), hex(tlv(0x04, text("to be signed"))));
      EXPECT_TRUE(endsInTwoZeros(tbs, tbsLen));
      // The signer Name is turned to text as GetSignerDN does, last RDN first.
      EXPECT_STREQ(dn, "cn=z,ou=y,o=x,c=KR");
      // Serial bytes 01 A0 come back as the lowercase hex text "01a0".
      EXPECT_STREQ(serial, "01a0");
      EXPECT_EQ(std::string(reinterpret_cast<char*>(sig), size_t(sigLen)), "signature");
    } else {
      EXPECT_EQ(serial, nullptr);
    }
    // Every output is handed to QLT_API_Free through a local copy of its pointer, whatever rc was.
    for (void* p : {(void*)tbs, (void*)sig, (void*)dn, (void*)serial}) QLT_API_Free(&p);
  }
}

// Each shape must fail with 3107 and leave sig NULL: wrong element counts, a missing or
// non-INTEGER serial, a second element that is no AlgorithmIdentifier, a BIT STRING signature and
// an OCTET STRING where the Name belongs.
TEST(HsmSignatureValue, MalformedValues) {
  Ctx ctx;
  Bytes tbsEl = tlv(0x04, text("t")), alg = algorithm("1.2.840.113549.1.1.11");
  Bytes signer = seq({sampleName(), tlv(0x02, Bytes{0x05})}), sigEl = tlv(0x04, text("s"));
  const Bytes bad[] = {
      seq({tbsEl, alg, signer}),                                  // 3 elements
      seq({tbsEl, alg, signer, sigEl, sigEl}),                    // 5 elements
      seq({tbsEl, alg, seq({sampleName()}), sigEl}),              // no serial number
      seq({tbsEl, alg, seq({sampleName(), tlv(0x04, text("1"))}), sigEl}),
      seq({tbsEl, tlv(0x04, text("x")), signer, sigEl}),          // no AlgorithmIdentifier
      seq({tbsEl, alg, signer, tlv(0x03, Bytes{0, 1})}),          // signature not an OCTET STRING
      seq({tbsEl, alg, seq({tlv(0x04, text("n")), tlv(0x02, Bytes{1})}), sigEl}),  // DN not a Name
  };
  for (const Bytes& v : bad) {
    SCOPED_TRACE(hex(v));
    unsigned char *tbs = nullptr, *sig = nullptr;
    int tbsLen = 0, sigLen = 0, code = 0;
    char *dn = nullptr, *serial = nullptr;
    EXPECT_EQ(QLT_HSM_ParseHSMSignatureValue(ctx, v.data(), int(v.size()), &tbs, &tbsLen, &code, &dn,
                                             &serial, &sig, &sigLen),
              3107);
    EXPECT_EQ(sig, nullptr);
    for (void* p : {(void*)tbs, (void*)sig, (void*)dn, (void*)serial}) QLT_API_Free(&p);
  }
  // Only the last value's message is checked; it names getSignerDN, matching the non-Name case
  // that ends the list.
  EXPECT_EQ(lastError(ctx).message, "failed to decode HSMSignatureValue(getSignerDN)");
  unsigned char* tbs = nullptr;
  int n = 0, code = 0;
  char *dn = nullptr, *serial = nullptr;
  // A NULL value is refused as an input error (1008).
  EXPECT_EQ(QLT_HSM_ParseHSMSignatureValue(ctx, nullptr, 4, &tbs, &n, &code, &dn, &serial, &tbs, &n), 1008);
  EXPECT_EQ(lastError(ctx).message, "invalid input Signature Value");
}

// ---- HSM signature token ----

Bytes entry(const Bytes& name, const std::string& digest, const std::string& hash) {
  // One token entry: SEQUENCE { driver name, digest AlgorithmIdentifier, OCTET STRING hash }.
  return seq({name, algorithm(digest), tlv(0x04, text(hash))});
}
// Driver names in entries are PrintableStrings (tag 0x13).
Bytes printable(const std::string& s) { return tlv(0x13, text(s)); }

struct TokenResult {
  int rc = -1;
  // The code reported for the digest OID of the matching entry.
  int hashId = 0;
  std::string hash;
  std::string message;
};

// Runs ParseHSMSignatureToken for one driver name; the hash is copied on success, otherwise the
// last error message is kept for the checks.
TokenResult token(_QLT_API_CTX* ctx, const Bytes& der, const char* driver) {
  TokenResult r;
  unsigned char* hash = nullptr;
  int len = 0;
  r.rc = QLT_HSM_ParseHSMSignatureToken(ctx, der.data(), int(der.size()), driver, &r.hashId, &hash, &len);
  if (r.rc == 0) r.hash.assign(reinterpret_cast<char*>(hash), size_t(len));
  else r.message = lastError(ctx).message;
  QLT_API_Free(reinterpret_cast<void**>(&hash));
  return r;
}

// With two entries for B the first wins; matching is exact and case-sensitive, so "b", "" and "BB"
// find nothing.
TEST(HsmSignatureToken, FindsTheNamedDriver) {
  Ctx ctx;
  Bytes t = seq({entry(printable("A"), "1.3.14.3.2.26", "hash-a"),
                 entry(printable("B"), "2.16.840.1.101.3.4.2.1", "hash-b"),
                 entry(printable("B"), "2.16.840.1.101.3.4.2.3", "hash-b2")});
  TokenResult r = token(ctx, t, "B");
  ASSERT_EQ(r.rc, 0);
  // 221 and 220 are the codes reported for the digest OIDs of B's first entry and A's entry.
  EXPECT_EQ(r.hashId, 221);
  EXPECT_EQ(r.hash, "hash-b");  // the first of two entries for B
  r = token(ctx, t, "A");
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.hashId, 220);
  EXPECT_EQ(r.hash, "hash-a");
  for (const char* missing : {"b", "", "BB"}) {
    r = token(ctx, t, missing);
    EXPECT_EQ(r.rc, 3107) << missing;
    EXPECT_EQ(r.message, "failed to decode SignautreToken value(findDriverName)");
  }
  // A NULL driver is an input error (1008), not a failed search.
  r = token(ctx, t, nullptr);
  EXPECT_EQ(r.rc, 1008);
  EXPECT_EQ(r.message, "invalid input SignautreToken value");
}

// Rows that reach the entries fail with the findDriverName message; an outer SET or a truncated
// header fails with the plain message; an unknown digest OID in the matching entry gives 3411.
TEST(HsmSignatureToken, MalformedTokens) {
  Ctx ctx;
  Bytes good = entry(printable("B"), "2.16.840.1.101.3.4.2.1", "h");
  struct Case {
    Bytes der;
    int code;
    const char* message;
  } cases[] = {
      // A first entry whose name is no PrintableString ends the search.
      {seq({entry(tlv(0x0C, text("A")), "1.3.14.3.2.26", "h"), good}), 3107,
       "failed to decode SignautreToken value(findDriverName)"},
      {seq({tlv(0x04, text("x")), good}), 3107, "failed to decode SignautreToken value(findDriverName)"},
      {seq({seq({printable("B")})}), 3107, "failed to decode SignautreToken value(findDriverName)"},
      {seq({seq({printable("B"), algorithm("1.3.14.3.2.26"), tlv(0x02, Bytes{1})})}), 3107,
       "failed to decode SignautreToken value(findDriverName)"},
      {tlv(0x31, good), 3107, "failed to decode SignautreToken value"},
      {Bytes{0x30, 0x05, 0x30}, 3107, "failed to decode SignautreToken value"},
      {seq({entry(printable("B"), "1.2.3.4", "h")}), 3411,
       "failed to decode SignautreToken value(getDigestAlgorithm)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.der));
    // Every row asks for driver B.
    TokenResult r = token(ctx, c.der, "B");
    EXPECT_EQ(r.rc, c.code);
    EXPECT_EQ(r.message, c.message);
  }
}

}  // namespace
