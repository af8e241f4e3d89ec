/*
 * Checks the ASN.1 value classes against a table file in which each row names a class, a tagging,
 * a value in that class's own notation and the expected DER hex. The table test builds each row
 * with the class's setter and encodes it. It then decodes the DER into a fresh object, reads the
 * value back in the same notation and encodes again. A second test runs an external Python checker
 * over the same file. The remaining tests pin single-class edge cases: the 1008 code on null
 * input, decoding of BOOLEAN and NULL, unused bits, OID text and content limits, and how tags are
 * classified.
 */
#include "ASN1/asnBitString.h"
#include "ASN1/asnBoolean.h"
#include "ASN1/asnInteger.h"
#include "ASN1/asnNull.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnOctetString.h"
#include "ASN1/asnTestSupport.h"
#include "ASN1/asnTypeValue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace qltoolkit;
using asntest::fromHex;
using asntest::toHex;

namespace {

// One table row; tagging is "U" for none, otherwise a letter and a tag number, where 'I' selects
// kind 1 and any other letter kind 2.
struct Vector {
    std::string cls, tagging, value, der;
};

// Skips blank lines and '#' lines and splits the rest on '|' into the four fields in order;
// trailing fields that are missing stay empty. A missing file only fails an expectation and yields
// an empty list, which the size assert in the table test then stops.
std::vector<Vector> readVectors()
{
    std::ifstream in(asntest::sourcePath("toolkit/src/ASN1/testdata/asnValueVectors.txt"));
    EXPECT_TRUE(in.good());
    std::vector<Vector> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::stringstream ss(line);
        Vector v;
        std::getline(ss, v.cls, '|');
        std::getline(ss, v.tagging, '|');
        std::getline(ss, v.value, '|');
        std::getline(ss, v.der, '|');
        out.push_back(v);
    }
    return out;
}

// Builds the value of a vector with the class's setter.
std::unique_ptr<asnObject> build(const Vector& v)
{
    // The value is parsed as long long and then narrowed to int for setIntValue.
    if (v.cls == "INTEGER" || v.cls == "ENUMERATED") {
        // The asnEnumerated pointer converts to the asnInteger one, so both classes share the
        // setIntValue call below.
        auto o = v.cls == "INTEGER" ? std::make_unique<asnInteger>() : std::make_unique<asnEnumerated>();
        o->setIntValue(static_cast<int>(std::stoll(v.value)));
        return o;
    }
    // The hex bytes are given as a magnitude; valueOf strips one leading 00 so the read-back
    // matches this text.
    if (v.cls == "MAGNITUDE") {
        auto o = std::make_unique<asnInteger>();
        OctetArray m = fromHex(v.value);
        o->setIntegerValue(m.getOctetValue(), m.getOctetLength());
        return o;
    }
    if (v.cls == "BOOLEAN") {
        auto o = std::make_unique<asnBoolean>();
        o->setBooleanValue(v.value == "true");
        return o;
    }
    if (v.cls == "NULL")
        return std::make_unique<asnNull>();
    if (v.cls == "OCTET") {
        auto o = std::make_unique<asnOctetString>();
        o->setValue(fromHex(v.value));
        return o;
    }
    // The value is written "unused:hex", so "1:05" means byte 05 with 1 unused bit.
    if (v.cls == "BIT") {
        auto o = std::make_unique<asnBitString>();
        size_t colon = v.value.find(':');
        o->setValue(fromHex(v.value.substr(colon + 1)), std::stoi(v.value.substr(0, colon)));
        return o;
    }
    if (v.cls == "OID") {
        auto o = std::make_unique<asnObjectIdentifier>();
        o->setOIDValue(v.value.c_str());
        return o;
    }
    // An unknown class name yields null, which the table test reports with the row.
    return nullptr;
}

// Gives the empty object a row decodes into; every unmatched name, in practice OID, falls through
// to asnObjectIdentifier.
std::unique_ptr<asnObject> emptyOf(const std::string& cls)
{
    if (cls == "INTEGER" || cls == "MAGNITUDE") return std::make_unique<asnInteger>();
    if (cls == "ENUMERATED") return std::make_unique<asnEnumerated>();
    if (cls == "BOOLEAN") return std::make_unique<asnBoolean>();
    if (cls == "NULL") return std::make_unique<asnNull>();
    if (cls == "OCTET") return std::make_unique<asnOctetString>();
    if (cls == "BIT") return std::make_unique<asnBitString>();
    return std::make_unique<asnObjectIdentifier>();
}

// The value read back, in the vector's own notation.
std::string valueOf(const std::string& cls, asnObject& o)
{
    // Starts from -1 when the top bit is set and shifts in each byte through unsigned arithmetic.
    // For content ff 7f: -1, then -1, then ...ff7f, which is -129.
    if (cls == "INTEGER" || cls == "ENUMERATED") {
        // Sign-extend the content for the comparison with the decimal text.
        long long v = (o.contentData()[0] & 0x80) ? -1 : 0;
        for (int i = 0; i < o.contentLength(); ++i)
            v = static_cast<long long>((static_cast<unsigned long long>(v) << 8) | o.contentData()[i]);
        return std::to_string(v);
    }
    if (cls == "MAGNITUDE") {
        // For example, "0080" reads back as "80"; a lone "00" is kept.
        std::string h = toHex(static_cast<asnInteger&>(o).getValue());
        return h.size() > 2 && h.compare(0, 2, "00") == 0 ? h.substr(2) : h;
    }
    if (cls == "BOOLEAN")
        return static_cast<asnBoolean&>(o).getBooleanValue() ? "true" : "false";
    if (cls == "NULL")
        return "-";
    if (cls == "OCTET")
        return toHex(static_cast<asnOctetString&>(o).getValue());
    if (cls == "BIT") {
        auto& b = static_cast<asnBitString&>(o);
        return std::to_string(b.getUnUsedBit()) + ":" + toHex(b.getValue());
    }
    // A null text becomes "<null>", so the comparison fails with readable output instead of
    // building a string from null.
    const char* t = static_cast<asnObjectIdentifier&>(o).getOIDValue();
    return t ? t : "<null>";
}

TEST(asnValueVectors, EveryClassAndTaggingEncodesAndDecodesAsTheTable)
{
    auto vectors = readVectors();
    // More than 40 rows are required, so an unreadable or truncated file fails here.
    ASSERT_GT(vectors.size(), 40u);
    for (const Vector& v : vectors) {
        std::string where = v.cls + " " + v.tagging + " " + v.value;
        auto o = build(v);
        ASSERT_TRUE(o) << where;
        // The tagging is applied before the first encoding, so the expected DER carries the tag.
        if (v.tagging != "U")
            o->setTaggedType(v.tagging[0] == 'I' ? 1 : 2, std::stoi(v.tagging.substr(1)));
        EXPECT_EQ(v.der, toHex(o->doASNEncoding())) << where;

        auto back = emptyOf(v.cls);
        OctetArray der = fromHex(v.der);
        ASSERT_EQ(0, back->doASNDecoding(der)) << where;
        if (v.tagging != "U") {
            // A decoded tagged element reports type 3 and the row's number; resetting it to the
            // row's kind lets the write-back carry the same tag.
            EXPECT_EQ(3, back->getTaggedType()) << where;
            EXPECT_EQ(std::stoi(v.tagging.substr(1)), back->getTaggedNumber()) << where;
            back->resetTaggedType(v.tagging[0] == 'I' ? 1 : 2);
        }
        EXPECT_EQ(v.value, valueOf(v.cls, *back)) << where;
        // Re-encoding the decoded object must reproduce the table's DER byte for byte.
        EXPECT_EQ(v.der, toHex(back->doASNEncoding())) << where << " written back";
    }
}

// The table is checked against pyasn1's DER encoder and `openssl asn1parse`.
TEST(asnValueVectors, TableAgreesWithPyasn1AndOpenssl)
{
    std::string cmd = std::string(QUELLON_PYTHON) + " " +
                      asntest::sourcePath("toolkit/src/ASN1/testdata/asnValueVectors_check.py") + " " +
                      asntest::sourcePath("toolkit/src/ASN1/testdata/asnValueVectors.txt");
    // -1 means the shell could not be run; WEXITSTATUS gives the script's exit code, where 77 is
    // read as the missing module and 0 as agreement.
    int rc = system(cmd.c_str());
    ASSERT_NE(-1, rc);
    ASSERT_NE(77, WEXITSTATUS(rc)) << "python3-pyasn1 must be installed";
    EXPECT_EQ(0, WEXITSTATUS(rc)) << "see the lines printed above";
}

// From five bytes getIntValue keeps the last four, 0x02030405; a single ff reads as 255, not -1.
// Null or empty input returns 1008 and leaves a debug message.
TEST(asnInteger, IntGetterKeepsLastFourBytesWithoutSignExtension)
{
    asnInteger i;
    const unsigned char five[] = {1, 2, 3, 4, 5};
    i.setValue(five, 5);
    EXPECT_EQ(0x02030405, i.getIntValue());
    i.setValue(fromHex("ff"));
    EXPECT_EQ(255, i.getIntValue());
    EXPECT_EQ(1008, i.setValue(nullptr, 0));
    EXPECT_EQ(1008, i.setIntegerValue(nullptr, 2));
    OctetArray empty;
    EXPECT_EQ(1008, i.doASNDecoding(empty));
    EXPECT_NE(nullptr, strstr(i.peekDebugMsg(), "ErrorCode(1008)"));
}

// Content byte 05 reads as true. Empty input returns -1 without a debug message, and an unset
// object reads false.
TEST(asnBoolean, AnyNonZeroByteReadsTrueAndEmptyInputGivesMinusOne)
{
    asnBoolean b;
    OctetArray in = fromHex("010105");
    ASSERT_EQ(0, b.doASNDecoding(in));
    EXPECT_TRUE(b.getBooleanValue());
    OctetArray empty;
    EXPECT_EQ(-1, b.doASNDecoding(empty));
    EXPECT_EQ(nullptr, b.peekDebugMsg());
    asnBoolean none;
    EXPECT_FALSE(none.getBooleanValue());
}

// A decoded one-byte content is kept, yet the encoding is always the empty 05 00.
TEST(asnNull, IsAlwaysWrittenEmpty)
{
    asnNull n;
    OctetArray in = fromHex("050100");
    ASSERT_EQ(0, n.doASNDecoding(in));
    EXPECT_EQ(1, n.contentLength());
    EXPECT_EQ("0500", toHex(n.doASNEncoding()));
    OctetArray empty;
    EXPECT_EQ(-1, n.doASNDecoding(empty));
}

// The unused-bit count is written as the first content byte (03 02 01 05), but getValue and
// getLength exclude it.
TEST(asnBitString, KeepsUnusedBitsBesideTheBits)
{
    asnBitString b;
    const unsigned char five = 0x05;
    ASSERT_EQ(0, b.setValue(&five, 1, 1));
    EXPECT_EQ("03020105", toHex(b.doASNEncoding()));
    EXPECT_EQ("05", toHex(b.getValue()));
    EXPECT_EQ(1, b.getLength());
    EXPECT_EQ(1, b.getUnUsedBit());
    EXPECT_EQ(1008, b.setValue(nullptr, 0, 0));
    EXPECT_NE(nullptr, strstr(b.peekDebugMsg(), " failed to set asnBitString"));
}

TEST(asnObjectIdentifier, TextsAndContentsOfTheEdgeCases)
{
    // The first content byte packs the first two arcs as 40 times the first plus the second: 2a is
    // 42, giving 1.2, and 78 is 120, giving 2.40.
    struct { const char* content; const char* text; } reads[] = {
        {"8837", "ERROR"},                     // first subidentifier 1079
        {"7801", "2.40.1"},
        {"2a03", "1.2.3"},
        {"2a0380", "1.2.3"},                   // unfinished last subidentifier left out
        {"2a8000", "1.2.0"},
        {"2b0601040182370a0301", "1.3.6.1.4.1.311.10.3.1"},
    };
    for (auto& r : reads) {
        asnObjectIdentifier o;
        o.setValue(fromHex(r.content));
        ASSERT_NE(nullptr, o.getOIDValue());
        EXPECT_STREQ(r.text, o.getOIDValue()) << "content " << r.content;
    }
    // A first subidentifier of 128 or more is written but reads as "ERROR".
    asnObjectIdentifier big;
    // 80 + 999 = 1079 = 8*128 + 55, written as 88 37.
    big.setOIDValue("2.999.3");
    EXPECT_EQ("0603883703", toHex(big.doASNEncoding()));
    EXPECT_STREQ("ERROR", big.getOIDValue());
    asnObjectIdentifier empty;
    EXPECT_EQ(nullptr, empty.getOIDValue());
    EXPECT_EQ(1008, empty.setValue(nullptr, 0));

    // Each malformed text is accepted with 0. Empty arcs are skipped ("1..2.840." writes 1.2.840,
    // with 840 as 86 48). "1" alone writes 28, and "2x" is read as 2.
    struct { const char* text; const char* der; } sets[] = {
        {"1..2.840.", "06032a8648"}, {"1", "060128"}, {"", "060100"}, {"1.2x.3", "06022a03"},
        // 40 + (2^64 - 1) needs the wide road: 2^64 + 39 in base 128.
        {"1.18446744073709551615", "060a82808080808080808027"}};
    for (auto& s : sets) {
        asnObjectIdentifier o;
        EXPECT_EQ(0, o.setOIDValue(s.text));
        EXPECT_EQ(s.der, toHex(o.doASNEncoding())) << "text '" << s.text << "'";
    }
}

TEST(asnObjectIdentifier, LongTextsAndHugeArcsRoundTrip)
{
    std::string text = "1.2";
    // 200 large arcs plus one of 2^128 - 1 must survive a full encode and decode unchanged.
    for (int i = 0; i < 200; ++i)
        text += "." + std::to_string(1000000007LL * (i + 1));
    text += ".340282366920938463463374607431768211455";   // 2^128 - 1
    asnObjectIdentifier o;
    ASSERT_EQ(0, o.setOIDValue(text.c_str()));
    asnObjectIdentifier back;
    OctetArray der = o.doASNEncoding();
    ASSERT_EQ(0, back.doASNDecoding(der));
    EXPECT_EQ(text, back.getOIDValue());

    std::string huge = "1.2." + std::string(301, '9');
    asnObjectIdentifier refused;
    refused.setOIDValue("2.5.4.3");
    // A 301-digit arc is refused with 1008, and the earlier value stays readable.
    EXPECT_EQ(1008, refused.setOIDValue(huge.c_str()));
    EXPECT_STREQ("2.5.4.3", refused.getOIDValue());

    // The largest arc read back (128 bytes) is set again from its text.
    std::string content = "2a" ;
    // 2a followed by 127 ff bytes and 7f forms one arc of 128 base-128 bytes.
    for (int i = 0; i < 127; ++i)
        content += "ff";
    content += "7f";
    asnObjectIdentifier widest;
    widest.setValue(fromHex(content));
    std::string wideText = widest.getOIDValue();
    ASSERT_NE("ERROR", wideText);
    asnObjectIdentifier again;
    ASSERT_EQ(0, again.setOIDValue(wideText.c_str()));
    EXPECT_EQ(content, toHex(again.contentData(), again.contentLength()));
    asnObjectIdentifier tooWide;
    // One more ff makes that arc 129 bytes, which reads as "ERROR".
    tooWide.setValue(fromHex("2aff" + content.substr(2)));
    EXPECT_STREQ("ERROR", tooWide.getOIDValue());
}

TEST(asnObjectIdentifier, SubidentifierHelpersUseBase128)
{
    char out[8];
    int n = 0;
    // 113549 = 6*16384 + 119*128 + 13, written with continuation bits as 86 f7 0d and
    // NUL-terminated.
    asnObjectIdentifier::OIDIntToHexChar(113549, out, &n);
    EXPECT_EQ("86f70d", toHex(reinterpret_cast<unsigned char*>(out), n));
    EXPECT_EQ(0, out[n]);
    int v = 0;
    asnObjectIdentifier::OIDHexToInt(out, n, &v);
    EXPECT_EQ(113549, v);
}

TEST(asnTypeValue, ClassifiesUniversalAndContextTags)
{
    struct { const char* der; int rc, type, number; } cases[] = {
        {"020105", 0, 0x02, -1}, {"a303020105", 0, 0xA0, 3}, {"830105", 0, 0x80, 3}, {"02010500", 1008, -1, -1}};
    for (auto& c : cases) {
        asnTypeValue a;
        OctetArray in = fromHex(c.der);
        EXPECT_EQ(c.rc, a.doASNDecoding(in)) << c.der;
        if (c.rc == 0) {
            EXPECT_EQ(c.type, a.getASNType()) << c.der;
            EXPECT_EQ(c.number, a.getTaggedNumber()) << c.der;
        }
    }
}

} // namespace
