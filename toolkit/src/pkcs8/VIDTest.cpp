// VID and HashContent against hand-made DER.

#include "commonasn/structTestSupport.h"
#include "pkcs8/HashContent.h"
#include "pkcs8/VID.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::toHex;

namespace {

// The AlgorithmIdentifier the encoder produces for the SHA-256 OID with null parameters, as the
// getotHashAlg check below confirms; it is 15 bytes long (30 0d plus 13).
const std::string kSha256 = "300d06096086480165030402010500";
// 64 hex characters, a 32-byte digest made of 0xCC bytes.
const std::string kDigest(64, 'c');

TEST(VID, EncodesAndDecodesTheVirtualIdUnderExplicitZero)
{
    // 0x33 = 51 content bytes: 15 for the algorithm, 2 for a0 22, and 34 inside it (04 20 plus the
    // 32 digest bytes).
    const std::string der = "3033" + kSha256 + "a0220420" + kDigest;
    VID built;
    built.setHashAlg("2.16.840.1.101.3.4.2.1", nullptr);
    OctetArray digest = fromHex(kDigest);
    built.setVirtualID(digest);
    EXPECT_EQ(der, toHex(built.doASNEncoding()));
    EXPECT_EQ(kSha256, toHex(built.getotHashAlg()));

    VID read;
    OctetArray in = fromHex(der);
    ASSERT_EQ(0, read.doASNDecoding(in));
    EXPECT_STREQ("2.16.840.1.101.3.4.2.1", read.getHashAlg());
    EXPECT_EQ(kDigest, toHex(read.getVirtualID()));
    EXPECT_EQ(der, toHex(read.doASNEncoding()));

    struct Case {
        std::string der;
        int rc;
    };
    // The lengths follow the same sum. 0x35 adds a NULL as a third element, and the last case
    // shows that a two-byte virtual ID is accepted, so its length is not fixed.
    const Case cases[] = {
        {"3035" + kSha256 + "a0220420" + kDigest + "0500", 3114},     // three elements
        {"3011" + kSha256 + "0400", 3107},                            // no [0] tag
        {"3002" "0500", 3114},
        {"3016" + kSha256 + "a0050203010203", 3107},                 // [0] holding an INTEGER
        {"0500", 3107},
        {"3015" + kSha256 + "a004" "0402aabb", 0},
    };
    for (const auto& c : cases) {
        VID v;
        OctetArray bad = fromHex(c.der);
        EXPECT_EQ(c.rc, v.doASNDecoding(bad)) << c.der;
    }
    // The count failure leaves its trace text readable through peekDebugMsg.
    VID counted;
    OctetArray three = fromHex(cases[0].der);
    counted.doASNDecoding(three);
    EXPECT_NE(nullptr, strstr(counted.peekDebugMsg(), "Wrong asnSequence count"));
}

TEST(HashContent, EncodesTheIdentifierAndRandomValue)
{
    const std::string idn = "8001011234567";
    const std::string random(40, '5');
    std::string idnHex = toHex(reinterpret_cast<const unsigned char*>(idn.data()), 13);
    // 0x26 = 38: 15 for the PrintableString (13 0d and 13 characters) and 23 for the BIT STRING,
    // whose 21 content bytes are the unused-bits byte 00 and 20 random bytes.
    const std::string der = "3026130d" + idnHex + "031500" + random;
    HashContent built;
    built.setIdn(idn.c_str());
    OctetArray r = fromHex(random);
    built.setRandomNum(r);
    EXPECT_EQ(der, toHex(built.doASNEncoding()));

    HashContent read;
    OctetArray in = fromHex(der);
    ASSERT_EQ(0, read.doASNDecoding(in));
    EXPECT_STREQ(idn.c_str(), read.getIdn());
    EXPECT_EQ(random, toHex(read.getRandomNum()));

    // Unlike VID, HashContent also uses 3107 for a wrong element count.
    for (const std::string& bad : {"3026031500" + random + "130d" + idnHex,   // reversed
                                   "300f130d" + idnHex,                        // one element
                                   "3028130d" + idnHex + "031500" + random + "0500",
                                   std::string("0500")}) {
        HashContent h;
        OctetArray b = fromHex(bad);
        EXPECT_EQ(3107, h.doASNDecoding(b)) << bad;
    }
}

} // namespace
