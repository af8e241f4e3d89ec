// The extension-value classes case by case: one table per class, with the
// malformed forms that must fail rather than read as harmless values.

#include "ASN1/asnTestSupport.h"
#include "rfc3280/EDIPartyName.h"
#include "rfc3280/PrivateKeyUsagePeriod.h"
#include "rfc3280/ReasonFlags.h"
#include "rfc3280/SubjectDirectoryAttributes.h"
#include "rfc3280/extensionReading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::toHex;

namespace {

// Hex of the bytes of text as they are, so hexOf("a") gives "61"; vectors use it for string
// contents.
std::string hexOf(const std::string& text)
{
    return toHex(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// One TLV in hex: the tag, the DER length and the content.
std::string T(const std::string& tag, const std::string& content)
{
    // content is hex with two digits per byte, so n is the byte count: T("30", "0102") gives
    // "30020102".
    size_t n = content.size() / 2;
    char len[32];
    // DER length octets: below 128 a single byte, up to 255 the 81 prefix plus one byte (n=200
    // gives "81c8"), otherwise 82 plus two bytes.
    if (n < 0x80)
        snprintf(len, sizeof len, "%02zx", n);
    else if (n < 0x100)
        snprintf(len, sizeof len, "81%02zx", n);
    else
        snprintf(len, sizeof len, "82%04zx", n);
    return tag + len + content;
}

// A Name of one RDN, cn=abc.
const std::string kName = "300e310c300a06035504030c03616263";

TEST(GeneralNameForms, DecodeAndRoundTrip)
{
    struct Case {
        std::string der;
        int rc;
        int id;
        std::string value;   // held universal form
    };
    const std::string host = hexOf("example.com");
    // Each form decodes to its identifier and a held value under a universal tag; the rebuild
    // below must turn that held value back into the exact input, so each direction is checked
    // against the other.
    const Case cases[] = {
        {"820b" + host, 0, dNSName, "160b" + host},
        {"a410" + kName, 0, directoryName, kName},
        {"a00c06032a0304a0053003020101", 0, otherName, "300c06032a0304a0053003020101"},
        {"8103" + hexOf("a@b"), 0, rfc822Name, "1603" + hexOf("a@b")},
        {"8603" + hexOf("u:x"), 0, uniformResourceIdentifier, "1603" + hexOf("u:x")},
        {"8704c0a80001", 0, iPAddress, "0404c0a80001"},
        {"88032a0304", 0, registeredID, "06032a0304"},
        {"a300", 0, x400Address, "3000"},
        {"a505a1031301" + hexOf("a"), 0, ediPartyName, "3005a1031301" + hexOf("a")},
        // A bare universal string, context [9] and [31]: no choice.
        {"1603616263", 5002, 0, ""},
        {"890100", 5002, 0, ""},
        {"bf1f00", 1008, 0, ""},
        // [4] must hold exactly the Name; trailing bytes after the TLV.
        {"a412" + kName + "0500", 1008, 0, ""},
        {"820161ff", 1008, 0, ""},
        {"", 1008, 0, ""},
    };
    for (const auto& c : cases) {
        OctetArray der = fromHex(c.der);
        GeneralName g;
        // Refused cases expect identifier 0 and an empty held value, so a fresh name stays unset
        // after a refused input.
        EXPECT_EQ(c.rc, g.doASNDecoding(der)) << c.der;
        EXPECT_EQ(c.id, g.getIdentifierName()) << c.der;
        EXPECT_EQ(c.value, toHex(g.getChoiceValue())) << c.der;
        if (c.rc == 0) {
            GeneralName built;
            OctetArray value = fromHex(c.value);
            // Rebuilt from nothing but the held value and the identifier, the encoding must equal
            // the original input.
            built.setChoiceValue(value, static_cast<generalName_IDENTIFIER>(c.id));
            EXPECT_EQ(c.der, toHex(built.doASNEncoding())) << c.der;
            // The constructor that takes DER decodes as well and must reach the same identifier.
            GeneralName fromCtor(der);
            EXPECT_EQ(c.id, fromCtor.getIdentifierName());
        }
    }
    // A failed decode keeps the earlier value; a fresh name encodes its
    // held value unchanged.
    GeneralName g;
    OctetArray good = fromHex("820161"), bad = fromHex("1603616263");
    ASSERT_EQ(0, g.doASNDecoding(good));
    EXPECT_EQ(5002, g.doASNDecoding(bad));
    EXPECT_EQ(dNSName, g.getIdentifierName());
    EXPECT_EQ("160161", toHex(g.getChoiceValue()));
    GeneralName fresh;
    OctetArray raw = fromHex("0401ff");
    fresh.setChoiceValue(raw, generalName_none);
    EXPECT_EQ("0401ff", toHex(fresh.doASNEncoding()));
}

// Two zero bytes between the entries of a list are no entry and no end: the
// list fails instead of losing the entries behind them (a name left out of
// a name-constraint check, an exclusion left out of the constraints).
template <class List>
void expectZeroBytesRefused(const char* what, const std::string& entry)
{
    // one and two hold one and two copies of the entry; gap puts two zero bytes between the
    // copies, and tail puts them after the only copy.
    OctetArray one = fromHex(T("30", entry)), two = fromHex(T("30", entry + entry));
    OctetArray gap = fromHex(T("30", entry + "0000" + entry));
    OctetArray tail = fromHex(T("30", entry + "0000"));
    List list;
    ASSERT_EQ(0, list.doASNDecoding(two)) << what;
    EXPECT_EQ(2, list.getCounter()) << what;
    // The zero bytes must fail with 5001 instead of ending the list early, whether entries follow
    // them or not.
    EXPECT_EQ(5001, list.doASNDecoding(gap)) << what;
    EXPECT_EQ(2, list.getCounter()) << what << ": a failed decode leaves the list";
    EXPECT_EQ(5001, list.doASNDecoding(tail)) << what;
    // A later one-entry decode brings the count down to 1, so a successful decode replaces the
    // entries and does not append to them.
    ASSERT_EQ(0, list.doASNDecoding(one)) << what;
    EXPECT_EQ(1, list.getCounter()) << what;
}

TEST(ExtensionLists, ZeroBytesInsideAListAreRefused)
{
    const std::string host = "8203" + hexOf("a.b");
    const std::string oid = "06032a0304";
    expectZeroBytesRefused<GeneralNames>("GeneralNames", host);
    expectZeroBytesRefused<GeneralSubtrees>("GeneralSubtrees", T("30", host));
    // A distribution point whose [0] holds a [0] with the name, the same nesting used by the
    // distribution-point cases below.
    expectZeroBytesRefused<CRLDistributionPoints>("CRLDistributionPoints", T("30", T("a0", T("a0", host))));
    expectZeroBytesRefused<AuthorityInfoAccessSyntax>("AuthorityInfoAccessSyntax", T("30", oid + host));
    expectZeroBytesRefused<certificatePolicies>("certificatePolicies", T("30", oid));
    expectZeroBytesRefused<PolicyQualifierInfos>("PolicyQualifierInfos", T("30", oid + T("16", hexOf("x"))));
    expectZeroBytesRefused<PolicyMappings>("PolicyMappings", T("30", oid + oid));
    expectZeroBytesRefused<SubjectDirectoryAttributes>("SubjectDirectoryAttributes", T("30", oid + T("31", "0500")));
}

TEST(GeneralNameForms, ListsOtherNameAndEdiPartyName)
{
    GeneralNames empty;
    // An empty list still writes its SEQUENCE header, with length 0.
    EXPECT_EQ("3000", toHex(empty.doASNEncoding()));
    OctetArray zero = fromHex("3000");
    EXPECT_EQ(0, empty.doASNDecoding(zero));
    EXPECT_EQ(0, empty.getCounter());

    SubjectAltName three;
    // setGeneralName appends in call order; three 3-byte names make a 9-byte content, hence
    // "3009".
    for (const char* n : {"820161", "820162", "820163"}) {
        OctetArray e = fromHex(n);
        three.setGeneralName(e);
    }
    EXPECT_EQ("3009820161820162820163", toHex(three.doASNEncoding()));
    // Index 3, one past the end, and index -1 each give an empty value, not a neighbouring entry.
    EXPECT_EQ(0, three.getGeneralName(3).getOctetLength());
    EXPECT_EQ(0, three.getGeneralName(-1).getOctetLength());
    OctetArray notList = fromHex("0400");
    // A non-SEQUENCE input is refused; the test checks only that the code is non-zero.
    EXPECT_NE(0, three.doASNDecoding(notList));

    struct OtherCase {
        std::string der;
        int rc;
        std::string oid, value;
    };
    // The held value is the TLV inside [0]; a missing value gives 3107 and a non-OID type-id gives
    // 3113.
    const OtherCase others[] = {
        {"300c06032a0304a0053003020101", 0, "1.2.3.4", "3003020101"},
        {"300c06032a0304a0050c03616263", 0, "1.2.3.4", "30050c03616263"},
        {"300506032a0304", 3107, "", ""},
        {"3007040100a0020500", 3113, "", ""},
        // [0] holding two TLVs; a SEQUENCE with bytes after it.
        {T("30", "06032a0304" + T("a0", "30030201010500")), 1008, "1.2.3.4", ""},
        {"300c06032a0304a00530030201010500", 1008, "", ""},
    };
    for (const auto& c : others) {
        OctetArray der = fromHex(c.der);
        OtherName o;
        EXPECT_EQ(c.rc, o.doASNDecoding(der)) << c.der;
        // A type-id that was never read is null, compared here as "". The case with two TLVs
        // inside [0] keeps the identifier it read before failing.
        EXPECT_EQ(c.oid, o.getType_id() ? o.getType_id() : "") << c.der;
        EXPECT_EQ(c.value, toHex(o.getValue())) << c.der;
    }
    OtherName built;
    built.setType_id("1.2.3.4");
    OctetArray v = fromHex("3003020101");
    built.setValue(v);
    // setType_id and setValue are enough for a full encoding, the same bytes as the first decoded
    // case.
    EXPECT_EQ("300c06032a0304a0053003020101", toHex(built.doASNEncoding()));

    struct EdiCase {
        std::string assigner, party, encoded;
    };
    // The assigner goes in [0] and the party in [1]; the expected bytes show a value under tag 1e
    // left out of the encoding whichever field holds it, while 0c and 13 values are written.
    const EdiCase edis[] = {
        {"", "1e020061", "3000"},
        {"", "130161", "3005a103130161"},
        {"0c0162", "130161", "300aa0030c0162a103130161"},
        {"1e020062", "0c0161", "3005a1030c0161"},
    };
    for (const auto& c : edis) {
        EDIPartyName e;
        OctetArray a = fromHex(c.assigner), p = fromHex(c.party);
        // The assigner is set only when the case has one, so the first two cases encode without
        // [0].
        if (!c.assigner.empty())
            e.setNameAssigner(a);
        e.setPartyName(p);
        EXPECT_EQ(c.encoded, toHex(e.doASNEncoding())) << c.party;
    }
    EDIPartyName e;
    OctetArray ediDer = fromHex("3005a103130161"), notSeq = fromHex("0400");
    EXPECT_EQ(0, e.doASNDecoding(ediDer));
    // A non-SEQUENCE input returns 1 from this class.
    EXPECT_EQ(1, e.doASNDecoding(notSeq));
}

TEST(KeyUsageClasses, ClassifiersAndIntValue)
{
    struct Case {
        std::string der;
        int rc, cls, clsInt, byte0;
    };
    // cls and clsInt are the two classifiers and byte0 is the first value byte. In this table the
    // classifiers differ only for 0x86 (2 and 5) and 0x30 (3 and 5). For "0303070080" byte0 is the
    // leading 0x00, and both classifiers give 5.
    const Case cases[] = {
        {"03020780", 0, 5, 5, 0x80},
        {"030206c0", 0, 1, 1, 0xC0},
        {"03020106", 0, 2, 2, 0x06},
        {"03020186", 0, 2, 5, 0x86},
        {"03020430", 0, 3, 5, 0x30},
        {"03020520", 0, 3, 3, 0x20},
        {"030205a0", 0, 4, 4, 0xA0},
        {"0303070080", 0, 5, 5, 0x00},
        // No value byte at all: nothing to classify.
        {"030100", 0, 5, 5, 0},
        {"0300", 0, 5, 5, 0},
        {"", -1, 5, 5, 0},
        // A context-tagged BIT STRING is no key usage.
        {"830205a0", 3107, 5, 5, 0},
        {"a30205a0", 3107, 5, 5, 0},
    };
    for (const auto& c : cases) {
        OctetArray der = fromHex(c.der);
        KeyUsage k;
        EXPECT_EQ(c.rc, k.doASNDecoding(der)) << c.der;
        // Refused, empty and byte-less decodes all give class 5 from both classifiers and byte 0.
        EXPECT_EQ(c.cls, k.getKeyUsageValue()) << c.der;
        EXPECT_EQ(c.clsInt, k.getKeyUsageValueint()) << c.der;
        EXPECT_EQ(c.byte0, k.getKeyUsageIntValue()) << c.der;
    }
    // A later decode without a value byte does not keep the earlier byte.
    KeyUsage k;
    OctetArray sign = fromHex("030206c0"), none = fromHex("030100");
    ASSERT_EQ(0, k.doASNDecoding(sign));
    ASSERT_EQ(0, k.doASNDecoding(none));
    EXPECT_EQ(5, k.getKeyUsageValue());
    EXPECT_EQ(0, k.getKeyUsageIntValue());
}

TEST(KeyUsageClasses, SetValueWritesTheClassByte)
{
    // Encoding of a KeyUsage whose value was never set, used for the values that write nothing of
    // their own.
    const std::string fresh = toHex(KeyUsage().doASNEncoding());
    struct Case {
        _KeyUsageValue value;
        std::string der;
    };
    const Case cases[] = {
        {KeyUsage_signature, "030206c0"},
        {KeyUsage_CA, "03020106"},
        {KeyUsage_encipherment, "03020520"},
        {KeyUsage_signatureAndEncipherment, fresh},
        {KeyUsage_other, fresh},
    };
    for (const auto& c : cases) {
        KeyUsage k;
        // Only signature, CA and encipherment change the encoding; the other two leave it equal to
        // fresh.
        k.setKeyUsageValue(c.value);
        EXPECT_EQ(c.der, toHex(k.doASNEncoding())) << c.value;
    }
    // Decoding feeds the classifiers only; the encoder writes the set value.
    KeyUsage k;
    OctetArray der = fromHex("030205a0");
    k.setKeyUsageValue(KeyUsage_CA);
    ASSERT_EQ(0, k.doASNDecoding(der));
    EXPECT_EQ("03020106", toHex(k.doASNEncoding()));
}

TEST(KeyUsageClasses, CompareRequiredUsage)
{
    struct Case {
        unsigned char required;
        std::string der;   // empty: never decoded
        int result;
    };
    // The result is 0 when every bit of requiredUsage[0] is set in the decoded first byte, else
    // -1. Required 0xC0 against 0x80 misses 0x40 and gives -1, while required 0x80 against 0xC0
    // gives 0.
    const Case cases[] = {
        {0xC0, "030206c0", 0}, {0xC0, "03020780", -1}, {0x80, "030206c0", 0}, {0x00, "03020780", 0},
        {0x80, "030100", -1},  {0x00, "030100", 0},    {0x80, "", -1},        {0x00, "", 0},
    };
    for (const auto& c : cases) {
        KeyUsage k;
        // An object that was never decoded compares as first byte 0, so only a required 0x00
        // passes.
        if (!c.der.empty()) {
            OctetArray der = fromHex(c.der);
            ASSERT_EQ(0, k.doASNDecoding(der));
        }
        k.requiredUsage[0] = c.required;
        k.requiredUsage[1] = 0x80;   // the second byte is not compared
        EXPECT_EQ(c.result, k.CompareKeyUsageValue()) << int(c.required) << " " << c.der;
    }
}

TEST(BasicConstraintsForms, ValidAndBrokenForms)
{
    struct Case {
        std::string der;
        int rc;
        bool ca, present;
        int path;
    };
    // A lone INTEGER without the CA flag decodes, but gives not CA and no path length.
    const Case cases[] = {
        {"3000", 0, false, false, 0},
        {"30030101ff", 0, true, false, 0},
        {"3003010100", 0, false, false, 0},
        {"30060101ff020100", 0, true, true, 0},
        {"30060101ff020105", 0, true, true, 5},
        {"3003020105", 0, false, false, 0},
        // A broken CA constraint is an error, not "no constraint".
        {"30060101ff040100", 3107, false, false, 0},
        // A negative path length is no constraint to relax to.
        {"30060101ff0201ff", 3107, false, false, 0},
        {"30060101ff020180", 3107, false, false, 0},
        {"30070101ff02020080", 0, true, true, 128},
        {"30060101ff800105", 3107, false, false, 0},
        {"3003040100", 3107, false, false, 0},
        {"30038001ff", 3107, false, false, 0},
        {"30080101ff0201000201", 5001, false, false, 0},
        {"30090101ff0201000201", 1008, false, false, 0},
        {"30030101", 1008, false, false, 0},
        {"30090101ff020100020100", 3107, false, false, 0},
        {"3006040100020100", 3113, false, false, 0},
        {"30068001ff020100", 3107, false, false, 0},
        {"3100", 3113, false, false, 0},
    };
    for (const auto& c : cases) {
        OctetArray der = fromHex(c.der);
        BasicConstraints b;
        // Each refused case must leave CA false and no path length, as the table's false, false, 0
        // entries check.
        EXPECT_EQ(c.rc, b.doASNDecoding(der)) << c.der;
        EXPECT_EQ(c.ca, b.getCA()) << c.der;
        EXPECT_EQ(c.present, b.pathLenConstraintPresent) << c.der;
        if (c.present) {
            EXPECT_EQ(c.path, b.getPathLenConstraint()) << c.der;
        }
    }
    BasicConstraints notCA;
    // A default object writes its CA flag out as false, so it does not encode as "3000".
    EXPECT_EQ("3003010100", toHex(notCA.doASNEncoding()));
    BasicConstraints ca;
    ca.setCA(true);
    // Path length 3 is written after the CA flag as a one-byte INTEGER.
    ca.setPathLenConstraint(3);
    EXPECT_EQ("30060101ff020103", toHex(ca.doASNEncoding()));
}

TEST(AuthorityKeyIdentifierFields, EachFieldAlone)
{
    const std::string kid = "0102030405060708090a0b0c0d0e0f1011121314";
    const std::string issuer = "a410" + kName;
    struct Case {
        std::string der;
        int rc;
        std::string kid, issuer, serial;
        bool sameBytes;
    };
    // sameBytes marks inputs that must re-encode to themselves. It is false for refused inputs and
    // for the case whose element under another tag is dropped.
    const Case cases[] = {
        {T("30", T("80", kid)), 0, kid, "", "", true},
        {T("30", T("a1", issuer)), 0, "", T("30", issuer), "", true},
        {"3005820300ff01", 0, "", "", "00ff01", true},
        {T("30", T("80", kid) + T("a1", issuer) + "820101"), 0, kid, T("30", issuer), "01", true},
        // Elements under other tags are passed over.
        {"30038301ff", 0, "", "", "", false},
        {"3000", 0, "", "", "", true},
        {"0400", 3113, "", "", "", false},
        {"30038001", 1008, "", "", "", false},
        {"30028001", 5001, "", "", "", false},
    };
    for (const auto& c : cases) {
        OctetArray der = fromHex(c.der);
        AuthorityKeyIdentifier a;
        // Each field is held as the content of its tag: the key identifier bytes, the issuer as a
        // SEQUENCE of the names inside [1], and the serial bytes.
        EXPECT_EQ(c.rc, a.doASNDecoding(der)) << c.der;
        EXPECT_EQ(c.kid, toHex(a.getKeyIdentifier())) << c.der;
        EXPECT_EQ(c.issuer, toHex(a.getAuthorityCertIssuer())) << c.der;
        EXPECT_EQ(c.serial, toHex(a.getAuthorityCertSerialNumber())) << c.der;
        if (c.sameBytes) {
            EXPECT_EQ(c.der, toHex(a.doASNEncoding())) << c.der;
        }
    }
}

TEST(ReasonFlagsBits, SetAndRead)
{
    // Reason r is bit r of the BIT STRING: r=3 gives first byte 0x10 with 4 unused bits, and r=8
    // needs a second byte with 7 unused bits.
    const std::string encoded[] = {"03020780", "03020640", "03020520", "03020410", "03020308",
                                   "03020204", "03020102", "03020001", "0303070080"};
    for (int r = 0; r <= 8; ++r) {
        ReasonFlags f;
        f.setReasonFlags(static_cast<_ReasonFlagsValue>(r));
        EXPECT_EQ(encoded[r], toHex(f.doASNEncoding())) << r;
        OctetArray der = fromHex(encoded[r]);
        ReasonFlags back;
        ASSERT_EQ(0, back.doASNDecoding(der));
        EXPECT_EQ(r, back.getReasonFlags()) << r;   // bit 0 reads as 0 as well
    }
    ReasonFlags nine;
    const std::string fresh = toHex(nine.doASNEncoding());
    // 9 is beyond the nine reasons encoded above, so the encoding stays equal to fresh and reading
    // gives 0.
    nine.setReasonFlags(static_cast<_ReasonFlagsValue>(9));
    EXPECT_EQ(fresh, toHex(nine.doASNEncoding()));
    EXPECT_EQ(0, nine.getReasonFlags());

    struct Case {
        std::string der;
        int rc, reason;
    };
    // 0x02 alone reads as 6, while two bits (0x60) or a second value byte read as 0 here. "030300"
    // claims 3 content bytes but holds 1, hence 1008.
    const Case cases[] = {
        {"03020102", 0, 6}, {"03020060", 0, 0},   {"03030700ff", 0, 0}, {"03030780ff", 0, 0},
        {"030100", 0, 0},   {"030400000000", 0, 0}, {"030300", 1008, 0}, {"", -1, 0},
    };
    for (const auto& c : cases) {
        OctetArray der = fromHex(c.der);
        ReasonFlags f;
        EXPECT_EQ(c.rc, f.doASNDecoding(der)) << c.der;
        EXPECT_EQ(c.reason, f.getReasonFlags()) << c.der;
    }
}

TEST(PolicyConstraintsForms, TaggedSkipCerts)
{
    struct Case {
        std::string der;
        int rc;
        std::string read;
    };
    // The reader writes req= and inh= for the two fields and - when a field is absent; on failure
    // it writes # and the code instead.
    const Case cases[] = {
        {"3003800100", 0, "req=0,inh=-"},
        {"3003810102", 0, "req=-,inh=2"},
        {"3006800101810102", 0, "req=1,inh=2"},
        {"3000", 0, "req=-,inh=-"},
        {"3003020100", 5002, ""},
        {"3003820100", 5002, ""},
        {"30028001", 5001, ""},
    };
    for (const auto& c : cases) {
        OctetArray der = fromHex(c.der);
        exttest::Reader r;
        std::string read = r.policyConstraints(der);
        if (c.rc == 0) {
            EXPECT_EQ(c.read, read) << c.der;
            EXPECT_TRUE(r.problems.empty()) << c.der;
        } else {
            EXPECT_EQ("#" + std::to_string(c.rc), read) << c.der;
        }
    }
    PolicyConstraints p;
    // Only the field that was set is written, under [0].
    p.setRequireExplicitPolicy(2);
    EXPECT_EQ("3003800102", toHex(p.doASNEncoding()));
    // A fresh object reads 0 for its unset inhibit field.
    EXPECT_EQ(0, PolicyConstraints().getInhibitPolicyMapping());
}

TEST(UserNoticeForms, KeptFieldsAndTexts)
{
    const std::string ref = T("30", T("16", hexOf("org")) + "3003020101");
    struct Case {
        std::string der;
        int rc;
        std::string noticeRef, text;
    };
    // Only texts under 0c and 16 are kept; 1a and 1e texts decode without error but leave the text
    // empty. An empty SEQUENCE is refused with 1008.
    const Case cases[] = {
        {T("30", ref + "0c03" + hexOf("abc")), 0, ref, "0c03" + hexOf("abc")},
        {"30051a03" + hexOf("abc"), 0, "", ""},
        {"30050c03" + hexOf("abc"), 0, "", "0c03" + hexOf("abc")},
        {"3005160361" + hexOf("bc"), 0, "", "160361" + hexOf("bc")},
        {T("30", ref), 0, ref, ""},
        {"30061e0400610062", 0, "", ""},
        {"3000", 1008, "", ""},
        {"0400", 3113, "", ""},
    };
    for (const auto& c : cases) {
        OctetArray der = fromHex(c.der);
        UserNotice u;
        EXPECT_EQ(c.rc, u.doASNDecoding(der)) << c.der;
        EXPECT_EQ(c.noticeRef, toHex(u.getNoticeRef())) << c.der;
        EXPECT_EQ(c.text, toHex(u.getExplicitText())) << c.der;
    }
    // The reference's fields, and texts of the two kept forms.
    OctetArray refDer = fromHex(ref);
    NoticeReference r;
    ASSERT_EQ(0, r.doASNDecoding(refDer));
    // organization holds the string's content bytes, not its TLV.
    EXPECT_EQ(hexOf("org"), toHex(r.organization().getChoiceValue()));
    EXPECT_EQ(1, r.noticeNumbers().getCounter());
    OctetArray visibleOrg = fromHex("30081a036f7267300102");
    NoticeReference v;
    EXPECT_EQ(0, v.doASNDecoding(visibleOrg));
    // An organization under 1a decodes, but leaves the choice at identifier 0.
    EXPECT_EQ(0, v.organization().getIdentifierName());

    struct TextCase {
        std::string der;
        int rc, id;
    };
    // On its own, DisplayText refuses the 1e and 1a forms that UserNotice above decodes past.
    const TextCase texts[] = {
        {"160361" + hexOf("bc"), 0, displayText_ia5String},
        {"0c0361" + hexOf("bc"), 0, displayText_utf8String},
        {"1e0400610062", 1008, 0},
        {"1a03616263", 1008, 0},
    };
    for (const auto& c : texts) {
        OctetArray der = fromHex(c.der);
        DisplayText t;
        EXPECT_EQ(c.rc, t.doASNDecoding(der)) << c.der;
        EXPECT_EQ(c.id, t.getIdentifierName()) << c.der;
        if (c.rc == 0) {
            EXPECT_EQ(c.der, toHex(t.doASNEncoding())) << c.der;
        }
    }

    NoticeNumbers numbers;
    for (const char* n : {"020101", "020102", "020103"}) {
        OctetArray e = fromHex(n);
        // setNoticeNumbers appends and returns 0; three 3-byte INTEGERs make the 9-byte content.
        EXPECT_EQ(0, numbers.setNoticeNumbers(e));
    }
    EXPECT_EQ("3009020101020102020103", toHex(numbers.doASNEncoding()));
}

TEST(PolicyListForms, InformationQualifiersAndMappings)
{
    OctetArray only = fromHex("300506032a0304");
    PolicyInformation p;
    ASSERT_EQ(0, p.doASNDecoding(only));
    // Without qualifiers the held qualifier list is empty, and the encoding is the input
    // unchanged.
    EXPECT_EQ(0, p.getPolicyQualifiers().getOctetLength());
    EXPECT_EQ("300506032a0304", toHex(p.doASNEncoding()));
    struct Case {
        std::string der;
        int rc;
    };
    // No identifier, three elements, a non-OID identifier.
    for (const Case& c : {Case{"3000", 3107}, Case{"300906032a030430003000", 3107}, Case{"3003040100", 3113}}) {
        OctetArray der = fromHex(c.der);
        PolicyInformation bad;
        EXPECT_EQ(c.rc, bad.doASNDecoding(der)) << c.der;
    }
    // A shorter list after a longer one encodes only its own entries.
    certificatePolicies c;
    const std::string p1 = "300506032a0301", p2 = "300506032a0302", p3 = "300506032a0303";
    OctetArray three = fromHex(T("30", p1 + p2 + p3));
    ASSERT_EQ(0, c.doASNDecoding(three));
    OctetArray two = fromHex(T("30", p1 + p2));
    ASSERT_EQ(0, c.doASNDecoding(two));
    // The count is 2, not 3: the second decode replaced the three entries.
    EXPECT_EQ(2, c.getCounter());
    EXPECT_EQ(T("30", p1 + p2), toHex(c.doASNEncoding()));

    Qualifier q;
    OctetArray cps = fromHex("160161"), notice = fromHex("3000"), other = fromHex("0c0161");
    // The qualifier's choice follows the tag: 16 reads as cPSuri, a SEQUENCE as userNotice, and 0c
    // is refused.
    EXPECT_EQ(0, q.doASNDecoding(cps));
    EXPECT_EQ(cPSuri, q.getIdentifierName());
    EXPECT_EQ(0, q.doASNDecoding(notice));
    EXPECT_EQ(::userNotice, q.getIdentifierName());
    EXPECT_EQ(5002, q.doASNDecoding(other));

    OctetArray mapping = fromHex("300a06032a030106032a0302"), half = fromHex("300506032a0301");
    PolicyMapping m;
    ASSERT_EQ(0, m.doASNDecoding(mapping));
    EXPECT_EQ("1.2.3.1", exttest::Reader::toText(m.getIssuerDomainPolicy()));
    EXPECT_EQ("1.2.3.2", exttest::Reader::toText(m.getSubjectDomainPolicy()));
    EXPECT_EQ("300a06032a030106032a0302", toHex(m.doASNEncoding()));
    PolicyMapping h;
    // One OID alone is refused; both domain policies must be present.
    EXPECT_EQ(3107, h.doASNDecoding(half));
}

TEST(NameConstraintsForms, SubtreesAndDistances)
{
    const std::string host = "8203" + hexOf("a.b");
    const std::string subtree = T("30", host);
    struct Case {
        std::string der;
        int rc;
        std::string permitted, excluded;
    };
    // Each list is held as one SEQUENCE OF whatever form it came in, so the explicit and direct
    // forms of a list give the same held bytes.
    const Case cases[] = {
        // The toolkit's explicit form.
        {T("30", T("a0", T("30", subtree))), 0, T("30", subtree), ""},
        {T("30", T("a1", T("30", subtree))), 0, "", T("30", subtree)},
        // RFC 5280: the subtrees directly inside the tag, all of them.
        {T("30", T("a0", subtree + subtree)), 0, T("30", subtree + subtree), ""},
        {T("30", T("a0", subtree) + T("a1", subtree)), 0, T("30", subtree), T("30", subtree)},
        {T("30", T("a2", T("30", subtree))), 5002, "", ""},
        {T("30", T("30", subtree)), 5002, "", ""},
        {"3004a0020400", 3107, "", ""},
        {"3002a000", 1008, "", ""},
        {"3004a0023000", 3107, "", ""},
        {"3004a1023000", 3107, "", ""},
        {T("30", T("a0", T("30", subtree)) + "a1023000"), 3107, T("30", subtree), ""},
    };
    for (const auto& c : cases) {
        OctetArray der = fromHex(c.der);
        NameConstraints n;
        // In the last case the permitted list read before the broken [1] stays in place after the
        // 3107.
        EXPECT_EQ(c.rc, n.doASNDecoding(der)) << c.der;
        EXPECT_EQ(c.permitted, toHex(n.getPermittedSubtrees())) << c.der;
        EXPECT_EQ(c.excluded, toHex(n.getExcludedSubtrees())) << c.der;
        // The presence flags follow whether a list was kept.
        EXPECT_EQ(!c.permitted.empty(), n.permittedSubtreesPresent) << c.der;
        EXPECT_EQ(!c.excluded.empty(), n.excludedSubtreesPresent) << c.der;
    }
    NameConstraints built;
    OctetArray list = fromHex(T("30", subtree));
    built.setPermittedSubtrees(list);
    // A set list is written in the explicit form, with [0] around the whole SEQUENCE OF.
    EXPECT_EQ(T("30", T("a0", T("30", subtree))), toHex(built.doASNEncoding()));

    struct SubtreeCase {
        std::string der;
        int rc;
        std::string minimum, maximum;
        bool maximumPresent;
    };
    // minimum and maximum are held as universal INTEGERs, so [0] 00 reads as "020100". A wrong
    // tag, a repeated maximum or a missing base each give 3107.
    const SubtreeCase subtrees[] = {
        {T("30", host + "800100810105"), 0, "020100", "020105", true},
        // { base, [1] maximum }: the maximum, not a minimum.
        {T("30", host + "810105"), 0, "", "020105", true},
        {T("30", host + "800102"), 0, "020102", "", false},
        {T("30", host + "020105"), 3107, "", "", false},
        {T("30", host + "820105"), 3107, "", "", false},
        {T("30", host + "800100810105810105"), 3107, "", "", false},
        {"3000", 3107, "", "", false},
    };
    for (const auto& c : subtrees) {
        OctetArray der = fromHex(c.der);
        GeneralSubtree s;
        EXPECT_EQ(c.rc, s.doASNDecoding(der)) << c.der;
        // maximumPresent is set only by a [1] element; a minimum alone leaves it false.
        EXPECT_EQ(c.maximumPresent, s.maximumPresent) << c.der;
        if (!c.minimum.empty()) {
            EXPECT_EQ(c.minimum, toHex(s.getMinimum())) << c.der;
        }
        if (c.maximumPresent) {
            EXPECT_EQ(c.maximum, toHex(s.getMaximum())) << c.der;
        }
        if (c.rc == 0) {
            EXPECT_EQ(host, toHex(s.getBase()));
        }
    }
    GeneralSubtrees two;
    OctetArray one = fromHex(subtree);
    // setGeneralSubtree appends, so the same subtree set twice appears twice.
    two.setGeneralSubtree(one);
    two.setGeneralSubtree(one);
    EXPECT_EQ(T("30", subtree + subtree), toHex(two.doASNEncoding()));
}

TEST(DistributionPointForms, NamesReasonsAndIssuers)
{
    const std::string uri = "8603" + hexOf("u:x");
    const std::string dn = "a410" + kName;
    struct Case {
        std::string der;
        int rc;
        std::string point, reasons, issuer;
    };
    // reasons is kept in the form it came in, implicit 81 or explicit a1. cRLIssuer is held as a
    // SEQUENCE whether the names came wrapped or directly inside [2].
    const Case cases[] = {
        {T("30", T("a0", T("a0", uri))), 0, T("a0", uri), "", ""},
        {T("30", T("a0", T("a0", uri)) + "810205a0"), 0, T("a0", uri), "810205a0", ""},
        {T("30", T("a0", T("a0", uri)) + "a104030205a0"), 0, T("a0", uri), "a104030205a0", ""},
        // An issuing distribution point read with this class: the [2] BOOLEAN.
        {T("30", T("a0", T("a0", uri)) + "8201ff"), 0, T("a0", uri), "", "3001ff"},
        // cRLIssuer explicit (as written here) and RFC 5280 (names inside [2]).
        {T("30", T("a2", T("30", dn))), 0, "", "", T("30", dn)},
        {T("30", T("a2", dn + uri)), 0, "", "", T("30", dn + uri)},
        // Not a SEQUENCE at all, a short one, elements that do not split.
        {"0400", 3107, "", "", ""},
        {"300400", 3107, "", "", ""},
        {"3002a001", 3107, "", "", ""},
        {"3003a00100", 0, "00", "", ""},
        {"3000", 0, "", "", ""},
    };
    for (const auto& c : cases) {
        OctetArray der = fromHex(c.der);
        DistributionPoint d;
        EXPECT_EQ(c.rc, d.doASNDecoding(der)) << c.der;
        EXPECT_EQ(c.point, toHex(d.getDistributionPoint())) << c.der;
        EXPECT_EQ(c.reasons, toHex(d.getReasons())) << c.der;
        EXPECT_EQ(c.issuer, toHex(d.getCRLIssuer())) << c.der;
    }
    // The toolkit writes reasons and cRLIssuer explicitly, and reads it back.
    DistributionPoint built;
    OctetArray name = fromHex(T("a0", uri)), reasons = fromHex("810205a0"), issuer = fromHex(T("30", dn));
    built.setDistributionPoint(name);
    built.setReasons(reasons);
    built.setCRLIssuer(issuer);
    // The writer puts reasons in explicit a1 and cRLIssuer in a2 around its SEQUENCE, forms the
    // cases above also accept.
    const std::string written = T("30", T("a0", T("a0", uri)) + "a104030205a0" + T("a2", T("30", dn)));
    EXPECT_EQ(written, toHex(built.doASNEncoding()));
    DistributionPoint back;
    OctetArray w = fromHex(written);
    ASSERT_EQ(0, back.doASNDecoding(w));
    EXPECT_EQ(T("30", dn), toHex(back.getCRLIssuer()));

    struct NameCase {
        std::string der;
        int rc, id;
        std::string value;
    };
    const std::string rdn = "310c300a06035504030c03616263";
    // fullName keeps only the first name. A [1] holding the RDN contents without their SET header
    // is held with the header restored, so both rdn cases read the same.
    const NameCase names[] = {
        {T("a0", uri), 0, fullName, uri},
        {T("a0", uri + "820161820162"), 0, fullName, uri},
        {T("a1", rdn), 0, nameRelativeToCRLIssuer, rdn},
        {T("a1", rdn.substr(4)), 0, nameRelativeToCRLIssuer, rdn},
        {"a000", 3107, 0, ""},
        {"a200", 1008, 0, ""},
        {"3000", 1008, 0, ""},
    };
    for (const auto& c : names) {
        OctetArray der = fromHex(c.der);
        DistributionPointName n;
        EXPECT_EQ(c.rc, n.doASNDecoding(der)) << c.der;
        EXPECT_EQ(c.id, n.getIdentifierName()) << c.der;
        EXPECT_EQ(c.value, toHex(n.getChoiceValue())) << c.der;
    }
    std::string longUri(197, 'u');
    DistributionPointName big;
    // The name TLV is 3 header bytes plus 197, which is 200 bytes, so [0] needs the long length
    // form 81 c8.
    OctetArray longName = fromHex("8681c5" + hexOf(longUri));
    big.setChoiceValue(longName, fullName);
    EXPECT_EQ("a081c8", toHex(big.doASNEncoding()).substr(0, 6));
    DistributionPointName rel;
    OctetArray set = fromHex(rdn);
    rel.setChoiceValue(set, nameRelativeToCRLIssuer);
    EXPECT_EQ(T("a1", rdn), toHex(rel.doASNEncoding()));

    CRLDistributionPoints list;
    const std::string entryHex = T("30", T("a0", T("a0", uri)));
    OctetArray entry = fromHex(entryHex);
    list.setDistributionPoint(entry);
    EXPECT_EQ(T("30", entryHex), toHex(list.doASNEncoding()));
}

TEST(AccessDescriptionForms, MethodAndLocation)
{
    const std::string uri = "8603" + hexOf("u:x");
    struct Case {
        std::string der;
        int rc;
    };
    // The method must be an OBJECT IDENTIFIER with the location after it; a missing or wrong
    // element gives 3107.
    const Case cases[] = {
        {T("30", "06082b06010505073001" + uri), 0},
        {T("30", "040100" + uri), 3107},
        {"300a06082b06010505073001", 3107},
        {"0400", 3107},
        {"30030601", 3107},
    };
    for (const auto& c : cases) {
        OctetArray der = fromHex(c.der);
        AccessDescription a;
        EXPECT_EQ(c.rc, a.doASNDecoding(der)) << c.der;
        if (c.rc == 0) {
            EXPECT_STREQ("1.3.6.1.5.5.7.48.1", a.getAccessMethod());
            EXPECT_EQ(uri, toHex(a.getAccessLocation()));
            EXPECT_EQ(c.der, toHex(a.doASNEncoding()));
        }
    }
    ExtKeyUsageSyntax e;
    e.setKeyPurposeId("1.3.6.1.5.5.7.3.1");
    e.setKeyPurposeId("1.3.6.1.5.5.7.3.2");
    // Two 10-byte OID TLVs make a 20-byte content, written "3014".
    EXPECT_EQ("301406082b0601050507030106082b06010505070302", toHex(e.doASNEncoding()));
    // Index 2, past the two entries, gives null.
    EXPECT_EQ(nullptr, e.getKeyPurposeId(2));

    PrivateKeyUsagePeriod p;
    OctetArray t = fromHex("180f32303230303130313030303030305a");
    // The 17-byte time TLV is wrapped in explicit [0] (a0 11), and the whole in a 19-byte SEQUENCE
    // (30 13).
    EXPECT_EQ(0, p.setNotBefore(t));
    EXPECT_EQ("3013a011180f32303230303130313030303030305a", toHex(p.doASNEncoding()));
    OctetArray seq = fromHex("3000"), notSeq = fromHex("0400");
    EXPECT_EQ(0, p.doASNDecoding(seq));
    // Decoding an empty SEQUENCE clears the notBefore set earlier.
    EXPECT_EQ(0, p.getNotBefore().getOctetLength());
    EXPECT_NE(0, p.doASNDecoding(notSeq));
}

} // namespace
