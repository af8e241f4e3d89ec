// The time-stamp exchange against a server on 127.0.0.1 that answers
// through openssl's authority and misbehaves on demand
// (testdata/tsa_peer.py).

#include "rfc3161/ctTSPRequest.h"
#include "rfc3161/tsaTestSupport.h"
#include "util/NetTestPeer.h"
#include "util/NetUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using qltoolkit::OctetArray;
using namespace tsatest;

const char kSha256[] = "2.16.840.1.101.3.4.2.1";
const unsigned char kNonce[4] = {0x01, 0x02, 0x03, 0x04};

OctetArray der(const std::string& s) { return structtest::bytes(s); }

// The server in one mode, stopped by its pid when the object goes.
struct Peer {
    Tsa tsa;
    std::unique_ptr<qltest::ChildProcess> child;
    int port = -1;

    explicit Peer(const std::string& mode)
    {
        child.reset(new qltest::ChildProcess({structtest::python(), dataPath("tsa_peer.py"), mode,
                                              tsa.dir.path, tsa.cnf, dataPath("root.pem"),
                                              dataPath("tsa.pem"), dataPath("tsa.key")}));
        std::string line = qltest::FirstLine(tsa.file("port"));
        port = line.empty() ? -1 : std::stoi(line);
    }
};

struct Result {
    int rc = -1;
    OctetArray token;
    std::unique_ptr<qltoolkit::ctTSPRequest> client{new qltoolkit::ctTSPRequest};
};

Result request(int port, const std::string& data, const unsigned char* nonce = kNonce)
{
    Result r;
    qltoolkit::ctTSPRequest& c = *r.client;
    c.setExtension("name", "bmFtZQ==");
    c.setIPAndPort("127.0.0.1", port);
    c.setHashAlgorithm(kSha256);
    EXPECT_EQ(0, c.setNonce(nonce, 4));
    OctetArray d = der(data), digest;
    EXPECT_EQ(0, c.makeDigest(kSha256, d, &digest));
    EXPECT_EQ(0, c.setHashedMessage(digest));
    r.rc = c.makeTSPRequest(&r.token);
    return r;
}

// A granted token passes openssl's check and ours both ways; the signer
// handed out is the authority's; the request carried the nonce as given,
// the SHA-256 imprint and the 2.5.4.4 extension "name$value".
TEST(TimeStampClient, GrantedTokenVerifiesBothWays)
{
    Peer peer("granted");
    ASSERT_GT(peer.port, 0);
    const std::string data = "a document to stamp";
    Result r = request(peer.port, data);
    ASSERT_EQ(0, r.rc) << r.client->peekDebugMsg();
    EXPECT_EQ(0, r.client->getPKIStatus());
    EXPECT_TRUE(peer.tsa.verifies(str(r.token), data));

    std::string sent = structtest::readFile(peer.tsa.file("peer-q.der"));
    std::string digest = run("printf '%s' '" + data + "' | openssl dgst -sha256 -binary");
    EXPECT_NE(std::string::npos,
              sent.find(tlv(0x30, tlv(0x30, unhex("0609608648016503040201")) + tlv(0x04, digest))));
    EXPECT_NE(std::string::npos, sent.find(unhex("020401020304") + unhex("0101ff")));
    EXPECT_EQ(hex(tlv(0xA0, tlv(0x30, unhex("0603550404") + tlv(0x04, "name$bmFtZQ==")))),
              hex(structtest::readFile(peer.tsa.file("ext.der"))));

    std::string tsaCert = run("openssl x509 -in " + dataPath("tsa.pem") + " -outform DER");
    OctetArray signer;
    ASSERT_EQ(0, r.client->getSignedDataCert(r.client->getSignerCertIndex(), &signer));
    EXPECT_EQ(hex(tsaCert), qltoolkit::asntest::toHex(signer));
    EXPECT_GE(r.client->getSignedDataCertCount(), 1);
    long long genTime = 0;
    EXPECT_EQ(0, r.client->getGenTimeSeconds(&genTime));

    OctetArray d = der(data), h = der(digest);
    qltoolkit::ctTSPRequest byData, byHash;
    EXPECT_EQ(0, byData.VerifyTimeStampToken(d, r.token));
    EXPECT_EQ(0, byHash.VerifyTimeStampTokenWithHash(h, r.token));
}

// Four-byte draws whose first byte is zero or has its top bit set go out
// as positive minimal INTEGERs, which openssl grants and echoes.
TEST(TimeStampClient, EveryNonceDrawIsGranted)
{
    Peer peer("granted");
    ASSERT_GT(peer.port, 0);
    const unsigned char draws[][4] = {
        {0x00, 0x12, 0x34, 0x56}, {0x00, 0x92, 0x34, 0x56}, {0x82, 0x34, 0x56, 0x78},
        {0xFF, 0x82, 0x34, 0x56}, {0x00, 0x00, 0x00, 0x00}};
    for (const auto& n : draws) {
        SCOPED_TRACE(qltoolkit::asntest::toHex(n, 4));
        Result r = request(peer.port, "nonce", n);
        EXPECT_EQ(0, r.rc) << r.client->peekDebugMsg();
        EXPECT_TRUE(peer.tsa.verifies(str(r.token), "nonce"));
    }
}

// A refusal hands out the server's text; the object's code names the
// status, grantedWithMods included among the refusals.
TEST(TimeStampClient, RefusalsGive3807WithTheServersText)
{
    const int codes[] = {0, 3807, 3832, 3833, 3834, 3835};
    for (int status = 1; status <= 5; ++status) {
        SCOPED_TRACE(status);
        Peer peer("status:" + std::to_string(status));
        ASSERT_GT(peer.port, 0);
        Result r = request(peer.port, "refused");
        EXPECT_EQ(3807, r.rc);
        EXPECT_EQ(status, r.client->getPKIStatus());
        EXPECT_EQ(codes[status], r.client->getErrorCode());
        EXPECT_EQ("status " + std::to_string(status), str(r.token));
        char* message = r.client->getErrorMsg();
        EXPECT_STREQ(status == 1   ? "TimeStampRequest error. status code is unknown."
                     : status == 2 ? "TimeStampRequest error. status code is 2(rejection)."
                                   : message,
                     message);
        free(message);
    }
}

TEST(TimeStampClient, MisbehavingServersAreRefused)
{
    const struct {
        const char* mode;
        int rc;
    } rows[] = {
        {"flag6", 3803},   // an error frame
        {"imprint", 3811}, // a token over another document
        {"iddata", 3818},  // the TSTInfo signed as plain data
        {"badsig", 3817},  // a changed signature byte
        {"status:0", 3822}, // granted without a token
        {"split", 0},      // a frame arriving byte by byte is whole
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        Peer peer(row.mode);
        ASSERT_GT(peer.port, 0);
        Result r = request(peer.port, "data");
        EXPECT_EQ(row.rc, r.rc) << r.client->peekDebugMsg();
        if (row.rc != 0) {
            EXPECT_EQ(0, r.token.getOctetLength());
            // A refused token leaves no signer or time for a trust check.
            EXPECT_EQ(-1, r.client->getSignerCertIndex());
            EXPECT_EQ(0, r.client->getSignedDataCertCount());
            long long seconds = 0;
            EXPECT_EQ(1008, r.client->getGenTimeSeconds(&seconds));
        } else {
            EXPECT_TRUE(peer.tsa.verifies(str(r.token), "data"));
        }
    }
    // An earlier token replayed for a new request carries the old nonce.
    Peer replay("replay");
    ASSERT_GT(replay.port, 0);
    EXPECT_EQ(0, request(replay.port, "data").rc);
    const unsigned char other[4] = {9, 9, 9, 9};
    EXPECT_EQ(3812, request(replay.port, "data", other).rc);
}

TEST(TimeStampClient, NoServerOrNoRequestFailsEarly)
{
    Result r = request(qltest::FreePort(), "data");
    EXPECT_EQ(3801, r.rc);

    qltoolkit::ctTSPRequest empty;
    empty.setIPAndPort("127.0.0.1", 1);
    OctetArray out;
    EXPECT_EQ(3800, empty.makeTSPRequest(&out));
    EXPECT_EQ(3800, empty.setNonce(nullptr, 0));
    empty.setHashAlgorithm("");
    OctetArray hash = der("x");
    EXPECT_EQ(3108, empty.setHashedMessage(hash));
}

// The status is read as a whole number: only an INTEGER 0 is granted.
TEST(TimeStampClient, StatusCheckReadsEveryStatusInfo)
{
    const struct {
        const char* name;
        std::string info;
        int rc, status;
        const char* text;
    } rows[] = {
        {"granted", tlv(0x30, unhex("020100")), 0, 0, ""},
        {"grantedWithMods", tlv(0x30, unhex("020101")), 3807, 1, ""},
        {"rejection with text", tlv(0x30, unhex("020102") + tlv(0x30, tlv(0x0C, "no"))), 3807, 2, "no"},
        {"2^32 reads as no status", tlv(0x30, unhex("02050100000000")), 3807, -1, ""},
        {"negative", tlv(0x30, unhex("0201ff")), 3807, -1, ""},
        {"no PKIStatusInfo", unhex("3000"), 3819, 0, ""},
        {"status that is no INTEGER", tlv(0x30, unhex("3000")), 3820, 0, ""},
        {"text that is no UTF8String", tlv(0x30, unhex("020102") + tlv(0x30, unhex("040141"))), 3821, 2, ""},
        {"empty text list", tlv(0x30, unhex("020102") + unhex("3000")), 3821, 2, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qltoolkit::ctTSPRequest client;
        OctetArray info = der(row.info);
        EXPECT_EQ(row.rc, client.checkStatus(info));
        EXPECT_EQ(row.status, client.getPKIStatus());
        EXPECT_EQ(row.text, str(client.getStatusText()));
    }
}

#ifdef QUELLON_TEST_HOOKS
// A server that never answers ends the exchange at the receive deadline.
TEST(TimeStampClient, SilentServerGives3803)
{
    Peer peer("silence");
    ASSERT_GT(peer.port, 0);
    qltoolkit::netutiltest::SetTimeoutMs(1000);
    Result r = request(peer.port, "data");
    qltoolkit::netutiltest::SetTimeoutMs(0);
    EXPECT_EQ(3803, r.rc);
}
#endif

} // namespace
