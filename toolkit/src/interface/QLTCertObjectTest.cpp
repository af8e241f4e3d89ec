// The certificate object and its getters, checked against a rendering of
// the same texts from Python's cryptography (testdata/cert_getters.py)
// over published certificates and over national-profile certificates made
// by `openssl ca -utf8` (testdata/cert_fixtures.py); the day counts against
// instants the fixtures were made for; the virtual ID against Python's
// hashlib and envelopes made by openssl.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "interface/QLTTestSupport.h"
#include "interface/QLToolkit.h"

namespace {

using qlttest::Bytes;
using qlttest::Ctx;
using qlttest::fromHex;
using qlttest::hex;
using qlttest::lastError;
using qlttest::readFile;
using qlttest::run;

// The published certificates are read from this folder as PEM and converted to DER by vectorDer.
const char kVectors[] = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/";

std::string testdata(const std::string& name) {
  return std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/interface/testdata/" + name;
}

// The fixtures, made once per build and shared by the test processes.
struct Fixtures {
  std::string dir;
  // Maps each fixture name to its key=value facts, such as nb, na and random.
  std::map<std::string, std::map<std::string, std::string>> facts;
};

// call_once makes the fixture folder and reads index.txt only once per process, however many tests
// call this.
const Fixtures& fixtures() {
  static Fixtures f;
  static std::once_flag once;
  std::call_once(once, [] {
    f.dir = qlttest::sharedFixtureDir("certfix", testdata("cert_fixtures.py"),
                                      std::string(QUELLON_PYTHON) + " " + testdata("cert_fixtures.py"));
    // Each line is a name followed by key=value words. Words without '=' are ignored.
    std::ifstream in(f.dir + "/index.txt");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream w(line);
      std::string name, kv;
      w >> name;
      auto& m = f.facts[name];
      while (w >> kv) {
        auto eq = kv.find('=');
        if (eq != std::string::npos) m[kv.substr(0, eq)] = kv.substr(eq + 1);
      }
    }
  });
  return f;
}

Bytes fixtureDer(const std::string& name) { return readFile(fixtures().dir + "/" + name + ".der"); }

// openssl converts the PEM into a temporary DER file, which is removed once it has been read.
Bytes vectorDer(const std::string& pem) {
  std::string out = qlttest::tempPath("vector.der");
  run("openssl x509 -in '" + std::string(kVectors) + pem + "' -outform DER -out '" + out + "'");
  Bytes b = readFile(out);
  ::unlink(out.c_str());
  return b;
}

// A certificate object for one test.
struct Obj {
  _QLT_API_CTX* ctx;
  _CERT_OBJECT* o = nullptr;
  int rc;
  Obj(_QLT_API_CTX* c, const Bytes& der) : ctx(c) {
    rc = QLT_CERT_Init(c, der.data(), int(der.size()), &o);
  }
  ~Obj() {
    if (o) QLT_CERT_Finalize(ctx, &o);
  }
};

// "code hex" of a text getter; the text must end in two zero bytes.
using TextGetter = int (*)(_QLT_API_CTX*, _CERT_OBJECT*, char**);
// The line is "rc :hex", or "rc -" when no text came back. For example "v3" gives "0 :7633".
// std::string stops at the first zero byte, so only the text up to the terminator is compared.
std::string textLine(_QLT_API_CTX* ctx, _CERT_OBJECT* o, TextGetter g) {
  char* t = nullptr;
  int rc = g(ctx, o, &t);
  std::string s = std::to_string(rc) + " " + (t ? ":" + hex(std::string(t)) : "-");
  QLT_API_Free(reinterpret_cast<void**>(&t));
  return s;
}

// The value is written as hex of its decimal text, as the Python rendering writes it: 544 becomes
// "0 :353434".
std::string intLine(int rc, int v) { return std::to_string(rc) + " :" + hex(std::to_string(v)); }

// Every getter the Python rendering knows, by its name there.
std::map<std::string, std::string> getterLines(_QLT_API_CTX* ctx, _CERT_OBJECT* o) {
  std::map<std::string, std::string> m;
  const std::pair<const char*, TextGetter> texts[] = {
      {"Version", QLT_CERT_GetVersion},
      {"Serial", QLT_CERT_GetSerial},
      {"SignatureAlgorithmOID", QLT_CERT_GetSignatureAlgorithmOID},
      {"IssuerDN", QLT_CERT_GetIssuerDN},
      {"SubjectDN", QLT_CERT_GetSubjectDN},
      {"PublicKeyInfo", QLT_CERT_GetPublicKeyInfo},
      {"SignatureAlgorithm", QLT_CERT_GetSignatureAlgorithm},
      {"PublicKeyAlgorithm", QLT_CERT_GetPublicKeyAlgorithm},
      {"CertValidityNotBefore", QLT_CERT_GetCertValidityNotBefore},
      {"CertValidityNotAfter", QLT_CERT_GetCertValidityNotAfter},
      {"AuthorityKeyIdentifier", QLT_CERT_GetAuthorityKeyIdentifier},
      {"AuthorityKeyIdentifierInfo", QLT_CERT_GetAuthorityKeyIdentifierInfo},
      {"SubjectKeyIdentifier", QLT_CERT_GetSubjectKeyIdentifier},
      {"SubjectAltName", QLT_CERT_GetSubjectAltName},
      {"SubjectAltName_realName", QLT_CERT_GetSubjectAltName_realName},
      {"CRLDP", QLT_CERT_GetCRLDP},
      {"KeyUsage", QLT_CERT_GetKeyUsage},
      {"ExtendedKeyUsage", QLT_CERT_GetExtendedKeyUsage},
      {"AuthorityInformationAccess", QLT_CERT_GetAuthorityInformationAccess},
      {"OCSPAddr", QLT_CERT_GetOCSPAddr},
      {"BasicConstraints", QLT_CERT_GetBasicConstraints},
      {"CertPolicy", QLT_CERT_GetCertPolicy},
      {"CertCPS", QLT_CERT_GetCertCPS},
      {"CertUserNotice", QLT_CERT_GetCertUserNotice},
  };
  for (const auto& t : texts) m[t.first] = textLine(ctx, o, t.second);
  for (int form = 0; form < 2; ++form) {
    char* t = nullptr;
    // Both forms 0 and 1 of the serial getter are recorded, each under its own name.
    int rc = QLT_CERT_GetAuthorityKeyIdentifierSerial(ctx, o, form, &t);
    m["AuthorityKeyIdentifierSerial" + std::to_string(form)] =
        std::to_string(rc) + " " + (t ? ":" + hex(std::string(t)) : "-");
    QLT_API_Free(reinterpret_cast<void**>(&t));
  }
  unsigned char* der = nullptr;
  int n = 0;
  int rc = QLT_CERT_GetDerSubjectDN(ctx, o, &der, &n);
  m["DerSubjectDN"] = std::to_string(rc) + " :" + hex(der, size_t(n));
  QLT_API_Free(reinterpret_cast<void**>(&der));
  int v = 0;
  rc = QLT_CERT_GetSignatureAlgorithmType(ctx, o, &v);
  m["SignatureAlgorithmType"] = intLine(rc, v);
  v = 0;
  rc = QLT_CERT_GetPublicKeyAlgorithmType(ctx, o, &v);
  m["PublicKeyAlgorithmType"] = intLine(rc, v);
  v = 0;
  rc = QLT_CERT_GetIsCA(ctx, o, &v);
  m["IsCA"] = intLine(rc, v);
  // -77 is a sentinel. If the call fails, the check below catches any write to *out.
  v = -77;
  rc = QLT_CERT_GetPathLength(ctx, o, &v);
  m["PathLength"] = rc == 0 ? intLine(rc, v) : std::to_string(rc) + " -";
  if (rc != 0) {
    EXPECT_EQ(v, -77) << "PathLength wrote *out on failure";
  }
  return m;
}

// Python's lines for each file, by getter: one run for all files.
std::map<std::string, std::map<std::string, std::string>> pythonLines(
    const std::vector<std::string>& paths) {
  // One interpreter run renders every path, so Python starts only once per test.
  std::string cmd = std::string(QUELLON_PYTHON) + " -W ignore " + testdata("cert_getters.py");
  for (const auto& p : paths) cmd += " '" + p + "'";
  std::istringstream in(run(cmd));
  std::map<std::string, std::map<std::string, std::string>> all;
  std::map<std::string, std::string>* cur = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    // A "== path" line starts the section of one file. Getter lines before the first header are
    // ignored.
    if (line.rfind("== ", 0) == 0) {
      cur = &all[line.substr(3)];
      continue;
    }
    std::istringstream w(line);
    std::string getter, code, value;
    // A line needs three words (getter, code, value) or it is dropped, so each value is a single
    // word.
    if (cur && (w >> getter >> code >> value)) (*cur)[getter] = code + " " + value;
  }
  return all;
}

// For failure messages, " :hex" is turned back into quoted text: "0 :7633" reads as 0 "v3". Lines
// such as "3056 -" are returned as they are.
std::string readable(const std::string& line) {
  auto sp = line.find(' ');
  if (sp == std::string::npos || line.substr(sp + 1, 1) != ":") return line;
  Bytes b = fromHex(line.substr(sp + 2));
  return line.substr(0, sp) + " \"" + std::string(b.begin(), b.end()) + "\"";
}

// Every getter of each certificate against the Python rendering of its file.
void compareWithPython(const std::vector<std::pair<std::string, Bytes>>& certs,
                       const std::vector<std::string>& paths) {
  auto want = pythonLines(paths);
  for (size_t i = 0; i < certs.size(); ++i) {
    const std::string& label = certs[i].first;
    // Each certificate gets its own context, so errors recorded for one cannot show in another.
    Ctx ctx;
    Obj obj(ctx, certs[i].second);
    ASSERT_EQ(obj.rc, 0) << label << ": " << lastError(ctx).message;
    auto ours = getterLines(ctx, obj.o);
    const auto& w = want[paths[i]];
    // Fewer than 20 getters means the script failed on that file, not that the texts differ.
    ASSERT_GE(w.size(), 20u) << label << ": the Python rendering answered too little";
    // Only the getters Python printed are compared. A name missing from ours reads as an empty
    // string and fails.
    for (const auto& line : w)
      EXPECT_EQ(readable(ours[line.first]), readable(line.second)) << label << " " << line.first;
  }
}

// ---------------------------------------------------------------- getters

TEST(CertObjectGetters, PublishedCertificatesMatchThePythonRendering) {
  const char* files[] = {"letsencryptx3.pem",
                         "department-of-state-root.pem",
                         "v1_cert.pem",
                         "verisign_md2_root.pem",
                         "ecdsa_root.pem",
                         "unique_identifier.pem",
                         "custom/negative_serial.pem",
                         "custom/utf8_common_name.pem",
                         "custom/all_key_usages.pem",
                         "custom/aia_ocsp_ca_issuers.pem",
                         "custom/cp_user_notice_with_notice_reference.pem"};
  std::vector<std::pair<std::string, Bytes>> certs;
  std::vector<std::string> paths;
  for (const char* f : files) {
    certs.emplace_back(f, vectorDer(f));
    paths.push_back(std::string(kVectors) + f);
  }
  compareWithPython(certs, paths);
}

// Korean names and notices, the VID otherName, three-part AKI, two
// policies, 2051 (GeneralizedTime) and 1999 validity, key usages beyond
// the usual bytes, 25 long policies, purposes and extensions, long URIs
// and names, EC keys of four curves, constraints with and without length.
TEST(CertObjectGetters, NationalProfileCertificatesMatchThePythonRendering) {
  const char* names[] = {"national",  "twopolicies", "sha384vid", "nouserinfo",   "y2051",
                         "bulk",      "digsig",      "pathlen0",  "endentity",    "ec_prime256v1",
                         "ec_secp384r1", "ec_secp224r1", "ec_secp521r1", "old1999"};
  std::vector<std::pair<std::string, Bytes>> certs;
  std::vector<std::string> paths;
  for (const char* n : names) {
    certs.emplace_back(n, fixtureDer(n));
    paths.push_back(fixtures().dir + "/" + n + ".pem");
  }
  compareWithPython(certs, paths);
}

TEST(CertObjectGetters, MendedAnswersStateWhatTheyAre) {
  Ctx ctx;
  Obj two(ctx, fixtureDer("twopolicies"));
  ASSERT_EQ(two.rc, 0);
  EXPECT_EQ(readable(textLine(ctx, two.o, QLT_CERT_GetCertPolicy)),
            "0 \"1.2.410.200004.5.4.1.1|2.16.840.1.113733.1.7.23.3\"");
  Obj national(ctx, fixtureDer("national"));
  EXPECT_EQ(readable(textLine(ctx, national.o, QLT_CERT_GetOCSPAddr)),
            "0 \"http://ocsp.quellon.test:4612\"");
  Obj p256(ctx, fixtureDer("ec_prime256v1"));
  int type = 0;
  EXPECT_EQ(QLT_CERT_GetPublicKeyAlgorithmType(ctx, p256.o, &type), 0);
  EXPECT_EQ(type, 544);
  Obj p521(ctx, fixtureDer("ec_secp521r1"));
  type = 5;
  EXPECT_EQ(QLT_CERT_GetPublicKeyAlgorithmType(ctx, p521.o, &type), 3408);
  EXPECT_EQ(type, 0);
  Obj bulk(ctx, fixtureDer("bulk"));
  EXPECT_EQ(readable(textLine(ctx, bulk.o, QLT_CERT_GetKeyUsage)), "0 \"keyAgreement,decipherOnly\"");
  char* dn = nullptr;
  ASSERT_EQ(QLT_CERT_GetSubjectDN(ctx, bulk.o, &dn), 0);
  EXPECT_GT(strlen(dn), 500u);
  QLT_API_Free(reinterpret_cast<void**>(&dn));
  Obj ca(ctx, fixtureDer("digsig"));
  int length = -5;
  EXPECT_EQ(QLT_CERT_GetPathLength(ctx, ca.o, &length), 1020);
  EXPECT_EQ(length, -5);
  EXPECT_EQ(lastError(ctx).code, 1020);
}

// ---------------------------------------------------------------- object

// A DER certificate with its TBSCertificate replaced (signature kept).
Bytes withTbs(const Bytes& cert, const Bytes& tbs);

// Lengths of 0x80 and above use the long form with big-endian bytes: 300 gives 82 01 2c.
Bytes tlv(unsigned char tag, const Bytes& content) {
  Bytes out{tag};
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back((unsigned char)n);
  } else {
    Bytes len;
    for (size_t m = n; m; m >>= 8) len.insert(len.begin(), (unsigned char)m);
    out.push_back((unsigned char)(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// The elements of a SEQUENCE's content.
std::vector<Bytes> elements(const Bytes& seq) {
  std::vector<Bytes> out;
  size_t i = 0;
  // Only one-byte tags are read. A long-form length takes k bytes after 0x8k, and h is the whole
  // header size.
  auto header = [&](size_t at, size_t* len) {
    size_t n = seq[at + 1];
    size_t h = 2;
    if (n & 0x80) {
      size_t k = n & 0x7f;
      n = 0;
      for (size_t j = 0; j < k; ++j) n = (n << 8) | seq[at + 2 + j];
      h += k;
    }
    *len = n;
    return h;
  };
  size_t len = 0;
  // The outer header is skipped, and each element of the content is copied with its own header.
  // For example, 30 06 02 01 05 02 01 07 gives the two INTEGERs.
  i = header(0, &len);
  size_t end = i + len;
  while (i < end) {
    size_t l = 0;
    size_t h = header(i, &l);
    out.emplace_back(seq.begin() + long(i), seq.begin() + long(i + h + l));
    i += h + l;
  }
  return out;
}

Bytes seqOf(const std::vector<Bytes>& parts) {
  Bytes c;
  for (const auto& p : parts) c.insert(c.end(), p.begin(), p.end());
  return tlv(0x30, c);
}

// The outer algorithm and signature are kept, so they no longer fit the new TBS. The tests below
// still expect Init to accept such certificates.
Bytes withTbs(const Bytes& cert, const Bytes& tbs) {
  auto parts = elements(cert);
  parts[0] = tbs;
  return seqOf(parts);
}

TEST(CertObjectInit, RefusesWhatIsNotACompleteCertificate) {
  Ctx ctx;
  Bytes good = fixtureDer("national");
  auto cert = elements(good);
  auto tbs = elements(cert[0]);  // version, serial, sig, issuer, validity, subject, spki, [3]
  // Only the first six TBS elements are kept, which drops the key and the extensions.
  Bytes noKey = withTbs(good, seqOf(std::vector<Bytes>(tbs.begin(), tbs.begin() + 6)));
  auto badAlg = [&] {
    auto t = tbs;
    t[2] = tlv(0x30, {0x02, 0x01, 0x00});  // an AlgorithmIdentifier without an OID
    return withTbs(good, seqOf(t));
  }();
  Bytes badExtensions = [&] {
    auto t = tbs;
    // The extensions wrapper holds a SEQUENCE whose one entry is not a well-formed Extension.
    t.back() = tlv(0xA3, tlv(0x30, {0x30, 0x03, 0x02, 0x01, 0x00}));
    return withTbs(good, seqOf(t));
  }();
  struct Row {
    const char* what;
    Bytes der;
    int length;
    int code;
    const char* message;
  } rows[] = {
      {"empty", good, 0, 1008, "failed to set Certificate"},
      {"not DER", Bytes{0x30, 0x03, 0x01}, 3, 3002, "failed to decode certificate"},
      {"two elements", seqOf({cert[0], cert[1]}), -1, 3002, "failed to decode certificate"},
      {"no issuer-part algorithm", badAlg, -1, 3002, "failed to decode certificate"},
      {"no key", noKey, -1, 3002, "failed to decode certificate"},
      {"extension entry unreadable", badExtensions, -1, 3054,
       "failed to decode certificate extend field"},
  };
  for (const auto& r : rows) {
    // A non-null sentinel shows that a failed Init leaves the caller's handle untouched.
    _CERT_OBJECT* o = reinterpret_cast<_CERT_OBJECT*>(0x1);
    // -1 means the whole DER. The "empty" row passes good data with length 0 and must get 1008.
    int n = r.length < 0 ? int(r.der.size()) : r.length;
    EXPECT_EQ(QLT_CERT_Init(ctx, r.der.data(), n, &o), r.code) << r.what;
    EXPECT_EQ(o, reinterpret_cast<_CERT_OBJECT*>(0x1)) << r.what << ": handle written";
    EXPECT_EQ(lastError(ctx).message, r.message) << r.what;
  }
  _CERT_OBJECT* o = nullptr;
  EXPECT_EQ(QLT_CERT_Init(nullptr, good.data(), int(good.size()), &o), 1001);
}

TEST(CertObjectInit, NullHandlesAndFinalizeTwice) {
  Ctx ctx;
  Bytes der = fixtureDer("national");
  _CERT_OBJECT* o = nullptr;
  ASSERT_EQ(QLT_CERT_Init(ctx, der.data(), int(der.size()), &o), 0);
  char* t = nullptr;
  EXPECT_EQ(QLT_CERT_GetSerial(nullptr, o, &t), 1001);
  EXPECT_EQ(QLT_CERT_GetSerial(ctx, nullptr, &t), 1016);
  EXPECT_EQ(lastError(ctx).message, "invalid input cert object");
  // A getter refused at entry leaves its output pointer null.
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(QLT_CERT_Finalize(ctx, &o), 0);
  EXPECT_EQ(o, nullptr);
  // The first Finalize nulled the handle, so a second call is a missing object (1016), not a
  // double release.
  EXPECT_EQ(QLT_CERT_Finalize(ctx, &o), 1016);
}

TEST(CertObjectInit, LaterExtensionOfATypeReplacesTheEarlier) {
  Ctx ctx;
  Bytes good = fixtureDer("national");
  auto cert = elements(good);
  auto tbs = elements(cert[0]);
  // tbs.back() is [3] { SEQUENCE OF Extension }.
  Bytes inner = elements(tbs.back())[0];
  auto list = elements(inner);
  // A second key usage (keyCertSign, cRLSign) after the first, and the
  // VeriSign marker extension after the policies.
  list.push_back(seqOf({tlv(0x06, {0x55, 0x1d, 0x0f}), tlv(0x04, {0x03, 0x02, 0x01, 0x06})}));
  list.push_back(seqOf({tlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x86, 0xf8, 0x45, 0x01, 0x06, 0x09}),
                        tlv(0x04, {0x05, 0x00})}));
  tbs.back() = tlv(0xA3, seqOf(list));
  Bytes der = withTbs(good, seqOf(tbs));
  Obj obj(ctx, der);
  ASSERT_EQ(obj.rc, 0) << lastError(ctx).message;
  // Only the later key usage is read.
  EXPECT_EQ(readable(textLine(ctx, obj.o, QLT_CERT_GetKeyUsage)), "0 \"keyCertSign,cRLSign\"");
  // The marker's 23-character OID text replaces the policies.
  EXPECT_EQ(readable(textLine(ctx, obj.o, QLT_CERT_GetCertPolicy)), "0 \"2.16.840.1.113733.1.6.9\"");
  // With the marker text in place of policies, CPS cannot be read and gives 3056.
  EXPECT_EQ(textLine(ctx, obj.o, QLT_CERT_GetCertCPS).substr(0, 4), "3056");
}

TEST(CertObjectNames, EmptyAndUnreadableNames) {
  Ctx ctx;
  Bytes good = fixtureDer("national");
  auto cert = elements(good);
  auto tbs = elements(cert[0]);
  auto t = tbs;
  t[3] = Bytes{0x30, 0x00};                             // issuer: no RDNs
  t[5] = Bytes{0x30, 0x02, 0x31, 0x05};                 // subject: an RDN running past its Name
  Obj obj(ctx, withTbs(good, seqOf(t)));
  ASSERT_EQ(obj.rc, 0) << lastError(ctx).message;
  // An empty Name is a success with empty text, not an error.
  EXPECT_EQ(textLine(ctx, obj.o, QLT_CERT_GetIssuerDN), "0 :");
  EXPECT_EQ(textLine(ctx, obj.o, QLT_CERT_GetSubjectDN), "3056 -");
  EXPECT_EQ(lastError(ctx).message, "failed to decode RelativeDistinguishedName");
}

TEST(CertObjectKeys, UndecodableRsaKeyIsAnError) {
  Ctx ctx;
  Bytes good = fixtureDer("national");
  auto cert = elements(good);
  auto tbs = elements(cert[0]);
  auto spki = elements(tbs[6]);
  spki[1] = tlv(0x03, {0x00, 0x04, 0x02, 0x01, 0x00});  // bits: not an RSAPublicKey
  tbs[6] = seqOf(spki);
  Obj obj(ctx, withTbs(good, seqOf(tbs)));
  ASSERT_EQ(obj.rc, 0);
  // Init accepted the certificate; the bad key shows only in the key getters, as 3056.
  EXPECT_EQ(textLine(ctx, obj.o, QLT_CERT_GetPublicKeyAlgorithm), "3056 -");
  int type = 9;
  // The type getter fails with 3102 and zeroes the type.
  EXPECT_EQ(QLT_CERT_GetPublicKeyAlgorithmType(ctx, obj.o, &type), 3102);
  EXPECT_EQ(type, 0);
  unsigned char* key = nullptr;
  int n = 0;
  // The raw key getter does not decode the key. It returns the bit-string content without the
  // unused-bits octet: 00 04 02 01 00 gives 04020100.
  EXPECT_EQ(QLT_CERT_GetPublicKey(ctx, obj.o, &key, &n), 0);
  EXPECT_EQ(hex(key, size_t(n)), "04020100");
  QLT_API_Free(reinterpret_cast<void**>(&key));
}

// ---------------------------------------------------------------- time

// The day counts and texts of instants around now; run under several
// host zones (toolkit/cmake/certobject.cmake).
TEST(CertObjectTime, DayCountsFollowInstantsInEveryZone) {
  Ctx ctx;
  long long now = (long long)time(nullptr);
  struct Row {
    const char* name;
  } rows[] = {{"expired"}, {"in36h"}, {"future"}, {"old1999"}};
  for (const auto& r : rows) {
    auto& f = fixtures().facts.at(r.name);
    long long nb = std::stoll(f.at("nb")), na = std::stoll(f.at("na"));
    Obj obj(ctx, fixtureDer(r.name));
    ASSERT_EQ(obj.rc, 0) << r.name;
    // 12345 is a sentinel, so an unwritten output is noticed.
    int days = 12345, seconds = 12345;
    ASSERT_EQ(QLT_CERT_GetCertValidityExpireDays(ctx, obj.o, &days), 0) << r.name;
    long long left = na - now;
    // A minute of slack for the time the fixtures took.
    if (left < 0) {
      // An expired certificate gives -1 rather than a negative count of days.
      EXPECT_EQ(days, -1) << r.name;
    } else {
      // The count is whole days left, within one day to allow for the time since the fixtures were
      // made.
      EXPECT_NEAR(days, left / 86400, 1) << r.name;
    }
    ASSERT_EQ(QLT_CERT_GetCertValidityIssuedDays(ctx, obj.o, &days, &seconds), 0) << r.name;
    long long since = now - nb;
    // A certificate not yet valid gives -1 days and 0 seconds.
    if (since < 0) {
      EXPECT_EQ(days, -1) << r.name;
      EXPECT_EQ(seconds, 0) << r.name;
    } else if (since < 86400 - 120) {
      EXPECT_EQ(days, 0) << r.name;
      EXPECT_NEAR(seconds, since, 120) << r.name;
    } else {
      EXPECT_NEAR(days, since / 86400, 1) << r.name;
      EXPECT_EQ(seconds, 0) << r.name;
    }
  }
  Obj expiring(ctx, fixtureDer("in36h"));
  int days = 0;
  QLT_CERT_GetCertValidityExpireDays(ctx, expiring.o, &days);
  // With 36 hours left, the whole days are 1.
  EXPECT_EQ(days, 1);
  int seconds = 0;
  QLT_CERT_GetCertValidityIssuedDays(ctx, expiring.o, &days, &seconds);
  EXPECT_EQ(days, 0);
  // Ten hours after its notBefore when the fixtures were made, which may be
  // a few minutes ago.
  long long nb36 = std::stoll(fixtures().facts.at("in36h").at("nb"));
  EXPECT_NEAR(seconds, (long long)time(nullptr) - nb36, 120);
}

TEST(CertObjectTime, TextsAreUtcPlusNineOfTheInstant) {
  Ctx ctx;
  Obj obj(ctx, fixtureDer("y2051"));  // 1999-12-31 15:00:00Z to 2051-12-31 15:00:00Z
  ASSERT_EQ(obj.rc, 0);
  // 1999-12-31 15:00:00Z plus nine hours gives 2000-01-01 00:00:00.
  EXPECT_EQ(readable(textLine(ctx, obj.o, QLT_CERT_GetCertValidityNotBefore)),
            "0 \"2000-01-01 00:00:00\"");
  EXPECT_EQ(readable(textLine(ctx, obj.o, QLT_CERT_GetCertValidityNotAfter)),
            "0 \"2052-01-01 00:00:00\"");
  int days = 0, seconds = 0;
  EXPECT_EQ(QLT_CERT_GetCertValidityExpireDays(ctx, obj.o, &days), 0);
  // 2587647600 is the notAfter above in Unix seconds, and the days are a truncating division by
  // 86400.
  EXPECT_EQ(days, int((2587647600LL - (long long)time(nullptr)) / 86400));
  EXPECT_EQ(QLT_CERT_GetCertValidityIssuedDays(ctx, obj.o, &days, &seconds), 0);
  // 946652400 is 1999-12-31 15:00:00Z, the notBefore.
  EXPECT_EQ(days, int(((long long)time(nullptr) - 946652400LL) / 86400));
}

// RFC 5280's "no expiration" notAfter, 99991231235959Z, falls in the year
// 10000 at UTC+9: the text carries the whole five-digit year.
TEST(CertObjectTime, NotAfterPastTheYear9999InUtcPlusNine) {
  Ctx ctx;
  Bytes good = fixtureDer("national");
  auto cert = elements(good);
  auto tbs = elements(cert[0]);
  auto stamp = [](unsigned char tag, const char* t) {
    return tlv(tag, Bytes(t, t + strlen(t)));
  };
  // The UTCTime "99" means 1999, while notAfter uses a GeneralizedTime.
  tbs[4] = seqOf({stamp(0x17, "991231150000Z"), stamp(0x18, "99991231235959Z")});
  Obj obj(ctx, withTbs(good, seqOf(tbs)));
  ASSERT_EQ(obj.rc, 0);
  EXPECT_EQ(readable(textLine(ctx, obj.o, QLT_CERT_GetCertValidityNotBefore)),
            "0 \"2000-01-01 00:00:00\"");
  EXPECT_EQ(readable(textLine(ctx, obj.o, QLT_CERT_GetCertValidityNotAfter)),
            "0 \"10000-01-01 08:59:59\"");
  int days = 0;
  EXPECT_EQ(QLT_CERT_GetCertValidityExpireDays(ctx, obj.o, &days), 0);
  // 253402300799 is 9999-12-31 23:59:59Z in Unix seconds, so days are counted from the instant,
  // not from the text.
  EXPECT_EQ(days, int((253402300799LL - (long long)time(nullptr)) / 86400));
}

// ---------------------------------------------------------------- VID

Bytes randomOf(const std::string& name) { return fromHex(fixtures().facts.at(name).at("random")); }

TEST(CertObjectVid, VerifyVidAgainstThePythonVid) {
  Ctx ctx;
  const std::string idn = "8001011234567";
  struct Row {
    const char* name;
    std::string idn;
    bool sameRandom;
    int code;
  } rows[] = {
      {"national", idn, true, 0},        {"sha1vid", idn, true, 0},
      {"sha384vid", idn, true, 0},       {"national", "8001011234568", true, 3061},
      {"national", idn, false, 3061},    {"trailingvid", idn, true, 3061},
      {"nouserinfo", idn, true, 3061},   {"digsig", idn, true, 3061},
      {"national", "800101-1234567\x01", true, 3061},
  };
  for (const auto& r : rows) {
    Bytes der = fixtureDer(r.name);
    // Every row uses the random of "national". The fixtures that pass with it (sha1vid, sha384vid)
    // share that random. sameRandom false flips one bit.
    Bytes random = randomOf("national");
    if (!r.sameRandom) random[0] ^= 1;
    EXPECT_EQ(QLT_CERT_VerifyVID(ctx, der.data(), int(der.size()), random.data(), int(random.size()),
                                 r.idn.c_str()),
              r.code)
        << r.name << " " << r.idn;
  }
  Bytes der = fixtureDer("national");
  // With no random the check fails as a mismatch (3061) and records its message.
  EXPECT_EQ(QLT_CERT_VerifyVID(ctx, der.data(), int(der.size()), nullptr, 0, idn.c_str()), 3061);
  EXPECT_EQ(lastError(ctx).message, "failed to verify VID");
  // A zero certificate length gives -1.
  EXPECT_EQ(QLT_CERT_VerifyVID(ctx, der.data(), 0, nullptr, 0, idn.c_str()), -1);
  EXPECT_EQ(QLT_CERT_VerifyVID(nullptr, der.data(), int(der.size()), nullptr, 0, idn.c_str()), 1001);
}

TEST(CertObjectVid, GetVidGivesTheVirtualIdOctets) {
  Ctx ctx;
  Obj national(ctx, fixtureDer("national"));
  // The virtual ID, as Python's hashlib makes it.
  std::string want = run(std::string(QUELLON_PYTHON) + " -c \"import hashlib;r=bytes(range(1,21));"
                         "c=bytes([0x30,0x26,0x13,0x0d])+b'8001011234567'+bytes([0x03,0x15,0])+r;"
                         "print(hashlib.sha256(hashlib.sha256(c).digest()).hexdigest())\"");
  // The newline print adds is cut before the comparison.
  want.erase(want.find_last_not_of("\n") + 1);
  unsigned char* vid = nullptr;
  int n = -1;
  ASSERT_EQ(QLT_CERT_GetVID(static_cast<_QLT_API_CTX*>(ctx), national.o, nullptr, &vid, &n), 0);
  EXPECT_EQ(hex(vid, size_t(n)), want);
  QLT_API_Free(reinterpret_cast<void**>(&vid));
  Obj none(ctx, fixtureDer("nouserinfo"));
  ASSERT_EQ(QLT_CERT_GetVID(static_cast<_QLT_API_CTX*>(ctx), none.o, nullptr, &vid, &n), 0);
  // A certificate without the ID entry succeeds with length 0, and a buffer is still handed back.
  EXPECT_EQ(n, 0);
  EXPECT_NE(vid, nullptr);
  QLT_API_Free(reinterpret_cast<void**>(&vid));
  Obj plain(ctx, fixtureDer("digsig"));
  // A certificate with no subject alternative name fails with 3056.
  EXPECT_EQ(QLT_CERT_GetVID(static_cast<_QLT_API_CTX*>(ctx), plain.o, nullptr, &vid, &n), 3056);
  EXPECT_EQ(lastError(ctx).message, "failed to decode certificate Subject Alternative Names");
  EXPECT_EQ(QLT_CERT_GetVID(static_cast<_QLT_API_CTX*>(ctx), nullptr, nullptr, &vid, &n), 1016);
}

// ---------------------------------------------------------------- envelopes

struct Km {
  Bytes cert, key;
  std::string pem;
};
Km km(int bits) {
  std::string base = fixtures().dir + "/km" + std::to_string(bits);
  return {readFile(base + ".der"), readFile(base + ".p8"), base + ".pem"};
}
// The length counts only the 11 characters, not the terminator.
const unsigned char kPassword[] = "kmpassword1";
const int kPasswordLength = 11;

// A raw envelope: PKCS#1 v1.5 block of key under the KM certificate
// (openssl pkeyutl), then SEED-CBC with a zero IV of plaintext (openssl enc).
Bytes rawEnvelope(const Km& k, const Bytes& key, const Bytes& plaintext) {
  std::string dir = fixtures().dir;
  std::string keyFile = qlttest::tempPath("env_key"), plainFile = qlttest::tempPath("env_plain");
  qlttest::writeFile(keyFile, key);
  qlttest::writeFile(plainFile, plaintext);
  std::string blockFile = qlttest::tempPath("env_block"), dataFile = qlttest::tempPath("env_data");
  run("openssl pkeyutl -encrypt -certin -inkey '" + k.pem + "' -pkeyopt rsa_padding_mode:pkcs1 -in '" +
      keyFile + "' -out '" + blockFile + "'");
  // A 16-byte key encrypts the data itself. For any other size, the data is encrypted under
  // sixteen 0x11 bytes while the RSA block carries the given key.
  std::string keyHex = hex(key.size() == 16 ? key : Bytes(16, 0x11));
  run("openssl enc -seed-cbc -provider legacy -provider default -K " + keyHex +
      " -iv 00000000000000000000000000000000 -in '" + plainFile + "' -out '" + dataFile + "'");
  Bytes out = readFile(blockFile);
  Bytes data = readFile(dataFile);
  // The envelope is the RSA block followed directly by the encrypted data.
  out.insert(out.end(), data.begin(), data.end());
  for (auto* f : {&keyFile, &plainFile, &blockFile, &dataFile}) ::unlink(f->c_str());
  return out;
}

Bytes randomPlaintext(const Bytes& random) {
  // The plaintext is a SEQUENCE of INTEGER 1 and a BIT STRING of a zero octet followed by the
  // random.
  return seqOf({tlv(0x02, {0x01}), tlv(0x03, [&] {
                  Bytes b{0x00};
                  b.insert(b.end(), random.begin(), random.end());
                  return b;
                }())});
}

int verifyEnvelope(_QLT_API_CTX* ctx, const Km& k, const Bytes& cert, const Bytes& env,
                   const char* idn = "8001011234567") {
  return QLT_CERT_VerifyEnvelopeVID(ctx, k.cert.data(), int(k.cert.size()), k.key.data(),
                                    int(k.key.size()), kPassword, kPasswordLength, cert.data(),
                                    int(cert.size()), env.data(), int(env.size()), idn);
}

TEST(CertObjectEnvelope, RawEnvelopesUnderKmKeysOfBothSizes) {
  Ctx ctx;
  Bytes cert = fixtureDer("national");
  Bytes random = randomOf("national");
  Bytes key = qlttest::pseudoRandom(7, 16);
  for (int bits : {2048, 3072}) {
    Km k = km(bits);
    Bytes env = rawEnvelope(k, key, randomPlaintext(random));
    EXPECT_EQ(verifyEnvelope(ctx, k, cert, env), 0) << bits << ": " << lastError(ctx).message;
    EXPECT_EQ(verifyEnvelope(ctx, k, cert, env, "8001011234568"), 3061) << bits;
    EXPECT_EQ(lastError(ctx).message, "failed to verify VID");
    // Exactly the RSA block: nothing to decrypt.
    Bytes block(env.begin(), env.begin() + bits / 8);
    EXPECT_EQ(verifyEnvelope(ctx, k, cert, block), 1008) << bits;
    EXPECT_EQ(lastError(ctx).message, "failed to decrypt VID(EncryptedDataLen)");
  }
  Km k = km(2048);
  Bytes three = seqOf({tlv(0x02, {0x01}), tlv(0x02, {0x01}), tlv(0x03, {0x00, 0x01})});
  // Three elements give 3114 and "Err get Count".
  EXPECT_EQ(verifyEnvelope(ctx, k, cert, rawEnvelope(k, key, three)), 3114);
  EXPECT_EQ(lastError(ctx).message, "Err get Count");
  Bytes emptyBits = seqOf({tlv(0x02, {0x01}), tlv(0x03, {0x00})});
  // An empty bit string gives 3132.
  EXPECT_EQ(verifyEnvelope(ctx, k, cert, rawEnvelope(k, key, emptyBits)), 3132);
}

TEST(CertObjectEnvelope, ShortEnvelopesAndKeysThatAreNotRsa) {
  Ctx ctx;
  Bytes cert = fixtureDer("national");
  Km k = km(2048);
  // An empty envelope and a single byte both give 1008.
  for (Bytes env : {Bytes{}, Bytes{0x30}}) {
    EXPECT_EQ(verifyEnvelope(ctx, k, cert, env), 1008) << env.size();
  }
  EXPECT_EQ(QLT_CERT_VerifyEnvelopeVID(ctx, k.cert.data(), int(k.cert.size()), k.key.data(),
                                       int(k.key.size()), kPassword, kPasswordLength, cert.data(),
                                       int(cert.size()), nullptr, 5, "1"),
            1008);
  // The P-256 certificate serves as the KM certificate, so the key is not RSA and the call gives
  // 3401.
  Km ec{fixtureDer("ec_prime256v1"), k.key, ""};
  Bytes env(300, 0x41);
  EXPECT_EQ(verifyEnvelope(ctx, ec, cert, env), 3401);
}

// A failing RSA block, a block holding a key of the wrong size and a good
// block over data under another key end the same way: a sender learns
// nothing about the RSA step.
TEST(CertObjectEnvelope, RsaFailuresLookLikeWrongKeys) {
  Ctx ctx;
  Bytes cert = fixtureDer("national");
  Km k = km(2048);
  Bytes plain = randomPlaintext(randomOf("national"));
  Bytes good = rawEnvelope(k, qlttest::pseudoRandom(3, 16), plain);
  ASSERT_GT(good.size(), 256u) << "an RSA-2048 block and the data";
  Bytes garbageBlock = good;
  // The first 256 bytes are exactly the RSA-2048 block; overwriting them leaves the data in place.
  for (int i = 0; i < 256; ++i) garbageBlock[size_t(i)] = (unsigned char)(i * 37 + 5);
  // A 15-byte key goes into the RSA block, but rawEnvelope encrypts the data under sixteen 0x11
  // bytes.
  Bytes shortKey = rawEnvelope(k, qlttest::pseudoRandom(4, 15), plain);
  Bytes wrongKey = good;
  // Changing the last byte alters what the final CBC block decrypts to, including its padding.
  wrongKey[wrongKey.size() - 1] ^= 0x5a;  // the last block decrypts to other padding
  Bytes leadingSequence = good;  // a raw block that opens like 30 82 is no CMS envelope
  leadingSequence[0] = 0x30;
  leadingSequence[1] = 0x82;
  // Each envelope is run four times and the most frequent "rc message" pair is kept. On a tie, the
  // first pair in map order wins.
  auto outcome = [&](const Bytes& env) {
    std::map<std::string, int> seen;
    for (int i = 0; i < 4; ++i) {
      int rc = verifyEnvelope(ctx, k, cert, env);
      seen[std::to_string(rc) + " " + lastError(ctx).message]++;
    }
    std::string best;
    for (const auto& s : seen)
      if (best.empty() || s.second > seen[best]) best = s.first;
    return best;
  };
  // The wrong-key case sets the outcome that the other three must equal.
  std::string reference = outcome(wrongKey);
  EXPECT_NE(reference.find("failed to decrypt VID"), std::string::npos) << reference;
  EXPECT_EQ(outcome(garbageBlock), reference);
  EXPECT_EQ(outcome(shortKey), reference);
  EXPECT_EQ(outcome(leadingSequence), reference);
}

TEST(CertObjectEnvelope, CmsEnvelopeFromOpenssl) {
  Ctx ctx;
  Bytes cert = fixtureDer("national");
  Km k = km(2048);
  std::string in = qlttest::tempPath("cms_random"), out = qlttest::tempPath("cms_env");
  qlttest::writeFile(in, randomOf("national"));
  // openssl builds an AES-128 CMS envelope of the random for the KM certificate.
  run("openssl cms -encrypt -binary -aes128 -in '" + in + "' -outform DER -out '" + out + "' '" +
      k.pem + "'");
  Bytes env = readFile(out);
  ::unlink(in.c_str());
  ::unlink(out.c_str());
  EXPECT_EQ(verifyEnvelope(ctx, k, cert, env), 0) << lastError(ctx).message;
  EXPECT_EQ(verifyEnvelope(ctx, k, cert, env, "8001011234568"), 3061);
  int rc = QLT_CERT_VerifyEnvelopeVID(ctx, k.cert.data(), int(k.cert.size()), k.key.data(),
                                      int(k.key.size()), (const unsigned char*)"wrong", 5,
                                      cert.data(), int(cert.size()), env.data(), int(env.size()),
                                      "8001011234567");
  // A wrong key password still fails with the general decryption message.
  EXPECT_NE(rc, 0);
  EXPECT_EQ(lastError(ctx).message, "failed to decrypt VID");
}

}  // namespace
