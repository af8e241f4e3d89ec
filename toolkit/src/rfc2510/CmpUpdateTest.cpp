// The key-update engine against the fake CA, with old certificate sets made
// by the openssl CLI: the genm bytes, the genp rules, the kur as the fake
// and pyasn1 read it (protection and POPs verified), the kup's acceptance
// rules and the confirmation.

#include "rfc2510/ctUpDate.h"

#include "ASN1/asnTestSupport.h"
#include "commonasn/structTestSupport.h"
#include "rfc2510/stPKIBody.h"
#include "rfc2510/stPKIFreeText.h"
#include "rfc2510/stPKIHeader.h"
#include "rfc2510/stPKIMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::sourcePath;
using qltoolkit::asntest::toHex;

namespace {

// Policy text as parsingFreetext reads it: name=value pairs joined by $; the EC policy's key_size
// is passed exactly as written.
const char RSA_POLICY[] = "key_size=2048$algorithm=sha256WithRSAEncryption";
const char EC_POLICY[] = "key_size=14$algorithm=sha256WithECDSA";

// Runs the Python fake CA with args and stderr merged into the output. The exit status is checked
// with a non-fatal EXPECT, so a failed run still returns what it printed for the assertions that
// follow.
std::string runFake(const std::string& args, int expectStatus = 0)
{
    int status = 0;
    std::string out = structtest::run(
        "/usr/bin/python3 " + sourcePath("toolkit/src/rfc2510/testdata/fake_ca.py") + " " + args +
            " 2>&1",
        &status);
    EXPECT_EQ(expectStatus, status) << out;
    // Trailing newlines are dropped so that fromHex and the string comparisons see only the
    // printed payload.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// One key set per kind for the whole run: openssl makes up to nine keys
// for it, RSA-4096 among them.
const std::string& keySet(const std::string& kind)
{
    // The static map keeps every TempDir until the process ends. sets[kind] inserts a null pointer
    // on the first look-up, so the fake generates each kind's keys only once.
    static std::map<std::string, std::unique_ptr<structtest::TempDir>> sets;
    std::unique_ptr<structtest::TempDir>& set = sets[kind];
    if (!set) {
        set.reset(new structtest::TempDir);
        runFake("updkeys " + set->path + " " + kind);
    }
    return set->path;
}

struct Update {
    structtest::TempDir dir;
    ctUpDate engine;
    explicit Update(const char* kind = "rsa2048-sha256")
    {
        // Each Update copies the shared set into its own directory, so the kur, kup and conf files
        // it writes never touch another fixture's copy; '/.' copies the directory's contents, not
        // the directory itself.
        structtest::run("cp -r '" + keySet(kind) + "/.' '" + dir.path + "'");
        char idn[] = "8001011234567";
        EXPECT_EQ(0, engine.setIdn(idn));
        OctetArray cert = file("user.der"), key = file("user.key");
        engine.setCertificate(cert, key);
    }
    std::string path(const char* name) const { return dir.path + "/" + name; }
    OctetArray file(const char* name) const { return structtest::bytes(structtest::readFile(path(name))); }
    // makeGenm comes first because verifyGenp checks the reply against the request this engine
    // sent; GenpRules shows a recipNonce without a matching senderNonce being refused.
    int genp(const std::string& opts)
    {
        OctetArray genm;
        EXPECT_EQ(0, engine.makeGenm(&genm));
        OctetArray reply = fromHex(runFake("updgenp dir=" + dir.path + " " + opts));
        return engine.verifyGenp(reply);
    }
    // genp accepted, policy parsed, kur built and written to dir/kur.
    int kur(const std::string& policy, const std::string& genpOpts = "")
    {
        // The single quotes keep the shell from expanding the $-joined policy fields.
        EXPECT_EQ(0, genp("'policy=" + policy + "' " + genpOpts));
        EXPECT_EQ(0, engine.parsingFreetext());
        OctetArray kur;
        int rc = engine.makeKur(&kur);
        // The kur is written even when makeKur fails, so the caller's later checks see whatever
        // bytes the engine produced.
        structtest::writeFile(path("kur"), structtest::str(kur));
        return rc;
    }
    int kup(const std::string& opts)
    {
        // The fake reads the saved kur to answer it. The kup is saved as well because the
        // confirmation test passes it to the fake's confirmation check.
        std::string hex = runFake("kup kur=" + path("kur") + " dir=" + dir.path + " " + opts);
        structtest::writeFile(path("kup"), structtest::str(fromHex(hex)));
        OctetArray reply = fromHex(hex);
        return engine.verifyKup(reply);
    }
    // Returns the fake's text report on the kur, which the tests search with has().
    std::string checkKur() { return runFake("checkkur " + dir.path + " " + path("kur")); }
    void trustRoot()
    {
        OctetArray root = file("root.der");
        engine.addTrustRoot(root);
    }
};

// Decoding failures are only recorded by EXPECT, not fatal, so the returned header may be a
// default one.
stPKIHeader headerOf(OctetArray& message)
{
    stPKIMessage m;
    stPKIHeader h;
    EXPECT_EQ(0, m.doASNDecoding(message));
    EXPECT_EQ(0, h.doASNDecoding(m.getHeader()));
    return h;
}

// The expected free text is encoded by the same stPKIFreeText holding one string, so the engine's
// header field is compared with that encoding byte for byte.
std::string freeTextDer(const char* text)
{
    stPKIFreeText t;
    OctetArray value(text, static_cast<int>(std::strlen(text)));
    t.setPKIFreeText(value);
    return toHex(t.doASNEncoding());
}

} // namespace

// The last case sets both flags and expects only the key-management text, so that mode takes
// precedence over low media.
TEST(CmpUpdate, GenmNamesTheOldCertificateAndCarriesTheModeText)
{
    struct Case {
        bool lowMedia, makeKm;
        const char* text;
    } cases[] = {{false, false, nullptr},
                 {true, false, "low-end Media"},
                 {false, true, "makekmcert"},
                 {true, true, "makekmcert"}};
    Update u;
    for (const Case& c : cases) {
        // A fresh engine per case keeps one case's flags out of the next; u only supplies the
        // certificate and key files.
        ctUpDate engine;
        OctetArray cert = u.file("user.der"), key = u.file("user.key");
        engine.setCertificate(cert, key);
        if (c.lowMedia)
            engine.setHsmLowMedia();
        if (c.makeKm)
            engine.setMakeKmcert();
        OctetArray genm;
        ASSERT_EQ(0, engine.makeGenm(&genm));
        stPKIMessage m;
        ASSERT_EQ(0, m.doASNDecoding(genm));
        EXPECT_FALSE(m.protectionPresent);
        stPKIHeader h = headerOf(genm);
        // Serial 01 A2 as four bytes of lower-case hex text.
        EXPECT_EQ("040430316132", toHex(h.getSenderKID()));
        // The first byte 0xA4 is the constructed context tag [4] on both names.
        EXPECT_EQ(0xA4, h.getSender().getOctetValue()[0]);
        EXPECT_EQ(0xA4, h.getRecipient().getOctetValue()[0]);
        EXPECT_FALSE(h.senderNoncePresent);
        EXPECT_FALSE(h.messageTimePresent);
        EXPECT_EQ(c.text != nullptr, h.freeTextPresent != 0);
        if (c.text != nullptr) {
            EXPECT_EQ(freeTextDer(c.text), toHex(h.getFreeText()));
        }
        stPKIBody b;
        ASSERT_EQ(0, b.doASNDecoding(m.getBody()));
        // 21 is the genm alternative of the PKIBody CHOICE.
        EXPECT_EQ(21, b.getBodyType());
    }
}

// Each case sends a new genm and feeds in the fake's reply built from opts. errorValue is the text
// the engine keeps from an error body, and empty otherwise.
TEST(CmpUpdate, GenpRules)
{
    struct Case {
        const char* opts;
        int rc;
        const char* errorValue;
    } cases[] = {
        {"", 0, ""},
        // A recipNonce although the genm carried no senderNonce.
        {"recip=0102", 3622, ""},
        {"error=refused", 3604, "refused"},
        {"errstatus=0", 3107, ""},
        {"body=1", 3107, ""},
        // A header that does not read: only an error body is read on.
        {"hdr=bad", 3107, ""},
        {"hdr=bad error=down", 3604, "down"},
        {"hdr=bad errstatus=2", 3606, ""},
    };
    Update u;
    for (const Case& c : cases) {
        ctUpDate engine;
        OctetArray cert = u.file("user.der"), key = u.file("user.key");
        engine.setCertificate(cert, key);
        OctetArray genm;
        ASSERT_EQ(0, engine.makeGenm(&genm));
        OctetArray reply = fromHex(runFake("updgenp dir=" + u.dir.path + " " + c.opts));
        EXPECT_EQ(c.rc, engine.verifyGenp(reply)) << c.opts;
        EXPECT_EQ(c.errorValue, structtest::str(engine.getErrorValue())) << c.opts;
    }
}

TEST(CmpUpdate, GenpCertificatesAndPolicy)
{
    Update u;
    // This policy has no algorithm field, yet signKeySize and kmKeyGen still come out of it, and
    // save_device=HSMX is expected to make getIsSaveDeviceHSM true.
    ASSERT_EQ(0, u.genp("'policy=key_size=2048$km_key_gen=user$save_device=HSMX'"));
    EXPECT_EQ(toHex(u.file("ca.der")), toHex(u.engine.getCASignCertificate()));
    EXPECT_EQ(0, u.engine.getCAKeyCertificate().getOctetLength());
    ASSERT_EQ(0, u.engine.parsingFreetext());
    EXPECT_EQ(2048, u.engine.getPolicy().signKeySize);
    EXPECT_EQ("user", u.engine.getPolicy().kmKeyGen);
    EXPECT_TRUE(u.engine.getIsSaveDeviceHSM());

    // A second fixture asks for km=1 and expects the CA key certificate from the genp to match
    // km.der.
    Update km;
    ASSERT_EQ(0, km.genp("km=1"));
    EXPECT_EQ(toHex(km.file("km.der")), toHex(km.engine.getCAKeyCertificate()));
}

TEST(CmpUpdate, KurIsSignedByTheOldKeyAndProvesTheNewOnes)
{
    struct Case {
        const char* kind;
        const char* policy;
        const char* key;
        const char* alg;
    } cases[] = {
        {"rsa2048-sha1", "key_size=2048$algorithm=sha1WithRSAEncryption",
         "key=rsa2048 prefix=3082010a0282010100", "alg=2a864886f70d010101 "},
        {"rsa2048-sha256", RSA_POLICY, "key=rsa2048 prefix=3082010a0282010100",
         "alg=2a864886f70d010101 "},
        {"rsa3072", "key_size=3072$algorithm=sha256WithRSAEncryption", "key=rsa3072",
         "alg=2a864886f70d010101 "},
        // A P-256 holder gets a P-256 key, its curve first in the template.
        {"p256", EC_POLICY, "key=ec-secp256r1", "alg=2a8648ce3d030107,2a8648ce3d0201 "},
        // Under a SHA-384 RSA CA the P-256 key signs the digest cut to its
        // order, as ECDSA does.
        {"p256-sha384", EC_POLICY, "key=ec-secp256r1", "alg=2a8648ce3d030107,2a8648ce3d0201 "},
    };
    // Each case builds its own Update, so the keys and files of one kind never reach another case.
    for (const Case& c : cases) {
        Update u(c.kind);
        ASSERT_EQ(0, u.kur(c.policy)) << c.kind;
        // Each has() looks for a fragment of the fake's report. The fragments cover body type 7
        // (kur), verified protection and POP, the new key's kind, the algorithm OIDs in hex, the
        // old-certificate control and no regInfo.
        std::string out = u.checkKur();
        EXPECT_TRUE(has(out, "body=7")) << out;
        EXPECT_TRUE(has(out, "protection verified")) << c.kind << "\n" << out;
        EXPECT_TRUE(has(out, c.key)) << c.kind << "\n" << out;
        EXPECT_TRUE(has(out, c.alg)) << c.kind << "\n" << out;
        EXPECT_TRUE(has(out, "pop=verified popsender=recipient")) << c.kind << "\n" << out;
        EXPECT_TRUE(has(out, "control=1.3.6.1.5.5.7.5.1.5 issuer=old serial=01a2")) << out;
        EXPECT_TRUE(has(out, "reginfo=no")) << out;
        // No senderKID (a2) in the request, although the genm carried one.
        EXPECT_TRUE(has(out, "header=02,a4,a4,a0,a5,a6\n")) << out;
    }
}

TEST(CmpUpdate, KurDecodesWithPyasn1)
{
    Update u;
    ASSERT_EQ(0, u.kur(RSA_POLICY, "km=1"));
    int status = 0;
    std::string out = structtest::run(
        "/usr/bin/python3 " + sourcePath("toolkit/src/rfc2510/testdata/cmp_pyasn1_check.py") + " " +
            u.path("kur") + " 2>&1",
        &status);
    // The script must exit with 0, and its report must show nothing left after the kur and a
    // signature POP.
    EXPECT_EQ(0, status);
    // pyasn1-modules types sender [0] as an IMPLICIT GeneralName, which
    // a CHOICE cannot be; its re-encoding therefore differs there.
    EXPECT_TRUE(has(out, "kur rest=0 ")) << out;
    EXPECT_TRUE(has(out, "pop=signature")) << out;
}

TEST(CmpUpdate, KurRefusals)
{
    struct Case {
        const char* kind;
        const char* policy;
        int rc;
    } cases[] = {
        // An RSA update needs the policy's key size.
        {"rsa2048-sha256", "algorithm=sha256WithRSAEncryption", 3408},
        // The CA refuses MD5; no key is generated for it.
        {"rsa2048-md5", RSA_POLICY, 3411},
        // Client-generated key-management keys need an RSA-signed old
        // certificate.
        {"p256", "key_size=14$algorithm=sha256WithECDSA$km_key_gen=user", 3326},
    };
    for (const Case& c : cases) {
        Update u(c.kind);
        EXPECT_EQ(c.rc, u.kur(c.policy)) << c.kind;
        // For this case the test also checks that no signing public key exists, so the refusal
        // comes before any key is generated.
        if (c.rc == 3411) {
            EXPECT_EQ(0, u.engine.getSignPublicKey().getOctetLength());
        }
    }
}

TEST(CmpUpdate, KurWithKeyManagementRequestAndEncryptedVid)
{
    Update u;
    // $km_key_gen=user together with km=1 in the genp makes the kur carry a second request, which
    // shows up as req=1 in the report.
    ASSERT_EQ(0, u.kur(std::string(RSA_POLICY) + "$km_key_gen=user", "km=1"));
    std::string out = u.checkKur();
    EXPECT_TRUE(has(out, "req=0 ")) << out;
    EXPECT_TRUE(has(out, "req=1 ")) << out;
    EXPECT_FALSE(has(out, "pop=bad")) << out;
    EXPECT_TRUE(has(out, "vid random=" + toHex(u.engine.getRandomValue()))) << out;
    // The random value the engine keeps must be 20 bytes long and must match the one the fake
    // recovers from the VID.
    EXPECT_EQ(20, u.engine.getRandomValue().getOctetLength());

    // An EC holder encrypts the VID under the CA's RSA key-management key.
    Update ec("p256");
    ASSERT_EQ(0, ec.kur(EC_POLICY, "km=1"));
    EXPECT_TRUE(has(ec.checkKur(), "vid random=" + toHex(ec.engine.getRandomValue())));
}

// Every case builds its kur under RSA_POLICY, whatever the key kind. genp and kup are the fake's
// options, and root adds root.der as a trust root first.
TEST(CmpUpdate, KupAcceptanceRules)
{
    struct Case {
        const char* kind;
        const char* genp;
        const char* kup;
        bool root;
        int rc;
        const char* errorValue;
    } cases[] = {
        {"rsa2048-sha256", "", "", false, 0, ""},
        {"rsa4096-ca", "", "", false, 0, ""},
        {"p256-ca", "", "", false, 0, ""},
        // A re-keyed CA counts when the caller's root signed it.
        {"rsa2048-sha256", "cacert=newca", "signer=newca", true, 0, ""},
        {"rsa2048-sha256", "cacert=newca", "signer=newca", false, 3624, ""},
        // No CA certificate from the genp: caPubs[1] alone vouches for
        // nothing, unless it is the old issuer.
        {"rsa2048-sha256", "ca=0", "signer=other", true, 3624, ""},
        {"rsa2048-sha256", "ca=0", "", false, 0, ""},
        {"rsa2048-sha256", "", "alg=1.2.840.113549.1.1.5", false, 3624, ""},
        {"rsa2048-sha256", "", "trailing=1", false, 3624, ""},
        {"rsa2048-sha256", "", "error=busy", false, 3604, "busy"},
        {"rsa2048-sha256", "", "status=1", false, 3615, ""},
        {"rsa2048-sha256", "", "status=2 text=no", false, 3615, "no"},
        {"rsa2048-sha256", "", "recip=none", false, 3622, ""},
        {"rsa2048-sha256", "", "recip=short", false, 3622, ""},
        {"rsa2048-sha256", "", "capubs=0", false, 3107, ""},
    };
    for (const Case& c : cases) {
        Update u(c.kind);
        // The trust root is added before the kur so that it is in place when verifyKup checks the
        // signer.
        if (c.root)
            u.trustRoot();
        ASSERT_EQ(0, u.kur(RSA_POLICY, c.genp)) << c.kind << " " << c.kup;
        EXPECT_EQ(c.rc, u.kup(c.kup)) << c.kind << " " << c.genp << " " << c.kup;
        EXPECT_EQ(c.errorValue, structtest::str(u.engine.getErrorValue())) << c.kup;
        // A stored sign certificate is expected exactly when verifyKup returned 0.
        EXPECT_EQ(c.rc == 0, u.engine.getSignCertificate().getOctetLength() > 0) << c.kup;
        if (c.rc == 0) {
            // On success, the root certificate the engine keeps must be root.der and caPubs must
            // not be empty.
            EXPECT_EQ(toHex(u.file("root.der")), toHex(u.engine.getRootCertificate()));
            EXPECT_GT(u.engine.getCaPubs().getOctetLength(), 0);
        }
    }
}

TEST(CmpUpdate, KupSignerFromCaPubsWhenTheGenpGaveNone)
{
    Update u;
    // ca=0 makes the genp carry no CA certificate, which the next line asserts before the kup.
    ASSERT_EQ(0, u.kur(RSA_POLICY, "ca=0"));
    ASSERT_EQ(0, u.engine.getCASignCertificate().getOctetLength());
    ASSERT_EQ(0, u.kup(""));
    // After the kup, the CA sign certificate is ca.der, filled in from the reply.
    EXPECT_EQ(toHex(u.file("ca.der")), toHex(u.engine.getCASignCertificate()));
}

TEST(CmpUpdate, KupSignerUnderATrustedRootMustBeACa)
{
    // The caller trusts the CA that issued the old certificate; a holder's
    // certificate that CA signed (here the old one, no basicConstraints)
    // must not answer for the CA.
    Update u;
    OctetArray ca = u.file("ca.der");
    // The issuer of the old certificate becomes the trust root.
    u.engine.addTrustRoot(ca);
    // cacert=user in the genp and signer=user in the kup put the holder's own certificate in the
    // CA's place.
    ASSERT_EQ(0, u.kur(RSA_POLICY, "cacert=user"));
    EXPECT_EQ(3624, u.kup("signer=user"));
    EXPECT_EQ(0, u.engine.getSignCertificate().getOctetLength());
}

TEST(CmpUpdate, KupKeyManagementCertificateForEveryKeySize)
{
    // Each size gets a fresh Update, so the kmcert.der and sym files compared come from that
    // size's kup.
    for (int size : {1024, 2048, 3072}) {
        Update u;
        std::string policy = "key_size=" + std::to_string(size) +
                             "$algorithm=sha256WithRSAEncryption$km_key_gen=user";
        ASSERT_EQ(0, u.kur(policy)) << size;
        ASSERT_EQ(0, u.kup("")) << size;
        EXPECT_EQ(toHex(u.file("kmcert.der")), toHex(u.engine.getKeyCertificate())) << size;
        EXPECT_EQ(toHex(u.file("sym")), toHex(u.engine.getSymmetricKey())) << size;
    }
    // A plain certificate [0] in the second response leaves none.
    Update plain;
    ASSERT_EQ(0, plain.kur(std::string(RSA_POLICY) + "$km_key_gen=user"));
    ASSERT_EQ(0, plain.kup("km=plain"));
    EXPECT_EQ(0, plain.engine.getKeyCertificate().getOctetLength());
}

TEST(CmpUpdate, ConfirmationSignedByTheOldKeyOrUnsigned)
{
    struct Case {
        const char* kind;
        const char* policy;
        bool signedConf;
    } cases[] = {
        {"rsa2048-sha256", RSA_POLICY, true},
        {"rsa2048-sha256", RSA_POLICY, false},
        {"p256", EC_POLICY, true},
        // A policy name the confirmation does not know: the old
        // certificate's own hash.
        {"rsa2048-sha256", "key_size=2048$algorithm=sha256WithAnsix9p256r1", true},
    };
    for (const Case& c : cases) {
        Update u(c.kind);
        ASSERT_EQ(0, u.kur(c.policy)) << c.kind;
        ASSERT_EQ(0, u.kup("")) << c.kind;
        // Protection is switched off after the kup and before makeConf, so only the confirmation
        // is unsigned.
        if (!c.signedConf)
            u.engine.setProtectionExist(false);
        OctetArray conf;
        ASSERT_EQ(0, u.engine.makeConf(&conf));
        structtest::writeFile(u.path("conf"), structtest::str(conf));
        // The fake gets the conf together with the kup and the kur, so it can match the
        // confirmation's recipNonce to the kup and its senderNonce to the kur.
        std::string out = runFake("checkupdconf " + u.dir.path + " " + u.path("conf") + " " +
                                  u.path("kup") + " " + u.path("kur"));
        // The report must show the confirmation body, the sender, both nonces and, depending on
        // the case, either a verified signature or none.
        EXPECT_TRUE(has(out, "body=b3020500")) << out;
        EXPECT_TRUE(has(out, "sender=810120")) << out;
        EXPECT_TRUE(has(out, "recipNonce kup")) << out;
        EXPECT_TRUE(has(out, "senderNonce kur")) << out;
        EXPECT_TRUE(has(out, c.signedConf ? "signature verified" : "unsigned"))
            << c.kind << " " << c.policy << "\n" << out;
    }
}

TEST(CmpUpdate, StepFormBuildsTheRequestMakeKurBuilds)
{
    Update full;
    ASSERT_EQ(0, full.kur(RSA_POLICY));
    // The full engine's kur, read back from the file kur() wrote, serves as the reference body.
    OctetArray kur = full.file("kur");
    stPKIMessage m;
    ASSERT_EQ(0, m.doASNDecoding(kur));
    std::string fullBody = toHex(m.getBody());
    // The POP signature is the last BIT STRING of the first CertReqMsg.
    OctetArray popSig = fromHex(runFake("popsig " + full.path("kur")));

    ctUpDate step;
    OctetArray cert = full.file("user.der"), none;
    // none is an empty key, so step cannot sign by itself; openssl makes the signature below.
    step.setCertificate(cert, none);
    OctetArray genm;
    ASSERT_EQ(0, step.makeGenm(&genm));
    OctetArray reply = fromHex(runFake("updgenp dir=" + full.dir.path + " 'policy=" +
                                       RSA_POLICY + "'"));
    ASSERT_EQ(0, step.verifyGenp(reply));
    ASSERT_EQ(0, step.parsingFreetext());
    // step reuses the full engine's new public key, so with the same POP signature its body must
    // equal fullBody.
    OctetArray& pub = full.engine.getSignPublicKey();
    ASSERT_EQ(0, step.setSignPublicKey(pub.getOctetValue(), pub.getOctetLength()));
    OctetArray toSign, header, body;
    // makeKur_TbsKurProtection returns the bytes to sign plus the header and body, which
    // makeKur_input2 later joins with the external signature.
    ASSERT_EQ(0, step.makeKur_TbsKurProtection(popSig.getOctetValue(), popSig.getOctetLength(),
                                               &toSign, &header, &body));
    EXPECT_EQ(fullBody, toHex(body));
    structtest::writeFile(full.path("tbs"), structtest::str(toSign));
    int status = 0;
    // openssl signs the to-be-signed bytes with SHA-256 and the old key's PEM from the key set;
    // xxd and tr turn the signature into one hex line for fromHex.
    std::string sig = structtest::run("openssl dgst -sha256 -sign " + full.path("user_key.pem") +
                                          " " + full.path("tbs") + " | xxd -p | tr -d '\\n'",
                                      &status);
    ASSERT_EQ(0, status);
    OctetArray signature = fromHex(sig), out;
    ASSERT_EQ(0, step.makeKur_input2(header, body, signature, &out));
    structtest::writeFile(full.path("kur"), structtest::str(out));
    // The fake then verifies the assembled kur's protection and POP, just as for a kur the engine
    // signed itself.
    std::string checked = full.checkKur();
    EXPECT_TRUE(has(checked, "protection verified")) << checked;
    EXPECT_TRUE(has(checked, "pop=verified")) << checked;
}

// keyType and hash are the values the engine's getters are expected to return for each policy. The
// last policy is expected to give 0 and 0, and -1 from getSignatureAlgorithmOID.
TEST(CmpUpdate, PolicyQueries)
{
    struct Case {
        const char* policy;
        int keyType, hash;
        const char* oid;
    } cases[] = {
        {"key_size=2048$algorithm=sha256WithRSAEncryption", 512, 221, "1.2.840.113549.1.1.11"},
        {"key_size=12$algorithm=sha256WithAnsix9p224r1", 543, 221, "1.2.840.10045.4.3.2"},
        {"key_size=2048$algorithm=sha256WithAnsix9p224r1", 3408, 221, "1.2.840.10045.4.3.2"},
        {"key_size=14$algorithm=sha256WithECDSA", 544, 221, "1.2.840.10045.4.3.2"},
        {"key_size=14$algorithm=sha256WithAnsix9p256r1", 0, 0, "unchanged"},
    };
    Update u;
    for (const Case& c : cases) {
        ctUpDate engine;
        OctetArray cert = u.file("user.der"), key = u.file("user.key");
        engine.setCertificate(cert, key);
        OctetArray genm;
        ASSERT_EQ(0, engine.makeGenm(&genm));
        OctetArray reply =
            fromHex(runFake("updgenp dir=" + u.dir.path + " 'policy=" + c.policy + "'"));
        ASSERT_EQ(0, engine.verifyGenp(reply));
        ASSERT_EQ(0, engine.parsingFreetext());
        EXPECT_EQ(c.keyType, engine.getAsymmAlgorithm()) << c.policy;
        EXPECT_EQ(c.hash, engine.getHashAlgorithm()) << c.policy;
        // The buffer starts as unchanged so the failing case can show that the call left it alone;
        // 32 bytes hold the longest OID here, 21 characters plus the terminator.
        char oid[32] = "unchanged";
        EXPECT_EQ(std::string(c.oid) == "unchanged" ? -1 : 0, engine.getSignatureAlgorithmOID(oid));
        EXPECT_EQ(std::string(c.oid), std::string(oid)) << c.policy;
    }
}
