// The key-file structures against hand-made DER (checked with `openssl
// asn1parse` where the builder writes), and the VID round trip.

#include "commonasn/structTestSupport.h"
#include "pkcs58/PrivateKeyStructures.h"
#include "pkcs8/VID.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::toHex;

namespace {

const std::string kInt0 = "020100";
const std::string kRsaAlg = "300d06092a864886f70d0101010500";
const std::string kKey = "04033001ff";           // OCTET STRING { 30 01 ff }
const std::string kSalt = "04080102030405060708";
const std::string kCount = "02020800";
const std::string kHmacSha256 = "300c06082a864886f70d02090500";

template <class T>
struct Decoded {
    int rc;
    std::string reencoded;
    bool traced;
};

template <class T>
Decoded<T> decode(const std::string& hex, T& obj)
{
    OctetArray in = fromHex(hex);
    // The re-encoding is made only after a successful decode, so a failing case carries an empty
    // string and its sameOut must be false.
    int rc = obj.doASNDecoding(in);
    return {rc, rc == 0 ? toHex(obj.doASNEncoding()) : "", obj.peekDebugMsg() != nullptr};
}

TEST(KeyFileStructures, DecodersCountAndTypeTheirElements)
{
    struct Case {
        const char* what;
        std::string der;
        int rc;
        bool sameOut;  // the encoding gives the input back
    };
    // Three elements of 3, 15 and 5 bytes make 23 content bytes, the 0x17 written after each 30
    // below; the 4-byte [0] element makes 27 (0x1b).
    const std::string pki3 = kInt0 + kRsaAlg + kKey;
    // In each DER the byte after 30 is a short-form content length, so adding or dropping an
    // element means recounting it: two elements are 3+15=18 (0x12), five are 27+2=29 (0x1d).
    const Case pkiCases[] = {
        {"three elements", "30" "17" + pki3, 0, true},
        {"attributes", "30" "1b" + pki3 + "a0020500", 0, true},
        {"fourth element of another tag is kept", "30" "1b" + pki3 + "31020500", 0, true},
        {"two elements", "30" "12" + kInt0 + kRsaAlg, 3114, false},
        {"five elements", "30" "1d" + pki3 + "a0020500" "0500", 3114, false},
        {"version not INTEGER", "30" "17" "040100" + kRsaAlg + kKey, 3107, false},
        {"key not OCTET STRING", "30" "17" + kInt0 + kRsaAlg + "03033001ff", 3107, false},
        {"not a SEQUENCE", "0500", 3107, false},
    };
    for (const auto& c : pkiCases) {
        PrivateKeyInfo info;
        auto d = decode(c.der, info);
        EXPECT_EQ(c.rc, d.rc) << c.what;
        if (c.sameOut) {
            EXPECT_EQ(c.der, d.reencoded) << c.what;
        }
        // Only the count failure is checked for its trace text; 3107 cases just compare the code.
        if (c.rc == 3114) {
            EXPECT_NE(nullptr, strstr(info.peekDebugMsg(), "Wrong asnSequence count"));
        }
    }
    // A three-element decode holds no attributes, and the key getter gives the bytes inside the
    // OCTET STRING rather than the OCTET STRING itself.
    PrivateKeyInfo three;
    decode("30" "17" + pki3, three);
    EXPECT_EQ(0, three.getAttributes().getOctetLength());
    EXPECT_EQ("3001ff", toHex(three.getPrivateKey()));

    // Salt (10 bytes) and count (4) make 14 (0x0e); keyLength adds 3 (0x11) and the 14-byte prf
    // brings 0x1f; prf alone is 28 (0x1c) but fails, because its third element is read as an
    // INTEGER keyLength.
    const Case kdfCases[] = {
        {"salt and count", "30" "0e" + kSalt + kCount, 0, true},
        {"with keyLength", "30" "11" + kSalt + kCount + "020110", 0, true},
        {"keyLength and prf", "30" "1f" + kSalt + kCount + "020110" + kHmacSha256, 0, true},
        {"prf without keyLength", "30" "1c" + kSalt + kCount + kHmacSha256, 3107, false},
        {"one element", "30" "0a" + kSalt, -1, false},
        {"five elements", "30" "21" + kSalt + kCount + "020110" + kHmacSha256 + "0500", -1, false},
        {"salt not OCTET STRING", "30" "0e" "03080102030405060708" + kCount, 3107, false},
    };
    for (const auto& c : kdfCases) {
        PBKDF2_params p;
        auto d = decode(c.der, p);
        EXPECT_EQ(c.rc, d.rc) << c.what;
        if (c.sameOut) {
            EXPECT_EQ(c.der, d.reencoded) << c.what;
        }
        // The count check returns -1 before any element is read and leaves no trace line.
        if (c.rc == -1) {
            EXPECT_FALSE(d.traced) << c.what;
        }
    }
    // The same object is decoded twice so that the second, shorter input shows both presence flags
    // are cleared rather than kept from the first.
    PBKDF2_params both;
    decode("30" "1f" + kSalt + kCount + "020110" + kHmacSha256, both);
    EXPECT_TRUE(both.getKeyLengthPresent());
    EXPECT_TRUE(both.getPrfPresent());
    EXPECT_EQ(16, both.getKeyLength());
    decode("30" "0e" + kSalt + kCount, both);
    EXPECT_FALSE(both.getKeyLengthPresent());
    EXPECT_FALSE(both.getPrfPresent());
    // The count INTEGER 02 02 08 00 holds 0x0800 = 2048.
    EXPECT_EQ(2048, both.getIterationCountInt());

    // An AlgorithmIdentifier of 27 bytes whose parameters are the 14-byte salt-and-count SEQUENCE;
    // seedAlg is 28 bytes with a 16-byte OCTET STRING parameter, so PBES2-params totals 29+30=59
    // (0x3b).
    const std::string pbkdf2Alg = "301b06092a864886f70d01050c300e" + kSalt + kCount;
    const std::string seedAlg = "301c06082a831a8c9a440104" "0410" "000102030405060708090a0b0c0d0e0f";
    // PBES2-params and PBEParameter refuse a wrong element count with 3107, not 3114, and
    // EncryptedPrivateKeyInfo accepts a third element without keeping it, so that case is not
    // expected to re-encode to its input.
    const Case otherCases[] = {
        {"PBES2-params", "30" "3b" + pbkdf2Alg + seedAlg, 0, true},
        {"PBES2-params of one element", "30" "1d" + pbkdf2Alg, 3107, false},
        {"PBES2-params of three elements", "30" "3d" + pbkdf2Alg + seedAlg + "0500", 3107, false},
        {"PBEParameter", "30" "0e" + kSalt + kCount, 0, true},
        {"PBEParameter of three elements", "30" "10" + kSalt + kCount + "0500", 3107, false},
        {"EncryptedPrivateKeyInfo", "30" "21" + seedAlg + "040100", 0, true},
        {"EncryptedPrivateKeyInfo, extra element ignored", "30" "23" + seedAlg + "040100" "0500", 0, false},
        {"EncryptedPrivateKeyInfo without data", "30" "1e" + seedAlg, 3107, false},
    };
    for (const auto& c : otherCases) {
        int rc;
        std::string out;
        // A case's name prefix picks the type to decode it as, anything not starting with PBES2 or
        // PBEParameter goes to EncryptedPrivateKeyInfo, so renaming a case changes what it tests.
        if (std::string(c.what).rfind("PBES2", 0) == 0) {
            PBES2_params p;
            auto d = decode(c.der, p);
            rc = d.rc;
            out = d.reencoded;
            if (rc == 0) {
                EXPECT_STREQ("1.2.410.200004.1.4", p.getEncryptionScheme_Algorithm());
            }
        } else if (std::string(c.what).rfind("PBEParameter", 0) == 0) {
            PBEParameter p;
            auto d = decode(c.der, p);
            rc = d.rc;
            out = d.reencoded;
        } else {
            EncryptedPrivateKeyInfo p;
            auto d = decode(c.der, p);
            rc = d.rc;
            out = d.reencoded;
        }
        EXPECT_EQ(c.rc, rc) << c.what;
        if (c.sameOut) {
            EXPECT_EQ(c.der, out) << c.what;
        }
    }
}

TEST(KeyFileStructures, BuilderWrapsKeysAsOpensslReadsThem)
{
    OctetArray key = fromHex("3001ff");
    CtPrivateKeyInfo builder;
    // EC under P-224, no random: no attributes.
    EXPECT_EQ("301a020100301006072a8648ce3d020106052b81040021" "04033001ff",
              toHex(builder.MakePrivateKeyInfo("1.3.132.0.33", key, nullptr, 0)));
    // RSA with a 16-byte random: one identity-check attribute under [0].
    unsigned char random[16];
    for (int i = 0; i < 16; ++i)
        random[i] = static_cast<unsigned char>(i + 1);
    std::string der = toHex(builder.MakePrivateKeyInfo("1.2.840.113549.1.1.1", key, random, 16));
    // The process id keeps concurrent test runs from sharing one temporary file.
    std::string path = "/tmp/qlt_pki_" + std::to_string(getpid()) + ".der";
    structtest::writeFile(path, structtest::str(fromHex(der)));
    int status = 0;
    // The dump is only searched for text, so a successful parse and the three markers below are
    // all that is required of OpenSSL's reading.
    std::string dump = structtest::run("openssl asn1parse -inform DER -in " + path, &status);
    unlink(path.c_str());
    ASSERT_EQ(0, status) << dump;
    EXPECT_NE(std::string::npos, dump.find("cont [ 0 ]")) << dump;
    EXPECT_NE(std::string::npos, dump.find("1.2.410.200004.10.1.1.3")) << dump;
    // 16 random bytes plus the BIT STRING's leading unused-bits byte give the length 17.
    EXPECT_NE(std::string::npos, dump.find("l=  17 prim: BIT STRING")) << dump;
    // 03 11 00 is the BIT STRING tag, length 17 and zero unused bits, followed by the random bytes
    // 1 to 16 unchanged.
    EXPECT_NE(std::string::npos, der.find("0311000102030405060708090a0b0c0d0e0f10")) << der;

    // The first element is INTEGER 0 in rsa and INTEGER 1 in ec; junk is not a SEQUENCE, so its
    // result must be neither value.
    OctetArray rsa = fromHex("3006020100020101");
    OctetArray ec = fromHex("3006020101040101");
    OctetArray junk = fromHex("0500");
    EXPECT_EQ(0, builder.GetPriKeyAlgoInfo(rsa));
    EXPECT_EQ(1, builder.GetPriKeyAlgoInfo(ec));
    EXPECT_NE(0, builder.GetPriKeyAlgoInfo(junk));
    EXPECT_NE(1, builder.GetPriKeyAlgoInfo(junk));
}

TEST(KeyFileStructures, EcCurveComesFromParametersElseFromTheLengthOfD)
{
    struct Case {
        std::string der;
        const char* curve;
    };
    // Builds SEQUENCE { INTEGER 1, OCTET STRING of dLen 0x11 bytes, rest } with one-byte lengths,
    // so the body must stay under 128 bytes; the largest here, a 66-byte d, makes 3+2+66=71.
    auto key = [](int dLen, const std::string& rest) {
        std::string d(static_cast<size_t>(dLen) * 2, '1');
        char head[16];
        snprintf(head, sizeof head, "04%02x", dLen);
        std::string body = "020101" + std::string(head) + d + rest;
        char seq[16];
        snprintf(seq, sizeof seq, "30%02x", static_cast<int>(body.size() / 2));
        return std::string(seq) + body;
    };
    // 31 bytes still fall within the P-256 bound of 32, while 66 is beyond 48 and gets the
    // default; a [0] curve overrides any length.
    const Case cases[] = {
        {key(28, ""), "1.3.132.0.33"},
        {key(32, ""), "1.2.840.10045.3.1.7"},
        {key(31, ""), "1.2.840.10045.3.1.7"},
        {key(48, ""), "1.3.132.0.34"},
        {key(66, ""), "1.3.132.0.33"},
        {key(32, "a00706052b81040022"), "1.3.132.0.34"},        // [0] wins over the length
        {key(28, "a00a06082a8648ce3d030107"), "1.2.840.10045.3.1.7"},
        {"0500", "1.3.132.0.33"},
    };
    for (const auto& c : cases) {
        OctetArray der = fromHex(c.der);
        EXPECT_EQ(c.curve, CtPrivateKeyInfo::CurveOfEcPrivateKey(der)) << c.der;
    }
}

TEST(KeyFileStructures, VidRoundTripsRandomValues)
{
    // A fixed seed makes the 50 random identities the same on every run.
    std::mt19937 rng(20);
    const char* hashes[] = {"1.3.14.3.2.26", "2.16.840.1.101.3.4.2.1", "1.2.410.200004.1.2"};
    for (int i = 0; i < 50; ++i) {
        std::string id;
        // Identity lengths run from 1 to 300 bytes, and each byte is the low byte of one generator
        // draw.
        int n = 1 + static_cast<int>(rng() % 300);
        for (int j = 0; j < n; ++j)
            id += static_cast<char>(rng());
        VID vid;
        vid.setHashAlg(hashes[i % 3], nullptr);
        OctetArray value = structtest::bytes(id);
        vid.setVirtualID(value);
        // The encoding is copied out before the second object decodes and re-encodes it.
        OctetArray der(vid.doASNEncoding());
        VID back;
        ASSERT_EQ(0, back.doASNDecoding(der));
        EXPECT_STREQ(hashes[i % 3], back.getHashAlg());
        EXPECT_EQ(toHex(value), toHex(back.getVirtualID()));
        // Re-encoding the decoded VID must give back the exact bytes, not just equal fields.
        EXPECT_EQ(toHex(der), toHex(back.doASNEncoding()));
    }
}

} // namespace
