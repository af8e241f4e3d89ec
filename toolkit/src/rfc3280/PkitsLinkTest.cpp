// PKITS (NIST's path-validation test suite, in python3-cryptography-vectors)
// one link at a time: signatures (4.1), validity (4.2), name chaining
// (4.3), basic constraints (4.6) and key usage (4.7). Each row gives the
// product's verdict and PKITS's where the two differ.

#include "rfc3280/CCertUtil.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CtCertificate.h"
#include "rfc3280/CtCertificateList.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/TBSCertificate.h"
#include "commonasn/structTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using qltoolkit::OctetArray;

namespace {

// Where python3-cryptography-vectors installs the PKITS certificates; a missing file makes load
// report a failure and return ok false.
const std::string kCerts = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data/certs/";

// Pieces of one decoded certificate. ok is true only when both the certificate and its TBS decode.
// der keeps the raw file for the pointer-and-length checks.
struct Parsed {
    std::string der;
    OctetArray tbsDer, signature, spki, validity, issuer, subject;
    std::string algorithm;
    bool ok = false;
};

Parsed load(const std::string& name)
{
    Parsed p;
    p.der = structtest::readFile(kCerts + name + ".crt");
    if (p.der.empty()) {
        ADD_FAILURE() << "PKITS certificate missing (python3-cryptography-vectors): " << name;
        return p;
    }
    OctetArray in = structtest::bytes(p.der);
    Certificate c;
    TBSCertificate t;
    if (c.doASNDecoding(in) != 0 || t.doASNDecoding(c.getTbsCertificate()) != 0) {
        ADD_FAILURE() << "undecodable " << name;
        return p;
    }
    p.tbsDer = c.getTbsCertificate();
    p.signature = c.getSignatureValue();
    // A null algorithm becomes an empty string so that c_str() has a string to point at.
    p.algorithm = c.getSignatureAlgorithm() ? c.getSignatureAlgorithm() : "";
    p.spki = t.getSubjectPublicKeyInfo();
    p.validity = t.getValidity();
    p.issuer = t.getIssuer();
    p.subject = t.getSubject();
    p.ok = true;
    return p;
}

// Decodes the certificate again to reach its extensions and returns the value of the first
// extension whose ID equals oid, or an empty array when none does. Decode return codes are not
// checked here; callers assert on the length instead.
OctetArray extensionValue(const std::string& name, const char* oid)
{
    Parsed p = load(name);
    Certificate c;
    TBSCertificate t;
    OctetArray in = structtest::bytes(p.der);
    c.doASNDecoding(in);
    t.doASNDecoding(c.getTbsCertificate());
    Extensions exts;
    exts.doASNDecoding(t.getExtensions());
    for (int i = 0; i < exts.getCounter(); ++i) {
        Extension e(exts.getExtension(i));
        if (std::string(e.getExtnID() ? e.getExtnID() : "") == oid)
            return e.getExtnValue();
    }
    return OctetArray();
}

// product is the code the product's check is expected to return, and pkitsValid is PKITS's
// verdict. A row whose check returns 0 while pkitsValid is false fails.
struct Row {
    const char* test;
    const char* subject;
    const char* issuer;
    int product;
    bool pkitsValid;
};

TEST(PkitsLink, Signatures)
{
    const Row rows[] = {
        {"4.1.1", "ValidCertificatePathTest1EE", "GoodCACert", 0, true},
        {"4.1.1", "GoodCACert", "TrustAnchorRootCertificate", 0, true},
        // A wrong signature fails in the core, whose padding check refuses the block.
        {"4.1.2", "BadSignedCACert", "TrustAnchorRootCertificate", 0x15000013, false},
        {"4.1.3", "InvalidEESignatureTest3EE", "GoodCACert", 0x15000013, false},
        // DSA is not a signature of this profile.
        {"4.1.4", "ValidDSASignaturesTest4EE", "DSACACert", 3408, true},
        {"4.1.5", "ValidDSAParameterInheritanceTest5EE", "DSAParametersInheritedCACert", 3408, true},
        {"4.1.6", "InvalidDSASignatureTest6EE", "DSACACert", 3408, false},
    };
    for (const Row& r : rows) {
        Parsed s = load(r.subject), i = load(r.issuer);
        ASSERT_TRUE(s.ok && i.ok) << r.test;
        CtCertificate v;
        // The subject's TBS bytes and algorithm are checked against the issuer's
        // SubjectPublicKeyInfo.
        int rc = v.VerifySignatureVal(s.tbsDer, s.algorithm.c_str(), i.spki, s.signature);
        EXPECT_EQ(r.product, rc) << r.test << " " << r.subject;
        // Only acceptance is cross-checked against PKITS; a refusal of a path PKITS accepts, as in
        // the DSA rows, is pinned by the expected code alone.
        if (rc == 0) {
            EXPECT_TRUE(r.pkitsValid) << r.test << ": accepted what PKITS refuses";
        }
    }
}

TEST(PkitsTime, ValidityAgainstMid2025)
{
    // A fixed check time in the 14-digit form keeps these verdicts independent of the clock; 3044
    // marks a validity range that does not cover it.
    char now[] = "20250601000000";
    const Row rows[] = {
        {"4.2.1", "BadnotBeforeDateCACert", "", 3044, false},
        {"4.2.2", "InvalidEEnotBeforeDateTest2EE", "", 3044, false},
        {"4.2.3", "Validpre2000UTCnotBeforeDateTest3EE", "", 0, true},
        {"4.2.4", "ValidGeneralizedTimenotBeforeDateTest4EE", "", 0, true},
        {"4.2.5", "BadnotAfterDateCACert", "", 3044, false},
        {"4.2.6", "InvalidEEnotAfterDateTest6EE", "", 3044, false},
        {"4.2.7", "Invalidpre2000UTCEEnotAfterDateTest7EE", "", 3044, false},
        {"4.2.8", "ValidGeneralizedTimenotAfterDateTest8EE", "", 0, true},
    };
    for (const Row& r : rows) {
        Parsed s = load(r.subject);
        ASSERT_TRUE(s.ok) << r.test;
        EXPECT_EQ(r.product, VerifyTimeVal(s.validity, now)) << r.test << " " << r.subject;
        if (r.product == 0) {
            EXPECT_TRUE(r.pkitsValid) << r.test << ": accepted what PKITS refuses";
        }
    }
}

TEST(PkitsLink, NameChaining)
{
    const Row rows[] = {
        {"4.3.1", "InvalidNameChainingTest1EE", "GoodCACert", 3069, false},
        {"4.3.2", "InvalidNameChainingOrderTest2EE", "NameOrderingCACert", 3069, false},
        {"4.3.3", "ValidNameChainingWhitespaceTest3EE", "GoodCACert", 0, true},
        {"4.3.4", "ValidNameChainingWhitespaceTest4EE", "GoodCACert", 0, true},
        {"4.3.5", "ValidNameChainingCapitalizationTest5EE", "GoodCACert", 0, true},
        {"4.3.6", "ValidNameUIDsTest6EE", "UIDCACert", 0, true},
        {"4.3.7", "ValidRFC3280MandatoryAttributeTypesTest7EE", "RFC3280MandatoryAttributeTypesCACert", 0, true},
        {"4.3.8", "ValidRFC3280OptionalAttributeTypesTest8EE", "RFC3280OptionalAttributeTypesCACert", 0, true},
        {"4.3.9", "ValidUTF8StringEncodedNamesTest9EE", "UTF8StringEncodedNamesCACert", 0, true},
        {"4.3.10", "ValidRolloverfromPrintableStringtoUTF8StringTest10EE",
         "RolloverfromPrintableStringtoUTF8StringCACert", 0, true},
        // Only PrintableString values fold case here.
        {"4.3.11", "ValidUTF8StringCaseInsensitiveMatchTest11EE", "UTF8StringCaseInsensitiveMatchCACert", 3069, true},
    };
    for (const Row& r : rows) {
        Parsed s = load(r.subject), i = load(r.issuer);
        ASSERT_TRUE(s.ok && i.ok) << r.test;
        CtCertificateList names;
        // The subject's issuer name is compared with the issuer's subject name; 3069 is a
        // mismatch, and the debug message is printed with the failure.
        unsigned rc = names.CompareByRDN(s.issuer, i.subject);
        EXPECT_EQ(static_cast<unsigned>(r.product), rc)
            << r.test << " " << r.subject << "\n" << (names.peekDebugMsg() ? names.peekDebugMsg() : "");
        if (rc == 0) {
            EXPECT_TRUE(r.pkitsValid) << r.test << ": accepted what PKITS refuses";
        }
    }
    // The whole three-certificate name chain of 4.1.1, and 4.3.1's break.
    Parsed ee = load("ValidCertificatePathTest1EE"), ca = load("GoodCACert"),
           root = load("TrustAnchorRootCertificate"), bad = load("InvalidNameChainingTest1EE");
    // Raw pointer and length into the stored DER for the CCertUtil checks, which take certificate
    // bytes rather than OctetArrays.
    auto p = [](Parsed& x) { return reinterpret_cast<unsigned char*>(&x.der[0]); };
    auto n = [](Parsed& x) { return static_cast<int>(x.der.size()); };
    // Checks EE to CA to root; the bad EE's issuer name breaks the first link, so 3069 comes back.
    EXPECT_EQ(0, CCertUtil::CheckCertDN(p(ee), n(ee), p(ca), n(ca), p(root), n(root)));
    EXPECT_EQ(3069, CCertUtil::CheckCertDN(p(bad), n(bad), p(ca), n(ca), p(root), n(root)));
    EXPECT_EQ(0, CCertUtil::CheckCertSKIAndAKI(p(ee), n(ee), p(ca), n(ca), p(root), n(root)));
}

TEST(PkitsLink, BasicConstraintsAndKeyUsage)
{
    struct {
        const char* test;
        const char* ca;
        const char* oid;
        int product;
        bool pkitsValid;
    } rows[] = {
        {"4.6.2", "basicConstraintsCriticalcAFalseCACert", "2.5.29.19", 3062, false},
        {"4.6.3", "basicConstraintsNotCriticalcAFalseCACert", "2.5.29.19", 3062, false},
        {"4.6.4", "basicConstraintsNotCriticalCACert", "2.5.29.19", 0, true},
        {"4.6.7", "pathLenConstraint0CACert", "2.5.29.19", 0, true},
        // An intermediate CA of this profile carries pathLenConstraint 0.
        {"4.6.11", "pathLenConstraint6CACert", "2.5.29.19", 3067, true},
        {"4.7.1", "keyUsageCriticalkeyCertSignFalseCACert", "2.5.29.15", 3066, false},
        {"4.7.2", "keyUsageNotCriticalkeyCertSignFalseCACert", "2.5.29.15", 3066, false},
        {"4.7.3", "keyUsageNotCriticalCACert", "2.5.29.15", 0, true},
        {"4.7.4", "keyUsageCriticalcRLSignFalseCACert", "2.5.29.15", 3066, false},
        {"4.7.5", "keyUsageNotCriticalcRLSignFalseCACert", "2.5.29.15", 3066, false},
    };
    for (auto& r : rows) {
        OctetArray value = extensionValue(r.ca, r.oid);
        ASSERT_GT(value.getOctetLength(), 0) << r.test;
        CtCertificate v;
        // The basicConstraints check is a CtCertificate member, while the key-usage check is a
        // free function; both judge the certificate as a CA.
        int rc = std::string(r.oid) == "2.5.29.19" ? v.VerifyExBasicConstraints(CERTTYPE_CA, value)
                                                   : VerifyExKeyUsage(CERTTYPE_CA, value);
        EXPECT_EQ(r.product, rc) << r.test << " " << r.ca;
        if (rc == 0) {
            EXPECT_TRUE(r.pkitsValid) << r.test << ": accepted what PKITS refuses";
        }
    }
    // 4.6.1: a CA without basicConstraints has nothing for the check to read.
    EXPECT_EQ(0, extensionValue("MissingbasicConstraintsCACert", "2.5.29.19").getOctetLength());
}

// Whole links under the trust anchor: a CA certificate without
// basicConstraints (4.6.1) is no CA, in either order of checks.
TEST(PkitsLink, CaWithoutBasicConstraintsIsRefused)
{
    const struct {
        const char* ca;
        int product;
        bool pkitsValid;
    } rows[] = {
        {"GoodCACert", 0, true},
        {"MissingbasicConstraintsCACert", 3062, false},
    };
    Parsed root = load("TrustAnchorRootCertificate");
    ASSERT_TRUE(root.ok);
    OctetArray issuer = structtest::bytes(root.der);
    for (auto& r : rows) {
        Parsed ca = load(r.ca);
        ASSERT_TRUE(ca.ok) << r.ca;
        OctetArray subject = structtest::bytes(ca.der);
        // A check time that the TrustAnchor and both CA certificates are expected to cover, so
        // only basicConstraints decides the verdict.
        char now[] = "20200101000000";
        // Separate verifiers, so each debug message belongs to its own path.
        CtCertificate v, g;
        EXPECT_EQ(r.product, v.VerifyCertificate(subject, CERTTYPE_CA, issuer, CERTTYPE_ROOT_CA, now))
            << r.ca << "\n" << (v.peekDebugMsg() ? v.peekDebugMsg() : "");
        EXPECT_EQ(r.product, g.VerifyCertificate_GPKI(subject, CERTTYPE_CA, issuer, CERTTYPE_ROOT_CA, now))
            << r.ca << "\n" << (g.peekDebugMsg() ? g.peekDebugMsg() : "");
        // Keeps the table consistent: a row expected to pass must be one that PKITS accepts.
        EXPECT_EQ(r.pkitsValid, r.product == 0) << r.ca;
    }
}

} // namespace
