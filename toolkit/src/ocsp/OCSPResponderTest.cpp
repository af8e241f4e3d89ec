// The responder side: requests made by openssl taken apart (and their
// signatures checked), answers built around a signature openssl made and
// read back by openssl, and the re-encoding for a gateway that re-signs.

#include "ocsp/checkOCSP.h"
#include "ocsp/ctOCSPDivideReq.h"
#include "ocsp/ocspTestSupport.h"
#include "rfc3280/derWalk.h"

#include <gtest/gtest.h>

namespace {

using namespace ocsptest;
using qltoolkit::OctetArray;
using qltoolkit::asntest::toHex;
using structtest::run;

// Each Files owns its own TempDir, and path() only joins a name under it. A Files built inside a
// loop therefore gives every row an empty directory.
struct Files {
    structtest::TempDir dir;
    std::string path(const std::string& name) const { return dir.path + "/" + name; }
    // The requestor's key as plain PEM for openssl's signing.
    std::string requestorKey() const
    {
        // Each call reruns the conversion and overwrites requestor.key. stderr is merged into the
        // captured output.
        run("openssl pkcs8 -inform DER -in " + dataPath("requestor-key.der") +
            " -passin pass:requestor-pw -out " + path("requestor.key") + " 2>&1");
        return path("requestor.key");
    }
};

// openssl's request (with nonce), our dissection, our ResponseData signed
// by openssl, our OCSPResponse: openssl reads the answer for the request
// with the responder as its trusted signer, and our checker passes it.
TEST(OCSPResponder, RoundTripThroughOpenssl)
{
    // idType is the first and status the second argument of setOCSPResponse_CertStatus. expect is
    // the text openssl must print, and ours is what our own checker returns: 0 for the good rows
    // and 4101 for the revoked and unknown ones.
    struct {
        int status;
        int idType;
        const char* expect;
        int ours;
    } rows[] = {{0, 1, "Cert Status: good", 0},
                {0, 2, "Cert Status: good", 0},
                {1, 2, "Cert Status: revoked", 4101},
                {2, 1, "Cert Status: unknown", 4101}};
    for (auto& row : rows) {
        SCOPED_TRACE(row.expect);
        Files f;
        // openssl adds a nonce by default, so the three getters below must all find one and return
        // 0.
        run("openssl ocsp -issuer " + dataPath("root.pem") + " -cert " + dataPath("target.pem") +
                              " -reqout " + f.path("req.der") + " 2>&1");
        OctetArray request = fileDer(f.path("req.der"));
        qltoolkit::ctOCSPDivideReq dissect;
        ASSERT_EQ(0, dissect.verifyOCSPRequest(request)) << dissect.peekDebugMsg();
        OctetArray certID, nonceExt, nonce;
        ASSERT_EQ(0, dissect.getCertID(&certID));
        ASSERT_EQ(0, dissect.getNonceExtensionID(&nonceExt));
        // nonceExt is the whole nonce Extension, which is echoed into the response. nonce is the
        // value handed to the client check at the end.
        ASSERT_EQ(0, dissect.getNonceExtnID(&nonce));

        qltoolkit::checkOCSP builder;
        OctetArray responder = certDer("responder.pem");
        // The single Extension is wrapped in a SEQUENCE (tag 0x30) to make the Extensions list, so
        // openssl's nonce comparison with -reqin matches.
        OctetArray extensions = structtest::bytes(derwalk::tlv(0x30, structtest::str(nonceExt)));
        ASSERT_EQ(0, builder.setOCSPResponse_CertID(certID, extensions));
        char revokedAt[] = "20240102120405";
        // The 1 passed here, with this time, is what makes openssl report keyCompromise for the
        // revoked row.
        ASSERT_EQ(0, builder.setOCSPResponse_CertStatus(row.idType, row.status, 1, revokedAt, responder));
        OctetArray tbs;
        // openssl signs exactly these bytes, so the same tbs must reach makeOCSPResponse_NoSign
        // unchanged or the signature no longer matches.
        ASSERT_EQ(0, builder.makeTBSResponseData(&tbs));
        ASSERT_GT(tbs.getOctetLength(), 0);
        structtest::writeFile(f.path("tbs.der"), structtest::str(tbs));
        // This produces a SHA-256 RSA signature, which matches the sha256WithRSAEncryption OID
        // given below.
        run("openssl dgst -sha256 -sign " + dataPath("responder.key") + " -out " + f.path("sig") + " " +
            f.path("tbs.der"));
        OctetArray signature = fileDer(f.path("sig")), response;
        // The certs field is a SEQUENCE holding the responder certificate alone.
        OctetArray certs = structtest::bytes(derwalk::tlv(0x30, structtest::str(responder)));
        builder.setOCSPResponse_responseType(0);
        char sha256Rsa[] = "1.2.840.113549.1.1.11";
        ASSERT_EQ(0, builder.makeOCSPResponse_NoSign(sha256Rsa, certs, signature, tbs, &response));
        structtest::writeFile(f.path("resp.der"), structtest::str(response));
        int rc = 0;
        // -VAfile makes responder.pem the trusted signer. -reqin makes openssl match the certID
        // and nonce against the request. rc receives openssl's exit status.
        std::string text = run("openssl ocsp -respin " + f.path("resp.der") + " -reqin " + f.path("req.der") +
                                   " -VAfile " + dataPath("responder.pem") + " -resp_text 2>&1",
                               &rc);
        EXPECT_EQ(0, rc) << text;
        EXPECT_NE(std::string::npos, text.find("Response verify OK")) << text;
        EXPECT_NE(std::string::npos, text.find(row.expect)) << text;
        if (row.status == 1) {
            EXPECT_NE(std::string::npos, text.find("Revocation Reason: keyCompromise")) << text;
        }

        qltoolkit::checkOCSP client;
        OctetArray none, root = certDer("root.pem");
        // The client trusts only the root, so the responder certificate carried in certs must be
        // found and chained to it.
        client.setOCSPCertificate(none, none, root, none);
        EXPECT_EQ(row.ours, client.verifyOCSPResponse(certID, nonce, response)) << client.peekDebugMsg();
    }
}

TEST(OCSPResponder, ResponseBuilderEdges)
{
    qltoolkit::checkOCSP builder;
    OctetArray empty, out, responder = certDer("responder.pem");
    // These cases show the rejected inputs: an empty responder certificate gives 6005, an idType
    // of 4 gives 6009, and 3 is still accepted. An empty certID gives 6002, and empty extensions
    // give 6010.
    EXPECT_EQ(6005, builder.setOCSPResponse_CertStatus(1, 0, 0, nullptr, empty));
    EXPECT_EQ(6009, builder.setOCSPResponse_CertStatus(4, 0, 0, nullptr, responder));
    ASSERT_EQ(0, builder.setOCSPResponse_CertStatus(3, 0, 0, nullptr, responder));
    EXPECT_EQ(6002, builder.setOCSPResponse_CertID(empty, responder));
    EXPECT_EQ(6010, builder.setOCSPResponse_CertID(responder, empty));
    builder.setOCSPResponse_responseType(3);
    char alg[] = "1.2.840.113549.1.1.11";
    ASSERT_EQ(0, builder.makeOCSPResponse_NoSign(alg, empty, empty, empty, &out));
    // A non-zero status writes only responseStatus: SEQUENCE (30 03) holding ENUMERATED (0a 01)
    // with value 03, and no responseBytes, even though every input is empty.
    EXPECT_EQ("3003" "0a0103", toHex(out));
    builder.setOCSPResponse_responseType(9);
    EXPECT_NE(0, builder.makeOCSPResponse_NoSign(alg, empty, empty, empty, &out));
}

// Signed requests: verified with the carried certificate's key whatever
// its algorithm or size; a changed byte fails; a request signed without
// its certificate keeps the signature unverified.
TEST(OCSPResponder, SignedRequestsFromOpenssl)
{
    Files f;
    // One key conversion serves every row, and each row overwrites req.der.
    std::string key = f.requestorKey();
    struct {
        const char* what;
        std::string signer;
        std::string signKey;
        std::string extra;
        // rc is what verifyOCSPRequest returns. The -no_certs row still gives 0, because a request
        // without its certificate leaves the signature unchecked instead of failing.
        int rc;
    } rows[] = {
        {"RSA-2048 requestor", dataPath("requestor.pem"), key, "", 0},
        {"P-256 signer", dataPath("responder-ec.pem"), dataPath("responder-ec.key"), "", 0},
        {"no certificate carried", dataPath("requestor.pem"), key, "-no_certs", 0},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        run("openssl ocsp -issuer " + dataPath("root.pem") + " -cert " + dataPath("target.pem") + " -signer " +
            r.signer + " -signkey " + r.signKey + " " + r.extra + " -reqout " + f.path("req.der") + " 2>&1");
        OctetArray request = fileDer(f.path("req.der"));
        qltoolkit::ctOCSPDivideReq dissect;
        EXPECT_EQ(r.rc, dissect.verifyOCSPRequest(request)) << dissect.peekDebugMsg();
        EXPECT_TRUE(dissect.signedRequest);
        OctetArray out;
        EXPECT_EQ(0, dissect.getSignature(&out));
        // getCert gives 6034 when the request carried no certificate.
        EXPECT_EQ(r.extra.empty() ? 0 : 6034, dissect.getCert(&out));
        if (!r.extra.empty())
            continue;
        // One byte of the TBSRequest's serial changed.
        std::string bytes = structtest::str(request);
        // The pattern is an INTEGER with two content bytes. at + 3 is its last content byte, so
        // the XOR turns 01 into 00 and the signed bytes no longer match.
        size_t at = bytes.find(structtest::str(qltoolkit::asntest::fromHex("02023001")));
        ASSERT_NE(std::string::npos, at);
        bytes[at + 3] ^= 0x01;
        OctetArray changed = structtest::bytes(bytes);
        qltoolkit::ctOCSPDivideReq tampered;
        EXPECT_EQ(6031, tampered.verifyOCSPRequest(changed));
    }
}

// Re-encoding for re-signing: the requestor becomes the given
// certificate's subject; an acceptable-responses list of id-pkix-ocsp-basic
// alone is rebuilt after the nonce; assembling gives a request openssl reads.
TEST(OCSPResponder, ReencodeAndAssembleForAGateway)
{
    Files f;
    std::string key = f.requestorKey();
    run("openssl ocsp -issuer " + dataPath("root.pem") + " -cert " + dataPath("target.pem") + " -signer " +
        dataPath("requestor.pem") + " -signkey " + key + " -reqout " + f.path("req.der") + " 2>&1");
    OctetArray request = fileDer(f.path("req.der")), gateway = certDer("responder.pem"), tbs;
    qltoolkit::ctOCSPDivideReq dissect;
    // The NoSign form re-encodes the TBSRequest with the gateway certificate's subject as
    // requestor and returns it in tbs for outside signing.
    ASSERT_EQ(0, dissect.verifyOCSPRequest_NoSign(request, gateway, &tbs)) << dissect.peekDebugMsg();
    ASSERT_GT(tbs.getOctetLength(), 0);
    structtest::writeFile(f.path("tbs.der"), structtest::str(tbs));
    // responder.key belongs to responder.pem (the gateway), so the carried certificate verifies
    // this signature in the check below.
    run("openssl dgst -sha256 -sign " + dataPath("responder.key") + " -out " + f.path("sig") + " " + f.path("tbs.der"));
    OctetArray signature = fileDer(f.path("sig")), out;
    char alg[] = "1.2.840.113549.1.1.11";
    ASSERT_EQ(0, dissect.makeOCSPRequest(alg, signature, gateway, tbs, &out));
    qltoolkit::ctOCSPDivideReq again;
    // A fresh dissector re-reads the assembled request and verifies it with the gateway
    // certificate it now carries.
    ASSERT_EQ(0, again.verifyOCSPRequest(out)) << again.peekDebugMsg();
    OctetArray dn;
    ASSERT_EQ(0, again.getSubjectDn(&dn));
    EXPECT_NE(std::string::npos, structtest::str(dn).find("Quellon Test OCSP Responder"));
    structtest::writeFile(f.path("out.der"), structtest::str(out));
    std::string text = run("openssl ocsp -reqin " + f.path("out.der") + " -req_text 2>&1");
    EXPECT_NE(std::string::npos, text.find("Quellon Test OCSP Responder")) << text;
    // The algorithm identifier is written without parameters.
    EXPECT_NE(std::string::npos, toHex(out).find("300b06092a864886f70d01010b0382"));
}

TEST(OCSPResponder, NameText)
{
    qltoolkit::ctOCSPDivideReq dissect;
    OctetArray cert = certDer("requestor.pem"), subject, text;
    // The subject's DER, the sixth element of the TBSCertificate.
    derwalk::Tlv c, t;
    ASSERT_TRUE(derwalk::readWhole(cert, c));
    ASSERT_TRUE(derwalk::readTlv(c.content, c.length, t));
    const unsigned char* p = t.content;
    size_t n = t.length;
    derwalk::Tlv e;
    // The loop counts version [0], serial, signature, issuer and validity before the subject. This
    // assumes the certificate writes its version field; without one, the sixth element would be
    // the public key info.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(derwalk::readTlv(p, n, e));
        p += e.total;
        // After the loop, e holds the sixth element, because each step moves p past the previous
        // whole TLV.
        n -= e.total;
    }
    // e.start and e.total copy the whole subject TLV, tag and length included, which is the form
    // getName reads.
    subject.setOctetValue(e.start, int(e.total));
    ASSERT_EQ(0, dissect.getName(subject, &text));
    EXPECT_EQ("cn=Quellon Test Requestor,o=Quellon Test,c=KR", structtest::str(text));
    // An empty OCTET STRING is not a Name SEQUENCE, so getName rejects it with 6017.
    OctetArray junk = qltoolkit::asntest::fromHex("0400");
    EXPECT_EQ(6017, dissect.getName(junk, &text));
}

} // namespace
