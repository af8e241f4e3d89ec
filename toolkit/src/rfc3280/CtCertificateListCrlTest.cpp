// CRL verification and the revocation lookup against CRLs that `openssl ca
// -gencrl` made over the link-test hierarchy (testdata/crl_fixtures.py),
// with Python's cryptography reading the same CRLs as the reference for
// listing and revocation date; the lookup's own table on hand-built lists
// and PKITS's long and negative serial numbers.

#include "rfc3280/CtCertificateList.h"

#include "ASN1/asnUTCTime.h"
#include "rfc3280/CertificateList.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/TBSCertList.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/linkTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

using qltoolkit::OctetArray;

namespace {

// Builds the CRL fixtures once per process into a directory named by a hash of the generator
// script's text, so an edited script gets a fresh directory; empty when the link fixtures are
// absent or the script fails, which each test asserts against first.
const std::string& crlDir()
{
    static const std::string dir = [] {
        const std::string& link = linktest::fixtures();
        if (link.empty())
            return std::string();
        std::string script = std::string(QUELLON_SOURCE_DIR) +
                             "/toolkit/src/rfc3280/testdata/crl_fixtures.py";
        std::string final = link + "/crl_" +
                            std::to_string(std::hash<std::string>()(structtest::readFile(script)));
        // A DONE marker shows a complete earlier build, reused as is.
        if (access((final + "/DONE").c_str(), F_OK) == 0)
            return final;
        // Built in a per-process temporary directory and renamed into place, so a concurrent run
        // never sees a half-written directory.
        std::string tmp = final + ".tmp" + std::to_string(getpid());
        int status = -1;
        std::string out = structtest::run(std::string(structtest::python()) + " '" + script + "' '" +
                                              link + "' '" + tmp + "' 2>&1 && touch '" + tmp +
                                              "/DONE'",
                                          &status);
        if (status != 0) {
            ADD_FAILURE() << "crl_fixtures.py failed: " << out;
            return std::string();
        }
        // A failed rename leaves the final directory as another run made it; the temporary copy is
        // removed and the final path still returned.
        if (rename(tmp.c_str(), final.c_str()) != 0)
            structtest::run("rm -rf '" + tmp + "'");
        return final;
    }();
    return dir;
}

OctetArray file(const std::string& name)
{
    return structtest::bytes(structtest::readFile(crlDir() + "/" + name));
}

// One manifest line as the reference library read it: whether the certificate is listed, the
// reason token and the revocation date in epoch seconds.
struct Listing {
    bool listed = false;
    std::string reason;
    long long epoch = 0;
};

std::map<std::string, Listing> manifest()
{
    std::map<std::string, Listing> out;
    std::ifstream in(crlDir() + "/manifest.txt");
    std::string name;
    Listing l;
    int listed = 0;
    // Reads name, listed flag, reason and epoch until a line does not parse; the reason must be a
    // single token.
    while (in >> name >> listed >> l.reason >> l.epoch) {
        l.listed = listed != 0;
        out[name] = l;
    }
    return out;
}

// Seconds of a Time TLV, or -1 when it is empty or fails to decode, so an absent date never equals
// a real epoch.
long long instantOf(OctetArray* time)
{
    qltoolkit::asnUTCTime t;
    long long s = -1;
    if (time->getOctetLength() == 0 || t.doASNDecoding(*time) != 0 || t.getTimeSeconds(&s) != 0)
        return -1;
    return s;
}

const char kNow[] = "260115000000";   // Korean time, within every row's interval

// One verification: CRL fixture, certificate and issuer names, time, expected return and expected
// *reason.
struct Row {
    const char* crl;
    const char* cert;
    const char* issuer;
    const char* time;
    unsigned int code;
    int reason;   // 12345: left untouched
};

// certificateHold returns 3905 yet reports 3906, removeFromCRL returns 3999 with 0, and
// unspecified and noReason both give 3900 with -1, per the mapping in VerifyCertificateList;
// rootIssued fails the AKI check under ca and the issuer-name check under root.
const Row kRows[] = {
    {"keyCompromise", "user", "ca", kNow, 3901, 3901},
    {"CACompromise", "user", "ca", kNow, 3902, 3902},
    {"affiliationChanged", "user", "ca", kNow, 3903, 3903},
    {"superseded", "user", "ca", kNow, 3904, 3904},
    {"cessationOfOperation", "user", "ca", kNow, 3905, 3905},
    {"certificateHold", "user", "ca", kNow, 3905, 3906},
    {"removeFromCRL", "user", "ca", kNow, 3999, 0},
    {"unspecified", "user", "ca", kNow, 3900, -1},
    {"noReason", "user", "ca", kNow, 3900, -1},
    {"notListed", "user", "ca", kNow, 0, 12345},
    {"generalized", "user", "ca", kNow, 3904, 3904},
    {"ecIssuer", "ecca", "ecroot", kNow, 3901, 3901},
    {"idpSame", "dp_user", "ca", kNow, 3901, 3901},
    {"idpOther", "dp_user", "ca", kNow, 3010, 12345},
    {"delta", "user", "ca", kNow, 3015, 12345},
    {"idpCaOnly", "dp_user", "ca", kNow, 3010, 12345},
    {"idpSomeReasons", "dp_user", "ca", kNow, 3010, 12345},
    {"rootIssued", "user", "ca", kNow, 3057, 12345},
    {"rootIssued", "user", "root", kNow, 3324, 12345},
    {"badSignature", "user", "ca", kNow, 0xFFFFFFFF, 12345},   // any refusal
};

// dp_user and late_user exist only among the generated CRL fixtures; every other name comes from
// the link-test hierarchy.
OctetArray certFile(const std::string& name)
{
    return name == "dp_user" || name == "late_user" ? file(name + ".der") : linktest::cert(name);
}

}  // namespace

TEST(CrlTable, OpensslCrlsGiveResultReasonAndDate)
{
    ASSERT_FALSE(crlDir().empty());
    auto listing = manifest();
    // A fresh engine and reason preset to 12345 for each row, so a row that must not touch *reason
    // can show it.
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.crl);
        OctetArray cert = certFile(row.cert), issuer = certFile(row.issuer);
        OctetArray crl = file(std::string(row.crl) + ".crl");
        ASSERT_GT(crl.getOctetLength(), 0);
        CtCertificateList engine;
        int reason = 12345;
        char time[16];
        // Copied into a writable buffer because the engine takes a char*.
        snprintf(time, sizeof time, "%s", row.time);
        unsigned int rc = engine.VerifyCertificateList(cert, crl, issuer, time, &reason);
        // 0xFFFFFFFF rows accept any non-zero code outside the listed range 3900..3999.
        if (row.code == 0xFFFFFFFF) {
            EXPECT_NE(rc, 0u);
            EXPECT_FALSE(rc >= 3900u && rc <= 3999u);
        } else {
            EXPECT_EQ(rc, row.code);
        }
        EXPECT_EQ(reason, row.reason);
        // For a listed result the engine's kept date must decode to the reference epoch; for 0 the
        // manifest must show the certificate unlisted and the engine must hold no date.
        if (rc >= 3900 && rc <= 3999) {
            // The reference reads the same entry: listed, with this date.
            ASSERT_TRUE(listing.count(row.crl));
            EXPECT_TRUE(listing[row.crl].listed);
            EXPECT_EQ(instantOf(engine.getrevocationDate()), listing[row.crl].epoch);
        } else if (rc == 0) {
            EXPECT_FALSE(listing[row.crl].listed);
            EXPECT_EQ(engine.getrevocationDate()->getOctetLength(), 0);
        }
    }
}

// The interval is [thisUpdate, nextUpdate) = [2026-01-01 00:00Z,
// 2026-02-01 00:00Z), given in Korean time, whatever the host's zone.
TEST(CrlTime, IntervalEndsCompareAsInstants)
{
    ASSERT_FALSE(crlDir().empty());
    // With Korean time 9 hours ahead of UTC: 260101085959 is one second before thisUpdate,
    // 260101090000 is thisUpdate and valid, 260201085959 is the last valid second, 260201090000
    // equals nextUpdate and is stale; 2050 is past it, and the 10-digit text fails the 12-digit
    // rule.
    struct {
        const char* time;
        unsigned int code;
    } cases[] = {
        {"260101085959", 3044}, {"260101090000", 3901}, {"260201085959", 3901},
        {"260201090000", 3044}, {"500101000000", 3044}, {"2601150000", 3044},
    };
    OctetArray cert = linktest::cert("user"), issuer = linktest::cert("ca");
    OctetArray crl = file("keyCompromise.crl");
    for (auto& c : cases) {
        SCOPED_TRACE(c.time);
        CtCertificateList engine;
        int reason = 0;
        char time[16];
        snprintf(time, sizeof time, "%s", c.time);
        EXPECT_EQ(engine.VerifyCertificateList(cert, crl, issuer, time, &reason), c.code);
    }
    // GeneralizedTime nextUpdate (2060) is read as such, not wrapped.
    CtCertificateList engine;
    int reason = 0;
    // 2049-12-31 lies inside the generalized CRL's interval, whose nextUpdate in 2060 is expected
    // to read as 2060.
    char late[] = "491231000000";
    OctetArray gen = file("generalized.crl");
    EXPECT_EQ(engine.VerifyCertificateList(cert, gen, issuer, late, &reason), 3904u);
}

TEST(CrlRevokedCheck, AnswersOnlyForTheVerifiedCrl)
{
    ASSERT_FALSE(crlDir().empty());
    OctetArray cert = linktest::cert("user"), issuer = linktest::cert("ca");
    // CheckRevokedCertByCRL takes the 14-digit form, VerifyCertificateList the 12-digit one.
    char now14[] = "20260115000000";
    char now12[] = "260115000000";
    // removeFromCRL's reason lies above 7 and is reported as 0; noReason and unspecified both give
    // 3068 and leave reason alone.
    struct {
        const char* crl;
        unsigned int code;
        int reason;
    } cases[] = {
        {"keyCompromise", 3047, 3901}, {"certificateHold", 3047, 3906},
        {"removeFromCRL", 3047, 0},    {"noReason", 3068, 12345},
        {"unspecified", 3068, 12345},  {"notListed", 0, 12345},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.crl);
        OctetArray crl = file(std::string(c.crl) + ".crl");
        CtCertificateList engine;
        int reason = 12345;
        // Not verified on this object: no lookup.
        EXPECT_EQ(engine.CheckRevokedCertByCRL(cert, crl, now14, &reason), 3417u);
        EXPECT_EQ(reason, 12345);
        // Its result is not checked; the next lookup shows whether it recorded the CRL.
        engine.VerifyCertificateList(cert, crl, issuer, now12, &reason);
        reason = 12345;
        EXPECT_EQ(engine.CheckRevokedCertByCRL(cert, crl, now14, &reason), c.code);
        EXPECT_EQ(reason, c.reason);
        // Another CRL than the verified one is refused.
        OctetArray other = file("superseded.crl");
        // superseded.crl is not among the cases, so its bytes always differ from the verified
        // list.
        EXPECT_EQ(engine.CheckRevokedCertByCRL(cert, other, now14, &reason), 3417u);
    }
    // A CRL that failed verification never decides.
    CtCertificateList engine;
    int reason = 12345;
    OctetArray bad = file("badSignature.crl");
    EXPECT_NE(engine.VerifyCertificateList(cert, bad, issuer, now12, &reason), 0u);
    EXPECT_EQ(engine.CheckRevokedCertByCRL(cert, bad, now14, &reason), 3417u);
}

// One object, two searches: the second entry's missing reason is not
// filled in from the first.
TEST(CrlRevokedCheck, MatchedFieldsClearedBetweenSearches)
{
    ASSERT_FALSE(crlDir().empty());
    OctetArray cert = linktest::cert("user"), issuer = linktest::cert("ca");
    OctetArray first = file("keyCompromise.crl"), second = file("noReason.crl");
    OctetArray missing = file("notListed.crl");
    CtCertificateList engine;
    int reason = 0;
    char now[] = "260115000000";
    EXPECT_EQ(engine.VerifyCertificateList(cert, first, issuer, now, &reason), 3901u);
    // noReason lists the same certificate without a reasonCode, so 3900, -1 and an empty reason
    // code show the first search's reason was cleared.
    EXPECT_EQ(engine.VerifyCertificateList(cert, second, issuer, now, &reason), 3900u);
    EXPECT_EQ(reason, -1);
    EXPECT_EQ(engine.getCrlReasonCode()->getOctetLength(), 0);
    // A CRL listing nobody must also drop the revocation date left by the earlier hits.
    EXPECT_EQ(engine.VerifyCertificateList(cert, missing, issuer, now, &reason), 0u);
    EXPECT_EQ(engine.getrevocationDate()->getOctetLength(), 0);
}

// The walk steps once per entry up to the match: linear in the list.
TEST(CrlLookup, WalkGrowsLinearlyWithTheList)
{
    ASSERT_FALSE(crlDir().empty());
    OctetArray cert = certFile("late_user"), issuer = linktest::cert("ca");
    char now[] = "260115000000";
    long long steps[2];
    const char* names[2] = {"small.crl", "big.crl"};
    for (int i = 0; i < 2; ++i) {
        OctetArray crl = file(names[i]);
        CtCertificateList engine;
        int reason = 0;
        // late_user is listed as superseded in both lists.
        EXPECT_EQ(engine.VerifyCertificateList(cert, crl, issuer, now, &reason), 3904u);
        steps[i] = engine.getLastSearchSteps();
        // The full walk counts every entry, so equality with the lookup's count means the match
        // was the list's last entry.
        EXPECT_EQ(engine.printRevokedCertificatesCount(crl), steps[i]);
    }
    // One step per entry: 501 and 50001 entries walked.
    EXPECT_EQ(steps[0], 501);
    EXPECT_EQ(steps[1], 50001);
}

namespace {

// Minimal DER TLV builder: short-form length below 0x80, one byte after 0x81 below 0x100, else two
// bytes after 0x82, e.g. 300 bytes encode as 82 01 2C.
std::string tlv(int tag, const std::string& content)
{
    std::string out(1, static_cast<char>(tag));
    size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n < 0x100) {
        out += '\x81';
        out += static_cast<char>(n);
    } else {
        out += '\x82';
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    }
    return out + content;
}

// A UTCTime revocation date shared by the hand-built entries.
const std::string kDate = tlv(0x17, "251201000000Z");

// A non-critical reasonCode extension: the OID, then an OCTET STRING wrapping an ENUMERATED
// holding r.
std::string reasonExt(int r)
{
    return tlv(0x30, tlv(0x06, "\x55\x1D\x15") + tlv(0x04, tlv(0x0A, std::string(1, char(r)))));
}

// A revoked entry: INTEGER serial, date, and the extensions wrapped in a SEQUENCE only when exts
// is non-empty.
std::string entry(const std::string& serial, const std::string& date, const std::string& exts)
{
    return tlv(0x30, tlv(0x02, serial) + date + (exts.empty() ? "" : tlv(0x30, exts)));
}

}  // namespace

// Serial bytes that turn up inside other entries, long entries and
// duplicates: only an entry's own serial number, compared whole, counts.
TEST(CrlLookup, EntryWalkTable)
{
    // The serial under test, content bytes 0B B9.
    const std::string serial("\x0B\xB9", 2);
    // A 300-byte extension under another OID that readReasonCode must pass over; it pushes the
    // entry into the two-byte length form.
    const std::string padding = tlv(0x30, tlv(0x06, "\x2A\x03") + tlv(0x04, std::string(300, 'x')));
    // Each case gives list bytes, the expected return and the expected reason byte; the date case
    // hides 02 02 0B B9, an INTEGER TLV of the serial, inside a UTCTime, and the cut case keeps 10
    // bytes so the outer length claims more than is there.
    struct {
        const char* name;
        std::string list;
        int found;
        int reason;   // -1: none
    } cases[] = {
        {"serial inside a longer serial",
         tlv(0x30, entry(std::string("\x01\x0B\xB9", 3), kDate, reasonExt(1)) +
                       entry(serial, kDate, reasonExt(4))),
         1, 4},
        {"serial bytes inside a date",
         tlv(0x30, entry("\x05", tlv(0x17, std::string("\x02\x02\x0B\xB9", 4) + "0101000000Z"),
                         reasonExt(1)) +
                       entry(serial, kDate, reasonExt(3))),
         1, 3},
        {"longer serial only", tlv(0x30, entry(std::string("\x0B\xB9\x00", 3), kDate, reasonExt(1))),
         0, -1},
        {"entry over 255 bytes", tlv(0x30, entry(serial, kDate, padding + reasonExt(2))), 1, 2},
        {"duplicates: the first counts",
         tlv(0x30, entry(serial, kDate, reasonExt(1)) + entry(serial, kDate, reasonExt(4))), 1, 1},
        {"listed without extensions", tlv(0x30, entry(serial, kDate, "")), 1, -1},
        {"empty list", tlv(0x30, ""), 0, -1},
        {"cut entry", tlv(0x30, entry(serial, kDate, reasonExt(1))).substr(0, 10), 3107, -1},
        {"not a list", tlv(0x04, "abc"), 3107, -1},
    };
    // One engine for every case, so each search must clear the previous case's reason and date.
    CtCertificateList engine;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        OctetArray list(c.list.data(), static_cast<int>(c.list.size()));
        int found = engine.findRevokedEntry(list, reinterpret_cast<const unsigned char*>(serial.data()),
                                            static_cast<int>(serial.size()));
        EXPECT_EQ(found, c.found);
        OctetArray* r = engine.getCrlReasonCode();
        if (c.reason < 0)
            EXPECT_EQ(r->getOctetLength(), 0);
        else
            EXPECT_TRUE(r->getOctetLength() == 1 && r->getOctetValue()[0] == c.reason);
        // A date is kept exactly when an entry matched.
        EXPECT_EQ(engine.getrevocationDate()->getOctetLength() > 0, found == 1);
    }
}

// PKITS 4.4.14-4.4.18: 21-byte and negative serial numbers.
TEST(CrlLookup, PkitsLongAndNegativeSerials)
{
    // Read from the system's installed cryptography test vectors; a missing file fails the
    // assertion with a hint.
    const std::string base = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data/";
    struct {
        const char* crl;
        const char* cert;
        bool listed;
    } cases[] = {
        {"LongSerialNumberCACRL", "ValidLongSerialNumberTest16EE", false},
        {"LongSerialNumberCACRL", "ValidLongSerialNumberTest17EE", false},
        {"LongSerialNumberCACRL", "InvalidLongSerialNumberTest18EE", true},
        {"NegativeSerialNumberCACRL", "ValidNegativeSerialNumberTest14EE", false},
        {"NegativeSerialNumberCACRL", "InvalidNegativeSerialNumberTest15EE", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.cert);
        OctetArray crlDer = structtest::bytes(structtest::readFile(base + "crls/" + c.crl + ".crl"));
        OctetArray certDer =
            structtest::bytes(structtest::readFile(base + "certs/" + c.cert + ".crt"));
        ASSERT_GT(crlDer.getOctetLength(), 0) << "python3-cryptography-vectors missing";
        CertificateList crl;
        ASSERT_EQ(crl.doASNDecoding(crlDer), 0);
        TBSCertList tbs;
        ASSERT_EQ(tbs.doASNDecoding(crl.getTbsCertList()), 0);
        Certificate cert;
        ASSERT_EQ(cert.doASNDecoding(certDer), 0);
        TBSCertificate certTbs;
        ASSERT_EQ(certTbs.doASNDecoding(cert.getTbsCertificate()), 0);
        // Passed as raw INTEGER content, so long and negative serials compare byte for byte with
        // the list's entries.
        OctetArray& serial = certTbs.getSerialNumber();
        CtCertificateList engine;
        EXPECT_EQ(engine.findRevokedEntry(tbs.getSEQUENCEOFRevokedCertificates(),
                                          serial.getOctetValue(), serial.getOctetLength()),
                  c.listed ? 1 : 0);
    }
}
