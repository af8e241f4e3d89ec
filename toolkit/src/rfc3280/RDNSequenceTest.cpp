/*
 * Tests the text-to-Name builders and list decoding. Each built Name is read back through openssl
 * asn1parse and compared as type:value lines, and every text must come back unchanged. Long names
 * and names with many elements are decoded through Name, RelativeDistinguishedName,
 * AttributeTypeAndValue and DirectoryString. DirectoryString's choice numbers, re-encoding and
 * refusal of a BMPString are also checked.
 */
#include "commonasn/AttributeTypeAndValue.h"
#include "commonasn/structTestSupport.h"
#include "rfc3280/DirectoryString.h"
#include "rfc3280/RDNSequence.h"
#include "rfc3280/RelativeDistinguishedName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::toHex;

namespace {

// The name's attributes as `openssl asn1parse` lists them: one "OID:value"
// or "OID:<type>" line per primitive after each OBJECT.
std::string opensslView(const OctetArray& der)
{
    std::string parsed = structtest::asn1parse(der, "-oid /dev/null");
    std::string view;
    size_t p = 0;
    // Each match trims the line's leading spaces, takes the first word as the type and appends the
    // text from the first colon on. So "PRINTABLESTRING   :KR" becomes "PRINTABLESTRING:KR", and a
    // line without a colon gives only its type.
    while ((p = parsed.find("prim:", p)) != std::string::npos) {
        size_t e = parsed.find('\n', p);
        std::string line = parsed.substr(p + 5, e - p - 5);
        size_t start = line.find_first_not_of(' ');
        line = line.substr(start == std::string::npos ? line.size() : start);
        // "OBJECT            :commonName" -> "OBJECT:commonName"
        size_t colon = line.find(':');
        std::string kind = line.substr(0, line.find(' '));
        view += kind + (colon == std::string::npos ? "" : line.substr(colon)) + "|";
        p = e;
    }
    return view;
}

std::string make(const std::string& text, bool second)
{
    // The builders take a mutable char*, so the text is copied into a NUL-terminated buffer, which
    // is compared afterwards to prove it was not altered.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    OctetArray out;
    long rc = second ? RDNSequence::makeRDNSequence2(buf.data(), &out)
                     : RDNSequence::makeRDNSequence(buf.data(), &out);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(text, std::string(buf.data())) << "the caller's text changed";
    return structtest::str(out);
}

TEST(MakeRDNSequence, TextCasesAsOpensslReadsThem)
{
    struct Case {
        const char* text;
        bool second;
        const char* view;
    };
    const std::string kName =
        "OBJECT:countryName|PRINTABLESTRING:KR|OBJECT:organizationName|UTF8STRING:Org|"
        "OBJECT:organizationalUnitName|UTF8STRING:Unit|OBJECT:commonName|UTF8STRING:Name|";
    // Both orders yield kName because the second builder reverses the RDNs. " o=b" begins with a
    // space and is dropped. "a=b" keeps everything after the first '='. "K!" falls outside
    // PrintableString and gives an empty one. Empty parts are skipped.
    const Case cases[] = {
        {"c=KR,o=Org,ou=Unit,cn=Name", false, kName.c_str()},
        {"cn=Name,ou=Unit,o=Org,c=KR", true, kName.c_str()},
        {"cn=a, o=b", false, "OBJECT:commonName|UTF8STRING:a|"},
        {"cn=a=b", false, "OBJECT:commonName|UTF8STRING:a=b|"},
        {"CN=x", false, "OBJECT:commonName|UTF8STRING:x|"},
        {"c=K!", false, "OBJECT:countryName|PRINTABLESTRING:|"},
        {"cn=", false, "OBJECT:commonName|UTF8STRING:|"},
        {",,dc=example,,dc=com,", false, "OBJECT:domainComponent|IA5STRING:example|OBJECT:domainComponent|IA5STRING:com|"},
        {"dc=example,dc=com", true, "OBJECT:domainComponent|IA5STRING:com|OBJECT:domainComponent|IA5STRING:example|"},
        {"serialNumber=123,st=Seoul,street=Main,l=Gangnam,dnQualifier=q,e=a@b.kr", false,
         "OBJECT:serialNumber|PRINTABLESTRING:123|OBJECT:stateOrProvinceName|UTF8STRING:Seoul|"
         "OBJECT:streetAddress|UTF8STRING:Main|OBJECT:localityName|UTF8STRING:Gangnam|"
         "OBJECT:dnQualifier|PRINTABLESTRING:q|OBJECT:emailAddress|IA5STRING:a@b.kr|"},
    };
    for (const auto& c : cases) {
        OctetArray der = structtest::bytes(make(c.text, c.second));
        EXPECT_EQ(c.view, opensslView(der)) << c.text;
    }
    // Unrecognised labels only, or no part at all: a name without RDNs.
    for (const char* empty : {"Cn=x", "", ",,,", " cn=a"})
        EXPECT_EQ("3000", toHex(structtest::bytes(make(empty, false)))) << empty;
}

// Korean text (CP949 inside the toolkit) is written as UTF-8, and texts far
// past the lengths and part counts callers used to keep to are built whole.
TEST(MakeRDNSequence, KoreanValuesAndLongTextsAreWrittenWhole)
{
    // "한국" in CP949 and in UTF-8.
    std::string korean = "cn=\xC7\xD1\xB1\xB9";
    OctetArray der = structtest::bytes(make(korean, false));
    // The layout is Name 30 11, RDN 31 0f, attribute 30 0d, OID 06 03 55 04 03, then UTF8String 0c
    // 06: six content bytes where the CP949 input had four.
    EXPECT_EQ("3011310f300d06035504030c06", toHex(der).substr(0, 26));
    EXPECT_EQ("ed959ceab5ad", toHex(der).substr(26));
    EXPECT_NE(std::string::npos, structtest::asn1parse(der).find("UTF8STRING"));

    std::string longValue(300, 'v');
    std::string text;
    // Thirty parts of "ou=", the index and 300 'v' come to over 9000 characters, with more parts
    // than twenty.
    for (int i = 0; i < 30; ++i)
        text += (i ? "," : "") + std::string("ou=") + std::to_string(i) + longValue;
    ASSERT_GT(text.size(), 1023u);
    for (bool second : {false, true}) {
        OctetArray name = structtest::bytes(make(text, second));
        std::string view = opensslView(name);
        size_t rdns = 0, p = 0;
        while ((p = view.find("organizationalUnitName", p)) != std::string::npos) { ++rdns; ++p; }
        EXPECT_EQ(30u, rdns);
        Name n;
        ASSERT_EQ(0, n.doASNDecoding(name));
        ASSERT_EQ(30, n.getCounter());
        RelativeDistinguishedName first(n.getRelativeDistinguishedName(0));
        ASSERT_EQ(1, first.getCounter());
        AttributeTypeAndValue atv(first.getAttributeTypeAndValue(0));
        DirectoryString ds;
        ASSERT_EQ(0, ds.doASNDecoding(atv.getValue()));
        // Display order puts the last part first, so the value begins with index 29 instead of 0.
        EXPECT_EQ((second ? "29" : "0") + longValue, structtest::str(ds.getChoiceValue()));
    }
}

TEST(Names, DecodeListsBeyondTwentyAndDirectoryStringChoices)
{
    // 25 RDNs, and one RDN of 25 attributes.
    Name name;
    RelativeDistinguishedName multi;
    for (int i = 0; i < 25; ++i) {
        // Each attribute is commonName with a two-byte UTF8String holding the digits of 10 + i;
        // for i = 24 that is "34", hex 3334. The attribute is 11 bytes long, which gives the RDN
        // header 31 0b.
        std::string atv = "300906035504030c02" + toHex(reinterpret_cast<const unsigned char*>(std::to_string(10 + i).c_str()), 2);
        OctetArray a = fromHex(atv);
        multi.setAttributeTypeAndValue(a);
        OctetArray rdn = fromHex("310b" + atv);
        name.setRelativeDistinguishedName(rdn);
    }
    OctetArray nameDer(name.doASNEncoding());
    OctetArray rdnDer(multi.doASNEncoding());
    Name back;
    ASSERT_EQ(0, back.doASNDecoding(nameDer));
    EXPECT_EQ(25, back.getCounter());
    EXPECT_EQ("310b300906035504030c023334", toHex(back.getRelativeDistinguishedName(24)));
    // Index 25 is one past the end and reads as empty.
    EXPECT_EQ(0, back.getRelativeDistinguishedName(25).getOctetLength());
    RelativeDistinguishedName rback;
    ASSERT_EQ(0, rback.doASNDecoding(rdnDer));
    EXPECT_EQ(25, rback.getCounter());
    EXPECT_EQ("300906035504030c023130", toHex(rback.getAttributeTypeAndValue(0)));
    OctetArray empty = fromHex("3000");
    Name none;
    EXPECT_EQ(0, none.doASNDecoding(empty));
    EXPECT_EQ(0, none.getCounter());

    struct Case {
        const char* der;
        int rc;
        int choice;
        const char* value;
        const char* reencoded;
    };
    const Case cases[] = {
        {"13024b52", 0, 1, "KR", "13024b52"},
        {"0c06ed959ceab5ad", 0, 2, "\xC7\xD1\xB1\xB9", "0c06ed959ceab5ad"},
        {"1e0400410042", 1008, 0, "", nullptr},   // BMPString
        {"1602", 0, 0, "", nullptr},
    };
    for (const auto& c : cases) {
        DirectoryString ds;
        OctetArray in = fromHex(c.der);
        int rc = ds.doASNDecoding(in);
        // "1602" claims two content bytes that are not there, so the test requires only a non-zero
        // code, not a particular one.
        if (std::string(c.der) == "1602") {
            EXPECT_NE(0, rc);
            continue;
        }
        ASSERT_EQ(c.rc, rc) << c.der;
        EXPECT_EQ(c.choice, ds.getIdentifierName()) << c.der;
        // Re-encoding must return the input bytes, so a UTF-8 value read out as CP949 goes back to
        // its UTF-8 form.
        if (c.rc == 0) {
            EXPECT_EQ(c.value, structtest::str(ds.getChoiceValue()));
            EXPECT_EQ(c.reencoded, toHex(ds.doASNEncoding()));
        }
    }
}

} // namespace
