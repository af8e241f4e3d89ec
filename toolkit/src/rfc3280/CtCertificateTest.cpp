// One-link certificate verification against openssl-made hierarchies
// (testdata/link_hierarchy.py), with `openssl verify` as the RFC column.

#include "rfc3280/CtCertificate.h"

#include "QLCrypto/QLCrypto.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/linkTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using qltoolkit::OctetArray;

namespace {

// Tests CtCertificate's check of one certificate link (a subject against its issuer at a given
// time) over fixture certificates read through linktest::cert, and also calls its signature,
// policy and basic-constraints steps directly. The kLinks table drives a parameterised test: each
// row sets the required key usage and extended key usage, runs VerifyCertificate with the row's
// roles and time, and expects the row's code. Where a row asks, the test also runs `openssl
// verify` on the subject and compares. Further tests walk validity edges in Korean time, run two
// roles at once on separate threads, and tamper with RSA, ECDSA and KCDSA signatures. Others build
// policy trees and sets by hand and hand the trees to the verifier, which then owns them.
struct LinkCase {
    const char* what;
    const char* subject;
    // Cast to _CertType in the test body; the rows use 1 for end entities, 2 for CAs, 3 for roots
    // and 5 for the TSA, matching the CERTTYPE_ constants other tests pass for the same fixtures.
    int subjectType;
    const char* issuer;
    int issuerType;
    // Fourteen digits, year down to second; 09:00 here is 00:00Z, as the validity-edge test shows.
    const char* now;            // KST
    // OIDs joined by '|', and a trailing '|' is allowed: the "EKU one of two" row passes one OID
    // without it.
    const char* requiredEku;    // "" for none
    // Always handed over with length 2; {0,0} asks for nothing, and the row with only the second
    // byte set still expects 0.
    unsigned char requiredKu[2];
    // VerifyCertificate's return, 0 for an accepted link.
    int expected;
    // `openssl verify` of the subject (anchor, untrusted); -1 not asked.
    const char* anchor;
    const char* untrusted;
    // The helper's answer, 1 or 0, and it need not agree with expected: in the wrong-SKI row the
    // verifier refuses with 3065 while openssl accepts.
    int openssl;
};

// A fixed instant inside the validity of every fixture that a row accepts with it.
const char kNow[] = "20300101000000";

// Rows with the same bytes can differ only in role: user_enc gives 0 as type 7 but 3066 as type 6,
// and user_signenc gives the reverse.
const LinkCase kLinks[] = {
    {"root against itself", "root", 3, "root", 3, kNow, "", {0, 0}, 0, "root", "", 1},
    {"root past 2049 (GeneralizedTime end)", "root", 3, "root", 3, "20540101000000", "", {0, 0}, 0, "root", "", -1},
    {"CA under root", "ca", 2, "root", 3, kNow, "", {0, 0}, 0, "root", "", 1},
    {"user under CA", "user", 1, "ca", 2, kNow, "", {0, 0}, 0, "root", "ca", 1},
    {"user under root: role pairing", "user", 1, "root", 3, kNow, "", {0, 0}, 3001, "", "", -1},
    {"bad signature", "user_badsig", 1, "ca", 2, kNow, "", {0, 0}, 3417, "root", "ca", 0},
    {"wrong AKI serial", "user_akiserial", 1, "ca", 2, kNow, "", {0, 0}, 3325, "root", "ca", 0},
    {"wrong AKI key id", "user_akikeyid", 1, "ca", 2, kNow, "", {0, 0}, 3057, "root", "ca", 0},
    {"AKI names a leading part of the root", "user_akiname", 1, "ca", 2, kNow, "", {0, 0}, 3060, "root", "ca", 0},
    {"wrong SKI", "user_skibad", 1, "ca", 2, kNow, "", {0, 0}, 3065, "root", "ca", 1},
    {"CA with cA false", "ca_cafalse", 2, "root", 3, kNow, "", {0, 0}, 3062, "", "", -1},
    {"CA with pathLen 1", "ca_pathlen1", 2, "root", 3, kNow, "", {0, 0}, 3067, "root", "", 1},
    {"CA with name constraints, no SAN", "ca_nc", 2, "root", 3, kNow, "", {0, 0}, 0, "root", "", 1},
    {"encipherment key as end entity", "user_enc", 1, "ca", 2, kNow, "", {0, 0}, 0, "", "", -1},
    {"encipherment key as type 7", "user_enc", 7, "ca", 2, kNow, "", {0, 0}, 0, "", "", -1},
    {"encipherment key as type 6", "user_enc", 6, "ca", 2, kNow, "", {0, 0}, 3066, "", "", -1},
    {"sign+enc key as type 6", "user_signenc", 6, "ca", 2, kNow, "", {0, 0}, 0, "", "", -1},
    {"sign+enc key as type 7", "user_signenc", 7, "ca", 2, kNow, "", {0, 0}, 3066, "", "", -1},
    {"OCSP responder with key usage", "user", 4, "ca", 2, kNow, "", {0, 0}, 3066, "", "", -1},
    {"required usage present", "user", 1, "ca", 2, kNow, "", {0x80, 0}, 0, "", "", -1},
    {"required usage missing", "user", 1, "ca", 2, kNow, "", {0x20, 0}, 3072, "", "", -1},
    {"required usage byte 0 is none", "user", 1, "ca", 2, kNow, "", {0x00, 0x20}, 0, "", "", -1},
    {"EKU ...3.1 is not ...3.10", "user_eku10", 1, "ca", 2, kNow, "1.3.6.1.5.5.7.3.1|", {0, 0}, 3073, "", "", -1},
    {"EKU ...3.10 present", "user_eku10", 1, "ca", 2, kNow, "1.3.6.1.5.5.7.3.10|", {0, 0}, 0, "", "", -1},
    {"EKU one of two", "user_eku98", 1, "ca", 2, kNow, "1.3.6.1.5.5.7.3.8", {0, 0}, 0, "", "", -1},
    {"EKU second required missing", "user_eku98", 1, "ca", 2, kNow, "1.3.6.1.5.5.7.3.8|1.3.6.1.5.5.7.3.1|", {0, 0}, 3073, "", "", -1},
    {"no EKU, required EKU", "user", 1, "ca", 2, kNow, "1.3.6.1.5.5.7.3.1|", {0, 0}, 0, "", "", -1},
    {"undecodable EKU", "user_ekubad", 1, "ca", 2, kNow, "", {0, 0}, 3107, "", "", -1},
    {"root with a name of long-form length", "longroot", 3, "longroot", 3, kNow, "", {0, 0}, 0, "longroot", "", 1},
    {"CA under that root", "longca", 2, "longroot", 3, kNow, "", {0, 0}, 0, "longroot", "", 1},
    {"TSA, AKI without issuer name", "tsa", 5, "ca", 2, kNow, "", {0, 0}, 0, "root", "ca", 1},
    {"AKI without issuer name as end entity", "tsa", 1, "ca", 2, kNow, "", {0, 0}, 3107, "", "", -1},
    {"P-256 root", "ecroot", 3, "ecroot", 3, kNow, "", {0, 0}, 0, "ecroot", "", 1},
    {"P-384 CA under P-256 root", "ecca", 2, "ecroot", 3, kNow, "", {0, 0}, 0, "ecroot", "", 1},
    {"P-256 user under P-384 CA (SHA-384)", "ecuser", 1, "ecca", 2, kNow, "", {0, 0}, 0, "ecroot", "ecca", 1},
    {"e=3 issuer, genuine", "e3user", 1, "e3ca", 2, kNow, "", {0, 0}, 0, "e3ca", "", 1},
    {"e=3 issuer, cube-root forgery", "e3forged", 1, "e3ca", 2, kNow, "", {0, 0}, 3417, "", "", -1},
};

// Empty fixture; GetParam hands each test instance one kLinks row.
class CertLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(CertLink, VerdictMatchesTable)
{
    const LinkCase& c = GetParam();
    // The fixtures come from the hierarchy script; without them the test stops before reading any
    // certificate.
    ASSERT_FALSE(linktest::fixtures().empty());
    OctetArray subject = linktest::cert(c.subject);
    OctetArray issuer = linktest::cert(c.issuer);
    ASSERT_GT(subject.getOctetLength(), 0) << c.subject;
    CtCertificate v;
    v.setRequiredKeyUsage(c.requiredKu, 2);
    v.setRequiredExtKeyUsage(c.requiredEku);
    // &now[0] of a non-const string yields the writable char* that VerifyCertificate takes, so the
    // row's constant is copied first.
    std::string now = c.now;
    int rc = v.VerifyCertificate(subject, static_cast<_CertType>(c.subjectType), issuer,
                                 static_cast<_CertType>(c.issuerType), &now[0]);
    // peekDebugMsg can be null, so it is tested before being streamed.
    EXPECT_EQ(c.expected, rc) << c.what << "\n" << (v.peekDebugMsg() ? v.peekDebugMsg() : "");
    // Rows with -1 skip the openssl run entirely.
    if (c.openssl >= 0) {
        EXPECT_EQ(c.openssl, linktest::opensslVerify(c.anchor, c.untrusted, c.subject)) << c.what;
    }
}

// One test instance per kLinks entry.
INSTANTIATE_TEST_SUITE_P(Table, CertLink, ::testing::ValuesIn(kLinks));

// Validity edges of the CA (2025-01-01 00:00:00Z to 2035-01-01 00:00:00Z)
// and the root (1950 in a UTCTime to 2055 in a GeneralizedTime), with `now`
// in Korean time; run again under three host zones.
TEST(CertLinkTime, BoundsAreInstantsWhateverTheHostZone)
{
    ASSERT_FALSE(linktest::fixtures().empty());
    struct Edge {
        const char* subject;
        int type;
        const char* issuer;
        int issuerType;
        const char* now;
        int expected;
    } edges[] = {
        {"ca", 2, "root", 3, "20250101085959", 3044},
        {"ca", 2, "root", 3, "20250101090000", 0},   // notBefore itself is inside
        {"ca", 2, "root", 3, "20350101085959", 0},
        {"ca", 2, "root", 3, "20350101090000", 3044},   // notAfter itself is outside
        {"root", 3, "root", 3, "19500101085959", 3044},
        {"root", 3, "root", 3, "19500101090000", 0},   // 1950, not 2050
        {"root", 3, "root", 3, "20550101085959", 0},
        {"root", 3, "root", 3, "20550101090000", 3044},
    };
    // Worked: the CA's notBefore of 2025-01-01 00:00:00Z is 09:00:00 in Korean time (UTC+9), so
    // 085959 is one second early and expects 3044, while 090000 is accepted; the root's UTCTime
    // year 50 reads as 1950 under the RFC 5280 two-digit-year rule.
    for (const Edge& e : edges) {
        // Fresh bytes and a fresh verifier for each edge, so no edge sees state left by another.
        OctetArray s = linktest::cert(e.subject), i = linktest::cert(e.issuer);
        CtCertificate v;
        std::string now = e.now;
        EXPECT_EQ(e.expected, v.VerifyCertificate(s, static_cast<_CertType>(e.type), i,
                                                  static_cast<_CertType>(e.issuerType), &now[0]))
            << e.subject << " at " << e.now;
    }
}

// The subject's role lives in each verifier: a TSA link (which skips the
// authority-name check) on one thread never changes the verdict of an
// end-entity link on another.
TEST(CertLink, RolesOfConcurrentLinksStayApart)
{
    ASSERT_FALSE(linktest::fixtures().empty());
    OctetArray tsa = linktest::cert("tsa"), ca = linktest::cert("ca");
    // Both threads add to it, hence atomic; any nonzero count means one role's verdict crossed
    // into the other thread.
    std::atomic<int> wrong{0};
    // Each iteration copies the certificates and builds its own verifier, so the threads share no
    // object of the test's own.
    auto run = [&](_CertType type, int expected) {
        for (int i = 0; i < 150; ++i) {
            OctetArray s = tsa, is = ca;
            CtCertificate v;
            std::string now = kNow;
            // Both threads use the same tsa subject and ca issuer and differ only in role; the
            // expected codes match the table's TSA row and its AKI-without-issuer-name end-entity
            // row.
            if (v.VerifyCertificate(s, type, is, CERTTYPE_CA, &now[0]) != expected)
                ++wrong;
        }
    };
    // Started back to back, so the 150 iterations of each can overlap.
    std::thread a(run, CERTTYPE_TSA, 0);
    std::thread b(run, CERTTYPE_END_ENTITY, 3107);
    a.join();
    b.join();
    EXPECT_EQ(0, wrong.load());
}

// Splits a certificate into its TBS bytes, signature value, algorithm OID text and its own SPKI;
// it returns "" on success or a reason, so ASSERT_EQ("", ...) prints what failed, and a null
// algorithm becomes "".
std::string tbsOf(OctetArray& der, OctetArray& tbs, OctetArray& sig, std::string& alg,
                  OctetArray& spki)
{
    Certificate c;
    if (c.doASNDecoding(der) != 0)
        return "undecodable";
    tbs = c.getTbsCertificate();
    sig = c.getSignatureValue();
    alg = c.getSignatureAlgorithm() ? c.getSignatureAlgorithm() : "";
    TBSCertificate t;
    if (t.doASNDecoding(tbs) != 0)
        return "undecodable TBS";
    // The certificate's own key, which the tests use as the issuer key when this certificate is
    // the CA.
    spki = t.getSubjectPublicKeyInfo();
    return "";
}

// Bleichenbacher's e = 3 forgery: the recovered block starts with a right
// 00 01 FF*8 00 DigestInfo (the script checks that) but has bytes after it.
TEST(CertSignature, CubeRootForgeryIsRefusedGenuineSignatureVerifies)
{
    ASSERT_FALSE(linktest::fixtures().empty());
    OctetArray forged = linktest::cert("e3forged"), genuine = linktest::cert("e3user"),
               ca = linktest::cert("e3ca");
    OctetArray tbs, sig, spki, caTbs, caSig, caSpki;
    std::string alg, caAlg;
    // Only caSpki is used from the CA: it is the key that both subjects are checked against.
    ASSERT_EQ("", tbsOf(ca, caTbs, caSig, caAlg, caSpki));
    ASSERT_EQ("", tbsOf(forged, tbs, sig, alg, spki));
    CtCertificate v;
    // The bare signature check gives 3301 here, while the whole link in the table gives 3417 for
    // the same forgery.
    EXPECT_EQ(3301, v.VerifySignatureVal(tbs, alg.c_str(), caSpki, sig));
    // Reuses tbs, sig and alg, now overwritten with the genuine certificate's parts.
    ASSERT_EQ("", tbsOf(genuine, tbs, sig, alg, spki));
    EXPECT_EQ(0, v.VerifySignatureVal(tbs, alg.c_str(), caSpki, sig));
}

// ECDSA: a changed TBS byte, a changed signature byte and the right
// signature under another issuer's key (P-384 CA against the P-256 root's
// key) all fail; the untouched pair verifies.
TEST(CertSignature, EcdsaChangesAreRefused)
{
    ASSERT_FALSE(linktest::fixtures().empty());
    OctetArray user = linktest::cert("ecuser"), ca = linktest::cert("ecca"),
               root = linktest::cert("ecroot");
    OctetArray tbs, sig, spki, caTbs, caSig, caSpki, rTbs, rSig, rSpki;
    std::string alg, caAlg, rAlg;
    ASSERT_EQ("", tbsOf(user, tbs, sig, alg, spki));
    ASSERT_EQ("", tbsOf(ca, caTbs, caSig, caAlg, caSpki));
    ASSERT_EQ("", tbsOf(root, rTbs, rSig, rAlg, rSpki));
    CtCertificate v;
    // Each level is checked under its issuer's key: the user under the P-384 CA, then the CA under
    // the P-256 root.
    EXPECT_EQ(0, v.VerifySignatureVal(tbs, alg.c_str(), caSpki, sig)) << v.peekDebugMsg();
    EXPECT_EQ(0, v.VerifySignatureVal(caTbs, caAlg.c_str(), rSpki, caSig)) << v.peekDebugMsg();
    std::string t(reinterpret_cast<const char*>(tbs.getOctetValue()), tbs.getOctetLength());
    // Flips the lowest bit of the middle TBS byte; the digest changes, so the signature must no
    // longer fit.
    t[t.size() / 2] ^= 1;
    OctetArray badTbs(t.data(), static_cast<int>(t.size()));
    EXPECT_NE(0, v.VerifySignatureVal(badTbs, alg.c_str(), caSpki, sig));
    std::string g(reinterpret_cast<const char*>(sig.getOctetValue()), sig.getOctetLength());
    // Flips a bit three bytes from the end, inside the encoded signature value.
    g[g.size() - 3] ^= 1;
    OctetArray badSig(g.data(), static_cast<int>(g.size()));
    EXPECT_NE(0, v.VerifySignatureVal(tbs, alg.c_str(), caSpki, badSig));
    // The right signature under the wrong key: the root's, not the CA's.
    EXPECT_NE(0, v.VerifySignatureVal(tbs, alg.c_str(), rSpki, sig));
    // The CA is not self-signed, so its own key must not verify its TBS.
    EXPECT_NE(0, v.VerifySignatureVal(caTbs, caAlg.c_str(), caSpki, caSig));
}

// MD5 signatures are refused whatever the bytes: v1_cert.pem of the vectors
// names the bare MD5 OID as its signature algorithm.
TEST(CertSignature, Md5IsRefusedAndNoModuleStateChange)
{
    // Converts a public test vector to DER with openssl; an empty result means the vector package
    // or openssl is absent.
    std::string pem = structtest::run(
        "openssl x509 -outform DER -in /usr/lib/python3/dist-packages/cryptography_vectors/x509/v1_cert.pem");
    ASSERT_FALSE(pem.empty()) << "python3-cryptography-vectors missing";
    OctetArray der = structtest::bytes(pem), tbs, sig, spki;
    std::string alg;
    ASSERT_EQ("", tbsOf(der, tbs, sig, alg, spki));
    EXPECT_EQ("1.2.840.113549.2.5", alg);
    // Initialised first, so QLC_CheckState is read after initialisation and the two refusals.
    QLC_Initialize();
    CtCertificate v;
    EXPECT_EQ(3408, v.VerifySignatureVal(tbs, alg.c_str(), spki, sig));
    // The RSA-with-MD5 OID gets the same refusal code as the bare MD5 OID.
    EXPECT_EQ(3408, v.VerifySignatureVal(tbs, "1.2.840.113549.1.1.4", spki, sig));
    EXPECT_EQ(3, QLC_CheckState());
}

// KCDSA with SHA-256 and HAS-160: the core signs the TBS bytes of a
// certificate with a key made from DSA domain parameters (p 2048, q 256
// bits), and the verifier takes the key and parameters from the SPKI.
TEST(CertSignature, KcdsaSignedByTheCoreVerifies)
{
    structtest::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    int status = -1;
    // The script writes spki.der, priv.der and params.der into the temporary directory; stderr is
    // merged into out so that a failure shows the script's message.
    std::string out = structtest::run(
        std::string(structtest::python()) + " '" + QUELLON_SOURCE_DIR +
            "/toolkit/src/rfc3280/testdata/kcdsa_key.py' '" + dir.path + "' 2>&1",
        &status);
    ASSERT_EQ(0, status) << out;
    OctetArray spki = structtest::bytes(structtest::readFile(dir.path + "/spki.der"));
    OctetArray priv = structtest::bytes(structtest::readFile(dir.path + "/priv.der"));
    OctetArray params = structtest::bytes(structtest::readFile(dir.path + "/params.der"));
    OctetArray tbs = linktest::cert("user");   // any bytes will do
    ASSERT_GT(tbs.getOctetLength(), 0);
    struct {
        int id;
        const char* oid;
    } algs[] = {{704, "1.2.410.200004.1.27"}, {707, "1.2.410.200004.1.8"}, {702, "1.2.410.200004.1.9"}};
    for (auto& a : algs) {
        unsigned char sigBuf[512];
        // Goes in as the buffer's capacity and comes out as the signature's length.
        int sigLen = sizeof sigBuf;
        ASSERT_EQ(0, QLC_Sign(a.id, 31, priv.getOctetValue(), priv.getOctetLength(),
                              params.getOctetValue(), params.getOctetLength(), tbs.getOctetValue(),
                              tbs.getOctetLength(), sigBuf, &sigLen, 0))
            << a.oid;
        OctetArray sig(sigBuf, sigLen);
        CtCertificate v;
        EXPECT_EQ(0, v.VerifySignatureVal(tbs, a.oid, spki, sig)) << a.oid << v.peekDebugMsg();
        // Flips a middle byte of the signature, which must then fail to verify.
        sigBuf[sigLen / 2] ^= 1;
        OctetArray bad(sigBuf, sigLen);
        EXPECT_NE(0, v.VerifySignatureVal(tbs, a.oid, spki, bad)) << a.oid;
    }
}

// The policy link step: whole arcs, further arcs, anyPolicy exactly.
TEST(CertPolicy, ArcNearMissesAndAnyPolicy)
{
    struct {
        const char* oid;
        const char* policy;
        bool match;
    } rows[] = {
        {"1.2.3.1", "1.2.3.1", true},      {"1.2.3.10", "1.2.3.1", false},
        {"1.2.3.1.5", "1.2.3.1", true},    {"1.2.3", "1.2.3.1", false},
        {"1.2.31", "1.2.3", false},        {"2.5.29.32.0.1", "2.5.29.32.0", true},
    };
    for (auto& r : rows)
        EXPECT_EQ(r.match, CtCertificate::policyMatches(r.oid, r.policy)) << r.oid << " " << r.policy;

    ASSERT_FALSE(linktest::fixtures().empty());
    // Subject policy 1.2.410.200004.5.1.1.5 (user) and ...1.1.50 (user_policy10).
    struct {
        const char* subject;
        const char* accepted;
        int expected;
    } links[] = {
        {"user", "1.2.410.200004.5.1.1.5", 0},
        {"user", "1.2.410.200004.5.1.1", 0},   // a policy below the accepted one
        {"user_policy10", "1.2.410.200004.5.1.1.5", 3074},
        {"user", "1.2.410.200004.5.1.1.50", 3074},
        {"user", "2.5.29.32.0", 0},
    };
    for (auto& l : links) {
        CtCertificate v;
        // Builds a tree that accepts only the row's policy: the new tree's own valid set is freed
        // and replaced by one holding l.accepted.
        _VX_ValidPolicyTree* tree = CtCertificate::newPolicyTree();
        ASSERT_NE(nullptr, tree);
        CtCertificate::freePolicySet(tree->validPolicySet);
        tree->validPolicySet = CtCertificate::newPolicySet();
        ASSERT_EQ(0, CtCertificate::addPolicy(tree->validPolicySet, l.accepted));
        // The verifier takes the tree, and the test never frees it.
        v.setCertVaildTree(tree);
        OctetArray s = linktest::cert(l.subject), ca = linktest::cert("ca");
        std::string now = kNow;
        // Worked: user's policy ...1.1.5 lies below the accepted ...1.1, giving 0; user_policy10's
        // ...1.1.50 is not below ...1.1.5, giving 3074; anyPolicy accepts user.
        EXPECT_EQ(l.expected, v.VerifyCertificate(s, CERTTYPE_END_ENTITY, ca, CERTTYPE_CA, &now[0]))
            << l.subject << " under " << l.accepted;
        // Runs on the same verifier after the link and returns 0 where the link passed and -1
        // where it failed.
        int init = v.InitCertVaildTree(s, CERTTYPE_END_ENTITY, ca, CERTTYPE_CA);
        EXPECT_EQ(l.expected == 0 ? 0 : -1, init) << l.subject;
    }
}

TEST(CertPolicy, SetOperations)
{
    CtCertificate v;
    _VX_POLICY_SET* set = CtCertificate::newPolicySet();
    _VX_POLICY_SET* expected = CtCertificate::newPolicySet();
    ASSERT_EQ(0, CtCertificate::addPolicy(set, "1.2.3.1"));
    ASSERT_EQ(0, CtCertificate::addPolicy(set, "1.2.3.10"));
    ASSERT_EQ(0, CtCertificate::addPolicy(set, "1.2.3.1.7"));
    ASSERT_EQ(0, CtCertificate::addPolicy(expected, "1.2.3.1"));
    EXPECT_EQ(0, v.CompatibleAPSwithIPS(set, expected));
    ASSERT_EQ(0, v.IntersectionEPSwithCP(set, expected));
    ASSERT_EQ(2, set->count);
    EXPECT_STREQ("1.2.3.1", set->list->entry->text);
    EXPECT_STREQ("1.2.3.1.7", set->list->next->entry->text);

    // anyPolicy takes a copy of the expected set; both are released apart.
    _VX_POLICY_SET* any = CtCertificate::newPolicySet();
    ASSERT_EQ(0, CtCertificate::addPolicy(any, "2.5.29.32.0"));
    // anyPolicy in the certificate's set gives way to the expected set's policies: the flag reads
    // 0 and the list is a separate one, so both sets are freed below without overlap.
    ASSERT_EQ(0, v.IntersectionEPSwithCP(any, expected));
    EXPECT_EQ(0, any->anyPolicy);
    EXPECT_NE(expected->list, any->list);
    _VX_POLICY_SET* other = CtCertificate::newPolicySet();
    ASSERT_EQ(0, CtCertificate::addPolicy(other, "1.2.3.10"));
    EXPECT_EQ(-1, v.CompatibleAPSwithIPS(other, expected));
    CtCertificate::freePolicySet(set);
    CtCertificate::freePolicySet(expected);
    CtCertificate::freePolicySet(any);
    CtCertificate::freePolicySet(other);
    EXPECT_EQ(-1, v.isPolicyTreeNULL(nullptr));
    // A fresh verifier already holds a tree of its own.
    EXPECT_EQ(0, v.isPolicyTreeNULL(v.GetCertVaildTree()));
}

} // namespace

namespace {

// The GPKI order: version, validity, extensions, signature last, with the
// GPKI key-usage classes for the subject.
TEST(CertLinkGpki, OrderAndKeyUsageClasses)
{
    ASSERT_FALSE(linktest::fixtures().empty());
    struct {
        const char* subject;
        int type;
        const char* issuer;
        int issuerType;
        int expected;
    } rows[] = {
        {"ca", 2, "root", 3, 0},
        {"root", 3, "root", 3, 0},
        {"user", 1, "ca", 2, 3066},         // 0xC0 is not digitalSignature alone
        {"user_enc", 7, "ca", 2, 0},
        {"ca_pathlen1", 2, "root", 3, 3067},
        {"user_enc", 1, "root", 3, 3001},
    };
    // Uses the same fixtures and codes as the table where they overlap (ca_pathlen1 gives 3067,
    // user_enc under root gives 3001), but user as type 1 is refused here with 3066 while the
    // table accepts it.
    for (auto& r : rows) {
        OctetArray s = linktest::cert(r.subject), i = linktest::cert(r.issuer);
        CtCertificate v;
        std::string now = kNow;
        EXPECT_EQ(r.expected, v.VerifyCertificate_GPKI(s, static_cast<_CertType>(r.type), i,
                                                       static_cast<_CertType>(r.issuerType), &now[0]))
            << r.subject << "\n" << (v.peekDebugMsg() ? v.peekDebugMsg() : "");
    }
}

TEST(CertLink, UndecodableBasicConstraintsAreRefused)
{
    // Bytes that the basic-constraints decoder refuses; each role below reports the refusal with
    // its own code.
    OctetArray junk(reinterpret_cast<const unsigned char*>("\x30\x03\x02\x01"), 4);
    CtCertificate v;
    EXPECT_EQ(3107, v.VerifyExBasicConstraints(CERTTYPE_ROOT_CA, junk));
    EXPECT_NE(0, v.VerifyExBasicConstraints(CERTTYPE_CA, junk));
    EXPECT_EQ(-1, v.VerifyExBasicConstraints(CERTTYPE_END_ENTITY, junk));
    EXPECT_EQ(-3, v.getMaxPathLength());
}

// A caller's tree with siblings and children goes through the mapping step
// (which cuts the children off) and the object's end; the sanitizer build
// catches a node released twice or left behind.
TEST(CertPolicy, CallersTreeWithSiblingsAndChildrenIsReleasedOnce)
{
    const unsigned char policies[] = {0x30, 0x07, 0x30, 0x05, 0x06, 0x03, 0x2A, 0x03, 0x01};
    const unsigned char constraints[] = {0x30, 0x03, 0x80, 0x01, 0x00};
    // Each depth starts from a new verifier and a new tree.
    for (int depth : {1, 3}) {
        CtCertificate v;
        _VX_ValidPolicyTree* root = CtCertificate::newPolicyTree();
        ASSERT_NE(nullptr, root);
        // Shape: root has a sibling and a child; the child has a sibling, and the sibling has a
        // child.
        root->next = CtCertificate::newPolicyTree();
        root->child = CtCertificate::newPolicyTree();
        ASSERT_TRUE(root->next != nullptr && root->child != nullptr);
        root->child->next = CtCertificate::newPolicyTree();
        root->next->child = CtCertificate::newPolicyTree();
        v.setCertVaildTree(root);
        v.setCertVaildTree(root);   // the same tree again is kept, not released
        OctetArray p(policies, sizeof policies), c(constraints, sizeof constraints);
        // The mapping step returns 0, and the checks below see the child links of root and of its
        // sibling both null.
        EXPECT_EQ(0, v.VerifyPoilcyMapping(depth, p, c));
        EXPECT_EQ(nullptr, v.GetCertVaildTree()->child);
        EXPECT_EQ(nullptr, v.GetCertVaildTree()->next->child);
        // With its valid sets gone the tree accepts only anyPolicy.
        _VX_POLICY_SET* set = CtCertificate::newPolicySet();
        EXPECT_EQ(-1, v.VerifyCertificatePolicy(0, p, &set));
        CtCertificate::freePolicySet(set);
    }
    // Setting a tree and then null must release the first tree exactly once.
    CtCertificate replaced;
    replaced.setCertVaildTree(CtCertificate::newPolicyTree());
    replaced.setCertVaildTree(nullptr);
}

TEST(CertPolicy, InitTreeWithTheConstructorsTree)
{
    ASSERT_FALSE(linktest::fixtures().empty());
    OctetArray user = linktest::cert("user_policy10"), ca = linktest::cert("ca"),
               root = linktest::cert("root");
    CtCertificate v;
    // Without setCertVaildTree the verifier works on the tree from its constructor; the root's
    // self-link initialises too, and user under root gives the same role-pairing code 3001 as the
    // table.
    EXPECT_EQ(0, v.InitCertVaildTree(user, CERTTYPE_END_ENTITY, ca, CERTTYPE_CA));
    EXPECT_EQ(0, v.InitCertVaildTree(root, CERTTYPE_ROOT_CA, root, CERTTYPE_ROOT_CA));
    EXPECT_EQ(3001, v.InitCertVaildTree(user, CERTTYPE_END_ENTITY, root, CERTTYPE_ROOT_CA));
}

} // namespace
