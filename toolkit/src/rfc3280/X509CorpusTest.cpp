// Every certificate and CRL of python3-cryptography-vectors' x509 folder:
// decoded and encoded again byte for byte (apart from the two defined
// normalisations), and the fields compared with Python's cryptography.x509
// and pyasn1 (testdata/x509_oracle.py).

#include "ASN1/asnUTCTime.h"
#include "commonasn/AttributeTypeAndValue.h"
#include "commonasn/structTestSupport.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CertificateList.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/RDNSequence.h"
#include "rfc3280/RelativeDistinguishedName.h"
#include "rfc3280/RevokedCertificates.h"
#include "rfc3280/SEQUENCEOFRevokedCertificates.h"
#include "rfc3280/SubjectPublicKeyInfo.h"
#include "rfc3280/TBSCertList.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/Validity.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using qltoolkit::OctetArray;
using qltoolkit::asntest::toHex;

namespace {

// Fixed path where the vectors package is looked for; the file patterns passed to the oracle are
// built from it.
const char kVectors[] = "/usr/lib/python3/dist-packages/cryptography_vectors/x509";

// Splits on every sep. std::getline yields no trailing empty field, so "a\tb\t" gives two fields
// and an empty line gives none.
std::vector<std::string> split(const std::string& line, char sep)
{
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, sep))
        out.push_back(field);
    return out;
}

// Converts a Time TLV to a number of seconds as a decimal string. A decode or conversion failure
// gives the word unreadable, so it shows up as a failed EXPECT rather than stopping the test.
std::string instantOf(OctetArray& timeDer)
{
    qltoolkit::asnUTCTime t;
    long long s = 0;
    if (t.doASNDecoding(timeDer) != 0 || t.getTimeSeconds(&s) != 0)
        return "unreadable";
    return std::to_string(s);
}

// Runs the oracle over the whole folder once for all tests.
struct Corpus {
    // Temporary directory that receives the files the oracle writes for each item.
    structtest::TempDir dir;
    std::vector<std::vector<std::string>> items;
    // Stays -1 until run fills it in; the first test asserts that it is 0.
    int status = -1;

    Corpus()
    {
        std::string v = kVectors;
        // The oracle gets the output directory and the file patterns of each vector subfolder. It
        // writes per-item files read back through file() and prints one line per item.
        std::string cmd = std::string(structtest::python()) + " " +
                          qltoolkit::asntest::sourcePath("toolkit/src/rfc3280/testdata/x509_oracle.py") + " " +
                          dir.path + " " + v + "/*.pem " + v + "/*.der " + v + "/custom/*.pem " + v +
                          "/custom/*.der " + v + "/ed25519/* " + v + "/ed448/* " + v + "/PKITS_data/certs/* " + v +
                          "/PKITS_data/crls/*";
        std::string out = structtest::run(cmd, &status);
        // Blank lines are dropped; every other line becomes one item split on tabs, whose first
        // field names its kind.
        for (const auto& line : split(out, '\n'))
            if (!line.empty())
                items.push_back(split(line, '\t'));
    }
    // Reads the file the oracle wrote for item n with the given suffix, such as .der, .exp or
    // .entries.
    std::string file(const std::string& n, const char* ext) const
    {
        return structtest::readFile(dir.path + "/" + n + ext);
    }
};

Corpus& corpus()
{
    // A function-local static, so the oracle runs once, on first use, and its directory lives
    // until the program ends.
    static Corpus c;
    return c;
}

// The one name attribute whose value carries a multi-octet tag ([APPLICATION
// 32]): the TLV reader takes one-octet tags only, so the pair is refused
// with 3107 rather than read wrongly.
bool hasMultiOctetTagValue(const std::string& where)
{
    // rfind at position 0 is a prefix test, so the issuer and subject labels appended to the path
    // still match.
    return where.rfind("custom/long-form-name-attribute.pem", 0) == 0;
}

// Names decode to RDNs and attribute pairs that each encode back unchanged.
void checkName(OctetArray& der, const std::string& where)
{
    Name name;
    ASSERT_EQ(0, name.doASNDecoding(der)) << where;
    EXPECT_EQ(toHex(der), toHex(name.doASNEncoding())) << where;
    for (int i = 0; i < name.getCounter(); ++i) {
        RelativeDistinguishedName rdn;
        OctetArray r(name.getRelativeDistinguishedName(i));
        ASSERT_EQ(0, rdn.doASNDecoding(r)) << where;
        EXPECT_EQ(toHex(r), toHex(rdn.doASNEncoding())) << where;
        for (int j = 0; j < rdn.getCounter(); ++j) {
            AttributeTypeAndValue atv;
            OctetArray a(rdn.getAttributeTypeAndValue(j));
            // Every pair of a name from that file must fail with 3107, and it is not encoded.
            if (hasMultiOctetTagValue(where)) {
                EXPECT_EQ(3107, atv.doASNDecoding(a)) << where;
                continue;
            }
            ASSERT_EQ(0, atv.doASNDecoding(a)) << where;
            EXPECT_EQ(toHex(a), toHex(atv.doASNEncoding())) << where;
        }
    }
}

// Extensions against "oid:critical;..." and each one encoded back unchanged.
void checkExtensions(OctetArray& der, const std::string& expected, const std::string& where)
{
    // A "?" means the oracle gave no extension list. "none" means the item has none, so the raw
    // member must be empty.
    if (expected == "?")
        return;
    if (expected == "none") {
        EXPECT_EQ(0, der.getOctetLength()) << where;
        return;
    }
    Extensions exts;
    ASSERT_EQ(0, exts.doASNDecoding(der)) << where;
    EXPECT_EQ(toHex(der), toHex(exts.doASNEncoding())) << where;
    std::string got;
    for (int i = 0; i < exts.getCounter(); ++i) {
        Extension e;
        OctetArray one(exts.getExtension(i));
        ASSERT_EQ(0, e.doASNDecoding(one)) << where;
        EXPECT_EQ(toHex(one), toHex(e.doASNEncoding())) << where;
        // Builds the oracle's form with no separator before the first entry; two extensions give
        // "oid1:1;oid2:0".
        got += std::string(i ? ";" : "") + e.getExtnID() + ":" + (e.getCritical() ? "1" : "0");
    }
    EXPECT_EQ(expected, got) << where;
}

TEST(X509Corpus, OracleListsEveryCertificateAndCrl)
{
    // Every later test reads corpus(). This one fails first, with the reason, when the oracle did
    // not run.
    ASSERT_EQ(0, corpus().status) << "x509_oracle.py failed (python3-cryptography, pyasn1 and "
                                     "python3-cryptography-vectors are needed)";
    int certs = 0, crls = 0;
    // Every item that is not CERT counts as a CRL here.
    for (const auto& f : corpus().items)
        (f[0] == "CERT" ? certs : crls)++;
    EXPECT_GE(certs, 500);
    // Lower bounds catch a vector folder that went missing or an oracle that stopped early.
    EXPECT_GE(crls, 190);
}

// One certificate; counts what was checked.
void checkCertificate(const std::vector<std::string>& f, int& checked, int& withFields)
{
    {
        // Thirteen fields: kind, base name, label, version, serial, issuer, subject, notBefore,
        // notAfter, key info, extensions, and the two unique IDs.
        ASSERT_EQ(13u, f.size());
        const std::string& n = f[1];
        std::string where = f[2];
        OctetArray der = structtest::bytes(corpus().file(n, ".der"));
        Certificate cert;
        ASSERT_EQ(0, cert.doASNDecoding(der)) << where;
        // Compared with the .exp file the oracle wrote, not with the input bytes.
        EXPECT_EQ(toHex(structtest::bytes(corpus().file(n, ".exp"))), toHex(cert.doASNEncoding())) << where;
        TBSCertificate tbs;
        ASSERT_EQ(0, tbs.doASNDecoding(cert.getTbsCertificate())) << where;
        EXPECT_EQ(toHex(structtest::bytes(corpus().file(n, ".tbs.exp"))), toHex(tbs.doASNEncoding())) << where;
        SubjectPublicKeyInfo spki;
        ASSERT_EQ(0, spki.doASNDecoding(tbs.getSubjectPublicKeyInfo())) << where;
        EXPECT_EQ(toHex(structtest::bytes(corpus().file(n, ".spki.exp"))), toHex(spki.doASNEncoding())) << where;
        Validity validity;
        ASSERT_EQ(0, validity.doASNDecoding(tbs.getValidity())) << where;
        // Validity is compared with its own input bytes, so its round trip must be exact.
        EXPECT_EQ(toHex(tbs.getValidity()), toHex(validity.doASNEncoding())) << where;
        checkName(tbs.getIssuer(), where + " issuer");
        checkName(tbs.getSubject(), where + " subject");
        ++checked;

        // Unique identifiers as pyasn1 reads them (unused-bits octet first).
        for (int which = 0; which < 2; ++which) {
            // Fields 11 and 12 hold the issuer and subject IDs: "?" skips the check, "-" means
            // absent, and anything else is the hex the encoding must end with.
            const std::string& want = f[11 + which];
            if (want == "?")
                continue;
            bool present = which ? tbs.getSubjectUniqueIDPresent() : tbs.getIssuerUniqueIDPresent();
            EXPECT_EQ(want != "-", present) << where;
            if (want != "-") {
                std::string enc = toHex(which ? tbs.getSubjectUniqueID() : tbs.getIssuerUniqueID());
                // The first octet must be the [1] (0x81) or [2] (0x82) implicit tag.
                EXPECT_EQ(which ? "82" : "81", enc.substr(0, 2)) << where;
                EXPECT_EQ(want, enc.substr(enc.size() - want.size())) << where;
            }
        }
        if (f[3] == "?")
            return;   // Python's cryptography refuses this one
        // Only items with fields count toward withFields; the round-trip checks above ran for
        // every item.
        ++withFields;
        EXPECT_EQ(std::stoi(f[3]), tbs.getVersion()) << where;
        EXPECT_EQ(f[4], toHex(tbs.getSerialNumber())) << where;
        EXPECT_EQ(f[5], toHex(tbs.getIssuer())) << where;
        EXPECT_EQ(f[6], toHex(tbs.getSubject())) << where;
        // Times are compared as the seconds instantOf gives, not as text.
        EXPECT_EQ(f[7], instantOf(validity.getNotBefore())) << where;
        EXPECT_EQ(f[8], instantOf(validity.getNotAfter())) << where;
        // A "?" skips the key info comparison for that item.
        if (f[9] != "?") {
            EXPECT_EQ(f[9], toHex(tbs.getSubjectPublicKeyInfo())) << where;
        }
        checkExtensions(tbs.getExtensions(), f[10], where);
    }
}

TEST(X509Corpus, CertificatesRoundTripAndMatchPythonCryptography)
{
    int checked = 0, withFields = 0;
    for (const auto& f : corpus().items)
        if (f[0] == "CERT")
            checkCertificate(f, checked, withFields);
    EXPECT_GE(checked, 500);
    // The lower bound of 490 leaves room for the certificates that Python's cryptography refuses.
    EXPECT_GE(withFields, 490);
}

// One CRL; counts what was checked.
void checkCrl(const std::vector<std::string>& f, int& checked, int& entries)
{
    {
        // Eight fields: kind, base name, label, issuer, thisUpdate, nextUpdate, entry count and
        // extensions.
        ASSERT_EQ(8u, f.size());
        const std::string& n = f[1];
        std::string where = f[2];
        OctetArray der = structtest::bytes(corpus().file(n, ".der"));
        CertificateList crl;
        ASSERT_EQ(0, crl.doASNDecoding(der)) << where;
        EXPECT_EQ(toHex(structtest::bytes(corpus().file(n, ".exp"))), toHex(crl.doASNEncoding())) << where;
        TBSCertList tbs;
        ASSERT_EQ(0, tbs.doASNDecoding(crl.getTbsCertList())) << where;
        EXPECT_EQ(toHex(structtest::bytes(corpus().file(n, ".tbs.exp"))), toHex(tbs.doASNEncoding())) << where;
        checkName(tbs.getIssuer(), where + " issuer");
        SEQUENCEOFRevokedCertificates list;
        // A CRL without entries leaves list empty, so its count below is 0.
        if (tbs.getSEQUENCEOFRevokedCertificates().getOctetLength() > 0) {
            ASSERT_EQ(0, list.doASNDecoding(tbs.getSEQUENCEOFRevokedCertificates())) << where;
            EXPECT_EQ(toHex(tbs.getSEQUENCEOFRevokedCertificates()), toHex(list.doASNEncoding())) << where;
        }
        ++checked;
        // Round trips are counted even when the oracle gave no fields.
        if (f[3] == "?")
            return;
        EXPECT_EQ(f[3], toHex(tbs.getIssuer())) << where;
        EXPECT_EQ(f[4], instantOf(tbs.getThisUpdate())) << where;
        if (f[5] == "none")
            EXPECT_EQ(0, tbs.getNextUpdate().getOctetLength()) << where;
        else
            EXPECT_EQ(f[5], instantOf(tbs.getNextUpdate())) << where;
        // ASSERT ends this CRL on a count mismatch, before the entries are compared one by one.
        ASSERT_EQ(std::stoi(f[6]), list.getCounter()) << where;
        std::vector<std::string> lines = split(corpus().file(n, ".entries"), '\n');
        for (int i = 0; i < list.getCounter(); ++i) {
            RevokedCertificates entry;
            OctetArray e(list.getRevokedCertificates(i));
            ASSERT_EQ(0, entry.doASNDecoding(e)) << where;
            EXPECT_EQ(toHex(e), toHex(entry.doASNEncoding())) << where;
            std::string got = toHex(entry.getUserCertificate()) + " " + instantOf(entry.getRevocationDate());
            // lines is indexed by entry number, so the .entries file must list the serial hex and
            // instant of each entry in DER order.
            EXPECT_EQ(lines[static_cast<size_t>(i)], got) << where << " entry " << i;
            ++entries;
        }
        checkExtensions(tbs.getCrlExtensions(), f[7], where);
    }
}

TEST(X509Corpus, CrlsRoundTripAndMatchPythonCryptography)
{
    int checked = 0, entries = 0;
    for (const auto& f : corpus().items)
        if (f[0] == "CRL")
            checkCrl(f, checked, entries);
    EXPECT_GE(checked, 190);
    // At least 9999 entries must be checked across the corpus, so the large CRLs must be among
    // those read.
    EXPECT_GE(entries, 9999);
}

} // namespace
