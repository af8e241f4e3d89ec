// Name comparison: whole names, RDN by RDN and attribute by attribute, with
// PrintableString values compared without regard to case and blanks.

#include "rfc3280/CtCertificateList.h"

#include "ASN1/asnTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::toHex;

namespace {

// Minimal DER TLV builder. Lengths below 0x80 use the short form; longer ones use 0x82 and two
// bytes. For example, n=200 gives 0x82 0x00 0xC8. This covers contents under 65536 bytes.
std::string tlv(int tag, const std::string& content)
{
    std::string out(1, static_cast<char>(tag));
    size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        out += static_cast<char>(0x82);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    }
    return out + content;
}

// One attribute of an RDN: its short type name, its string tag and its text.
struct Attr {
    const char* type;   // "cn", "o", "c"
    int tag;            // 0x0C UTF8String, 0x13 PrintableString
    const char* value;
};

std::string atv(const Attr& a)
{
    // Any type other than "cn" or "o" gets the "c" OID.
    std::string oid = std::string(a.type) == "cn" ? "\x55\x04\x03" : std::string(a.type) == "o" ? "\x55\x04\x0a" : "\x55\x04\x06";
    return tlv(0x30, tlv(0x06, oid) + tlv(a.tag, a.value));
}

// Each inner vector is one RDN.
OctetArray name(const std::vector<std::vector<Attr>>& rdns)
{
    // Each RDN becomes a SET (0x31) of its attributes, and the Name is the SEQUENCE of those sets.
    // An empty list gives an empty SEQUENCE.
    std::string body;
    for (auto& rdn : rdns) {
        std::string set;
        for (auto& a : rdn)
            set += atv(a);
        body += tlv(0x31, set);
    }
    std::string der = tlv(0x30, body);
    return OctetArray(der.data(), static_cast<int>(der.size()));
}

// String tags used in the table.
const int U = 0x0C, P = 0x13;

// The table shows how the comparison behaves. A PrintableString on either side makes the match
// ignore case and runs of blanks. UTF8String against UTF8String keeps case. A prefix is never a
// match, in either order. The RDN counts and the attribute counts must both agree. Any mismatch
// gives 3069.
TEST(CompareByRDN, Table)
{
    struct Row {
        const char* what;
        OctetArray a, b;
        unsigned rc;
    } rows[] = {
        {"same", name({{{"c", P, "KR"}}, {{"cn", U, "CA1"}}}), name({{{"c", P, "KR"}}, {{"cn", U, "CA1"}}}), 0},
        {"printable case and blanks", name({{{"cn", P, " Good   ca "}}}), name({{{"cn", P, "GOOD CA"}}}), 0},
        {"printable against UTF8", name({{{"cn", P, "Good CA"}}}), name({{{"cn", U, "Good CA"}}}), 0},
        {"UTF8 against printable, case", name({{{"cn", U, "good ca"}}}), name({{{"cn", P, "GOOD CA"}}}), 0},
        {"UTF8 keeps case", name({{{"cn", U, "good ca"}}}), name({{{"cn", U, "GOOD CA"}}}), 3069},
        {"other organisation", name({{{"o", U, "Alpha"}}}), name({{{"o", U, "Beta"}}}), 3069},
        {"CA1 is not CA10", name({{{"cn", U, "CA10"}}}), name({{{"cn", U, "CA1"}}}), 3069},
        {"CA10 is not CA1", name({{{"cn", U, "CA1"}}}), name({{{"cn", U, "CA10"}}}), 3069},
        {"second has an extra RDN", name({{{"c", P, "KR"}}}), name({{{"c", P, "KR"}}, {{"cn", U, "x"}}}), 3069},
        {"second has fewer RDNs", name({{{"c", P, "KR"}}, {{"cn", U, "x"}}}), name({{{"c", P, "KR"}}}), 3069},
        {"empty against a name", name({}), name({{{"cn", U, "x"}}}), 3069},
        {"empty against empty", name({}), name({}), 0},
        {"other type", name({{{"cn", U, "x"}}}), name({{{"o", U, "x"}}}), 3069},
        {"two attributes against one", name({{{"cn", U, "x"}, {"o", U, "y"}}}), name({{{"cn", U, "x"}}}), 3069},
        {"two attributes each", name({{{"cn", U, "x"}, {"o", U, "y"}}}), name({{{"cn", U, "x"}, {"o", U, "y"}}}), 0},
        {"second attribute differs", name({{{"cn", U, "x"}, {"o", U, "y"}}}), name({{{"cn", U, "x"}, {"o", U, "z"}}}), 3069},
    };
    for (auto& r : rows) {
        // A new object for each row, so a debug message left by one row cannot satisfy the check
        // of another.
        CtCertificateList l;
        EXPECT_EQ(r.rc, l.CompareByRDN(r.a, r.b)) << r.what;
        // A mismatch must also leave a debug message behind.
        if (r.rc != 0) {
            EXPECT_NE(nullptr, l.peekDebugMsg()) << r.what;
        }
    }
}

TEST(CompareByRDN, UndecodableNamesGiveTheDecodersCode)
{
    // Malformed and truncated names need only a nonzero code. A value that is not a string type
    // must give 5002 exactly.
    OctetArray good = name({{{"cn", U, "x"}}});
    OctetArray bad = fromHex("3005310330");
    OctetArray truncated = fromHex("300a");
    CtCertificateList l;
    EXPECT_NE(0u, l.CompareByRDN(bad, good));
    EXPECT_NE(0u, l.CompareByRDN(good, truncated));
    OctetArray octet = fromHex("300e310c300a06035504030403414243");   // OCTET STRING value
    EXPECT_EQ(5002u, l.CompareByRDN(octet, octet));
}

// BMPString values are read as texts of their own; ASCII letters, whose
// first byte is zero, still tell names apart.
TEST(CompareByRDN, BmpValuesCompareWhole)
{
    // Builds a Name holding one cn, whose BMPString (0x1E) value is given as raw two-byte units.
    auto bmp = [](const std::string& units) {
        std::string cn = tlv(0x30, tlv(0x06, "\x55\x04\x03") + tlv(0x1E, units));
        std::string der = tlv(0x30, tlv(0x31, cn));
        return OctetArray(der.data(), static_cast<int>(der.size()));
    };
    OctetArray good = bmp(std::string("\0G\0o\0o\0d", 8)), evil = bmp(std::string("\0E\0v\0i\0l", 8));
    OctetArray good2 = bmp(std::string("\0G\0o\0o\0d", 8));
    OctetArray hangul = bmp("\xd5\x5c\xad\x6d");
    CtCertificateList l;
    // ASCII letters in a BMPString start with a zero byte. If that byte ended the text, "Good" and
    // "Evil" would compare equal.
    EXPECT_EQ(3069u, l.CompareByRDN(good, evil));
    EXPECT_EQ(0u, l.CompareByRDN(good, good2));
    EXPECT_EQ(0u, l.CompareByRDN(hangul, hangul));
    // Non-ASCII units equal themselves but must not equal an ASCII name.
    EXPECT_EQ(3069u, l.CompareByRDN(hangul, good));
}

TEST(CompareByRDN, ZeroByteInsideAValueIsNoText)
{
    // cn=CA followed by a zero character and more, in each string type,
    // against plain cn=CA: the hidden tail must not be cut off.
    for (int tag : {0x0C, 0x13, 0x14, 0x16, 0x1E}) {
        // The BMPString value embeds a zero unit; the other types embed a zero byte. Each is
        // followed by more text.
        std::string value = tag == 0x1E ? std::string("\0C\0A\0\0\0x", 8) : std::string("CA\0x", 4);
        std::string cn = tlv(0x30, tlv(0x06, "\x55\x04\x03") + tlv(tag, value));
        std::string der = tlv(0x30, tlv(0x31, cn));
        OctetArray hidden(der.data(), static_cast<int>(der.size()));
        // The plain name uses PrintableString only for tag 0x13, and UTF8String otherwise.
        OctetArray plain = name({{{"cn", tag == 0x13 ? P : U, "CA"}}});
        CtCertificateList l;
        // Both orders are checked, because the cut could happen on either side of the comparison.
        EXPECT_NE(0u, l.CompareByRDN(hidden, plain)) << tag;
        EXPECT_NE(0u, l.CompareByRDN(plain, hidden)) << tag;
    }
}

} // namespace
