// PFX files against what we did not write: the derivation against
// `openssl kdf PKCS12KDF`, our files through `openssl pkcs12`, OpenSSL's
// files through our readers, and the python3-cryptography-vectors pkcs12
// files against Python's cryptography.

#include <climits>
#include <functional>
#include <set>

#include "ASN1/asnOctetString.h"
#include "commonasn/ContentInfo.h"
#include "commonasn/StructureSupport.h"
#include "interface/QLTTestSupport.h"
#include "pkcs12/CtPFX.h"
#include "pkcs12/Pkcs12Structures.h"

using namespace qlttest;
using qltoolkit::OctetArray;

namespace {

const std::string P = " -provider legacy -provider default";
const std::string kPfxPw = "pfx-pass";
const std::string kCertPw = "cert-pass";
const std::string kVectors = "/usr/lib/python3/dist-packages/cryptography_vectors/";

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

Bytes bytesOfText(const std::string& s) { return Bytes(s.begin(), s.end()); }


// A root CA, a signing and a key-management certificate with RSA keys, made
// by openssl once; the keys also as our key files under kCertPw.
struct Pki {
  std::string dir;
  Bytes caDer, signDer, kmDer;
  Bytes signPkcs1, kmPkcs1;
  Bytes signFile, kmFile;
  std::string signKeyPem, kmKeyPem;
};

Bytes keyFile(const Bytes& pkcs8) {
  Ctx c;
  void* p = nullptr;
  unsigned int n = 0;
  Bytes in = pkcs8;
  EXPECT_EQ(QLT_CERT_EncPrivateKeyInfo(c, 430, (unsigned char*)kCertPw.data(), int(kCertPw.size()), in.data(),
                                       int(in.size()), &p, &n),
            0);
  Bytes out(static_cast<unsigned char*>(p), static_cast<unsigned char*>(p) + n);
  QLT_API_Free(&p);
  return out;
}

const Pki& pki() {
  static Pki k = [] {
    Pki t;
    t.dir = tempPath("p12");
    run("mkdir -p " + t.dir);
    std::string d = t.dir + "/";
    run("openssl req -x509 -newkey rsa:1024 -nodes -keyout " + d + "ca.key -out " + d +
        "ca.pem -subj /CN=QuellonTestCA -days 30 -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=keyCertSign,cRLSign 2>/dev/null");
    writeFile(d + "sign.ext", bytesOfText("keyUsage=critical,digitalSignature,nonRepudiation\n"));
    writeFile(d + "km.ext", bytesOfText("keyUsage=critical,keyEncipherment\n"));
    for (std::string n : {"sign", "km"}) {
      run("openssl req -newkey rsa:1024 -nodes -keyout " + d + n + ".key -out " + d + n + ".csr -subj /CN=" + n +
          " 2>/dev/null");
      run("openssl x509 -req -in " + d + n + ".csr -CA " + d + "ca.pem -CAkey " + d + "ca.key -CAcreateserial -days 30 -extfile " +
          d + n + ".ext -out " + d + n + ".pem 2>/dev/null");
      run("openssl x509 -in " + d + n + ".pem -outform DER -out " + d + n + ".der");
      run("openssl rsa -in " + d + n + ".key -traditional -outform DER -out " + d + n + ".p1 2>/dev/null");
      run("openssl pkcs8 -topk8 -nocrypt -in " + d + n + ".key -outform DER -out " + d + n + ".p8");
    }
    run("openssl x509 -in " + d + "ca.pem -outform DER -out " + d + "ca.der");
    t.caDer = readFile(d + "ca.der");
    t.signDer = readFile(d + "sign.der");
    t.kmDer = readFile(d + "km.der");
    t.signPkcs1 = readFile(d + "sign.p1");
    t.kmPkcs1 = readFile(d + "km.p1");
    t.signFile = keyFile(readFile(d + "sign.p8"));
    t.kmFile = keyFile(readFile(d + "km.p8"));
    Bytes s = readFile(d + "sign.key"), m = readFile(d + "km.key");
    t.signKeyPem.assign(s.begin(), s.end());
    t.kmKeyPem.assign(m.begin(), m.end());
    return t;
  }();
  return k;
}

Bytes take(unsigned char*& p, int len) {
  Bytes b;
  if (p != nullptr) {
    EXPECT_TRUE(endsInTwoZeros(p, len));
    b.assign(p, p + len);
  }
  void* v = p;
  QLT_API_Free(&v);
  p = nullptr;
  return b;
}

Bytes makePfx(int kind, bool withKm, int* rc = nullptr) {
  const Pki& k = pki();
  Ctx c;
  unsigned char* out = nullptr;
  int outLen = 0;
  Bytes sc = k.signDer, sk = k.signFile, kc = k.kmDer, kk = k.kmFile;
  int r = QLT_PKCS12_MakePFX(c, 0, kind, (unsigned char*)kPfxPw.data(), int(kPfxPw.size()),
                             (unsigned char*)kCertPw.data(), int(kCertPw.size()), sc.data(), int(sc.size()), sk.data(),
                             int(sk.size()), withKm ? kc.data() : nullptr, int(kc.size()),
                             withKm ? kk.data() : nullptr, int(kk.size()), &out, &outLen);
  if (rc) *rc = r;
  else EXPECT_EQ(r, 0);
  return take(out, outLen);
}

struct Parsed {
  int rc = -1;
  Bytes signCert, signKey, kmCert, kmKey, caPubs;
};

Parsed parse(const Bytes& pfx, const std::string& pfxPw, const std::string& certPw = kCertPw) {
  Ctx c;
  Parsed r;
  unsigned char *sc = nullptr, *sk = nullptr, *kc = nullptr, *kk = nullptr, *ca = nullptr;
  int scl = 0, skl = 0, kcl = 0, kkl = 0, cal = 0;
  Bytes in = pfx;
  r.rc = QLT_PKCS12_GetCertAndCaPubsWithPFXEx(c, in.data(), int(in.size()), (unsigned char*)pfxPw.c_str(),
                                              int(pfxPw.size()), (unsigned char*)certPw.data(), int(certPw.size()),
                                              &sc, &scl, &sk, &skl, &kc, &kcl, &kk, &kkl, &ca, &cal);
  if (r.rc != 0) { EXPECT_TRUE(sc == nullptr && sk == nullptr && kc == nullptr && kk == nullptr && ca == nullptr); }
  r.signCert = take(sc, scl);
  r.signKey = take(sk, skl);
  r.kmCert = take(kc, kcl);
  r.kmKey = take(kk, kkl);
  r.caPubs = take(ca, cal);
  return r;
}

// The inner key DER of one of our key files (QLT_CERT_DecryptPrikey).
Bytes openKey(const Bytes& file, const std::string& pw = kCertPw) {
  Ctx c;
  void* p = nullptr;
  unsigned int n = 0;
  Bytes in = file;
  EXPECT_EQ(QLT_CERT_DecryptPrikey(c, (unsigned char*)pw.data(), int(pw.size()), in.data(), int(in.size()), &p, &n), 0);
  Bytes out;
  if (p) out.assign(static_cast<unsigned char*>(p), static_cast<unsigned char*>(p) + n);
  QLT_API_Free(&p);
  return out;
}

Bytes pkcs8Of(const Bytes& file, const std::string& pw) {
  Ctx c;
  void* p = nullptr;
  unsigned int n = 0;
  Bytes in = file;
  EXPECT_EQ(QLT_CERT_PKCS8PrikeyInfo(c, (unsigned char*)pw.data(), int(pw.size()), in.data(), int(in.size()), &p, &n),
            0);
  Bytes out;
  if (p) out.assign(static_cast<unsigned char*>(p), static_cast<unsigned char*>(p) + n);
  QLT_API_Free(&p);
  return out;
}

Bytes sequenceOf(const Bytes& content) {
  Bytes out = {0x30};
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back((unsigned char)n);
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, (unsigned char)n});
  } else {
    out.insert(out.end(), {0x82, (unsigned char)(n >> 8), (unsigned char)n});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

std::string openssl(const std::string& args) { return run("openssl " + args + P + " 2>&1"); }

}  // namespace

// The derivation equals OpenSSL's PKCS12KDF for every id, two rounds (24
// bytes) and long passwords (63, 64 and 200 characters, beyond three blocks).
TEST(Pkcs12Kdf, MatchesOpensslPkcs12Kdf) {
  const std::string salt = "0102030405060708";
  for (size_t len : {3u, 63u, 64u, 200u})
    for (int id = 1; id <= 3; ++id)
      for (int iter : {1, 2000}) {
        std::string pw(len, 'a');
        for (size_t i = 0; i < len; ++i) pw[i] = char('!' + (i * 7) % 90);
        int bmpLen = 0;
        unsigned char* bmp = VX_asc2uni(pw.c_str(), -1, nullptr, &bmpLen);
        ASSERT_NE(bmp, nullptr);
        std::string hexPass = hex(bmp, size_t(bmpLen));
        Bytes s = fromHex(salt);
        unsigned char out[24];
        ASSERT_EQ(VX_PKCS12_key_gen_uni(bmp, bmpLen, s.data(), int(s.size()), id, iter, 24, out), 0);
        delete[] bmp;
        std::string ref = trim(run("openssl kdf -keylen 24 -kdfopt digest:SHA1 -kdfopt hexpass:" + hexPass +
                                   " -kdfopt hexsalt:" + salt + " -kdfopt iter:" + std::to_string(iter) +
                                   " -kdfopt id:" + std::to_string(id) + " PKCS12KDF"));
        ref.erase(std::remove(ref.begin(), ref.end(), ':'), ref.end());
        std::transform(ref.begin(), ref.end(), ref.begin(), ::tolower);
        EXPECT_EQ(hex(out, 24), ref) << "len " << len << " id " << id << " iter " << iter;
      }
  // A count of zero or below is refused rather than quietly run as a
  // single round.
  unsigned char out[24];
  const unsigned char s8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int iter : {0, -1, INT_MIN}) EXPECT_EQ(VX_PKCS12_key_gen_uni(nullptr, 0, s8, 8, 1, iter, 24, out), 3523) << iter;
  int n = 0;
  unsigned char* abc = VX_asc2uni("abc", -1, nullptr, &n);
  EXPECT_EQ(hex(abc, size_t(n)), "0061006200630000");
  delete[] abc;
}

// Our files read by openssl: MAC verified, keys and certificates equal.
TEST(Pkcs12Make, OpensslReadsOurFiles) {
  const Pki& k = pki();
  for (int kind : {0, 52})
    for (bool km : {false, true}) {
      std::string f = k.dir + "/ours_" + std::to_string(kind) + (km ? "km" : "") + ".p12";
      writeFile(f, makePfx(kind, km));
      std::string info = openssl("pkcs12 -info -nodes -in " + f + " -passin pass:" + kPfxPw);
      EXPECT_NE(info.find("MAC: sha1, Iteration 1024"), std::string::npos) << info;
      EXPECT_EQ(info.find("error"), std::string::npos) << info;
      EXPECT_NE(info.find(kind == 0 ? "PKCS7 Data\nKey bag" : "Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC"),
                std::string::npos)
          << info;
      EXPECT_NE(info.find(k.signKeyPem), std::string::npos);
      EXPECT_EQ(info.find(k.kmKeyPem) != std::string::npos, km);
      std::string certs = run("openssl pkcs12 -nokeys -in " + f + " -passin pass:" + kPfxPw + P +
                              " | openssl x509 -outform DER | od -An -v -tx1 | tr -d ' \\n'");
      EXPECT_EQ(certs.substr(0, 2 * k.signDer.size()), hex(k.signDer));
      // A wrong password is refused by openssl's MAC check.
      std::string bad = run("openssl pkcs12 -info -nodes -in " + f + " -passin pass:wrong" + P + " 2>&1 || true");
      EXPECT_NE(bad.find("Mac verify error"), std::string::npos) << bad;
    }
  // A round trip through our own reader, both pairs, keys under the
  // certificate password.
  Parsed r = parse(makePfx(52, true), kPfxPw);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.signCert, k.signDer);
  EXPECT_EQ(r.kmCert, k.kmDer);
  EXPECT_EQ(openKey(r.signKey), k.signPkcs1);
  EXPECT_EQ(openKey(r.kmKey), k.kmPkcs1);
  EXPECT_TRUE(r.caPubs.empty());
}

// The ENCPKCS8 form: openssl (legacy, RC2-40 certificates) reads it, and our
// reader hands the key files back byte for byte.
TEST(Pkcs12Make, Encpkcs8RoundTrip) {
  const Pki& k = pki();
  Ctx c;
  // Key files under the PFX password, so openssl can open them too.
  Bytes sk = k.signFile, kk = k.kmFile, sc = k.signDer, kc = k.kmDer;
  unsigned char* out = nullptr;
  int outLen = 0;
  ASSERT_EQ(QLT_PKCS12_MakePFX_ENCPKCS8(c, 0, (unsigned char*)kCertPw.data(), int(kCertPw.size()), sc.data(),
                                        int(sc.size()), sk.data(), int(sk.size()), kc.data(), int(kc.size()),
                                        kk.data(), int(kk.size()), &out, &outLen),
            0);
  Bytes pfx(out, out + outLen);
  EXPECT_EQ(out[outLen], 0);
  void* v = out;
  QLT_API_Free(&v);
  std::string f = k.dir + "/encpkcs8.p12";
  writeFile(f, pfx);
  std::string info = openssl("pkcs12 -info -nodes -in " + f + " -passin pass:" + kCertPw);
  EXPECT_NE(info.find("pbeWithSHA1And40BitRC2-CBC"), std::string::npos) << info;
  EXPECT_EQ(info.find("error"), std::string::npos) << info;
  EXPECT_NE(info.find("subject=CN = sign"), std::string::npos) << info;
  EXPECT_NE(info.find("subject=CN = km"), std::string::npos) << info;
  EXPECT_NE(info.find(k.signKeyPem), std::string::npos) << info;
  EXPECT_NE(info.find(k.kmKeyPem), std::string::npos) << info;

  unsigned char *osc = nullptr, *osk = nullptr, *okc = nullptr, *okk = nullptr;
  int oscl = 0, oskl = 0, okcl = 0, okkl = 0;
  ASSERT_EQ(QLT_PKCS12_GetCertWithPFX_ENCPKCS8(c, pfx.data(), int(pfx.size()), (unsigned char*)kCertPw.c_str(), 0,
                                               &osc, &oscl, &osk, &oskl, &okc, &okcl, &okk, &okkl),
            0);
  EXPECT_EQ(take(osc, oscl), k.signDer);
  EXPECT_EQ(take(osk, oskl), k.signFile);
  EXPECT_EQ(take(okc, okcl), k.kmDer);
  EXPECT_EQ(take(okk, okkl), k.kmFile);
  // A NULL PFX password is refused.
  EXPECT_EQ(QLT_PKCS12_GetCertWithPFX_ENCPKCS8(c, pfx.data(), int(pfx.size()), nullptr, 0, &osc, &oscl, &osk, &oskl,
                                               &okc, &okcl, &okk, &okkl),
            1008);
  EXPECT_EQ(lastError(c).message, "invalid input PFX password");
}

// OpenSSL's files read by us: certificate, caPubs and key equal the
// originals, whatever the encryption, MAC, friendlyName or extra CA.
TEST(Pkcs12Parse, ReadsOpensslFiles) {
  const Pki& k = pki();
  std::string d = k.dir + "/";
  struct Case {
    const char* name;
    std::string args;
    bool ca;
  } cases[] = {
      {"legacy", "-legacy", false},
      {"3des", "-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1", false},
      {"rc2", "-certpbe PBE-SHA1-RC2-40 -keypbe PBE-SHA1-3DES -macalg sha1", false},
      {"name", "-legacy -name signer", false},
      {"certfile", "-legacy -certfile " + d + "ca.pem", true},
      // The key-management pair listed first: pairing by localKeyId.
      {"kmfirst", "-legacy -name km", false},
  };
  for (const Case& t : cases) {
    std::string f = d + "ossl_" + t.name + ".p12";
    bool kmFirst = std::string(t.name) == "kmfirst";
    std::string key = d + (kmFirst ? "km" : "sign") + ".key", cert = d + (kmFirst ? "km" : "sign") + ".pem";
    run("openssl pkcs12 -export " + t.args + " -inkey " + key + " -in " + cert + " -passout pass:" + kPfxPw +
        " -out " + f + P + " 2>/dev/null");
    Parsed r = parse(readFile(f), kPfxPw);
    if (kmFirst) {
      // Only a key-management pair: no signing pair to hand out.
      EXPECT_EQ(r.rc, 1020) << t.name;
      continue;
    }
    ASSERT_EQ(r.rc, 0) << t.name;
    EXPECT_EQ(r.signCert, k.signDer) << t.name;
    EXPECT_EQ(openKey(r.signKey), k.signPkcs1) << t.name;
    EXPECT_TRUE(r.kmCert.empty() && r.kmKey.empty()) << t.name;
    EXPECT_EQ(r.caPubs, t.ca ? sequenceOf(k.caDer) : Bytes()) << t.name;
  }
}

// The key-management pair written first (localKeyId 1) and the signing
// pair second: each key still goes with the certificate of its localKeyId.
TEST(Pkcs12Parse, PairsKeysByLocalKeyId) {
  const Pki& k = pki();
  Ctx c;
  unsigned char* out = nullptr;
  int outLen = 0;
  Bytes sc = k.signDer, sk = k.signFile, kc = k.kmDer, kk = k.kmFile;
  ASSERT_EQ(QLT_PKCS12_MakePFX(c, 0, 52, (unsigned char*)kPfxPw.data(), int(kPfxPw.size()),
                               (unsigned char*)kCertPw.data(), int(kCertPw.size()), kc.data(), int(kc.size()),
                               kk.data(), int(kk.size()), sc.data(), int(sc.size()), sk.data(), int(sk.size()), &out,
                               &outLen),
            0);
  Parsed r = parse(take(out, outLen), kPfxPw);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.signCert, k.signDer);
  EXPECT_EQ(openKey(r.signKey), k.signPkcs1);
  EXPECT_EQ(r.kmCert, k.kmDer);
  EXPECT_EQ(openKey(r.kmKey), k.kmPkcs1);
}

// Hand-made PFX files: plain key bags and certificate bags in one id-data
// container, without localKeyId and without a MAC.
struct Bags {
  static Bytes tlv(unsigned char tag, const Bytes& content) {
    Bytes s = sequenceOf(content);
    s[0] = tag;
    return s;
  }
  static Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
  }
  static Bytes keyBag(const Bytes& p8) {
    const Bytes oid = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x01};
    return sequenceOf(cat({oid, tlv(0xA0, p8)}));
  }
  static Bytes certBag(const Bytes& der) {
    const Bytes oid = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x03};
    const Bytes x509 = {0x06, 0x0A, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x16, 0x01};
    return sequenceOf(cat({oid, tlv(0xA0, sequenceOf(cat({x509, tlv(0xA0, tlv(0x04, der))})))}));
  }
  static Bytes pfxOf(const Bytes& bags) {
    const Bytes data = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
    Bytes safe = sequenceOf(sequenceOf(cat({data, tlv(0xA0, tlv(0x04, sequenceOf(bags)))})));
    return sequenceOf(cat({{0x02, 0x01, 0x03}, sequenceOf(cat({data, tlv(0xA0, tlv(0x04, safe))}))}));
  }
};

// Key bags without localKeyId pair by public key, not by position: the
// key-management key listed first still goes with its own certificate, and a
// key that belongs to no certificate of its place is refused, never handed
// out with it.
TEST(Pkcs12Parse, PairsKeysWithoutIdByPublicKey) {
  const Pki& k = pki();
  const Bytes signP8 = readFile(k.dir + "/sign.p8"), kmP8 = readFile(k.dir + "/km.p8");
  Parsed r = parse(Bags::pfxOf(Bags::cat({Bags::keyBag(kmP8), Bags::keyBag(signP8), Bags::certBag(k.signDer),
                                          Bags::certBag(k.kmDer)})),
                   kPfxPw);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.signCert, k.signDer);
  EXPECT_EQ(openKey(r.signKey), k.signPkcs1);
  EXPECT_EQ(r.kmCert, k.kmDer);
  EXPECT_EQ(openKey(r.kmKey), k.kmPkcs1);

  EXPECT_EQ(parse(Bags::pfxOf(Bags::cat({Bags::keyBag(kmP8), Bags::certBag(k.signDer)})), kPfxPw).rc, 3516);
}

// A key goes out only with the certificate it signs for, whatever its
// algorithm: RSA and EC keys with their own certificate and with a
// stranger's, and a clear key that no certificate of the file is for.
TEST(Pkcs12Parse, KeyGoesOnlyWithTheCertificateItSignsFor) {
  const Pki& k = pki();
  const std::string d = k.dir + "/";
  // Two P-256 signing certificates under the test CA, made once.
  for (std::string n : {"ec1", "ec2"}) {
    if (!readFile(d + n + ".der").empty()) continue;
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + n + ".key -out " + d +
        n + ".csr -subj /CN=" + n + " 2>/dev/null");
    run("openssl x509 -req -in " + d + n + ".csr -CA " + d + "ca.pem -CAkey " + d +
        "ca.key -CAcreateserial -days 30 -sha256 -extfile " + d + "sign.ext -out " + d + n + ".pem 2>/dev/null");
    run("openssl x509 -in " + d + n + ".pem -outform DER -out " + d + n + ".der");
    run("openssl pkcs8 -topk8 -nocrypt -in " + d + n + ".key -outform DER -out " + d + n + ".p8");
  }
  const Bytes rsaOwn = readFile(d + "sign.p8"), rsaOther = readFile(d + "km.p8");
  const Bytes ecOwn = readFile(d + "ec1.p8"), ecOther = readFile(d + "ec2.p8"), ecCert = readFile(d + "ec1.der");
  struct Row {
    const char* what;
    Bytes bags;
    int rc;
  } rows[] = {
      {"RSA key, its certificate", Bags::cat({Bags::keyBag(rsaOwn), Bags::certBag(k.signDer)}), 0},
      {"RSA key, a stranger's certificate", Bags::cat({Bags::keyBag(rsaOther), Bags::certBag(k.signDer)}), 3516},
      {"EC key, its certificate", Bags::cat({Bags::keyBag(ecOwn), Bags::certBag(ecCert)}), 0},
      {"EC key, a stranger's certificate", Bags::cat({Bags::keyBag(ecOther), Bags::certBag(ecCert)}), 3516},
      {"EC key, an RSA certificate", Bags::cat({Bags::keyBag(ecOwn), Bags::certBag(k.signDer)}), 3516},
      {"RSA key, an EC certificate", Bags::cat({Bags::keyBag(rsaOwn), Bags::certBag(ecCert)}), 3516},
      {"a signing pair and a key of no certificate",
       Bags::cat({Bags::keyBag(ecOwn), Bags::certBag(ecCert), Bags::keyBag(ecOther)}), 3516},
  };
  for (const Row& row : rows) {
    Parsed r = parse(Bags::pfxOf(row.bags), kPfxPw);
    EXPECT_EQ(r.rc, row.rc) << row.what;
    if (row.rc == 0) {
      EXPECT_FALSE(r.signKey.empty()) << row.what;
      EXPECT_TRUE(r.kmKey.empty()) << row.what;
    }
  }
}

// A signing certificate on the named curve under the test CA and its key
// (PKCS#8 DER), made by openssl once per test tree: name.der, name.p8.
void ecSigner(const Pki& k, const std::string& curve, const std::string& name) {
  const std::string d = k.dir + "/";
  if (!readFile(d + name + ".der").empty()) return;
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:" + curve + " -nodes -keyout " + d + name + ".key -out " +
      d + name + ".csr -subj /CN=" + name + " 2>/dev/null");
  run("openssl x509 -req -in " + d + name + ".csr -CA " + d + "ca.pem -CAkey " + d +
      "ca.key -CAcreateserial -days 30 -sha256 -extfile " + d + "sign.ext -out " + d + name + ".pem 2>/dev/null");
  run("openssl x509 -in " + d + name + ".pem -outform DER -out " + d + name + ".der");
  run("openssl pkcs8 -topk8 -nocrypt -in " + d + name + ".key -outform DER -out " + d + name + ".p8");
}

// KCDSA signing certificates under the test CA, sharing one set of domain
// parameters, and their keys: name.der, name.p8 for each name.
void kcdsaSigners(const Pki& k, const std::string& keyOid, const std::string& a, const std::string& b) {
  const std::string d = k.dir + "/";
  if (!readFile(d + a + ".der").empty() && !readFile(d + b + ".der").empty()) return;
  run(std::string(QUELLON_PYTHON) + " " + QUELLON_SOURCE_DIR + "/toolkit/src/pkcs12/testdata/kcdsa_cert.py " + d +
      " " + d + "ca.pem " + d + "ca.key " + keyOid + " " + a + " " + b);
}

// The PrivateKeyInfo's inner key: the last element of its SEQUENCE, an
// OCTET STRING whose content is what our key files give back.
Bytes innerKey(const Bytes& p8) {
  std::vector<OctetArray> parts;
  unsigned char tag = 0;
  int header = 0, total = 0;
  if (!qlstruct::firstTLV(p8.data(), int(p8.size()), &tag, &header, &total)) return {};
  if (!qlstruct::splitElements(p8.data() + header, total - header, &parts) || parts.size() < 3) return {};
  const OctetArray& key = parts[2];
  if (!qlstruct::firstTLV(key.getOctetValue(), key.getOctetLength(), &tag, &header, &total)) return {};
  return Bytes(key.getOctetValue() + header, key.getOctetValue() + total);
}

// The toolkit's own PFX of a signing certificate and a key (PKCS#8 DER),
// as an export of a set writes it.
Bytes ownPfx(const Bytes& cert, const Bytes& p8) {
  Ctx c;
  unsigned char* out = nullptr;
  int outLen = 0;
  Bytes sc = cert, sk = keyFile(p8);
  EXPECT_EQ(QLT_PKCS12_MakePFX(c, 0, 52, (unsigned char*)kPfxPw.data(), int(kPfxPw.size()),
                               (unsigned char*)kCertPw.data(), int(kCertPw.size()), sc.data(), int(sc.size()),
                               sk.data(), int(sk.size()), nullptr, 0, nullptr, 0, &out, &outLen),
            0);
  return take(out, outLen);
}

// Every key kind the core signs with reads back from the PFX the toolkit
// makes of its set, and a stranger's key of the same kind under the same
// certificate is refused: RSA, ECDSA on each curve of the core (prime and
// binary), KCDSA under both of its key identifiers. A P-521 key, which the
// core cannot sign with, pairs by localKeyId as files always paired, since
// nothing here can check or use it.
TEST(Pkcs12Parse, EveryKeyKindProvesItselfByItsOwnCertificate) {
  const Pki& k = pki();
  const std::string d = k.dir + "/";
  struct Kind {
    const char* what;
    std::string own, stranger;   // file stems: own.der and own.p8, stranger.p8
    int strangerRc;
  };
  std::vector<Kind> kinds = {{"RSA", "sign", "km", 3516}};
  for (const char* curve : {"secp160r1", "prime192v1", "secp224r1", "prime256v1", "secp384r1", "sect163r2",
                            "sect233r1", "sect163k1", "sect233k1", "c2pnb163v1", "secp521r1"}) {
    ecSigner(k, curve, std::string(curve) + "-a");
    ecSigner(k, curve, std::string(curve) + "-b");
    const bool signable = std::string(curve) != "secp521r1";
    kinds.push_back({curve, std::string(curve) + "-a", std::string(curve) + "-b", signable ? 3516 : 0});
  }
  kcdsaSigners(k, "1.2.410.200004.1.21", "kcdsa-a", "kcdsa-b");
  kcdsaSigners(k, "1.2.410.200004.1.1", "kcdsa1-a", "kcdsa1-b");
  kinds.push_back({"KCDSA", "kcdsa-a", "kcdsa-b", 3516});
  kinds.push_back({"KCDSA, older key identifier", "kcdsa1-a", "kcdsa1-b", 3516});

  for (const Kind& kind : kinds) {
    const Bytes cert = readFile(d + kind.own + ".der");
    const Bytes own = readFile(d + kind.own + ".p8"), stranger = readFile(d + kind.stranger + ".p8");
    ASSERT_FALSE(cert.empty() || own.empty() || stranger.empty()) << kind.what;
    Parsed r = parse(ownPfx(cert, own), kPfxPw);
    EXPECT_EQ(r.rc, 0) << kind.what;
    EXPECT_EQ(r.signCert, cert) << kind.what;
    if (r.rc == 0) { EXPECT_EQ(openKey(r.signKey), innerKey(own)) << kind.what; }
    Parsed s = parse(ownPfx(cert, stranger), kPfxPw);
    EXPECT_EQ(s.rc, kind.strangerRc) << kind.what << ", a stranger's key";
  }
}

// A wrong password or one altered byte in either container: 3419 from the
// MAC, before anything is decrypted, and no output.
TEST(Pkcs12Parse, MacCheckedFirst) {
  const Pki& k = pki();
  Bytes pfx = makePfx(0, true);
  EXPECT_EQ(parse(pfx, "wrong").rc, 3419);
  // A byte inside the plain signing key and one inside the certificate
  // ciphertext (just before the 63-byte MacData).
  Bytes p8 = readFile(k.dir + "/sign.p8");
  auto at = std::search(pfx.begin(), pfx.end(), p8.begin(), p8.end());
  ASSERT_NE(at, pfx.end());
  size_t keyByte = size_t(at - pfx.begin()) + p8.size() / 2;
  for (size_t pos : {keyByte, pfx.size() - 63 - 10}) {
    Bytes bad = pfx;
    bad[pos] ^= 0x01;
    Parsed r = parse(bad, kPfxPw);
    EXPECT_EQ(r.rc, 3419) << pos;
    EXPECT_TRUE(r.signKey.empty() && r.signCert.empty());
  }
  Bytes shrouded = makePfx(52, false);
  shrouded[shrouded.size() / 3] ^= 0x01;
  EXPECT_NE(parse(shrouded, kPfxPw).rc, 0);
}

// Salts come from the DRBG: two files made in the same second share none.
TEST(Pkcs12Make, SaltsDifferEveryTime) {
  Bytes a = makePfx(52, true), b = makePfx(52, true);
  auto salts = [](const Bytes& pfx) {
    std::vector<Bytes> out;
    // PBEParameter { OCTET STRING 8 bytes, INTEGER 2000 }.
    for (size_t i = 0; i + 16 <= pfx.size(); ++i)
      if (pfx[i] == 0x30 && pfx[i + 1] == 0x0e && pfx[i + 2] == 0x04 && pfx[i + 3] == 0x08 && pfx[i + 12] == 0x02 &&
          pfx[i + 13] == 0x02 && pfx[i + 14] == 0x07 && pfx[i + 15] == 0xd0)
        out.emplace_back(pfx.begin() + long(i) + 4, pfx.begin() + long(i) + 12);
    // The 20-byte MAC salt before the iteration count 1024.
    out.emplace_back(pfx.end() - 24, pfx.end() - 4);
    return out;
  };
  std::vector<Bytes> sa = salts(a), sb = salts(b);
  ASSERT_EQ(sa.size(), 4u);  // two key bags, the certificate container, the MAC
  ASSERT_EQ(sb.size(), 4u);
  std::set<Bytes> all(sa.begin(), sa.end());
  all.insert(sb.begin(), sb.end());
  EXPECT_EQ(all.size(), 8u);
}

// The vector files: a 0 means the key equals the one Python's cryptography
// (OpenSSL) reads and the signing certificate is the one it pairs with it;
// anything else is a code, never 0 with empty outputs.
TEST(Pkcs12Parse, VectorFiles) {
  struct V {
    std::string file, pw;
    int rc;
  } vectors[] = {
      {"pkcs12/cert-rc2-key-3des.p12", "cryptography", 3516},   // a self-issued certificate
      {"pkcs12/cert-key-aes256cbc.p12", "cryptography", 3327},  // a PBES2 key bag
      {"pkcs12/cert-aes256cbc-no-key.p12", "cryptography", 3109},
      {"pkcs12/no-cert-key-aes256cbc.p12", "cryptography", 3109},
      {"pkcs12/no-password.p12", "", 3516},
      {"pkcs12/cert-none-key-none.p12", "cryptography", 3503},  // a plain key bag
      {"pkcs12/name-1-pwd.p12", "password", 3516},
      {"pkcs12/name-2-3-pwd.p12", "password", 3516},
      {"pkcs12/name-all-pwd.p12", "password", 3516},
      {"pkcs12/no-name-pwd.p12", "password", 3516},
      {"pkcs12/no-cert-name-2-pwd.p12", "password", 1020},
      {"pkcs12/no-cert-no-name-pwd.p12", "password", 1020},
  };
  std::vector<V> all(std::begin(vectors), std::end(vectors));
  for (const char* f : {"AllCertificatesNoPoliciesTest2EE.p12", "AnyPolicyTest14EE.p12", "BadCRLSignatureCACert.p12"})
    all.push_back({std::string("x509/PKITS_data/pkcs12/") + f, "password", -1});
  for (const V& v : all) {
    std::string path = kVectors + v.file;
    Bytes pfx = readFile(path);
    ASSERT_FALSE(pfx.empty()) << path;
    Parsed r = parse(pfx, v.pw, v.pw.empty() ? "x" : v.pw);
    if (v.rc >= 0) { EXPECT_EQ(r.rc, v.rc) << v.file; }
    if (r.rc != 0) {
      EXPECT_TRUE(r.signKey.empty() && r.signCert.empty()) << v.file;
      continue;
    }
    ASSERT_FALSE(r.signKey.empty()) << v.file;
    ASSERT_FALSE(r.signCert.empty()) << v.file;
    std::string ref = trim(run(std::string(QUELLON_PYTHON) + " " + QUELLON_SOURCE_DIR +
                               "/toolkit/src/pkcs12/testdata/p12_reference.py " + path + " " + v.pw + " " +
                               hex(pkcs8Of(r.signKey, v.pw))));
    std::string key = ref.substr(0, ref.find(' '));
    std::string rest = ref.substr(ref.find(' ') + 1);
    std::string cert = rest.substr(0, rest.find(' '));
    std::string ours = rest.substr(rest.find(' ') + 1);
    EXPECT_EQ(ours, key) << v.file;
    EXPECT_EQ(hex(r.signCert), cert) << v.file;
  }
}

// The structures keep what they read and grow past ten elements.
TEST(Pkcs12Structures, ListsGrowAndRoundTrip) {
  SafeContents sc;
  for (int i = 0; i < 12; ++i) {
    Bytes bag = fromHex("3008060100a003300100");
    bag[4] = (unsigned char)i;
    OctetArray b(bag.data(), int(bag.size()));
    sc.setSafeBag(b);
  }
  OctetArray der(sc.doASNEncoding());
  SafeContents back;
  ASSERT_EQ(back.doASNDecoding(der), 0);
  EXPECT_EQ(back.getCounter(), 12);
  EXPECT_EQ(back.getSafeBag(11).getOctetValue()[4], 11);
  // A MacData without iterations reads as 1 and writes it out.
  Bytes md = fromHex("300f300906052b0e03021a05000402abcd");
  md[1] = (unsigned char)(md.size() - 2);
  OctetArray m(md.data(), int(md.size()));
  MacData mac;
  ASSERT_EQ(mac.doASNDecoding(m), 0);
  EXPECT_EQ(mac.getiterations(), 1);
  OctetArray& enc = mac.doASNEncoding();
  EXPECT_EQ(hex(enc.getOctetValue(), size_t(enc.getOctetLength())), "3012300906052b0e03021a05000402abcd020101");
}

// Interface argument checks of the family.
TEST(Pkcs12Interface, InputChecks) {
  Ctx c;
  unsigned char* out = nullptr;
  int len = 0;
  unsigned char one[1] = {0x30};
  EXPECT_EQ(QLT_PKCS12_MakePFX(nullptr, 0, 0, one, 1, one, 1, one, 1, one, 1, nullptr, 0, nullptr, 0, &out, &len), 1001);
  EXPECT_EQ(QLT_PKCS12_MakePFX(c, 0, 0, one, 1, nullptr, 0, one, 1, one, 1, nullptr, 0, nullptr, 0, &out, &len), 1008);
  EXPECT_EQ(lastError(c).message, "invalid input certificate password");
  EXPECT_EQ(QLT_PKCS12_MakePFX(c, 0, 0, one, 1, (unsigned char*)"pw", 2, one, 1, one, 1, nullptr, 0, nullptr, 0, &out,
                               &len),
            3339);
  unsigned char zero[1] = {0};
  EXPECT_EQ(QLT_PKCS12_MakePFX_ENCPKCS8(c, 0, one, 1, zero, 1, one, 1, nullptr, 0, nullptr, 0, &out, &len), 1008);
  EXPECT_EQ(lastError(c).message, "invalid input sign certificate");
  EXPECT_EQ(QLT_PKCS12_MakePFX_ZELT(c, 0, 0, one, 1, one, 1, &out, &len), 1002);
  EXPECT_EQ(out, nullptr);
}

namespace {

// The engine's trace as text, for failure messages.
std::string traceOf(CToolkitBase& engine) {
  TraceText t = engine.getDebugMsg();
  return t.c_str() ? t.c_str() : "";
}
}  // namespace


// The certificate container of an openssl PFX, read alone: the signing and
// key-management certificates come out, the CA is passed over, and a wrong
// password gives a code, never an empty success.
TEST(Pkcs12Parse, CertificateContainerOfOpensslFiles) {
  const Pki& k = pki();
  const std::string d = k.dir + "/";
  run("cat " + d + "km.pem " + d + "ca.pem > " + d + "more.pem");
  for (const char* pbe : {"PBE-SHA1-3DES", "PBE-SHA1-RC2-40"}) {
    SCOPED_TRACE(pbe);
    const std::string f = d + "container_" + pbe + ".p12";
    run("openssl pkcs12 -export -certpbe " + std::string(pbe) + " -keypbe PBE-SHA1-3DES -macalg sha1 -inkey " + d +
        "sign.key -in " + d + "sign.pem -certfile " + d + "more.pem -passout pass:" + kPfxPw + " -out " + f + P +
        " 2>/dev/null");
    // PFX -> authSafe (id-data) -> the encryptedData ContentInfo's content.
    Bytes file = readFile(f);
    OctetArray pfxDer(file.data(), int(file.size()));
    PFX pfx;
    ASSERT_EQ(pfx.doASNDecoding(pfxDer), 0);
    ContentInfo outer;
    ASSERT_EQ(outer.doASNDecoding(pfx.getAuthSafe()), 0);
    qltoolkit::asnOctetString os;
    ASSERT_EQ(qlstruct::decodeUntagged(os, outer.getContent()), 0);
    OctetArray safeDer(os.getValue());
    AuthenticatedSafe safe;
    ASSERT_EQ(safe.doASNDecoding(safeDer), 0);
    OctetArray container;
    for (int i = 0; i < safe.getCounter(); ++i) {
      ContentInfo ci;
      ASSERT_EQ(ci.doASNDecoding(safe.getContentInfo(i)), 0);
      if (std::string(ci.getContentType()) == "1.2.840.113549.1.7.6") container.setOctetValue(ci.getContent());
    }
    ASSERT_GT(container.getOctetLength(), 0);

    CtPFX engine;
    ASSERT_EQ(engine.setPFXPasswd(kPfxPw.c_str()), 0);
    OctetArray sign, km;
    ASSERT_EQ(engine.PKCS12DeriveCertFromBag(container, &sign, &km), 0) << traceOf(engine);
    EXPECT_EQ(Bytes(sign.getOctetValue(), sign.getOctetValue() + sign.getOctetLength()), k.signDer);
    EXPECT_EQ(Bytes(km.getOctetValue(), km.getOctetValue() + km.getOctetLength()), k.kmDer);

    CtPFX wrong;
    ASSERT_EQ(wrong.setPFXPasswd("wrong"), 0);
    OctetArray none, noKm;
    EXPECT_NE(wrong.PKCS12DeriveCertFromBag(container, &none, &noKm), 0);
    EXPECT_EQ(none.getOctetLength(), 0);
    EXPECT_EQ(noKm.getOctetLength(), 0);
  }
}

TEST(Pkcs12Diagnostics, DumpWritesUpperHexAndANewline) {
  unsigned char bytes[] = {0x00, 0x1f, 0xa0, 0xff};
  testing::internal::CaptureStderr();
  EXPECT_EQ(h__dump(bytes, 4), 0);
  EXPECT_EQ(h__dump(nullptr, 3), 0);
  EXPECT_EQ(h__dump(bytes, -1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "001FA0FF\n\n\n");
}

namespace {

Bytes bytesOf(const OctetArray& o) {
  return o.getOctetLength() > 0 ? Bytes(o.getOctetValue(), o.getOctetValue() + o.getOctetLength()) : Bytes();
}

// The ContentInfos of an openssl PFX: {content type, content TLV}.
std::vector<std::pair<std::string, OctetArray>> contentsOf(const std::string& file) {
  Bytes bytes = readFile(file);
  OctetArray der(bytes.data(), int(bytes.size()));
  std::vector<std::pair<std::string, OctetArray>> out;
  PFX pfx;
  EXPECT_EQ(pfx.doASNDecoding(der), 0);
  ContentInfo outer;
  EXPECT_EQ(outer.doASNDecoding(pfx.getAuthSafe()), 0);
  qltoolkit::asnOctetString os;
  EXPECT_EQ(qlstruct::decodeUntagged(os, outer.getContent()), 0);
  OctetArray safeDer(os.getValue());
  AuthenticatedSafe safe;
  EXPECT_EQ(safe.doASNDecoding(safeDer), 0);
  for (int i = 0; i < safe.getCounter(); ++i) {
    ContentInfo ci;
    EXPECT_EQ(ci.doASNDecoding(safe.getContentInfo(i)), 0);
    out.emplace_back(std::string(ci.getContentType()), OctetArray(ci.getContent()));
  }
  return out;
}

// The SafeContents DER inside an id-data content, and its bags.
Bytes innerOf(const OctetArray& data) {
  qltoolkit::asnOctetString os;
  OctetArray d(data);
  EXPECT_EQ(qlstruct::decodeUntagged(os, d), 0);
  return bytesOf(os.getValue());
}
std::vector<Bytes> bagsOf(const Bytes& safeContents) {
  OctetArray der(safeContents.data(), int(safeContents.size()));
  SafeContents sc;
  EXPECT_EQ(sc.doASNDecoding(der), 0);
  std::vector<Bytes> out;
  for (int i = 0; i < sc.getCounter(); ++i) out.push_back(bytesOf(sc.getSafeBag(i)));
  return out;
}

}  // namespace

// Each container reader on its own over the containers of openssl files:
// signing certificate and key (under the key password, or the PFX password
// where the layout says so), key-management certificate, caPubs with the CA;
// a wrong password or a malformed container gives the reader's code.
TEST(Pkcs12Parse, ContainerReadersOnOpensslContainers) {
  const Pki& k = pki();
  const std::string d = k.dir + "/";
  run("cat " + d + "km.pem " + d + "ca.pem > " + d + "more.pem");
  auto make = [&](const std::string& name, const std::string& certPbe) {
    run("openssl pkcs12 -export -certpbe " + certPbe + " -keypbe PBE-SHA1-3DES -macalg sha1 -inkey " + d +
        "sign.key -in " + d + "sign.pem -certfile " + d + "more.pem -passout pass:" + kPfxPw + " -out " + d + name +
        P + " 2>/dev/null");
    return contentsOf(d + name);
  };
  // Encrypted certificates and an id-data key; plain certificates and key.
  auto enc = make("readers_enc.p12", "PBE-SHA1-3DES");
  auto plain = make("readers_plain.p12", "NONE");
  ASSERT_EQ(enc.size(), 2u);
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_EQ(enc[0].first, "1.2.840.113549.1.7.6");
  ASSERT_EQ(plain[0].first, "1.2.840.113549.1.7.1");
  OctetArray certContainer = enc[0].second, keyData = enc[1].second, certData = plain[0].second;
  Bytes keyScBytes = innerOf(keyData);
  OctetArray keySc(keyScBytes.data(), int(keyScBytes.size()));
  Bytes certScBytes = innerOf(certData);
  OctetArray certSc(certScBytes.data(), int(certScBytes.size()));
  // One SafeContents {sign cert, shrouded key, km cert, CA}, and five bags.
  std::vector<Bytes> certBags = bagsOf(certScBytes), keyBags = bagsOf(keyScBytes);
  ASSERT_EQ(certBags.size(), 3u);
  ASSERT_EQ(keyBags.size(), 1u);
  Bytes four = certBags[0], five;
  for (const Bytes& b : {keyBags[0], certBags[1], certBags[2]}) four.insert(four.end(), b.begin(), b.end());
  five = four;
  five.insert(five.end(), certBags[1].begin(), certBags[1].end());
  Bytes mixedBytes = sequenceOf(four), fiveBytes = sequenceOf(five);
  OctetArray mixed(mixedBytes.data(), int(mixedBytes.size())), fiveBags(fiveBytes.data(), int(fiveBytes.size()));
  OctetArray dataList[3] = {certData, OctetArray(), keyData};
  const Bytes junk = {0x04, 0x02, 0x05, 0x00};
  OctetArray garbage(junk.data(), int(junk.size()));
  const Bytes caPubs = sequenceOf(k.caDer);

  const auto* pw = reinterpret_cast<const unsigned char*>(kCertPw.data());
  const int pwLen = int(kCertPw.size());
  struct Outs {
    OctetArray signCert, kmCert, caPubs, key0, key1;
  };
  struct Case {
    const char* name;
    std::function<int(CtPFX&, Outs&)> call;
    std::string pfxPw;
    int rc;  // -1: any failure
    bool certs, withCa, key;
    std::string keyPw;
  };
  const std::vector<Case> cases = {
      {"DeriveKeyFromBag", [&](CtPFX& e, Outs& o) { return e.PKCS12DeriveKeyFromBag(keyData, pw, pwLen, 2, &o.key0, &o.key1); },
       kPfxPw, 0, false, false, true, kCertPw},
      {"DeriveKeyFromBag wrong password", [&](CtPFX& e, Outs& o) { return e.PKCS12DeriveKeyFromBag(keyData, pw, pwLen, 1, &o.key0, &o.key1); },
       "wrong", 3509, false, false, false, ""},
      {"DeriveCertAndCaPubs", [&](CtPFX& e, Outs& o) { return e.PKCS12DeriveCertAndCaPubsFromBag(certContainer, &o.signCert, &o.kmCert, &o.caPubs); },
       kPfxPw, 0, true, true, false, ""},
      {"DeriveCertAndCaPubs wrong password", [&](CtPFX& e, Outs& o) { return e.PKCS12DeriveCertAndCaPubsFromBag(certContainer, &o.signCert, &o.kmCert, &o.caPubs); },
       "wrong", -1, false, false, false, ""},
      {"GetKeyFromSafeContents", [&](CtPFX& e, Outs& o) { return e.PKCS12GetKeyFromSafeContents(keySc, &o.key0, &o.key1); },
       kPfxPw, 0, false, false, true, kPfxPw},
      {"GetKeyFromSafeContents too many bags", [&](CtPFX& e, Outs& o) { return e.PKCS12GetKeyFromSafeContents(mixed, &o.key0, &o.key1); },
       kPfxPw, 3511, false, false, false, ""},
      {"GetCertAndCaPubs", [&](CtPFX& e, Outs& o) { return e.PKCS12GetCertAndCaPubsFromSafeContents(certSc, &o.signCert, &o.kmCert, &o.caPubs); },
       kPfxPw, 0, true, true, false, ""},
      {"GetCertAndCaPubs not a SafeContents", [&](CtPFX& e, Outs& o) { return e.PKCS12GetCertAndCaPubsFromSafeContents(garbage, &o.signCert, &o.kmCert, &o.caPubs); },
       kPfxPw, 3509, false, false, false, ""},
      {"OnlyOne", [&](CtPFX& e, Outs& o) { return e.IsAuthcateSafeOnlyOne(certContainer, 2, pw, pwLen, &o.signCert, &o.key0, &o.kmCert, &o.key1); },
       kPfxPw, 0, true, false, false, ""},
      {"OnlyOne wrong password", [&](CtPFX& e, Outs& o) { return e.IsAuthcateSafeOnlyOne(certContainer, 2, pw, pwLen, &o.signCert, &o.key0, &o.kmCert, &o.key1); },
       "wrong", 3109, false, false, false, ""},
      {"DataType", [&](CtPFX& e, Outs& o) { return e.IsAuthcateSafeDataType(mixed, 1, pw, pwLen, &o.signCert, &o.key0, &o.kmCert, &o.key1); },
       kPfxPw, 0, true, false, true, kCertPw},
      {"DataType five bags", [&](CtPFX& e, Outs& o) { return e.IsAuthcateSafeDataType(fiveBags, 1, pw, pwLen, &o.signCert, &o.key0, &o.kmCert, &o.key1); },
       kPfxPw, 3511, false, false, false, ""},
      {"KeyAndCert", [&](CtPFX& e, Outs& o) { return e.PKCS12GetKeyAndCert(dataList, 3, 2, pw, pwLen, &o.signCert, &o.key0, &o.kmCert, &o.key1); },
       kPfxPw, 0, true, false, true, kCertPw},
      {"KeyAndCert wrong password", [&](CtPFX& e, Outs& o) { return e.PKCS12GetKeyAndCert(dataList, 3, 2, pw, pwLen, &o.signCert, &o.key0, &o.kmCert, &o.key1); },
       "wrong", 3509, false, false, false, ""},
      {"KOSCOM", [&](CtPFX& e, Outs& o) { return e.IsKOSCOMTrue(certData, keyData, 2, pw, pwLen, &o.signCert, &o.key0, &o.kmCert, &o.key1); },
       kPfxPw, 0, true, false, true, kCertPw},
      {"KOSCOM not an id-data content", [&](CtPFX& e, Outs& o) { return e.IsKOSCOMTrue(certData, mixed, 2, pw, pwLen, &o.signCert, &o.key0, &o.kmCert, &o.key1); },
       kPfxPw, -1, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtPFX engine;
    ASSERT_EQ(engine.setPFXPasswd(c.pfxPw.c_str()), 0);
    Outs o;
    int rc = c.call(engine, o);
    if (c.rc < 0) {
      EXPECT_NE(rc, 0);
    } else {
      EXPECT_EQ(rc, c.rc) << traceOf(engine);
    }
    if (rc != 0) {
      EXPECT_EQ(o.key0.getOctetLength(), 0);
      continue;
    }
    EXPECT_EQ(bytesOf(o.signCert), c.certs ? k.signDer : Bytes());
    EXPECT_EQ(bytesOf(o.kmCert), c.certs ? k.kmDer : Bytes());
    EXPECT_EQ(bytesOf(o.caPubs), c.withCa ? caPubs : Bytes());
    if (c.key) EXPECT_EQ(openKey(bytesOf(o.key0), c.keyPw), k.signPkcs1);
    else EXPECT_EQ(o.key0.getOctetLength(), 0);
    EXPECT_EQ(o.key1.getOctetLength(), 0);
  }
  // The several-containers key reader needs the PFX password for its keys.
  CtPFX noPassword;
  OctetArray key0, key1;
  EXPECT_EQ(noPassword.PKCS12GetKeyFromSafeContents(keySc, &key0, &key1), 3518);
}

// The standalone readers place a key by its bag's index in its
// SafeContents, whatever else stands before it: in the single-data layout a
// shrouded key at index 1 and a plain key at index 0 sign, and a key at any
// other index is the key-management key; the standard layout's key reader
// gives the key at index 0 as the first key and later ones as the second.
TEST(Pkcs12Parse, StandaloneReadersPlaceKeysByBagIndex) {
  const Pki& k = pki();
  const std::string d = k.dir + "/";
  run("openssl pkcs12 -export -certpbe NONE -keypbe PBE-SHA1-3DES -macalg sha1 -inkey " + d + "sign.key -in " + d +
      "sign.pem -passout pass:" + kPfxPw + " -out " + d + "index.p12" + P + " 2>/dev/null");
  auto contents = contentsOf(d + "index.p12");
  ASSERT_EQ(contents.size(), 2u);
  const Bytes certBag = bagsOf(innerOf(contents[0].second)).at(0);
  const Bytes shrouded = bagsOf(innerOf(contents[1].second)).at(0);
  // A plain keyBag {keyBag OID, [0] PrivateKeyInfo} around openssl's PKCS#8.
  auto tagged = [](unsigned char tag, const Bytes& content) {
    Bytes t = sequenceOf(content);
    t[0] = tag;
    return t;
  };
  Bytes plainKey = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x01};
  const Bytes info = tagged(0xA0, readFile(d + "sign.p8"));
  plainKey.insert(plainKey.end(), info.begin(), info.end());
  plainKey = sequenceOf(plainKey);
  auto safeContents = [&](const Bytes& a, const Bytes& b) {
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    return sequenceOf(both);
  };

  const auto* pw = reinterpret_cast<const unsigned char*>(kCertPw.data());
  const int pwLen = int(kCertPw.size());
  struct Case {
    const char* name;
    Bytes contents;
    bool signs;  // the key comes out as the signing (first) key
  };
  const Case dataType[] = {
      {"certificate, shrouded key", safeContents(certBag, shrouded), true},
      {"shrouded key, certificate", safeContents(shrouded, certBag), false},
      {"certificate, plain key", safeContents(certBag, plainKey), false},
      {"plain key, certificate", safeContents(plainKey, certBag), true},
  };
  for (const Case& c : dataType) {
    SCOPED_TRACE(c.name);
    CtPFX engine;
    ASSERT_EQ(engine.setPFXPasswd(kPfxPw.c_str()), 0);
    OctetArray sc(c.contents.data(), int(c.contents.size())), signCert, signKey, kmCert, kmKey;
    ASSERT_EQ(engine.IsAuthcateSafeDataType(sc, 1, pw, pwLen, &signCert, &signKey, &kmCert, &kmKey), 0)
        << traceOf(engine);
    EXPECT_EQ(bytesOf(signCert), k.signDer);
    EXPECT_EQ(openKey(bytesOf(c.signs ? signKey : kmKey)), k.signPkcs1);
    EXPECT_EQ((c.signs ? kmKey : signKey).getOctetLength(), 0);
  }
  // An id-data content {certificate, shrouded key}: the key is the second.
  const Bytes sc = safeContents(certBag, shrouded);
  Bytes data = tagged(0x04, sc);
  OctetArray content(data.data(), int(data.size())), key0, key1;
  CtPFX engine;
  ASSERT_EQ(engine.setPFXPasswd(kPfxPw.c_str()), 0);
  ASSERT_EQ(engine.PKCS12DeriveKeyFromBag(content, pw, pwLen, 2, &key0, &key1), 0) << traceOf(engine);
  EXPECT_EQ(key0.getOctetLength(), 0);
  EXPECT_EQ(openKey(bytesOf(key1)), k.signPkcs1);
}
