// Certificate, CRL and certificate-set structures on fixtures made with
// Python's cryptography and the openssl CLI (testdata/x509_fixtures.py),
// and on small hand-made inputs at the edges of the decoders.

#include "ASN1/asnContainerWalk.h"
#include "ASN1/asnElementIndex.h"
#include "ASN1/asnSequence.h"
#include "commonasn/AttributeTypeAndValue.h"
#include "commonasn/Attributes.h"
#include "commonasn/StructureSupport.h"
#include "commonasn/ContentInfo.h"
#include "commonasn/structTestSupport.h"
#include "rfc3280/CRLReason.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CertificateList.h"
#include "rfc3280/DirectoryString.h"
#include "rfc3280/ExtendedCertificatesAndCertificates.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/RDNSequence.h"
#include "rfc3280/RelativeDistinguishedName.h"
#include "rfc3280/RevokedCertificates.h"
#include "rfc3280/SEQUENCEOFRevokedCertificates.h"
#include "rfc3280/St_Time.h"
#include "rfc3280/TBSCertList.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/issuingDistributionPoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::toHex;

namespace {

// Hex of the raw bytes of a text, so a plain ASCII string can be placed inside a hand-built TLV;
// "ab" gives "6162".
std::string hexOf(const std::string& text)
{
    return toHex(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// Runs the fixture script once into its own temporary directory and keeps two things from it: the
// files it writes there, read back through file(), and its standard output, parsed as key/value
// pairs into expect for the tests to compare against.
struct Fixtures {
    structtest::TempDir dir;
    std::map<std::string, std::string> expect;
    // Exit status of the script; it stays -1 if run never sets it, and the ScriptRan test fails on
    // anything but 0.
    int status = -1;

    Fixtures()
    {
        // The command is the Python interpreter, the script path, the output directory and 50000,
        // the entry count that the big-CRL test later expects.
        std::string out = structtest::run(
            std::string(structtest::python()) + " " +
                qltoolkit::asntest::sourcePath("toolkit/src/rfc3280/testdata/x509_fixtures.py") + " " + dir.path +
                " 50000",
            &status);
        std::istringstream in(out);
        std::string key, value;
        // Each pair is one key word then one value word, so neither may hold whitespace; values
        // that are lists join their items with ';' for splitOn to take apart. A key printed twice
        // keeps its last value.
        while (in >> key >> value)
            expect[key] = value;
    }
    // Reads a file the script wrote, by name relative to the temporary directory, as raw bytes.
    OctetArray file(const std::string& name) const
    {
        return structtest::bytes(structtest::readFile(dir.path + "/" + name));
    }
};

Fixtures& fixtures()
{
    // Function-local static: the script runs at the first call only, and every test shares its
    // output and its directory, which stays until the program ends.
    static Fixtures f;
    return f;
}

// Splits with getline, so "a;;b" gives "a", "", "b", a trailing separator adds no empty last part,
// and an empty string gives an empty vector.
std::vector<std::string> splitOn(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        out.push_back(part);
    return out;
}

// The TBSCertificate of a DER certificate.
TBSCertificate tbsOf(OctetArray der)
{
    // EXPECT rather than ASSERT because the helper returns a value; a failed decode is recorded
    // and an empty structure is handed back for the caller's checks to fail on.
    Certificate cert;
    EXPECT_EQ(0, cert.doASNDecoding(der));
    TBSCertificate tbs;
    EXPECT_EQ(0, tbs.doASNDecoding(cert.getTbsCertificate()));
    return tbs;
}

// The text of the attribute value of a one-attribute RDN.
std::string valueText(OctetArray& atvDer)
{
    // Goes from the AttributeTypeAndValue to its value, reads that value as a DirectoryString
    // choice and returns the chosen string's bytes as text.
    AttributeTypeAndValue atv;
    EXPECT_EQ(0, atv.doASNDecoding(atvDer));
    DirectoryString ds;
    EXPECT_EQ(0, ds.doASNDecoding(atv.getValue()));
    return structtest::str(ds.getChoiceValue());
}

TEST(X509Fixtures, ScriptRan)
{
    // Every fixture test depends on this run, so the message here names what the host must
    // provide.
    ASSERT_EQ(0, fixtures().status) << "x509_fixtures.py failed (python3-cryptography and openssl are needed)";
}

// More than the 20 extensions, 20 RDNs and 20 attributes that fixed lists
// held: every one kept, in input order.
TEST(X509Fixtures, TwentyFiveExtensionsRdnsAndAttributesAreKeptInOrder)
{
    TBSCertificate tbs = tbsOf(fixtures().file("ext25.der"));
    Extensions exts;
    // getExtensions gives the SEQUENCE of extensions, which Extensions decodes and counts.
    ASSERT_EQ(0, exts.doASNDecoding(tbs.getExtensions()));
    std::vector<std::string> oids = splitOn(fixtures().expect["ext25"], ';');
    ASSERT_EQ(25u, oids.size());
    ASSERT_EQ(25, exts.getCounter());
    for (int i = 0; i < 25; ++i) {
        Extension e(exts.getExtension(i));
        EXPECT_EQ(oids[static_cast<size_t>(i)], e.getExtnID());
        // The script puts in extnValue an OCTET STRING holding the single byte i, so for i = 7 the
        // getter is expected to give 04 01 07.
        unsigned char value[] = {4, 1, static_cast<unsigned char>(i)};
        EXPECT_EQ(toHex(value, 3), toHex(e.getExtnValue()));
    }
    // Index 25 lies one past the last extension and must come back empty.
    EXPECT_EQ(0, exts.getExtension(25).getOctetLength());

    TBSCertificate names = tbsOf(fixtures().file("rdn25.der"));
    Name subject;
    ASSERT_EQ(0, subject.doASNDecoding(names.getSubject()));
    ASSERT_EQ(25, subject.getCounter());
    std::vector<std::string> want = splitOn(fixtures().expect["rdn25.subject"], ';');
    for (int i = 0; i < 25; ++i) {
        RelativeDistinguishedName rdn(subject.getRelativeDistinguishedName(i));
        // Each subject RDN holds exactly one CN attribute, so element 0 is the whole RDN.
        ASSERT_EQ(1, rdn.getCounter());
        EXPECT_EQ(want[static_cast<size_t>(i)], "CN=" + valueText(rdn.getAttributeTypeAndValue(0)));
    }
    Name issuer;
    ASSERT_EQ(0, issuer.doASNDecoding(names.getIssuer()));
    ASSERT_EQ(1, issuer.getCounter());
    // The issuer is one RDN holding all 25 attributes.
    RelativeDistinguishedName multi(issuer.getRelativeDistinguishedName(0));
    ASSERT_EQ(25, multi.getCounter());
    std::vector<std::string> got;
    for (int i = 0; i < 25; ++i)
        got.push_back(valueText(multi.getAttributeTypeAndValue(i)));
    // A SET OF need not keep input order, so the texts are sorted before the comparison; the
    // expected list is used as given, so the script must print it sorted.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(splitOn(fixtures().expect["rdn25.issuer"], ';'), got);
}

// openssl crl2pkcs7 writes the 12 certificates under [0] IMPLICIT.
TEST(X509Fixtures, TwelveCertificatesOfASignedDataAreKeptInOrder)
{
    OctetArray p7 = fixtures().file("p7certs.der");
    ContentInfo ci;
    ASSERT_EQ(0, ci.doASNDecoding(p7));
    // The content type must be the PKCS#7 signedData OID.
    EXPECT_STREQ("1.2.840.113549.1.7.2", ci.getContentType());
    qltoolkit::asnSequence signedData;
    ASSERT_EQ(0, signedData.doASNDecoding(ci.getContent()));
    // SignedData has version, digest algorithms, content info and signer infos, plus optional
    // certificates and CRLs; five elements means one optional field is present.
    ASSERT_EQ(5, signedData.getCount());
    OctetArray certificates(signedData.getValue(3));
    // 0xA0 is a constructed [0] tag, which shows element 3 is the certificates field and not [1]
    // CRLs.
    ASSERT_EQ(0xA0, certificates.getOctetValue()[0]);
    ExtendedCertificatesAndCertificates set;
    ASSERT_EQ(0, set.doASNDecoding(certificates));
    // getIndex is the number of certificates the set holds.
    ASSERT_EQ(12, set.getIndex());
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(toHex(fixtures().file("p7cert." + std::to_string(i) + ".der")),
                  toHex(set.getExtendedCertificatesAndCertificate(i)))
            << i;
    // One past the twelfth certificate is empty.
    EXPECT_EQ(0, set.getExtendedCertificatesAndCertificate(12).getOctetLength());
    // Written back untagged, in the same order.
    OctetArray untagged(set.doASNEncoding());
    // 0x31 is the universal SET tag that replaces the [0] tag.
    EXPECT_EQ(0x31, untagged.getOctetValue()[0]);
    // Dropping the first two hex digits drops the tag byte; the rest, length and certificates,
    // must be unchanged, since only the tag differs.
    EXPECT_EQ(toHex(certificates).substr(2), toHex(untagged).substr(2));
}

TEST(X509Fixtures, SubjectKeyGettersMatchCryptographysKeyEncodings)
{
    OctetArray ecDer = fixtures().file("ec.der");
    // The certificate is decoded by its constructor; the getters below read its subject public key
    // info.
    Certificate ec(ecDer);
    EXPECT_STREQ("1.2.840.10045.2.1", ec.getSubjectKeyAlgorithmOID());
    // The curve OID comes from the EC algorithm parameters, here the P-256 curve.
    EXPECT_STREQ("1.2.840.10045.3.1.7", ec.getSubjectKeyAlgorithmEccCurveOID());
    // The key getter is compared with the bytes the script saved for this key.
    EXPECT_EQ(toHex(fixtures().file("ec.spki")), toHex(ec.getSubjectKey()));

    OctetArray rsaDer = fixtures().file("rsa.der");
    Certificate rsa(rsaDer);
    EXPECT_STREQ("1.2.840.113549.1.1.1", rsa.getSubjectKeyAlgorithmOID());
    // An RSA key has no curve parameter, so the curve getter gives an empty string.
    EXPECT_STREQ("", rsa.getSubjectKeyAlgorithmEccCurveOID());
    // For RSA the same getter gives the key bits that the script saved as rsa.pkcs1.
    EXPECT_EQ(toHex(fixtures().file("rsa.pkcs1")), toHex(rsa.getSubjectKey()));

    // An OID text longer than any fixed buffer is given whole.
    OctetArray bigDer = fixtures().file("bigoid.der");
    Certificate big(bigDer);
    // The expected OID text is 60 characters, which confirms the script did write the long OID.
    EXPECT_EQ(60u, fixtures().expect["bigoid"].size());
    EXPECT_EQ(fixtures().expect["bigoid"], big.getSubjectKeyAlgorithmOID());
    EXPECT_EQ("010203", toHex(big.getSubjectKey()));   // BIT STRING 00 01 02 03

    // A default-constructed certificate has no key info: both getters give empty results.
    Certificate empty;
    EXPECT_EQ(0, empty.getSubjectKey().getOctetLength());
    EXPECT_STREQ("", empty.getSubjectKeyAlgorithmOID());
}

// nextUpdate is optional: a CRL without it keeps its entries as entries.
TEST(X509Fixtures, CrlWithoutNextUpdateKeepsItsEntries)
{
    // The script reports "none" when it wrote no nextUpdate, so the CRL really lacks the optional
    // field.
    ASSERT_EQ("none", fixtures().expect["nonext"]);
    OctetArray der = fixtures().file("nonext.der");
    CertificateList crl;
    ASSERT_EQ(0, crl.doASNDecoding(der));
    TBSCertList tbs;
    ASSERT_EQ(0, tbs.doASNDecoding(crl.getTbsCertList()));
    // The revoked list follows thisUpdate directly; the decoder must not take it for nextUpdate,
    // so nextUpdate stays empty.
    EXPECT_EQ(0, tbs.getNextUpdate().getOctetLength());
    SEQUENCEOFRevokedCertificates list;
    ASSERT_EQ(0, list.doASNDecoding(tbs.getSEQUENCEOFRevokedCertificates()));
    ASSERT_EQ(3, list.getCounter());
    // Serials 11, 22 and 33 in hex.
    const char* serials[] = {"0b", "16", "21"};
    for (int i = 0; i < 3; ++i) {
        RevokedCertificates entry(list.getRevokedCertificates(i));
        EXPECT_EQ(serials[i], toHex(entry.getUserCertificate()));
    }
    // Re-encoding the decoded TBSCertList gives back the input bytes exactly, so the missing
    // nextUpdate is not written as anything.
    EXPECT_EQ(toHex(crl.getTbsCertList()), toHex(tbs.doASNEncoding()));
}

// 50,000 entries: all read, in order, and each entry header is read once
// (the walk counters grow with the entries, not with their square).
TEST(X509Fixtures, FiftyThousandEntryCrlIsReadWholeInOneWalk)
{
    OctetArray der = fixtures().file("crlbig.der");
    CertificateList crl;
    ASSERT_EQ(0, crl.doASNDecoding(der));
    TBSCertList tbs;
    ASSERT_EQ(0, tbs.doASNDecoding(crl.getTbsCertList()));
    OctetArray entries(tbs.getSEQUENCEOFRevokedCertificates());
    // The walk counters are per-thread totals; taking them just before and after the list decode
    // measures that decode alone.
    qltoolkit::asnWalkCounters before = qltoolkit::asnWalkCountersForThread();
    SEQUENCEOFRevokedCertificates list;
    ASSERT_EQ(0, list.doASNDecoding(entries));
    qltoolkit::asnWalkCounters after = qltoolkit::asnWalkCountersForThread();
    ASSERT_EQ(50000, list.getCounter());
    // One header per entry plus a small allowance for the outer list; a decoder that rescanned
    // from the start for each entry would read about 50000 squared over two headers.
    EXPECT_LE(after.headersRead - before.headersRead, 50000u + 16u);
    // Bytes copied may not exceed the size of the list itself, so no entry is copied more than
    // once.
    EXPECT_LE(after.bytesCopied - before.bytesCopied, static_cast<uint64_t>(entries.getOctetLength()));
    RevokedCertificates first(list.getRevokedCertificates(0));
    RevokedCertificates last(list.getRevokedCertificates(49999));
    EXPECT_EQ("100000", toHex(first.getUserCertificate()));
    EXPECT_EQ("10c34f", toHex(last.getUserCertificate()));   // 0x100000 + 49999
    // The list re-encodes to its input bytes.
    EXPECT_EQ(toHex(entries), toHex(list.doASNEncoding()));
}

// A container hands out its last element for an index past its end; the
// decoders count first, so a missing required element is refused instead
// of being read as a copy of another one.
TEST(X509Structures, MissingRequiredElementsAreRefused)
{
    // Small building blocks in hex: an attribute OID, an AlgorithmIdentifier, a Name, a Validity
    // and an Ed25519 SubjectPublicKeyInfo.
    const std::string oid = "0603550403";
    const std::string alg = "300d06092a864886f70d01010b0500";
    const std::string name = "300b3109300706035504030c00";
    const std::string validity = "301e170d3230303130313030303030305a170d3330303130313030303030305a";
    const std::string spki = "300a300506032b6570030100";
    // SEQUENCE of the given content hex (contents below 256 bytes here).
    auto seq = [](const std::string& content) {
        // Builds the header from the content length: 11 bytes give "300b", 150 bytes give "308196"
        // with the 0x81 long form. Lengths of 256 or more are not handled.
        size_t n = content.size() / 2;
        unsigned char len[] = {0x81, static_cast<unsigned char>(n)};
        return "30" + (n < 128 ? toHex(len + 1, 1) : toHex(len, 2)) + content;
    };
    // v3 TBSCertificate with six elements: the key is missing.
    std::string tbs6 = seq("a003020102" "020101" + alg + name + validity + name);
    // The same TBSCertificate with the key added, seven elements, is the accepted counterpart.
    std::string tbs7 = seq("a003020102" "020101" + alg + name + validity + name + spki);
    // One case: a label for the failure message, the input hex, a decoder, and the code it must
    // return, 3107 for a wrong element count and 0 for the accepted controls.
    struct Case {
        const char* what;
        std::string der;
        // Captureless lambdas in the table convert to this plain function pointer.
        int (*decode)(OctetArray&);
        int rc;
    };
    // Certificate and CertificateList must have exactly three elements, so both two and four are
    // refused; Extension, CRL entry and AttributeTypeAndValue each lack their second required
    // element. The two TBSCertList cases show the optional leading version is recognised: with it,
    // thisUpdate is still required after the name; without it, the time after the name is
    // accepted.
    const Case cases[] = {
        {"TBSCertificate v3 of six", tbs6, [](OctetArray& d) { return TBSCertificate().doASNDecoding(d); }, 3107},
        {"TBSCertificate v3 of seven", tbs7, [](OctetArray& d) { return TBSCertificate().doASNDecoding(d); }, 0},
        {"Certificate of two", seq(tbs7 + alg), [](OctetArray& d) { return Certificate().doASNDecoding(d); }, 3107},
        {"Certificate of four", seq(tbs7 + alg + "03020000" + "0500"),
         [](OctetArray& d) { return Certificate().doASNDecoding(d); }, 3107},
        {"Certificate of three", seq(tbs7 + alg + "03020000"),
         [](OctetArray& d) { return Certificate().doASNDecoding(d); }, 0},
        {"Extension of one", seq("0603551d13"), [](OctetArray& d) { return Extension().doASNDecoding(d); }, 3107},
        {"CRL entry of one", seq("020101"), [](OctetArray& d) { return RevokedCertificates().doASNDecoding(d); },
         3107},
        {"CertificateList of two", seq(seq(alg + name) + alg),
         [](OctetArray& d) { return CertificateList().doASNDecoding(d); }, 3107},
        {"CertificateList of four", seq(seq(alg) + alg + "03020000" + "0500"),
         [](OctetArray& d) { return CertificateList().doASNDecoding(d); }, 3107},
        {"TBSCertList v2 without thisUpdate", seq("020101" + alg + name),
         [](OctetArray& d) { return TBSCertList().doASNDecoding(d); }, 3107},
        {"TBSCertList v1 with thisUpdate", seq(alg + name + "170d3230303130313030303030305a"),
         [](OctetArray& d) { return TBSCertList().doASNDecoding(d); }, 0},
        {"AttributeTypeAndValue of one", seq(oid),
         [](OctetArray& d) { return AttributeTypeAndValue().doASNDecoding(d); }, 3107},
    };
    for (const auto& c : cases) {
        // Each case gets its own buffer from fromHex.
        OctetArray der = fromHex(c.der);
        EXPECT_EQ(c.rc, c.decode(der)) << c.what;
    }
    // The missing key stays empty instead of becoming the subject.
    TBSCertificate partial;
    OctetArray six = fromHex(tbs6);
    // The return value is already checked as 3107 above; this call is made only for the state it
    // leaves behind.
    partial.doASNDecoding(six);
    EXPECT_EQ(0, partial.getSubjectPublicKeyInfo().getOctetLength());
}

// A certificate or CRL cut short by one or two bytes is refused, as openssl
// refuses it, instead of being read with zero bytes in place of the missing
// end of its signature; likewise an inner TLV running past its wrapper.
TEST(X509Structures, TruncatedInputsAreRefused)
{
    structtest::TempDir dir;
    for (const char* name : {"cert-v1_cert.der", "crl-crl_all_reasons.der"}) {
        // Corpus names start "crl-" or "cert-", so the second letter tells them apart: 'r' for the
        // CRL.
        bool crl = name[1] == 'r';
        std::string whole =
            structtest::readFile(qltoolkit::asntest::sourcePath("toolkit/src/rfc3280/x509Fuzz_corpus/") + name);
        ASSERT_GT(whole.size(), 100u) << name;
        // Cut 0 is the whole file and serves as the control.
        for (size_t cut : {0, 1, 2}) {
            std::string der = whole.substr(0, whole.size() - cut);
            std::string path = dir.path + "/in.der";
            // Each cut overwrites the same file, so openssl reads exactly the bytes the decoder
            // gets.
            structtest::writeFile(path, der);
            int status = -1;
            structtest::run(std::string("openssl ") + (crl ? "crl" : "x509") + " -inform DER -noout -in " + path +
                                " 2>&1",
                            &status);
            // openssl is checked too, so the test shows both readers agree on every cut.
            EXPECT_EQ(cut == 0, status == 0) << name << " cut by " << cut << ": openssl's answer";
            OctetArray in = structtest::bytes(der);
            int rc = crl ? CertificateList().doASNDecoding(in) : Certificate().doASNDecoding(in);
            EXPECT_EQ(cut == 0, rc == 0) << name << " cut by " << cut;
        }
    }
    // [0] { INTEGER of two bytes } holding only one of them: the version is
    // refused, not read as 02 00.
    const std::string tail = "3000301e170d3230303130313030303030305a170d3330303130313030303030305a"
                             "3000300a300506032b6570030100";
    // Here [0] has length 3 but holds an INTEGER header of length 2, so only one of its two
    // content bytes fits inside the wrapper; the next bytes 02 01 01 are the serial.
    OctetArray shortVersion = fromHex("303fa0030202020201" "01300506032b6570" + tail);
    EXPECT_NE(0, TBSCertificate().doASNDecoding(shortVersion));
    // The same input with a one-byte INTEGER 2 fits its wrapper and is accepted; the outer length
    // is the same in both.
    OctetArray goodVersion = fromHex("303fa0030201020201" "01300506032b6570" + tail);
    EXPECT_EQ(0, TBSCertificate().doASNDecoding(goodVersion));
}

TEST(X509Structures, VersionsCriticalFlagsAndUniqueIdentifiers)
{
    // A v1 certificate gains an explicit version 0 when written again, and
    // its Ed25519 AlgorithmIdentifier a NULL parameter.
    const std::string tail = "3000301e170d3230303130313030303030305a170d3330303130313030303030305a"
                             "3000300a300506032b6570030100";
    TBSCertificate v1;
    // No [0] version: the TBSCertificate starts directly with the serial.
    OctetArray v1der = fromHex("303a020101300506032b6570" + tail);
    ASSERT_EQ(0, v1.doASNDecoding(v1der));
    EXPECT_EQ(0, v1.getVersion());
    // The version adds a0 03 02 01 00 and the NULL adds 05 00, seven bytes, so the outer length
    // grows from 0x3a (58) to 0x41 (65).
    EXPECT_EQ("3041a003020100020101300706032b65700500" + tail, toHex(v1.doASNEncoding()));

    // [1] and [2] identifiers and [3] extensions; the extensions getter
    // gives the SEQUENCE inside [3].
    const std::string ids = "810200ff82020780a30b3009300606035504030400";
    TBSCertificate v3;
    OctetArray v3der = fromHex("3054a003020102020101300506032b6570" + tail + ids);
    ASSERT_EQ(0, v3.doASNDecoding(v3der));
    EXPECT_EQ(2, v3.getVersion());
    // The unique-ID getters return the whole tagged TLV, unlike the extensions getter.
    EXPECT_EQ("810200ff", toHex(v3.getIssuerUniqueID()));
    EXPECT_EQ("82020780", toHex(v3.getSubjectUniqueID()));
    EXPECT_EQ("3009300606035504030400", toHex(v3.getExtensions()));
    // Only the NULL parameter is added on re-encoding: 0x54 (84) becomes 0x56 (86).
    EXPECT_EQ("3056a003020102020101300706032b65700500" + tail + ids, toHex(v3.doASNEncoding()));

    Extension two;
    OctetArray twoDer = fromHex("30090603551d1304023000");
    ASSERT_EQ(0, two.doASNDecoding(twoDer));
    // With no BOOLEAN the extension is not critical, and re-encoding adds none.
    EXPECT_FALSE(two.getCritical());
    EXPECT_EQ("30090603551d130402300" "0", toHex(two.doASNEncoding()));
    Extension explicitFalse;
    // The same extension with an explicit critical FALSE, 01 01 00.
    OctetArray falseDer = fromHex("300c0603551d130101000402300" "0");
    ASSERT_EQ(0, explicitFalse.doASNDecoding(falseDer));
    EXPECT_FALSE(explicitFalse.getCritical());
    // The explicit FALSE is kept on re-encoding, byte for byte, not dropped.
    EXPECT_EQ(toHex(falseDer), toHex(explicitFalse.doASNEncoding()));
    EXPECT_STREQ("2.5.29.19", explicitFalse.getExtnID());
    // extnValue gives the content of the OCTET STRING, not its header.
    EXPECT_EQ("3000", toHex(explicitFalse.getExtnValue()));

    // v1 and v2 CRLs read to the same fields.
    const std::string crlBody = "300506032b6570" "3000" "170d3230303130313030303030305a" "170d3230303230313030303030305a";
    TBSCertList crl1, crl2;
    // The v2 list starts with INTEGER 1; the v1 list has no version and is three bytes shorter,
    // 0x27 against 0x2a.
    OctetArray c1 = fromHex("3027" + crlBody), c2 = fromHex("302a020101" + crlBody);
    ASSERT_EQ(0, crl1.doASNDecoding(c1));
    ASSERT_EQ(0, crl2.doASNDecoding(c2));
    EXPECT_EQ(0, crl1.getVersion());
    EXPECT_EQ(1, crl2.getVersion());
    EXPECT_EQ(toHex(crl1.getNextUpdate()), toHex(crl2.getNextUpdate()));
    // substr(18) skips the 14 hex digits of the algorithm and the 4 of the empty name; re-encoding
    // adds the NULL parameter but no version to the v1 list, so both lengths grow by two, to 0x29
    // and 0x2c.
    EXPECT_EQ("3029300706032b657005003000" + crlBody.substr(18), toHex(crl1.doASNEncoding()));
    EXPECT_EQ("302c020101300706032b657005003000" + crlBody.substr(18), toHex(crl2.doASNEncoding()));
}

TEST(X509Structures, CrlReasonAndIssuingDistributionPoint)
{
    CRLReason reason;
    // reasonCode 1 is written as ENUMERATED 0a 01 01.
    reason.setCRLReason(1);
    EXPECT_EQ("0a0101", toHex(reason.doASNEncoding()));
    CRLReason unset;
    // 7 is the one value left unassigned in the CRLReason list; it is written as an ENUMERATED
    // with no content.
    unset.setCRLReason(7);
    EXPECT_EQ("0a00", toHex(unset.doASNEncoding()));

    issuingDistributionPoint indirect;
    indirect.setIndirectCRL(true);
    // indirectCRL alone gives [4] holding BOOLEAN TRUE inside the SEQUENCE.
    EXPECT_EQ("3005a4030101ff", toHex(indirect.doASNEncoding()));

    // A name of 200 bytes needs a long-form length under [0].
    std::string uri(190, 'u');
    // 86 81 be is [6] with a long-form length of 190, so the GeneralName is 193 bytes.
    std::string general = "86" + std::string("81be") + hexOf(uri);          // [6] URI, 190 bytes
    // a0 81 c1 wraps those 193 bytes, 196 bytes in all.
    std::string fullName = "a081c1" + general;                              // [0] fullName
    OctetArray name = fromHex(fullName);
    // At least 128 bytes forces a long-form length when the name is wrapped again.
    ASSERT_GE(name.getOctetLength(), 128);
    issuingDistributionPoint idp;
    idp.setDistributionPointName(name);
    idp.setIndirectCRL(true);
    OctetArray der(idp.doASNEncoding());
    std::string parsed = structtest::asn1parse(der);
    // The outer [0] distributionPoint wraps the 196-byte fullName with a three-byte header.
    EXPECT_NE(std::string::npos, parsed.find("d=1  hl=3 l= 196 cons: cont [ 0 ]")) << parsed;
    // The inner fullName keeps its 193-byte length and three-byte header.
    EXPECT_NE(std::string::npos, parsed.find("d=2  hl=3 l= 193 cons: cont [ 0 ]")) << parsed;
    issuingDistributionPoint back(der);
    // Decoding back gives the fullName TLV exactly as it was set.
    EXPECT_EQ(fullName, toHex(back.getDistributionPointName()));
    EXPECT_TRUE(back.getIndirectCRL());
}

TEST(X509Structures, TimeChoiceGivesKoreanTextsOfBothForms)
{
    // Input hex, expected return code, expected choice number (1 UTCTime, 2 GeneralizedTime, 0
    // none) and expected text.
    struct Case {
        const char* der;
        int rc;
        int choice;
        const char* text;
    };
    // Texts read nine hours ahead of the encoded UTC: 2020-12-31 15:00Z reads as 2021-01-01 00:00.
    // A UTCTime stays two-digit even when the shift carries 2049 into 2050, and 1995 00:00 reads
    // as 09:00. A BMPString (tag 1e) is no Time choice and is refused with 5002.
    const Case cases[] = {
        {"170d3230313233313135303030305a", 0, 1, "210101000000"},
        {"180f32303230313233313135303030305a", 0, 2, "20210101000000"},
        {"180f32303439313233313135303030305a", 0, 2, "20500101000000"},
        {"170d3439313233313135303030305a", 0, 1, "500101000000"},
        {"170d3935303130313030303030305a", 0, 1, "950101090000"},
        {"1e0400410042", 5002, 0, ""},
    };
    for (const auto& c : cases) {
        Time t;
        OctetArray der = fromHex(c.der);
        ASSERT_EQ(c.rc, t.doASNDecoding(der)) << c.der;
        // Checked even on failure, so a refused input must leave choice 0 and an empty text.
        EXPECT_EQ(c.choice, t.getIdentifierName());
        EXPECT_EQ(c.text, structtest::str(t.getChoicedData()));
        if (c.rc == 0) {
            // Re-encoding gives back the input bytes, so the shifted text does not change what is
            // stored.
            EXPECT_EQ(c.der, toHex(t.doASNEncoding())) << "the encoding names the same instant";
        }
    }
}

// A certificate whose validity runs from a UTCTime to a GeneralizedTime
// past 2049: 2020-12-31 15:00:00Z (1609426800) to 2050-01-01 00:00:00Z
// (2524608000).
Certificate certificateValidFor(const std::string& validityHex)
{
    // Everything but validity is fixed: empty issuer and subject, an Ed25519 key, serial 1 and
    // version 2. The validity hex is used as given, so malformed validities reach the checks.
    TBSCertificate tbs;
    OctetArray v = fromHex(validityHex);
    OctetArray name = fromHex("3000");
    OctetArray spki = fromHex("300a300506032b6570030100");
    tbs.setValidity(v);
    tbs.setIssuer(name);
    tbs.setSubject(name);
    tbs.setSubjectPublicKeyInfo(spki);
    tbs.setVersion(2);
    OctetArray serial = fromHex("01");
    tbs.setSerialNumber(serial);
    tbs.setSignature("1.3.101.112");
    Certificate cert;
    // Only the TBSCertificate is set; the validity checks need no signature.
    cert.setTbsCertificate(tbs.doASNEncoding());
    return cert;
}

// Run also under TZ=UTC, Asia/Seoul and America/New_York (toolkit/cmake).
TEST(CertificateValidity, BothEndsAreValidWhateverTheHostZone)
{
    Certificate cert = certificateValidFor("3020170d3230313233313135303030305a180f32303530303130313030303030305a");
    // Unix times of the two ends named above the helper.
    const long long from = 1609426800, to = 2524608000LL;
    // Both ends are inclusive: one second before the start and one after the end give 3005, the
    // ends themselves pass.
    EXPECT_EQ(3005, cert.verifyOCSPServerAt(from - 1));
    EXPECT_EQ(0, cert.verifyOCSPServerAt(from));
    EXPECT_EQ(0, cert.verifyOCSPServerAt(to));
    EXPECT_EQ(3005, cert.verifyOCSPServerAt(to + 1));
    // Reads the host clock, so it holds only while that clock lies in the range.
    EXPECT_EQ(0, cert.verifyOCSPServer()) << "now lies between 2021 and 2050";
    // A second certificate, so the message read below comes from one call on a fresh object.
    Certificate late = certificateValidFor("3020170d3230313233313135303030305a180f32303530303130313030303030305a");
    ASSERT_EQ(3005, late.verifyOCSPServerAt(to + 1));
    // The message shows times nine hours ahead of UTC: the end, 2050-01-01 00:00:00Z, appears as
    // 20500101090000 and to + 1 as 090001.
    EXPECT_NE(nullptr, strstr(late.peekDebugMsg(),
                              "failed to valid time(ValidFrom = 20210101000000 ~ ValidTo = 20500101090000, "
                              "current = 20500101090001)"))
        << late.peekDebugMsg();

    // A validity of two INTEGERs holds no times and gives 3056.
    Certificate broken = certificateValidFor("3006020100020100");
    EXPECT_EQ(3056, broken.verifyOCSPServerAt(from));
    // A time under a context tag is no validity time.
    Certificate tagged = certificateValidFor("301e170d3230313233313135303030305a800d3439313233313135303030305a");
    EXPECT_EQ(3056, tagged.verifyOCSPServerAt(from));
    // A certificate with nothing set also gives 3056 from the current-time check.
    Certificate none;
    EXPECT_EQ(3056, none.verifyOCSPServer());
}

// TLV of a short content given in hex.
std::string tlv(const std::string& tag, const std::string& content)
{
    // Short-form length only, so content must stay under 128 bytes; tlv("04", "3000") gives
    // "04023000".
    unsigned char len = static_cast<unsigned char>(content.size() / 2);
    return tag + toHex(&len, 1) + content;
}

// Two zero bytes inside a definite-length list are neither an entry nor its
// end: every list refuses them instead of losing the entries behind them
// (an extension hidden from the verifier, a revoked certificate read as not
// revoked, a name part or certificate left out).
TEST(X509Structures, ZeroBytesInsideDefiniteListsAreRefused)
{
    // One CN attribute with the UTF8String "a".
    const std::string atv = tlv("30", "0603550403" "0c0161");
    // Each case: the list's own tag, one valid entry in hex, and a decoder that returns its code
    // and writes the entry count through its second argument.
    struct Case {
        const char* what;
        std::string tag;
        std::string entry;
        int (*decode)(OctetArray&, int*);
    };
    // Each list gets entries of its own kind; the two certificate-set cases differ only in the
    // outer tag, SET or [0].
    const Case cases[] = {
        {"Extensions", "30", tlv("30", "0603551d13" + tlv("04", "3000")),
         [](OctetArray& d, int* n) { Extensions l; int rc = l.doASNDecoding(d); *n = l.getCounter(); return rc; }},
        {"SEQUENCEOFRevokedCertificates", "30", tlv("30", "020101" "170d3230303130313030303030305a"),
         [](OctetArray& d, int* n) {
             SEQUENCEOFRevokedCertificates l;
             int rc = l.doASNDecoding(d);
             *n = l.getCounter();
             return rc;
         }},
        {"RDNSequence", "30", tlv("31", atv),
         [](OctetArray& d, int* n) { RDNSequence l; int rc = l.doASNDecoding(d); *n = l.getCounter(); return rc; }},
        {"RelativeDistinguishedName", "31", atv,
         [](OctetArray& d, int* n) {
             RelativeDistinguishedName l;
             int rc = l.doASNDecoding(d);
             *n = l.getCounter();
             return rc;
         }},
        {"Attributes", "31", tlv("30", "06032a0304" + tlv("31", "0500")),
         [](OctetArray& d, int* n) { Attributes l; int rc = l.doASNDecoding(d); *n = l.getCounter(); return rc; }},
        {"certificate SET", "31", tlv("30", "020101"),
         [](OctetArray& d, int* n) {
             ExtendedCertificatesAndCertificates l;
             int rc = l.doASNDecoding(d);
             *n = l.getIndex();
             return rc;
         }},
        {"certificate SET under [0]", "a0", tlv("30", "020101"),
         [](OctetArray& d, int* n) {
             ExtendedCertificatesAndCertificates l;
             int rc = l.doASNDecoding(d);
             *n = l.getIndex();
             return rc;
         }},
    };
    for (const auto& c : cases) {
        // Two entries with nothing between them decode with code 0 and a count of 2.
        OctetArray two = fromHex(tlv(c.tag, c.entry + c.entry));
        int n = -1;
        EXPECT_EQ(0, c.decode(two, &n)) << c.what;
        EXPECT_EQ(2, n) << c.what;
        // Zeros between the entries, after a single entry and after both; each must give 5001 and
        // a count of 0, so even entries read before the zeros are not kept.
        for (const std::string& content : {c.entry + "0000" + c.entry, c.entry + "0000", c.entry + c.entry + "0000"}) {
            OctetArray bad = fromHex(tlv(c.tag, content));
            n = -1;
            EXPECT_EQ(5001, c.decode(bad, &n)) << c.what << " " << content;
            EXPECT_EQ(0, n) << c.what << " " << content;
        }
    }
    // A CRL entry whose extensions sit behind two zero bytes.
    OctetArray entry = fromHex(tlv("30", "020101" "170d3230303130313030303030305a" "0000" +
                                             tlv("30", tlv("30", "0603551d15" + tlv("04", "0a0101")))));
    // The zeros sit between revocationDate and the extensions holding a reasonCode, so the entry
    // is refused rather than read without them.
    EXPECT_EQ(5001, RevokedCertificates().doASNDecoding(entry));
    // An issuing distribution point whose indirectCRL flag sits behind them.
    OctetArray idp = fromHex(tlv("30", "a4030101ff"));
    issuingDistributionPoint read;
    // Without zeros the [4] flag is read.
    ASSERT_EQ(0, read.doASNDecoding(idp));
    EXPECT_TRUE(read.getIndirectCRL());
    OctetArray hidden = fromHex(tlv("30", "a4030101ff" "0000" "a4030101ff"));
    EXPECT_EQ(5001, issuingDistributionPoint().doASNDecoding(hidden));
}

// `der` (one TLV) with two zero bytes put in front of element `at` of the
// container reached by following `path` (element indices from the top),
// every length on the way rewritten.
std::string spliceZeros(const std::string& der, const std::vector<int>& path, int at)
{
    // Parses the outer TLV and splits its content into elements.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    unsigned char tag = 0;
    int header = 0, total = 0;
    EXPECT_TRUE(qlstruct::firstTLV(p, static_cast<int>(der.size()), &tag, &header, &total));
    std::vector<OctetArray> elements;
    EXPECT_TRUE(qlstruct::splitElements(p + header, total - header, &elements));
    const std::string zeros(2, '\0');
    std::string content;
    // i runs to elements.size() inclusive, so an at equal to the element count puts the zeros
    // after the last element.
    for (size_t i = 0; i <= elements.size(); ++i) {
        if (path.empty() && static_cast<int>(i) == at)
            content += zeros;
        if (i == elements.size())
            break;
        std::string e = structtest::str(elements[i]);
        // While the path is not used up, the element at path[0] is rebuilt recursively with the
        // rest of the path; its new length flows into this content.
        if (!path.empty() && static_cast<int>(i) == path[0])
            e = spliceZeros(e, std::vector<int>(path.begin() + 1, path.end()), at);
        content += e;
    }
    OctetArray out;
    // writeTLV recomputes the length for the grown content, so each enclosing level gets a correct
    // length on the way back up. Example: path {0, 7, 0} with at 1 goes to the TBSCertificate, its
    // [3], then the Extensions SEQUENCE, and puts the zeros before the second extension.
    qlstruct::writeTLV(out, tag, reinterpret_cast<const unsigned char*>(content.data()),
                       static_cast<int>(content.size()));
    return structtest::str(out);
}

// Real certificate and CRL with two zero bytes put inside one definite-length
// SEQUENCE: openssl still parses the whole and shows them as an EOC there;
// the reader of that SEQUENCE refuses with 5001, the readers around it
// still read their parts.
TEST(X509Structures, ZeroBytesSplicedIntoCorpusCertificateAndCrlAreRefused)
{
    const std::string dir = qltoolkit::asntest::sourcePath("toolkit/src/rfc3280/x509Fuzz_corpus/");
    const std::string cert = structtest::readFile(dir + "cert-wildcard_san.der");
    const std::string crl = structtest::readFile(dir + "crl-crl_all_reasons.der");
    ASSERT_GT(cert.size(), 1000u);
    ASSERT_GT(crl.size(), 1000u);

    // Certificate { tbs { v, serial, alg, issuer, validity, subject, spki, [3] { Extensions } }, alg, sig }
    struct Step {
        const char* what;
        std::vector<int> path;
        int at;
        int certRc, tbsRc, extsRc, issuerRc;
    };
    // Zeros inside Extensions leave the certificate and TBSCertificate readable and the issuer
    // whole, while Extensions alone gives 5001; 8 extensions and 6 issuer RDNs are the counts when
    // readable.
    const Step certSteps[] = {
        {"unchanged", {}, -1, 0, 0, 0, 0},
        {"between extensions", {0, 7, 0}, 1, 0, 0, 5001, 0},
        {"after the last extension", {0, 7, 0}, 8, 0, 0, 5001, 0},
        {"before [3] of the TBSCertificate", {0}, 7, 0, 5001, -1, -1},
        {"between issuer RDNs", {0, 3}, 2, 0, 0, 0, 5001},
        {"after the signature", {}, 3, 5001, -1, -1, -1},
    };
    for (const auto& s : certSteps) {
        // An at below 0 keeps the corpus bytes unchanged.
        std::string der = s.at < 0 ? cert : spliceZeros(cert, s.path, s.at);
        OctetArray in = structtest::bytes(der);
        std::string parsed = structtest::asn1parse(in);
        // openssl shows an EOC exactly when zeros were spliced in.
        EXPECT_EQ(s.at >= 0, parsed.find("EOC") != std::string::npos) << s.what << "\n" << parsed;
        Certificate c;
        EXPECT_EQ(s.certRc, c.doASNDecoding(in)) << s.what;
        if (s.tbsRc < 0)
            continue;
        TBSCertificate tbs;
        EXPECT_EQ(s.tbsRc, tbs.doASNDecoding(c.getTbsCertificate())) << s.what;
        if (s.extsRc < 0)
            continue;
        ASSERT_TRUE(tbs.getExtensionsPresent()) << s.what;
        Extensions exts;
        EXPECT_EQ(s.extsRc, exts.doASNDecoding(tbs.getExtensions())) << s.what;
        // A refused list keeps no entries, so the count is 0, not the number read before the
        // zeros.
        EXPECT_EQ(s.extsRc == 0 ? 8 : 0, exts.getCounter()) << s.what;
        Name issuer;
        EXPECT_EQ(s.issuerRc, issuer.doASNDecoding(tbs.getIssuer())) << s.what;
        EXPECT_EQ(s.issuerRc == 0 ? 6 : 0, issuer.getCounter()) << s.what;
    }

    // CertificateList { tbs { v, alg, issuer, this, next, revoked { 12 entries } }, alg, sig }
    struct CrlStep {
        const char* what;
        std::vector<int> path;
        int at;
        int crlRc, tbsRc, listRc, entryRc;
    };
    // {0, 5, 1} with at 2 goes into the second revoked entry and puts the zeros before its third
    // element, its extensions, so the list still counts 12 and only that entry is refused.
    const CrlStep crlSteps[] = {
        {"unchanged", {}, -1, 0, 0, 0, 0},
        {"between revoked entries", {0, 5}, 1, 0, 0, 5001, -1},
        {"before the entries", {0}, 5, 0, 5001, -1, -1},
        {"before an entry's extensions", {0, 5, 1}, 2, 0, 0, 0, 5001},
        {"after the signature", {}, 3, 5001, -1, -1, -1},
    };
    for (const auto& s : crlSteps) {
        std::string der = s.at < 0 ? crl : spliceZeros(crl, s.path, s.at);
        OctetArray in = structtest::bytes(der);
        std::string parsed = structtest::asn1parse(in);
        EXPECT_EQ(s.at >= 0, parsed.find("EOC") != std::string::npos) << s.what << "\n" << parsed;
        CertificateList c;
        EXPECT_EQ(s.crlRc, c.doASNDecoding(in)) << s.what;
        if (s.tbsRc < 0)
            continue;
        TBSCertList tbs;
        EXPECT_EQ(s.tbsRc, tbs.doASNDecoding(c.getTbsCertList())) << s.what;
        if (s.listRc < 0)
            continue;
        SEQUENCEOFRevokedCertificates list;
        EXPECT_EQ(s.listRc, list.doASNDecoding(tbs.getSEQUENCEOFRevokedCertificates())) << s.what;
        EXPECT_EQ(s.listRc == 0 ? 12 : 0, list.getCounter()) << s.what;
        if (s.entryRc < 0)
            continue;
        // Entry 1 is the one the last spliced step touched.
        EXPECT_EQ(s.entryRc, RevokedCertificates().doASNDecoding(list.getRevokedCertificates(1))) << s.what;
    }
}

} // namespace
