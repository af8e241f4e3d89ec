// PKCS#1 key structures on keys made by the openssl CLI.

#include "commonasn/structTestSupport.h"
#include "pkcs7/RSAPrivateKey.h"
#include "pkcs7/RSAPublicKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::toHex;

namespace {

struct OpensslKey {
    std::string privateDer, publicDer, modulusHex;
};

// A traditional (PKCS#1) key of the given size and prime count, its
// RSAPublicKey and the modulus as openssl prints it (lower-case here).
OpensslKey makeKey(int bits, int primes)
{
    // Each key is written in a temporary folder by the openssl command line, so these tests need
    // the openssl binary; with -traditional the DER is the PKCS#1 form.
    structtest::TempDir dir;
    std::string k = dir.path + "/k.pem";
    int st = 0;
    structtest::run("openssl genrsa -traditional -primes " + std::to_string(primes) + " -out " + k + " " +
                        std::to_string(bits) + " 2>/dev/null",
                    &st);
    EXPECT_EQ(0, st) << "openssl genrsa";
    OpensslKey key;
    key.privateDer = structtest::run("openssl rsa -in " + k + " -traditional -outform DER 2>/dev/null", &st);
    EXPECT_EQ(0, st);
    key.publicDer = structtest::run("openssl rsa -in " + k + " -RSAPublicKey_out -outform DER 2>/dev/null", &st);
    EXPECT_EQ(0, st);
    std::string m = structtest::run("openssl rsa -in " + k + " -noout -modulus 2>/dev/null", &st);
    EXPECT_EQ(0, st);
    // The modulus line is kept from the text after '=', with the newline removed and the digits
    // lower-cased to match toHex.
    m = m.substr(m.find('=') + 1);
    m.erase(std::remove(m.begin(), m.end(), '\n'), m.end());
    std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::tolower(c); });
    key.modulusHex = m;
    return key;
}

TEST(RSAKeyStructures, OpensslKeysGiveTheModulusWithItsLeadingZero)
{
    for (int bits : {1024, 2048}) {
        OpensslKey key = makeKey(bits, 2);
        OctetArray priv = structtest::bytes(key.privateDer);
        RSAPrivateKey sk;
        ASSERT_EQ(0, sk.doASNDecoding(priv)) << bits;
        // The top bit of a full-size modulus is set, so its INTEGER carries a leading 00: 1024
        // bits give 129 octets and 2048 bits give 257.
        EXPECT_EQ(bits / 8 + 1, sk.getModulus()->getOctetLength()) << bits;
        EXPECT_EQ("00" + key.modulusHex, toHex(*sk.getModulus()));
        EXPECT_EQ(0, sk.getVersion());
        EXPECT_EQ("010001", toHex(*sk.getPublicExponent()));
        // Encoding the decoded key must give back openssl's DER exactly.
        EXPECT_EQ(toHex(priv), toHex(*sk.doASNEncoding()));

        RSAPrivateKey viaConstructor(priv);
        EXPECT_EQ(toHex(*sk.getCoefficient()), toHex(*viaConstructor.getCoefficient()));

        OctetArray pub = structtest::bytes(key.publicDer);
        RSAPublicKey pk;
        ASSERT_EQ(0, pk.doASNDecoding(pub));
        EXPECT_EQ("00" + key.modulusHex, toHex(*pk.getModulus()));
        EXPECT_EQ("010001", toHex(*pk.getPublicExponent()));
        EXPECT_EQ(toHex(pub), toHex(*pk.doASNEncoding()));
    }
}

TEST(RSAKeyStructures, WrongShapesAreRefusedWithTheirCodes)
{
    // A three-prime key carries otherPrimeInfos: ten elements.
    OpensslKey three = makeKey(2048, 3);
    OctetArray multi = structtest::bytes(three.privateDer);
    RSAPrivateKey sk;
    // The count check runs before any member is read, so the modulus is still empty after this
    // failure.
    EXPECT_EQ(3114, sk.doASNDecoding(multi));
    ASSERT_NE(nullptr, sk.peekDebugMsg());
    EXPECT_NE(nullptr, strstr(sk.peekDebugMsg(), "Wrong ASNSequebce Conut"));
    EXPECT_EQ(0, sk.getModulus()->getOctetLength());

    struct Case {
        const char* der;
        bool isPrivate;
        int rc;
    };
    // In the private cases, eight elements and an empty SEQUENCE fail the nine-element count, and
    // in the third case the fifth element is an OCTET STRING, so 3113 comes back after four
    // INTEGERs were read. In the public cases, three elements fail the count of two, and a NULL is
    // not a SEQUENCE at all.
    const Case cases[] = {
        {"3018020100020101020101020101020101020101020101020101", true, 3114},   // eight INTEGERs
        {"3000", true, 3114},
        {"301b020100020105020103020107040102020103020101020101020101", true, 3113},   // fifth is OCTET STRING
        {"3009020105020103020101", false, 3114},   // three INTEGERs
        {"3000", false, 3114},
        {"0500", false, 3113},
    };
    for (const auto& c : cases) {
        OctetArray der = fromHex(c.der);
        if (c.isPrivate) {
            RSAPrivateKey k;
            EXPECT_EQ(c.rc, k.doASNDecoding(der)) << c.der;
            if (c.rc == 3113) {
                // The members before the failing one keep what they read.
                EXPECT_EQ("05", toHex(*k.getModulus()));
                EXPECT_EQ("07", toHex(*k.getPrivateExponent()));
                EXPECT_EQ(0, k.getPrime1()->getOctetLength());
            }
        } else {
            RSAPublicKey k;
            EXPECT_EQ(c.rc, k.doASNDecoding(der)) << c.der;
            if (c.rc == 3114) {
                EXPECT_NE(nullptr, strstr(k.peekDebugMsg(), "Err get Count"));
            }
        }
    }
}

TEST(RSAKeyStructures, SettersAndEncoding)
{
    RSAPublicKey pk;
    // An unset public key still encodes two INTEGERs of 02 00 each. setModulus(128) adds a 00
    // because 0x80 has its top bit set, giving 02 02 00 80.
    EXPECT_EQ("300402000200", toHex(*pk.doASNEncoding()));   // never set: 02 00 each
    pk.setModulus(128);
    pk.setPublicExponent(65537);
    EXPECT_EQ("3009020200800203010001", toHex(*pk.doASNEncoding()));
    pk.setModulus(0);
    EXPECT_EQ("00", toHex(*pk.getModulus()));
    OctetArray empty;
    // An empty buffer is refused with 1008, and the exponent keeps 010001.
    EXPECT_EQ(1008, pk.setPublicExponent(empty));
    EXPECT_EQ("010001", toHex(*pk.getPublicExponent()));
    OctetArray high = fromHex("80");
    ASSERT_EQ(0, pk.setModulus(high));
    // Bytes given as an array are written as they are, with no 00 added in front of 0x80.
    EXPECT_EQ("3008020180" "0203010001", toHex(*pk.doASNEncoding()));   // kept as given

    RSAPrivateKey sk;
    sk.setVersion(0);
    OctetArray one = fromHex("01");
    sk.setModulus(one);
    // Nine INTEGERs: version 02 01 00, modulus 02 01 01 and seven unset 02 00 each, so 3 + 3 + 14
    // = 20 octets, hence 30 14.
    EXPECT_EQ("3014020100020101" + std::string("0200") + "0200" "0200" "0200" "0200" "0200" "0200",
              toHex(*sk.doASNEncoding()));
}

} // namespace
