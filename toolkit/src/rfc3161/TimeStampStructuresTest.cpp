// The time-stamp structures and the PKIStatusInfo they carry: edge cases as
// one table, requests made by openssl, and the TSTInfo summary against
// openssl's own reading of the same reply.

#include "ASN1/asnGeneralizedTime.h"
#include "rfc2510/stPKIStatusInfo.h"
#include "rfc3161/ctNonce.h"
#include "rfc3161/stMessageImprint.h"
#include "rfc3161/stTSTInfo.h"
#include "rfc3161/stTimeStampReq.h"
#include "rfc3161/stTimeStampResp.h"
#include "rfc3161/tsaTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace {

using qltoolkit::OctetArray;
using namespace tsatest;

// An AlgorithmIdentifier whose OID the summary reads back as 2.16.840.1.101.3.4.2.1. The imprint
// reuses it.
const std::string kSha256Alg = tlv(0x30, unhex("0609608648016503040201"));
// A MessageImprint over 32 bytes of 0x11, the length a SHA-256 digest has.
const std::string kImprint = tlv(0x30, kSha256Alg + tlv(0x04, std::string(32, '\x11')));
const std::string kVersion1 = unhex("020101");
const std::string kPolicy = unhex("06032a0304");
const std::string kGenTime = tlv(0x18, "20261214103000Z");
const std::string kSerial = unhex("020101");
// The five fields every TSTInfo row starts with, in schema order. Rows append a nonce, a TSA name
// or other optional fields after them.
const std::string kTSTHead = kVersion1 + kPolicy + kImprint + kSerial + kGenTime;
// Together with kFailInfo, this checks that both optional PKIStatusInfo parts are found in either
// order.
const std::string kFreeText = tlv(0x30, tlv(0x0C, "bad request"));
const std::string kFailInfo = unhex("03020780");
// A TSA name given as [0] around a directoryName [4], which the summary renders as cn=tsa.
const std::string kTSAName = tlv(0xA0, tlv(0xA4, tlv(0x30, tlv(0x31, tlv(0x30, unhex("0603550403") + tlv(0x0C, "tsa"))))));

OctetArray der(const std::string& s) { return structtest::bytes(s); }

// A TSTInfo decoded and summed up by getTSPTokenInfo.
struct Summary {
    int rc = -1;
    OctetArray alg, hash, genTime, nonce, tsaName, policy;
    int serial = 0;
};

// A failed decode is reported as a test failure but the summary still runs, so rc tells only
// whether getTSPTokenInfo accepted the decoded fields.
Summary summarize(const std::string& in)
{
    Summary s;
    qltoolkit::stTSTInfo t;
    OctetArray d = der(in);
    EXPECT_EQ(0, t.doASNDecoding(d));
    s.rc = t.getTSPTokenInfo(&s.alg, &s.serial, &s.hash, &s.genTime, &s.nonce, &s.tsaName, &s.policy);
    return s;
}

// One table entry: the bytes to decode, the code doASNDecoding must return, and an optional check
// that decodes again on its own object to inspect fields.
struct Row {
    const char* name;
    std::string input;
    int expected;
    std::function<void(const std::string& input)> check;
};

// Decodes into a fresh object on each call, so no row sees state left by an earlier one.
template <class T>
int decode(const std::string& input)
{
    T t;
    OctetArray d = der(input);
    return t.doASNDecoding(d);
}

TEST(TimeStampStructures, EdgeCasesDecodeAsTabled)
{
    // A token whose content or types are wrong must fail with this code, not with a generic shape
    // error.
    const int kToken = qltoolkit::kTimeStampTokenInvalid;
    // A token of the right shape whose types are wrong: id-data content, and
    // a signedData ContentInfo with an id-data eContentType.
    std::string tst = tlv(0x30, kTSTHead + unhex("020101"));
    std::string eciData = tlv(0x30, unhex("06092a864886f70d010701") + tlv(0xA0, tlv(0x04, tst)));
    // A SignedData of the right shape, with empty sets, around the id-data encapsulated content.
    std::string sdData = tlv(0x30, unhex("020103") + unhex("3100") + eciData + unhex("3100"));
    std::string tokenIdData = tlv(0x30, unhex("06092a864886f70d010702") + tlv(0xA0, sdData));
    // A ContentInfo typed as id-data, so the token is not SignedData at all.
    std::string notSigned = tlv(0x30, unhex("06092a864886f70d010701") + tlv(0xA0, tlv(0x04, tst)));

    std::vector<Row> rows = {
        {"response with status only", tlv(0x30, tlv(0x30, unhex("020100"))), 0,
         [](const std::string& in) {
             qltoolkit::stTimeStampResp r;
             OctetArray d = der(in);
             ASSERT_EQ(0, r.doASNDecoding(d));
             // A status-only response leaves both the token and the TSTInfo empty instead of
             // failing.
             EXPECT_EQ(0, r.getTimeStampToken().getOctetLength());
             EXPECT_EQ(0, r.getTSTInfo().getOctetLength());
         }},
        {"response whose token is no SignedData",
         tlv(0x30, tlv(0x30, unhex("020100")) + notSigned), kToken, nullptr},
        {"response whose SignedData holds id-data",
         tlv(0x30, tlv(0x30, unhex("020100")) + tokenIdData), kToken, nullptr},
        {"response without elements", unhex("3000"), 3107, nullptr},
        {"response with bytes that are no element", unhex("3003300002"), 5001, nullptr},
    };
    // Each row is decoded once for its code; its check, when present, decodes it again.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.expected, decode<qltoolkit::stTimeStampResp>(r.input));
        if (r.check)
            r.check(r.input);
    }

    std::vector<Row> tstRows = {
        {"TSTInfo with accuracy, ordering and nonce",
         tlv(0x30, kTSTHead + unhex("3003020101") + unhex("0101ff") + unhex("020412345678")), 0,
         [](const std::string& in) {
             qltoolkit::stTSTInfo t;
             OctetArray d = der(in);
             ASSERT_EQ(0, t.doASNDecoding(d));
             EXPECT_TRUE(t.accuracyPresent());
             EXPECT_EQ("3003020101", qltoolkit::asntest::toHex(t.getAccuracy()));
             EXPECT_TRUE(t.getOrdering());
             EXPECT_TRUE(t.noncePresent());
             EXPECT_EQ("020412345678", qltoolkit::asntest::toHex(t.getNonce()));
         }},
        {"TSTInfo without nonce: decodes, summary fails", tlv(0x30, kTSTHead), 0,
         [](const std::string& in) { EXPECT_EQ(1008, summarize(in).rc); }},
        {"TSTInfo serial longer than four bytes",
         tlv(0x30, kVersion1 + kPolicy + kImprint + unhex("0206010203040506") + kGenTime +
                       unhex("020101") + kTSAName),
         0,
         [](const std::string& in) {
             Summary s = summarize(in);
             ASSERT_EQ(0, s.rc);
             // Only the low four bytes of the six-byte serial survive: 01 02 03 04 05 06 keeps 03
             // 04 05 06.
             EXPECT_EQ(0x03040506, s.serial);
             EXPECT_EQ("2.16.840.1.101.3.4.2.1", str(s.alg));
             // The summary shows genTime nine hours ahead of its UTC text, so 10:30 becomes 19:30.
             EXPECT_EQ("2026.12.14 19:30:00", str(s.genTime));
             // The nonce is given as the INTEGER's content bytes, here 01 from INTEGER 1.
             EXPECT_EQ("01", qltoolkit::asntest::toHex(s.nonce));
             EXPECT_EQ("cn=tsa", str(s.tsaName));
             EXPECT_EQ("1.2.3.4", str(s.policy));
         }},
        {"TSTInfo with fractional seconds",
         tlv(0x30, kVersion1 + kPolicy + kImprint + kSerial + tlv(0x18, "20261214103000.25Z") +
                       unhex("020101")),
         0,
         [](const std::string& in) {
             Summary s = summarize(in);
             ASSERT_EQ(0, s.rc);
             // The .25 fraction is dropped, not rounded, leaving the same second as the text
             // without it.
             EXPECT_EQ("2026.12.14 19:30:00", str(s.genTime));
             // A TSTInfo with no TSA name gives an empty name, not a failure.
             EXPECT_EQ(0, s.tsaName.getOctetLength());
         }},
        // Taken by position, three fields would read the imprint as serial
        // number and generation time.
        {"TSTInfo of three fields", tlv(0x30, kVersion1 + kPolicy + kImprint), 3107, nullptr},
        {"TSTInfo with a zero pair inside", tlv(0x30, kTSTHead + unhex("0000") + unhex("020101")),
         5001, nullptr},
    };
    for (const Row& r : tstRows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.expected, decode<qltoolkit::stTSTInfo>(r.input));
        if (r.check)
            r.check(r.input);
    }

    std::vector<Row> reqRows = {
        {"request with a [3] element takes it as extensions",
         tlv(0x30, kVersion1 + kImprint + tlv(0xA3, tlv(0x30, unhex("0603550404") + tlv(0x04, "a$b")))),
         0,
         [](const std::string& in) {
             qltoolkit::stTimeStampReq q;
             OctetArray d = der(in);
             ASSERT_EQ(0, q.doASNDecoding(d));
             // The [3] wrapper is removed: getExtensions returns the inner SEQUENCE only.
             EXPECT_TRUE(q.extensionsPresent());
             EXPECT_EQ(hex(tlv(0x30, unhex("0603550404") + tlv(0x04, "a$b"))),
                       qltoolkit::asntest::toHex(q.getExtensions()));
         }},
        {"request of the version only", tlv(0x30, kVersion1), 3107, nullptr},
        {"imprint-less request with bytes that are no element", tlv(0x30, kVersion1 + unhex("05")),
         5001, nullptr},
    };
    for (const Row& r : reqRows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.expected, decode<qltoolkit::stTimeStampReq>(r.input));
        if (r.check)
            r.check(r.input);
    }

    // An imprint with its algorithm but no hash has too few elements, giving the same 3107 as
    // other short SEQUENCEs.
    EXPECT_EQ(3107, decode<qltoolkit::stMessageImprint>(tlv(0x30, kSha256Alg)));
    EXPECT_EQ(0, decode<qltoolkit::stMessageImprint>(kImprint));

    std::vector<Row> statusRows = {
        {"status 0 alone", tlv(0x30, unhex("020100")), 0,
         [](const std::string& in) {
             stPKIStatusInfo s;
             OctetArray d = der(in);
             ASSERT_EQ(0, s.doASNDecoding(d));
             EXPECT_FALSE(s.statusStringPresent);
             EXPECT_FALSE(s.failInfoPresent);
             // A status-only info re-encodes to exactly its input, so encoding invents no optional
             // parts.
             EXPECT_EQ(hex(in), qltoolkit::asntest::toHex(s.doASNEncoding()));
         }},
        {"status 2, text, failInfo", tlv(0x30, unhex("020102") + kFreeText + kFailInfo), 0, nullptr},
        {"status 2, failInfo, text", tlv(0x30, unhex("020102") + kFailInfo + kFreeText), 0, nullptr},
        {"status 2, INTEGER, text: status alone",
         tlv(0x30, unhex("020102") + unhex("020105") + kFreeText), 0,
         [](const std::string& in) {
             stPKIStatusInfo s;
             OctetArray d = der(in);
             ASSERT_EQ(0, s.doASNDecoding(d));
             // Neither the second INTEGER nor the text after it is kept, yet decoding still
             // returns 0.
             EXPECT_EQ("020102", qltoolkit::asntest::toHex(s.getStatus()));
             EXPECT_FALSE(s.statusStringPresent);
             EXPECT_FALSE(s.failInfoPresent);
         }},
        {"no status", unhex("3000"), 3107, nullptr},
        {"status running past its SEQUENCE", unhex("3003020200"), 5001, nullptr},
        {"zero pair after the status", unhex("3005020100" "0000"), 5001, nullptr},
    };
    for (const Row& r : statusRows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.expected, decode<stPKIStatusInfo>(r.input));
        if (r.check)
            r.check(r.input);
    }
    // Both orders decode to the same fields, and each field holds its element's full DER.
    for (const std::string& order : {kFreeText + kFailInfo, kFailInfo + kFreeText}) {
        stPKIStatusInfo s;
        OctetArray d = der(tlv(0x30, unhex("020102") + order));
        ASSERT_EQ(0, s.doASNDecoding(d));
        EXPECT_TRUE(s.statusStringPresent && s.failInfoPresent);
        EXPECT_EQ(hex(kFreeText), qltoolkit::asntest::toHex(s.getStatusString()));
        EXPECT_EQ(hex(kFailInfo), qltoolkit::asntest::toHex(s.getFailInfo()));
    }
}

// The nonce goes out as a positive INTEGER in its shortest form.
// genTime names one instant however it is written and whatever the host's
// zone: an offset is taken off, a fraction does not move the second.
TEST(TimeStampStructures, GenTimeIsOneInstantInEveryZone)
{
    const long long kInstant = 1797244200;  // 2026-12-14 10:30:00 UTC
    // TZ is saved so later tests run in the zone they started with. The value is copied because
    // the pointer getenv returns may not survive setenv.
    const char* saved = getenv("TZ");
    std::string restore = saved ? saved : "";
    for (const char* zone : {"Asia/Seoul", "UTC", "America/New_York"}) {
        setenv("TZ", zone, 1);
        // tzset makes the new TZ take effect for the library's local-time conversions before any
        // time is read.
        tzset();
        // The same instant written as UTC, with a fraction, with a positive and a negative offset,
        // and with both a fraction and an offset. Only the hour-only form names another instant.
        for (const char* text : {"20261214103000Z", "20261214103000.25Z", "20261214193000+0900",
                                 "20261214053000-0500", "2026121419+09", "20261214193000.5+0900"}) {
            SCOPED_TRACE(std::string(zone) + " " + text);
            OctetArray d = der(tlv(0x18, text));
            qltoolkit::asnGeneralizedTime t;
            ASSERT_EQ(0, t.doASNDecoding(d));
            long long seconds = 0;
            ASSERT_EQ(0, t.getTimeSeconds(&seconds));
            // Only the hour-only text has '+' at index 10. 19+09 is 10:00 UTC, 1800 seconds before
            // the instant, so that text expects the instant minus 1800.
            EXPECT_EQ(kInstant + (text[10] == '+' ? -1800 : 0), seconds);
            Summary s = summarize(tlv(0x30, kVersion1 + kPolicy + kImprint + kSerial + tlv(0x18, text) +
                                                unhex("020101")));
            ASSERT_EQ(0, s.rc);
            // The summary renders nine hours ahead of UTC whatever the host zone, so the hour-only
            // form shows 19:00 and all the others 19:30.
            EXPECT_EQ(text[10] == '+' ? "2026.12.14 19:00:00" : "2026.12.14 19:30:00", str(s.genTime));
        }
    }
    // When TZ was absent it is unset again, rather than left as an empty string.
    if (saved)
        setenv("TZ", restore.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(TimeStampStructures, NonceIsWrittenMinimalAndPositive)
{
    // Leading zero bytes are dropped, and a 00 is added when the first remaining byte has its top
    // bit set. So 8001 becomes 00 80 01, 00923456 keeps its zero, 00123456 loses it, and 0000
    // shrinks to a single 00.
    const std::pair<const char*, const char*> rows[] = {
        {"8001", "0203008001"},     {"00123456", "0203123456"}, {"00923456", "020400923456"},
        {"82345678", "02050082345678"}, {"ff823456", "020500ff823456"}, {"01020304", "020401020304"},
        {"0000", "020100"},         {"7f", "02017f"},
    };
    for (const auto& r : rows) {
        qltoolkit::ctNonce n;
        OctetArray bytes = qltoolkit::asntest::fromHex(r.first);
        n.setNonce(bytes);
        EXPECT_EQ(r.second, qltoolkit::asntest::toHex(n.doASNEncoding())) << r.first;
    }
    qltoolkit::ctNonce empty;
    // A nonce that was never set encodes to zero bytes, not to INTEGER 0.
    EXPECT_EQ(0, empty.doASNEncoding().getOctetLength());
}

// Requests written by openssl read back with every field, and encode again
// to the same bytes.
TEST(TimeStampStructures, OpensslRequestsDecodeAndEncodeAlike)
{
    Tsa tsa;
    // Each case pairs openssl query options with the optional request fields they should produce.
    struct Case {
        const char* options;
        bool nonce, policy, certReq;
    } cases[] = {
        {"", true, false, false},
        {"-no_nonce", false, false, false},
        {"-cert -tspolicy 1.2.3.4.5", true, true, true},
        {"-no_nonce -cert", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string q = tsa.query("hello", "sha256", c.options);
        qltoolkit::stTimeStampReq req;
        OctetArray d = der(q);
        ASSERT_EQ(0, req.doASNDecoding(d));
        EXPECT_EQ(1, req.getVersion());
        EXPECT_EQ(c.nonce, req.noncePresent());
        EXPECT_EQ(c.policy, req.reqPolicyPresent());
        EXPECT_EQ(c.certReq, req.getCertReq());
        qltoolkit::stMessageImprint imprint;
        ASSERT_EQ(0, imprint.doASNDecoding(req.getMessageImprint()));
        // The SHA-256 of the queried text. It is the same in every case, since only the options
        // change.
        EXPECT_EQ("2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824",
                  qltoolkit::asntest::toHex(imprint.getHashedMessage()));
        // openssl leaves a FALSE certReq out; ours is always written.
        if (c.certReq) {
            EXPECT_EQ(hex(q), qltoolkit::asntest::toHex(req.doASNEncoding()));
        }
    }
}

// Returns the rest of the line after the first match of label, or empty when the label is absent.
// On a last line without a newline, find gives npos and substr takes everything to the end.
std::string lineAfter(const std::string& text, const std::string& label)
{
    size_t p = text.find(label);
    if (p == std::string::npos)
        return "";
    p += label.size();
    return text.substr(p, text.find('\n', p) - p);
}

// getTSPTokenInfo reads what openssl's own text of the reply says.
TEST(TimeStampStructures, TokenSummaryMatchesOpensslText)
{
    Tsa tsa("0a0b0c0d0e0f1011");
    // A SHA-384 query answered by the test authority, so alg must read back as the SHA-384 OID.
    std::string response = tsa.reply(tsa.query("summary", "sha384", "-tspolicy 1.2.3.4.5"));
    structtest::writeFile(tsa.file("resp.der"), response);
    std::string text = run("openssl ts -reply -in " + tsa.file("resp.der") + " -text 2>&1");

    qltoolkit::stTimeStampResp resp;
    OctetArray d = der(response);
    ASSERT_EQ(0, resp.doASNDecoding(d));
    qltoolkit::stTSTInfo info;
    ASSERT_EQ(0, info.doASNDecoding(resp.getTSTInfo()));
    OctetArray alg, hash, gen, nonce, name, policy;
    int serial = 0;
    ASSERT_EQ(0, info.getTSPTokenInfo(&alg, &serial, &hash, &gen, &nonce, &name, &policy));

    EXPECT_EQ(lineAfter(text, "Policy OID: "), str(policy));
    EXPECT_EQ("2.16.840.1.101.3.4.2.2", str(alg));
    std::string serialText = lineAfter(text, "Serial number: 0x");
    ASSERT_GE(serialText.size(), 8u);
    // openssl prints the whole serial, but the summary keeps only the low four bytes, so only the
    // last eight hex digits are compared.
    EXPECT_EQ(std::stoul(serialText.substr(serialText.size() - 8), nullptr, 16),
              static_cast<unsigned int>(serial));
    std::string nonceText = lineAfter(text, "Nonce: 0x");
    std::string nonceHex = qltoolkit::asntest::toHex(nonce);
    // Both sides drop leading zeros and openssl's digits are lowered, since the two print the same
    // number with different padding and case.
    while (nonceHex.size() > 1 && nonceHex[0] == '0')
        nonceHex.erase(0, 1);
    for (char& c : nonceText)
        c = static_cast<char>(tolower(c));
    while (nonceText.size() > 1 && nonceText[0] == '0')
        nonceText.erase(0, 1);
    EXPECT_EQ(nonceText, nonceHex);

    // "Dec 14 19:40:00 2026 GMT" shown nine hours later.
    struct tm t = {};
    std::string stamp = lineAfter(text, "Time stamp: ");
    ASSERT_TRUE(strptime(stamp.c_str(), "%b %d %H:%M:%S %Y", &t)) << stamp;
    // timegm reads the parsed text as UTC. Adding nine hours matches the zone the summary renders
    // in.
    time_t kst = timegm(&t) + 9 * 3600;
    struct tm k;
    gmtime_r(&kst, &k);
    char expected[32];
    strftime(expected, sizeof expected, "%Y.%m.%d %H:%M:%S", &k);
    EXPECT_EQ(expected, str(gen));

    // "DirName:/C=KR/O=.../CN=..." is our text with the labels in lower
    // case, the last one first.
    std::string dir = lineAfter(text, "TSA: DirName:");
    std::string ours;
    // Starts at 1 to skip the leading slash.
    size_t p = 1;
    while (p <= dir.size()) {
        size_t q = dir.find('/', p);
        std::string part = dir.substr(p, q == std::string::npos ? std::string::npos : q - p);
        size_t eq = part.find('=');
        // Only the label before '=' is lowered. A part without '=' has eq at npos and is lowered
        // whole.
        for (size_t i = 0; i < eq; ++i)
            part[i] = static_cast<char>(tolower(part[i]));
        // Each part goes in front, which reverses the order: /C=AA/CN=t becomes cn=t,c=AA.
        ours = ours.empty() ? part : part + "," + ours;
        if (q == std::string::npos)
            break;
        p = q + 1;
    }
    EXPECT_EQ(ours, str(name));
}

} // namespace
