// Tokens made by openssl's time-stamp authority, checked by the client
// against data and against hashes; tokens signed over other contents.

#include "rfc3161/ctTSPRequest.h"
#include "rfc3161/tsaTestSupport.h"

#include <gtest/gtest.h>

namespace {

using qltoolkit::OctetArray;
using namespace tsatest;

OctetArray der(const std::string& s) { return structtest::bytes(s); }

std::string certDer(const std::string& pem)
{
    return run("openssl x509 -in " + pem + " -outform DER 2>/dev/null");
}

std::string digestOf(const std::string& data, const std::string& name, const Tsa& tsa)
{
    structtest::writeFile(tsa.file("dg"), data);
    return run("openssl dgst -" + name + " -binary " + tsa.file("dg"));
}

// openssl's tokens over each hash, with and without nonce, accuracy,
// ordering and TSA name, pass both checks, and the signer handed out is
// the authority's certificate.
TEST(TimeStampVerify, OpensslTokensVerifyAgainstDataAndHash)
{
    Tsa tsa;
    const std::string data = "the document that was stamped";
    const std::string tsaCert = certDer(dataPath("tsa.pem"));
    for (const char* digest : {"sha1", "sha256", "sha384", "sha512"}) {
        for (const char* section : {"full", "plain"}) {
            for (const char* nonce : {"", "-no_nonce"}) {
                SCOPED_TRACE(std::string(digest) + " " + section + " " + nonce);
                std::string token =
                    tsa.reply(tsa.query(data, digest, std::string("-cert ") + nonce), section, true);
                ASSERT_TRUE(tsa.verifies(token, data));
                OctetArray t = der(token), d = der(data);
                qltoolkit::ctTSPRequest client;
                ASSERT_EQ(0, client.VerifyTimeStampToken(d, t)) << client.peekDebugMsg();
                OctetArray signer;
                ASSERT_EQ(0, client.getSignedDataCert(client.getSignerCertIndex(), &signer));
                EXPECT_EQ(hex(tsaCert), qltoolkit::asntest::toHex(signer));
                long long seconds = 0;
                EXPECT_EQ(0, client.getGenTimeSeconds(&seconds));
                EXPECT_EQ(19u, static_cast<unsigned>(client.getGenTime().getOctetLength()));

                OctetArray h = der(digestOf(data, digest, tsa));
                qltoolkit::ctTSPRequest byHash;
                EXPECT_EQ(0, byHash.VerifyTimeStampTokenWithHash(h, t)) << byHash.peekDebugMsg();
            }
        }
    }
}

TEST(TimeStampVerify, OtherDataOrHashGives3811)
{
    Tsa tsa;
    const std::string data = "stamped bytes";
    OctetArray t = der(tsa.reply(tsa.query(data, "sha256", "-cert"), "full", true));
    std::string changed = data;
    changed[3] ^= 1;
    OctetArray c = der(changed);
    qltoolkit::ctTSPRequest a;
    EXPECT_EQ(3811, a.VerifyTimeStampToken(c, t));
    EXPECT_EQ(-1, a.getSignerCertIndex());
    EXPECT_EQ(0, a.getSignedDataCertCount());
    long long seconds = 0;
    EXPECT_EQ(1008, a.getGenTimeSeconds(&seconds));

    std::string hash = digestOf(data, "sha256", tsa);
    OctetArray shorter = der(hash.substr(0, 31));
    qltoolkit::ctTSPRequest b;
    EXPECT_EQ(3811, b.VerifyTimeStampTokenWithHash(shorter, t));
    OctetArray whole = der(hash);
    qltoolkit::ctTSPRequest e;
    EXPECT_EQ(0, e.VerifyTimeStampTokenWithHash(whole, t));
}

// The signer handed out is the certificate the SignerInfo names, not the
// first one carried: openssl sorts the root ahead of the authority here.
TEST(TimeStampVerify, SignerIsTheCertificateTheSignerInfoNames)
{
    Tsa tsa;
    const std::string data = "content";
    structtest::writeFile(tsa.file("token.der"), tsa.reply(tsa.query(data, "sha256", "-cert"), "full", true));
    run("openssl cms -verify -inform DER -in " + tsa.file("token.der") + " -noverify -binary -out " +
        tsa.file("tst") + " 2>/dev/null");
    OctetArray t = der(run("openssl cms -sign -binary -nodetach -outform DER -in " + tsa.file("tst") +
                           " -signer " + dataPath("tsa.pem") + " -inkey " + dataPath("tsa.key") +
                           " -certfile " + dataPath("root.pem") +
                           " -md sha256 -econtent_type 1.2.840.113549.1.9.16.1.4 2>/dev/null"));
    OctetArray d = der(data);
    qltoolkit::ctTSPRequest client;
    ASSERT_EQ(0, client.VerifyTimeStampToken(d, t)) << client.peekDebugMsg();
    ASSERT_EQ(2, client.getSignedDataCertCount());
    OctetArray first, signer;
    ASSERT_EQ(0, client.getSignedDataCert(0, &first));
    EXPECT_EQ(hex(certDer(dataPath("root.pem"))), qltoolkit::asntest::toHex(first));
    ASSERT_EQ(0, client.getSignedDataCert(client.getSignerCertIndex(), &signer));
    EXPECT_EQ(hex(certDer(dataPath("tsa.pem"))), qltoolkit::asntest::toHex(signer));
}

TEST(TimeStampVerify, ChangedSignatureGives3817)
{
    Tsa tsa;
    const std::string data = "signed bytes";
    std::string token = tsa.reply(tsa.query(data, "sha256", "-cert"), "full", true);
    // The signature is the last OCTET STRING of the token: its final byte.
    token[token.size() - 1] ^= 0x01;
    OctetArray t = der(token), d = der(data);
    qltoolkit::ctTSPRequest client;
    EXPECT_EQ(3817, client.VerifyTimeStampToken(d, t));
    EXPECT_EQ(-1, client.getSignerCertIndex());
}

// Tokens signed by the authority's key over contents that are not what
// they claim: a TSTInfo under id-data, and a TSTInfo whose imprint names
// a hash the toolkit does not offer.
TEST(TimeStampVerify, SignedContentOfWrongTypeOrUnknownHashFails)
{
    Tsa tsa;
    const std::string data = "content";
    // The TSTInfo out of the token with openssl's own reader.
    structtest::writeFile(tsa.file("token.der"), tsa.reply(tsa.query(data, "sha256", "-cert"), "full", true));
    std::string tst = run("openssl cms -verify -inform DER -in " + tsa.file("token.der") +
                          " -noverify -binary 2>/dev/null");
    ASSERT_GT(tst.size(), 50u);

    auto sign = [&](const std::string& content, const std::string& type) {
        structtest::writeFile(tsa.file("content"), content);
        return run("openssl cms -sign -binary -nodetach -outform DER -in " + tsa.file("content") +
                   " -signer " + dataPath("tsa.pem") + " -inkey " + dataPath("tsa.key") +
                   " -md sha256 -econtent_type " + type + " 2>/dev/null");
    };
    OctetArray d = der(data);
    OctetArray asData = der(sign(tst, "1.2.840.113549.1.7.1"));
    qltoolkit::ctTSPRequest a;
    EXPECT_EQ(3822, a.VerifyTimeStampToken(d, asData));
    OctetArray asTst = der(sign(tst, "1.2.840.113549.1.9.16.1.4"));
    qltoolkit::ctTSPRequest b;
    EXPECT_EQ(0, b.VerifyTimeStampToken(d, asTst)) << b.peekDebugMsg();

    // The SHA-256 OID 2.16.840.1.101.3.4.2.1 becomes 2.16.840.1.101.3.4.2.99.
    std::string sha256Oid = unhex("0609608648016503040201");
    size_t at = tst.find(sha256Oid);
    ASSERT_NE(std::string::npos, at);
    std::string unknown = tst;
    unknown[at + sha256Oid.size() - 1] = 99;
    OctetArray odd = der(sign(unknown, "1.2.840.113549.1.9.16.1.4"));
    qltoolkit::ctTSPRequest c;
    EXPECT_EQ(3429, c.VerifyTimeStampToken(d, odd));
}

} // namespace
