// CRL checks, CRL periods, the CRL and CA-certificate fetches with their
// cache: CRLs from `openssl ca -gencrl`, the PKITS CRL tests, Debian's
// slapd and our HTTP responder on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "interface/QLTCertVerify.h"
#include "interface/QLTContext.h"
#include "interface/QLTCrlFixture.h"
#include "interface/QLTTestSupport.h"
#include "interface/QLToolkit.h"

using qlttest::Bytes;

namespace {

const crltest::Pki& pki() { return crltest::Certificates(); }

int VerifyCrl(_QLT_API_CTX* ctx, Bytes user, Bytes ca, Bytes crl) {
  return QLT_CERT_VerifyCRL(ctx, user.data(), int(user.size()), ca.data(), int(ca.size()),
                            crl.empty() ? nullptr : crl.data(), int(crl.size()));
}

TEST(QltVerifyCrl, OpensslCrlsByRow) {
  ASSERT_TRUE(pki().ok());
  struct Row {
    const char* user;
    const char* ca;
    const char* crl;
    int rc;          // -1: any code but 0 and 3017
    const char* message;
  } rows[] = {
      {"u_good", "ca", "crl", 0, ""},
      {"u_kc", "ca", "crl", 3017,
       "failed to check validity cert. revocation date : 2024.01.01 09:00:00, reason code : 3901"},
      {"u_plain", "ca", "crl", 3017,
       "failed to check validity cert. revocation date : 2024.01.01 09:00:00, reason code : -1"},
      {"u_hold", "ca", "crl", 3017,
       "failed to check validity cert. revocation date : 2024.01.01 09:00:00, reason code : 3906"},
      {"u_policy", "ca", "crl", 3017,
       "failed to check validity cert. revocation date : 2024.01.01 09:00:00, reason code : 3901"},
      // A CRL signed by someone else never answers, whatever the policy.
      {"u_good", "ca", "crl_rogue", -1, "failed to check validity crl of certificate."},
      {"u_policy", "ca", "crl_rogue", -1, "failed to check validity crl of certificate."},
      {"u_kc", "ca", "crl_rogue", -1, "failed to check validity crl of certificate."},
      {"u_good", "ca", "crl_expired", 3036, "failed to check validity crl"},
      {"u_good", "ca", "crl_gen", 0, ""},
      // A CA under a root: the root's ARL.
      {"ca", "root", "arl", 0, ""},
      {"ca", "root", "arl_ca", 3017,
       "failed to check validity cert. revocation date : 2024.01.01 09:00:00, reason code : 3901"},
      {"ca", "root", "arl_expired", -1, "failed to check validity crl of certificate."},
      {"u_good", "ca", "", -1, "failed to check validity crl"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.user) + " " + r.ca + " " + r.crl);
    qlttest::Ctx ctx;
    Bytes crl = r.crl[0] ? pki().File(r.crl) : Bytes();
    int rc = VerifyCrl(ctx, pki().File(r.user), pki().File(r.ca), crl);
    if (r.rc == -1) {
      EXPECT_NE(0, rc);
      EXPECT_NE(3017, rc);
    } else {
      EXPECT_EQ(r.rc, rc);
    }
    if (rc != 0) {
      EXPECT_EQ(r.message, qlttest::lastError(ctx).message);
    }
  }
  qlttest::Ctx ctx;
  Bytes ca = pki().File("ca");
  EXPECT_EQ(1008, QLT_CERT_VerifyCRL(ctx, nullptr, 0, ca.data(), int(ca.size()), nullptr, 0));
  EXPECT_EQ("invalid input Usercertificate", qlttest::lastError(ctx).message);
  EXPECT_EQ(1008, QLT_CERT_VerifyCRL(ctx, ca.data(), int(ca.size()), nullptr, 0, nullptr, 0));
  EXPECT_EQ("invalid input CAcertificate", qlttest::lastError(ctx).message);
}

// The CA's own CRL with one entry's serial changed after signing: issuer,
// key identifier and period are the genuine ones, so only the signature
// tells that it no longer lists the certificate, with or without the
// policy that once skipped the check.
TEST(QltVerifyCrl, CrlAlteredAfterSigningNeverClearsTheCertificate) {
  ASSERT_TRUE(pki().ok());
  const Bytes crl = pki().File("crl"), ca = pki().File("ca");
  for (const char* user : {"u_kc", "u_policy"}) {
    SCOPED_TRACE(user);
    Bytes u = pki().File(user);
    // The entry's serial (0x1002 or 0x1005) as its DER INTEGER.
    const unsigned char last = std::string(user) == "u_kc" ? 0x02 : 0x05;
    const Bytes serial = {0x02, 0x02, 0x10, last};
    auto at = std::search(crl.begin(), crl.end(), serial.begin(), serial.end());
    ASSERT_NE(crl.end(), at);
    ASSERT_EQ(crl.end(), std::search(at + 1, crl.end(), serial.begin(), serial.end()));
    Bytes altered = crl;
    altered[size_t(at - crl.begin()) + 3] = 0x0F;  // a serial nobody holds
    qlttest::Ctx ctx;
    EXPECT_EQ(3017, VerifyCrl(ctx, u, ca, crl));
    int rc = VerifyCrl(ctx, u, ca, altered);
    EXPECT_NE(0, rc);
    EXPECT_NE(3017, rc);
    EXPECT_EQ("failed to check validity crl of certificate.", qlttest::lastError(ctx).message);
  }
}

// Texts in Korean time and checks by instants, whatever the host's zone.
TEST(QltCrlPeriod, GettersAndChecksInEveryZone) {
  ASSERT_TRUE(pki().ok());
  const char* saved = getenv("TZ");
  std::string savedTz = saved ? saved : "";
  Bytes gen = pki().File("crl_gen"), expired = pki().File("crl_expired"), user = pki().File("u_good");
  // Lapsed an hour ago: a bound read in the wrong zone would still let it pass.
  Bytes lapsed = pki().File("crl_lapsed"), ca = pki().File("ca");
  for (const char* tz : {"UTC", "Asia/Seoul", "America/New_York"}) {
    SCOPED_TRACE(tz);
    setenv("TZ", tz, 1);
    tzset();
    qlttest::Ctx ctx;
    char* text = nullptr;
    ASSERT_EQ(0, QLT_CERT_GetCRLValidityNotBefore(ctx, gen.data(), int(gen.size()), &text));
    EXPECT_STREQ("2026-01-01 09:00:00", text);
    QLT_API_Free(reinterpret_cast<void**>(&text));
    // nextUpdate 2060 is a GeneralizedTime.
    ASSERT_EQ(0, QLT_CERT_GetCRLValidityNotAfter(ctx, gen.data(), int(gen.size()), &text));
    EXPECT_STREQ("2060-01-01 09:00:00", text);
    QLT_API_Free(reinterpret_cast<void**>(&text));
    EXPECT_EQ(0, QLT_CERT_ChkCRLValidity(ctx, gen.data(), int(gen.size())));
    EXPECT_EQ(3005, QLT_CERT_ChkCRLValidity(ctx, expired.data(), int(expired.size())));
    EXPECT_EQ("failed to valid time", qlttest::lastError(ctx).message);
    EXPECT_EQ(3005, QLT_CERT_ChkCRLValidity(ctx, lapsed.data(), int(lapsed.size())));
    EXPECT_EQ(3036, VerifyCrl(ctx, user, ca, lapsed));
    _CERT_OBJECT* obj = nullptr;
    ASSERT_EQ(0, QLT_CERT_Init(ctx, user.data(), int(user.size()), &obj));
    EXPECT_EQ(0, VXST_ChkCertValidity(ctx, obj));
    QLT_CERT_Finalize(ctx, &obj);
  }
  if (saved) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  qlttest::Ctx ctx;
  char* text = nullptr;
  EXPECT_EQ(3056, QLT_CERT_GetCRLValidityNotAfter(ctx, nullptr, 0, &text));
  EXPECT_EQ("failed to decode CRL List", qlttest::lastError(ctx).message);
  EXPECT_EQ(1008, QLT_CERT_GetCRLValidityNotBefore(ctx, nullptr, 0, &text));
  EXPECT_EQ("invalid input cert", qlttest::lastError(ctx).message);
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(1016, VXST_ChkCertValidity(ctx, nullptr));
}

// The PKITS basic CRL tests (section 4.4): an Invalid row never answers 0.
TEST(QltVerifyCrl, PkitsCrlTests) {
  const std::string base = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data/";
  auto cert = [&](const std::string& n) { return qlttest::readFile(base + "certs/" + n + ".crt"); };
  auto crl = [&](const std::string& n) { return qlttest::readFile(base + "crls/" + n + ".crl"); };
  ASSERT_FALSE(cert("GoodCACert").empty()) << "python3-cryptography-vectors is needed";
  struct Row {
    const char* ee;
    const char* ca;
    const char* crl;
    bool valid;
  } rows[] = {
      {"InvalidRevokedEETest3EE", "GoodCACert", "GoodCACRL", false},
      {"RevokedsubCACert", "GoodCACert", "GoodCACRL", false},
      {"InvalidBadCRLSignatureTest4EE", "BadCRLSignatureCACert", "BadCRLSignatureCACRL", false},
      {"InvalidBadCRLIssuerNameTest5EE", "BadCRLIssuerNameCACert", "BadCRLIssuerNameCACRL", false},
      {"InvalidWrongCRLTest6EE", "WrongCRLCACert", "WrongCRLCACRL", false},
      {"ValidTwoCRLsTest7EE", "TwoCRLsCACert", "TwoCRLsCAGoodCRL", true},
      {"ValidTwoCRLsTest7EE", "TwoCRLsCACert", "TwoCRLsCABadCRL", false},
      {"InvalidUnknownCRLEntryExtensionTest8EE", "UnknownCRLEntryExtensionCACert", "UnknownCRLEntryExtensionCACRL",
       false},
      {"InvalidUnknownCRLExtensionTest9EE", "UnknownCRLExtensionCACert", "UnknownCRLExtensionCACRL", false},
      {"InvalidUnknownCRLExtensionTest10EE", "UnknownCRLExtensionCACert", "UnknownCRLExtensionCACRL", false},
      {"InvalidOldCRLnextUpdateTest11EE", "OldCRLnextUpdateCACert", "OldCRLnextUpdateCACRL", false},
      {"Invalidpre2000CRLnextUpdateTest12EE", "pre2000CRLnextUpdateCACert", "pre2000CRLnextUpdateCACRL", false},
      {"ValidGeneralizedTimeCRLnextUpdateTest13EE", "GeneralizedTimeCRLnextUpdateCACert",
       "GeneralizedTimeCRLnextUpdateCACRL", true},
      {"ValidNegativeSerialNumberTest14EE", "NegativeSerialNumberCACert", "NegativeSerialNumberCACRL", true},
      {"InvalidNegativeSerialNumberTest15EE", "NegativeSerialNumberCACert", "NegativeSerialNumberCACRL", false},
      {"ValidLongSerialNumberTest16EE", "LongSerialNumberCACert", "LongSerialNumberCACRL", true},
      {"ValidLongSerialNumberTest17EE", "LongSerialNumberCACert", "LongSerialNumberCACRL", true},
      {"InvalidLongSerialNumberTest18EE", "LongSerialNumberCACert", "LongSerialNumberCACRL", false},
      {"ValidSeparateCertificateandCRLKeysTest19EE", "SeparateCertificateandCRLKeysCRLSigningCert",
       "SeparateCertificateandCRLKeysCRL", true},
      {"InvalidSeparateCertificateandCRLKeysTest20EE", "SeparateCertificateandCRLKeysCRLSigningCert",
       "SeparateCertificateandCRLKeysCRL", false},
      // The CRL's signer for the certificate signer: the wrong key.
      {"ValidSeparateCertificateandCRLKeysTest19EE", "SeparateCertificateandCRLKeysCertificateSigningCACert",
       "SeparateCertificateandCRLKeysCRL", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.ee) + " " + r.crl);
    qlttest::Ctx ctx;
    int rc = VerifyCrl(ctx, cert(r.ee), cert(r.ca), crl(r.crl));
    // The engine holds a CRL's key identifier to the profile of this
    // toolkit's CAs (key identifier with issuer name and serial), so the
    // Valid rows, whose identifiers carry the key alone, end with 3057;
    // they must never read as revoked.
    if (r.valid) {
      EXPECT_TRUE(rc == 0 || rc == 3057) << rc;
    } else {
      EXPECT_NE(0, rc);
    }
  }
}

// ---- fetches and the cache ----

std::string CrlCacheFile(const std::string& folder) {
  return folder + "/cn=Quellon CRL CA,o=Quellon Test,c=KR.crl";
}

struct Got {
  int rc;
  Bytes data;
};

// A download is cached only when it verifies against the issuer given.
Got GetCrlData(const Bytes& cert, const char* folder, const Bytes& issuer = Bytes()) {
  unsigned char* out = nullptr;
  int len = 0;
  Got g{VXST_GetCrlData(cert.data(), int(cert.size()), folder, issuer.empty() ? nullptr : issuer.data(),
                        int(issuer.size()), &out, &len),
        {}};
  if (out != nullptr) {
    EXPECT_TRUE(qlttest::endsInTwoZeros(out, len));
    g.data.assign(out, out + len);
  }
  free(out);
  return g;
}

Got FromDirectory(_QLT_API_CTX* ctx, const Bytes& cert, int kind) {
  unsigned char* out = nullptr;
  int len = 0;
  Got g{QLT_CERT_GetCertDataFromLDAP(ctx, const_cast<unsigned char*>(cert.data()), int(cert.size()), kind, &out,
                                     &len),
        {}};
  if (out != nullptr) g.data.assign(out, out + len);
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return g;
}

TEST(QltCrlFetch, DirectoryAndWebCrlsAreCachedAndRefreshed) {
  crltest::Pki net(true);
  ASSERT_TRUE(net.ok());
  const Bytes ca = net.File("ca");
  qltest::TempDir cache;
  const std::string folder = cache.path() + "/crl/sub";
  Bytes crl = net.File("crl"), kc = net.File("u_kc");
  // First call: from slapd, written under the entry's DN.
  Got first = GetCrlData(kc, folder.c_str(), ca);
  EXPECT_EQ(0, first.rc);
  EXPECT_EQ(crl, first.data);
  EXPECT_EQ(crl, qlttest::readFile(CrlCacheFile(folder)));
  // Web location named LatestCRL: the issuer's name in the file name.
  Got web = GetCrlData(net.File("u_http"), folder.c_str(), ca);
  EXPECT_EQ(0, web.rc);
  EXPECT_EQ(crl, web.data);
  EXPECT_EQ(crl, qlttest::readFile(folder + "/Quellon CRL CA_LatestCRL.crl"));
  // A file lapsed an hour ago is fetched again and replaced.
  qlttest::writeFile(CrlCacheFile(folder), net.File("crl_lapsed"));
  EXPECT_EQ(crl, GetCrlData(kc, folder.c_str(), ca).data);
  EXPECT_EQ(crl, qlttest::readFile(CrlCacheFile(folder)));
  // Within its period the file answers without a server.
  net.StopSlapd();
  net.StopHttp();
  EXPECT_EQ(crl, GetCrlData(kc, folder.c_str(), ca).data);
  EXPECT_EQ(crl, GetCrlData(net.File("u_http"), folder.c_str(), ca).data);
  EXPECT_EQ(3705, GetCrlData(kc, nullptr).rc);
  // Refusals before any file or server.
  struct Row {
    const char* cert;
    std::string folder;
    int rc;
  } rows[] = {
      {"u_kc", cache.path() + "/a/../b", 3205},
      {"u_slash", folder, 3205},
      {"u_ftp", folder, 3708},
      {"u_ftp", "", 3708},
      {"root", folder, 3009},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.cert) + " " + r.folder);
    EXPECT_EQ(r.rc, GetCrlData(net.File(r.cert), r.folder.c_str()).rc);
  }
  struct stat st;
  EXPECT_NE(0, stat((cache.path() + "/a").c_str(), &st));
  Bytes none;
  EXPECT_EQ(1008, GetCrlData(none, folder.c_str(), ca).rc);
}

// A refresh replaces the cache file whole: a reader in another thread meets
// the lapsed CRL or the fresh one, never a file cut short or missing.
TEST(QltCrlFetch, RefreshNeverShowsReadersAPartialFile) {
  crltest::Pki net(true);
  ASSERT_TRUE(net.ok());
  const Bytes ca = net.File("ca");
  qltest::TempDir cache;
  const std::string folder = cache.path() + "/crl";
  const std::string file = CrlCacheFile(folder);
  const Bytes crl = net.File("crl"), lapsed = net.File("crl_lapsed"), kc = net.File("u_kc");
  ASSERT_EQ(crl, GetCrlData(kc, folder.c_str(), ca).data);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, bad{0};
  std::thread reader([&] {
    while (!stop) {
      unsigned char* data = nullptr;
      int len = 0;
      if (VXST_FileRead(file.c_str(), &data, &len) != 0) {
        ++bad;
      } else {
        Bytes got(data, data + len);
        if (got != crl && got != lapsed) ++bad;
      }
      free(data);
      ++reads;
    }
  });
  for (int i = 0; i < 100; ++i) {
    // The lapsed CRL goes in by rename too, so that only the refresh is seen.
    qlttest::writeFile(file + ".next", lapsed);
    ASSERT_EQ(0, rename((file + ".next").c_str(), file.c_str()));
    EXPECT_EQ(crl, GetCrlData(kc, folder.c_str(), ca).data);
  }
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(0, bad.load());
  EXPECT_EQ(crl, qlttest::readFile(file));
}

// A CRL downloaded for a certificate is cached under a name the
// certificate gives: one that does not verify against the issuer is handed
// to the caller (whose own check refuses it) but never written, so a later
// check of the genuine CA's users downloads afresh instead of reading the
// plant.
TEST(QltCrlFetch, OnlyAVerifiedCrlIsCached) {
  crltest::Pki net(true);
  ASSERT_TRUE(net.ok());
  qltest::TempDir cache;
  const std::string folder = cache.path() + "/crl";
  const std::string served = net.dir() + "/files/LatestCRL.crl";
  const std::string cached = folder + "/Quellon CRL CA_LatestCRL.crl";
  const Bytes user = net.File("u_http"), ca = net.File("ca");
  struct Row {
    const char* what;
    const char* served;  // what the web server holds for the location
    const char* issuer;  // the issuer the caller names ("" none)
    const char* cached;  // what the cache then holds ("" nothing)
  } rows[] = {
      {"a list under the CA's name signed by another key", "crl_rogue", "ca", ""},
      {"the CA's list, no issuer to check it against", "crl", "", ""},
      {"the CA's list checked against the CA", "crl", "ca", "crl"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    qlttest::writeFile(served, net.File(row.served));
    Got got = GetCrlData(user, folder.c_str(), *row.issuer ? net.File(row.issuer) : Bytes());
    EXPECT_EQ(0, got.rc);
    EXPECT_EQ(net.File(row.served), got.data);
    EXPECT_EQ(*row.cached ? net.File(row.cached) : Bytes(), qlttest::readFile(cached));
  }
  // The cached list now answers without the server.
  net.StopHttp();
  EXPECT_EQ(net.File("crl"), GetCrlData(user, folder.c_str(), ca).data);
}

TEST(QltCrlFetch, GetCrlDownloadsWithoutCache) {
  crltest::Pki net(true);
  ASSERT_TRUE(net.ok());
  qlttest::Ctx ctx;
  for (const char* name : {"u_kc", "u_http", "u_ftp", "root"}) {
    SCOPED_TRACE(name);
    Bytes cert = net.File(name);
    _CERT_OBJECT* obj = nullptr;
    ASSERT_EQ(0, QLT_CERT_Init(ctx, cert.data(), int(cert.size()), &obj));
    unsigned char* out = nullptr;
    int len = 0;
    int rc = QLT_CERT_GetCRL(ctx, obj, &out, &len);
    std::string n = name;
    if (n == "u_ftp") {
      EXPECT_EQ(3708, rc);
    } else if (n == "root") {
      EXPECT_EQ(3056, rc);
      EXPECT_EQ("failed to decode Crl Distribution Point", qlttest::lastError(ctx).message);
    } else {
      EXPECT_EQ(0, rc);
      EXPECT_EQ(net.File("crl"), Bytes(out, out + len));
    }
    QLT_API_Free(reinterpret_cast<void**>(&out));
    QLT_CERT_Finalize(ctx, &obj);
  }
  EXPECT_EQ(1016, QLT_CERT_GetCRL(ctx, nullptr, nullptr, nullptr));
}

TEST(QltCaFromDirectory, IssuerAndRootAreFetchedAndCachedByKeyIdentifierAndSerial) {
  crltest::Pki net(true);
  ASSERT_TRUE(net.ok());
  Bytes ca = net.File("ca"), root = net.File("root"), user = net.File("u_kc");
  const std::string caFile = crltest::OpensslSki(net.dir() + "/ca.pem") + "_21.der";
  const std::string rootFile = crltest::OpensslSki(net.dir() + "/root.pem") + "_7.der";
  {
    // No cache folder: asked and returned.
    qlttest::Ctx ctx;
    EXPECT_EQ(ca, FromDirectory(ctx, user, 2001).data);
    EXPECT_EQ(ca, FromDirectory(ctx, user, 1).data);
    EXPECT_EQ(root, FromDirectory(ctx, ca, 2002).data);
    EXPECT_EQ(1008, FromDirectory(ctx, user, 2003).rc);
    EXPECT_EQ("invalid input certificate", qlttest::lastError(ctx).message);
    EXPECT_EQ(3060, FromDirectory(ctx, net.File("noski"), 2001).rc);
    EXPECT_EQ("failed to check AKI", qlttest::lastError(ctx).message);
    EXPECT_EQ(3009, FromDirectory(ctx, root, 2001).rc);
    // A web location asks no directory and gives no value.
    EXPECT_EQ(3708, FromDirectory(ctx, net.File("u_http"), 2001).rc);
    EXPECT_EQ("", net.HttpLog());
    _CERT_OBJECT* obj = nullptr;
    ASSERT_EQ(0, QLT_CERT_Init(ctx, user.data(), int(user.size()), &obj));
    unsigned char* out = nullptr;
    int len = 0;
    EXPECT_EQ(0, QLT_CERT_GetCACert(ctx, obj, &out, &len));
    EXPECT_EQ(ca, Bytes(out, out + len));
    QLT_API_Free(reinterpret_cast<void**>(&out));
    QLT_CERT_Finalize(ctx, &obj);
  }
  qltest::TempDir cache;
  const std::string folder = cache.path() + "/ca";
  {
    // Without a trust root the fetched CA is handed out but nothing is
    // kept: a file under the CA's name must hold a CA that chains.
    qlttest::Ctx untrusting;
    ASSERT_EQ(0, QLT_CERT_SetCertVerifyEnv(untrusting, 1, folder.c_str(), int(folder.size())));
    EXPECT_EQ(ca, FromDirectory(untrusting, user, 2001).data);
    EXPECT_EQ(root, FromDirectory(untrusting, ca, 2002).data);
    EXPECT_TRUE(qlttest::readFile(folder + "/" + caFile).empty());
    EXPECT_TRUE(qlttest::readFile(folder + "/" + rootFile).empty());
  }
  qlttest::Ctx ctx;
  ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, root.data(), int(root.size())));
  ASSERT_EQ(0, QLT_CERT_SetCertVerifyEnv(ctx, 1, folder.c_str(), int(folder.size())));
  EXPECT_EQ(ca, FromDirectory(ctx, user, 2001).data);
  EXPECT_EQ(ca, qlttest::readFile(folder + "/" + caFile));
  EXPECT_EQ(root, FromDirectory(ctx, ca, 2002).data);
  EXPECT_EQ(root, qlttest::readFile(folder + "/" + rootFile));
  net.StopSlapd();
  EXPECT_EQ(ca, FromDirectory(ctx, user, 2001).data);
  EXPECT_EQ(root, FromDirectory(ctx, ca, 2002).data);
  // A cached file that is no valid certificate leads to the directory.
  qlttest::writeFile(folder + "/" + caFile, Bytes{0x30, 0x00});
  EXPECT_EQ(3705, FromDirectory(ctx, user, 2001).rc);
  EXPECT_EQ("failed to get CA Cert from LDAP ", qlttest::lastError(ctx).message);
}

}  // namespace
