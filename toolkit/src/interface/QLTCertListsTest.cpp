// The trust-root and CA lists, the issuer search, the verify environment
// and the cache folder's file functions, over certificates the openssl CLI
// made (testdata/crl_fixture.py).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "interface/QLTCertVerify.h"
#include "interface/QLTContext.h"
#include "interface/QLTCrlFixture.h"
#include "interface/QLTTestSupport.h"
#include "interface/QLToolkit.h"

using qlttest::Bytes;
using qltoolkit::OctetArray;

namespace {

// Every test uses the same certificate set, and each begins by asserting it was made.
const crltest::Pki& pki() { return crltest::Certificates(); }

int Count(const _CACertList* n) {
  int c = 0;
  for (; n != nullptr; n = n->next) ++c;
  return c;
}

int SetRoot(_QLT_API_CTX* ctx, Bytes b) { return QLT_CERT_SetTrustRootCACert(ctx, b.data(), int(b.size())); }
int SetCa(_QLT_API_CTX* ctx, Bytes b) { return QLT_CERT_SetCACert(ctx, b.data(), int(b.size())); }

// The candidates come back in the order findIssuerCandidates gives them, copied so the test can
// compare whole vectors.
std::vector<Bytes> Candidates(_QLT_API_CTX* ctx, _CACertList* head, const Bytes& cert) {
  std::vector<OctetArray> found;
  EXPECT_EQ(0, qlt::findIssuerCandidates(ctx, head, cert.data(), int(cert.size()), &found));
  std::vector<Bytes> out;
  for (OctetArray& a : found) out.emplace_back(a.getOctetValue(), a.getOctetValue() + a.getOctetLength());
  return out;
}

// When nothing is found, out stays empty and so does the result, as the null-list case below
// relies on.
Bytes First(_QLT_API_CTX* ctx, _CACertList* head, const Bytes& cert) {
  OctetArray out;
  EXPECT_EQ(0, VXST_FindIssuerCertFromCACertList(ctx, head, cert.data(), int(cert.size()), &out));
  return Bytes(out.getOctetValue(), out.getOctetValue() + out.getOctetLength());
}

TEST(QltCertLists, SameRootTwiceIsOneNodeAndRootWithoutSkiIsKeyedByKeyDigest) {
  ASSERT_TRUE(pki().ok());
  qlttest::Ctx ctx;
  EXPECT_EQ(0, SetRoot(ctx, pki().File("root")));
  EXPECT_EQ(0, SetRoot(ctx, pki().File("root")));
  // The second call with the same DER still returns 0 but adds no node.
  EXPECT_EQ(1, Count(ctx.c->trustRootList));
  std::string ski = ctx.c->trustRootList->ski;
  // The list stores the identifier in lower case and the openssl helper's text is upper case, so
  // it is raised before the comparison.
  for (char& c : ski) c = char(toupper(c));
  EXPECT_EQ(crltest::OpensslSki(pki().dir() + "/root.pem"), ski);
  // Trust-root nodes carry no authority key identifier.
  EXPECT_EQ(nullptr, ctx.c->trustRootList->aki);
  EXPECT_STREQ("cn=Quellon CRL Root,o=Quellon Test,c=KR", ctx.c->trustRootList->subjectDN);

  // Without a subject key identifier: SHA-256 of the key bits, as openssl
  // computes it over the public point.
  EXPECT_EQ(0, SetRoot(ctx, pki().File("noski")));
  ASSERT_EQ(2, Count(ctx.c->trustRootList));
  // The command chain takes the last 65 bytes of the DER key, which is the point, and hashes them.
  // cut keeps the 64 hex digits of the digest.
  std::string digest = qlttest::run("openssl x509 -in '" + pki().dir() +
                                    "/noski.pem' -pubkey -noout | openssl ec -pubin -outform DER 2>/dev/null | "
                                    "tail -c 65 | openssl dgst -sha256 -r | cut -c1-64");
  EXPECT_EQ(digest.substr(0, 64), ctx.c->trustRootList->next->ski);
  // The failed key-identifier read stays the last error of a success.
  EXPECT_EQ(3056, qlttest::lastError(ctx).code);
  // Found only by name: no identifier equals that digest.
  EXPECT_EQ(pki().File("noski"), First(ctx, ctx.c->trustRootList, pki().File("noski")));
  // Both are trust roots by DER; the CA is none.
  Bytes noski = pki().File("noski"), ca = pki().File("ca");
  // Both roots are found by their DER. The CA, although listed in no list here, is not a trust
  // root.
  EXPECT_TRUE(qlt::isTrustRoot(ctx, noski.data(), int(noski.size())));
  EXPECT_FALSE(qlt::isTrustRoot(ctx, ca.data(), int(ca.size())));
}

TEST(QltCertLists, UndecodableAuthorityKeyIdentifierLeavesTheListUnchanged) {
  ASSERT_TRUE(pki().ok());
  qlttest::Ctx ctx;
  EXPECT_EQ(0, SetCa(ctx, pki().File("ca")));
  // The unreadable authority key identifier gives 3056, and the CA list keeps its one node.
  EXPECT_EQ(3056, SetCa(ctx, pki().File("badaki")));
  EXPECT_EQ(1, Count(ctx.c->caList));
  EXPECT_EQ("failed to decode certificate", qlttest::lastError(ctx).message);
  // The CA already listed keeps its identifier and issuer name.
  ASSERT_NE(nullptr, ctx.c->caList->aki);
  EXPECT_STREQ("cn=Quellon CRL Root,o=Quellon Test,c=KR", ctx.c->caList->issuerDN);
  unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x00};
  // Junk DER gives 3002 and null data gives 1008 with its message. No context gives 1001. None of
  // these adds a node.
  EXPECT_EQ(3002, QLT_CERT_SetCACert(ctx, junk, sizeof junk));
  EXPECT_EQ(1008, QLT_CERT_SetCACert(ctx, nullptr, 5));
  EXPECT_EQ("invalid input CA certificate", qlttest::lastError(ctx).message);
  EXPECT_EQ(1001, QLT_CERT_SetCACert(nullptr, junk, sizeof junk));
  EXPECT_EQ(1, Count(ctx.c->caList));
}

TEST(QltCertLists, CaPubsOfTwoFillBothListsAndOtherCountsAddNothing) {
  ASSERT_TRUE(pki().ok());
  Bytes root = pki().File("root"), ca = pki().File("ca"), user = pki().File("u_good");
  struct Row {
    std::vector<Bytes> certs;
    int rc;
  } rows[] = {{{root}, 3114}, {{ca, root}, 0}, {{root, ca, user}, 3114}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.certs.size());
    qlttest::Ctx ctx;
    Bytes body;
    for (const Bytes& c : r.certs) body.insert(body.end(), c.begin(), c.end());
    // The certificates are joined and wrapped in one SEQUENCE, as a CaPubs value.
    Bytes pubs = qlttest::tlv(0x30, body);
    EXPECT_EQ(r.rc, QLT_CERT_SetCACertsFromCaPubs(ctx, pubs.data(), int(pubs.size())));
    EXPECT_EQ(r.rc == 0 ? 1 : 0, Count(ctx.c->caList));
    EXPECT_EQ(r.rc == 0 ? 1 : 0, Count(ctx.c->trustRootList));
    if (r.rc != 0) {
      EXPECT_EQ("failed to divide CaPubs", qlttest::lastError(ctx).message);
    }
    if (r.rc == 0) {
      // The CA of the pair ends in the CA list and the root in the trust-root list.
      EXPECT_EQ(ca, Bytes(ctx.c->caList->certDer, ctx.c->caList->certDer + ctx.c->caList->certLen));
      EXPECT_EQ(root, Bytes(ctx.c->trustRootList->certDer,
                            ctx.c->trustRootList->certDer + ctx.c->trustRootList->certLen));
      // Again: already listed, still success.
      EXPECT_EQ(0, QLT_CERT_SetCACertsFromCaPubs(ctx, pubs.data(), int(pubs.size())));
      EXPECT_EQ(1, Count(ctx.c->caList));
    }
  }
}

// A certificate listed earlier with the CA's key identifier or name, and an
// older key of the CA, never keep the genuine CA out of the candidates;
// key-identifier matches come before name matches.
TEST(QltCertLists, PlantedCopiesAndRekeyedCaStayCandidatesInKeyIdentifierOrder) {
  ASSERT_TRUE(pki().ok());
  Bytes ca = pki().File("ca"), plant = pki().File("plant"), rogue = pki().File("rogue"),
        rekey = pki().File("ca_rekey"), user = pki().File("u_good");
  qlttest::Ctx ctx;
  // The insertion order is chosen so that the two decoys sit in the list ahead of the genuine CA.
  EXPECT_EQ(0, SetCa(ctx, rogue));  // the CA's name, its own key
  EXPECT_EQ(0, SetCa(ctx, plant));  // the CA's key identifier, another name
  EXPECT_EQ(0, SetCa(ctx, ca));
  EXPECT_EQ(0, SetCa(ctx, rekey));  // the CA's name, a new key
  EXPECT_EQ(4, Count(ctx.c->caList));
  // The key-identifier matches come first (plant, then ca), then the name-only matches (rogue,
  // rekey). The genuine CA matches both ways but appears once.
  std::vector<Bytes> want = {plant, ca, rogue, rekey};
  EXPECT_EQ(want, Candidates(ctx, ctx.c->caList, user));
  // The single-answer search returns the first candidate, which is the planted copy.
  EXPECT_EQ(plant, First(ctx, ctx.c->caList, user));
  // Empty list: success and nothing.
  EXPECT_TRUE(First(ctx, nullptr, user).empty());
  // A user certificate gives 0, the self-signed root gives 1, and undecodable bytes give 0 rather
  // than an error.
  EXPECT_EQ(0, IsSelfSignedCert(user.data(), int(user.size())));
  Bytes root = pki().File("root");
  EXPECT_EQ(1, IsSelfSignedCert(root.data(), int(root.size())));
  unsigned char junk[] = {1, 2, 3};
  EXPECT_EQ(0, IsSelfSignedCert(junk, 3));
}

// The verify environment's setters, one row a call on one context.
TEST(QltVerifyEnv, SettersCheckInOrderAndReplaceOnlyTheirFields) {
  qlttest::Ctx ctx;
  unsigned char pw[] = "secret", cert[] = {0x30, 0}, key[] = {0x30, 1, 2};
  struct Row {
    const char* what;
    std::function<int()> call;
    int rc;
    const char* message;
    const char* folder;  // expected afterwards (null: no environment)
  } rows[] = {
      {"folder", [&] { return QLT_CERT_SetCertVerifyEnv(ctx, 1, "/tmp/first", 10); }, 0, "", "/tmp/first"},
      {"length 0", [&] { return QLT_CERT_SetCertVerifyEnv(ctx, 1, "/tmp/x", 0); }, 1008,
       "invalid input CertVerifyFlag", "/tmp/first"},
      {"flag 0", [&] { return QLT_CERT_SetCertVerifyEnv(ctx, 0, "/tmp/x", 6); }, 1008,
       "invalid input CertVerifyFlag", "/tmp/first"},
      {"no text", [&] { return QLT_CERT_SetCertVerifyEnv(ctx, 1, nullptr, 6); }, 1008, "invalid input FlagData",
       "/tmp/first"},
      {"dots", [&] { return QLT_CERT_SetCertVerifyEnv(ctx, 1, "/tmp/a/../b", 11); }, 1008,
       "invalid input FlagData(..)", "/tmp/first"},
      {"cut", [&] { return QLT_CERT_SetCertVerifyEnv(ctx, 2, "/tmp/cachefolder", 4); }, 0, "", "/tmp"},
      {"ocsp flag", [&] { return QLT_CERT_SetCertVerifyEnvOCSP(ctx, 0, pw, 6, cert, 2, key, 3, "h", 1); }, 1008,
       "invalid input CertVerifyFlag", "/tmp"},
      {"ocsp password", [&] { return QLT_CERT_SetCertVerifyEnvOCSP(ctx, 1, pw, 0, cert, 2, key, 3, "h", 1); },
       1008, "invalid input passwd", "/tmp"},
      {"ocsp cert", [&] { return QLT_CERT_SetCertVerifyEnvOCSP(ctx, 1, pw, 6, nullptr, 2, key, 3, "h", 1); },
       1008, "invalid input cert", "/tmp"},
      {"ocsp key", [&] { return QLT_CERT_SetCertVerifyEnvOCSP(ctx, 1, pw, 6, cert, 2, key, -1, "h", 1); }, 1008,
       "invalid input key", "/tmp"},
      {"ocsp server", [&] { return QLT_CERT_SetCertVerifyEnvOCSP(ctx, 1, pw, 6, cert, 2, key, 3, "h", 0); },
       1008, "invalid input server info", "/tmp"},
      {"ocsp", [&] { return QLT_CERT_SetCertVerifyEnvOCSP(ctx, 3, pw, 6, cert, 2, key, 3, "ocsp.host", 80); }, 0,
       "", "/tmp"},
      {"ocsp again", [&] { return QLT_CERT_SetCertVerifyEnvOCSP(ctx, 3, pw, 6, cert, 2, key, 3, "ocsp.host", 81); },
       0, "", "/tmp"},
      {"external server", [&] { return QLT_CERT_SetCertVerifyEnvExternal(ctx, 4, nullptr, 9); }, 1008,
       "invalid input server info", "/tmp"},
      {"external", [&] { return QLT_CERT_SetCertVerifyEnvExternal(ctx, 4, "ext.host", 9000); }, 0, "", "/tmp"},
  };
  // All rows run on one context, so each row sees what the earlier rows stored. A failing row must
  // leave the folder as it was.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // On success the last error must stay what it was before the call. Only failures record.
    int before = qlttest::lastError(ctx).code;
    EXPECT_EQ(r.rc, r.call());
    if (r.rc != 0) {
      EXPECT_EQ(r.message, qlttest::lastError(ctx).message);
    } else {
      EXPECT_EQ(before, qlttest::lastError(ctx).code);
    }
    // The environment exists from the first row on, and failures never remove it.
    ASSERT_NE(nullptr, ctx.c->verifyEnv);
    EXPECT_STREQ(r.folder, ctx.c->verifyEnv->flagData);
  }
  // The external setter changed the flag and the server. The password and key lengths still come
  // from the last OCSP row.
  _CERT_VERIFY_ENV* env = ctx.c->verifyEnv;
  EXPECT_EQ(4, env->verifyFlag);
  EXPECT_STREQ("ext.host", env->serverAddress);
  EXPECT_EQ(9000, env->serverPort);
  ASSERT_EQ(6, env->ocspPasswordLen);
  // Seven bytes are compared, so a zero byte must follow the six stored password bytes.
  EXPECT_EQ(0, memcmp(env->ocspPassword, "secret", 7));
  EXPECT_EQ(3, env->ocspKeyLen);
  EXPECT_EQ(1001, QLT_CERT_SetCertVerifyEnv(nullptr, 1, "/tmp", 4));
}

TEST(QltCacheFiles, ReadWriteAndFolderCreation) {
  qltest::TempDir dir;
  const std::string base = dir.path();
  unsigned char* data = nullptr;
  int len = -1;
  // Null data with length 0 writes an empty file.
  EXPECT_EQ(0, VXST_WriteFile((base + "/empty").c_str(), nullptr, 0));
  ASSERT_EQ(0, VXST_FileRead((base + "/empty").c_str(), &data, &len));
  EXPECT_EQ(0, len);
  // Even an empty read hands back a buffer ending in two zero bytes.
  EXPECT_TRUE(qlttest::endsInTwoZeros(data, 0));
  free(data);
  unsigned char bytes[] = {1, 2, 3};
  EXPECT_EQ(0, VXST_WriteFile((base + "/three").c_str(), bytes, 3));
  ASSERT_EQ(0, VXST_FileRead((base + "/three").c_str(), &data, &len));
  EXPECT_EQ(Bytes(bytes, bytes + 3), Bytes(data, data + len));
  free(data);
  // A ".." component is refused with 3205 for both reading and writing.
  EXPECT_EQ(3205, VXST_FileRead((base + "/../three").c_str(), &data, &len));
  EXPECT_EQ(3205, VXST_WriteFile((base + "/a/../three").c_str(), bytes, 3));
  // A missing file gives 3216, as do a folder and a FIFO below.
  EXPECT_EQ(3216, VXST_FileRead((base + "/missing").c_str(), &data, &len));
  // Only regular files are read: a folder, or a FIFO that nobody writes
  // (which must not hold the caller at the open).
  EXPECT_EQ(3216, VXST_FileRead(base.c_str(), &data, &len));
  ASSERT_EQ(0, mkfifo((base + "/fifo").c_str(), 0600));
  EXPECT_EQ(3216, VXST_FileRead((base + "/fifo").c_str(), &data, &len));
  // Writing does not create folders; a missing parent gives 3216.
  EXPECT_EQ(3216, VXST_WriteFile((base + "/no/such/folder/f").c_str(), bytes, 3));

  struct stat st;
  // An existing folder is no error.
  EXPECT_EQ(0, VXST_MakeDirectory(base.c_str()));
  // Missing parent folders are created along the way.
  EXPECT_EQ(0, VXST_MakeDirectory((base + "/x/y/z").c_str()));
  EXPECT_EQ(0, stat((base + "/x/y/z").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A trailing slash still creates the folder.
  EXPECT_EQ(0, VXST_MakeDirectory((base + "/t/").c_str()));
  EXPECT_EQ(0, stat((base + "/t").c_str(), &st));
  std::string longPath = base + "/" + std::string(300, 'l');
  // A 300-character name gives 3218, and nothing is left behind.
  EXPECT_EQ(3218, VXST_MakeDirectory(longPath.c_str()));
  EXPECT_NE(0, stat(longPath.c_str(), &st));
  // A regular file in the path gives 3218.
  EXPECT_EQ(3218, VXST_MakeDirectory((base + "/three/sub").c_str()));
}

}  // namespace
