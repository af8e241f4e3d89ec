// Extension values built with Python's cryptography: lists longer than any
// fixed slot count, the implicit name-constraint form with three subtrees,
// and the malformed values that must fail with their codes.

#include "commonasn/structTestSupport.h"
#include "rfc3280/SubjectDirectoryAttributes.h"
#include "rfc3280/extensionReading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::toHex;

namespace {

// Runs the fixture script with the configured Python and reads its output as one name, tab, hex
// line per fixture; a later line with the same name replaces the earlier one. A non-zero exit is
// reported with the output but parsing still goes on, so a broken run shows up again as a size
// mismatch in the caller.
std::map<std::string, std::string> fixtures()
{
    int status = -1;
    std::string out = structtest::run(std::string(structtest::python()) + " " +
                                          qltoolkit::asntest::sourcePath("toolkit/src/rfc3280/testdata/extension_fixtures.py"),
                                      &status);
    EXPECT_EQ(0, status) << out;
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    std::string name, hex;
    // The first getline stops at the tab and the second at the newline; the loop ends once a name
    // has no hex part after it.
    while (std::getline(in, name, '\t') && std::getline(in, hex))
        m[name] = hex;
    return m;
}

// Maps a null pointer from a getter to "(null)", so a missing value fails a string comparison
// instead of being passed to std::string as null.
std::string text(const char* p)
{
    return p ? p : "(null)";
}

// Host of entry i as the fixtures write it: i=7 gives "n07.example", which is eleven characters
// for every i from 0 to 99.
std::string host(int i)
{
    char b[32];
    snprintf(b, sizeof b, "n%02d.example", i);
    return b;
}

// Turns hex back into bytes and reads them as text through Reader::toText, for contents that hold
// names or URIs.
std::string ascii(const std::string& hex)
{
    OctetArray a = fromHex(hex);
    return exttest::Reader::toText(a);
}

TEST(ExtensionFixtures, TwentyFiveEntriesKeepCountOrderAndBytes)
{
    auto fx = fixtures();
    // Ten lists of 25, the three-subtree constraint, six basic-constraint values, the empty key
    // usage and the two-point list make 19 fixtures, so any extra or missing script line fails
    // here.
    ASSERT_EQ(19u, fx.size());
    using Reader = exttest::Reader;

    // Each runner decodes its fixture, checks the re-encoding and returns
    // the entries as texts plus what an index past the end gives.
    struct Run {
        const char* fixture;
        // Decodes der, compares its re-encoding where the runner does, and sets past to what the
        // list gives for index count and -1; an empty past means both gave nothing.
        std::function<std::vector<std::string>(OctetArray&, std::string& past)> read;
        // Text expected for entry i, formatted the same way the runner formats what it reads.
        std::function<std::string(int)> expected;
    };
    const Run runs[] = {
        {"names25",
         [](OctetArray& der, std::string& past) {
             SubjectAltName l;
             EXPECT_EQ(0, l.doASNDecoding(der));
             EXPECT_EQ(toHex(der), toHex(l.doASNEncoding()));
             std::vector<std::string> v;
             Reader r;
             for (int i = 0; i < l.getCounter(); ++i)
                 v.push_back(r.generalName(l.getGeneralName(i)));
             // Hex of both out-of-range entries joined together, which is empty only when each of
             // them is empty.
             past = toHex(l.getGeneralName(l.getCounter())) + toHex(l.getGeneralName(-1));
             return v;
         },
         [](int i) { return "d:" + toHex(reinterpret_cast<const unsigned char*>(host(i).data()), 11); }},
        {"purposes25",
         [](OctetArray& der, std::string& past) {
             ExtKeyUsageSyntax l;
             EXPECT_EQ(0, l.doASNDecoding(der));
             EXPECT_EQ(toHex(der), toHex(l.doASNEncoding()));
             std::vector<std::string> v;
             for (int i = 0; i < l.getCounter(); ++i)
                 v.push_back(text(l.getKeyPurposeId(i)));
             // This getter returns a pointer, so outside the list it must give null; a non-null
             // result at either index marks past with "x".
             past = l.getKeyPurposeId(l.getCounter()) || l.getKeyPurposeId(-1) ? "x" : "";
             return v;
         },
         [](int i) { return "1.2.3.4." + std::to_string(i); }},
        {"policies25",
         [](OctetArray& der, std::string& past) {
             certificatePolicies l;
             EXPECT_EQ(0, l.doASNDecoding(der));
             EXPECT_EQ(toHex(der), toHex(l.doASNEncoding()));
             std::vector<std::string> v;
             for (int i = 0; i < l.getCounter(); ++i) {
                 PolicyInformation p(l.getPolicyInformations(i));
                 v.push_back(text(p.getPolicyIdentifier()));
             }
             past = toHex(l.getPolicyInformations(l.getCounter())) + toHex(l.getPolicyInformations(-1));
             return v;
         },
         [](int i) { return "1.2.3.5." + std::to_string(i); }},
        {"qualifiers25",
         [](OctetArray& der, std::string& past) {
             // The constructor decodes as well; this fixture puts all 25 qualifiers under policy
             // 0.
             certificatePolicies c(der);
             PolicyInformation p(c.getPolicyInformations(0));
             PolicyQualifierInfos l;
             EXPECT_EQ(0, l.doASNDecoding(p.getPolicyQualifiers()));
             EXPECT_EQ(toHex(p.getPolicyQualifiers()), toHex(l.doASNEncoding()));
             std::vector<std::string> v;
             for (int i = 0; i < l.getCounter(); ++i) {
                 PolicyQualifierInfo q(l.getPolicyQualifierInfo(i));
                 v.push_back(Reader::content(q.getQualifier()));
             }
             past = toHex(l.getPolicyQualifierInfo(l.getCounter())) + toHex(l.getPolicyQualifierInfo(-1));
             return v;
         },
         [](int i) {
             std::string u = "http://" + host(i) + "/cps";
             return toHex(reinterpret_cast<const unsigned char*>(u.data()), static_cast<int>(u.size()));
         }},
        {"numbers25",
         [](OctetArray& der, std::string& past) {
             // Walks policy 0, qualifier 0, its user notice and its notice reference to reach the
             // 25 notice numbers, which are expected to be 0 through 24.
             certificatePolicies c(der);
             PolicyInformation p(c.getPolicyInformations(0));
             PolicyQualifierInfos qs(p.getPolicyQualifiers());
             PolicyQualifierInfo q(qs.getPolicyQualifierInfo(0));
             UserNotice u(q.getQualifier());
             OctetArray refDer(u.getNoticeRef());
             NoticeReference ref;
             EXPECT_EQ(0, ref.doASNDecoding(refDer));
             EXPECT_EQ("org", exttest::Reader::toText(ref.organization().getChoiceValue()));
             std::vector<std::string> v;
             NoticeNumbers& l = ref.noticeNumbers();
             for (int i = 0; i < l.getCounter(); ++i) {
                 qltoolkit::asnInteger n;
                 // Each element is a whole INTEGER TLV; loading it into asnInteger gives the
                 // number to compare.
                 n.setValue(l.getNoticeNumber(i));
                 v.push_back(std::to_string(n.getIntValue()));
             }
             past = toHex(l.getNoticeNumber(l.getCounter())) + toHex(l.getNoticeNumber(-1));
             // The re-encoding is compared only after the organization and number accessors have
             // been used, not right after decoding.
             EXPECT_EQ(toHex(refDer), toHex(ref.doASNEncoding()));
             return v;
         },
         [](int i) { return std::to_string(i); }},
        {"points25",
         [](OctetArray& der, std::string& past) {
             CRLDistributionPoints l;
             EXPECT_EQ(0, l.doASNDecoding(der));
             EXPECT_EQ(toHex(der), toHex(l.doASNEncoding()));
             std::vector<std::string> v;
             for (int i = 0; i < l.getCounter(); ++i) {
                 DistributionPoint d(l.getDistributionPoint(i));
                 // The name of each point is read as a GeneralName, and the content of its held
                 // value is read as text, the CRL URI.
                 DistributionPointName n(d.getDistributionPoint());
                 GeneralName g(n.getChoiceValue());
                 v.push_back(ascii(Reader::content(g.getChoiceValue())));
             }
             past = toHex(l.getDistributionPoint(l.getCounter())) + toHex(l.getDistributionPoint(-1));
             return v;
         },
         [](int i) { return "http://" + host(i) + "/crl"; }},
        {"subtrees25",
         [](OctetArray& der, std::string& past) {
             NameConstraints c;
             EXPECT_EQ(0, c.doASNDecoding(der));
             GeneralSubtrees l;
             // The permitted list is held as one SEQUENCE OF, which GeneralSubtrees decodes on its
             // own.
             EXPECT_EQ(0, l.doASNDecoding(c.getPermittedSubtrees()));
             std::vector<std::string> v;
             for (int i = 0; i < l.getCounter(); ++i) {
                 GeneralSubtree s(l.getGeneralSubtree(i));
                 GeneralName g(s.getBase());
                 v.push_back(ascii(Reader::content(g.getChoiceValue())));
             }
             past = toHex(l.getGeneralSubtree(l.getCounter())) + toHex(l.getGeneralSubtree(-1));
             return v;
         },
         [](int i) { return host(i); }},
        {"access25",
         [](OctetArray& der, std::string& past) {
             SubjectInfoAccessSyntax l;
             EXPECT_EQ(0, l.doASNDecoding(der));
             EXPECT_EQ(toHex(der), toHex(l.doASNEncoding()));
             std::vector<std::string> v;
             for (int i = 0; i < l.getCounter(); ++i) {
                 AccessDescription a(l.getAccessDescription(i));
                 GeneralName g(a.getAccessLocation());
                 // Entry text is the method OID, a space, and the location's content read as text.
                 v.push_back(text(a.getAccessMethod()) + " " + ascii(Reader::content(g.getChoiceValue())));
             }
             past = toHex(l.getAccessDescription(l.getCounter())) + toHex(l.getAccessDescription(-1));
             return v;
         },
         [](int i) { return "1.3.6.1.5.5.7.48.1 http://" + host(i) + "/ocsp"; }},
        {"mappings25",
         [](OctetArray& der, std::string& past) {
             PolicyMappings l;
             EXPECT_EQ(0, l.doASNDecoding(der));
             EXPECT_EQ(toHex(der), toHex(l.doASNEncoding()));
             std::vector<std::string> v;
             for (int i = 0; i < l.getCounter(); ++i) {
                 PolicyMapping m(l.getPolicyMapping(i));
                 v.push_back(Reader::toText(m.getIssuerDomainPolicy()) + ">" + Reader::toText(m.getSubjectDomainPolicy()));
             }
             past = toHex(l.getPolicyMapping(l.getCounter())) + toHex(l.getPolicyMapping(-1));
             return v;
         },
         [](int i) { return "1.2.3.8." + std::to_string(i) + ">1.2.3.9." + std::to_string(i); }},
        {"attributes25",
         [](OctetArray& der, std::string& past) {
             SubjectDirectoryAttributes l;
             EXPECT_EQ(0, l.doASNDecoding(der));
             EXPECT_EQ(toHex(der), toHex(l.doASNEncoding()));
             std::vector<std::string> v;
             for (int i = 0; i < l.getCounter(); ++i) {
                 // Each attribute is opened as a generic SEQUENCE and element 0 is read as its
                 // type, expected as 2.5.4.(i+100), so entry 0 gives 2.5.4.100.
                 qlext::Sequence s;
                 CToolkitBase trace;
                 EXPECT_EQ(0, s.open(trace, "test", l.getAttribute(i)));
                 qltoolkit::asnObjectIdentifier oid(s.getValue(0));
                 v.push_back(text(oid.getOIDValue()));
             }
             past = toHex(l.getAttribute(l.getCounter())) + toHex(l.getAttribute(-1));
             return v;
         },
         [](int i) { return "2.5.4." + std::to_string(i + 100); }},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.fixture);
        OctetArray der = fromHex(fx[run.fixture]);
        // Starts out non-empty, so a runner that never assigns past fails the check below.
        std::string past = "unset";
        std::vector<std::string> got = run.read(der, past);
        // ASSERT rather than EXPECT, so that indexing got[i] below stays in range.
        ASSERT_EQ(25u, got.size());
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(run.expected(i), got[static_cast<size_t>(i)]) << i;
        EXPECT_EQ("", past) << "an index outside the list gives nothing";
    }

    // Appending goes on past any count as well.
    SubjectAltName names;
    OctetArray names25 = fromHex(fx["names25"]);
    ASSERT_EQ(0, names.doASNDecoding(names25));
    OctetArray extra = fromHex("820161");
    // setGeneralName appends, so the 25 decoded names become 26 with the new one at index 25.
    names.setGeneralName(extra);
    EXPECT_EQ(26, names.getCounter());
    EXPECT_EQ("820161", toHex(names.getGeneralName(25)));
}

TEST(ExtensionFixtures, ImplicitNameConstraintsKeepEverySubtree)
{
    auto fx = fixtures();
    OctetArray der = fromHex(fx["constraints3"]);
    exttest::Reader r;
    auto hx = [](const std::string& s) {
        return toHex(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
    };
    // Permitted subtrees follow p= and excluded ones follow x=, each as a form letter and the hex
    // of its text; all three of each list must be kept.
    EXPECT_EQ("p=d:" + hx("a.example") + ",e:" + hx("b@example") + ",u:" + hx("c.example") +
                  ";x=d:" + hx("x.example") + ",d:" + hx("y.example") + ",d:" + hx("z.example"),
              r.nameConstraints(der));
    // Reading the implicit form with several subtrees per list records no problem.
    EXPECT_TRUE(r.problems.empty());
    // Written back in the explicit form: [0] and [1] around whole lists.
    NameConstraints n(der);
    OctetArray written(n.doASNEncoding());
    // These offsets assume one-byte lengths: byte 2 is the tag after the outer SEQUENCE header,
    // byte 4 the list SEQUENCE inside [0], and byte 6 the first subtree SEQUENCE.
    EXPECT_EQ(0xA0, written.getOctetValue()[2]);
    EXPECT_EQ(0x30, written.getOctetValue()[4]);
    EXPECT_EQ(0x30, written.getOctetValue()[6]);
    // openssl reads the input as the three subtrees per list as well.
    std::string parsed = structtest::asn1parse(der);
    size_t count = 0;
    // Counts every occurrence by restarting the search one position past each hit.
    for (size_t p = 0; (p = parsed.find("cont [ 2 ]", p)) != std::string::npos; ++p)
        ++count;
    // Four, one for each d: entry in the expected string above: one permitted and three excluded.
    EXPECT_EQ(4u, count) << parsed;
}

TEST(ExtensionFixtures, MalformedValuesFailWithTheirCodes)
{
    auto fx = fixtures();
    struct BcCase {
        const char* fixture;
        int rc;
        bool ca, present;
        int path;
    };
    // Inputs refused with 3107 must read as not CA and no path length, never as partly read
    // values.
    const BcCase bcs[] = {
        {"bcSecondNotInteger", 3107, false, false, 0},
        {"bcLoneOctets", 3107, false, false, 0},
        {"bcThree", 3107, false, false, 0},
        {"bcEmpty", 0, false, false, 0},
        {"bcCA2", 0, true, true, 2},
        {"bcLoneInteger", 0, false, false, 0},
    };
    for (const auto& c : bcs) {
        OctetArray der = fromHex(fx[c.fixture]);
        BasicConstraints b;
        EXPECT_EQ(c.rc, b.doASNDecoding(der)) << c.fixture;
        EXPECT_EQ(c.ca, b.getCA()) << c.fixture;
        EXPECT_EQ(c.present, b.pathLenConstraintPresent) << c.fixture;
        // The path length is compared only when present; otherwise both sides are 0.
        EXPECT_EQ(c.path, c.present ? b.getPathLenConstraint() : 0) << c.fixture;
        if (c.rc != 0) {
            // Each refused value also leaves a debug message on the object.
            EXPECT_NE(nullptr, b.peekDebugMsg()) << c.fixture;
        }
    }

    OctetArray ku = fromHex(fx["keyUsageEmpty"]);
    KeyUsage k;
    EXPECT_EQ(0, k.doASNDecoding(ku));
    // An empty key usage gets class 5 from both classifiers and first byte 0.
    EXPECT_EQ(5, k.getKeyUsageValue());
    EXPECT_EQ(5, k.getKeyUsageValueint());
    EXPECT_EQ(0, k.getKeyUsageIntValue());
    // With first byte 0, requiring 0x80 fails with -1 and requiring nothing passes with 0.
    k.requiredUsage[0] = 0x80;
    EXPECT_EQ(-1, k.CompareKeyUsageValue());
    k.requiredUsage[0] = 0x00;
    EXPECT_EQ(0, k.CompareKeyUsageValue());

    OctetArray points = fromHex(fx["pointNotSequence"]);
    CRLDistributionPoints list;
    // The list itself decodes with both entries; only the second entry fails when decoded on its
    // own, and that leaves its point name empty.
    ASSERT_EQ(0, list.doASNDecoding(points));
    ASSERT_EQ(2, list.getCounter());
    DistributionPoint good, bad;
    EXPECT_EQ(0, good.doASNDecoding(list.getDistributionPoint(0)));
    EXPECT_EQ(3107, bad.doASNDecoding(list.getDistributionPoint(1)));
    EXPECT_EQ(0, bad.getDistributionPoint().getOctetLength());
}

} // namespace
