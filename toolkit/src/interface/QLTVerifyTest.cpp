// Certificate verification over an `openssl ca` hierarchy (RSA-2048, three
// levels): the kinds of QLT_CERT_VerifyCertificate, the handed-over chains,
// and every way a forger used to get past them; `openssl verify
// -crl_check_all` judges the same certificates beside.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "interface/QLTCertVerify.h"
#include "interface/QLTContext.h"
#include "interface/QLTCrlFixture.h"
#include "interface/QLTTestSupport.h"
#include "interface/QLToolkit.h"
#include "util/NetTestPeer.h"

using qlttest::Bytes;

namespace {

// The hierarchy is made once per build and shared by every test process
// (CTest runs each test in its own process).
class Hierarchy {
 public:
  Hierarchy() {
    const std::string script = qltest::SourcePath("toolkit/src/interface/testdata/verify_fixture.py");
    dir_ = qlttest::sharedFixtureDir("verifyfix", script, std::string(QUELLON_PYTHON) + " '" + script + "'");
    ok_ = !qlttest::readFile(dir_ + "/root.der").empty();
  }
  bool ok() const { return ok_; }
  Bytes der(const std::string& name) const { return qlttest::readFile(dir_ + "/" + name + ".der"); }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

const Hierarchy& pki() {
  static Hierarchy h;
  return h;
}

// A context with the lists and a CRL cache holding the named CRL and ARL
// under the names the certificates' distribution points give.
struct Env {
  qlttest::Ctx ctx;
  qltest::TempDir cache;
  Env(std::vector<std::string> cas, std::vector<std::string> roots, const std::string& crl = "crl",
        const std::string& arl = "arl") {
    for (const std::string& n : cas) {
      Bytes b = pki().der(n);
      EXPECT_EQ(0, QLT_CERT_SetCACert(ctx, b.data(), int(b.size()))) << n;
    }
    for (const std::string& n : roots) {
      Bytes b = pki().der(n);
      EXPECT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, b.data(), int(b.size()))) << n;
    }
    if (!crl.empty()) qlttest::writeFile(cache.path() + "/crl.crl", pki().der(crl));
    if (!arl.empty()) qlttest::writeFile(cache.path() + "/arl.crl", pki().der(arl));
    EXPECT_EQ(0, QLT_CERT_SetCertVerifyEnv(ctx, 1, cache.path().c_str(), int(cache.path().size())));
  }
  int verify(int kind, const std::string& user) {
    Bytes b = pki().der(user);
    return QLT_CERT_VerifyCertificate(ctx, kind, b.data(), int(b.size()));
  }
};

constexpr int kAnyFailure = -1;
// The CRL engine's answer to a CRL whose signature does not verify.
constexpr int kCrlBadSignature = 0x15000013;

TEST(QltVerifyCertificate, KindsOverOpensslHierarchy) {
  ASSERT_TRUE(pki().ok());
  const std::vector<std::string> cas{"ca"}, roots{"root"};
  struct Row {
    const char* what;
    int kind;
    const char* user;
    std::vector<std::string> cas, roots;
    const char* crl;
    const char* arl;
    int rc;
  } rows[] = {
      {"good chain", 1201, "u_good", cas, roots, "crl", "arl", 0},
      {"good chain and CRL", 1, "u_good", cas, roots, "crl", "arl", 0},
      {"good chain, CRL and ARL", 1202, "u_good", cas, roots, "crl", "arl", 0},
      {"other kinds as 1202", 1205, "u_good", cas, roots, "crl", "arl", 0},
      {"user signature spoiled", 1201, "u_good_badsig", cas, roots, "crl", "arl", 3417},
      {"CA signature spoiled", 1201, "u_good", {"ca_badsig"}, roots, "crl", "arl", 3417},
      {"user expired", 1201, "u_expired", cas, roots, "crl", "arl", 3005},
      {"CA expired", 1201, "u_old", {"ca_old"}, roots, "crl", "arl", 3044},
      {"revoked user, chain only", 1201, "u_rev", cas, roots, "crl", "arl", 0},
      {"revoked user", 1202, "u_rev", cas, roots, "crl", "arl", 3017},
      {"revoked user, kind 1", 1, "u_rev", cas, roots, "crl", "arl", 3017},
      {"revoked CA", 1202, "u_good", cas, roots, "crl", "arl_ca", 3017},
      {"revoked CA unread by kind 1", 1, "u_good", cas, roots, "crl", "arl_ca", 0},
      {"wrong authority key identifier", 1201, "u_badaki", cas, roots, "crl", "arl", 3060},
      {"no CA in the list", 1201, "u_good", {}, roots, "crl", "arl", 3062},
      {"no trust root", 1201, "u_good", cas, {}, "crl", "arl", 3063},
      {"no trust root, 1202", 1202, "u_good", cas, {}, "crl", "arl", 3063},
      // Self-signed means trusted only for the caller's roots.
      {"self-signed user", 1201, "u_self", cas, roots, "crl", "arl", 3063},
      {"self-signed user, 1202", 1202, "u_self", cas, roots, "crl", "arl", 3063},
      {"self-signed user, 1203", 1203, "u_self", cas, roots, "crl", "arl", 3063},
      // A listed root still has to be a CA that may sign certificates.
      {"self-signed user listed as a root", 1202, "u_self", cas, {"u_self"}, "", "", 3066},
      {"trust root itself", 1202, "root", cas, roots, "", "", 0},
      // A certificate with the root's name and its own key is no anchor.
      {"impostor root in the CA list", 1201, "u_ca2", {"ca2", "root2", "ca"}, roots, "crl", "arl", kAnyFailure},
      {"impostor root only", 1201, "u_ca2", {"ca2", "root2"}, roots, "crl", "arl", kAnyFailure},
      // Policies exempt links only by whole identifiers and never from the
      // signature.
      {"no policy", 1201, "u_nopol", cas, roots, "crl", "arl", 3075},
      {"exempt policy", 1201, "u_exempt", cas, roots, "crl", "arl", 0},
      {"exempt policy, spoiled signature", 1201, "u_exempt_badsig", cas, roots, "crl", "arl", 3417},
      {"root's name and key, unsigned, exempt policies", 1201, "u_rootkey_badsig", cas, roots, "crl", "arl", 3417},
      {"root's name and key, unsigned, exempt policies, 1202", 1202, "u_rootkey_badsig", cas, roots, "crl", "arl",
       3417},
      {"policy sharing a prefix", 1201, "u_sub", cas, roots, "crl", "arl", 0},
      {"policy sharing a prefix, spoiled", 1201, "u_sub_badsig", cas, roots, "crl", "arl", 3417},
      {"ten-slot arc", 1201, "u_vs", cas, roots, "crl", "arl", 0},
      {"ten-slot arc and CRL", 1202, "u_vs", cas, roots, "crl", "arl", 0},
      // A ten-slot chain ends at a listed root too, not at any self-signed top.
      {"ten-slot arc, root only in the CA list", 1201, "u_vs", {"ca", "root"}, {}, "crl", "arl", 3063},
      {"ten-slot arc, root only in the CA list, 1202", 1202, "u_vs", {"ca", "root"}, {}, "crl", "arl", 3063},
      {"ten-slot arc, spoiled", 1201, "u_vs_badsig", cas, roots, "crl", "arl", 3417},
      {"ten-slot arc, forged CRL", 1202, "u_vs", cas, roots, "crl_forged", "arl", kAnyFailure},
      {"forged CRL", 1202, "u_good", cas, roots, "crl_forged", "arl", kAnyFailure},
      // The CA's name and key identifier on a CRL that does not verify:
      // it must not clear the revoked user.
      {"altered CRL", 1202, "u_rev", cas, roots, "crl_early_badsig", "arl", kCrlBadSignature},
      {"altered CRL, kind 1", 1, "u_rev", cas, roots, "crl_early_badsig", "arl", kCrlBadSignature},
      // Issuers are held to the CA rules.
      {"end entity as issuer", 1201, "u_ee", {"u_good", "ca"}, roots, "crl", "arl", 3062},
      {"unknown critical extension", 1201, "u_crit", {"ca_crit"}, roots, "crl", "arl", 3054},
      {"name constraints", 1201, "u_nc", {"ca_nc"}, roots, "crl", "arl", 3004},
      // OCSP only after the chain holds.
      {"OCSP after a good chain", 1203, "u_good", cas, roots, "crl", "arl", 3043},
      {"OCSP, spoiled signature", 1204, "u_good_badsig", cas, roots, "crl", "arl", 3417},
  };
  for (const Row& r : rows) {
    Env s(r.cas, r.roots, r.crl, r.arl);
    int rc = s.verify(r.kind, r.user);
    if (r.rc == kAnyFailure) {
      EXPECT_NE(0, rc) << r.what;
    } else {
      EXPECT_EQ(r.rc, rc) << r.what << ": " << qlttest::lastError(s.ctx).message;
    }
    if (rc != 0) {
      EXPECT_EQ(rc, qlttest::lastError(s.ctx).code) << r.what;
    }
  }
}

TEST(QltVerifyCertificate, EntryChecksAndPolicyKind) {
  ASSERT_TRUE(pki().ok());
  Env s({"ca"}, {"root"});
  Bytes b = pki().der("u_good");
  EXPECT_EQ(1001, QLT_CERT_VerifyCertificate(nullptr, 1201, b.data(), int(b.size())));
  EXPECT_EQ(1008, QLT_CERT_VerifyCertificate(s.ctx, 0, b.data(), int(b.size())));
  EXPECT_EQ(1008, QLT_CERT_VerifyCertificate(s.ctx, 1201, nullptr, 5));
  EXPECT_EQ(1008, QLT_CERT_VerifyCertificate(s.ctx, 1201, b.data(), 0));
  EXPECT_EQ("invalid input certificate", qlttest::lastError(s.ctx).message);
  EXPECT_EQ(4, QLT_CERT_VerifyCertificate(s.ctx, 1206, b.data(), int(b.size())));
  EXPECT_EQ(1008, qlttest::lastError(s.ctx).code);  // the earlier error stays
  qlttest::Ctx bare;
  EXPECT_EQ(1008, QLT_CERT_VerifyCertificate(bare, 1206, b.data(), int(b.size())));
  EXPECT_EQ("not input certificate verify policy", qlttest::lastError(bare).message);
  EXPECT_EQ(3076, QLT_CERT_VerifyCertificate(bare, 1212, b.data(), int(b.size())));
}

TEST(QltVerifyCertificate, RevocationMessageNamesDateAndReason) {
  ASSERT_TRUE(pki().ok());
  Env s({"ca"}, {"root"});
  ASSERT_EQ(3017, s.verify(1202, "u_rev"));
  std::string msg = qlttest::lastError(s.ctx).message;
  EXPECT_EQ(0u, msg.find("failed to check validity cert. revocation date : ")) << msg;
  EXPECT_NE(std::string::npos, msg.find("reason code : 3901")) << msg;
  Env a({"ca"}, {"root"}, "crl", "arl_ca");
  ASSERT_EQ(3017, a.verify(1202, "u_good"));
  EXPECT_EQ(0u, qlttest::lastError(a.ctx).message.find("failed to check validity arl of cert. revocation date : "));
}

// The user's first key purpose gives its link role only as a whole OID:
// ...3.8 time stamping, ...3.9 OCSP signing; a longer OID that begins
// with either is an ordinary purpose, as clientAuth is.
TEST(QltVerifyCertificate, KeyPurposeRoleByWholeOid) {
  ASSERT_TRUE(pki().ok());
  const std::string d = pki().dir();
  struct Row {
    const char* purpose;
    bool ordinary;  // an end entity's link; the other roles refuse this key usage
  } rows[] = {
      {"1.3.6.1.5.5.7.3.8", false},
      {"1.3.6.1.5.5.7.3.80", true},
      {"1.3.6.1.5.5.7.3.9", false},
      {"1.3.6.1.5.5.7.3.91", true},
      {"clientAuth", true},
  };
  qltest::TempDir work;
  const std::string w = work.path() + "/";
  qlttest::run("openssl req -new -newkey rsa:2048 -nodes -keyout '" + w + "u.key' -out '" + w +
               "u.csr' -subj '/C=KR/O=Quellon Verify/CN=purpose' 2>/dev/null");
  Env s({"ca"}, {"root"});
  int serial = 0x5100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.purpose);
    std::string ext = std::string("keyUsage=critical,digitalSignature,keyEncipherment\n"
                                  "subjectKeyIdentifier=hash\n"
                                  "authorityKeyIdentifier=keyid:always,issuer:always\n"
                                  "certificatePolicies=1.2.410.200004.5.1.1.5\n"
                                  "extendedKeyUsage=") +
                      row.purpose + "\n";
    qlttest::writeFile(w + "u.ext", Bytes(ext.begin(), ext.end()));
    qlttest::run("openssl x509 -req -in '" + w + "u.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
                 "/ca.key' -set_serial " + std::to_string(++serial) + " -days 30 -extfile '" + w +
                 "u.ext' -outform DER -out '" + w + "u.der' 2>/dev/null");
    Bytes u = qlttest::readFile(w + "u.der");
    ASSERT_FALSE(u.empty());
    int rc = QLT_CERT_VerifyCertificate(s.ctx, 1201, u.data(), int(u.size()));
    if (row.ordinary) {
      EXPECT_EQ(0, rc) << qlttest::lastError(s.ctx).trace;
    } else {
      EXPECT_EQ(3066, rc);
    }
  }
}

// The candidates are tried in turn: a CA-list entry copying the CA's name
// ahead of the genuine one does not hide it.
TEST(QltVerifyCertificate, LaterCandidateStillVerifies) {
  ASSERT_TRUE(pki().ok());
  Env s({"ca2", "root2", "ca"}, {"root"});
  EXPECT_EQ(0, s.verify(1202, "u_good")) << qlttest::lastError(s.ctx).message;
}

// A root's self-signature seen to verify is not worked out again in that
// context, but nothing else is spared: later calls still refuse a spoiled
// user, and a root whose own signature is spoiled fails on every call.
TEST(QltVerifyCertificate, RootSelfSignatureRememberedOnlyWhenItVerified) {
  ASSERT_TRUE(pki().ok());
  Env s({"ca"}, {"root"});
  for (int call = 0; call < 2; ++call) EXPECT_EQ(0, s.verify(1201, "u_good")) << call;
  EXPECT_EQ(3417, s.verify(1201, "u_good_badsig"));
  EXPECT_EQ(0, s.verify(1202, "u_good"));

  Bytes spoiled = pki().der("root");
  ASSERT_FALSE(spoiled.empty());
  spoiled.back() ^= 0x01;
  Env t({"ca"}, {});
  ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(t.ctx, spoiled.data(), int(spoiled.size())));
  for (int call = 0; call < 3; ++call) EXPECT_EQ(3417, t.verify(1201, "u_good")) << call;
}

TEST(QltVerifyCertificate, OpensslAgreesOnTheChains) {
  ASSERT_TRUE(pki().ok());
  const std::string d = pki().dir() + "/";
  struct Row {
    const char* user;
    const char* ca;
    const char* arl;
  } rows[] = {{"u_good", "ca", "arl"}, {"u_rev", "ca", "arl"}, {"u_good", "ca", "arl_ca"}};
  for (const Row& r : rows) {
    std::string cmd = "openssl verify -crl_check_all -CAfile '" + d + "root.pem' -untrusted '" + d + r.ca +
                      ".pem' -CRLfile '" + d + "crl.pem' -CRLfile '" + d + r.arl + ".pem' '" + d + r.user +
                      ".pem' > /dev/null 2>&1";
    bool opensslOk = system(cmd.c_str()) == 0;
    Env s({r.ca}, {"root"}, "crl", r.arl);
    EXPECT_EQ(opensslOk, s.verify(1202, r.user) == 0) << r.user << " " << r.arl;
  }
}

TEST(QltVerifyChain, HandedOverChains) {
  ASSERT_TRUE(pki().ok());
  struct Row {
    const char* what;
    const char* user;
    const char* ca;
    const char* root;
    int rc;
  } rows[] = {
      {"good", "u_good", "ca", "root", 0},
      {"impostor root and CA", "u_ca2", "ca2", "root2", 3063},
      {"self-consistent self-made user", "u_self", "ca", "root", 3063},
      {"exempt policy, spoiled", "u_exempt_badsig", "ca", "root", 3417},
      {"ten-slot arc, spoiled", "u_vs_badsig", "ca", "root", 3417},
      {"no policy", "u_nopol", "ca", "root", 3075},
  };
  for (const Row& r : rows) {
    Env s({}, {"root"});
    Bytes u = pki().der(r.user), c = pki().der(r.ca), t = pki().der(r.root);
    EXPECT_EQ(r.rc, QLT_CERT_VerifyCertificateBasicChain(s.ctx, u.data(), int(u.size()), c.data(), int(c.size()),
                                                         t.data(), int(t.size())))
        << r.what;
  }
}

TEST(QltVerifyChain, ListFullWithGivenAndCachedLists) {
  ASSERT_TRUE(pki().ok());
  struct Row {
    const char* user;
    const char* crl;
    const char* arl;
    bool giveRoot;
    int rc;
  } rows[] = {
      {"u_good", "crl", "arl", true, 0},
      {"u_good", "crl", "arl", false, 0},
      {"u_rev", "crl", "arl", true, 3017},
      {"u_good", "crl", "arl_ca", true, 3017},
      {"u_good", "crl_forged", "arl", true, kAnyFailure},
      {"u_rev", "crl_early_badsig", "arl", true, kCrlBadSignature},
  };
  for (const Row& r : rows) {
    Env s({}, {"root"}, r.crl, r.arl);
    Bytes u = pki().der(r.user), c = pki().der("ca"), t = pki().der("root");
    int reason = 0;
    char* date = nullptr;
    int rc = QLT_CERT_VerifyCertificateListFull(s.ctx, u.data(), int(u.size()), c.data(), int(c.size()),
                                                r.giveRoot ? t.data() : nullptr, r.giveRoot ? int(t.size()) : 0,
                                                nullptr, 0, nullptr, 0, &reason, &date);
    if (r.rc == kAnyFailure) {
      EXPECT_NE(0, rc) << r.user << " " << r.crl;
    } else {
      EXPECT_EQ(r.rc, rc) << r.user << " " << r.crl << " " << r.arl << ": " << qlttest::lastError(s.ctx).message;
    }
    if (rc == 3017) {
      EXPECT_EQ(3901, reason);
      EXPECT_NE(nullptr, date);
    }
    QLT_API_Free(reinterpret_cast<void**>(&date));
  }
}

// Without a given root every trust root the list offers for the CA is
// tried: a twin of the root (same name and key identifier, another key)
// listed first does not hide the genuine one.
TEST(QltVerifyChain, ListFullTriesEachSameNamedRoot) {
  ASSERT_TRUE(pki().ok());
  qltest::TempDir work;
  const std::string w = work.path() + "/";
  std::string ski = qlttest::run("openssl x509 -in '" + pki().dir() +
                                 "/root.pem' -noout -ext subjectKeyIdentifier | tail -1 | tr -d ' \\n'");
  ASSERT_FALSE(ski.empty());
  qlttest::run("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + w + "twin.key' -outform DER -out '" + w +
               "twin.der' -subj '/C=KR/O=Quellon Verify/CN=Verify Root' -days 30 -addext "
               "'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign' -addext "
               "'subjectKeyIdentifier=" + ski + "' 2>/dev/null");
  Bytes twin = qlttest::readFile(w + "twin.der");
  ASSERT_FALSE(twin.empty());
  struct Row {
    const char* what;
    std::vector<std::string> roots;  // "twin" or a hierarchy name, in list order
    bool good;
  } rows[] = {
      {"twin listed first", {"twin", "root"}, true},
      {"genuine listed first", {"root", "twin"}, true},
      {"twin only", {"twin"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Env s({}, {});
    for (const std::string& n : row.roots) {
      Bytes b = n == "twin" ? twin : pki().der(n);
      ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(s.ctx, b.data(), int(b.size())));
    }
    Bytes u = pki().der("u_good"), c = pki().der("ca");
    int reason = 0;
    char* date = nullptr;
    const qlttest::LastError earlier = qlttest::lastError(s.ctx);
    int rc = QLT_CERT_VerifyCertificateListFull(s.ctx, u.data(), int(u.size()), c.data(), int(c.size()), nullptr, 0,
                                                nullptr, 0, nullptr, 0, &reason, &date);
    QLT_API_Free(reinterpret_cast<void**>(&date));
    if (row.good) {
      EXPECT_EQ(0, rc) << qlttest::lastError(s.ctx).trace;
      // The twin's refusal is not this call's failure.
      EXPECT_EQ(earlier.code, qlttest::lastError(s.ctx).code);
      EXPECT_EQ(earlier.message, qlttest::lastError(s.ctx).message);
    } else {
      EXPECT_NE(0, rc);
      EXPECT_EQ(rc, int(qlttest::lastError(s.ctx).code));
    }
  }
}

TEST(QltVerifyChain, CaPubsRootMustBeTrusted) {
  ASSERT_TRUE(pki().ok());
  Bytes root = pki().der("root"), ca = pki().der("ca"), u = pki().der("u_good");
  Bytes pubs = qlttest::tlv(0x30, qlttest::cat({root, ca}));
  Bytes crl = pki().der("crl"), arl = pki().der("arl");
  int reason = 0;
  char* date = nullptr;
  {
    Env s({}, {"root"});
    EXPECT_EQ(0, QLT_CERT_VerifyCertificateCrlCapubs(s.ctx, u.data(), int(u.size()), pubs.data(), int(pubs.size()),
                                                     crl.data(), int(crl.size()), arl.data(), int(arl.size()),
                                                     &reason, &date))
        << qlttest::lastError(s.ctx).message;
  }
  Env none({}, {});
  EXPECT_NE(0, QLT_CERT_VerifyCertificateCrlCapubs(none.ctx, u.data(), int(u.size()), pubs.data(), int(pubs.size()),
                                                   crl.data(), int(crl.size()), arl.data(), int(arl.size()), &reason,
                                                   &date));
  QLT_API_Free(reinterpret_cast<void**>(&date));
}

// A directory serving the CA and the root (Debian's slapd over the CRL
// fixture): the fetched CA is a candidate, the root is never fetched and
// nothing fetched becomes a trust root for later calls.
TEST(QltVerifyCertificate, DirectoryNeverSuppliesTheAnchor) {
  crltest::Pki dirPki(true);
  ASSERT_TRUE(dirPki.ok());
  Bytes user = dirPki.File("u_good"), root = dirPki.File("root");
  qlttest::Ctx ctx;
  EXPECT_EQ(3063, QLT_CERT_VerifyCertificate(ctx, 1202, user.data(), int(user.size())));
  EXPECT_EQ(nullptr, static_cast<_QLT_API_CTX*>(ctx)->trustRootList);
  EXPECT_NE(nullptr, static_cast<_QLT_API_CTX*>(ctx)->caList);  // the CA, as a candidate
  EXPECT_EQ(3063, QLT_CERT_VerifyCertificate(ctx, 1201, user.data(), int(user.size())));
  // With the root listed by the caller the fetched CA chains; these users
  // carry no policy, which the national profile requires.
  qlttest::Ctx trusting;
  ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(trusting, root.data(), int(root.size())));
  EXPECT_EQ(3075, QLT_CERT_VerifyCertificate(trusting, 1202, user.data(), int(user.size())))
      << qlttest::lastError(trusting).message;
}

// NIST's PKITS paths (sections 4.1 to 4.3, 4.6, 4.7, 4.16): what PKITS
// refuses is refused with the code of its fault; what it accepts passes or
// meets one of the national profile's codes.
TEST(QltVerifyCertificate, PkitsPaths) {
  const std::string dir = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data/certs/";
  auto load = [&](const std::string& n) { return qlttest::readFile(dir + n + ".crt"); };
  Bytes anchor = load("TrustAnchorRootCertificate");
  ASSERT_FALSE(anchor.empty()) << "python3-cryptography-vectors missing";
  constexpr int kValid = -2;
  struct Row {
    const char* ee;
    const char* ca;
    int rc;
  } rows[] = {
      {"ValidCertificatePathTest1EE", "GoodCACert", kValid},
      {"InvalidCASignatureTest2EE", "BadSignedCACert", 3417},
      {"InvalidEESignatureTest3EE", "GoodCACert", 3417},
      {"InvalidCAnotBeforeDateTest1EE", "BadnotBeforeDateCACert", 3044},
      {"InvalidEEnotBeforeDateTest2EE", "GoodCACert", 3005},
      {"InvalidCAnotAfterDateTest5EE", "BadnotAfterDateCACert", 3044},
      {"InvalidEEnotAfterDateTest6EE", "GoodCACert", 3005},
      {"InvalidNameChainingTest1EE", "GoodCACert", kAnyFailure},
      {"ValidNameChainingWhitespaceTest3EE", "GoodCACert", kValid},
      {"InvalidMissingbasicConstraintsTest1EE", "MissingbasicConstraintsCACert", 3062},
      {"InvalidcAFalseTest2EE", "basicConstraintsCriticalcAFalseCACert", 3062},
      {"InvalidkeyUsageCriticalkeyCertSignFalseTest1EE", "keyUsageCriticalkeyCertSignFalseCACert", 3066},
      {"InvalidkeyUsageNotCriticalkeyCertSignFalseTest2EE", "keyUsageNotCriticalkeyCertSignFalseCACert", 3066},
      {"ValidUnknownNotCriticalCertificateExtensionTest1EE", "GoodCACert", kValid},
      {"InvalidUnknownCriticalCertificateExtensionTest2EE", "GoodCACert", 3054},
  };
  for (const Row& r : rows) {
    qlttest::Ctx ctx;
    Bytes ca = load(r.ca), ee = load(r.ee);
    ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, anchor.data(), int(anchor.size())));
    ASSERT_EQ(0, QLT_CERT_SetCACert(ctx, ca.data(), int(ca.size()))) << r.ca;
    int rc = QLT_CERT_VerifyCertificate(ctx, 1201, ee.data(), int(ee.size()));
    if (r.rc == kValid) {
      // Profile codes: roles, policy text, and authority key identifiers
      // that must carry issuer and serial (PKITS's carry the key alone,
      // which the link verifier answers with 3107).
      EXPECT_TRUE(rc == 0 || rc == 3001 || rc == 3002 || rc == 3075 || rc == 3060 || rc == 3063 || rc == 3107)
          << r.ee << ": " << rc << " " << qlttest::lastError(ctx).message << qlttest::lastError(ctx).trace;
    } else if (r.rc == kAnyFailure) {
      EXPECT_NE(0, rc) << r.ee;
    } else {
      EXPECT_EQ(r.rc, rc) << r.ee << ": " << qlttest::lastError(ctx).message;
    }
  }
}

}  // namespace
