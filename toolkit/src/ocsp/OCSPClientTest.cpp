// The whole status query against a responder on 127.0.0.1: openssl's
// responder over its index, and forged or broken answers from the peer
// (testdata/ocsp_peer.py).

#include "ocsp/checkOCSP.h"
#include "ocsp/ctOCSPDivideReq.h"
#include "ocsp/ctTBSRequest.h"
#include "ocsp/ocspTestSupport.h"
#include "util/NetUtil.h"

#include <gtest/gtest.h>

namespace {

using namespace ocsptest;
using qltoolkit::OctetArray;

// Writable arrays, because the facade's setters take char* rather than const char*.
char kHost[] = "127.0.0.1";
char kPassword[] = "requestor-pw";
char kPath[] = "/ocsp";

struct Row {
    const char* name;
    const char* peer;
    const char* index;   // target's state in openssl's index; "" for none
    // 1 sends the requestor certificate, key and password from query; 2 sends none of them.
    int mode;            // 2: unsigned, no requestor material
    // rc is the query's expected code; reason is what getRevocationReason must then report, 0 when
    // there is no revocation verdict.
    int rc;
    int reason;
    const char* inner = nullptr;   // the checker's finding under 6126
};

// Peers named openssl run openssl's responder over one index line built from index. The others
// send scripted answers. Good answers give 0. Revoked and unknown answers give 4101 with one
// reason code per row, 6114 to 6125. Answers that fail the check give 6126 with the checker's
// finding in the debug trace. Error statuses 1 to 6 give 6103 to 6108 in order.
const Row kRows[] = {
    {"good", "openssl", "V", 1, 0, 0},
    {"revokedUnspecified", "openssl", "R,unspecified", 1, 4101, 6114},
    {"revokedKeyCompromise", "openssl", "R,keyCompromise", 1, 4101, 6115},
    {"revokedCACompromise", "openssl", "R,CACompromise", 1, 4101, 6116},
    {"revokedAffiliationChanged", "openssl", "R,affiliationChanged", 1, 4101, 6117},
    {"revokedSuperseded", "openssl", "R,superseded", 1, 4101, 6118},
    {"revokedCessation", "openssl", "R,cessationOfOperation", 1, 4101, 6119},
    {"revokedHold", "openssl", "R,certificateHold,holdInstructionReject", 1, 4101, 6120},
    {"revokedRemoveFromCRL", "openssl", "R,removeFromCRL", 1, 4101, 6121},
    {"revokedPrivilegeWithdrawn", "reason:9", "", 1, 4101, 6122},
    {"revokedAACompromise", "reason:10", "", 1, 4101, 6123},
    {"revokedNoReason", "openssl", "R", 1, 4101, 6124},
    {"unknown", "openssl", "", 1, 4101, 6125},
    {"byKey", "openssl:responder:key", "V", 1, 0, 0},
    {"caSigned", "openssl:root", "V", 1, 0, 0},
    {"p256Responder", "openssl:responder-ec", "V", 1, 0, 0},
    {"unsignedBare", "openssl", "V", 2, 0, 0},
    {"unsignedBareRevoked", "openssl", "R,keyCompromise", 2, 4101, 6115},
    {"selfMadeGood", "selfmade-good", "", 1, 6126, 0, "getResponseBytes:ErrorCode(6058)"},
    {"selfMadeRevoked", "selfmade-revoked", "", 1, 6126, 0, "getResponseBytes:ErrorCode(6058)"},
    {"selfMadeGoodNoCerts", "selfmade-good-nocerts", "", 1, 6126, 0, "getResponseBytes:ErrorCode(6058)"},
    {"selfMadeRevokedNoCerts", "selfmade-revoked-nocerts", "", 1, 6126, 0, "getResponseBytes:ErrorCode(6058)"},
    {"responderWithoutOCSPSigning", "noeku", "", 1, 6126, 0, "without OCSPSigning"},
    {"expiredResponder", "expired", "", 1, 6126, 0, "out of its validity"},
    {"staleAnswer", "stale", "", 1, 6126, 0, "not current"},
    {"answerFromTheFuture", "future", "", 1, 6126, 0, "not current"},
    {"delegateNotSignedByTheCA", "forged-delegate", "", 1, 6126, 0, "getResponseBytes:ErrorCode(6058)"},
    {"signatureOfAnotherKey", "badsig", "", 1, 6126, 0, "getResponseBytes:ErrorCode(6058)"},
    {"responderKeyHashOfNoCarriedCertificate", "keyhash-other", "", 1, 6126, 0, "Not Match Key Hash Data"},
    {"malformedRequest", "status:1", "", 1, 6103, 0},
    {"internalError", "status:2", "", 1, 6104, 0},
    {"tryLater", "status:3", "", 1, 6105, 0},
    {"status4", "status:4", "", 1, 6106, 0},
    {"sigRequired", "status:5", "", 1, 6107, 0},
    {"unauthorized", "status:6", "", 1, 6108, 0},
    {"noNonce", "nonce-none", "", 1, 6110, 0},
    {"otherNonce", "nonce-other", "", 1, 6112, 0},
    {"oneByteNonce", "nonce-short", "", 1, 6112, 0},
    {"wrappedNonceAfterAnotherExtension", "nonce-wrapped", "", 1, 0, 0},
    {"otherSerial", "serial-other", "", 1, 16777274, 0},
    {"status500Saying200OK", "http500", "", 1, 6089, 0},
    {"shortBody", "short", "", 1, 6089, 0},
    {"answerOver12KB", "big", "", 1, 0, 0},
    {"answerOver1MiB", "huge", "", 1, 6089, 0},
};

// Keeps the facade alive with the code, so its trace, reason and time can still be read after
// query returns.
struct Query {
    int rc = -1;
    std::unique_ptr<qltoolkit::checkOCSP> facade{new qltoolkit::checkOCSP};
};

// Mode 2 passes empty requestor and key and a null password. Every other mode loads the
// requestor's certificate and key and passes kPassword.
Query query(int port, int mode, char* path = kPath)
{
    Query q;
    OctetArray target = certDer("target.pem"), root = certDer("root.pem");
    OctetArray requestor, key;
    if (mode != 2) {
        requestor = certDer("requestor.pem");
        key = fileDer(dataPath("requestor-key.der"));
    }
    q.facade->setOCSPCertificate(target, requestor, root, key);
    q.facade->setOCSPRequest(kHost, port, mode == 2 ? nullptr : kPassword, mode, path);
    q.rc = q.facade->getOCSPStatus();
    return q;
}

class OCSPStatusTable : public ::testing::TestWithParam<Row> {};

TEST_P(OCSPStatusTable, AnswerIsJudged)
{
    const Row& row = GetParam();
    // An empty index string gives the responder no line for the target, which the unknown row
    // relies on.
    Peer peer(row.peer, *row.index ? indexLine(row.index) : "");
    ASSERT_GT(peer.port, 0);
    Query q = query(peer.port, row.mode);
    EXPECT_EQ(row.rc, q.rc) << q.facade->peekDebugMsg();
    EXPECT_EQ(row.reason, q.facade->getRevocationReason());
    if (row.inner) {
        std::string trace = q.facade->peekDebugMsg();
        EXPECT_NE(std::string::npos, trace.find(row.inner)) << trace;
    }
    OctetArray time;
    int timeRc = q.facade->getRevocationTime(&time);
    // Only openssl rows with reasons 6114 to 6121 must carry the index's time. The no-reason row
    // and every result other than 4101 must report 6069. Scripted revoked rows and the unknown row
    // fall into neither branch and are not checked.
    if (row.rc == 4101 && row.reason >= 6114 && row.reason <= 6121 && std::string(row.peer) == "openssl") {
        // openssl's index holds 2024-01-02 03:04:05 UTC.
        ASSERT_EQ(0, timeRc);
        EXPECT_EQ("20240102120405", structtest::str(time));
    } else if (row.reason == 6124 || row.rc != 4101) {
        EXPECT_EQ(6069, timeRc);
    }
    // The peer logs each request it got; the log must begin with the POST line for /ocsp over
    // HTTP/1.0.
    std::string log = structtest::readFile(peer.file("requests.log"));
    EXPECT_EQ(0u, log.rfind("POST /ocsp HTTP/1.0\n", 0)) << log;
}

INSTANTIATE_TEST_SUITE_P(Responder, OCSPStatusTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

#ifdef QUELLON_TEST_HOOKS
// A responder that reads the request and never answers ends the query at
// the deadline.
TEST(OCSPClient, SilentResponderEndsAtTheDeadline)
{
    // The silent peer reads the request and never answers, so only the read deadline can end the
    // query.
    Peer peer("silent");
    ASSERT_GT(peer.port, 0);
    // Shortens the deadline so the test finishes in seconds, then sets 0 before the checks.
    qltoolkit::netutiltest::SetTimeoutMs(1500);
    Query q = query(peer.port, 1);
    qltoolkit::netutiltest::SetTimeoutMs(0);
    // The same code the broken-answer rows expect; the trace names the socket read as the failure.
    EXPECT_EQ(6089, q.rc);
    EXPECT_NE(std::string::npos, std::string(q.facade->peekDebugMsg()).find("Socket Read Error"));
}
#endif

TEST(OCSPClient, ClosedPortIsAConnectError)
{
    // Nothing listens on the port FreePort returns, so the connect is refused.
    Query q = query(qltest::FreePort(), 1);
    EXPECT_EQ(6085, q.rc);
}

// The signed request carries the requestor's name and a signature the
// dissector verifies with the carried certificate; openssl reads it as a
// request with our nonce.
TEST(OCSPClient, SignedRequestIsWhatOpensslAndTheDissectorRead)
{
    Peer peer("openssl", indexLine("V"));
    ASSERT_GT(peer.port, 0);
    Query q = query(peer.port, 1);
    ASSERT_EQ(0, q.rc) << q.facade->peekDebugMsg();
    // req.der is the request exactly as the peer received it.
    OctetArray sent = fileDer(peer.file("req.der"));
    qltoolkit::ctOCSPDivideReq dissect;
    ASSERT_EQ(0, dissect.verifyOCSPRequest(sent)) << dissect.peekDebugMsg();
    EXPECT_TRUE(dissect.signedRequest);
    EXPECT_TRUE(dissect.requestorNamePresent);
    OctetArray nonce, requestNonce, dn;
    ASSERT_EQ(0, dissect.getNonceExtnID(&nonce));
    ASSERT_EQ(0, q.facade->getRequestNonce(&requestNonce));
    EXPECT_EQ(structtest::str(requestNonce), structtest::str(nonce));
    // The nonce the facade reports must match the one in the request byte for byte, and be 8 bytes
    // long.
    EXPECT_EQ(8, nonce.getOctetLength());
    ASSERT_EQ(0, dissect.getSubjectDn(&dn));
    EXPECT_NE(std::string::npos, structtest::str(dn).find("Quellon Test Requestor"));
    // openssl must parse the same bytes and show the requestor name, the target's serial and the
    // RSA SHA-256 signature.
    std::string text = structtest::run("openssl ocsp -reqin " + peer.file("req.der") + " -req_text 2>&1");
    EXPECT_NE(std::string::npos, text.find("Requestor Name: DirName:")) << text;
    EXPECT_NE(std::string::npos, text.find("Serial Number: 3001")) << text;
    EXPECT_NE(std::string::npos, text.find("Signature Algorithm: sha256WithRSAEncryption")) << text;
}

// An unsigned request without requestor material names no requestor; with
// a requestor certificate it names it, still unsigned.
TEST(OCSPClient, UnsignedModeNamesTheRequestorOnlyWhenGiven)
{
    OctetArray target = certDer("target.pem"), root = certDer("root.pem"), requestor = certDer("requestor.pem");
    OctetArray none, request;
    for (int withRequestor = 0; withRequestor < 2; ++withRequestor) {
        qltoolkit::checkOCSP facade;
        facade.setOCSPCertificate(target, withRequestor ? requestor : none, root, none);
        // The two-argument form sets only password and mode; makeOCSPRequest builds the request
        // without contacting anyone.
        facade.setOCSPRequest(nullptr, 2);
        ASSERT_EQ(0, facade.makeOCSPRequest(&request)) << facade.peekDebugMsg();
        qltoolkit::ctOCSPDivideReq dissect;
        ASSERT_EQ(0, dissect.verifyOCSPRequest(request));
        EXPECT_FALSE(dissect.signedRequest);
        EXPECT_EQ(withRequestor == 1, dissect.requestorNamePresent);
    }
}

// Missing or wrong material: the signed mode needs the requestor's
// certificate and key, both modes the target and the CA.
TEST(OCSPClient, MissingMaterialIsNamed)
{
    OctetArray target = certDer("target.pem"), root = certDer("root.pem"), requestor = certDer("requestor.pem");
    OctetArray key = fileDer(dataPath("requestor-key.der")), none, out;
    char wrong[] = "wrong-pw";
    // Each case drops one piece. A missing target gives 6093, a missing CA 6094, a missing
    // requestor 6095, and a missing key or wrong password 6096. Mode 2 needs no requestor or key,
    // so its last case succeeds.
    struct Case {
        OctetArray* target;
        OctetArray* requestor;
        OctetArray* ca;
        OctetArray* key;
        char* password;
        int mode;
        int rc;
    } cases[] = {
        {&none, &requestor, &root, &key, kPassword, 1, 6093},
        {&target, &requestor, &none, &key, kPassword, 1, 6094},
        {&target, &none, &root, &key, kPassword, 1, 6095},
        {&target, &requestor, &root, &none, kPassword, 1, 6096},
        {&target, &requestor, &root, &key, wrong, 1, 6096},
        {&none, &none, &root, &none, nullptr, 2, 6093},
        {&target, &none, &none, &none, nullptr, 2, 6094},
        {&target, &none, &root, &none, nullptr, 2, 0},
    };
    for (auto& c : cases) {
        qltoolkit::checkOCSP facade;
        facade.setOCSPCertificate(*c.target, *c.requestor, *c.ca, *c.key);
        facade.setOCSPRequest(c.password, c.mode);
        EXPECT_EQ(c.rc, facade.makeOCSPRequest(&out)) << facade.peekDebugMsg();
    }
}

// The engine's form that takes a text (and does not read it) demands the
// requestor's certificate.
TEST(OCSPClient, RequestorPiecesFromTheTextFormNeedTheRequestor)
{
    OctetArray target = certDer("target.pem"), root = certDer("root.pem"), requestor = certDer("requestor.pem");
    char unread[] = "ignored";
    qltoolkit::ctTBSRequest without;
    ASSERT_EQ(0, without.setUserCertificate(target));
    ASSERT_EQ(0, without.setCaCertificate(root));
    // Without a server certificate makeRequestor fails with 1008, whatever text it is given.
    EXPECT_EQ(1008, without.makeRequestor(unread));
    qltoolkit::ctTBSRequest with;
    ASSERT_EQ(0, with.setUserCertificate(target));
    ASSERT_EQ(0, with.setCaCertificate(root));
    ASSERT_EQ(0, with.setServerCertificate(requestor));
    EXPECT_EQ(0, with.makeRequestor(unread)) << with.peekDebugMsg();
    EXPECT_GT(with.getCertID().getOctetLength(), 0);
    // The random number is 8 bytes, the same length as the nonce checked above.
    EXPECT_EQ(8, with.getRandomNumber().getOctetLength());
    EXPECT_GT(with.getName().getOctetLength(), 0);
}

} // namespace

namespace {

// A status counts only for the response that was checked, against the CA
// it was checked with: new bytes, bytes that do not decode or another CA
// leave no verdict behind, and a revoked answer's time does not stay on
// for the next answer.
TEST(OCSPClient, CheckedStatusBelongsToTheResponseChecked)
{
    // other is a certificate that is not the CA; it shows that changing the CA drops an earlier
    // verdict.
    OctetArray root = certDer("root.pem"), other = certDer("responder.pem");
    Peer revoked("openssl", indexLine("R,keyCompromise"));
    ASSERT_GT(revoked.port, 0);
    // Each live query leaves the responder's answer in resp.der. The second responder has no index
    // line, so its answer is unknown.
    ASSERT_EQ(4101, query(revoked.port, 1).rc);
    Peer unknown("openssl");
    ASSERT_GT(unknown.port, 0);
    ASSERT_EQ(4101, query(unknown.port, 1).rc);
    OctetArray revokedDer = fileDer(revoked.file("resp.der")), unknownDer = fileDer(unknown.file("resp.der"));
    // junk is a single byte that cannot decode; tryLater decodes but carries no status to check.
    OctetArray tryLater = structtest::bytes(std::string("\x30\x03\x0A\x01\x03", 5)), junk = structtest::bytes("x");

    qltoolkit::ctOCSPResponse checker;
    checker.setCACertificate(root);
    // doASNDecoding only decodes. getResponseBytes then checks the answer against the CA and gives
    // the reason code.
    ASSERT_EQ(0, checker.doASNDecoding(revokedDer));
    ASSERT_EQ(6115, checker.getResponseBytes()) << checker.peekDebugMsg();
    OctetArray time;
    EXPECT_EQ(0, checker.getRevocateTime(&time));

    // Decoding a new answer discards the revoked verdict: no checked status, and no revocation
    // time.
    ASSERT_EQ(0, checker.doASNDecoding(tryLater));
    EXPECT_EQ(6071, checker.getStatusResult());
    EXPECT_NE(0, checker.getRevocateTime(&time));

    ASSERT_EQ(0, checker.doASNDecoding(revokedDer));
    ASSERT_EQ(6115, checker.getResponseBytes());
    // A failed decode clears the verdict just as a successful one does.
    EXPECT_NE(0, checker.doASNDecoding(junk));
    EXPECT_EQ(6071, checker.getStatusResult());
    EXPECT_NE(0, checker.getResponseBytes());

    ASSERT_EQ(0, checker.doASNDecoding(revokedDer));
    ASSERT_EQ(6115, checker.getResponseBytes());
    // Changing the CA alone drops the verdict, and a recheck against the wrong CA is refused.
    checker.setCACertificate(other);
    EXPECT_EQ(6071, checker.getStatusResult());
    EXPECT_EQ(qltoolkit::kOCSPResponderRefused, checker.getResponseBytes());

    checker.setCACertificate(root);
    ASSERT_EQ(0, checker.doASNDecoding(revokedDer));
    ASSERT_EQ(6115, checker.getResponseBytes());
    ASSERT_EQ(0, checker.doASNDecoding(unknownDer));
    // An unknown answer after a revoked one keeps no time from the revoked one.
    EXPECT_EQ(6072, checker.getResponseBytes()) << checker.peekDebugMsg();
    EXPECT_NE(0, checker.getRevocateTime(&time));

    // The facade reports the reason and time of the answer it judged last.
    OctetArray target = certDer("target.pem"), none;
    qltoolkit::checkOCSP facade;
    facade.setOCSPCertificate(target, none, root, none);
    // The facade checks bytes the caller supplies, with no connection, and reports the reason of
    // the last answer it judged.
    ASSERT_EQ(4101, facade.verifyOCSPResponse_Message(revokedDer, nullptr, nullptr));
    EXPECT_EQ(6115, facade.getRevocationReason());
    EXPECT_EQ(0, facade.getRevocationTime(&time));
    ASSERT_EQ(4101, facade.verifyOCSPResponse_Message(unknownDer, nullptr, nullptr));
    EXPECT_EQ(6125, facade.getRevocationReason());
    EXPECT_EQ(6069, facade.getRevocationTime(&time));
    // The tryLater answer gives the same code as the status:3 row and resets the reason to 0.
    EXPECT_EQ(6105, facade.verifyOCSPResponse_Message(tryLater, nullptr, nullptr));
    EXPECT_EQ(0, facade.getRevocationReason());
}

} // namespace
