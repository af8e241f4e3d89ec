// The identity data of Korean accredited certificates: a subjectAltName
// otherName 1.2.410.200004.10.1 holding the real name and the virtual ID,
// made by openssl from an ASN.1 generation section and read back through
// the certificate, extension and general-name classes.

#include "commonasn/structTestSupport.h"
#include "pkcs8/VID.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/extensionReading.h"

#include <gtest/gtest.h>

#include <string>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::toHex;

namespace {

// Hex text of the 32 bytes (64 hex digits) that the config writes as the virtual ID's OCTET STRING
// and that VID must give back.
const char kVid[] = "0011223344556677889900112233445566778899aabbccddeeff001122334455";
// Nine bytes long; the expected encoding below takes exactly 9 bytes of it.
const char kRealName[] = "\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99";   // UTF-8 of the name

// Nested sections build identity SEQUENCE { UTF8String realName, SEQUENCE { SEQUENCE { OID, vid
// SEQUENCE { hashAlg SEQUENCE { OID }, [0] EXPLICIT OCTET STRING } } } } as the otherName value.
std::string config()
{
    return std::string("[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = ext\n"
                       "[dn]\nCN = hong\n"
                       "[ext]\nsubjectAltName = otherName:1.2.410.200004.10.1;SEQUENCE:identity\n"
                       "[identity]\nrealName = FORMAT:UTF8,UTF8:") +
           kRealName +
           "\nuserInfos = SEQUENCE:userInfos\n"
           "[userInfos]\ninfo = SEQUENCE:userInfo\n"
           "[userInfo]\ntype = OID:1.2.410.200004.10.1.1\nvid = SEQUENCE:vid\n"
           "[vid]\nhashAlg = SEQUENCE:hashAlg\nvirtualID = EXPLICIT:0,FORMAT:HEX,OCTETSTRING:" +
           kVid +
           "\n[hashAlg]\nalg = OID:2.16.840.1.101.3.4.2.1\n";
}

TEST(OtherNameIdentity, OpensslBuiltIdentityDataReadsAsBuilt)
{
    structtest::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    structtest::writeFile(dir.path + "/id.cnf", config());
    int status = -1;
    // A throwaway self-signed P-256 certificate; stderr is merged into out so a failing openssl
    // run prints its message in the assertion.
    std::string out = structtest::run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1"
                                      " -keyout " + dir.path + "/k.pem -outform DER -out " + dir.path +
                                          "/c.der -config " + dir.path + "/id.cnf 2>&1",
                                      &status);
    ASSERT_EQ(0, status) << out;
    OctetArray cert = structtest::bytes(structtest::readFile(dir.path + "/c.der"));

    Certificate c;
    ASSERT_EQ(0, c.doASNDecoding(cert));
    TBSCertificate tbs;
    ASSERT_EQ(0, tbs.doASNDecoding(c.getTbsCertificate()));
    Extensions exts;
    ASSERT_EQ(0, exts.doASNDecoding(tbs.getExtensions()));
    OctetArray san;
    for (int i = 0; i < exts.getCounter(); ++i) {
        Extension e(exts.getExtension(i));
        if (std::string(e.getExtnID() ? e.getExtnID() : "") == "2.5.29.17")
            san = e.getExtnValue();
    }
    ASSERT_GT(san.getOctetLength(), 0);

    SubjectAltName names;
    ASSERT_EQ(0, names.doASNDecoding(san));
    ASSERT_EQ(1, names.getCounter());
    GeneralName g;
    ASSERT_EQ(0, g.doASNDecoding(names.getGeneralName(0)));
    EXPECT_EQ(otherName, g.getIdentifierName());
    OtherName o;
    ASSERT_EQ(0, o.doASNDecoding(g.getChoiceValue()));
    EXPECT_STREQ("1.2.410.200004.10.1", o.getType_id());

    // The value is the identity SEQUENCE exactly as the section built it.
    const std::string hashAlg = "300b0609608648016503040201";
    // Lengths traced: hashAlg is 13 bytes, and a0 22 04 20 plus 32 ID bytes is 36, so vid holds 49
    // = 0x31. userInfo holds an 11-byte OID plus the 51-byte vid = 62 = 0x3e. identity holds 11
    // bytes of UTF8String plus 2 + 64 = 77 = 0x4d.
    const std::string vid = "3031" + hashAlg + "a0220420" + kVid;
    const std::string userInfo = "303e06092a831a8c9a440a0101" + vid;
    const std::string identity = "304d0c09" + toHex(reinterpret_cast<const unsigned char*>(kRealName), 9) +
                                 "3040" + userInfo;
    EXPECT_EQ(identity, toHex(o.getValue()));

    // Its parts: the real name and the virtual ID of the user info.
    qlext::Sequence id, infos, info;
    CToolkitBase trace;
    ASSERT_EQ(0, id.open(trace, "identity", o.getValue()));
    ASSERT_EQ(2, id.count());
    // The first element is the UTF8String; its content octets, turned back into text, must equal
    // the name written into the config.
    EXPECT_EQ(std::string(kRealName), exttest::Reader::toText(fromHex(exttest::Reader::content(id.getValue(0)))));
    ASSERT_EQ(0, infos.open(trace, "userInfos", id.getValue(1)));
    ASSERT_EQ(0, info.open(trace, "userInfo", infos.getValue(0)));
    VID v;
    // Element 0 of a user info is its type OID, so element 1 is the vid SEQUENCE.
    ASSERT_EQ(0, v.doASNDecoding(info.getValue(1)));
    EXPECT_STREQ("2.16.840.1.101.3.4.2.1", v.getHashAlg());
    EXPECT_EQ(kVid, toHex(v.getVirtualID()));

    // Built back through the classes, the name is the bytes openssl wrote.
    OtherName built;
    built.setType_id("1.2.410.200004.10.1");
    OctetArray value = fromHex(identity);
    built.setValue(value);
    GeneralName name;
    name.setChoiceValue(built.doASNEncoding(), otherName);
    // Round trip: an OtherName built from the expected value and wrapped as a GeneralName must
    // produce the same bytes as openssl's general name, showing that the encoder rebuilds the [0]
    // wrapper exactly.
    EXPECT_EQ(toHex(names.getGeneralName(0)), toHex(name.doASNEncoding()));
}

} // namespace
