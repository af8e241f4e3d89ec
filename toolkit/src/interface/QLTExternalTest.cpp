// The external verification server exchange against our stand-in server
// on 127.0.0.1: the request bytes it received and each kind of reply.
#include <gtest/gtest.h>

#include <string>

#include "interface/QLTCertVerify.h"
#include "interface/QLTTestSupport.h"
#include "interface/QLToolkit.h"
#include "util/NetTestPeer.h"
#include "util/NetUtil.h"

using qlttest::Bytes;

namespace {

const char kServer[] = "toolkit/src/interface/testdata/external_server.py";

int Ask(qltest::PythonPeer& server, int kind, Bytes cert, qlttest::LastError* err = nullptr) {
  qlttest::Ctx ctx;
  EXPECT_EQ(0, QLT_CERT_SetCertVerifyEnvExternal(ctx, 1, "127.0.0.1", server.port()));
  // An empty certificate is passed as a null pointer with length 0.
  int rc = QLT_CERT_VerifyCertificate(ctx, kind, cert.empty() ? nullptr : cert.data(), int(cert.size()));
  if (err != nullptr) *err = qlttest::lastError(ctx);
  return rc;
}

// Each row starts its own server in that row's mode, so one reply kind cannot leak into the next
// row.
TEST(QltExternalServer, RepliesByRow) {
  struct Row {
    const char* mode;
    int rc;
    const char* message;
  } rows[] = {
      {"good", 0, ""},
      {"refuse5", 5, "invalid certificate (failed to verify CRL/OCSP)"},
      // A refusal naming code 0 must not read as success.
      {"code0", 3022, "invalid Response Message."},
      {"tag02", 3022, "invalid Response Message."},
      {"nocode", 3022, "invalid Response Message."},
      {"tag30", 1008, "Response read Fail"},
      {"silent", 3603, "socket read Fail"},
      {"split", 7, "invalid certificate (failed to verify CRL/OCSP)"},
  };
  Bytes cert = {0x30, 0x03, 0x02, 0x01, 0x05};  // need not be a certificate
  for (const Row& r : rows) {
    qltest::PythonPeer server(kServer, {r.mode});
    ASSERT_GT(server.port(), 0);
    qlttest::LastError err;
    EXPECT_EQ(r.rc, Ask(server, 1212, cert, &err)) << r.mode;
    // A failure must leave both the exact message and a trace that names the entry point.
    if (r.rc != 0) {
      EXPECT_EQ(r.message, err.message) << r.mode;
      EXPECT_NE(std::string::npos, err.trace.find("QLT_CERT_VerifyCertificate")) << r.mode;
    }
  }
}

#ifdef QUELLON_TEST_HOOKS
// A server that sends part of its reply and then keeps the connection
// open must not hold the call past its deadline.
TEST(QltExternalServer, StalledReplyEndsAtTheDeadline) {
  qltest::PythonPeer server(kServer, {"stall"});
  ASSERT_GT(server.port(), 0);
  // The reset to 0 comes right after the call and before the checks, so a failed expectation still
  // leaves the timeout restored for later tests.
  qltoolkit::netutiltest::SetTimeoutMs(300);
  qlttest::LastError err;
  int rc = Ask(server, 1212, {0x30, 0x03, 0x02, 0x01, 0x05}, &err);
  qltoolkit::netutiltest::SetTimeoutMs(0);
  EXPECT_EQ(3603, rc);
  EXPECT_EQ("socket read Fail", err.message);
}
#endif

// The kind goes on the wire less ten: 1212 minus 10 is 1202, which is 0x4b2 and ends the first log
// line. The last field is the certificate length, 2 or 300.
TEST(QltExternalServer, RequestCarriesKindLessTenAndItsDigest) {
  qltest::PythonPeer server(kServer, {"good"});
  ASSERT_GT(server.port(), 0);
  Bytes small = {0x30, 0x00};
  Bytes large(300, 0x41);  // a long-form length on the wire
  EXPECT_EQ(0, Ask(server, 1212, small));
  EXPECT_EQ(0, Ask(server, 1213, large));
  EXPECT_EQ(0, Ask(server, 1215, small));
  // The same request is sent twice, and the log must show both copies.
  EXPECT_EQ(0, Ask(server, 1215, small));
  EXPECT_EQ(
      "100204b2 digest-ok 2\n"
      "100204b3 digest-ok 300\n"
      "100204b5 digest-ok 2\n"
      "100204b5 digest-ok 2\n",
      server.Log());
}

// Without server settings the call fails with 3076 before any connection. With settings that point
// at a port nobody listens on, it fails with 3601.
TEST(QltExternalServer, MissingServerSettings) {
  Bytes cert = {0x30, 0x00};
  qlttest::Ctx bare;
  EXPECT_EQ(3076, QLT_CERT_VerifyCertificate(bare, 1213, cert.data(), int(cert.size())));
  EXPECT_EQ("failed to get external server info. ", qlttest::lastError(bare).message);
  qlttest::Ctx closed;
  ASSERT_EQ(0, QLT_CERT_SetCertVerifyEnvExternal(closed, 1, "127.0.0.1", qltest::FreePort()));
  EXPECT_EQ(3601, QLT_CERT_VerifyCertificate(closed, 1215, cert.data(), int(cert.size())));
}

TEST(QltExternalServer, ReplyParserTable) {
  struct Row {
    Bytes reply;
    int rc;
    int code;
  } rows[] = {
      {{0x01, 0x03, 0x20, 0x01, 0x00}, 0, 0},
      {{0x01, 0x06, 0x20, 0x01, 0x01, 0x21, 0x01, 0x05}, 0, 5},
      {{0x01, 0x07, 0x20, 0x01, 0x01, 0x21, 0x02, 0x0B, 0xC1}, 0, 3009},
      {{0x01, 0x00}, 1008, 0},
      {{0x01, 0x05, 0x20, 0x01, 0x00}, 1008, 0},  // contents run past the end
      {{0x01, 0x02, 0x20, 0x00}, 3022, 0},        // empty status
      {{0x01, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, 1008, 0},
      {{0x01, 0x06, 0x20, 0x01, 0x01, 0x21, 0x05, 0x05}, 3022, 0},
      // A status wider than 32 bits is no status 0, and leading zeros are.
      {{0x01, 0x07, 0x20, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}, 3022, 0},
      {{0x01, 0x07, 0x20, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, 0},
      {{0x01, 0x0B, 0x20, 0x01, 0x01, 0x21, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05}, 3022, 0},
  };
  for (const Row& r : rows) {
    // The code starts at -1, so a parse that succeeds without writing it fails the comparison.
    int code = -1;
    // The reply's hex labels any failing row.
    EXPECT_EQ(r.rc, qlt::parseExternalReply(r.reply.data(), int(r.reply.size()), &code)) << qlttest::hex(r.reply);
    // The code is checked only on success, since failing rows give no defined code.
    if (r.rc == 0) {
      EXPECT_EQ(r.code, code) << qlttest::hex(r.reply);
    }
  }
}

}  // namespace
