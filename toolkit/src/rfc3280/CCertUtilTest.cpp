// Certificate utilities against a Python rendering of their rules
// (testdata/certutil_oracle.py over openssl-made and PKITS certificates),
// plus tables of the text operations and the chain, caPubs and
// distribution-point helpers.

#include "rfc3280/CCertUtil.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnTestSupport.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/linkTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::toHex;

namespace {

// The PKITS .crt files here are read as DER bytes and passed to the oracle and to our operations
// without conversion.
const std::string kPkits = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data/certs/";
// These files are PEM, so each one used here is first converted to DER with the openssl command
// line.
const std::string kCustom = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/custom/";

// The text becomes hex, so non-ASCII bytes such as CP949 compare exactly with the oracle's hex
// lines. The length comes from strlen, so only the bytes before the first zero count. A null text
// becomes "<null>".
std::string hexOf(const char* text)
{
    return text ? toHex(OctetArray(text, static_cast<int>(strlen(text)))) : "<null>";
}

// Copies a result the operations calloc'ed and frees it, so a call that hands out a text can sit
// inside one expression.
std::string takeText(char* p)
{
    std::string s = p ? p : "<null>";
    free(p);
    return s;
}

// Stderr is merged into the output, so a Python failure's message is printed with the failed
// status. The text is still returned, and the callers' row counts then fail as well.
std::string oracle(const std::string& args)
{
    int status = -1;
    std::string out = structtest::run(std::string(structtest::python()) + " '" + QUELLON_SOURCE_DIR +
                                          "/toolkit/src/rfc3280/testdata/certutil_oracle.py' " + args + " 2>&1",
                                      &status);
    EXPECT_EQ(0, status) << out;
    return out;
}

// std::getline drops a final empty field, so a trailing separator adds it back. For example,
// "a|b|" gives "a", "b", "". An empty line gives no parts.
std::vector<std::string> split(const std::string& line, char sep)
{
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string p;
    while (std::getline(in, p, sep))
        parts.push_back(p);
    if (!line.empty() && line.back() == sep)
        parts.push_back("");
    return parts;
}

// What our operations say of one certificate, in the oracle's fields.
std::map<std::string, std::string> ours(const std::string& der)
{
    // The ten keys filled here are the oracle's field names. The test below expects exactly ten
    // lines per file.
    std::map<std::string, std::string> f;
    // Points into der's buffer, which lives for the whole function. The operations take a
    // non-const pointer.
    unsigned char* p = reinterpret_cast<unsigned char*>(const_cast<char*>(der.data()));
    int n = static_cast<int>(der.size());
    // t goes back to null before each call. A call that fails writes nothing, so the field shows
    // "error" and free(nullptr) does nothing.
    char* t = nullptr;
    f["dn.subject"] = CCertUtil::GetCertSubjectDnFromCert(p, n, &t) == 0 ? hexOf(t) : "error";
    free(t);
    t = nullptr;
    f["dn.issuer"] = CCertUtil::GetCertIssuerDnFromCert(p, n, &t) == 0 ? hexOf(t) : "error";
    free(t);
    t = nullptr;
    {
        Certificate c;
        OctetArray in = structtest::bytes(der);
        c.doASNDecoding(in);
        TBSCertificate tbs;
        tbs.doASNDecoding(c.getTbsCertificate());
        f["rdn.subject"] = CCertUtil::ParseRelativeDistinguishedName(tbs.getSubject(), &t) == 0 ? hexOf(t) : "error";
        free(t);
        t = nullptr;
    }
    // A failed identifier call gives "-", so the oracle must print "-" for a certificate without
    // that extension. idLen is read only when rc is 0.
    unsigned char* id = nullptr;
    int idLen = 0;
    int rc = CCertUtil::GetCertSubjectKeyIdentifierFromCert(p, n, &id, &idLen);
    f["ski"] = rc == 0 ? toHex(OctetArray(id, idLen)) : "-";
    free(id);
    // id is freed and reset, so the authority-key call starts from null just like the subject-key
    // call.
    id = nullptr;
    rc = CCertUtil::GetCertAuthorityKeyIdentifierFromCert(p, n, &id, &idLen);
    f["aki"] = rc == 0 ? toHex(OctetArray(id, idLen)) : "-";
    free(id);
    // The two validity texts are joined by one space, as in the oracle's field. They are used only
    // when the call returns 0.
    char *a = nullptr, *b = nullptr;
    f["validity"] = CCertUtil::GetCertValidityFromCert(p, n, &a, &b) == 0 ? std::string(a) + " " + b : "error";
    free(a);
    free(b);
    t = nullptr;
    rc = CCertUtil::GetCertExtKeyUsageFromCert(p, n, &t);
    // There are three outcomes: the OID text, "-" for success with no text handed out, and "error"
    // for a failure code.
    f["eku"] = rc == 0 && t ? std::string(t) : (rc == 0 ? "-" : "error");
    free(t);
    t = nullptr;
    rc = CCertUtil::GetCertBasicConstraintsFromCert(p, n, &t);
    // A failure keeps its code in the field ("error 3xxx"), so a mismatch shows which code came
    // back. The oracle line must carry the same code to match.
    f["bc"] = rc == 0 ? (t ? hexOf(t) : "-") : "error " + std::to_string(rc);
    free(t);
    OctetArray whole = structtest::bytes(der);
    // CheckTypeCertificate's class code is compared as decimal text.
    f["type"] = std::to_string(CCertUtil::CheckTypeCertificate(whole));
    t = nullptr;
    rc = CCertUtil::GetCertDistributionPointsFromCert(p, n, &t);
    // The distribution-point text is hexed, so it may carry any bytes.
    f["dp"] = rc == 0 ? (t ? hexOf(t) : "-") : "error";
    free(t);
    return f;
}

// There are 11 local fixtures, 13 PKITS certificates and 3 converted certificates: 27 files, each
// giving 10 oracle lines.
TEST(CertUtilTime, FactsMatchPythonRendering)
{
    ASSERT_FALSE(linktest::fixtures().empty());
    std::vector<std::string> files;
    for (const char* n : {"root", "ca", "user", "user_eku98", "ca_cafalse", "ca_pathlen1", "user_akiname",
                          "user_enc", "user_signenc", "ecuser", "e3ca"})
        files.push_back(linktest::fixtures() + "/" + n + ".der");
    for (const char* n : {"GoodCACert", "UIDCACert", "RFC3280MandatoryAttributeTypesCACert",
                          "RFC3280OptionalAttributeTypesCACert", "UTF8StringEncodedNamesCACert",
                          "NameOrderingCACert", "ValidGeneralizedTimenotBeforeDateTest4EE",
                          "Validpre2000UTCnotBeforeDateTest3EE", "ValidGeneralizedTimenotAfterDateTest8EE",
                          "pathLenConstraint6CACert", "keyUsageNotCriticalCACert",
                          "ValidUTF8StringCaseInsensitiveMatchTest11EE", "DSACACert"})
        files.push_back(kPkits + n + ".crt");
    // The shared fixtures are read by tests running at the same time, so
    // converted files go to a folder of this test's own.
    structtest::TempDir own;
    ASSERT_FALSE(own.path.empty());
    for (const char* n : {"cdp_all_reasons", "cdp_crl_issuer", "cdp_fullname_reasons_crl_issuer"}) {
        // The DER comes through captured stdout. Empty output means the conversion failed, and the
        // file is not queued.
        std::string der = structtest::run("openssl x509 -outform DER -in " + kCustom + n + ".pem");
        ASSERT_FALSE(der.empty()) << n;
        std::string path = own.path + "/" + n + ".der";
        structtest::writeFile(path, der);
        files.push_back(path);
    }
    std::string args;
    // Each path is single-quoted so that it reaches the script as one argument.
    for (auto& f : files)
        args += "'" + f + "' ";
    std::string out = oracle(args);
    // The oracle prints one line per field, as path|field|value. The cache keyed by path runs
    // ours() once per certificate, not once per line.
    std::map<std::string, std::map<std::string, std::string>> cache;
    int lines = 0, skipped = 0;
    for (const std::string& line : split(out, '\n')) {
        std::vector<std::string> p = split(line, '|');
        if (p.size() < 3)
            continue;
        auto it = cache.find(p[0]);
        if (it == cache.end())
            it = cache.emplace(p[0], ours(structtest::readFile(p[0]))).first;
        // A value may itself hold '|', so the remaining parts are joined again. For example,
        // "f|eku|a|b" splits into four parts and gives "a|b".
        std::string want = p[2];
        for (size_t i = 3; i < p.size(); ++i)
            want += "|" + p[i];
        // "?" is a field the oracle does not render. It is counted toward the total but not
        // compared.
        if (want == "?") {
            ++skipped;
            continue;
        }
        // operator[] yields an empty string for a field name ours() never filled, so an unknown
        // field fails here.
        EXPECT_EQ(want, it->second[p[1]]) << p[0] << " " << p[1];
        ++lines;
    }
    // Every file must produce exactly ten lines, compared or skipped. With 27 files that is 270,
    // so a missing or extra line fails.
    EXPECT_EQ(static_cast<int>(files.size()) * 10, lines + skipped);
}

TEST(CertUtil, NameTextsMatchPythonRendering)
{
    // Each --names row is label|name DER hex|GetDN hex|RDN hex. Lines with any other field count
    // are ignored, but exactly nine rows must come through.
    std::string out = oracle("--names");
    int rows = 0;
    for (const std::string& line : split(out, '\n')) {
        std::vector<std::string> p = split(line, '|');
        if (p.size() != 4)
            continue;
        // The same Name DER feeds both operations, so the two renderings of one name are checked
        // side by side.
        OctetArray name = fromHex(p[1]);
        char* t = nullptr;
        ASSERT_EQ(0, CCertUtil::GetDN(name, &t)) << p[0];
        EXPECT_EQ(p[2], hexOf(t)) << p[0];
        free(t);
        t = nullptr;
        ASSERT_EQ(0, CCertUtil::ParseRelativeDistinguishedName(name, &t)) << p[0];
        EXPECT_EQ(p[3], hexOf(t)) << p[0];
        free(t);
        ++rows;
    }
    EXPECT_EQ(9, rows);
}

TEST(CertUtil, DirectoryStrings)
{
    struct {
        const char* der;
        int rc;
        const char* text;
    } rows[] = {
        {"0c03616263", 0, "abc"},
        {"1303414243", 0, "ABC"},
        {"1603612e62", 0, "a.b"},
        {"1e04d55cad6d", 0, "\xC7\xD1\xB1\xB9"},   // BMPString Hangul to CP949
        {"0403616263", 5002, nullptr},              // OCTET STRING
        {"0c00", 5002, nullptr},                    // UTF8String without text
    };
    // The text is compared only on rows that expect success. On the 5002 rows only the code is
    // checked, and t is still freed.
    for (auto& r : rows) {
        OctetArray der = fromHex(r.der);
        char* t = nullptr;
        EXPECT_EQ(r.rc, CCertUtil::DirectoryStringToStr(der.getOctetValue(), der.getOctetLength(), &t)) << r.der;
        if (r.text) {
            EXPECT_STREQ(r.text, t) << r.der;
        }
        free(t);
    }
}

TEST(CertUtil, TextOperations)
{
    // Leading and trailing blanks are cut, a run of blanks becomes one, and the backslash is
    // dropped: "  A   B\\C  " becomes "A BC".
    char a[] = "  A   B\\C  ";
    EXPECT_EQ(0, CCertUtil::RemoveSpace(a));
    EXPECT_STREQ("A BC", a);
    char blanks[] = "   ";
    EXPECT_EQ(0, CCertUtil::RemoveSpace(blanks));
    EXPECT_STREQ("", blanks);
    // A null text gives 1008 instead of being read.
    EXPECT_EQ(1008, CCertUtil::RemoveSpace(nullptr));
    // 3000 leading blanks, 400 x's and "   y" become 400 x's and " y". This shows the work has no
    // fixed-size buffer.
    std::string longText(3000, ' ');
    longText += std::string(400, 'x') + "   y";
    EXPECT_EQ(0, CCertUtil::RemoveSpace(&longText[0]));
    EXPECT_EQ(std::string(400, 'x') + " y", std::string(longText.c_str()));

    // The buffer gives room for growth. The seven characters gain a backslash before ',', '+' and
    // '"', so they become ten.
    char esc[32] = "a,b+c\"d";
    EXPECT_EQ(0, CCertUtil::EscapeStr(esc));
    EXPECT_STREQ("a\\,b\\+c\\\"d", esc);
    // The result is freed by takeText, so it is a new allocation and not the literal passed in.
    // ASCII letters are raised, and the bytes C7 D1 and the digit stay as they are.
    EXPECT_EQ(takeText(CCertUtil::str2upr(const_cast<char*>("ab\xC7\xD1z9"))), "AB\xC7\xD1Z9");

    // ReverseString reverses the separated fields. out must start as an empty terminated string.
    char out[64] = "";
    CCertUtil::ReverseString(const_cast<char*>("a,b,c"), ',', out);
    EXPECT_STREQ("c,b,a", out);
    char out2[64] = "";
    // A field without '=' stays with the attribute before it. So "o=b,c" moves as one piece:
    // "cn=a,o=b,c,ou=d" becomes "ou=d,o=b,c,cn=a".
    CCertUtil::DNReverseString(const_cast<char*>("cn=a,o=b,c,ou=d"), ',', out2);
    EXPECT_STREQ("ou=d,o=b,c,cn=a", out2);

    // Twelve digits have a two-digit year, read here as 2025. Fourteen digits carry the full year.
    // Thirteen digits end the seconds after one digit. Ten digits fail with -101 and leave disp
    // empty. A null time gives -100.
    struct {
        const char* in;
        int rc;
        const char* out;
    } times[] = {
        {"250102030405", 0, "2025.01.02 03:04:05"},
        {"20250102030405", 0, "2025.01.02 03:04:05"},
        {"2025010203040", 0, "2025.01.02 03:04:0"},
        {"2501020304", -101, ""},
    };
    for (auto& t : times) {
        char disp[32] = "";
        EXPECT_EQ(t.rc, CCertUtil::DispTime(const_cast<char*>(t.in), disp)) << t.in;
        EXPECT_STREQ(t.out, disp) << t.in;
    }
    EXPECT_EQ(-100, CCertUtil::DispTime(nullptr, nullptr));
}

TEST(CertUtil, LdapInfoTable)
{
    // port and kind start at -7 and -9, so rows where the operation leaves them untouched can be
    // seen.
    struct {
        const char* text;
        int rc;
        const char* host;
        int port;
        const char* dn;
        int kind;
    } rows[] = {
        {"FULLNAME=ldap://dir.example.kr:389/cn=CRL1,ou=dp,o=Q,c=KR?certificateRevocationList", 0,
         "dir.example.kr", 389, "cn=CRL1,ou=dp,o=Q,c=KR", 4},
        {"ldap://dir.example.kr/o=Q?x", 0, "dir.example.kr", 389, "o=Q", 4},
        {"ldap://dir.example.kr:0/o=Q", 0, "dir.example.kr", 389, "o=Q", 4},
        {"ldap://dir.example.kr:1636", 0, "dir.example.kr", 1636, "<unset>", 4},
        {"FULLNAME=http://ca.example.kr/crl/ca1.crl", 0, "http://ca.example.kr/crl/ca1.crl", 80, "ca1", 2},
        {"http://127.0.0.1:8080/c/LatestCRL.crl", 0, "http://127.0.0.1:8080/c/LatestCRL.crl", 8080, "LatestCRL", 2},
        {"http://ca.example.kr/get?name=ca1.crl", 0, "http://ca.example.kr/get?name=ca1.crl", 80, "get?name=ca1", 2},
        {"FULLNAME=http://ca.example.kr/crl/a.c", 0, "http://ca.example.kr/crl/a.c", 80, "a.c", 2},
        {"FULLNAME=HTTP://ca.example.kr/x/abcd", 0, "HTTP://ca.example.kr/x/abcd", 80, "abcd", 2},
        {"FULLNAME=ftp://host/x", 0, "", -7, "<unset>", -9},
        {"FULLNAME=ldap:/host", 3009, "<unset>", -7, "<unset>", -9},
    };
    for (auto& r : rows) {
        char* host = nullptr;
        char* dn = nullptr;
        int port = -7, kind = -9;
        EXPECT_EQ(r.rc, CCertUtil::GetLDAPInfo(const_cast<char*>(r.text), &host, &port, &dn, &kind)) << r.text;
        std::string hostText = host ? host : "<unset>";
        free(host);
        EXPECT_EQ(r.host, hostText) << r.text;
        EXPECT_EQ(r.port, port) << r.text;
        EXPECT_EQ(r.kind, kind) << r.text;
        std::string dnText = dn ? dn : "<unset>";
        free(dn);
        EXPECT_EQ(r.dn, dnText) << r.text;
    }
    // 95 needs the whole attribute name "AuthorityRevocationList". Any other text, even
    // "authority" alone, gives 94.
    EXPECT_EQ(95, CCertUtil::CrlARLChkFromDistPoint(const_cast<char*>("ldap://h/o=Q?AuthorityRevocationList;binary")));
    EXPECT_EQ(94, CCertUtil::CrlARLChkFromDistPoint(const_cast<char*>("ldap://h/o=Q?certificateRevocationList")));
    EXPECT_EQ(94, CCertUtil::CrlARLChkFromDistPoint(const_cast<char*>("ldap://h/o=Q")));
    EXPECT_EQ(94, CCertUtil::CrlARLChkFromDistPoint(const_cast<char*>("x?authority")));
}

TEST(CertUtil, ChainLinksCompareWholeNamesAndIdentifiers)
{
    ASSERT_FALSE(linktest::fixtures().empty());
    std::map<std::string, std::string> d;
    for (const char* n : {"root", "ca", "user", "user_akikeyid", "tsa", "ca_cafalse", "e3user"})
        d[n] = structtest::readFile(linktest::fixtures() + "/" + n + ".der");
    // p and n index map entries loaded above, so operator[] never inserts a new empty certificate
    // here.
    auto p = [&](const char* n) { return reinterpret_cast<unsigned char*>(&d[n][0]); };
    auto n = [&](const char* k) { return static_cast<int>(d[k].size()); };
    EXPECT_EQ(0, CCertUtil::CheckCertSKIAndAKI(p("user"), n("user"), p("ca"), n("ca"), p("root"), n("root")));
    // 3065 comes back for a user whose authority key identifier differs from the CA's, for a CA
    // that is not a CA (ca_cafalse), and for bytes that are not a certificate.
    EXPECT_EQ(3065, CCertUtil::CheckCertSKIAndAKI(p("user_akikeyid"), n("user_akikeyid"), p("ca"), n("ca"), p("root"), n("root")));
    EXPECT_EQ(3065, CCertUtil::CheckCertSKIAndAKI(p("user"), n("user"), p("ca_cafalse"), n("ca_cafalse"), p("root"), n("root")));
    unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    EXPECT_EQ(3065, CCertUtil::CheckCertSKIAndAKI(junk, sizeof junk, p("ca"), n("ca"), p("root"), n("root")));
    EXPECT_EQ(0, CCertUtil::CheckCertDN(p("user"), n("user"), p("ca"), n("ca"), p("root"), n("root")));
    // 3069 marks a name link that breaks, whether the CA changes or the user comes from another
    // issuer.
    EXPECT_EQ(3069, CCertUtil::CheckCertDN(p("user"), n("user"), p("ca_cafalse"), n("ca_cafalse"), p("root"), n("root")));
    EXPECT_EQ(3069, CCertUtil::CheckCertDN(p("e3user"), n("e3user"), p("ca"), n("ca"), p("root"), n("root")));
}

TEST(CertUtil, CaPubsLists)
{
    ASSERT_FALSE(linktest::fixtures().empty());
    OctetArray root = linktest::cert("root"), ca = linktest::cert("ca"), user = linktest::cert("user");
    auto list = [](std::vector<OctetArray*> items) {
        qltoolkit::asnSequence seq;
        for (OctetArray* i : items)
            seq.addValue(*i);
        return OctetArray(seq.doASNEncoding());
    };
    // The CA is listed first, yet divideCaPubs hands the root back as root. So the split does not
    // depend on the list's order.
    OctetArray both = list({&ca, &root});
    OctetArray gotRoot, gotCa;
    EXPECT_EQ(0, CCertUtil::divideCaPubs(both, &gotRoot, &gotCa));
    EXPECT_EQ(toHex(root), toHex(gotRoot));
    EXPECT_EQ(toHex(ca), toHex(gotCa));
    OctetArray withUser = list({&user, &root});
    // A list with an end-entity certificate gives -1, and a list of three gives 3114.
    EXPECT_EQ(-1, CCertUtil::divideCaPubs(withUser, &gotRoot, &gotCa));
    OctetArray three = list({&ca, &root, &user});
    EXPECT_EQ(3114, CCertUtil::divideCaPubs(three, &gotRoot, &gotCa));

    int count = 0;
    EXPECT_EQ(0, CCertUtil::GetCACertCountFromCaPubs(both.getOctetValue(), both.getOctetLength(), &count));
    EXPECT_EQ(2, count);
    unsigned char* out = nullptr;
    int outLen = 0;
    // An index past either end is clamped. With two certificates, 7 gives the last one (root) and
    // -3 gives the first (ca).
    EXPECT_EQ(0, CCertUtil::GetCACertFromCaPubs(both.getOctetValue(), both.getOctetLength(), 7, &out, &outLen));
    EXPECT_EQ(toHex(root), toHex(OctetArray(out, outLen)));
    free(out);
    EXPECT_EQ(0, CCertUtil::GetCACertFromCaPubs(both.getOctetValue(), both.getOctetLength(), -3, &out, &outLen));
    EXPECT_EQ(toHex(ca), toHex(OctetArray(out, outLen)));
    free(out);
}

TEST(CertUtilTime, ValidityCheckByInstants)
{
    ASSERT_FALSE(linktest::fixtures().empty());
    std::string root = structtest::readFile(linktest::fixtures() + "/root.der");
    unsigned char* p = reinterpret_cast<unsigned char*>(&root[0]);
    // The same root gives 0 for kind 0 and 4 for kind 2, so the result depends on kind.
    EXPECT_EQ(0, CCertUtil::ChkCertValidityFromCert(p, static_cast<int>(root.size()), 0));
    EXPECT_EQ(4, CCertUtil::ChkCertValidityFromCert(p, static_cast<int>(root.size()), 2));
    std::string expired = structtest::readFile(kPkits + "InvalidEEnotAfterDateTest6EE.crt");
    ASSERT_FALSE(expired.empty());
    // The PKITS certificate whose notAfter has passed gives 3036.
    EXPECT_EQ(3036, CCertUtil::ChkCertValidityFromCert(reinterpret_cast<unsigned char*>(&expired[0]),
                                                       static_cast<int>(expired.size()), 0));
    std::string crl = structtest::run("openssl crl -outform DER -in " + kCustom + "crl_all_reasons.pem");
    ASSERT_FALSE(crl.empty());
    char *a = nullptr, *b = nullptr;
    EXPECT_EQ(0, CCertUtil::GetCertValidityFromCertList(reinterpret_cast<unsigned char*>(&crl[0]),
                                                       static_cast<int>(crl.size()), &a, &b));
    // openssl crl -lastupdate -nextupdate: 2015-01-01 and 2016-01-01 00:00:00Z,
    // written as GeneralizedTimes, so the texts carry four-digit years.
    EXPECT_STREQ("20150101090000", a);
    EXPECT_STREQ("20160101090000", b);
    free(a);
    free(b);
    // A CRL without nextUpdate fails with 3107. a and b are reset first, so nothing earlier is
    // freed twice.
    std::string noNext = structtest::run("openssl crl -outform DER -in " + kCustom + "crl_no_next_update.pem");
    a = b = nullptr;
    EXPECT_EQ(3107, CCertUtil::GetCertValidityFromCertList(reinterpret_cast<unsigned char*>(&noNext[0]),
                                                          static_cast<int>(noNext.size()), &a, &b));
}

} // namespace
