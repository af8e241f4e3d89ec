#include "commonasn/Attribute.h"
#include "commonasn/AttributeTypeAndValue.h"
#include "commonasn/Attributes.h"
#include "commonasn/ContentInfo.h"
#include "commonasn/DigestInfo.h"
#include "commonasn/structTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::toHex;

namespace {

struct AlgCase {
    const char* in;
    int rc;
    const char* out;      // encoding after decoding; null when rc != 0
    const char* params;   // getParameters()
};

// Encodings of RFC 5754 / RFC 5758 / RFC 5480 identifiers.
TEST(AlgorithmIdentifier, DecodesAndEncodesParametersAsTheProfilesWriteThem)
{
    const AlgCase cases[] = {
        // sha256WithRSAEncryption, NULL present: kept
        {"300d06092a864886f70d01010b0500", 0, "300d06092a864886f70d01010b0500", "0500"},
        // the same without parameters: NULL added
        {"300b06092a864886f70d01010b", 0, "300d06092a864886f70d01010b0500", "0500"},
        // ecdsa-with-SHA256 and -SHA1: written without parameters
        {"300a06082a8648ce3d040302", 0, "300a06082a8648ce3d040302", "0500"},
        {"300906072a8648ce3d0401", 0, "300906072a8648ce3d0401", "0500"},
        // ecdsa-with-SHA384: NULL added like any algorithm
        {"300a06082a8648ce3d040303", 0, "300c06082a8648ce3d0403030500", "0500"},
        // id-ecPublicKey on P-256: the curve OID is the parameter
        {"301306072a8648ce3d020106082a8648ce3d030107", 0, "301306072a8648ce3d020106082a8648ce3d030107",
         "06082a8648ce3d030107"},
        // no element, no OID, not a SEQUENCE
        {"3000", 3107, nullptr, nullptr},
        {"30030201ff", 3107, nullptr, nullptr},
        {"0500", 3107, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        AlgorithmIdentifier a;
        OctetArray in = fromHex(c.in);
        ASSERT_EQ(c.rc, a.doASNDecoding(in)) << c.in;
        if (c.rc != 0) {
            EXPECT_NE(nullptr, a.peekDebugMsg()) << c.in;
            continue;
        }
        EXPECT_EQ(c.params, toHex(a.getParameters())) << c.in;
        EXPECT_EQ(c.out, toHex(a.doASNEncoding())) << c.in;
    }
}

// The DigestInfo prefix of SHA-256 from RFC 8017 section 9.2, note 1.
TEST(DigestInfo, EncodesThePkcs1BlockAndRefusesOtherShapes)
{
    DigestInfo d;
    d.setDigestAlgorithm("2.16.840.1.101.3.4.2.1");
    OctetArray digest = fromHex(std::string(64, 'a'));
    d.setDigest(digest);
    std::string want = "3031300d060960864801650304020105000420" + std::string(64, 'a');
    EXPECT_EQ(want, toHex(d.doASNEncoding()));

    DigestInfo back;
    OctetArray der = fromHex(want);
    ASSERT_EQ(0, back.doASNDecoding(der));
    EXPECT_STREQ("2.16.840.1.101.3.4.2.1", back.getDigestAlgorithm());
    EXPECT_EQ(std::string(64, 'a'), toHex(back.getDigest()));

    for (const char* bad : {"300f300d06096086480165030402010500",                    // one element
                            "3016300d0609608648016503040201050004020102020100",      // three elements
                            "3013300d0609608648016503040201050002020102",            // INTEGER digest
                            "3013300d0609608648016503040201050080020102"}) {         // tagged digest
        DigestInfo x;
        OctetArray in = fromHex(bad);
        EXPECT_EQ(3107, x.doASNDecoding(in)) << bad;
    }
}

TEST(ContentInfo, KeepsTheInnerTlvByContentType)
{
    struct Case {
        const char* in;
        int rc;
        bool present;
        const char* type;
        const char* content;
        const char* reencoded;
    };
    const Case cases[] = {
        // id-data: the OCTET STRING TLV, [0] restored on encoding
        {"301306092a864886f70d010701a006040464617461", 0, true, "1.2.840.113549.1.7.1", "040464617461",
         "301306092a864886f70d010701a006040464617461"},
        // signedData under [0]: the inner SEQUENCE
        {"301206092a864886f70d010702a0053003020101", 0, true, "1.2.840.113549.1.7.2", "3003020101",
         "301206092a864886f70d010702a0053003020101"},
        // signedData under [1]: present, no content
        {"301206092a864886f70d010702a1053003020101", 0, true, "1.2.840.113549.1.7.2", "", nullptr},
        // type only
        {"300b06092a864886f70d010702", 0, false, "1.2.840.113549.1.7.2", "", "300b06092a864886f70d010702"},
        // a bare SignedData (three elements): kept whole, no type
        {"3009020101310030000500", 0, true, "", "3009020101310030000500", nullptr},
        // unknown type with content: refused; without content: read
        {"300a06032b0601a003040100", 3109, false, nullptr, nullptr, nullptr},
        {"300506032b0601", 0, false, "1.3.6.1", "", nullptr},
        // a one-element SEQUENCE of no OID, and an id-data content that is no OCTET STRING
        {"3003020100", 3107, false, nullptr, nullptr, nullptr},
        {"301206092a864886f70d010701a0050203010203", 3107, true, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        ContentInfo ci;
        OctetArray in = fromHex(c.in);
        ASSERT_EQ(c.rc, ci.doASNDecoding(in)) << c.in;
        if (c.rc != 0)
            continue;
        EXPECT_EQ(c.present, ci.getContentPresent()) << c.in;
        EXPECT_STREQ(c.type, ci.getContentType()) << c.in;
        EXPECT_EQ(c.content, toHex(ci.getContent())) << c.in;
        if (c.reencoded) {
            EXPECT_EQ(c.reencoded, toHex(ci.doASNEncoding())) << c.in;
        }
    }
    ContentInfo data;
    OctetArray in = fromHex("301506092a864886f70d010701a0080406646174610000");
    ASSERT_EQ(0, data.doASNDecoding(in));
    EXPECT_EQ("301506092a864886f70d010701a0080406646174610000", toHex(data.doASNEncoding()));
}

TEST(Attribute, TaggingAndTheRequiredSecondElement)
{
    Attribute a;
    a.setType("1.2.840.113549.1.9.3");
    OctetArray values = fromHex("310b06092a864886f70d010701");
    a.setValue(values);
    std::string untagged = toHex(a.doASNEncoding());
    EXPECT_EQ("301806092a864886f70d010903310b06092a864886f70d010701", untagged);
    a.setTagedType(1, 0);
    EXPECT_EQ("a0" + untagged.substr(2), toHex(a.doASNEncoding()));
    a.setTagedType(2, 1);
    EXPECT_EQ("a11a" + untagged, toHex(a.doASNEncoding()));

    // One element: the type OID must not be taken as the values too.
    OctetArray lone = fromHex("300b06092a864886f70d010903");
    Attribute one;
    EXPECT_EQ(3107, one.doASNDecoding(lone));
    EXPECT_EQ(0, one.getValue().getOctetLength());
    AttributeTypeAndValue atv;
    EXPECT_EQ(3107, atv.doASNDecoding(lone));
    EXPECT_EQ(0, atv.getValue().getOctetLength());

    OctetArray pair = fromHex("300906035504030c024b52");
    AttributeTypeAndValue ok;
    ASSERT_EQ(0, ok.doASNDecoding(pair));
    EXPECT_STREQ("2.5.4.3", ok.getType());
    EXPECT_EQ("0c024b52", toHex(ok.getValue()));
    EXPECT_EQ("300906035504030c024b52", toHex(ok.doASNEncoding()));
}

// More attributes than the old fixed slots held: all kept, in order.
TEST(Attributes, GrowsKeepsOrderAndAnswersOutOfRangeWithEmpty)
{
    Attributes list;
    std::string content;
    for (int i = 0; i < 25; ++i) {
        Attribute a;
        a.setType(("1.2.3." + std::to_string(i)).c_str());
        OctetArray v = fromHex("3103020100");
        a.setValue(v);
        OctetArray& der = a.doASNEncoding();
        content += toHex(der);
        list.setAttributes(der);
    }
    EXPECT_EQ(25, list.getCounter());
    OctetArray encoded(list.doASNEncoding());
    Attributes back;
    ASSERT_EQ(0, back.doASNDecoding(encoded));
    ASSERT_EQ(25, back.getCounter());
    std::string joined;
    for (int i = 0; i < 25; ++i)
        joined += toHex(back.getAttribute(i));
    EXPECT_EQ(content, joined);
    EXPECT_EQ(0, back.getAttribute(25).getOctetLength());
    EXPECT_EQ(0, back.getAttribute(-1).getOctetLength());
    // The same content checked by openssl: one SET of 25 SEQUENCEs.
    std::string parsed = structtest::asn1parse(encoded);
    EXPECT_NE(std::string::npos, parsed.find("cons: SET"));
    size_t members = 0;
    for (size_t p = 0; (p = parsed.find("d=1", p)) != std::string::npos; ++p)
        ++members;
    EXPECT_EQ(25u, members);

    Attributes bad;
    OctetArray notSet = fromHex("3000");
    EXPECT_NE(0, bad.doASNDecoding(notSet));
}

} // namespace
