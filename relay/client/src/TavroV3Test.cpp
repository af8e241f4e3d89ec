// libTavroV3 against relay/tests/fake_relay.py: the session rules (no
// session, a session without connection, Stop in both modes, a second
// Initialize, one operation on the connection at a time, a Stop reaching a
// wait from another thread), the sender, receiver and phone operations with
// the other side driven through the transfer library, the QR text checked
// by Python, and the client's own routines.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/RelayTestSupport.h"
#include "CertCourier.h"
#include "CertCourier2.h"
#include "CertNumMaker.h"
#include "QLToolkitEx.h"
#include "TavroV2PluginImpl.h"
#include "TavroV3.h"
#include "TransferSession.h"
#include "Util.h"

namespace {

using relaytest::Hex;
using relaytest::Peer;
using relaytest::ReadAll;
using relaytest::RunLines;
using relaytest::Unhex;

std::string Python() { return QUELLON_PYTHON; }

// The expression must evaluate to bytes, because `.hex()` is applied to it, and it must hold no
// single quote, because it sits inside single quotes in a shell command run from relay/tests with
// relay_wire imported as `w`. A failed run is a non-fatal expectation that names the expression,
// and no output gives an empty string.
std::string PyHex(const std::string& expr) {
  std::string cmd = "cd " + relaytest::SourceDir() + "/relay/tests && " + Python() +
                    " -c 'import sys, hashlib, hmac, base64, relay_wire as w; sys.stdout.write((" + expr + ").hex())'";
  bool ok = false;
  std::vector<std::string> lines = RunLines(cmd, "", &ok);
  EXPECT_TRUE(ok) << expr;
  return lines.empty() ? std::string() : lines[0];
}

// The messages the relay received on a connection, as hex.
std::vector<std::string> Received(const std::string& log, int conn = 1) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line, prefix = "RECV " + std::to_string(conn) + " ";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

// This keeps only messages of at least 8 bytes (16 hex characters) whose bytes 6 and 7 are 00 ff.
// These are the messages these tests compare with AbnormalEnd().
std::vector<std::string> ErrorsReceived(const std::string& log, int conn = 1) {
  std::vector<std::string> out;
  for (const std::string& m : Received(log, conn)) {
    if (m.size() >= 16 && m.substr(12, 4) == "00ff") out.push_back(m);
  }
  return out;
}

// This is the text the library is expected to write into `msg` for a failing code, so a test can
// compare it with a Msg buffer.
std::string Cp949(int code) { return UTIL::GetErrMsg(code); }

const std::string kAbnormal = "비정상 종료되었습니다.\r\n";
// Python builds the expected message with code -1020. kAbnormal is UTF-8 in this source, so Python
// decodes it and re-encodes it as CP949, the encoding the client sends. Stop and a second
// Initialize are each expected to send exactly one such message.
std::string AbnormalEnd() {
  return PyHex("w.error_message(-1020, bytes.fromhex(\"" + Hex(kAbnormal) + "\").decode(\"utf-8\").encode(\"cp949\"))");
}

// A message buffer that shows whether it was written.
struct Msg {
  char text[256];
  // The sentinel lets a test prove that an operation left `msg` alone, for example when it answers
  // -1207 because no session exists.
  Msg() { std::strcpy(text, "untouched"); }
  std::string str() const { return text; }
};

// A null output gives an empty string. TavroV3_Free sets the pointer back to null, so a later Take
// or check of the same variable sees null.
std::string Take(char*& p) {
  std::string s = p ? p : "";
  TavroV3_Free("t", reinterpret_cast<void**>(&p), 0);
  return s;
}

class TavroV3 : public ::testing::Test {
 protected:
  // Without fixtures, ready_ stays false and every SetUp stops at its ASSERT. The environment
  // variables are set here, before any Initialize, so every connection and QR text in the suite
  // sees the same CA, QR host and key file.
  static void SetUpTestSuite() {
    if (relaytest::Fixtures().empty()) return;
    setenv("QUELLON_RELAY_CA", (relaytest::Fixtures() + "/ca.pem").c_str(), 1);
    dir_ = relaytest::Fixtures() + "/tavro";
    ready_ = relaytest::MakeUserCertificates(dir_);
    std::ofstream(dir_ + "/qr.key") << "Q1w2E3r4T5y6U7i8\n";
    setenv("QUELLON_RELAY_QR_HOST", "qr.relay.example", 1);
    setenv("QUELLON_RELAY_QR_KEY_FILE", (dir_ + "/qr.key").c_str(), 1);
  }

  // Index 0 holds the signing certificate and key, and index 1 holds the key-management pair; the
  // export and import checks rely on this order.
  void SetUp() override {
    ASSERT_TRUE(ready_) << "the relay fixtures or the user's certificates could not be made";
    for (const char* n : {"sign", "km"}) {
      certs_.push_back(ReadAll(dir_ + "/" + n + ".der"));
      keys_.push_back(ReadAll(dir_ + "/" + n + ".key"));
    }
#ifdef QUELLON_TEST_HOOKS
    // The hook gives each wait for the relay a bound, so a failing test cannot hang the run.
    transfertest::hooks().waitSeconds = 60;
#endif
    Msg m;
    // This ends any session without connection that an earlier test left behind. When there is no
    // session it answers -1207, and that result is ignored.
    TavroV3_Finalize("t", m.text);
  }
  void TearDown() override {
    Msg m;
    // Mode 0 ends any session still open, including one with a connection, so the next test starts
    // with none.
    TavroV3_Stop("t", 0, m.text);
#ifdef QUELLON_TEST_HOOKS
    // Resetting the hooks keeps a shortened connect deadline or wait from carrying into the next
    // test.
    transfertest::hooks() = {};
#endif
  }

  // The relay certificate can be swapped; foreign.pem lets a test check a relay certificate that
  // does not chain to the CA set in SetUpTestSuite. `extra` is appended after the fixed
  // certificate and key options.
  bool StartRelay(Peer& relay, std::vector<std::string> extra, const std::string& cert = "relay.pem") {
    std::vector<std::string> argv = {Python(), relaytest::SourceDir() + "/relay/tests/fake_relay.py", "--cert",
                                     relaytest::Fixtures() + "/" + cert, "--key", relaytest::Fixtures() + "/leaf.key"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return relay.Start(argv, "PORT ");
  }

  // On success `msg` must read "ok"; on failure it must hold the CP949 text of the same code, and
  // the code is returned for the caller to assert on.
  int Init(const Peer& relay) {
    Msg m;
    int rc = TavroV3_Initialize("t", "127.0.0.1", relay.Port(), "relay-app", "app-key", m.text);
    EXPECT_EQ(rc == 0 ? "ok" : Cp949(rc), m.str());
    return rc;
  }

  // The CMS is attached (-nodetach), DER-encoded and SHA-256-signed with the signing pair. Both
  // files are overwritten on each call, and a failing openssl leaves only a non-fatal expectation,
  // so the result may be empty.
  std::string Sign(const std::string& info) {
    std::string in = dir_ + "/info.bin", out = dir_ + "/info.p7";
    std::ofstream(in, std::ios::binary) << info;
    std::string cmd = "openssl cms -sign -binary -nodetach -outform DER -md sha256 -in " + in + " -signer " + dir_ +
                      "/sign.crt -inkey " + dir_ + "/sign.pem -out " + out + " 2>&1";
    EXPECT_EQ(0, std::system(cmd.c_str()));
    return ReadAll(out);
  }

  // The bytes are copied because the encoder takes a non-const pointer. The encoder's text is
  // released through QLTEX::Free, its own release routine.
  std::string B64(const std::string& bytes) {
    char* text = nullptr;
    std::string copy = bytes;
    EXPECT_EQ(0, QLTEX::GetBase64Encode(reinterpret_cast<unsigned char*>(&copy[0]), int(copy.size()), &text));
    std::string s = text ? text : "";
    QLTEX::Free(reinterpret_cast<void**>(&text), 0);
    return s;
  }
  // Text that does not decode gives an empty string; the caller must tell that apart from an empty
  // result.
  std::string Unb64(const std::string& text) {
    unsigned char* bytes = nullptr;
    int n = 0;
    std::string copy = text;
    if (QLTEX::GetBase64Decode(&copy[0], &bytes, &n) != 0) return "";
    std::string s(reinterpret_cast<char*>(bytes), size_t(n));
    QLTEX::Free(reinterpret_cast<void**>(&bytes), n);
    return s;
  }

  static std::string dir_;
  static bool ready_;
  std::vector<std::string> certs_, keys_;
};
std::string TavroV3::dir_;
bool TavroV3::ready_ = false;

// Every operation without a session answers -1207 and writes nothing.
TEST_F(TavroV3, WithoutASessionEveryOperationAnswers1207AndWritesNothing) {
  Msg m;
  char* out = nullptr;
  int a = 0, b = 0, c = 0;
  encTextInfo info{};
  std::string s = "x", k = "x";
  char pw[256] = {};
  EXPECT_EQ(-1207, TavroV3_Finalize("t", m.text));
  EXPECT_EQ(-1207, TavroV3_Stop("t", 1, m.text));
  EXPECT_EQ(-1207, TavroV3_GetSenderInfoMsg("t", &out, m.text));
  EXPECT_EQ(-1207, TavroV3_GetCertNum("t", s, &out, m.text));
  EXPECT_EQ(-1207, TavroV3_GetQRCodeData("t", s, &out, m.text));
  EXPECT_EQ(-1207, TavroV3_AsyncWaitForReceiver("t", &a, &b, &out, &out, m.text));
  EXPECT_EQ(-1207, TavroV3_ExportCert("t", s, s, s, k, m.text));
  EXPECT_EQ(-1207, TavroV3_ExportCert2(1, "t", s, s, m.text));
  EXPECT_EQ(-1207, TavroV3_GetPassword("t", &out, m.text));
  EXPECT_EQ(-1207, TavroV3_VerifyCertNum("t", info, m.text));
  EXPECT_EQ(-1207, TavroV3_SendReceiverInfo("t", 3, info, m.text));
  EXPECT_EQ(-1207, TavroV3_ImportCert("t", &out, &out, &out, &out, m.text));
  EXPECT_EQ(-1207, TavroV3_ImportCert2(2, "t", &out, pw, m.text));
  EXPECT_EQ(-1207, TavroV3_ConnectSmartphone("t", info, &a, &b, &c, m.text));
  EXPECT_EQ("untouched", m.str());
  EXPECT_EQ(nullptr, out);
}

// Each failed Initialize still leaves a session, only without a connection. An operation that
// needs the connection answers -1207 and writes its text, Finalize ends the session with 0 and no
// message, and a second Finalize finds no session. Port 9199 is taken to have no listener.
TEST_F(TavroV3, ASessionWithoutConnectionAnswers1207UntilFinalizeEndsIt) {
  struct Case {
    const char* what;
    const char* host;
    int port;
    const char* id;
    const char* key;
    int rc;
  };
  const Case cases[] = {
      {"empty host", "", 4433, "app", "key", -1063},
      {"empty application id", "127.0.0.1", 4433, "", "key", -1063},
      {"empty application key", "127.0.0.1", 4433, "app", "", -1063},
      {"port 0", "127.0.0.1", 0, "app", "key", -1063},
      {"nobody listening", "127.0.0.1", 9199, "app", "key", -1003},
      {"port the transfer library refuses", "127.0.0.1", 80, "app", "key", -1003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Msg m;
    EXPECT_EQ(c.rc, TavroV3_Initialize("t", c.host, c.port, c.id, c.key, m.text));
    EXPECT_EQ(Cp949(c.rc), m.str());
    Msg g;
    char* out = nullptr;
    EXPECT_EQ(-1207, TavroV3_GetCertNum("t", "c2ln", &out, g.text));
    EXPECT_EQ(Cp949(-1207), g.str());
    // GetQRCodeData works only on the record a successful Init opened.
    Msg q;
    // The expected text is given literally rather than through Cp949(-1063).
    EXPECT_EQ(-1063, TavroV3_GetQRCodeData("t", "", &out, q.text));
    EXPECT_EQ("입력값이 NULL 이거나 올바르지않습니다.", q.str());
    Msg f;
    EXPECT_EQ(0, TavroV3_Finalize("t", f.text));
    EXPECT_EQ("untouched", f.str());
    EXPECT_EQ(-1207, TavroV3_Finalize("t", f.text));
  }
}

// A failing Initialize opens a session without connection, and the check needs nothing more.
TEST_F(TavroV3, VerifyCertNumChecksLengthAndCheckDigitWithoutAConnection) {
  Msg m;
  ASSERT_EQ(-1063, TavroV3_Initialize("t", "", 0, "", "", m.text));
  std::string twelve = "12345678K7QZ";
  char digit = CCertNumMaker::GetVerificationNum(twelve.c_str());
  // The wrong digit is one more modulo 10, so a check digit of '7' becomes '8' and a '9' wraps to
  // '0'.
  std::string wrong = twelve + char('0' + (digit - '0' + 1) % 10);
  struct Case {
    const char* what;
    int type;
    std::string text;
    int rc;
  };
  // The type 3 case holds a correct number, yet the client takes the secure-keyboard form as an
  // empty number, so the length check answers -1311. The last case's expectation depends on the
  // computed digit: it is accepted only when that digit is '0'.
  const Case cases[] = {
      {"right", 0, twelve + digit, 0},
      {"12 characters", 0, twelve, -1311},
      {"14 characters", 0, twelve + digit + "1", -1311},
      {"wrong check digit", 0, wrong, -1312},
      {"secure-keyboard form", 3, twelve + digit, -1311},
      {"letter in place of the digit", 0, twelve + "x", digit == '0' ? 0 : -1312},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    encTextInfo info{};
    info.keyboardType = c.type;
    std::strcpy(info.text, c.text.c_str());
    Msg v;
    EXPECT_EQ(c.rc, TavroV3_VerifyCertNum("t", info, v.text));
    EXPECT_EQ(c.rc == 0 ? "ok" : Cp949(c.rc), v.str());
  }
  EXPECT_EQ(0, TavroV3_Finalize("t", m.text));
}

TEST_F(TavroV3, StopEndsTheSessionAtOnceInMode0AndLeavesItWithoutConnectionInMode1) {
  // Each mode gets a fresh relay and session. Stop writes no message in either mode; only in mode
  // 1 does a session remain, whose operations write -1207 and which Finalize still has to end.
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    Peer relay;
    ASSERT_TRUE(StartRelay(relay, {"--script", "/dev/null"})) << relay.Output();
    ASSERT_EQ(0, Init(relay));
    Msg m;
    EXPECT_EQ(0, TavroV3_Stop("t", mode, m.text));
    EXPECT_EQ("untouched", m.str());
    char* out = nullptr;
    Msg g;
    EXPECT_EQ(-1207, TavroV3_GetCertNum("t", "c2ln", &out, g.text));
    EXPECT_EQ(mode == 1 ? Cp949(-1207) : "untouched", g.str());
    EXPECT_EQ(mode == 1 ? 0 : -1207, TavroV3_Finalize("t", m.text));
    const std::string& log = relay.Finish();
    // In both modes the relay must see exactly one abnormal-end message and one close-notify on
    // connection 1.
    EXPECT_EQ(std::vector<std::string>{AbnormalEnd()}, ErrorsReceived(log)) << log;
    EXPECT_EQ(1, relaytest::Lines(log, "END 1 close-notify")) << log;
  }
}

TEST_F(TavroV3, ASecondInitializeEndsTheSessionBefore) {
  Peer relay;
  // The relay is allowed two connections, one for each Initialize. The first connection gets the
  // abnormal end and is closed, and Finalize then closes the second.
  ASSERT_TRUE(StartRelay(relay, {"--connections", "2"})) << relay.Output();
  ASSERT_EQ(0, Init(relay));
  ASSERT_EQ(0, Init(relay));
  Msg m;
  EXPECT_EQ(0, TavroV3_Finalize("t", m.text));
  const std::string& log = relay.Finish();
  EXPECT_EQ(std::vector<std::string>{AbnormalEnd()}, ErrorsReceived(log, 1)) << log;
  EXPECT_EQ(1, relaytest::Lines(log, "END 1 close-notify")) << log;
  EXPECT_EQ(1, relaytest::Lines(log, "END 2 close-notify")) << log;
}

TEST_F(TavroV3, ARelayCertificateOfAnotherCaFailsInitWithNoMessageSent) {
  Peer relay;
  // The relay certificate from foreign.pem does not chain to the CA set for the suite, so the
  // handshake fails with -1003. The test expects nothing to have been sent, and a session without
  // connection that Finalize still ends.
  ASSERT_TRUE(StartRelay(relay, {}, "foreign.pem")) << relay.Output();
  EXPECT_EQ(-1003, Init(relay));
  Msg m;
  EXPECT_EQ(0, TavroV3_Finalize("t", m.text));
  const std::string& log = relay.Finish();
  EXPECT_TRUE(Received(log).empty()) << log;
}

// The page's Stop or AbnormalFinalize arrives on another worker while
// AsyncWaitForReceiver waits.
TEST_F(TavroV3, StopFromAnotherThreadEndsTheWaitForTheReceiver) {
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    Peer relay;
    ASSERT_TRUE(StartRelay(relay, {"--script", "/dev/null"})) << relay.Output();
    ASSERT_EQ(0, Init(relay));
    // The starting value of 1 is not 0, so the later EXPECT_NE cannot pass by accident if the
    // thread never stored a result.
    std::atomic<int> waited{1};
    Msg wm;
    char* info = nullptr;
    char* name = nullptr;
    std::thread waiter([&] {
      int type = 0, os = 0;
      // The probe below may hold the connection for a moment.
      do {
        waited = TavroV3_AsyncWaitForReceiver("t", &type, &os, &info, &name, wm.text);
      } while (waited == -1050);
    });
    // Once the wait runs, a second operation on the connection is refused
    // at once and records nothing. The probe needs the connection but does
    // not wait for the relay.
    Msg busy;
    int rc = 0;
    // The probe is retried up to 3000 times 10 ms apart, about 30 seconds, until the wait holds
    // the connection and the probe gets -1050. `busy` is reset on each try, so its text belongs to
    // the last answer.
    for (int i = 0; i < 3000; ++i) {
      char* out = nullptr;
      busy = Msg();
      rc = TavroV3_GetSenderInfoMsg("t", &out, busy.text);
      TavroV3_Free("t", reinterpret_cast<void**>(&out), 0);
      if (rc == -1050) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(-1050, rc);
    EXPECT_EQ(Cp949(-1050), busy.str());
    Msg f;
    // A Finalize during the wait is refused with -1050, like any other operation; only Stop ends
    // the wait.
    EXPECT_EQ(-1050, TavroV3_Finalize("t", f.text)) << "Finalize does not close under a wait";
    Msg m;
    EXPECT_EQ(0, TavroV3_Stop("t", mode, m.text));
    waiter.join();
    // The ended wait must not report success, and it must leave both text outputs null.
    EXPECT_NE(0, waited.load());
    EXPECT_EQ(nullptr, info);
    EXPECT_EQ(nullptr, name);
    char* out = nullptr;
    Msg g;
    EXPECT_EQ(-1207, TavroV3_GetCertNum("t", "c2ln", &out, g.text));
    // Mode 1 leaves a session without connection for Finalize to end with 0; mode 0 leaves none,
    // so the answer is -1207.
    EXPECT_EQ(mode == 1 ? 0 : -1207, TavroV3_Finalize("t", m.text));
    const std::string& log = relay.Finish();
    EXPECT_EQ(std::vector<std::string>{AbnormalEnd()}, ErrorsReceived(log)) << log;
    EXPECT_EQ(1, relaytest::Lines(log, "END 1 close-notify")) << log;
  }
}

// A relay that accepts and never speaks holds Initialize in its handshake;
// one whose queue is full holds it in its TCP connect. A Stop in either
// mode, or another Initialize, from another thread ends it at once in
// either step (well before its own deadline), with the same answer: the
// connection is closed and never two connects wait.
TEST_F(TavroV3, StopOrAnotherInitializeEndsAnInitializeThatIsConnecting) {
  // The handshake case uses a silent relay that accepts up to 100 connections. The connect case
  // uses a listener whose queue is full, so the TCP connect itself waits.
  for (bool handshake : {true, false}) {
    SCOPED_TRACE(handshake ? "in the handshake" : "in the TCP connect");
    Peer relay;
    relaytest::UnansweredListener unanswered;
    if (handshake) {
      ASSERT_TRUE(StartRelay(relay, {"--silent", "--connections", "100"})) << relay.Output();
    } else {
      ASSERT_TRUE(unanswered.Start());
    }
    const int port = handshake ? relay.Port() : unanswered.Port();
    // The next Initialize has reached the step (the relay accepted it, or
    // its connect waits): its number or inode; then, whether it has gone
    // long before the 30-second connect deadline.
    int accepted = 0;
    // A result of 0 means the step was not reached. In the handshake run `accepted` keeps counting
    // across cases: Stop's Initialize is connection 1, mode 0's is 2, and in the last case the
    // first Initialize is 3 and the replacing one is 4.
    auto reached = [&]() -> unsigned long {
      if (!handshake) return unanswered.AwaitConnect();
      return relay.Await("ACCEPT ", ++accepted) ? static_cast<unsigned long>(accepted) : 0;
    };
    auto gone = [&](unsigned long which) {
      return handshake ? relay.Await("END " + std::to_string(which) + " eof", 1, 10) : unanswered.AwaitEnded(which);
    };
    struct Case {
      const char* what;
      int stopMode;  // -1: another Initialize comes
    } cases[] = {{"Stop", 1}, {"AbnormalFinalize (Stop mode 0)", 0}, {"another Initialize", -1}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::atomic<int> first{1};
      Msg fm;
      std::thread connecting(
          [&] { first = TavroV3_Initialize("t", "127.0.0.1", port, "relay-app", "app-key", fm.text); });
      const unsigned long firstConn = reached();
      ASSERT_NE(0u, firstConn) << relay.Output();
      std::atomic<int> second{1};
      std::thread replacing;
      Msg m;
      if (c.stopMode >= 0) {
        EXPECT_EQ(0, TavroV3_Stop("t", c.stopMode, m.text));
        EXPECT_EQ("untouched", m.str());
      } else {
        replacing = std::thread(
            [&] { second = TavroV3_Initialize("t", "127.0.0.1", port, "relay-app", "app-key", m.text); });
      }
      // The first connection must end on its own side, before join, which shows the Stop or new
      // Initialize ended the step without waiting for the deadline.
      EXPECT_TRUE(gone(firstConn)) << relay.Output();
      connecting.join();
      EXPECT_EQ(-1207, first.load());
      if (c.stopMode == 1) {
        EXPECT_EQ(Cp949(-1207), fm.str());  // the session, without connection, stays
        EXPECT_EQ(0, TavroV3_Finalize("t", m.text));
      } else if (c.stopMode == 0) {
        EXPECT_EQ("untouched", fm.str());  // no session any more
      } else {
        EXPECT_EQ("untouched", fm.str());  // the session is the second one's
        // The second one now waits alone; a Stop ends it in turn.
        const unsigned long secondConn = reached();
        ASSERT_NE(0u, secondConn) << relay.Output();
        Msg sm;
        EXPECT_EQ(0, TavroV3_Stop("t", 0, sm.text));
        replacing.join();
        EXPECT_EQ(-1207, second.load());
        EXPECT_TRUE(gone(secondConn)) << relay.Output();
      }
    }
    Msg m;
    // Every case ended its session, so nothing is left for Finalize.
    EXPECT_EQ(-1207, TavroV3_Finalize("t", m.text));
  }
}

// The connect and the handshake have one deadline together, shortened
// here through a test hook.
#ifdef QUELLON_TEST_HOOKS
TEST_F(TavroV3, AnInitializeToASilentRelayEndsAtTheConnectDeadline) {
  Peer relay;
  ASSERT_TRUE(StartRelay(relay, {"--silent"})) << relay.Output();
  // With a one-second deadline the silent relay makes Initialize fail with -1003, and the relay
  // sees the client's eof on connection 1.
  transfertest::hooks().connectSeconds = 1;
  Msg m;
  EXPECT_EQ(-1003, TavroV3_Initialize("t", "127.0.0.1", relay.Port(), "relay-app", "app-key", m.text));
  EXPECT_EQ(Cp949(-1003), m.str());
  EXPECT_TRUE(relay.Await("END 1 eof", 1, 10)) << relay.Output();
  // The failed Initialize still left a session without connection, so Finalize answers 0.
  EXPECT_EQ(0, TavroV3_Finalize("t", m.text));
}
#endif

// Requests of many workers at once: only well-formed answers, and no use of
// a freed record or context (the sanitizer build runs this too).
TEST_F(TavroV3, ConcurrentRequestsKeepTheSessionSound) {
  Peer relay;
  ASSERT_TRUE(StartRelay(relay, {"--connections", "40"})) << relay.Output();
  std::vector<std::thread> workers;
  std::atomic<int> bad{0};
  // Each of the 20 workers runs 3 rounds, and the operation is picked by (i + round) % 5. Worker
  // 3, for example, runs Stop in mode 1, then Finalize, then Initialize. In each round 4 workers
  // call Initialize, 12 in all, within the relay's 40 connections.
  for (int i = 0; i < 20; ++i) {
    workers.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        Msg m;
        char* out = nullptr;
        int rc = 0;
        switch ((i + round) % 5) {
          case 0:
            rc = TavroV3_Initialize("t", "127.0.0.1", relay.Port(), "relay-app", "app-key", m.text);
            break;
          case 1:
            rc = TavroV3_GetQRCodeData("t", "", &out, m.text);
            break;
          case 2:
            rc = TavroV3_GetPassword("t", &out, m.text);
            break;
          case 3:
            rc = TavroV3_Stop("t", i % 2, m.text);
            break;
          default:
            rc = TavroV3_Finalize("t", m.text);
            break;
        }
        TavroV3_Free("t", reinterpret_cast<void**>(&out), 0);
        // Any negative code counts as well formed, whatever the message. A positive code, or 0
        // with a message other than "ok" or "untouched", counts as bad.
        if (rc > 0 || (rc == 0 && m.str() != "ok" && m.str() != "untouched")) ++bad;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(0, bad.load());
  Msg m;
  // A session may survive the last round, so mode 0 ends it. The relay is stopped rather than
  // finished because its log is not checked.
  TavroV3_Stop("t", 0, m.text);
  relay.Stop();
}

// Parts holds the four buffers and lengths that QLT_TRANS_V2_ImportCert writes. The destructor
// frees all four through the transfer library, and indexing gives an empty string for a null
// buffer or a length of 0 or less.
struct Parts {
  unsigned char* p[4] = {};
  int n[4] = {};
  ~Parts() {
    for (auto& b : p) QLT_TRANS_V2_Free(reinterpret_cast<void**>(&b));
  }
  std::string operator[](int i) const {
    return p[i] && n[i] > 0 ? std::string(reinterpret_cast<char*>(p[i]), size_t(n[i])) : std::string();
  }
};

// The sender is this library; the receiver is the transfer library on a
// context of its own.
TEST_F(TavroV3, SenderGivesTheCertificateToAnotherComputer) {
  Peer relay;
  ASSERT_TRUE(StartRelay(relay, {"--connections", "2"})) << relay.Output();
  ASSERT_EQ(0, Init(relay));
  Msg m;
  char* out = nullptr;
  ASSERT_EQ(0, TavroV3_GetSenderInfoMsg("t", &out, m.text));
  EXPECT_EQ("ok", m.str());
  std::string senderInfo = Unb64(Take(out));
  ASSERT_FALSE(senderInfo.empty());
  // The sender info is signed with the signing pair and sent back as base64, and the client
  // answers with the 13-character number.
  ASSERT_EQ(0, TavroV3_GetCertNum("t", B64(Sign(senderInfo)), &out, m.text));
  std::string number = Take(out);
  ASSERT_EQ(13u, number.size());
  EXPECT_EQ("K7QZ", number.substr(8, 4));
  EXPECT_EQ(0, CCertNumMaker::ChecKVerificationNum(number.c_str()));
  // The sender info carries the SHA-256 of the number's prefix.
  EXPECT_NE(std::string::npos, Hex(senderInfo).find(PyHex("hashlib.sha256(b\"" + number.substr(0, 8) + "\").digest()")));

  // The QR text, its check value recomputed from the key file.
  ASSERT_EQ(0, TavroV3_GetQRCodeData("t", "anything", &out, m.text));
  std::string qr = Take(out);
  // The QR text must start with this head. Then come 8 characters of iv, "&chk=", and the check
  // value, which covers everything before "&chk=".
  const std::string head = "http://qr.relay.example/qrcertmove.html?cmd=mvCert&ver=2_0&num=" + number + "&iv=";
  ASSERT_EQ(head, qr.substr(0, head.size())) << qr;
  std::string iv = qr.substr(head.size(), 8);
  ASSERT_EQ("&chk=", qr.substr(head.size() + 8, 5)) << qr;
  std::string check = qr.substr(head.size() + 13);
  std::string text = qr.substr(0, head.size() + 8);
  // Python recomputes the check value. The 8 hex characters of iv give a 4-byte salt, and
  // PBKDF2-SHA1 over the key file's text without its newline, 16 rounds, gives an 8-byte key.
  // HMAC-SHA256 over the text gives 32 bytes, the eight 4-byte groups are XORed into 4 bytes, and
  // base64 of 4 bytes is 8 characters.
  std::string expected = Unhex(PyHex(
      "(lambda m: base64.b64encode(bytes(m[j] ^ m[4 + j] ^ m[8 + j] ^ m[12 + j] ^ m[16 + j] ^ m[20 + j] ^ m[24 + j] ^ "
      "m[28 + j] for j in range(4))))(hmac.new(hashlib.pbkdf2_hmac(\"sha1\", b\"Q1w2E3r4T5y6U7i8\", bytes.fromhex(\"" +
      iv + "\"), 16, 8), bytes.fromhex(\"" + Hex(text) + "\"), hashlib.sha256).digest())"));
  EXPECT_EQ(expected, check);
  EXPECT_EQ(8u, check.size());

  // The receiver gets its own context and connection, which is why the relay was started with two
  // connections.
  _Transfer_Ctx* receiver = nullptr;
  ASSERT_EQ(0, QLT_TRANS_V2_Init(&receiver, "127.0.0.1", relay.Port(), "relay-app", "app-key", 2, nullptr));
  std::string receiverInfo = "0123456789abcdef0123456789abcdef01234567";
  char login[] = "user";
  ASSERT_EQ(0, QLT_TRANS_V2_SendReceiverInfo(receiver, &receiverInfo[0], login, 64, &number[0], 3, nullptr));
  int type = 0, os = 0;
  char* info = nullptr;
  char* name = nullptr;
  ASSERT_EQ(0, TavroV3_AsyncWaitForReceiver("t", &type, &os, &info, &name, m.text));
  EXPECT_EQ(0x20, type);
  EXPECT_EQ(receiverInfo, Take(info));
  EXPECT_EQ("receiver-pc", Take(name));

  Parts got;
  int imported = 1;
  // The import runs on its own thread because each side's call waits for the other. ExportCert on
  // this thread and ImportCert on the other must overlap.
  std::thread importer([&] {
    imported = QLT_TRANS_V2_ImportCert(receiver, &got.p[0], &got.n[0], &got.p[1], &got.n[1], &got.p[2], &got.n[2],
                                       &got.p[3], &got.n[3], nullptr);
  });
  // kmPriKeyB64 is taken by non-const reference, so it needs a named string rather than a
  // temporary.
  std::string kmKey = B64(keys_[1]);
  int exported = TavroV3_ExportCert("t", B64(certs_[0]), B64(keys_[0]), B64(certs_[1]), kmKey, m.text);
  importer.join();
  EXPECT_EQ(0, exported);
  EXPECT_EQ("ok", m.str());
  EXPECT_EQ(0, imported);
  EXPECT_EQ(certs_[0], got[0]);
  EXPECT_EQ(keys_[0], got[1]);
  EXPECT_EQ(certs_[1], got[2]);
  EXPECT_EQ(keys_[1], got[3]);

  // A version the client does not send refuses instead of reporting a send.
  std::string pw = "keypw";
  Msg v;
  // Version 3 is refused with -1031, and the later log checks show nothing stray reached the
  // relay.
  EXPECT_EQ(-1031, TavroV3_ExportCert2(3, "t", B64(pw), B64("not a pfx"), v.text));
  EXPECT_EQ(0, TavroV3_Finalize("t", m.text));
  EXPECT_EQ(0, QLT_TRANS_V2_Finalize(&receiver));
  const std::string& log = relay.Finish();
  EXPECT_EQ(std::string::npos, log.find("BAD")) << log;
  // Only the client's own connection, number 1, is checked for a single close-notify.
  EXPECT_EQ(1, relaytest::Lines(log, "END 1 close-notify")) << log;
}

// The receiver is this library; the sender the transfer library.
TEST_F(TavroV3, ReceiverTakesTheCertificateAsAPfxUnderThePasswordItHandsOut) {
  Peer relay;
  ASSERT_TRUE(StartRelay(relay, {"--connections", "2"})) << relay.Output();
  _Transfer_Ctx* sender = nullptr;
  // The transfer library plays the sender: it makes the number in two steps, Ex1 giving the info
  // to sign and Ex2 taking the signed CMS.
  ASSERT_EQ(0, QLT_TRANS_V2_Init(&sender, "127.0.0.1", relay.Port(), "relay-app", "app-key", 2, nullptr));
  char number[16] = {};
  unsigned char* info = nullptr;
  int infoLen = 0;
  char senderInfo[] = "FEDCBA9876543210FEDCBA9876543210FEDCBA98";
  ASSERT_EQ(0, QLT_TRANS_V2_GenerateCertNumEx1(sender, 64, senderInfo, number, &info, &infoLen, nullptr));
  std::string signedInfo = Sign(std::string(reinterpret_cast<char*>(info), size_t(infoLen)));
  QLT_TRANS_V2_Free(reinterpret_cast<void**>(&info));
  ASSERT_EQ(0, QLT_TRANS_V2_GenerateCertNumEx2(sender, reinterpret_cast<unsigned char*>(&signedInfo[0]),
                                               int(signedInfo.size()), number, nullptr));

  ASSERT_EQ(0, Init(relay));
  encTextInfo typed{};
  std::strcpy(typed.text, number);
  Msg m;
  ASSERT_EQ(0, TavroV3_VerifyCertNum("t", typed, m.text));
  ASSERT_EQ(0, TavroV3_SendReceiverInfo("t", 3, typed, m.text));
  int type = 0, os = 0;
  char device[256] = {}, name[256] = {};
  ASSERT_EQ(0, QLT_TRANS_V2_IsReceiverConnected(sender, &type, device, name, &os, nullptr));
  int exported = 1;
  std::thread exporter([&] {
    // The export runs on its own thread so that it overlaps the client's ImportCert2, which waits
    // for it.
    exported = QLT_TRANS_V2_ExportCert(sender, 440, reinterpret_cast<unsigned char*>(&certs_[0][0]),
                                       int(certs_[0].size()), reinterpret_cast<unsigned char*>(&keys_[0][0]),
                                       int(keys_[0].size()), nullptr, 0, nullptr, 0, nullptr);
  });
  char* pfx = nullptr;
  // ImportCert2 writes the base64 password here. 8 bytes of password become 12 base64 characters
  // plus the terminator, 13 bytes, the least the header asks for; 256 leaves room.
  char pfxpwd[256] = {};
  int imported = TavroV3_ImportCert2(2, "t", &pfx, pfxpwd, m.text);
  exporter.join();
  ASSERT_EQ(0, imported);
  EXPECT_EQ(0, exported);
  std::string pfxB64 = Take(pfx);
  char* again = nullptr;
  ASSERT_EQ(0, TavroV3_GetPassword("t", &again, m.text));
  // GetPassword must hand out the same base64 text that ImportCert2 wrote.
  EXPECT_EQ(std::string(pfxpwd), Take(again));
  std::string password = Unb64(pfxpwd);
  EXPECT_EQ(8u, password.size());
  std::string path = dir_ + "/received.p12";
  std::ofstream(path, std::ios::binary) << Unb64(pfxB64);
  bool ok = false;
  // The PFX must open with the handed-out password, and its certificate must be the one the sender
  // exported.
  std::vector<std::string> hex = RunLines("openssl pkcs12 -legacy -nokeys -in " + path + " -passin pass:" + password +
                                              " 2>/dev/null | openssl x509 -outform DER | od -An -v -tx1 | tr -d \" \\n\"",
                                          "", &ok);
  ASSERT_FALSE(hex.empty());
  EXPECT_EQ(certs_[0], Unhex(hex[0]));
  EXPECT_EQ(0, TavroV3_Finalize("t", m.text));
  EXPECT_EQ(0, QLT_TRANS_V2_Finalize(&sender));
  const std::string& log = relay.Finish();
  EXPECT_EQ(std::string::npos, log.find("BAD")) << log;
}

TEST_F(TavroV3, PhoneReceivesAndSendsAndAMistypedNumberIsRefusedAtOnce) {
  const std::string twelve = "4711081512AB";
  const std::string number = twelve + CCertNumMaker::GetVerificationNum(twelve.c_str());
  const std::string deviceInfo = "SM-G991N/13/0123456789abcdef";
  // What the phone sends: a PFX under the version 1 password.
  char* pw = nullptr;
  int pwLen = 0;
  // The version 1 password comes from the device info and the full number. MakePFX uses 8 of its
  // bytes, the same length the later base64 check expects.
  ASSERT_EQ(0, QLTEX::GetPassword(deviceInfo.c_str(), number.c_str(), &pw, &pwLen));
  std::string password(pw, size_t(pwLen));
  QLTEX::Free(reinterpret_cast<void**>(&pw), pwLen);
  unsigned char* pfx = nullptr;
  int pfxLen = 0;
  ASSERT_EQ(0, QLTEX::MakePFX(reinterpret_cast<unsigned char*>(&password[0]), 8,
                              reinterpret_cast<unsigned char*>(&certs_[0][0]), int(certs_[0].size()),
                              reinterpret_cast<unsigned char*>(&keys_[0][0]), int(keys_[0].size()), nullptr, 0,
                              nullptr, 0, &pfx, &pfxLen));
  std::string pfxBytes(reinterpret_cast<char*>(pfx), size_t(pfxLen));
  QLTEX::Free(reinterpret_cast<void**>(&pfx), pfxLen);
  std::ofstream(dir_ + "/phone.p12", std::ios::binary) << pfxBytes;

  {
    SCOPED_TRACE("phone to computer");
    Peer relay;
    ASSERT_TRUE(StartRelay(relay, {"--phone-number", twelve, "--phone-device-info", deviceInfo, "--phone-direction",
                                   "2", "--phone-pfx", dir_ + "/phone.p12"}))
        << relay.Output();
    ASSERT_EQ(0, Init(relay));
    encTextInfo typed{};
    Msg m;
    // `policy` starts at 77, and the test expects ConnectSmartphone to leave it unchanged.
    int kind = 0, direction = 0, policy = 77;
    // A mistyped number never reaches the relay.
    std::strcpy(typed.text, twelve.c_str());
    // Twelve characters fail the length check, and the wrong check digit fails the digit check.
    // The final count of two RECV lines shows neither attempt reached the relay.
    EXPECT_EQ(-1311, TavroV3_ConnectSmartphone("t", typed, &kind, &direction, &policy, m.text));
    std::strcpy(typed.text, (twelve + char('0' + (number[12] - '0' + 1) % 10)).c_str());
    EXPECT_EQ(-1312, TavroV3_ConnectSmartphone("t", typed, &kind, &direction, &policy, m.text));
    std::strcpy(typed.text, number.c_str());
    ASSERT_EQ(0, TavroV3_ConnectSmartphone("t", typed, &kind, &direction, &policy, m.text));
    EXPECT_EQ(2, direction);
    EXPECT_EQ(77, policy);
    char* got = nullptr;
    char pfxpwd[256] = {};
    ASSERT_EQ(0, TavroV3_ImportCert2(1, "t", &got, pfxpwd, m.text));
    // For version 1 the client hands out the base64 of the same password the phone used.
    EXPECT_EQ(B64(password), std::string(pfxpwd));
    std::string path = dir_ + "/from_phone.p12";
    std::ofstream(path, std::ios::binary) << Unb64(Take(got));
    bool ok = false;
    std::vector<std::string> hex = RunLines("openssl pkcs12 -legacy -nokeys -in " + path + " -passin pass:" + password +
                                                " 2>/dev/null | openssl x509 -outform DER | od -An -v -tx1 | tr -d \" \\n\"",
                                            "", &ok);
    ASSERT_FALSE(hex.empty());
    EXPECT_EQ(certs_[0], Unhex(hex[0]));
    EXPECT_EQ(0, TavroV3_Finalize("t", m.text));
    const std::string& log = relay.Finish();
    EXPECT_EQ(1, relaytest::Lines(log, "PHONE-CONFIRMED 1 1")) << log;
    EXPECT_EQ(2, relaytest::Lines(log, "RECV 1 ")) << "the connect key and the confirmation only" << log;
  }
  {
    SCOPED_TRACE("computer to phone");
    Peer relay;
    ASSERT_TRUE(StartRelay(relay, {"--phone-number", twelve, "--phone-device-info", deviceInfo})) << relay.Output();
    ASSERT_EQ(0, Init(relay));
    encTextInfo typed{};
    std::strcpy(typed.text, number.c_str());
    Msg m;
    int kind = 0, direction = 0, policy = 0;
    ASSERT_EQ(0, TavroV3_ConnectSmartphone("t", typed, &kind, &direction, &policy, m.text));
    EXPECT_EQ(0, TavroV3_ExportCert2(1, "t", B64(password), B64(pfxBytes), m.text));
    // Version 3 is refused with -1063 before anything is sent, while the same call in the sender
    // test answers -1031.
    EXPECT_EQ(-1063, TavroV3_ExportCert2(3, "t", B64(password), B64(pfxBytes), m.text)) << "nothing is sent";
    EXPECT_EQ(0, TavroV3_Finalize("t", m.text));
    const std::string& log = relay.Finish();
    EXPECT_EQ(1, relaytest::Lines(log, "PHONE-PFX-OPENED 1")) << log;
  }
}

// The host id sources are replaced through a test hook.
#ifdef QUELLON_TEST_HOOKS
TEST(TavroV3Util, MachineInformationComesFromTheHostIdFileTheMachineIdOrGethostid) {
  std::string dir = relaytest::Fixtures() + "/hostid";
  ASSERT_EQ(0, std::system(("mkdir -p " + dir).c_str()));
  const uint32_t id = 0x1a2b;
  // The host id file holds the four bytes of 0x1a2b in this machine's byte order; the expected
  // serial is "1a2b".
  std::ofstream(dir + "/hostid", std::ios::binary).write(reinterpret_cast<const char*>(&id), 4);
  std::ofstream(dir + "/machine-id") << "00c0ffee0123456789abcdef01234567\n";
  std::ofstream(dir + "/bad-machine-id") << "zz\n";
  struct Case {
    const char* what;
    std::string hostIdFile, machineIdFile;
    bool gethostid;
    std::string serial;  // empty: none
  };
  const Case cases[] = {
      {"host id file", dir + "/hostid", dir + "/machine-id", true, "1a2b"},
      {"machine id", dir + "/none", dir + "/machine-id", true, "c0ffee"},
      {"neither, no last resort", dir + "/none", dir + "/bad-machine-id", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The hooks keep pointers into `cases`, which stay valid for the whole loop.
    auto& h = tavrotest::hostIdSources();
    h.hostIdFile = c.hostIdFile.c_str();
    h.machineIdFile = c.machineIdFile.c_str();
    h.noGethostid = !c.gethostid;
    char serial[16] = {};
    char info[256] = {};
    // With no source and gethostid disabled, both routines answer -1302.
    if (c.serial.empty()) {
      EXPECT_EQ(-1302, UTIL::GetPCSerialNumber(serial));
      EXPECT_EQ(-1302, UTIL::GetMachineInfo(info));
    } else {
      EXPECT_EQ(0, UTIL::GetPCSerialNumber(serial));
      EXPECT_EQ(c.serial, std::string(serial));
      ASSERT_EQ(0, UTIL::GetMachineInfo(info));
      // The machine info is expected to be the SHA-1 hex digest text of the serial, 40 characters.
      EXPECT_EQ(PyHex("hashlib.sha1(b\"" + Hex(c.serial) + "\").hexdigest().encode()"), Hex(std::string(info)));
    }
  }
  // The hooks are reset here, before `cases` and its strings are destroyed, so no later test sees
  // dangling pointers.
  tavrotest::hostIdSources() = {};
}
#endif

TEST(TavroV3Util, SmallRoutines) {
  // These pairs check that distinct codes share one message text; 0 and -1301 share one as well.
  EXPECT_EQ(std::string(UTIL::GetErrMsg(-1301)), UTIL::GetErrMsg(-1040));
  EXPECT_EQ(std::string(UTIL::GetErrMsg(0)), UTIL::GetErrMsg(-1301));
  EXPECT_EQ(std::string(UTIL::GetErrMsg(-1030)), UTIL::GetErrMsg(-1305));
  EXPECT_EQ(std::string(UTIL::GetErrMsg(-1032)), UTIL::GetErrMsg(-1304));
  EXPECT_EQ(-1063, UTIL::SetErrorInfo(-1003, nullptr));
  char dst[14];
  // With a 14-byte buffer, 13 characters are copied and the terminator is written, so a
  // 20-character source becomes "ABCDEFGHIJKLM".
  UTIL::STRCOPY_R(dst, 14, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ("ABCDEFGHIJKLM", std::string(dst));
  unsigned char data[32] = {};
  data[0] = 0xA0;
  data[5] = 0x11;
  data[29] = 0x01;
  data[31] = 0x7F;
  char out[4];
  // The 32 bytes fold into 4 by XOR at position i % 4. data[0] gives byte 0 as A0, data[5] ^
  // data[29] gives byte 1 as 11 ^ 01 = 10, byte 2 stays 00, and data[31] gives byte 3 as 7F.
  UTIL::GetXOR2(data, 32, out);
  EXPECT_EQ(std::string("\xA0\x10\x00\x7F", 4), std::string(out, 4)) << "every group of four folds in";
  char* text = static_cast<char*>(calloc(6, 1));
  std::strcpy(text, "hello");
  // TavroV3_Free sets the pointer to null, and freeing that null pointer again is also expected to
  // be harmless.
  TavroV3_Free("t", reinterpret_cast<void**>(&text), 0);
  EXPECT_EQ(nullptr, text);
  TavroV3_Free("t", reinterpret_cast<void**>(&text), 0);
  char big[4] = {};
  // Room for 3 bytes is too small for this input's UTF-8 form, and the result is -1.
  EXPECT_EQ(-1, UTIL::mbs2utf8(const_cast<char*>("\xC4\xC1\xC5\xD8"), big, 3)) << "does not fit";
  char name[16] = {};
  EXPECT_EQ(0, UTIL::mbs2utf8(const_cast<char*>("\xC7\xD1"), name, 15));
  EXPECT_EQ("한", std::string(name));
}

// Heap blocks freed while armed are searched for a marker, so a test can
// tell whether a copy of a secret went back to the heap unwiped. The
// sanitizer build keeps its own allocator (gcc names it with a macro, clang
// as a feature).
#if defined(__SANITIZE_ADDRESS__)
#define TAVRO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRO_UNDER_ASAN 1
#endif
#endif
#ifndef TAVRO_UNDER_ASAN
#define TAVRO_SCANS_FREED_BLOCKS 1
#endif
// The marker points at the secret's characters only while a call is being checked; the counter
// counts freed blocks that contained it.
std::atomic<const char*> g_freedMarker{nullptr};
std::atomic<int> g_freedWithMarker{0};

#ifdef TAVRO_SCANS_FREED_BLOCKS
void ScanFreed(void* p) {
  const char* marker = g_freedMarker.load();
  if (!p || !marker) return;
  // malloc_usable_size can exceed the size asked for, so stale bytes past the requested size are
  // searched too. Only blocks released through the replaced delete in this file pass through this
  // search.
  if (memmem(p, malloc_usable_size(p), marker, std::strlen(marker))) ++g_freedWithMarker;
}
#endif

// The private key's base64 as the page sent it must not reach the heap's
// free list readable, whichever step fails and whatever the other parts'
// sizes are (a longer part after it used to take its copy's place).
TEST_F(TavroV3, ExportCertWipesItsCopiesOfThePrivateKeyText) {
#ifndef TAVRO_SCANS_FREED_BLOCKS
  GTEST_SKIP() << "the sanitizer's allocator cannot be searched";
#endif
  Peer relay;
  ASSERT_TRUE(StartRelay(relay, {"--script", "/dev/null"})) << relay.Output();
  ASSERT_EQ(0, Init(relay));
  // "KeyMarkerKeyMarker" in base64, too long for a string's inner room;
  // one more character makes a text that does not decode.
  const std::string key = "S2V5TWFya2VyS2V5TWFya2Vy";
  const std::string longCert = B64(certs_[1]);
  const struct {
    const char* what;
    std::string pri, kmcert, kmpri;
  } cases[] = {
      {"the key does not decode", key + "A", "", ""},
      {"the key-management key does not decode", key, longCert, "A"},
      {"the key-management key's own copy", "Yw==", longCert, key + "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The parts are copied into locals because ExportCert takes kmPriKeyB64 by non-const
    // reference.
    std::string pri = c.pri, kmcert = c.kmcert, kmpri = c.kmpri, cert = "Yw==";
    Msg m;
    g_freedWithMarker = 0;
    g_freedMarker = key.c_str();
    int rc = TavroV3_ExportCert("t", cert, pri, kmcert, kmpri, m.text);
    // The marker is cleared before the test's own strings are destroyed, so their normal release
    // is not counted.
    g_freedMarker = nullptr;
    EXPECT_EQ(-1301, rc);
    EXPECT_EQ(0, g_freedWithMarker.load());
  }
  Msg m;
  EXPECT_EQ(0, TavroV3_Finalize("t", m.text));
  relay.Finish();
}

}  // namespace

#ifdef TAVRO_SCANS_FREED_BLOCKS
// These replace the global pair, so malloc and free do match here; gcc at
// -O3 inlines them into callers and takes the free for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
  // malloc(0) may return null, which would look like a failure here, so a zero size asks for one
  // byte. Failure throws bad_alloc, as operator new must.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept {
  // Every delete in this test binary passes the block to ScanFreed before it returns to the heap.
  ScanFreed(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  // Sized delete is replaced too, so blocks the compiler releases with their size are searched as
  // well.
  ScanFreed(p);
  std::free(p);
}
#endif
