// Policy path validation over an `openssl ca` hierarchy whose CRL and ARL
// our HTTP responder serves (it logs every request, so downloads are
// counted), and over PKITS's policy paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interface/QLTContext.h"
#include "interface/QLTTestSupport.h"
#include "interface/QLToolkit.h"
#include "rfc3280/CtCertificate.h"
#include "util/NetTestPeer.h"

using qlttest::Bytes;

namespace {

class Hierarchy {
 public:
  // Members are built in declaration order, so dir_ exists before http_, whose constructor is
  // given dir_.path() + "/files"; declaring http_ first would hand the responder a path from an
  // unbuilt TempDir.
  Hierarchy() : http_("toolkit/src/util/testdata/http_responder.py", {dir_.path() + "/files"}) {
    // The fixture script gets the temporary directory and the responder's port; its stdout and
    // stderr go to fixture.log in that directory, so a failed build leaves its reason there.
    std::string cmd = std::string(QUELLON_PYTHON) + " '" +
                      qltest::SourcePath("toolkit/src/interface/testdata/valid_fixture.py") + "' '" + dir_.path() +
                      "' " + std::to_string(http_.port()) + " > '" + dir_.path() + "/fixture.log' 2>&1";
    // The && short-circuits: the script is not run when the responder reported no port, and ok_
    // stays false in either failure.
    ok_ = http_.port() > 0 && system(cmd.c_str()) == 0;
  }
  bool ok() const { return ok_; }
  Bytes der(const std::string& name) const { return qlttest::readFile(dir_.path() + "/" + name + ".der"); }
  // Serves the named DER file under the name the distribution points give.
  void serve(const std::string& name, const std::string& as) const {
    // Overwrites the served copy, so every later request for `as` gets the new bytes until another
    // serve call replaces them.
    qlttest::writeFile(dir_.path() + "/files/" + as, der(name));
  }
  // Requests for the file so far.
  size_t requests(const std::string& file) const {
    std::string log = http_.Log(), needle = "/files/" + file;
    size_t n = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  qltest::TempDir dir_;
  qltest::PythonPeer http_;
  bool ok_ = false;
};

// Function-local static: one hierarchy per test process, built on the first call and shared by
// every test after it, so request counts accumulate and tests compare against a baseline read
// first.
Hierarchy& pki() {
  static Hierarchy h;
  return h;
}

// A context with the CA list and the root as its only trust root.
struct Env {
  qlttest::Ctx ctx;
  // EXPECT rather than ASSERT lets construction finish when a load fails; the failure still marks
  // the test.
  Env() {
    for (const char* n : {"ca", "ca_rev"}) {
      Bytes b = pki().der(n);
      EXPECT_EQ(0, QLT_CERT_SetCACert(ctx, b.data(), int(b.size()))) << n;
    }
    Bytes r = pki().der("root");
    EXPECT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, r.data(), int(r.size())));
  }
  // The record pointer is passed by address so the call can create, extend or clear the caller's
  // record.
  int verify(CERT_VALID_CTX** rec, const std::string& name) {
    Bytes b = pki().der(name);
    return QLT_CERT_VerifyCertificateForSCVP(ctx, rec, b.data(), int(b.size()));
  }
};

// A record's list as kinds, in order.
std::vector<int> kinds(const VALID_DATA_NODE* n) {
  // A null list gives an empty vector, which the tests use to mean the record holds nothing of
  // that kind.
  std::vector<int> out;
  for (; n != nullptr; n = n->next) out.push_back(n->kind);
  return out;
}

// Only the first node is compared; a null node or a length mismatch gives false before memcmp is
// reached.
bool holds(const VALID_DATA_NODE* n, const Bytes& der) {
  return n != nullptr && size_t(n->length) == der.size() && memcmp(n->data, der.data(), der.size()) == 0;
}

// A valid-policy tree whose first accepted policy is oid.
_VX_ValidPolicyTree* treeOf(const char* oid) {
  // calloc zeroes every field the two policy-set assignments below do not set; both sets carry the
  // same single OID.
  _VX_ValidPolicyTree* t = static_cast<_VX_ValidPolicyTree*>(calloc(1, sizeof(_VX_ValidPolicyTree)));
  t->validPolicySet = CtCertificate::newPolicySet();
  t->expectedPolicySet = CtCertificate::newPolicySet();
  CtCertificate::addPolicy(t->validPolicySet, oid);
  CtCertificate::addPolicy(t->expectedPolicySet, oid);
  return t;
}

// Lets Tree release through freePolicyTree, which takes the whole tree the way treeOf built it.
struct TreeFree {
  void operator()(_VX_ValidPolicyTree* t) const { CtCertificate::freePolicyTree(t); }
};
using Tree = std::unique_ptr<_VX_ValidPolicyTree, TreeFree>;

// Sentinel for rows whose exact code is not fixed; such rows accept 3999 or any code from 3900 to
// 3909.
constexpr int kRevoked = -1;  // any code of a listed certificate
const char kPolicy[] = "1.2.410.200004.5.1.1.5";

TEST(QltValidation, RequirementsAndRevocationOverOpensslHierarchy) {
  ASSERT_TRUE(pki().ok());
  // Both trees are owned here and outlive every row that borrows their raw pointers.
  Tree withPolicy(treeOf(kPolicy)), without(treeOf("1.2.410.200004.5.1.1.7"));
  // Copied byte for byte into an unsigned short below, so the value the library sees follows the
  // host's byte order.
  const unsigned char caUsage[2] = {0x06, 0x00};
  struct Row {
    const char* user;
    const unsigned char* keyUsage;
    const char* eku;
    _VX_ValidPolicyTree* tree;
    int rc;
    const char* message;
  } rows[] = {
      {"u_good", nullptr, nullptr, nullptr, 0, nullptr},
      {"u_good", caUsage, nullptr, nullptr, 3072, "failed to verify cert path"},
      {"u_good", nullptr, "1.3.6.1.5.5.7.3.1", nullptr, 3073, "failed to verify cert path"},
      {"u_good", nullptr, "1.3.6.1.5.5.7.3.2", nullptr, 0, nullptr},
      {"u_good", nullptr, "1.3.6.1.5.5.7.3.4|1.3.6.1.5.5.7.3.2", nullptr, 3073, nullptr},
      {"u_good", nullptr, nullptr, withPolicy.get(), 0, nullptr},
      {"u_good", nullptr, nullptr, without.get(), 3074, "failed to verify cert path"},
      // The exempt family skips extension rules and policy processing,
      // never the signature.
      {"u_exempt", caUsage, nullptr, without.get(), 0, nullptr},
      {"u_exempt_badsig", nullptr, nullptr, nullptr, 3417, "failed to verify cert path"},
      {"u_rev", nullptr, nullptr, nullptr, kRevoked, "failed to check validity cert"},
      {"u_carev", nullptr, nullptr, nullptr, kRevoked, "failed to verify ARL"},
      {"u_nodp", nullptr, nullptr, nullptr, 3009, "invalid get CRL Distribution Point"},
  };
  // A fresh Env per row keeps each row's record, lists and last error apart from the others.
  for (const Row& r : rows) {
    Env env;
    CERT_VALID_CTX* rec = nullptr;
    unsigned short ku = 0;
    if (r.keyUsage) memcpy(&ku, r.keyUsage, 2);
    // A row without key usage passes nullptr rather than a zero value; the eku string separates
    // several purposes with '|'.
    ASSERT_EQ(0, QLT_CERT_SetValidFlag(env.ctx, 0, 0, 0, r.keyUsage ? &ku : nullptr, r.eku, r.tree, &rec));
    int rc = env.verify(&rec, r.user);
    // Collects user, purposes, code, message and trace so any failed expectation prints the whole
    // outcome.
    std::string what = std::string(r.user) + " " + (r.eku ? r.eku : "") + ": " + std::to_string(rc) + " " +
                       qlttest::lastError(env.ctx).message + qlttest::lastError(env.ctx).trace;
    if (r.rc == kRevoked) {
      EXPECT_TRUE(rc == 3999 || (rc >= 3900 && rc <= 3909)) << what;
    } else {
      EXPECT_EQ(r.rc, rc) << what;
    }
    if (r.message) {
      EXPECT_EQ(r.message, qlttest::lastError(env.ctx).message) << what;
    }
    // Nothing that failed to verify joins the record.
    if (r.rc == 3009) {
      EXPECT_TRUE(kinds(rec->revocationList).empty());
    }
    // Finalize releases the record and sets the caller's pointer to null, which the next
    // expectation checks.
    EXPECT_EQ(0, QLT_VALIDCTX_Finalize(env.ctx, &rec));
    EXPECT_EQ(nullptr, rec);
  }
}

TEST(QltValidation, RecordCreatedThenServesWithoutRequests) {
  ASSERT_TRUE(pki().ok());
  Env env;
  // Baselines, because the shared hierarchy may already have served these files to earlier tests
  // in this process.
  size_t crl = pki().requests("crl.crl"), arl = pki().requests("arl.crl");
  CERT_VALID_CTX* rec = nullptr;
  ASSERT_EQ(0, env.verify(&rec, "u_good")) << qlttest::lastError(env.ctx).message;
  ASSERT_NE(nullptr, rec);
  // The first verification creates the record with two revocation nodes, kind 94 holding the CRL
  // and then kind 95.
  EXPECT_EQ((std::vector<int>{94, 95}), kinds(rec->revocationList));
  EXPECT_TRUE(holds(rec->revocationList, pki().der("crl")));
  EXPECT_EQ(crl + 1, pki().requests("crl.crl"));
  EXPECT_EQ(arl + 1, pki().requests("arl.crl"));
  // A second verification reuses the record's lists, so neither count moves.
  ASSERT_EQ(0, env.verify(&rec, "u_good"));
  // The revoked user's CRL is the same list: still no request.
  EXPECT_NE(0, env.verify(&rec, "u_rev"));
  EXPECT_EQ(crl + 1, pki().requests("crl.crl"));
  EXPECT_EQ(arl + 1, pki().requests("arl.crl"));
  // The failed u_rev verification leaves the record's two lists in place.
  EXPECT_EQ(2u, kinds(rec->revocationList).size());
  EXPECT_EQ(0, QLT_VALIDCTX_Finalize(env.ctx, &rec));
}

TEST(QltValidation, ForgedListServedOnceDoesNotStick) {
  ASSERT_TRUE(pki().ok());
  Env env;
  CERT_VALID_CTX* rec = nullptr;
  // The forged list is served for this one call only.
  pki().serve("crl_forged", "crl.crl");
  int rc = env.verify(&rec, "u_good");
  // The genuine file is restored straight after the call, before any check, so no failed assertion
  // leaves the forged list served to later tests.
  pki().serve("crl", "crl.crl");
  EXPECT_NE(0, rc);
  EXPECT_EQ("failed to check validity cert", qlttest::lastError(env.ctx).message);
  // A failed verification leaves no record behind.
  EXPECT_EQ(nullptr, rec);
  size_t before = pki().requests("crl.crl");
  ASSERT_EQ(0, env.verify(&rec, "u_good")) << qlttest::lastError(env.ctx).message;
  // The genuine list is downloaded once, then held by the record so the next call makes no
  // request.
  EXPECT_EQ(before + 1, pki().requests("crl.crl"));
  EXPECT_TRUE(holds(rec->revocationList, pki().der("crl")));
  ASSERT_EQ(0, env.verify(&rec, "u_good"));
  EXPECT_EQ(before + 1, pki().requests("crl.crl"));
  QLT_VALIDCTX_Finalize(env.ctx, &rec);

  // A forged list given to the record stays there but is passed over.
  Bytes forged = pki().der("crl_forged");
  // A caller-supplied node of kind 94 carrying the forged list.
  VALID_DATA_NODE given = {94, forged.data(), int(forged.size()), nullptr};
  ASSERT_EQ(0, QLT_CERT_SetValidFlag(env.ctx, 0, 0, 0, nullptr, nullptr, nullptr, &rec));
  Bytes user = pki().der("u_good");
  // With fetch 0 the given node is kept as the record's only revocation entry.
  ASSERT_EQ(0, QLT_CERT_GetCertVaildPolicy(env.ctx, &rec, user.data(), int(user.size()), 0, &given));
  ASSERT_EQ((std::vector<int>{94}), kinds(rec->revocationList));
  ASSERT_EQ(0, env.verify(&rec, "u_good")) << qlttest::lastError(env.ctx).message;
  // Verification still downloads the genuine list, one request beyond the earlier ones, and
  // appends it with the ARL, giving kinds 94, 94, 95 with the forged node first.
  EXPECT_EQ(before + 2, pki().requests("crl.crl"));
  EXPECT_TRUE(holds(rec->revocationList, forged));
  EXPECT_EQ((std::vector<int>{94, 94, 95}), kinds(rec->revocationList));
  QLT_VALIDCTX_Finalize(env.ctx, &rec);
}

TEST(QltValidation, CollectionKeepsOnlyFittingListsAndFetches) {
  ASSERT_TRUE(pki().ok());
  Env env;
  Bytes user = pki().der("u_good"), crl = pki().der("crl"), arl = pki().der("arl"), other = pki().der("crl_rev");
  // Three offered lists: the ARL labelled 94, the genuine CRL labelled 95, and another CA's CRL
  // labelled 94 at the head.
  VALID_DATA_NODE n3 = {94, arl.data(), int(arl.size()), nullptr};
  VALID_DATA_NODE n2 = {95, crl.data(), int(crl.size()), &n3};
  VALID_DATA_NODE n1 = {94, other.data(), int(other.size()), &n2};
  CERT_VALID_CTX* rec = nullptr;
  ASSERT_EQ(0, QLT_CERT_GetCertVaildPolicy(env.ctx, &rec, user.data(), int(user.size()), 0, &n1))
      << qlttest::lastError(env.ctx).message;
  ASSERT_NE(nullptr, rec);
  // The path list holds the CA under 2001, then the root under 2002.
  EXPECT_EQ((std::vector<int>{2001, 2002}), kinds(rec->pathList));
  EXPECT_TRUE(holds(rec->pathList, pki().der("ca")));
  EXPECT_TRUE(holds(rec->pathList->next, pki().der("root")));
  // Of the three offered lists only the CRL and ARL are kept: the CRL, offered under 95, comes
  // back first under 94, so the labels given do not decide the kinds.
  EXPECT_EQ((std::vector<int>{94, 95}), kinds(rec->revocationList));
  EXPECT_TRUE(holds(rec->revocationList, crl));
  // The record's own lists handed back in (both are replaced by the call;
  // the sanitizer build sees a read of either after its release); then
  // nothing that fits.
  ASSERT_EQ(0, QLT_CERT_GetCertVaildPolicy(env.ctx, &rec, user.data(), int(user.size()), 0, rec->revocationList));
  EXPECT_EQ((std::vector<int>{94, 95}), kinds(rec->revocationList));
  // Certificates offered as revocation lists fit nothing, so the revocation list empties while the
  // path is rebuilt.
  ASSERT_EQ(0, QLT_CERT_GetCertVaildPolicy(env.ctx, &rec, user.data(), int(user.size()), 0, rec->pathList));
  EXPECT_TRUE(kinds(rec->revocationList).empty());
  EXPECT_EQ((std::vector<int>{2001, 2002}), kinds(rec->pathList));
  // Another CA's CRL alone also fits nothing.
  n1.next = nullptr;
  ASSERT_EQ(0, QLT_CERT_GetCertVaildPolicy(env.ctx, &rec, user.data(), int(user.size()), 0, &n1));
  EXPECT_TRUE(kinds(rec->revocationList).empty());
  // With fetch, both are downloaded and the verification asks for nothing.
  size_t before = pki().requests("crl.crl") + pki().requests("arl.crl");
  // Fetch 1 with no offered lists downloads both, so the following verification makes no further
  // request: two in total.
  ASSERT_EQ(0, QLT_CERT_GetCertVaildPolicy(env.ctx, &rec, user.data(), int(user.size()), 1, nullptr));
  EXPECT_EQ((std::vector<int>{94, 95}), kinds(rec->revocationList));
  ASSERT_EQ(0, env.verify(&rec, "u_good"));
  EXPECT_EQ(before + 2, pki().requests("crl.crl") + pki().requests("arl.crl"));
  // Without a distribution point a fetch cannot be made.
  Bytes nodp = pki().der("u_nodp");
  // The user has no distribution point, so there is nothing to fetch from.
  EXPECT_EQ(3009, QLT_CERT_GetCertVaildPolicy(env.ctx, &rec, nodp.data(), int(nodp.size()), 1, nullptr));
  EXPECT_EQ("invalid get CRL Distribution Point", qlttest::lastError(env.ctx).message);
  QLT_VALIDCTX_Finalize(env.ctx, &rec);
}

TEST(QltValidation, CallerKeepsItsTreeAcrossVerifications) {
  ASSERT_TRUE(pki().ok());
  Env env;
  _VX_ValidPolicyTree* tree = CtCertificate::newPolicyTree();
  ASSERT_NE(nullptr, tree);
  CERT_VALID_CTX* rec = nullptr;
  // The third flag value is read back by QLT_CERT_GetInhibitAnypolicy as 3; the tree pointer is
  // stored in the record as given.
  ASSERT_EQ(0, QLT_CERT_SetValidFlag(env.ctx, 1, 2, 3, nullptr, nullptr, tree, &rec));
  EXPECT_EQ(3, QLT_CERT_GetInhibitAnypolicy(env.ctx, rec));
  EXPECT_EQ(0, env.verify(&rec, "u_good")) << qlttest::lastError(env.ctx).message;
  EXPECT_EQ(0, env.verify(&rec, "u_good"));
  // Two verifications keep the same tree pointer rather than a copy.
  EXPECT_EQ(tree, rec->initialPolicyTree);
  EXPECT_EQ(0, QLT_VALIDCTX_Finalize(env.ctx, &rec));
  // Still whole: freed once, here (ASan reports any second release).
  EXPECT_EQ(1, tree->validPolicySet->anyPolicy);
  CtCertificate::freePolicyTree(tree);
}

TEST(QltValidation, EntryChecks) {
  ASSERT_TRUE(pki().ok());
  Env env;
  Bytes user = pki().der("u_good");
  CERT_VALID_CTX* rec = nullptr;
  // A null record out-pointer is refused with 1008, a null context with 1001, and finalizing a
  // null record with 1016.
  EXPECT_EQ(1008, QLT_CERT_SetValidFlag(env.ctx, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(-1, QLT_CERT_GetInhibitAnypolicy(env.ctx, nullptr));
  EXPECT_EQ(1016, QLT_VALIDCTX_Finalize(env.ctx, &rec));
  EXPECT_EQ(1001, QLT_VALIDCTX_Finalize(nullptr, &rec));
  EXPECT_EQ(1008, QLT_CERT_VerifyCertificateForSCVP(env.ctx, nullptr, user.data(), int(user.size())));
  EXPECT_EQ(1008, QLT_CERT_VerifyCertificateForSCVP(env.ctx, &rec, nullptr, 0));
  EXPECT_EQ(1001, QLT_CERT_GetCertVaildPolicy(nullptr, &rec, user.data(), int(user.size()), 0, nullptr));
  // A key-purpose list of any length is kept whole.
  std::string many;
  // Forty entries from 100 to 139, each 20 characters with its '|', plus the last OID: 817
  // characters stored whole.
  for (int i = 0; i < 40; ++i) many += "1.3.6.1.5.5.7.3." + std::to_string(100 + i) + "|";
  many += "1.3.6.1.5.5.7.3.2";
  ASSERT_EQ(0, QLT_CERT_SetValidFlag(env.ctx, 0, 0, 0, nullptr, many.c_str(), nullptr, &rec));
  EXPECT_EQ(many, rec->requiredExtKeyUsage);
  // As with the two-entry row of the table, a list of several purposes is answered with 3073 for
  // u_good.
  EXPECT_EQ(3073, env.verify(&rec, "u_good"));
  QLT_VALIDCTX_Finalize(env.ctx, &rec);

  // A context with the CA but no trust root at all.
  qlttest::Ctx noRoot;
  Bytes ca = pki().der("ca");
  ASSERT_EQ(0, QLT_CERT_SetCACert(noRoot, ca.data(), int(ca.size())));
  EXPECT_EQ(3063, QLT_CERT_VerifyCertificateForSCVP(noRoot, &rec, user.data(), int(user.size())));
  EXPECT_EQ("invalid Root CA and CA certificate list", qlttest::lastError(noRoot).message);
  // The CA is listed, its root is not.
  Bytes other = pki().der("ca_rev");
  // A root that did not issue the listed CA: same code, but the message names only the root list.
  ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(noRoot, other.data(), int(other.size())));
  EXPECT_EQ(3063, QLT_CERT_VerifyCertificateForSCVP(noRoot, &rec, user.data(), int(user.size())));
  EXPECT_EQ("invalid Root CA certificate list", qlttest::lastError(noRoot).message);
  EXPECT_EQ(3063, QLT_CERT_GetCertVaildPolicy(noRoot, &rec, user.data(), int(user.size()), 0, nullptr));
  EXPECT_EQ("invalid Root CA certificate list", qlttest::lastError(noRoot).message);
  QLT_VALIDCTX_Finalize(noRoot, &rec);
}

// Fixed install path of the python3 cryptography vectors; a test without them stops at its
// empty-anchor assertion.
const std::string kPkits = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data/certs/";
Bytes pkits(const std::string& n) { return qlttest::readFile(kPkits + n + ".crt"); }

// PKITS 4.8 paths of three certificates. PKITS accepts each under its
// default settings; so does the collection, whose policy processing is the
// subset of an anyPolicy tree that does not shrink from link to link.
TEST(QltValidation, PkitsPolicyPathsCollect) {
  Bytes anchor = pkits("TrustAnchorRootCertificate");
  ASSERT_FALSE(anchor.empty()) << "python3-cryptography-vectors missing";
  const char* const paths[][2] = {
      {"ValidCertificatePathTest1EE", "GoodCACert"},
      {"AllCertificatesNoPoliciesTest2EE", "NoPoliciesCACert"},
      {"AllCertificatesSamePoliciesTest10EE", "PoliciesP12CACert"},
      {"AllCertificatesanyPolicyTest11EE", "anyPolicyCACert"},
      {"DifferentPoliciesTest12EE", "PoliciesP3CACert"},
      {"AllCertificatesSamePoliciesTest13EE", "PoliciesP123CACert"},
      {"AnyPolicyTest14EE", "anyPolicyCACert"},
      {"UserNoticeQualifierTest16EE", "GoodCACert"},
      {"UserNoticeQualifierTest17EE", "GoodCACert"},
      {"UserNoticeQualifierTest18EE", "PoliciesP12CACert"},
      {"CPSPointerQualifierTest20EE", "GoodCACert"},
  };
  for (const auto& p : paths) {
    qlttest::Ctx ctx;
    // The decoy is listed ahead of the issuer, so the collected path must still name the issuer
    // rather than the first CA-list entry.
    Bytes ee = pkits(p[0]), ca = pkits(p[1]), decoy = pkits("GoodsubCACert");
    ASSERT_FALSE(ca.empty()) << p[1];
    ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, anchor.data(), int(anchor.size())));
    ASSERT_EQ(0, QLT_CERT_SetCACert(ctx, decoy.data(), int(decoy.size())));
    ASSERT_EQ(0, QLT_CERT_SetCACert(ctx, ca.data(), int(ca.size())));
    CERT_VALID_CTX* rec = nullptr;
    EXPECT_EQ(0, QLT_CERT_GetCertVaildPolicy(ctx, &rec, ee.data(), int(ee.size()), 0, nullptr))
        << p[0] << ": " << qlttest::lastError(ctx).message << qlttest::lastError(ctx).trace;
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ((std::vector<int>{2001, 2002}), kinds(rec->pathList)) << p[0];
    EXPECT_TRUE(holds(rec->pathList, ca)) << p[0];
    // Guards the ->next read when the path list came back empty.
    if (rec->pathList) {
      EXPECT_TRUE(holds(rec->pathList->next, anchor)) << p[0];
    }
    QLT_VALIDCTX_Finalize(ctx, &rec);
  }
}

// Parses the DER on its own context on construction and finalizes the object when it leaves scope;
// const_cast is there because QLT_CERT_Init takes a non-const pointer.
struct CertObj {
  qlttest::Ctx ctx;
  _CERT_OBJECT* obj = nullptr;
  explicit CertObj(const Bytes& der) {
    EXPECT_EQ(0, QLT_CERT_Init(ctx, const_cast<unsigned char*>(der.data()), int(der.size()), &obj));
  }
  ~CertObj() { QLT_CERT_Finalize(ctx, &obj); }
};

TEST(QltValidation, PolicyConstraintsWithAndWithout) {
  struct Row {
    const char* cert;
    int rc, inhibit, require;
  } rows[] = {
      {"requireExplicitPolicy2CACert", 0, -1, 2},
      {"inhibitPolicyMapping1P12CACert", 0, 1, 0},
      {"GoodCACert", 3056, -1, -1},
  };
  for (const Row& r : rows) {
    Bytes der = pkits(r.cert);
    ASSERT_FALSE(der.empty()) << r.cert;
    CertObj c(der);
    // Starting at 7 shows any output the call leaves unwritten.
    int inhibit = 7, require = 7;
    EXPECT_EQ(r.rc, QLT_CERT_GetCertPolicyContraints(c.ctx, c.obj, &inhibit, &require)) << r.cert;
    EXPECT_EQ(r.inhibit, inhibit) << r.cert;
    EXPECT_EQ(r.require, require) << r.cert;
  }
  qlttest::Ctx ctx;
  // A null certificate object is refused with 1016 before the outputs are read.
  EXPECT_EQ(1016, QLT_CERT_GetCertPolicyContraints(ctx, nullptr, nullptr, nullptr));
}

// Copies the text before freeing it; a null output reads as "(null)", which the tests compare
// against.
std::string take(char** p) {
  std::string s = *p ? *p : "(null)";
  QLT_API_Free(reinterpret_cast<void**>(p));
  return s;
}

TEST(QltValidation, PolicyTextsWholeWhateverTheirLength) {
  qltest::TempDir dir;
  // The 19-character prefix plus 281 'c's gives a 300-character URI.
  std::string uri = "http://cps.example/" + std::string(300 - 19, 'c');
  std::string ids = "1.2.410.200004.5.1.1.5.1234567890.1234567890.1234567890.1234567890.1234567890.1234567890";
  std::string cnf = dir.path() + "/p.cnf", pem = dir.path() + "/p.pem", derPath = dir.path() + "/p.der";
  // Two policies: ours with a long CPS and a notice, then one of the exempt
  // family whose qualifiers are not read.
  std::string text = "[req]\ndistinguished_name=dn\n[dn]\n[ext]\ncertificatePolicies=@p1,@p2\n[p1]\npolicyIdentifier=" +
                     ids + "\nCPS.1=" + uri + "\nuserNotice.1=@n1\n[n1]\nexplicitText=UTF8:notice one\n" +
                     "[p2]\npolicyIdentifier=1.2.410.100001.5\nCPS.1=http://exempt.example/\n";
  qlttest::writeFile(cnf, Bytes(text.begin(), text.end()));
  // Builds a self-signed EC certificate with the two-policy extension, then converts it to DER for
  // QLT_CERT_Init.
  std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" +
                    dir.path() + "/k.pem' -subj /CN=p -config '" + cnf + "' -extensions ext -out '" + pem +
                    "' 2>/dev/null && openssl x509 -in '" + pem + "' -outform DER -out '" + derPath + "'";
  ASSERT_EQ(0, system(cmd.c_str()));
  CertObj c(qlttest::readFile(derPath));
  char *policy = nullptr, *cps = nullptr, *notice = nullptr;
  ASSERT_EQ(0, VXST_GetCertPolicy(c.ctx, c.obj, &policy, &cps, &notice)) << qlttest::lastError(c.ctx).message;
  // Policy identifiers are joined with '|'; the CPS and notice come from the first policy only.
  EXPECT_EQ(ids + "|1.2.410.100001.5", take(&policy));
  EXPECT_EQ(uri, take(&cps));
  EXPECT_EQ("notice one", take(&notice));

  // PKITS's CPS pointer beside openssl's reading.
  const std::string name = "CPSPointerQualifierTest20EE";
  CertObj p(pkits(name));
  ASSERT_EQ(0, VXST_GetCertPolicy(p.ctx, p.obj, &policy, &cps, &notice));
  std::string printed = qlttest::run("openssl x509 -inform DER -in " + kPkits + name + ".crt -noout -text");
  // openssl's text output prints "Policy: " and "CPS: " lines; each value read here must appear in
  // them verbatim.
  EXPECT_NE(std::string::npos, printed.find("Policy: " + take(&policy)));
  EXPECT_NE(std::string::npos, printed.find("CPS: " + take(&cps)));
  EXPECT_EQ("(null)", take(&notice));
  // PKITS's notices are VisibleStrings (16: after a notice reference), which
  // the directory-string reader does not convert: no text goes out.
  for (const char* n : {"UserNoticeQualifierTest16EE", "UserNoticeQualifierTest17EE"}) {
    CertObj ref(pkits(n));
    EXPECT_NE(0, VXST_GetCertPolicy(ref.ctx, ref.obj, &policy, &cps, &notice)) << n;
    EXPECT_EQ("failed to converte directory string", qlttest::lastError(ref.ctx).message) << n;
    // After the conversion failure all three outputs are null.
    EXPECT_TRUE(policy == nullptr && cps == nullptr && notice == nullptr) << n;
  }
  qlttest::Ctx ctx;
  // A null certificate object is refused with 1016.
  EXPECT_EQ(1016, VXST_GetCertPolicy(ctx, nullptr, &policy, &cps, &notice));
}

}  // namespace
