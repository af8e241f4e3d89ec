// The revocation engine against the fake CA: the rr it builds is read and
// its signature checked by the fake (openssl dgst), and the rp table covers
// the nonce, body type, status and protection rules.

#include "rfc2510/ctRevocation.h"
#include "rfc2510/stPKIHeader.h"
#include "rfc2510/stPKIMessage.h"

#include "ASN1/asnTestSupport.h"
#include "commonasn/structTestSupport.h"

#include <gtest/gtest.h>

using qltoolkit::OctetArray;
using qltoolkit::asntest::sourcePath;

namespace {

std::string fakeCa()
{
    // Every fake CA run uses the system python3 and the script in the source tree's testdata.
    return "/usr/bin/python3 " + sourcePath("toolkit/src/rfc2510/testdata/fake_ca.py");
}

std::string runFake(const std::string& args)
{
    int status = 0;
    // stderr is merged into the output, so the script's error text shows in failure messages. A
    // nonzero exit fails the current test, but the output is still returned.
    std::string out = structtest::run(fakeCa() + " " + args + " 2>&1", &status);
    EXPECT_EQ(0, status) << out;
    return out;
}

struct Keys {
    structtest::TempDir dir;
    // The fake writes a key set of the given kind into a fresh temporary directory. In kinds with
    // a slash, the part before it is the user's key and the part after is the issuer's, as the
    // tests below read them.
    explicit Keys(const char* kind) { runFake("keys " + dir.path + " " + kind); }
    OctetArray file(const char* name) const
    {
        // Reads a file the fake or a test wrote there, such as user.der, user.key, second.der,
        // ca.der or rr.
        return structtest::bytes(structtest::readFile(dir.path + "/" + name));
    }
};

// An engine that has built an rr; the rr is in dir/rr.
int buildRr(ctRevocation& engine, const Keys& keys, const char* reason, bool second)
{
    OctetArray cert = keys.file("user.der"), key = keys.file("user.key");
    // Without second, an empty certificate is passed as the other one. The checkrr outputs then
    // show the user's serial 1234 in both RevDetails.
    OctetArray other = second ? keys.file("second.der") : OctetArray();
    engine.setRr(cert, other, key);
    OctetArray rr;
    std::string text = reason;
    // makeRr takes a writable char*, so the reason is copied into a std::string. For "", &text[0]
    // points at the terminating NUL.
    int rc = engine.makeRr(&text[0], &rr);
    // The rr file is written even when makeRr fails.
    structtest::writeFile(keys.dir.path + "/rr", structtest::str(rr));
    return rc;
}

} // namespace

TEST(CmpRevocation, RsaRequestCarriesTwoRevDetailsAndTheUsersSignature)
{
    Keys keys("rsa");
    ctRevocation engine;
    ASSERT_EQ(0, buildRr(engine, keys, "keyCompromise", true));
    // checkrr prints the body type, the header tags, each RevDetails' serial and reason, and
    // "verified" when the signature checks out.
    std::string out = runFake("checkrr " + keys.dir.path + " " + keys.dir.path + "/rr");
    // Body type 11 carries two RevDetails. keyCompromise is the BIT STRING 03 02 06 40: 6 unused
    // bits, with only bit 1 set.
    EXPECT_EQ("body=11\nheader=02,a4,81,a5\n"
              "serial=1234 reason=03020640\nserial=5678 reason=03020640\nverified\n",
              out);
}

TEST(CmpRevocation, EcRequestIsSignedOnTheKeysOwnCurveAsDerPair)
{
    Keys keys("p256");
    ctRevocation engine;
    ASSERT_EQ(0, buildRr(engine, keys, "supersededAndMore", false));
    std::string out = runFake("checkrr " + keys.dir.path + " " + keys.dir.path + "/rr");
    // "supersededAndMore" still encodes as 03 02 03 08: 3 unused bits with bit 4 set, the
    // superseded flag.
    EXPECT_EQ("body=11\nheader=02,a4,81,a5\n"
              "serial=1234 reason=03020308\nserial=1234 reason=03020308\nverified\n",
              out);
}

// The user's own key signs, whichever key signed the certificate: an EC key
// certified by an RSA CA signs the bare digest, an RSA key certified by an
// EC CA a DigestInfo.
TEST(CmpRevocation, RequestIsSignedWithTheUsersKeyWhoeverIssuedIt)
{
    // "p256/rsa" is an EC user key under an RSA CA, and "rsa/p256" the reverse. The signature
    // format follows the user's key, not the issuer's.
    for (const char* kind : {"p256/rsa", "rsa/p256"}) {
        Keys keys(kind);
        ctRevocation engine;
        ASSERT_EQ(0, buildRr(engine, keys, "keyCompromise", false)) << kind << engine.peekDebugMsg();
        std::string out = runFake("checkrr " + keys.dir.path + " " + keys.dir.path + "/rr");
        EXPECT_EQ("body=11\nheader=02,a4,81,a5\n"
                  "serial=1234 reason=03020640\nserial=1234 reason=03020640\nverified\n",
                  out)
            << kind;
    }
}

// An EC key signs only as many digest bytes as its order has (a shorter
// digest whole), which is what ECDSA verifies: the digest follows the
// certificate's signature, the curve the user's key.
TEST(CmpRevocation, EcRequestSignsTheDigestCutToTheOrder)
{
    struct Case {
        const char* kind;
        const char* digest;
    } cases[] = {
        {"p256/rsa-sha384", "sha384"}, {"p256/rsa-sha512", "sha512"}, {"p224/rsa", "sha256"},
        {"p224/rsa-sha512", "sha512"}, {"p224/rsa-sha1", "sha1"},
    };
    // checkrr is told which digest to verify with. SHA-384 or SHA-512 under P-256 is cut to 32
    // bytes, and SHA-256 or SHA-512 under P-224 to 28. The 20-byte SHA-1 under P-224 stays whole.
    for (const Case& c : cases) {
        Keys keys(c.kind);
        ctRevocation engine;
        ASSERT_EQ(0, buildRr(engine, keys, "keyCompromise", false)) << c.kind << engine.peekDebugMsg();
        std::string out = runFake("checkrr " + keys.dir.path + " " + keys.dir.path + "/rr " + c.digest);
        EXPECT_EQ("body=11\nheader=02,a4,81,a5\n"
                  "serial=1234 reason=03020640\nserial=1234 reason=03020640\nverified\n",
                  out)
            << c.kind;
    }
}

TEST(CmpRevocation, ReasonTextsMapToOneBitEach)
{
    struct Case {
        const char* text;
        const char* der;
    } cases[] = {{"cACompromise", "03020520"},        {"affiliationChanged", "03020410"},
                 {"cessationOfOperation", "03020204"}, {"certificateHold", "03020102"},
                 {"whatever", "03020780"},             {"", "03020780"}};
    Keys keys("rsa");
    // Worked examples: cACompromise is bit 2, giving 03 02 05 20 (5 unused bits); certificateHold
    // is bit 6, giving 03 02 01 02. An unknown or empty text falls back to bit 0, giving 03 02 07
    // 80.
    for (const Case& c : cases) {
        ctRevocation engine;
        ASSERT_EQ(0, buildRr(engine, keys, c.text, false)) << c.text;
        std::string out = runFake("checkrr " + keys.dir.path + " " + keys.dir.path + "/rr");
        EXPECT_NE(std::string::npos, out.find(std::string("reason=") + c.der)) << c.text << out;
    }
}

TEST(CmpRevocation, ResponseTable)
{
    Keys keys("rsa");
    Keys other("rsa");
    struct Case {
        const char* name;
        std::string args;
        bool withCa;
        int expected;
        const char* errorValue;
    } cases[] = {
        {"accepted, unprotected", "", false, 3617, ""},
        {"accepted, unprotected, CA certificate held", "", true, 3617, ""},
        {"rejected with text", "status=2 text=refused", false, 5002, "refused"},
        {"rejected without text", "status=2", false, 5002, ""},
        {"grantedWithMods", "status=1 text=mods", false, 5002, "mods"},
        {"both accepted", "second=0 sign=" + keys.dir.path + "/ca_key.pem", true, 0, ""},
        {"second certificate refused", "second=2 text2=refused2", false, 5002, "refused2"},
        {"no recipNonce", "recip=none", false, 3622, ""},
        {"short recipNonce", "recip=short", false, 3622, ""},
        {"wrong recipNonce", "recip=wrong", false, 3622, ""},
        {"ip body", "body=1", false, 3107, ""},
        {"error body", "body=23 status=2 text=error", false, 5002, "error"},
        // One status for the two entries sent: the second was never answered.
        {"signed by the CA, one status", "sign=" + keys.dir.path + "/ca_key.pem", true, 3107, ""},
        {"signed by the CA, three statuses",
         "second=0 third=0 sign=" + keys.dir.path + "/ca_key.pem", true, 3107, ""},
        {"signed by another key", "sign=" + other.dir.path + "/ca_key.pem", true, 3617, ""},
        {"signed, no CA certificate held", "sign=" + keys.dir.path + "/ca_key.pem", false, 3617,
         ""},
        {"signed, algorithm named wrongly",
         "sign=" + keys.dir.path + "/ca_key.pem alg=1.2.840.113549.1.1.5", true, 3617, ""},
    };
    // Each case builds a fresh rr so the fake can answer its nonce and entries. 3617 marks an
    // unprotected reply or one that cannot be verified. 5002 is any refusal, grantedWithMods
    // included, and 3622 a bad recipNonce. 3107 is an ip body or a status count different from the
    // two entries sent.
    for (const Case& c : cases) {
        ctRevocation engine;
        ASSERT_EQ(0, buildRr(engine, keys, "keyCompromise", false));
        // Only withCa cases give the engine the CA certificate. Without it, even a reply signed by
        // the CA gives 3617.
        if (c.withCa) {
            OctetArray ca = keys.file("ca.der");
            engine.setCACertificate(ca);
        }
        std::string hex = runFake("rp rr=" + keys.dir.path + "/rr " + c.args);
        while (!hex.empty() && hex.back() == '\n')
            hex.pop_back();
        OctetArray reply = qltoolkit::asntest::fromHex(hex);
        // getErrorValue must hold the CA's status text for the entry that was refused, and stay
        // empty when no text was given.
        EXPECT_EQ(c.expected, engine.verifyRp(reply)) << c.name;
        EXPECT_EQ(c.errorValue, structtest::str(engine.getErrorValue())) << c.name;
    }
}

TEST(CmpRevocation, GarbageRepliesGiveCodesNotCrashes)
{
    Keys keys("rsa");
    ctRevocation engine;
    ASSERT_EQ(0, buildRr(engine, keys, "keyCompromise", false));
    // Cases include empty input, a lone tag, an empty SEQUENCE, truncated content and a length far
    // beyond the data; each must give a nonzero code and not crash.
    for (const char* hex : {"", "30", "3000", "300530030201", "3082ffff00"}) {
        OctetArray reply = qltoolkit::asntest::fromHex(hex);
        EXPECT_NE(0, engine.verifyRp(reply)) << hex;
    }
}

TEST(CmpRevocation, UnknownCertificateSignatureAlgorithmFailsAtTheDigest)
{
    ctRevocation engine;
    OctetArray empty, key = structtest::bytes("k");
    // A SEQUENCE holding one INTEGER is no certificate, so makeRr must fail and leave rr empty.
    OctetArray garbage = qltoolkit::asntest::fromHex("3003020101");
    engine.setRr(garbage, empty, key);
    OctetArray rr;
    char reason[] = "keyCompromise";
    EXPECT_NE(0, engine.makeRr(reason, &rr));
    EXPECT_EQ(0, rr.getOctetLength());
}

TEST(CmpRevocation, OnlyAnAcceptedRpsNonceIsRepeatedInTheNextRr)
{
    Keys keys("rsa");
    Keys other("rsa");
    struct Case {
        const char* name;
        std::string signer;
        int expected;
    } cases[] = {
        {"signed by the CA", keys.dir.path, 0},
        {"signed by another key", other.dir.path, 3617},
    };
    // The same engine builds a second rr after verifyRp. That rr carries recipNonce only when the
    // rp was accepted with 0, not after 3617.
    for (const Case& c : cases) {
        ctRevocation engine;
        ASSERT_EQ(0, buildRr(engine, keys, "keyCompromise", false)) << c.name;
        OctetArray ca = keys.file("ca.der");
        engine.setCACertificate(ca);
        std::string hex =
            runFake("rp rr=" + keys.dir.path + "/rr second=0 sign=" + c.signer + "/ca_key.pem");
        while (!hex.empty() && hex.back() == '\n')
            hex.pop_back();
        OctetArray reply = qltoolkit::asntest::fromHex(hex);
        ASSERT_EQ(c.expected, engine.verifyRp(reply)) << c.name;

        ASSERT_EQ(0, buildRr(engine, keys, "keyCompromise", false)) << c.name;
        OctetArray next = keys.file("rr");
        stPKIMessage message;
        stPKIHeader header;
        ASSERT_EQ(0, message.doASNDecoding(next)) << c.name;
        ASSERT_EQ(0, header.doASNDecoding(message.getHeader())) << c.name;
        EXPECT_EQ(c.expected == 0, header.recipNoncePresent != 0) << c.name;
    }
}

// The step forms: makeRr_input gives what the caller signs (here openssl
// with the user's RSA key, a PKCS#1 v1.5 signature of the DigestInfo) and
// makeRr_input2 wraps header, body and that signature into the rr the fake
// CA reads and verifies.
TEST(CmpRevocation, StepFormsCarryTheCallersSignature)
{
    Keys keys("rsa");
    ctRevocation engine;
    // In the step forms the caller does the signing, so the engine gets the certificate and an
    // empty key.
    OctetArray cert = keys.file("user.der"), none, noKey;
    engine.setRr(cert, none, noKey);
    OctetArray toSign, header, body;
    char reason[] = "keyCompromise";
    ASSERT_EQ(0, engine.makeRr_input(reason, &toSign, &header, &body)) << engine.peekDebugMsg();
    structtest::writeFile(keys.dir.path + "/tbs", structtest::str(toSign));
    int status = 0;
    OctetArray signature = structtest::bytes(structtest::run(
        "openssl pkeyutl -sign -keyform DER -inkey " + keys.dir.path + "/user.key -in " + keys.dir.path + "/tbs",
        &status));
    ASSERT_EQ(0, status);
    OctetArray rr;
    // 256 bytes is the signature length of the user's 2048-bit RSA key.
    ASSERT_EQ(256, signature.getOctetLength());
    ASSERT_EQ(0, engine.makeRr_input2(header, body, signature, &rr));
    structtest::writeFile(keys.dir.path + "/rr", structtest::str(rr));
    std::string out = runFake("checkrr " + keys.dir.path + " " + keys.dir.path + "/rr");
    EXPECT_EQ("body=11\nheader=02,a4,81,a5\n"
              "serial=1234 reason=03020640\nserial=1234 reason=03020640\nverified\n",
              out);
}
