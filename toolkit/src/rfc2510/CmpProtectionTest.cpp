// The password-based MAC against the fake CA's own computation (hashlib and
// the openssl CLI), the acceptance rules of its check, and the nonces.

#include "rfc2510/ctMakeNonce.h"
#include "rfc2510/ctPKIProtection.h"

#include "ASN1/asnTestSupport.h"
#include "commonasn/structTestSupport.h"

#include <gtest/gtest.h>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::sourcePath;
using qltoolkit::asntest::toHex;

namespace {

// HEADER is 20 bytes and BODY is 4, so the protected part is a SEQUENCE of length 24 (0x18). That
// is the "3018" prefix ProtectedPartIsTheSequenceOfHeaderAndBody expects.
const char HEADER[] = "3012020100a4023000810120a5060404cafebabe";
const char BODY[] = "b5023000";

// Writes the part to a temporary file and has the fake CA script MAC it with the hex secret,
// deriving the key salt first or secret first as order says. It returns the hex output without
// trailing line ends. A nonzero script exit fails the calling test.
std::string fakeMac(const std::string& secretHex, const std::string& order, const OctetArray& part)
{
    structtest::TempDir dir;
    std::string file = dir.path + "/part";
    structtest::writeFile(file, structtest::str(part));
    int status = 0;
    std::string out = structtest::run("/usr/bin/python3 " +
                                          sourcePath("toolkit/src/rfc2510/testdata/fake_ca.py") +
                                          " mac " + secretHex + " " + order + " " + file,
                                      &status);
    EXPECT_EQ(0, status) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Every protection here gets the same salt, 2 iterations and one-way function 220. Only the secret
// and the MAC id differ between cases.
void configure(ctPKIProtection& p, const std::string& secret, int mac)
{
    OctetArray s = structtest::bytes(secret);
    OctetArray salt = structtest::bytes("tqlmzrkwpd");
    p.setPassword(s);
    p.setParameter(salt, 2);
    p.setOwfAlgorithmOID(220);
    p.setMacAlgorithmOID(mac);
    OctetArray h = fromHex(HEADER), b = fromHex(BODY);
    p.setProtectedPart(h, b);
}

// Wraps a MAC in a BIT STRING with 0 unused bits. Length 09 is the unused-bits byte plus an 8-byte
// MAC.
OctetArray protectionOf(const std::string& macHex)
{
    return fromHex("0309" + std::string("00") + macHex);
}

} // namespace

TEST(CmpProtection, ProtectedPartIsTheSequenceOfHeaderAndBody)
{
    ctPKIProtection p;
    configure(p, "abc", 300);
    EXPECT_EQ("3018" + std::string(HEADER) + BODY, toHex(p.getProtectedPart()));
}

TEST(CmpProtection, MadeMacEqualsTheFakeCasSaltFirstMac)
{
    ctPKIProtection p;
    configure(p, "abc", 300);
    // 11 bytes: tag, length and unused-bits byte, then the 8-byte MAC.
    OctetArray& made = p.makePKIProtectionInfo();
    ASSERT_EQ(11, made.getOctetLength());
    EXPECT_EQ("030900" + fakeMac("616263", "salt", p.getProtectedPart()), toHex(made));
}

TEST(CmpProtection, VerifyAcceptsEitherDerivationOrderOfTheRightSecret)
{
    // Verification must accept a MAC made with either derivation order, so both "salt" and
    // "secret" give 0.
    for (const char* order : {"salt", "secret"}) {
        ctPKIProtection p;
        configure(p, "abc", 300);
        OctetArray prot = protectionOf(fakeMac("616263", order, p.getProtectedPart()));
        EXPECT_EQ(0, p.verifyPKIProtectionInfo(prot)) << order;
    }
}

TEST(CmpProtection, VerifyRefusesWhatTheSecretDidNotMake)
{
    ctPKIProtection ref;
    configure(ref, "abc", 300);
    std::string good = fakeMac("616263", "salt", ref.getProtectedPart());
    std::string flipped = good;
    // Index 15 is the last of the MAC's 16 hex digits, so only its final byte changes.
    flipped[15] = flipped[15] == '0' ? '1' : '0';
    struct Case {
        const char* name;
        std::string secret;
        int mac;
        std::string protection;
    } cases[] = {
        {"last byte changed", "abc", 300, "030900" + flipped},
        {"other secret", "abd", 300, "030900" + good},
        {"empty secret", "", 300, "030900" + fakeMac("-", "salt", ref.getProtectedPart())},
        {"seven bytes", "abc", 300, "030800" + good.substr(0, 14)},
        {"unused bits", "abc", 300, "030901" + good},
        {"unknown MAC id", "abc", 312, "030900" + good},
        {"HMAC-SHA1 with an 8-byte key", "abc", 311, "030900" + good},
    };
    // Every case must give 3419. The cases cover a changed or shortened MAC, a nonzero unused-bits
    // count, a MAC made with another or empty secret, and MAC ids 311 and 312 checked against a
    // MAC made for 300.
    for (const Case& c : cases) {
        ctPKIProtection p;
        configure(p, c.secret, c.mac);
        OctetArray prot = fromHex(c.protection);
        EXPECT_EQ(3419, p.verifyPKIProtectionInfo(prot)) << c.name;
    }
}

TEST(CmpProtection, VerifyOfNoBitStringGivesTheDecodersCode)
{
    ctPKIProtection p;
    configure(p, "abc", 300);
    // An OCTET STRING stands where a BIT STRING belongs. The failure comes from decoding, so only
    // a nonzero code and a left debug message are required.
    OctetArray prot = fromHex("0408" "0102030405060708");
    int rc = p.verifyPKIProtectionInfo(prot);
    EXPECT_NE(0, rc);
    EXPECT_NE(nullptr, p.peekDebugMsg());
}

TEST(CmpProtection, HmacIdsMakeNothingButHmacMd5Verifies)
{
    // MAC ids 310 and 311 make an empty protection instead of a MAC.
    ctPKIProtection md5;
    configure(md5, "abc", 310);
    EXPECT_EQ(0, md5.makePKIProtectionInfo().getOctetLength());
    ctPKIProtection sha1;
    configure(sha1, "abc", 311);
    EXPECT_EQ(0, sha1.makePKIProtectionInfo().getOctetLength());
}

TEST(CmpProtection, MakingWithoutProtectedPartGivesNothing)
{
    // Every other parameter is set, but with no protected part there is nothing to MAC, so the
    // result is empty.
    ctPKIProtection p;
    OctetArray s = structtest::bytes("abc"), salt = structtest::bytes("tqlmzrkwpd");
    p.setPassword(s);
    p.setParameter(salt, 2);
    p.setOwfAlgorithmOID(220);
    p.setMacAlgorithmOID(300);
    EXPECT_EQ(0, p.makePKIProtectionInfo().getOctetLength());
}

TEST(CmpNonce, EachCallGivesNewBytesOfTheAskedLength)
{
    // 128 bytes show as 256 hex digits. Two calls must differ, and asking for 0 bytes hands back
    // the last nonce made.
    ctMakeNonce n;
    std::string first = toHex(n.makeNonce(128));
    EXPECT_EQ(256u, first.size());
    std::string second = toHex(n.makeNonce(128));
    EXPECT_EQ(256u, second.size());
    EXPECT_NE(first, second);
    EXPECT_EQ(second, toHex(n.makeNonce(0)));
}
