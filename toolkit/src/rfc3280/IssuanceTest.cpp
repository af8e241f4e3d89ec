// Issuance and virtual IDs against outside tools: certificates and CRLs
// from the builders must pass `openssl verify` and `openssl crl -verify`
// and show each extension in `-text`; VIDs equal a Python H(H(DER)); an
// encrypted VID opens with `openssl pkeyutl -decrypt`.

#include "rfc3280/CtCertificate.h"
#include "rfc3280/CtCertificateList.h"
#include "rfc3280/ctVID.h"

#include "ASN1/asnTestSupport.h"
#include "commonasn/structTestSupport.h"
#include "pkcs8/VID.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

using qltoolkit::OctetArray;
using qltoolkit::asntest::toHex;

namespace {

// A private folder with two RSA-2048 keys (PEM, RSAPrivateKey DER and
// RSAPublicKey DER each).
const std::string& keys()
{
    // The lambda runs once per process, on the first call, so every test shares one folder and one
    // pair of keys; later calls only return the path.
    static const std::string dir = [] {
        // mkdtemp overwrites the six X characters in place, which is why the template is a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/quellon_issue_XXXXXX";
        std::string d = mkdtemp(tmpl);
        int status = -1;
        // For each of root and user it writes three files: the PEM key, its traditional DER form
        // (loaded as root.der or user.der), and the public key DER (loaded as root.pub or
        // user.pub); stderr is folded into out so a failure carries openssl's message.
        std::string out = structtest::run(
            "cd '" + d + "' && for k in root user; do "
            "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out $k.pem && "
            "openssl rsa -in $k.pem -traditional -outform DER -out $k.der && "
            "openssl rsa -in $k.pem -RSAPublicKey_out -outform DER -out $k.pub; done 2>&1",
            &status);
        // A failed generation is recorded as a test failure, but the path is still returned.
        if (status != 0)
            ADD_FAILURE() << "openssl key generation failed: " << out;
        // A function-local static whose destructor runs at program exit removes the folder once
        // all tests have finished.
        static struct Cleanup {
            std::string path;
            ~Cleanup() { structtest::run("rm -rf '" + path + "'"); }
        } cleanup{d};
        return d;
    }();
    return dir;
}

OctetArray key(const std::string& name)
{
    // Reads any file in the key folder, not only keys: the test also loads the decrypted
    // evid.plain through it.
    return structtest::bytes(structtest::readFile(keys() + "/" + name));
}

void save(const std::string& name, const OctetArray& der)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a later openssl command reads it.
    std::ofstream(keys() + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(der.getOctetValue()), der.getOctetLength());
}

char* text(std::string& s)
{
    // The builders take char* rather than const char*, so this hands out the string's own buffer;
    // the string must outlive the call and must not be resized in the meantime.
    return &s[0];
}

// A certificate from the builders: the root self-signed, the user under it.
OctetArray issue(bool root, int* rc)
{
    // Both certificates are signed with root.der and name the root as issuer; they differ only in
    // serial, subject, public key and the set of extensions.
    CtCertificate c;
    std::string serial = root ? "\x01" : "\x02\x03";
    OctetArray serialNumber(serial.data(), static_cast<int>(serial.size()));
    std::string alg = "1.2.840.113549.1.1.11", rootDn = "c=KR,o=Quellon,cn=Issue Root";
    std::string userDn = "c=KR,o=Quellon,cn=Issue User", from = "20250101090000",
                to = "20450101090000", keyAlg = "1.2.840.113549.1.1.1";
    OctetArray pub = key(root ? "root.pub" : "user.pub"), rootPub = key("root.pub");
    c.setParametersForTBSCertificate(serialNumber, text(alg), text(rootDn), text(from), text(to),
                                     text(root ? rootDn : userDn), text(keyAlg), pub);
    // The authority key identifier always describes the root, by its public key, its name and
    // serial 01, so the self-signed root and the user name the same issuer.
    std::string one("\x01", 1);
    OctetArray rootSerial(one.data(), 1);
    EXPECT_EQ(c.setExtensions_AuthorityKeyIdentifier(rootPub, text(rootDn), rootSerial, false), 0);
    std::string policy = "1.2.410.200004.5.1.1.5", cps = "http://quellon.example/cps",
                notice = "Quellon policy", name = "hong", eku = "1.3.6.1.5.5.7.3.4",
                dp = "http://quellon.example/ca.crl", ocsp = "1.3.6.1.5.5.7.48.1",
                ocspUri = "http://quellon.example/ocsp";
    // openssl later shows the root's usage as Certificate Sign, CRL Sign and the user's as Digital
    // Signature, Key Encipherment.
    EXPECT_EQ(c.setExtensions_KeyUsage(root ? CERTTYPE_ROOT_CA : CERTTYPE_END_ENTITY_SIGN_ENC, true), 0);
    EXPECT_EQ(c.setExtensions_certificatePolicies(text(policy), text(cps), text(notice), false), 0);
    if (root) {
        EXPECT_EQ(c.setExtensions_BasicConstraints(CERTTYPE_ROOT_CA, true), 0);
        EXPECT_EQ(c.setExtensions_PolicyConstraints(false), 0);
    } else {
        // The subject alternative name carries a virtual ID made from a fixed ID number and 20
        // random bytes; openssl lists it as an othername.
        ctVID v;
        std::string idn = "8001011234567";
        OctetArray r(reinterpret_cast<const unsigned char*>("0123456789abcdef0123"), 20), vid;
        std::string sha256 = "2.16.840.1.101.3.4.2.1";
        EXPECT_EQ(v.makeVID(text(idn), r, text(sha256), &vid), 0);
        EXPECT_EQ(c.setExtensions_SubjectAltName(text(name), vid, false), 0);
        // Unlike the other setters, the end-entity basic-constraints call is expected to return
        // 3047 rather than 0.
        EXPECT_EQ(c.setExtensions_BasicConstraints(CERTTYPE_END_ENTITY, true), 3047);
        EXPECT_EQ(c.setExtensions_ExtKeyUsageSyntax(text(eku)), 0);
        EXPECT_EQ(c.setExtensions_CRLDistributionPoints(text(dp), ReasonFlags_keyCompromise, false), 0);
        EXPECT_EQ(c.setExtensions_AuthorityInfoAccessSyntax(text(ocsp), text(ocspUri), false), 0);
    }
    OctetArray out, rootKey = key("root.der");
    // The first build must be refused. Only after setExtensions_SubjectKeyIdentifier does a second
    // build produce the certificate, and its code goes back through rc for the caller to assert
    // on.
    EXPECT_EQ(c.makeCertificate(rootKey, &out), 3703);   // no subject key identifier yet
    EXPECT_EQ(c.setExtensions_SubjectKeyIdentifier(), 0);
    *rc = c.makeCertificate(rootKey, &out);
    return out;
}

std::string opensslText(const std::string& cmd)
{
    int status = -1;
    // Every command runs inside the key folder, with stderr merged into the returned text.
    std::string out = structtest::run("cd '" + keys() + "' && " + cmd + " 2>&1", &status);
    // A non-zero exit prefixes the output with FAILED, so the caller's searches print openssl's
    // message as the failure detail.
    return status == 0 ? out : "FAILED " + out;
}

}  // namespace

TEST(Issuance, CertificatesPassOpensslVerifyAndShowEachExtension)
{
    int rc = -1;
    OctetArray root = issue(true, &rc);
    ASSERT_EQ(rc, 0);
    OctetArray user = issue(false, &rc);
    ASSERT_EQ(rc, 0);
    // Written as DER; openssl x509 below converts both to PEM, the form the verify command is then
    // given.
    save("root.crt", root);
    save("user.crt", user);
    std::string pem = opensslText("openssl x509 -inform DER -in root.crt -out root.crt.pem && "
                                  "openssl x509 -inform DER -in user.crt -out user.crt.pem && "
                                  "openssl verify -CAfile root.crt.pem user.crt.pem");
    // verify prints the file name followed by OK when the chain up to the root checks out.
    EXPECT_NE(pem.find("user.crt.pem: OK"), std::string::npos) << pem;
    std::string userText = opensslText("openssl x509 -noout -text -in user.crt.pem");
    // Each string is one extension or value the user certificate must show; Key Usage and Extended
    // Key Usage must both be marked critical.
    for (const char* shown :
         {"Authority Information Access", "OCSP - URI:http://quellon.example/ocsp",
          "X509v3 Authority Key Identifier", "X509v3 Subject Key Identifier",
          "X509v3 Key Usage: critical", "Digital Signature, Key Encipherment",
          "X509v3 Certificate Policies", "CPS: http://quellon.example/cps",
          "X509v3 Subject Alternative Name",
          "othername: 1.2.410.200004.10.1", "X509v3 Extended Key Usage: critical",
          "E-mail Protection", "X509v3 CRL Distribution Points", "Key Compromise",
          "URI:http://quellon.example/ca.crl"})
        EXPECT_NE(userText.find(shown), std::string::npos) << shown << "\n" << userText;
    // openssl shows a BMPString notice as empty text; its parse shows it.
    std::string parsed = opensslText("openssl asn1parse -in user.crt.pem -strparse "
                                     "$(openssl asn1parse -in user.crt.pem | grep -A1 'Certificate Policies' "
                                     "| tail -1 | cut -d: -f1 | tr -d ' ')");
    // The inner asn1parse finds the Certificate Policies OID. The line after it is the OCTET
    // STRING holding the extension value, and its offset (the field before the first colon) goes
    // to -strparse so that value is parsed on its own.
    EXPECT_NE(parsed.find("BMPSTRING"), std::string::npos) << parsed;
    std::string rootText = opensslText("openssl x509 -noout -text -in root.crt.pem");
    // These come from the root-only setters: basic constraints marks it a CA, and
    // setExtensions_PolicyConstraints(false) shows as Require Explicit Policy of 0.
    for (const char* shown : {"CA:TRUE", "Certificate Sign, CRL Sign", "Require Explicit Policy:0"})
        EXPECT_NE(rootText.find(shown), std::string::npos) << shown << "\n" << rootText;
}

TEST(Issuance, CrlPassesOpensslAndOurVerifier)
{
    int rc = -1;
    // The user certificate is issued only for our verifier further down; openssl is given the root
    // alone.
    OctetArray root = issue(true, &rc);
    ASSERT_EQ(rc, 0);
    OctetArray user = issue(false, &rc);
    ASSERT_EQ(rc, 0);
    save("root2.crt", root);
    CtCertificateList list;
    OctetArray crl, rootKey = key("root.der");
    // With nothing set, the list build is refused with 1008. It is still refused after the TBS
    // parameters and the authority key identifier are set, and succeeds only once the number,
    // distribution point and revoked entries are added.
    EXPECT_EQ(list.makeCertificateList(rootKey, &crl), 1008u);
    std::string alg = "1.2.840.113549.1.1.11", dn = "c=KR,o=Quellon,cn=Issue Root",
                from = "20260101090000", to = "20260201090000", hold = "1.2.840.10040.2.2",
                invalid = "20251231120000", other = "c=KR,cn=Other", uri = "http://quellon.example/ca.crl";
    list.setParametersForTBSCertList(text(alg), text(dn), text(from), text(to));
    OctetArray rootPub = key("root.pub");
    std::string one("\x01", 1), num("\x05", 1), userSerial("\x02\x03", 2), otherSerial("\x09", 1);
    OctetArray rootSerial(one.data(), 1), number(num.data(), 1);
    EXPECT_EQ(list.setExtensions_AuthorityKeyIdentifier(rootPub, rootSerial), 0u);
    EXPECT_EQ(list.makeCertificateList(rootKey, &crl), 1008u);
    list.setExtensions_CRLNumber(number);
    list.setExtensions_issuingDistributionPoint(text(uri), false);
    OctetArray s1(otherSerial.data(), 1), s2(userSerial.data(), 2);
    // Serial 09 carries every optional field (hold instruction, invalidity date, certificate
    // issuer). The user's serial 02 03 gets key compromise with all three left null.
    list.setRevokedCertificates(s1, text(from), CRLREASON_certificateHold, text(hold),
                                text(invalid), text(other));
    list.setRevokedCertificates(s2, text(from), CRLREASON_keyCompromise, nullptr, nullptr, nullptr);
    ASSERT_EQ(list.makeCertificateList(rootKey, &crl), 0u);
    save("issued.crl", crl);
    std::string out = opensslText("openssl x509 -inform DER -in root2.crt -out root2.pem && "
                                  "openssl crl -inform DER -in issued.crl -CAfile root2.pem -verify -noout -text");
    EXPECT_NE(out.find("verify OK"), std::string::npos) << out;
    for (const char* shown :
         {"X509v3 Authority Key Identifier", "X509v3 CRL Number", "5",
          "X509v3 Issuing Distribution Point: critical", "URI:http://quellon.example/ca.crl",
          "Certificate Hold", "Hold Instruction Call Issuer", "Invalidity Date",
          "Dec 31 03:00:00 2025 GMT", "Certificate Issuer", "Key Compromise"})
        EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
    // invalidityDate is a GeneralizedTime.
    std::string parsed = opensslText("openssl asn1parse -inform DER -in issued.crl");
    // Tag 18 (GeneralizedTime) with length 0F means 15 content bytes: the 14 digits plus the
    // trailing Z.
    EXPECT_NE(parsed.find("[HEX DUMP]:180F32303235313233313033303030305A"), std::string::npos)
        << parsed;
    // Our verifier lists the user certificate as key-compromised.
    CtCertificateList engine;
    int reason = 0;
    char now[] = "260115000000";
    // The user certificate's serial 02 03 is on the list, so the verifier returns 3901 and writes
    // the same value into reason.
    EXPECT_EQ(engine.VerifyCertificateList(user, crl, root, now, &reason), 3901u);
    EXPECT_EQ(reason, 3901);
    // An OID other than an RSA signature is refused.
    std::string ec = "1.2.840.10045.4.3.2";
    // Only the signature algorithm changes. The list is otherwise the one that just built with
    // code 0, so the test ties the 3327 refusal to the new OID.
    list.setParametersForTBSCertList(text(ec), text(dn), text(from), text(to));
    EXPECT_EQ(list.makeCertificateList(rootKey, &crl), 3327u);
}

TEST(VirtualId, MakeVidEqualsPythonDoubleHash)
{
    std::string idn = "8001011234567";
    // Eight random bytes, which the Python script spells out again as 1020304050607080.
    OctetArray r(reinterpret_cast<const unsigned char*>("\x10\x20\x30\x40\x50\x60\x70\x80"), 8);
    struct {
        const char* oid;
        const char* python;
    } cases[] = {{"1.3.14.3.2.26", "sha1"}, {"2.16.840.1.101.3.4.2.1", "sha256"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.oid);
        ctVID v;
        OctetArray vid;
        std::string oid = c.oid;
        ASSERT_EQ(v.makeVID(text(idn), r, text(oid), &vid), 0);
        VID decoded;
        // The VID structure must decode. Its virtualID is compared with the Python digest, and its
        // hash OID with the input.
        ASSERT_EQ(decoded.doASNDecoding(vid), 0);
        // Python rebuilds the hashed input by hand as SEQUENCE { PrintableString idn, BIT STRING
        // with 0 unused bits over r }. With a 13-character idn and 8 bytes of r, body = 13 0D idn
        // 03 09 00 r, which is 26 bytes, so d = 30 1A body, and it prints hash(hash(d)) in hex.
        // One-byte lengths hold only while each part stays under 128 bytes.
        std::string cmd = std::string(structtest::python()) +
                          " -c \"import hashlib;idn=b'" + idn +
                          "';r=bytes.fromhex('1020304050607080');"
                          "body=bytes([0x13,len(idn)])+idn+bytes([3,len(r)+1,0])+r;"
                          "d=bytes([0x30,len(body)])+body;"
                          "h=lambda x:hashlib." + c.python + "(x).digest();"
                          "print(h(h(d)).hex())\"";
        std::string expected = structtest::run(cmd);
        // The trailing newline from print, and any carriage return, is stripped before the
        // comparison with toHex.
        while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
            expected.pop_back();
        EXPECT_EQ(toHex(decoded.getVirtualID()), expected);
        EXPECT_STREQ(decoded.getHashAlg(), c.oid);
    }
}

TEST(VirtualId, VerifyVidCodes)
{
    std::string idn = "8001011234567", otherIdn = "8001011234568",
                sha256 = "2.16.840.1.101.3.4.2.1", unknown = "1.2.3.4";
    OctetArray r(reinterpret_cast<const unsigned char*>("randomvalue-0123"), 16), empty, vid;
    ctVID v;
    ASSERT_EQ(v.makeVID(text(idn), r, text(sha256), &vid), 0);
    // An unknown hash OID is refused with 3411 at creation.
    EXPECT_EQ(v.makeVID(text(idn), r, text(unknown), &vid), 3411);
    bool matched = false;
    EXPECT_EQ(v.verifyVID(vid, text(idn), r, &matched), 0);
    EXPECT_TRUE(matched);
    // A different ID number makes verifyVID return 3417 and set matched to false, rather than
    // return 0 with a false flag.
    EXPECT_EQ(v.verifyVID(vid, text(otherIdn), r, &matched), 3417);
    EXPECT_FALSE(matched);
    matched = true;
    // An empty random value gives 5002 and leaves matched as it was, which is why matched is set
    // to true just before.
    EXPECT_EQ(v.verifyVID(vid, text(idn), empty, &matched), 5002);
    EXPECT_TRUE(matched);   // not written
    VID strange;
    strange.setHashAlg(unknown.c_str(), nullptr);
    strange.setVirtualID(r);
    // A hand-made VID carrying the unknown OID is rejected at verification with the same 3411 that
    // creation gives.
    EXPECT_EQ(v.verifyVID(strange.doASNEncoding(), text(idn), r, &matched), 3411);
    // A virtualID that only begins with the right hash is not a match.
    VID decoded;
    ASSERT_EQ(decoded.doASNDecoding(vid), 0);
    // The correct digest plus one extra byte: the comparison must cover the whole length and not
    // stop at the shorter value.
    std::string longer = structtest::str(decoded.getVirtualID()) + "x";
    OctetArray longerId(longer.data(), static_cast<int>(longer.size()));
    VID padded;
    padded.setHashAlg(sha256.c_str(), nullptr);
    padded.setVirtualID(longerId);
    EXPECT_EQ(v.verifyVID(padded.doASNEncoding(), text(idn), r, &matched), 3417);
}

TEST(VirtualId, IdentityDataFromTheHierarchyReads)
{
    // realName "hong" and one userInfo, as openssl wrote it.
    std::string der = "\x30\x0b\x0c\x04hong\x30\x03\x02\x01\x01";
    // 30 0b wraps 11 bytes: 0c 04 and the four name bytes (6), then 30 03 02 01 01 (5).
    OctetArray in(der.data(), static_cast<int>(der.size()));
    identityData id;
    ASSERT_EQ(id.doASNDecoding(in), 0);
    EXPECT_STREQ(id.getRealName(), "hong");
    EXPECT_TRUE(id.getUserInfoPresent());
    // Re-encoding must give back exactly the input bytes.
    EXPECT_EQ(toHex(id.doASNEncoding()), toHex(in));
    // Three elements this time: the name, an empty SEQUENCE, then the same userInfo SEQUENCE, so 6
    // + 2 + 5 = 13 = 0x0d. After this decode the test expects userInfo to read as absent.
    std::string three("\x30\x0d\x0c\x04hong\x30\x00\x30\x03\x02\x01\x01", 15);
    OctetArray in3(three.data(), static_cast<int>(three.size()));
    ASSERT_EQ(id.doASNDecoding(in3), 0);
    EXPECT_FALSE(id.getUserInfoPresent());
}

TEST(VirtualId, EncryptedVidOpensWithOpensslAndRoundTrips)
{
    std::string idn = "8001011234567", otherIdn = "9001011234567",
                sha256 = "2.16.840.1.101.3.4.2.1", rsa = "1.2.840.113549.1.1.1",
                rsaSha256 = "1.2.840.113549.1.1.11";
    OctetArray r(reinterpret_cast<const unsigned char*>("randomvalue-0123"), 16), out;
    std::string certIdDer = "\x30\x03\x02\x01\x07";
    OctetArray certId(certIdDer.data(), 5), pub = key("root.pub"), priv = key("root.der");
    CtEncrypedVID e;
    // Passing rsaSha256 as the encryption algorithm is refused with 3408; the plain rsa OID on the
    // next call is accepted.
    EXPECT_EQ(e.makeEncryptedVID(text(idn), r, certId, pub, text(rsaSha256), text(sha256), &out),
              3408);
    ASSERT_EQ(e.makeEncryptedVID(text(idn), r, certId, pub, text(rsa), text(sha256), &out), 0);
    // SEQUENCE { [2], [3], [4] } and it decodes again.
    EncryptedVID parsed;
    ASSERT_EQ(parsed.doASNDecoding(out), 0);
    // The optional hash-algorithm field is not written, matching the missing [0] tag in the
    // asn1parse output below.
    EXPECT_FALSE(parsed.getVidHashAlgPresent());
    EXPECT_STREQ(parsed.getVidEncAlg(), rsa.c_str());
    EXPECT_EQ(toHex(parsed.getCertID()), toHex(certId));
    save("evid.der", out);
    std::string tags = opensslText("openssl asn1parse -inform DER -in evid.der");
    EXPECT_NE(tags.find("cont [ 2 ]"), std::string::npos) << tags;
    EXPECT_NE(tags.find("cont [ 3 ]"), std::string::npos);
    EXPECT_NE(tags.find("cont [ 4 ]"), std::string::npos);
    EXPECT_EQ(tags.find("cont [ 0 ]"), std::string::npos);
    // Only the encrypted bytes are saved, so openssl can decrypt them with root.pem, the private
    // half of the public key used to encrypt.
    save("evid.bin", parsed.getEncryptedVID());
    int status = -1;
    std::string plain = structtest::run("cd '" + keys() + "' && openssl pkeyutl -decrypt -inkey root.pem "
                                        "-in evid.bin -out evid.plain 2>&1",
                                        &status);
    ASSERT_EQ(status, 0) << plain;
    OctetArray opened = key("evid.plain");
    KCAC_EncryptedContent content;
    // The plaintext decodes to a structure carrying the random number and the VID, which must
    // equal a fresh makeVID over the same ID number, random value and hash.
    ASSERT_EQ(content.doASNDecoding(opened), 0);
    EXPECT_EQ(toHex(content.getRandomNum()), toHex(r));
    ctVID v;
    OctetArray vid;
    ASSERT_EQ(v.makeVID(text(idn), r, text(sha256), &vid), 0);
    EXPECT_EQ(toHex(content.getVid()), toHex(vid));
    bool matched = false;
    EXPECT_EQ(e.verifyEncryptedVID(out, text(idn), priv, &matched), 0);
    EXPECT_TRUE(matched);
    // A wrong ID number still returns 0, and only matched reports the mismatch; verifyVID returns
    // 3417 in the same case.
    EXPECT_EQ(e.verifyEncryptedVID(out, text(otherIdn), priv, &matched), 0);
    EXPECT_FALSE(matched);
}
