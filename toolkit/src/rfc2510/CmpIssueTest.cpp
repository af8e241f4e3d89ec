// The issue engine against the fake CA: the genm bytes, the genp and ip
// acceptance rules, the ir as the fake reads it (MAC recomputed, POPs
// verified by openssl), and the confirmation's MAC secret.

#include "rfc2510/ctGeneralMessage.h"

#include "ASN1/asnTestSupport.h"
#include "commonasn/structTestSupport.h"
#include "rfc2510/stPKIHeader.h"
#include "QLCrypto/QLCrypto.h"
#include "rfc2510/stPKIMessage.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::sourcePath;
using qltoolkit::asntest::toHex;

namespace {

// The authorisation code: the fake CA receives it as code= to key its MACs, and Issue gives the
// engine the same text.
const char CODE[] = "abc";
// A policy carried as genp free text: key=value settings joined by $, which parsingFreetext reads.
const char RSA_2048[] = "key_size=2048$algorithm=sha256WithRSAEncryption";

std::string runFake(const std::string& args, int expectStatus = 0)
{
    int status = 0;
    // The fake runs under python3 with stderr merged into the output, so a failing run's messages
    // show in the status assertion.
    std::string out = structtest::run(
        "/usr/bin/python3 " + sourcePath("toolkit/src/rfc2510/testdata/fake_ca.py") + " " + args +
            " 2>&1",
        &status);
    EXPECT_EQ(expectStatus, status) << out;
    // Trailing newlines are cut so that outputs compare with literals that end without one.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The fake CA's keys and certificates of a kind, made once per test program:
// each case of a table needs a folder of its own, not keys of its own (making
// them is most of the fake's work).
const std::string& fakeKeys(const std::string& kind)
{
    // Static, so a kind's folder lives until the program ends and later lookups reuse it. The
    // first lookup of a kind inserts an empty pointer, which the branch below fills.
    static std::map<std::string, std::unique_ptr<structtest::TempDir>> made;
    std::unique_ptr<structtest::TempDir>& dir = made[kind];
    if (!dir) {
        dir = std::make_unique<structtest::TempDir>();
        runFake("keys " + dir->path + " " + kind);
    }
    return dir->path;
}

struct Issue {
    structtest::TempDir dir;
    ctGeneralMessage engine;
    explicit Issue(const char* kind = "rsa")
    {
        int status = 0;
        // Copies the folder's contents, hidden files included and modes kept, into this case's own
        // TempDir, so the ir and conf files one case writes never reach another.
        std::string out =
            structtest::run("cp -rp '" + fakeKeys(kind) + "'/. '" + dir.path + "' 2>&1", &status);
        EXPECT_EQ(0, status) << out;
        // Thirteen characters, inside the twenty the engine allows.
        char idn[] = "8001011234567";
        char id[] = "ref123";
        char code[] = "abc";
        engine.setIdn(idn);
        engine.setIdAndPassword(id, code);
    }
    std::string path(const char* name) const { return dir.path + "/" + name; }
    int genp(const std::string& opts)
    {
        OctetArray genm;
        // The genm is not sent to the fake; it is made so that the engine has made its request
        // before the genp is checked.
        EXPECT_EQ(0, engine.makeGenm(&genm));
        OctetArray reply = fromHex(runFake("genp dir=" + dir.path + " code=" + CODE + " " + opts));
        return engine.verifyGenp(reply);
    }
    // genp accepted, policy parsed, ir built and written to dir/ir.
    int ir(const std::string& policy, const std::string& genpOpts = "km=1")
    {
        EXPECT_EQ(0, genp("'policy=" + policy + "' " + genpOpts));
        EXPECT_EQ(0, engine.parsingFreetext());
        OctetArray ir;
        int rc = engine.makeIr(&ir);
        // ip() reads this file, so ir() must run before ip() on the same Issue.
        structtest::writeFile(path("ir"), structtest::str(ir));
        return rc;
    }
    int ip(const std::string& opts)
    {
        OctetArray reply = fromHex(runFake("ip ir=" + path("ir") + " dir=" + dir.path +
                                           " code=" + CODE + " " + opts));
        return engine.verifyIp(reply);
    }
};

} // namespace

TEST(CmpIssue, GenmOfANewEngineCarriesOnlyTheReferenceNumber)
{
    ctGeneralMessage engine;
    char id[] = "ref123", code[] = "abc";
    engine.setIdAndPassword(id, code);
    OctetArray genm;
    ASSERT_EQ(0, engine.makeGenm(&genm));
    // Compared byte for byte, so any field added to a new engine's genm breaks this test; ref123's
    // six bytes follow 04 06.
    EXPECT_EQ("3025"
              "3013020100810120810120a2080406726566313233"
              "b50e300c300a06082b06010505070401",
              toHex(genm));
}

TEST(CmpIssue, LowEndMediaGenmCarriesTheFreeText)
{
    ctGeneralMessage engine;
    engine.setHsmLowMedia();
    OctetArray genm;
    ASSERT_EQ(0, engine.makeGenm(&genm));
    // Found by substring search, so the free text may sit anywhere in the genm.
    EXPECT_NE(std::string::npos, toHex(genm).find("a711300f0c0d6c6f772d656e64204d65646961"));
}

TEST(CmpIssue, IdentityOverTwentyCharactersIsRefused)
{
    ctGeneralMessage engine;
    char longIdn[] = "123456789012345678901";
    // Twenty-one characters give 1008 and twenty are accepted, so the limit is inclusive.
    EXPECT_EQ(1008, engine.setIdn(longIdn));
    char idn[] = "12345678901234567890";
    EXPECT_EQ(0, engine.setIdn(idn));
}

TEST(CmpIssue, GenpTable)
{
    struct Case {
        const char* name;
        std::string opts;
        int expected;
        bool caTaken;
    } cases[] = {
        {"MAC of the authorisation code", "", 0, true},
        {"MAC keyed secret first", "mac=secret", 0, true},
        {"no MAC", "mac=none", 3419, false},
        {"wrong MAC", "mac=bad", 3419, false},
        {"recipNonce without a genm nonce", "recip=0102", 3622, false},
        {"ip body", "body=1", 3107, false},
        {"error with text", "error=refused", 3604, false},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh Issue, so a refused genp cannot affect the next case. caTaken
        // checks that only an accepted genp stores the CA certificate.
        Issue issue;
        EXPECT_EQ(c.expected, issue.genp(c.opts)) << c.name;
        EXPECT_EQ(c.caTaken, issue.engine.getCASignCertificate().getOctetLength() > 0) << c.name;
    }
    Issue error;
    error.genp("error=refused");
    // A genp refused with an error body keeps its text for getErrorValue.
    EXPECT_EQ("refused", structtest::str(error.engine.getErrorValue()));
}

TEST(CmpIssue, GenpWithoutFreeTextLeavesNothingToParse)
{
    for (bool lowMedia : {false, true}) {
        Issue issue;
        if (lowMedia)
            issue.engine.setHsmLowMedia();
        ASSERT_EQ(0, issue.genp("")) << lowMedia;
        // Without a policy= option the genp has no free text, so parsing fails in both media
        // modes.
        EXPECT_NE(0, issue.engine.parsingFreetext()) << lowMedia;
    }
}

TEST(CmpIssue, Rsa2048IrAsTheFakeReadsIt)
{
    Issue issue;
    ASSERT_EQ(0, issue.ir(RSA_2048));
    // The RSA request carries a 20-byte random value, which the fake reports back as the VID
    // random.
    EXPECT_EQ(20, issue.engine.getRandomValue().getOctetLength());
    EXPECT_EQ("body=0\nheader=02,81,81,a0,a2,a5,a6\nmac ok\n"
              "req=0 key=3082010a0282010100 pop=verified reginfo=yes\n"
              "vid random=" + toHex(issue.engine.getRandomValue()),
              runFake("checkir " + issue.dir.path + " " + issue.path("ir") + " " + CODE));
}

TEST(CmpIssue, EcIrSignsItsPopAsDerPair)
{
    Issue issue;
    ASSERT_EQ(0, issue.ir("key_size=14$algorithm=sha256WithAnsix9p256r1", ""));
    // The EC request has no random value, which matches reginfo=no in the fake's reading; the genp
    // here is given no options.
    EXPECT_EQ(0, issue.engine.getRandomValue().getOctetLength());
    EXPECT_EQ("body=0\nheader=02,81,81,a0,a2,a5,a6\nmac ok\nreq=0 key=ec pop=verified reginfo=no",
              runFake("checkir " + issue.dir.path + " " + issue.path("ir") + " " + CODE));
}

TEST(CmpIssue, ClientKeyManagementKeyAddsASecondRequest)
{
    Issue issue;
    ASSERT_EQ(0, issue.ir(std::string(RSA_2048) + "$km_key_gen=user"));
    EXPECT_EQ("body=0\nheader=02,81,81,a0,a2,a5,a6\nmac ok\n"
              "req=0 key=3082010a0282010100 pop=verified reginfo=yes\n"
              "vid random=" + toHex(issue.engine.getRandomValue()) + "\n"
              "req=1 key=3082010a0282010100 pop=verified reginfo=no",
              runFake("checkir " + issue.dir.path + " " + issue.path("ir") + " " + CODE));
    Issue ec;
    // Adding km_key_gen=user to an EC policy fails at makeIr with 3326, while the RSA policy gets
    // a second request without reginfo.
    EXPECT_EQ(3326, ec.ir("key_size=14$algorithm=sha256WithECDSA$km_key_gen=user"));
}

TEST(CmpIssue, IpTable)
{
    struct Case {
        const char* name;
        std::string opts;
        int expected;
        const char* errorValue;
    } cases[] = {
        {"good", "", 0, ""},
        {"MAC keyed secret first", "mac=secret", 0, ""},
        {"error with text", "error=nope", 3604, "nope"},
        {"status 1", "status=1 text=mods", -1, "mods"},
        {"status 2 without text", "status=2", -1, ""},
        {"no MAC", "mac=none", 3419, ""},
        {"bad MAC", "mac=bad", 3419, ""},
        {"no recipNonce", "recip=none", 3622, ""},
        {"short recipNonce", "recip=short", 3622, ""},
        {"wrong recipNonce", "recip=wrong", 3622, ""},
        {"genp body", "body=22", 3107, ""},
        {"certificate for another key", "certfor=other", 3624, ""},
        {"certificate of another CA", "signer=other", 3624, ""},
        {"certReqId 5", "reqid=5", 3624, ""},
        {"no caPubs", "capubs=0", 3107, ""},
        {"transaction id appearing late", "transaction=0102", 0, ""},
    };
    // Each case builds its own ir. The last case shows that a transaction id first appearing in
    // the ip is accepted when the genp gave none.
    for (const Case& c : cases) {
        Issue issue;
        ASSERT_EQ(0, issue.ir(RSA_2048)) << c.name;
        EXPECT_EQ(c.expected, issue.ip(c.opts)) << c.name;
        // Status 1 and status 2 replies give -1 and keep their text. Every nonzero case leaves the
        // sign certificate and caPubs empty.
        EXPECT_EQ(c.errorValue, structtest::str(issue.engine.getErrorValue())) << c.name;
        EXPECT_EQ(c.expected == 0, issue.engine.getSignCertificate().getOctetLength() > 0)
            << c.name;
        EXPECT_EQ(c.expected == 0, issue.engine.getCaPubs().getOctetLength() > 0) << c.name;
    }
}

TEST(CmpIssue, TransactionIdOfTheGenpMustBeRepeated)
{
    Issue issue;
    ASSERT_EQ(0, issue.ir(RSA_2048, "km=1 transaction=0a0b"));
    // Once the genp has set a transaction id, a different or missing one in the ip gives 3622. The
    // same engine then still accepts the matching ip, so a refused reply leaves it usable.
    EXPECT_EQ(3622, issue.ip("transaction=0a0c"));
    EXPECT_EQ(3622, issue.ip(""));
    EXPECT_EQ(0, issue.ip("transaction=0a0b"));
}

TEST(CmpIssue, KeyManagementCertificatesDecryptForEveryKeySize)
{
    for (const char* size : {"1024", "2048", "3072"}) {
        Issue issue;
        ASSERT_EQ(0, issue.ir(std::string("key_size=") + size +
                              "$algorithm=sha256WithRSAEncryption$km_key_gen=user"))
            << size;
        ASSERT_EQ(0, issue.ip("")) << size;
        // The fake writes the key management certificate and the symmetric key to km.der and sym
        // in the case folder, and the engine's decrypted values must equal them.
        EXPECT_EQ(structtest::readFile(issue.path("km.der")),
                  structtest::str(issue.engine.getKeyCertificate()))
            << size;
        EXPECT_EQ(structtest::readFile(issue.path("sym")),
                  structtest::str(issue.engine.getSymmetricKey()))
            << size;

        // The confirmation's MAC is keyed by the symmetric key as hex text.
        OctetArray conf;
        ASSERT_EQ(0, issue.engine.makeConf(&conf));
        structtest::writeFile(issue.path("conf"), structtest::str(conf));
        std::string symHex = toHex(structtest::bytes(structtest::readFile(issue.path("sym"))));
        // The fake is given the same hex text and the ir, so it can check both the MAC and the
        // nonce.
        std::string out = runFake("checkconf " + issue.path("conf") + " " + symHex + " " +
                                  issue.path("ir"));
        EXPECT_NE(std::string::npos, out.find("mac ok")) << size << out;
    }
}

TEST(CmpIssue, PlainKeyManagementCertificateIsNotTaken)
{
    Issue issue;
    ASSERT_EQ(0, issue.ir(std::string(RSA_2048) + "$km_key_gen=user"));
    // A plain key management certificate still gives an accepted ip, but it is not stored.
    EXPECT_EQ(0, issue.ip("km=plain"));
    EXPECT_EQ(0, issue.engine.getKeyCertificate().getOctetLength());
}

TEST(CmpIssue, ConfirmationRepeatsTheIrNonceAndIsKeyedByTheCode)
{
    Issue issue;
    ASSERT_EQ(0, issue.ir(RSA_2048));
    ASSERT_EQ(0, issue.ip(""));
    OctetArray conf;
    ASSERT_EQ(0, issue.engine.makeConf(&conf));
    structtest::writeFile(issue.path("conf"), structtest::str(conf));
    std::string out = runFake("checkconf " + issue.path("conf") + " " + CODE + " " + issue.path("ir"));
    // body=19 is the confirmation; the fake checks its MAC with CODE and checks that it repeats
    // the ir's nonce.
    EXPECT_EQ("body=19\nheader=02,81,81,a0,a2,a5,a6\nsenderKID=616263\nnonce repeated\nmac ok", out);
}

TEST(CmpIssue, ConfirmationWithoutSecretFails)
{
    ctGeneralMessage engine;
    engine.setIsKmKeyGen();
    OctetArray conf;
    // With no ip there is no secret, so makeConf_input gives 3620 and leaves the output empty.
    EXPECT_EQ(3620, engine.makeConf_input(&conf));
    EXPECT_EQ(0, conf.getOctetLength());
}

TEST(CmpIssue, StepFormIrCarriesTheOutsideSignature)
{
    Issue issue;
    ASSERT_EQ(0, issue.genp(std::string("'policy=") + RSA_2048 + "' km=1"));
    ASSERT_EQ(0, issue.engine.parsingFreetext());
    // The outside signer: a key pair the engine never sees the private half of.
    int pubLen = 0, privLen = 0, parLen = 0;
    // The first call, with null buffers, only reports the three lengths; the second call fills
    // buffers of those sizes.
    ASSERT_EQ(0, QLC_GenerateKeyPair(512, nullptr, &pubLen, nullptr, &privLen, nullptr, &parLen));
    std::vector<unsigned char> pub(pubLen), priv(privLen), par(parLen + 1);
    ASSERT_EQ(0, QLC_GenerateKeyPair(512, pub.data(), &pubLen, priv.data(), &privLen, par.data(),
                                     &parLen));
    OctetArray pubKey(pub.data(), pubLen), toSign;
    // 221 is the hash code that getSignatureAlgorithm reports for the SHA-256 OID in the next
    // test. toSign receives the bytes the outside key must sign.
    ASSERT_EQ(0, issue.engine.makePOPOSigningKeyInput(512, 221, pubKey, &toSign));
    int sigLen = 0;
    ASSERT_EQ(0, QLC_AsymmEncrypt(512, 31, priv.data(), privLen, toSign.getOctetValue(),
                                  toSign.getOctetLength(), nullptr, &sigLen, 0));
    std::vector<unsigned char> sig(sigLen);
    ASSERT_EQ(0, QLC_AsymmEncrypt(512, 31, priv.data(), privLen, toSign.getOctetValue(),
                                  toSign.getOctetLength(), sig.data(), &sigLen, 0));
    // The engine gets only the public half and the finished signature, yet the fake must read the
    // same as it does for the in-engine RSA ir.
    issue.engine.setSignPublicKey(pub.data(), pubLen);
    OctetArray ir;
    ASSERT_EQ(0, issue.engine.makeIr_input(sig.data(), sigLen, &ir));
    structtest::writeFile(issue.path("ir"), structtest::str(ir));
    EXPECT_EQ("body=0\nheader=02,81,81,a0,a2,a5,a6\nmac ok\n"
              "req=0 key=3082010a0282010100 pop=verified reginfo=yes\n"
              "vid random=" + toHex(issue.engine.getRandomValue()),
              runFake("checkir " + issue.dir.path + " " + issue.path("ir") + " " + CODE));
    // The step-form ir also leads to an accepted ip.
    EXPECT_EQ(0, issue.ip(""));
}

TEST(CmpIssue, StepFormAlgorithmQueries)
{
    ctGeneralMessage engine;
    int hash = 0, keyType = 0;
    char oid[64], hashOid[32];
    // A fresh engine's defaults: getHashAlgorithmOID returns 20 along with its OID, and
    // getSignatureAlgorithmOID returns 0.
    EXPECT_EQ(20, engine.getHashAlgorithmOID(&hash, oid));
    EXPECT_STREQ("1.3.14.3.2.26", oid);
    EXPECT_EQ(0, engine.getSignatureAlgorithmOID(oid));
    EXPECT_STREQ("1.2.840.113549.1.1.5", oid);
    char ecdsa[] = "1.2.840.10045.4.3.2", md5[] = "1.2.840.113549.1.1.4";
    // The ECDSA-with-SHA-256 OID maps to hash 221, key type 543 and the SHA-256 OID, while the
    // MD5-based OID gives 3409.
    EXPECT_EQ(0, engine.getSignatureAlgorithm(ecdsa, &hash, &keyType, hashOid));
    EXPECT_EQ(221, hash);
    EXPECT_EQ(543, keyType);
    EXPECT_STREQ("2.16.840.1.101.3.4.2.1", hashOid);
    EXPECT_EQ(3409, engine.getSignatureAlgorithm(md5, &hash, &keyType, hashOid));
    OctetArray key = fromHex("0400"), spki;
    // Key type 600 gives 3408. Type 544 wraps the key bytes 04 00 as the BIT STRING 03 03 00 04 00
    // at the end of the SubjectPublicKeyInfo.
    EXPECT_EQ(3408, engine.makeASNSequencePubKey(600, key, &spki));
    EXPECT_EQ(0, engine.makeASNSequencePubKey(544, key, &spki));
    EXPECT_EQ("301a301306072a8648ce3d020106082a8648ce3d030107030300" "0400", toHex(spki));
}
