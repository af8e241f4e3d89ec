// The QLT_CMP_ family against the fake CA (rfc2510/testdata/fake_ca.py) as
// a TCP peer on 127.0.0.1: what reaches the CA and when, the wrapped keys
// as openssl opens them, the argument and key checks that keep the CA
// untouched, and failures that leave no descriptor open.
#include <dirent.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interface/QLTTestSupport.h"
#include "interface/QLToolkit.h"
#include "pkcs58/CtEncryptedPrivateKeyInfo.h"
#include "pkcs58/PrivateKeyStructures.h"
#include "rfc2510/mainRFC2510.h"
#include "util/NetTestPeer.h"

using qlttest::Bytes;

namespace {

const char kFake[] = "toolkit/src/rfc2510/testdata/fake_ca.py";
const char kCode[] = "abc";
const char kRef[] = "ref123";
const char kPassword[] = "pw-1234";
const char kRsaPolicy[] = "policy=key_size=2048$algorithm=sha256WithRSAEncryption";
const char kRsaKmPolicy[] = "policy=key_size=2048$algorithm=sha256WithRSAEncryption$km_key_gen=user";
const char kEcPolicy[] = "policy=key_size=14$algorithm=sha256WithAnsix9p256r1";
const char kEc224Policy[] = "policy=key_size=12$algorithm=sha256WithAnsix9p224r1";

std::string fakeCmd(const std::string& args) {
  return "/usr/bin/python3 '" + qltest::SourcePath(kFake) + "' " + args;
}

int openDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

// A fake CA with its own keys (RSA), the user's key files under kPassword
// and, once started, its TCP peer.
class FakeCa {
 public:
  // updateKind: the key sets of a key update (updkeys) instead of an issue's.
  // Each CA gets a copy of keys made once per kind and test program: making
  // them takes over a second, and a table test starts a CA per row.
  explicit FakeCa(const char* updateKind = nullptr) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(keysOf(updateKind ? updateKind : ""))) {
      std::filesystem::copy_file(e.path(), path(e.path().filename().string()), ec);
      EXPECT_FALSE(ec) << e.path() << ": " << ec.message();
    }
  }
  // opts: the peer's options (see serve in fake_ca.py).
  void start(const std::vector<std::string>& opts) {
    std::vector<std::string> argv = {"/usr/bin/python3", qltest::SourcePath(kFake), "serve", dir_.path(),
                                     std::string("code=") + kCode};
    argv.insert(argv.end(), opts.begin(), opts.end());
    child_.reset(new qltest::ChildProcess(argv));
    std::string line = qltest::FirstLine(path("port"));
    port_ = line.empty() ? -1 : atoi(line.c_str());
  }
  // The same folder served anew (another flow): the old peer is stopped
  // and its port and log are gone before the new one starts.
  void restart(const std::vector<std::string>& opts) {
    child_.reset();
    unlink(path("port").c_str());
    unlink(path("log").c_str());
    start(opts);
  }
  int port() const { return port_; }
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  Bytes file(const std::string& name) const { return qlttest::readFile(path(name)); }
  std::string log() const { return qltest::ReadText(path("log")); }
  // The log once the peer has seen the client close (or 20 s passed).
  std::string logAfterClose() const {
    long long end = qltest::NowMs() + 20000;
    std::string l = log();
    while (l.find("eof") == std::string::npos && l.find("hangup") == std::string::npos &&
           qltest::NowMs() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      l = log();
    }
    return l;
  }
  int connections() const {
    std::string l = log();
    int n = 0;
    for (size_t p = l.find("connect"); p != std::string::npos; p = l.find("connect", p + 1)) ++n;
    return n;
  }
  const std::string& dir() const { return dir_.path(); }

 private:
  static const std::string& keysOf(const std::string& updateKind) {
    static std::map<std::string, std::unique_ptr<qltest::TempDir>> made;
    std::unique_ptr<qltest::TempDir>& keys = made[updateKind];
    if (!keys) {
      keys.reset(new qltest::TempDir);
      if (!updateKind.empty())
        qlttest::run(fakeCmd("updkeys '" + keys->path() + "' " + updateKind));
      else
        qlttest::run(fakeCmd("keys '" + keys->path() + "' rsa"));
      qlttest::run(fakeCmd("p8 '" + keys->path() + "' " + kPassword));
    }
    return keys->path();
  }

  qltest::TempDir dir_;
  std::unique_ptr<qltest::ChildProcess> child_;
  int port_ = -1;
};

// The outputs of one call, released at the end.
struct Out {
  unsigned char* p = nullptr;
  int n = -1;
  ~Out() { QLT_API_Free(reinterpret_cast<void**>(&p)); }
  Bytes bytes() const { return p != nullptr && n > 0 ? Bytes(p, p + n) : Bytes(); }
};

struct IssueOuts {
  Out signCert, signKey, kmCert, kmKey, caPubs;
};

unsigned char* pw() { return reinterpret_cast<unsigned char*>(const_cast<char*>(kPassword)); }
int pwLen() { return int(strlen(kPassword)); }

int issueNoConf(_QLT_API_CTX* ctx, int port, IssueOuts& o, void** session, int cipher = 440,
                const char* ref = kRef, const char* code = kCode) {
  return QLT_CMP_IssueCertificate_NoConf(ctx, "127.0.0.1", port, ref, code, 0, cipher, pw(), pwLen(), &o.signCert.p,
                                         &o.signCert.n, &o.signKey.p, &o.signKey.n, &o.kmCert.p, &o.kmCert.n,
                                         &o.kmKey.p, &o.kmKey.n, &o.caPubs.p, &o.caPubs.n, session);
}

// A wrapped key as openssl opens it (whether its public key is the
// certificate's, and the curve an EC key names), and the PrivateKeyInfo as
// openssl parses it after the key-file engine opened it (openssl hands the
// key out without its attributes).
struct Opened {
  bool opened = false;
  bool matchesCert = false;
  std::string text;
};

Opened opensslOpen(const FakeCa& ca, const Bytes& wrapped, const Bytes& cert, const std::string& tag) {
  Opened r;
  std::string key = ca.path(tag + ".p8"), plain = ca.path(tag + ".key"), crt = ca.path(tag + ".crt"),
              info = ca.path(tag + ".pki");
  qlttest::writeFile(key, wrapped);
  qlttest::writeFile(crt, cert);
  std::string rc = qlttest::run("openssl pkcs8 -inform DER -in '" + key + "' -passin pass:" + kPassword +
                                " -provider legacy -provider default -outform DER -out '" + plain +
                                "' >/dev/null 2>&1 && echo ok || echo fail");
  r.opened = rc.find("ok") == 0;
  if (!r.opened) return r;
  std::string a = qlttest::run("openssl pkey -inform DER -in '" + plain + "' -pubout 2>/dev/null");
  std::string b = qlttest::run("openssl x509 -inform DER -in '" + crt + "' -pubkey -noout 2>/dev/null");
  r.matchesCert = !a.empty() && a == b;
  r.text = qlttest::run("openssl pkey -inform DER -in '" + plain + "' -noout -text 2>&1 | grep -i 'ASN1 OID' || true");
  CtEncryptedPrivateKeyInfo engine;
  engine.setPassword(pw(), pwLen());
  qltoolkit::OctetArray der(wrapped.data(), int(wrapped.size()));
  if (engine.setEncryptedPrivateKeyInfo(der) != 0) {
    r.opened = false;
    return r;
  }
  qltoolkit::OctetArray& pki = engine.getPrivateKeyInfo();
  qlttest::writeFile(info, Bytes(pki.getOctetValue(), pki.getOctetValue() + pki.getOctetLength()));
  r.text += qlttest::run("openssl asn1parse -inform DER -in '" + info + "'");
  return r;
}

const char kRandomAttribute[] = "1.2.410.200004.10.1.1.3";

}  // namespace

// A deferred issue keeps the connection open after the ip; the second step
// sends exactly one frame on it, keyed by the symmetric key, and closes it.
TEST(QltCmp, DeferredIssueConfirmsOnTheKeptConnection) {
  FakeCa ca;
  ca.start({kRsaKmPolicy, "km=1", "transaction=0a0b0c"});
  ASSERT_GT(ca.port(), 0);
  qlttest::Ctx ctx;
  const int fdsBefore = openDescriptors();
  IssueOuts o;
  void* session = nullptr;
  ASSERT_EQ(0, issueNoConf(ctx, ca.port(), o, &session)) << qlttest::lastError(ctx).trace;
  ASSERT_NE(nullptr, session);
  EXPECT_EQ(fdsBefore + 1, openDescriptors());
  for (Out* out : {&o.signCert, &o.signKey, &o.kmCert, &o.kmKey, &o.caPubs}) {
    EXPECT_GT(out->n, 0);
    EXPECT_TRUE(qlttest::endsInTwoZeros(out->p, out->n));
  }
  EXPECT_EQ(qlttest::hex(ca.file("km.der")), qlttest::hex(o.kmCert.bytes()));
  EXPECT_EQ("connect\nrecv body=21\nrecv body=0\n", ca.log());

  // A first step with the session variable still set changes nothing.
  IssueOuts again;
  void* kept = session;
  EXPECT_EQ(1000, issueNoConf(ctx, ca.port(), again, &session));
  EXPECT_EQ(kept, session);
  EXPECT_EQ(-1, again.signCert.n);

  // The update's second step is handed this issue record (one session
  // variable serving both flows): refused, the record and its connection
  // left to the issue's step.
  EXPECT_EQ(1001, QLT_CMP_UpdateCertificate_SendConf(ctx, session));
  EXPECT_EQ(fdsBefore + 1, openDescriptors());

  ASSERT_EQ(0, QLT_CMP_IssueCertificate_SendConf(ctx, session));
  EXPECT_EQ("connect\nrecv body=21\nrecv body=0\nrecv body=19\neof\n", ca.logAfterClose());
  EXPECT_EQ(fdsBefore, openDescriptors());
  // The confirmation repeats the transaction and is keyed by the symmetric
  // key that opened the key-management certificate.
  std::string check = qlttest::run(fakeCmd("checkconf '" + ca.path("recv_3.der") + "' " +
                                           qlttest::hex(ca.file("sym")) + " '" + ca.path("recv_2.der") + "'"));
  EXPECT_NE(std::string::npos, check.find("mac ok")) << check;
  EXPECT_NE(std::string::npos, check.find("header=02,81,81,a2,a4")) << check;

  // Both keys open with openssl (SEED-CBC PBES2), belong to their
  // certificates and carry the identity random: the genp named a CA
  // key-management certificate.
  Opened sign = opensslOpen(ca, o.signKey.bytes(), o.signCert.bytes(), "sign");
  Opened km = opensslOpen(ca, o.kmKey.bytes(), o.kmCert.bytes(), "km");
  EXPECT_TRUE(sign.opened && sign.matchesCert) << sign.text;
  EXPECT_TRUE(km.opened && km.matchesCert) << km.text;
  EXPECT_NE(std::string::npos, sign.text.find(kRandomAttribute)) << sign.text;
  EXPECT_NE(std::string::npos, km.text.find(kRandomAttribute)) << km.text;
  EXPECT_NE(std::string::npos, sign.text.find("rsaEncryption")) << sign.text;
}

// The one-call issue confirms at once, keyed by the authorisation code
// when the CA made the key-management pair itself; cipher 430 wraps under
// DES-EDE3-CBC.
TEST(QltCmp, IssueInOneCallWithTripleDesKeys) {
  FakeCa ca;
  ca.start({kRsaPolicy});
  ASSERT_GT(ca.port(), 0);
  qlttest::Ctx ctx;
  const int fdsBefore = openDescriptors();
  Out signCert, signKey, kmCert, kmKey;
  ASSERT_EQ(0, QLT_CMP_IssueCertificate(ctx, "127.0.0.1", ca.port(), kRef, kCode, 430, pw(), pwLen(), &signCert.p,
                                        &signCert.n, &signKey.p, &signKey.n, &kmCert.p, &kmCert.n, &kmKey.p,
                                        &kmKey.n))
      << qlttest::lastError(ctx).trace;
  EXPECT_EQ(0, kmCert.n);
  EXPECT_EQ(0, kmKey.n);
  EXPECT_EQ(nullptr, kmKey.p);
  EXPECT_EQ("connect\nrecv body=21\nrecv body=0\nrecv body=19\neof\n", ca.logAfterClose());
  EXPECT_EQ(fdsBefore, openDescriptors());
  std::string check = qlttest::run(fakeCmd("checkconf '" + ca.path("recv_3.der") + "' " + kCode + " '" +
                                           ca.path("recv_2.der") + "'"));
  EXPECT_NE(std::string::npos, check.find("mac ok")) << check;
  qlttest::writeFile(ca.path("des.p8"), signKey.bytes());
  std::string parsed = qlttest::run("openssl asn1parse -inform DER -in '" + ca.path("des.p8") + "'");
  EXPECT_NE(std::string::npos, parsed.find("des-ede3-cbc")) << parsed;
  Opened sign = opensslOpen(ca, signKey.bytes(), signCert.bytes(), "sign");
  EXPECT_TRUE(sign.opened && sign.matchesCert) << sign.text;
  // No CA key-management certificate in the genp: no identity random.
  EXPECT_EQ(std::string::npos, sign.text.find(kRandomAttribute)) << sign.text;
}

// An EC key is wrapped under its own curve, with the identity random
// exactly when the genp named a CA key-management certificate.
TEST(QltCmp, EcKeysNameTheirCurve) {
  for (bool km : {false, true}) {
    SCOPED_TRACE(km ? "with CA key-management certificate" : "without");
    FakeCa ca;
    std::vector<std::string> opts = {kEcPolicy};
    if (km) opts.push_back("km=1");
    ca.start(opts);
    ASSERT_GT(ca.port(), 0);
    qlttest::Ctx ctx;
    Out signCert, signKey, kmCert, kmKey;
    ASSERT_EQ(0, QLT_CMP_IssueCertificate(ctx, "127.0.0.1", ca.port(), kRef, kCode, 440, pw(), pwLen(), &signCert.p,
                                          &signCert.n, &signKey.p, &signKey.n, &kmCert.p, &kmCert.n, &kmKey.p,
                                          &kmKey.n))
        << qlttest::lastError(ctx).trace;
    Opened sign = opensslOpen(ca, signKey.bytes(), signCert.bytes(), "sign");
    EXPECT_TRUE(sign.opened && sign.matchesCert) << sign.text;
    EXPECT_NE(std::string::npos, sign.text.find("prime256v1")) << sign.text;
    EXPECT_EQ(km, sign.text.find(kRandomAttribute) != std::string::npos) << sign.text;
  }
}

// The older password-based scheme (1.2.410.200004.1.15), which only the
// driver offers, opens through the key-file engine.
TEST(QltCmp, OlderSchemeKeysOpenThroughTheKeyFileEngine) {
  FakeCa ca;
  ca.start({kRsaKmPolicy, "km=1"});
  ASSERT_GT(ca.port(), 0);
  mainRFC2510 driver;
  driver.setIPAndPort("127.0.0.1", ca.port());
  driver.setIdn("4561809528889");
  ASSERT_EQ(0, driver.makeCertificate(kRef, kCode, pw(), pwLen(), "1.2.410.200004.1.15", 0, 0));
  for (qltoolkit::OctetArray* wrapped : {&driver.getSignPriKey(), &driver.getKmPriKey()}) {
    CtEncryptedPrivateKeyInfo file;
    file.setPassword(pw(), pwLen());
    ASSERT_EQ(0, file.setEncryptedPrivateKeyInfo(*wrapped));
    PrivateKeyInfo info;
    ASSERT_EQ(0, info.doASNDecoding(file.getPrivateKeyInfo()));
    EXPECT_GT(info.getPrivateKey().getOctetLength(), 127);
    EXPECT_GT(info.getAttributes().getOctetLength(), 0);
  }
  EXPECT_EQ("connect\nrecv body=21\nrecv body=0\nrecv body=19\neof\n", ca.logAfterClose());
  // An OID the wrapping does not know is refused before connecting.
  mainRFC2510 other;
  other.setIPAndPort("127.0.0.1", ca.port());
  EXPECT_EQ(1008, other.makeCertificate(kRef, kCode, pw(), pwLen(), "1.2.840.113549.1.5.13", 0, 0));
  EXPECT_EQ(1, ca.connections());
}

// Argument checks come before any connection and any output.
TEST(QltCmp, ArgumentTableMakesNoConnection) {
  FakeCa ca;
  ca.start({kRsaPolicy});
  ASSERT_GT(ca.port(), 0);
  const int port = ca.port();
  std::string longRef(100, '7'), longestRef(99, '7');
  Bytes cert = ca.file("user.der"), key = ca.file("user.p8");
  struct Row {
    const char* name;
    int rc;
    const char* message;
    std::function<int(_QLT_API_CTX*)> call;
  } rows[] = {
      {"issue, empty host", 1008, "invalid input CA Address",
       [&](_QLT_API_CTX* c) {
         IssueOuts o;
         void* s = nullptr;
         return QLT_CMP_IssueCertificate_NoConf(c, "", port, kRef, kCode, 0, 440, pw(), pwLen(), &o.signCert.p,
                                                &o.signCert.n, &o.signKey.p, &o.signKey.n, &o.kmCert.p, &o.kmCert.n,
                                                &o.kmKey.p, &o.kmKey.n, &o.caPubs.p, &o.caPubs.n, &s);
       }},
      {"issue, port 0", 1008, "invalid input CA Address",
       [&](_QLT_API_CTX* c) {
         IssueOuts o;
         void* s = nullptr;
         return issueNoConf(c, 0, o, &s);
       }},
      {"issue, empty reference number", 1008, "invalid input Reference Number",
       [&](_QLT_API_CTX* c) {
         IssueOuts o;
         void* s = nullptr;
         return issueNoConf(c, port, o, &s, 440, "");
       }},
      {"issue, 100-character reference number", 1008, "invalid input Reference Number",
       [&](_QLT_API_CTX* c) {
         IssueOuts o;
         void* s = nullptr;
         return issueNoConf(c, port, o, &s, 440, longRef.c_str());
       }},
      {"issue, empty authorisation code", 1008, "invalid input Authentication Code",
       [&](_QLT_API_CTX* c) {
         IssueOuts o;
         void* s = nullptr;
         return issueNoConf(c, port, o, &s, 440, kRef, "");
       }},
      {"issue, 100-character authorisation code", 1008, "invalid input Authentication Code",
       [&](_QLT_API_CTX* c) {
         IssueOuts o;
         void* s = nullptr;
         return issueNoConf(c, port, o, &s, 440, longestRef.c_str(), longRef.c_str());
       }},
      {"issue, no password", 1008, "invalid input private key password",
       [&](_QLT_API_CTX* c) {
         IssueOuts o;
         void* s = nullptr;
         return QLT_CMP_IssueCertificate_NoConf(c, "127.0.0.1", port, kRef, kCode, 0, 440, pw(), 0, &o.signCert.p,
                                                &o.signCert.n, &o.signKey.p, &o.signKey.n, &o.kmCert.p, &o.kmCert.n,
                                                &o.kmKey.p, &o.kmKey.n, &o.caPubs.p, &o.caPubs.n, &s);
       }},
      {"update, mode 5", 1008, "invalid input LowMedia",
       [&](_QLT_API_CTX* c) {
         IssueOuts o;
         void* s = nullptr;
         return QLT_CMP_UpdateCertificate_NoConf(c, "127.0.0.1", port, 5, pw(), pwLen(), cert.data(),
                                                 int(cert.size()), key.data(), int(key.size()), &o.signCert.p,
                                                 &o.signCert.n, &o.signKey.p, &o.signKey.n, &o.kmCert.p,
                                                 &o.kmCert.n, &o.kmKey.p, &o.kmKey.n, &o.caPubs.p, &o.caPubs.n, &s);
       }},
      {"update, no certificate", 1008, "invalid input sign certificate",
       [&](_QLT_API_CTX* c) {
         IssueOuts o;
         void* s = nullptr;
         return QLT_CMP_UpdateCertificate_NoConf(c, "127.0.0.1", port, 0, pw(), pwLen(), nullptr, 0, key.data(),
                                                 int(key.size()), &o.signCert.p, &o.signCert.n, &o.signKey.p,
                                                 &o.signKey.n, &o.kmCert.p, &o.kmCert.n, &o.kmKey.p, &o.kmKey.n,
                                                 &o.caPubs.p, &o.caPubs.n, &s);
       }},
      {"update, no key", 1008, "invalid input sign private key",
       [&](_QLT_API_CTX* c) {
         IssueOuts o;
         void* s = nullptr;
         return QLT_CMP_UpdateCertificate_NoConf(c, "127.0.0.1", port, 0, pw(), pwLen(), cert.data(),
                                                 int(cert.size()), nullptr, 0, &o.signCert.p, &o.signCert.n,
                                                 &o.signKey.p, &o.signKey.n, &o.kmCert.p, &o.kmCert.n, &o.kmKey.p,
                                                 &o.kmKey.n, &o.caPubs.p, &o.caPubs.n, &s);
       }},
      {"revoke, no key", 1008, "invalid input private key",
       [&](_QLT_API_CTX* c) {
         return QLT_CMP_RevokeCertificate(c, "127.0.0.1", port, pw(), pwLen(), cert.data(), int(cert.size()),
                                          nullptr, 0, nullptr, 0, 1);
       }},
      {"revoke, no password", 1008, "invalid input private key password",
       [&](_QLT_API_CTX* c) {
         return QLT_CMP_RevokeCertificate(c, "127.0.0.1", port, nullptr, 0, cert.data(), int(cert.size()),
                                          key.data(), int(key.size()), nullptr, 0, 1);
       }},
      {"revoke, wrong password", 3101, "failed to revoke certificate",
       [&](_QLT_API_CTX* c) {
         unsigned char wrong[] = "not-the-password";
         return QLT_CMP_RevokeCertificate(c, "127.0.0.1", port, wrong, 16, cert.data(), int(cert.size()),
                                          key.data(), int(key.size()), nullptr, 0, 1);
       }},
      {"update, another key's file", 3613, "failed to make certificate",
       [&](_QLT_API_CTX* c) {
         IssueOuts o;
         void* s = nullptr;
         Bytes other = ca.file("other.p8");
         return QLT_CMP_UpdateCertificate_NoConf(c, "127.0.0.1", port, 0, pw(), pwLen(), cert.data(),
                                                 int(cert.size()), other.data(), int(other.size()), &o.signCert.p,
                                                 &o.signCert.n, &o.signKey.p, &o.signKey.n, &o.kmCert.p,
                                                 &o.kmCert.n, &o.kmKey.p, &o.kmKey.n, &o.caPubs.p, &o.caPubs.n, &s);
       }},
      {"revoke, another key's file", 3613, "failed to revoke certificate",
       [&](_QLT_API_CTX* c) {
         Bytes other = ca.file("other.p8");
         return QLT_CMP_RevokeCertificate(c, "127.0.0.1", port, pw(), pwLen(), cert.data(), int(cert.size()),
                                          other.data(), int(other.size()), nullptr, 0, 1);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    qlttest::Ctx ctx;
    EXPECT_EQ(r.rc, r.call(ctx));
    qlttest::LastError e = qlttest::lastError(ctx);
    EXPECT_EQ(r.rc, e.code);
    EXPECT_EQ(r.message, e.message);
  }
  EXPECT_EQ(0, ca.connections());
  EXPECT_EQ(1001, QLT_CMP_RevokeCertificate(nullptr, "127.0.0.1", port, pw(), pwLen(), cert.data(),
                                            int(cert.size()), key.data(), int(key.size()), nullptr, 0, 1));
  EXPECT_EQ(1001, QLT_CMP_IssueCertificate_SendConf(nullptr, nullptr));
  EXPECT_EQ(1001, QLT_CMP_UpdateCertificate_SendConf(nullptr, nullptr));
}

// Each reason code reaches the CA as its flag, for the signing certificate
// and for the key-management certificate or the signing one again; the rp
// counts only under the CA the caller trusts.
TEST(QltCmp, RevocationReasonsReachTheCa) {
  FakeCa ca;
  ca.start({});
  ASSERT_GT(ca.port(), 0);
  Bytes cert = ca.file("user.der"), key = ca.file("user.p8"), second = ca.file("second.der"),
        caCert = ca.file("ca.der");
  // Reason flags as DER BIT STRINGs with the one named bit set.
  struct Row {
    int reason;
    const char* flag;
  } rows[] = {{1, "03020640"},    {1302, "03020640"}, {2, "03020520"},    {1303, "03020520"},
              {3, "03020410"},    {1304, "03020410"}, {4, "03020308"},    {1305, "03020308"},
              {5, "03020204"},    {1306, "03020204"}, {6, "03020102"},    {1307, "03020102"},
              {0, "03020308"},    {7, "03020308"},    {1301, "03020308"}, {-1, "03020308"}};
  int n = 0;
  for (const Row& r : rows) {
    for (bool withKm : {false, true}) {
      SCOPED_TRACE(std::to_string(r.reason) + (withKm ? " with km" : ""));
      qlttest::Ctx ctx;
      ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, caCert.data(), int(caCert.size())));
      const int fds = openDescriptors();
      EXPECT_EQ(0, QLT_CMP_RevokeCertificate(ctx, "127.0.0.1", ca.port(), pw(), pwLen(), cert.data(),
                                             int(cert.size()), key.data(), int(key.size()),
                                             withKm ? second.data() : nullptr, withKm ? int(second.size()) : 0,
                                             r.reason))
          << qlttest::lastError(ctx).trace;
      EXPECT_EQ(fds, openDescriptors());
      std::string rr = ca.path("recv_" + std::to_string(++n) + ".der");
      std::string out = qlttest::run(fakeCmd("checkrr '" + ca.dir() + "' '" + rr + "'"));
      std::string flag = r.flag;
      EXPECT_EQ("body=11\nheader=02,a4,81,a5\nserial=1234 reason=" + flag + "\nserial=" +
                    (withKm ? "5678" : "1234") + " reason=" + flag + "\nverified\n",
                out);
    }
  }
}

// The owner of an EC certificate issued here revokes it with the key file
// the issue wrote, on each curve the issue offers; the CA verifies the
// request under the certificate's key.
TEST(QltCmp, EcCertificateIssuedHereIsRevokedByItsOwner) {
  struct Row {
    const char* policy;
    const char* curve;
  } rows[] = {{kEcPolicy, "prime256v1"}, {kEc224Policy, "secp224r1"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.curve);
    FakeCa ca;
    ca.start({r.policy});
    ASSERT_GT(ca.port(), 0);
    qlttest::Ctx ctx;
    Out signCert, signKey, kmCert, kmKey;
    ASSERT_EQ(0, QLT_CMP_IssueCertificate(ctx, "127.0.0.1", ca.port(), kRef, kCode, 440, pw(), pwLen(), &signCert.p,
                                          &signCert.n, &signKey.p, &signKey.n, &kmCert.p, &kmCert.n, &kmKey.p,
                                          &kmKey.n))
        << qlttest::lastError(ctx).trace;
    Opened sign = opensslOpen(ca, signKey.bytes(), signCert.bytes(), "sign");
    ASSERT_TRUE(sign.opened && sign.matchesCert) << sign.text;
    EXPECT_NE(std::string::npos, sign.text.find(r.curve)) << sign.text;
    Bytes caCert = ca.file("ca.der");
    ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, caCert.data(), int(caCert.size())));
    const int fds = openDescriptors();
    EXPECT_EQ(0, QLT_CMP_RevokeCertificate(ctx, "127.0.0.1", ca.port(), pw(), pwLen(), signCert.p, signCert.n,
                                           signKey.p, signKey.n, nullptr, 0, 1))
        << qlttest::lastError(ctx).trace;
    EXPECT_EQ(fds, openDescriptors());
    // The rr's protection as openssl checks it under the issued key.
    qlttest::run("openssl x509 -inform DER -in '" + ca.path("sign.crt") + "' -pubkey -noout > '" +
                 ca.path("user_pub.pem") + "'");
    std::string out = qlttest::run(fakeCmd("checkrr '" + ca.dir() + "' '" + ca.path("recv_4.der") + "'"));
    EXPECT_EQ("body=11\nheader=02,a4,81,a5\nserial=77 reason=03020640\nserial=77 reason=03020640\nverified\n", out);
  }
}

// Failures close every descriptor they opened and say what went wrong.
TEST(QltCmp, FailuresLeaveNoSocketOpen) {
  FakeCa keys;
  Bytes cert = keys.file("user.der"), key = keys.file("user.p8");
  std::string longText;
  for (int i = 0; i < 400; ++i) longText += "\xea\xb0\x80";  // 1200 bytes of U+AC00
  struct Row {
    const char* name;
    std::vector<std::string> opts;
    bool revoke;
    int rc;
    std::string message;
  } rows[] = {
      {"genp cut mid-frame", {kRsaPolicy, "on=21", "do=midframe"}, false, 3603, "socket read Fail"},
      {"genp with a top-bit length", {kRsaPolicy, "on=21", "do=toplen"}, false, 3603, "socket read Fail"},
      {"ip with a zero length", {kRsaPolicy, "on=0", "do=zerolen"}, false, 3603, "socket reading Fail"},
      {"connection closed before the ip", {kRsaPolicy, "on=0", "do=close"}, false, 3603, "socket reading Fail"},
      {"genp error with text", {kRsaPolicy, "on=21", "error=no such reference"}, false, 3604, "no such reference"},
      {"genp error without text", {kRsaPolicy, "on=21", "error="}, false, 3609, "failed to make certificate"},
      {"ip error with text", {kRsaPolicy, "on=0", "error=authorisation code spent"}, false, 3604,
       "authorisation code spent"},
      {"rp cut mid-frame", {"on=11", "do=midframe"}, true, 3603, "socket read Fail"},
      {"rp forged by another key", {"rpsign=other"}, true, 3617, "failed to revoke certificate"},
      {"rp accepting without protection", {"rpsign=none"}, true, 3617, "failed to revoke certificate"},
      {"rp refused without protection", {"rpsign=none", "on=11", "error=already revoked"}, true, 3604,
       "already revoked"},
      {"rp refused with text", {"on=11", "error=already revoked"}, true, 3604, "already revoked"},
      {"rp refused without text", {"status=2"}, true, 3617, "failed to revoke certificate"},
      {"rp of type byte 1 is read alike", {"on=11", "do=type1"}, true, 0, ""},
      {"rp answering one of the two entries", {"statuses=1"}, true, 3617, "failed to revoke certificate"},
      {"long CA text is cut on a character boundary", {kRsaPolicy, "on=21", "error=" + longText}, false, 3604,
       longText.substr(0, 1023 - 1023 % 3)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeCa ca;
    ca.start(r.opts);
    ASSERT_GT(ca.port(), 0);
    qlttest::Ctx ctx;
    Bytes rcert = ca.file("user.der"), rkey = ca.file("user.p8"), rca = ca.file("ca.der");
    ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, rca.data(), int(rca.size())));
    const int fds = openDescriptors();
    IssueOuts o;
    void* session = nullptr;
    int rc = r.revoke ? QLT_CMP_RevokeCertificate(ctx, "127.0.0.1", ca.port(), pw(), pwLen(), rcert.data(),
                                                  int(rcert.size()), rkey.data(), int(rkey.size()), nullptr, 0, 1)
                      : issueNoConf(ctx, ca.port(), o, &session);
    EXPECT_EQ(r.rc, rc);
    EXPECT_EQ(nullptr, session);
    EXPECT_EQ(-1, o.signCert.n);
    EXPECT_EQ(fds, openDescriptors());
    if (r.rc != 0) {
      qlttest::LastError e = qlttest::lastError(ctx);
      EXPECT_EQ(r.message, e.message);
      EXPECT_NE(std::string::npos, e.trace.find("mainRFC2510")) << e.trace;
    }
  }
  // Nothing listens: 3601 and no descriptor left.
  qlttest::Ctx ctx;
  const int fds = openDescriptors();
  IssueOuts o;
  void* session = nullptr;
  EXPECT_EQ(3601, issueNoConf(ctx, qltest::FreePort(), o, &session));
  EXPECT_EQ("Failed to socket open.", qlttest::lastError(ctx).message);
  EXPECT_EQ(3601, QLT_CMP_RevokeCertificate(ctx, "127.0.0.1", qltest::FreePort(), pw(), pwLen(), cert.data(),
                                            int(cert.size()), key.data(), int(key.size()), nullptr, 0, 1));
  EXPECT_EQ("Failed To socket open", qlttest::lastError(ctx).message);
  EXPECT_EQ(fds, openDescriptors());
}

namespace {

int updateNoConf(_QLT_API_CTX* ctx, const FakeCa& ca, int mode, IssueOuts& o, void** session) {
  Bytes cert = ca.file("user.der"), key = ca.file("user.p8");
  return QLT_CMP_UpdateCertificate_NoConf(ctx, "127.0.0.1", ca.port(), mode, pw(), pwLen(), cert.data(),
                                          int(cert.size()), key.data(), int(key.size()), &o.signCert.p,
                                          &o.signCert.n, &o.signKey.p, &o.signKey.n, &o.kmCert.p, &o.kmCert.n,
                                          &o.kmKey.p, &o.kmKey.n, &o.caPubs.p, &o.caPubs.n, session);
}

std::string hexText(const char* text) { return qlttest::hex(std::string(text)); }

}  // namespace

// A deferred update in each mode: the outputs by mode, the genm's free
// text, and an unsigned confirmation sent later on the kept connection,
// whose answer is read before the connection is closed.
TEST(QltCmp, DeferredUpdateInEachMode) {
  struct Row {
    int mode;
    const char* freeText;  // hex of the genm's free text, or null
  } rows[] = {{0, nullptr}, {1024, "low-end Media"}, {2003, "makekmcert"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    FakeCa ca("rsa2048-sha256");
    ca.start({"flow=update", std::string("policy=") + "key_size=2048$algorithm=sha256WithRSAEncryption"});
    ASSERT_GT(ca.port(), 0);
    qlttest::Ctx ctx;
    const int fds = openDescriptors();
    IssueOuts o;
    void* session = nullptr;
    ASSERT_EQ(0, updateNoConf(ctx, ca, r.mode, o, &session)) << qlttest::lastError(ctx).trace;
    EXPECT_EQ("connect\nrecv body=21\nrecv body=7\n", ca.log());
    EXPECT_EQ(fds + 1, openDescriptors());
    std::string genm = qlttest::hex(ca.file("recv_1.der"));
    for (const char* text : {"low-end Media", "makekmcert"})
      EXPECT_EQ(r.freeText != nullptr && strcmp(r.freeText, text) == 0,
                genm.find(hexText(text)) != std::string::npos)
          << text;
    const bool kmOnly = r.mode == 2003;
    Out& cert = kmOnly ? o.kmCert : o.signCert;
    Out& key = kmOnly ? o.kmKey : o.signKey;
    EXPECT_GT(cert.n, 0);
    EXPECT_GT(key.n, 0);
    // Mode 2003: empty signing and CA-certificate outputs.
    EXPECT_EQ(kmOnly, o.signCert.n == 0 && o.signKey.n == 0 && o.signCert.p == nullptr);
    EXPECT_EQ(kmOnly, o.caPubs.n == 0);
    Opened opened = opensslOpen(ca, key.bytes(), cert.bytes(), "new");
    EXPECT_TRUE(opened.opened && opened.matchesCert) << opened.text;

    // Nor does the issue's second step end an update record.
    EXPECT_EQ(1001, QLT_CMP_IssueCertificate_SendConf(ctx, session));
    EXPECT_EQ(fds + 1, openDescriptors());

    ASSERT_EQ(0, QLT_CMP_UpdateCertificate_SendConf(ctx, session));
    EXPECT_EQ("connect\nrecv body=21\nrecv body=7\nrecv body=19\neof\n", ca.logAfterClose());
    EXPECT_EQ(fds, openDescriptors());
    std::string conf = qlttest::run(fakeCmd("checkupdconf '" + ca.dir() + "' '" + ca.path("recv_3.der") + "' '" +
                                            ca.path("recv_2.der") + "' '" + ca.path("recv_2.der") + "'"));
    EXPECT_NE(std::string::npos, conf.find("unsigned")) << conf;
  }
}

// The owner of an EC certificate issued here renews it in each mode: the
// kur is signed with the old EC key (the CA checks it under the issued
// certificate) and the new keys open.
TEST(QltCmp, EcCertificateIssuedHereIsRenewedInEachMode) {
  struct Row {
    const char* policy;
    const char* curve;
  } rows[] = {{kEcPolicy, "ec-secp256r1"}, {kEc224Policy, "ec-secp224r1"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.curve);
    FakeCa ca("rsa2048-sha256");
    ca.start({r.policy});
    ASSERT_GT(ca.port(), 0);
    qlttest::Ctx ctx;
    Out issuedCert, issuedKey, kmCert, kmKey;
    ASSERT_EQ(0, QLT_CMP_IssueCertificate(ctx, "127.0.0.1", ca.port(), kRef, kCode, 440, pw(), pwLen(),
                                          &issuedCert.p, &issuedCert.n, &issuedKey.p, &issuedKey.n, &kmCert.p,
                                          &kmCert.n, &kmKey.p, &kmKey.n))
        << qlttest::lastError(ctx).trace;
    // The update's checks read the old certificate and its key from the
    // folder.
    qlttest::writeFile(ca.path("user.der"), issuedCert.bytes());
    qlttest::writeFile(ca.path("user.p8"), issuedKey.bytes());
    qlttest::run("openssl x509 -inform DER -in '" + ca.path("user.der") + "' -pubkey -noout > '" +
                 ca.path("user_pub.pem") + "'");
    ca.restart({"flow=update", r.policy});
    ASSERT_GT(ca.port(), 0);
    int n = 0;
    for (int mode : {0, 1024, 2003}) {
      SCOPED_TRACE(mode);
      const int fds = openDescriptors();
      IssueOuts o;
      void* session = nullptr;
      ASSERT_EQ(0, updateNoConf(ctx, ca, mode, o, &session)) << qlttest::lastError(ctx).trace;
      ASSERT_EQ(0, QLT_CMP_UpdateCertificate_SendConf(ctx, session)) << qlttest::lastError(ctx).trace;
      n += 3;
      EXPECT_EQ(fds, openDescriptors());
      std::string kur =
          qlttest::run(fakeCmd("checkkur '" + ca.dir() + "' '" + ca.path("recv_" + std::to_string(n - 1) + ".der") + "'"));
      EXPECT_NE(std::string::npos, kur.find("protection verified")) << kur;
      EXPECT_NE(std::string::npos, kur.find(std::string("key=") + r.curve + " pop=verified")) << kur;
      Out& cert = mode == 2003 ? o.kmCert : o.signCert;
      Out& key = mode == 2003 ? o.kmKey : o.signKey;
      Opened opened = opensslOpen(ca, key.bytes(), cert.bytes(), "new");
      EXPECT_TRUE(opened.opened && opened.matchesCert) << opened.text;
    }
  }
}

// The one-call update runs both steps (its confirmation is the deferred,
// unsigned one); a kup signed by a re-keyed CA counts only under the
// caller's trust root, and one signed by a key nobody vouches for not at
// all.
TEST(QltCmp, ImmediateUpdateAndTheKupSigner) {
  struct Row {
    const char* signer;
    bool trustRoot;
    int rc;
  } rows[] = {{"ca", false, 0}, {"newca", false, 3615}, {"newca", true, 0}, {"other", true, 3615}};
  // The genp names the signer as the CA's certificate: it vouches for
  // nothing by itself.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.signer) + (r.trustRoot ? " with root" : ""));
    FakeCa ca("rsa2048-sha256");
    ca.start({"flow=update", std::string("signer=") + r.signer, std::string("cacert=") + r.signer,
              std::string("policy=") + "key_size=2048$algorithm=sha256WithRSAEncryption"});
    ASSERT_GT(ca.port(), 0);
    qlttest::Ctx ctx;
    if (r.trustRoot) {
      Bytes root = ca.file("root.der");
      ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, root.data(), int(root.size())));
    }
    const int fds = openDescriptors();
    Bytes cert = ca.file("user.der"), key = ca.file("user.p8");
    Out signCert, signKey, kmCert, kmKey;
    EXPECT_EQ(r.rc, QLT_CMP_UpdateCertificate(ctx, "127.0.0.1", ca.port(), pw(), pwLen(), cert.data(),
                                              int(cert.size()), key.data(), int(key.size()), &signCert.p,
                                              &signCert.n, &signKey.p, &signKey.n, &kmCert.p, &kmCert.n, &kmKey.p,
                                              &kmKey.n))
        << qlttest::lastError(ctx).trace;
    std::string log = ca.logAfterClose();
    EXPECT_EQ(fds, openDescriptors());
    if (r.rc != 0) {
      EXPECT_EQ(-1, signCert.n);
      EXPECT_EQ("connect\nrecv body=21\nrecv body=7\neof\n", log);
      EXPECT_NE(std::string::npos, qlttest::lastError(ctx).trace.find("mainRFC2510")) << qlttest::lastError(ctx).trace;
      continue;
    }
    EXPECT_EQ("connect\nrecv body=21\nrecv body=7\nrecv body=19\neof\n", log);
    std::string conf = qlttest::run(fakeCmd("checkupdconf '" + ca.dir() + "' '" + ca.path("recv_3.der") + "' '" +
                                            ca.path("recv_2.der") + "' '" + ca.path("recv_2.der") + "'"));
    EXPECT_NE(std::string::npos, conf.find("unsigned")) << conf;
    Opened opened = opensslOpen(ca, signKey.bytes(), signCert.bytes(), "new");
    EXPECT_TRUE(opened.opened && opened.matchesCert) << opened.text;
  }
}

// The driver's immediate update confirms at once, signed with the old key,
// and reads no answer; the keys wrapped with a client key-management pair
// both open.
TEST(QltCmp, ImmediateDriverUpdateSignsItsConfirmation) {
  FakeCa ca("rsa2048-sha256");
  ca.start({"flow=update", "km=1", "policy=key_size=2048$algorithm=sha256WithRSAEncryption$km_key_gen=user"});
  ASSERT_GT(ca.port(), 0);
  qltoolkit::OctetArray cert(ca.file("user.der").data(), int(ca.file("user.der").size()));
  qltoolkit::OctetArray key(ca.file("user.p8").data(), int(ca.file("user.p8").size()));
  const int fds = openDescriptors();
  {
    mainRFC2510 driver;
    driver.setIPAndPort("127.0.0.1", ca.port());
    driver.setIdn("4561809528889");
    ASSERT_EQ(0, driver.remakeCertificate(cert, key, pw(), pwLen(), "1.2.410.200004.1.4", 0, 0))
        << driver.peekDebugMsg();
    EXPECT_EQ(0, driver.getSocketId());
    EXPECT_EQ(0, driver.getRecvMsg().getOctetLength());
    auto bytes = [](qltoolkit::OctetArray& a) { return Bytes(a.getOctetValue(), a.getOctetValue() + a.getOctetLength()); };
    EXPECT_EQ(qlttest::hex(ca.file("kmcert.der")), qlttest::hex(bytes(driver.getKmCert())));
    for (auto pair : {std::make_pair(&driver.getSignPriKey(), &driver.getSignCert()),
                      std::make_pair(&driver.getKmPriKey(), &driver.getKmCert())}) {
      Opened opened = opensslOpen(ca, bytes(*pair.first), bytes(*pair.second), "new");
      EXPECT_TRUE(opened.opened && opened.matchesCert) << opened.text;
      EXPECT_NE(std::string::npos, opened.text.find(kRandomAttribute)) << opened.text;
    }
  }
  EXPECT_EQ("connect\nrecv body=21\nrecv body=7\nrecv body=19\neof\n", ca.logAfterClose());
  EXPECT_EQ(fds, openDescriptors());
  std::string conf = qlttest::run(fakeCmd("checkupdconf '" + ca.dir() + "' '" + ca.path("recv_3.der") + "' '" +
                                          ca.path("recv_2.der") + "' '" + ca.path("recv_2.der") + "'"));
  EXPECT_NE(std::string::npos, conf.find("signature verified")) << conf;
}

// A kup refused with a text gives the CA's words; a genp cut mid-frame the
// update's read message.
TEST(QltCmp, UpdateFailuresSayWhatWentWrong) {
  struct Row {
    std::vector<std::string> opts;
    int rc;
    const char* message;
  } rows[] = {
      {{"on=7", "error=certificate already renewed"}, 3604, "certificate already renewed"},
      {{"on=21", "do=midframe"}, 3603, "socket reading Fail"},
      {{"on=7", "do=close"}, 3603, "socket reading Fail"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    FakeCa ca("rsa2048-sha256");
    std::vector<std::string> opts = {"flow=update", "policy=key_size=2048$algorithm=sha256WithRSAEncryption"};
    opts.insert(opts.end(), r.opts.begin(), r.opts.end());
    ca.start(opts);
    ASSERT_GT(ca.port(), 0);
    qlttest::Ctx ctx;
    const int fds = openDescriptors();
    IssueOuts o;
    void* session = nullptr;
    EXPECT_EQ(r.rc, updateNoConf(ctx, ca, 0, o, &session));
    EXPECT_EQ(nullptr, session);
    EXPECT_EQ(fds, openDescriptors());
    EXPECT_EQ(r.message, qlttest::lastError(ctx).message);
  }
}

// A second step whose connection the CA already closed still releases the
// record and its connection.
TEST(QltCmp, FailedConfirmationReleasesTheSession) {
  FakeCa ca;
  ca.start({kRsaPolicy, "on=0", "do=closeafter"});
  ASSERT_GT(ca.port(), 0);
  qlttest::Ctx ctx;
  const int fds = openDescriptors();
  IssueOuts o;
  void* session = nullptr;
  ASSERT_EQ(0, issueNoConf(ctx, ca.port(), o, &session)) << qlttest::lastError(ctx).trace;
  ca.logAfterClose();
  // Whether the send still succeeds depends on the peer's stack; either
  // way the session is gone and nothing stays open.
  int rc = QLT_CMP_IssueCertificate_SendConf(ctx, session);
  EXPECT_TRUE(rc == 0 || rc == 3602) << rc;
  EXPECT_EQ(fds, openDescriptors());
}

// The step names exist and refuse, recording nothing anywhere.
TEST(QltCmp, StepFunctionsAnswer1002) {
  int (*steps[])(void) = {QLT_CMP_Issue_GenmGenp,
                          QLT_CMP_Issue_MakePOPOSigningInputMsg,
                          QLT_CMP_Issue_MakePOPOTbsMsg,
                          QLT_CMP_Issue_AdditionalInfo,
                          QLT_CMP_Issue_IrIp_Ex,
                          QLT_CMP_Issue_IrIpWithVIDR,
                          QLT_CMP_Issue_IrIp,
                          QLT_CMP_Issue_Result,
                          QLT_CMP_Issue_Close,
                          QLT_CMP_Update_GenmGenp,
                          QLT_CMP_Update_GenmGenpNPOPOSigningKeyInput,
                          QLT_CMP_Update_Kur,
                          QLT_CMP_Update_MakeTbsKurProtection,
                          QLT_CMP_Update_MakeTbsKurProtectionWithVIDR,
                          QLT_CMP_Update_Kup_EX,
                          QLT_CMP_Update_Kup,
                          QLT_CMP_Update_Result,
                          QLT_CMP_Update_Close,
                          QLT_CMP_Revoke_Rr,
                          QLT_CMP_Revoke_MakeRrContent,
                          QLT_CMP_Revoke_Rp};
  EXPECT_EQ(21u, sizeof steps / sizeof steps[0]);
  for (auto step : steps) EXPECT_EQ(1002, step());
  EXPECT_EQ(1002, QLT_CMP_Issue_MakePOPOTbsMsg(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}
