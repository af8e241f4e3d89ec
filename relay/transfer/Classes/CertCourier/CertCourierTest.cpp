// The transfer library through its exports against relay/tests/fake_relay.py:
// the PC-to-PC move of version 2 with two contexts, both phone moves of
// version 1, what each wait does with every kind of bad answer, and the
// relay client's Stop arriving on another thread while an operation waits.
// The relay checks every message against the Python encoder and logs it;
// the ErrorMessages the sessions send are held to the Python encoding.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../../tests/RelayTestSupport.h"
#include "CertCourier.h"
#include "CertCourier2.h"
#include "CertNumMaker.h"
#include "../../../client/src/QLToolkitEx.h"
#include "TransferCtx.h"
#include "ToolkitContext.h"
#include "TransferSession.h"

namespace {

using relaytest::Hex;
using relaytest::Peer;
using relaytest::RunLines;
using relaytest::Unhex;

// Gives the exports a writable byte pointer into the string's own buffer, so data passed in stays
// owned by the test.
unsigned char* U(std::string& s) { return reinterpret_cast<unsigned char*>(&s[0]); }
// Copies exactly n bytes, embedded NULs included. A null pointer or a length of 0 or less gives an
// empty string, so an output slot the library left at (nullptr, 0) compares equal to an expected
// empty part.
std::string Str(const unsigned char* p, int n) {
  return p && n > 0 ? std::string(reinterpret_cast<const char*>(p), size_t(n)) : std::string();
}
using relaytest::ReadAll;

// QUELLON_PYTHON is a build definition naming the interpreter that runs the relay and the encoder
// expressions.
std::string Python() { return QUELLON_PYTHON; }

// One Python expression over relay_wire (as w), printed as hex.
std::string PyHex(const std::string& expr) {
  // Runs from relay/tests so that relay_wire imports. The expression must evaluate to bytes, since
  // its .hex() is what gets written. The program sits inside single shell quotes, so expressions
  // use only double quotes.
  std::string cmd = "cd " + relaytest::SourceDir() + "/relay/tests && " + Python() +
                    " -c 'import sys, hashlib, relay_wire as w; sys.stdout.write((" + expr + ").hex())'";
  // A failed command is a non-fatal expectation. The empty string returned then makes the caller's
  // comparison fail too, with the expression named in the message.
  bool ok = false;
  std::vector<std::string> lines = RunLines(cmd, "", &ok);
  EXPECT_TRUE(ok) << expr;
  return lines.empty() ? std::string() : lines[0];
}

// The version 2 ErrorMessage with a CP949 text; the version 1 one with the
// UTF-8 form of the text's Mac OS Roman reading.
std::string V2Error(int code, const std::string& utf8) {
  // The UTF-8 text crosses into Python as hex to avoid quoting. There it is decoded and re-encoded
  // as CP949 before w.error_message wraps it with the code.
  return PyHex("w.error_message(" + std::to_string(code) + ", bytes.fromhex(\"" + Hex(utf8) +
               "\").decode(\"utf-8\").encode(\"cp949\"))");
}
std::string V1Double(int code, const std::string& utf8) {
  // Each CP949 byte from 0x80 up is read as one Mac OS Roman character and written as 2 or 3 UTF-8
  // bytes. That is why this form is longer than the V2Error text for the same string.
  return PyHex("w.v1_error_message(" + std::to_string(code) + ", bytes.fromhex(\"" + Hex(utf8) +
               "\").decode(\"utf-8\").encode(\"cp949\").decode(\"mac_roman\").encode(\"utf-8\"))");
}

// The messages the relay received on a connection, as hex.
std::vector<std::string> Received(const std::string& log, int conn = 1) {
  std::vector<std::string> out;
  std::istringstream in(log);
  // The trailing space in the prefix keeps connection 1 from also matching lines of connection 12
  // ("RECV 12 ...").
  std::string line, prefix = "RECV " + std::to_string(conn) + " ";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

// The ErrorMessages (type 0xFF) among them.
std::vector<std::string> ErrorsReceived(const std::string& log, int conn = 1) {
  std::vector<std::string> out;
  for (const std::string& m : Received(log, conn)) {
    // Hex characters 12 to 15 are bytes 6 and 7, where the message type sits. The length check
    // keeps substr from throwing on a line shorter than 8 bytes.
    if (m.size() >= 16 && m.substr(12, 4) == "00ff") out.push_back(m);
  }
  return out;
}

class CertCourier : public ::testing::Test {
 protected:
  // Runs once for the suite. With no fixtures directory it returns and leaves ready_ false, so
  // every SetUp then fails its assertion instead of running against nothing. The CA variable is
  // set, overwriting any old value, before any context is made.
  static void SetUpTestSuite() {
    if (relaytest::Fixtures().empty()) return;
    setenv("QUELLON_RELAY_CA", (relaytest::Fixtures() + "/ca.pem").c_str(), 1);
    dir_ = relaytest::Fixtures() + "/sender";
    // Creates the sign and km pairs under dir_ once. Every test of the suite, including the
    // injection tests derived from this fixture, reads these same files.
    ready_ = relaytest::MakeUserCertificates(dir_);
  }

  void SetUp() override {
    ASSERT_TRUE(ready_) << "the relay fixtures or the sender's certificates could not be made";
    // Order matters: index 0 is the signing pair and index 1 the key-management pair, in both
    // certs_ and keys_.
    for (const char* n : {"sign", "km"}) {
      certs_.push_back(ReadAll(dir_ + "/" + n + ".der"));
      keys_.push_back(ReadAll(dir_ + "/" + n + ".key"));
    }
#ifdef QUELLON_TEST_HOOKS
    // Each test starts with a 60-second wait, so an operation that is never woken shows up as a
    // slow failure rather than a hang. Tests that want a shorter wait set it after this.
    transfertest::hooks().waitSeconds = 60;
#endif
  }
  void TearDown() override {
#ifdef QUELLON_TEST_HOOKS
    // Resetting every hook to its default keeps a shortened wait or a wipe callback from one test
    // out of the next.
    transfertest::hooks() = {};
#endif
  }

  bool StartRelay(Peer& relay, std::vector<std::string> extra) {
    // Extra arguments go after the fixed certificate and key options. Start returns once the relay
    // prints its PORT line, and Port() reads the port from it.
    std::vector<std::string> argv = {Python(), relaytest::SourceDir() + "/relay/tests/fake_relay.py", "--cert",
                                     relaytest::Fixtures() + "/relay.pem", "--key",
                                     relaytest::Fixtures() + "/leaf.key"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return relay.Start(argv, "PORT ");
  }

  // A relay that plays `script` on the first connection.
  bool StartScripted(Peer& relay, const std::string& script) {
    // The counter gives each scripted relay of a test its own file, so a later row cannot
    // overwrite a script an earlier relay might still read. The temporary ofstream is flushed and
    // closed at the end of its statement, before the relay starts.
    std::string path = relaytest::Fixtures() + "/script" + std::to_string(++scripts_);
    std::ofstream(path) << script;
    return StartRelay(relay, {"--script", path});
  }

  _Transfer_Ctx* Connect(const Peer& relay) {
    _Transfer_Ctx* ctx = nullptr;
    // Always protocol version 2 in mode 2. On failure the expectation fails and nullptr comes
    // back, which callers stop on with ASSERT_NE.
    EXPECT_EQ(0, QLT_TRANS_V2_Init(&ctx, "127.0.0.1", relay.Port(), "relay-app", "app-key", 2, nullptr));
    return ctx;
  }

  // The sender info signed as the sender's page does it.
  std::string Sign(const std::string& info) {
    std::string in = dir_ + "/info.bin", out = dir_ + "/info.p7";
    std::ofstream(in, std::ios::binary) << info;
    // -nodetach keeps the sender info inside the DER CMS structure, and -binary signs the bytes
    // unchanged. The output file is read back whole.
    std::string cmd = "openssl cms -sign -binary -nodetach -outform DER -md sha256 -in " + in + " -signer " + dir_ +
                      "/sign.crt -inkey " + dir_ + "/sign.pem -out " + out + " 2>&1";
    EXPECT_EQ(0, std::system(cmd.c_str()));
    return ReadAll(out);
  }

  // hex(PBKDF2-HMAC-SHA1(info, prefix, 512, 4)), by Python.
  std::string PeerPassword(const std::string& info, const std::string& number) {
    // The info is the PBKDF2 input and the number's first 8 characters are the salt. The 4-byte
    // result is hex-encoded twice: once in Python by .hex().encode(), once by PyHex. Unhex then
    // yields 8 ASCII hex characters, the length the PC-to-PC case asserts.
    return Unhex(PyHex("hashlib.pbkdf2_hmac(\"sha1\", bytes.fromhex(\"" + Hex(info) + "\"), b\"" +
                       number.substr(0, 8) + "\", 512, 4).hex().encode()"));
  }

  // The certificates openssl finds in a PFX under `password` (DER), empty
  // when it does not open.
  std::vector<std::string> OpensslCerts(const std::string& pfx, const std::string& password) {
    std::string path = dir_ + "/wire.p12";
    std::ofstream(path, std::ios::binary) << pfx;
    // -legacy lets OpenSSL 3 open older PFX ciphers. A wrong password makes pkcs12 print nothing,
    // so x509 reads nothing and the result is empty. x509 converts only the first certificate it
    // reads, so at most one comes back.
    std::string cmd = "openssl pkcs12 -legacy -nokeys -in " + path + " -passin pass:" + password +
                      " 2>/dev/null | openssl x509 -outform DER 2>/dev/null | od -An -v -tx1 | tr -d \" \\n\"";
    std::vector<std::string> out;
    bool ok = false;
    // The ok flag is not checked; an empty result already stands for a PFX that did not open.
    for (const std::string& hex : RunLines(cmd, "", &ok)) {
      if (!hex.empty()) out.push_back(Unhex(hex));
    }
    return out;
  }

  // Static because the certificates are made once for the whole suite in SetUpTestSuite.
  static std::string dir_;
  static bool ready_;
  // Starts at 0 for each test, since gtest makes a fresh fixture object per test.
  int scripts_ = 0;
  std::vector<std::string> certs_, keys_;
};
std::string CertCourier::dir_;
bool CertCourier::ready_ = false;

// The four out-parameters of an ImportCert, in order: signing certificate, signing key, km
// certificate, km key. The destructor calls QLT_TRANS_V2_Free on every slot, set or not, when the
// holder leaves scope.
struct Parts {
  unsigned char* p[4] = {};
  int n[4] = {};
  ~Parts() {
    for (auto& b : p) QLT_TRANS_V2_Free(reinterpret_cast<void**>(&b));
  }
  std::string operator[](int i) const { return Str(p[i], n[i]); }
};

TEST_F(CertCourier, PcToPcMovesTheCertificateAndKeyFilesByteForByte) {
  struct Case {
    bool km;
    std::string receiverInfo;
  };
  // A 40-character machine info as the relay client makes it, and a longer
  // one that the password takes whole on both sides.
  const Case cases[] = {{false, "0123456789ABCDEF0123456789ABCDEF01234567"}, {true, std::string(255, 'm')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.km ? "with the key-management pair" : "signing pair only");
    Peer relay;
    // Two connections, one per context. The sender connects first, so the relay logs it as
    // connection 1 and the receiver as 2.
    ASSERT_TRUE(StartRelay(relay, {"--connections", "2"})) << relay.Output();
    _Transfer_Ctx* sender = Connect(relay);
    _Transfer_Ctx* receiver = Connect(relay);
    ASSERT_TRUE(sender && receiver);

    // Room for the 8-character prefix Ex1 writes and the 13 characters after Ex2: the prefix, the
    // relay's 4-character code and a final check character.
    char number[16] = {};
    unsigned char* info = nullptr;
    int infoLen = 0;
    char senderInfo[] = "FEDCBA9876543210FEDCBA9876543210FEDCBA98";
    ASSERT_EQ(0, QLT_TRANS_V2_GenerateCertNumEx1(sender, 64, senderInfo, number, &info, &infoLen, nullptr));
    EXPECT_EQ(8u, strlen(number));
    // The info buffer is released right after signing, before the relay is involved again.
    std::string signedInfo = Sign(Str(info, infoLen));
    QLT_TRANS_V2_Free(reinterpret_cast<void**>(&info));
    ASSERT_EQ(0, QLT_TRANS_V2_GenerateCertNumEx2(sender, U(signedInfo), int(signedInfo.size()), number, nullptr));
    ASSERT_EQ(13u, strlen(number));
    // K7QZ is the code the fake relay hands out when no --code is given, as the one-shot test's
    // Q9X2 shows by contrast.
    EXPECT_EQ("K7QZ", std::string(number + 8, 4));
    EXPECT_EQ(0, CCertNumMaker::ChecKVerificationNum(number));

    std::string receiverInfo = c.receiverInfo;
    char login[] = "user";
    // The receiver sends the whole machine info (40 or 255 characters), login, flag 64, the
    // 13-character number and machine type 3. The sender's next wait then sees that info
    // unchanged, with transType 0x20 and the relay's device name.
    ASSERT_EQ(0, QLT_TRANS_V2_SendReceiverInfo(receiver, &receiverInfo[0], login, 64, number, 3, nullptr));
    int transType = 0, os = 0;
    char device[256] = {}, name[256] = {};
    ASSERT_EQ(0, QLT_TRANS_V2_IsReceiverConnected(sender, &transType, device, name, &os, nullptr));
    EXPECT_EQ(0x20, transType);
    EXPECT_EQ(receiverInfo, std::string(device));
    EXPECT_EQ("receiver-pc", std::string(name));

    Parts got;
    int imported = 1;
    // Import runs on its own thread because both sides block. The import waits for the
    // TransferCert the export sends, and the export waits for the receiver's confirmation. Run in
    // sequence on one thread, the first call would only end by timeout.
    std::thread importer([&] {
      imported = QLT_TRANS_V2_ImportCert(receiver, &got.p[0], &got.n[0], &got.p[1], &got.n[1], &got.p[2], &got.n[2],
                                         &got.p[3], &got.n[3], nullptr);
    });
    // Without the km pair the km arguments are null with length 0, and the receiver's slots 2 and
    // 3 come back empty.
    int exported = QLT_TRANS_V2_ExportCert(sender, 440, U(certs_[0]), int(certs_[0].size()), U(keys_[0]),
                                           int(keys_[0].size()), c.km ? U(certs_[1]) : nullptr,
                                           c.km ? int(certs_[1].size()) : 0, c.km ? U(keys_[1]) : nullptr,
                                           c.km ? int(keys_[1].size()) : 0, nullptr);
    importer.join();
    EXPECT_EQ(0, exported);
    EXPECT_EQ(0, imported);
    EXPECT_EQ(certs_[0], got[0]);
    EXPECT_EQ(keys_[0], got[1]);
    EXPECT_EQ(c.km ? certs_[1] : std::string(), got[2]);
    EXPECT_EQ(c.km ? keys_[1] : std::string(), got[3]);
    EXPECT_EQ(0, QLT_TRANS_V2_Finalize(&sender));
    EXPECT_EQ(0, QLT_TRANS_V2_Finalize(&receiver));
    // Finalize also nulls the caller's pointer.
    EXPECT_EQ(nullptr, sender);
    // Finish returns the relay's log once it has ended. "CHECK n BAD" marks a message from
    // connection n that did not match the encoder.
    const std::string& log = relay.Finish();
    EXPECT_EQ(std::string::npos, log.find("CHECK 1 BAD")) << log;
    EXPECT_EQ(std::string::npos, log.find("CHECK 2 BAD")) << log;
    EXPECT_EQ(2, relaytest::Lines(log, "END ")) << log;
    // Whichever close the relay saw first, it told the other peer.
    const std::string gone = PyHex("w.error_message(-1107, b\"peer disconnected\")");
    EXPECT_LE(1, relaytest::Lines(log, "PEER-GONE ")) << log;
    // The two Finalize calls are sequential, but the relay may notice either close first, so only
    // one of the two SENDs is required.
    EXPECT_LE(1, relaytest::Lines(log, "SEND 1 " + gone) + relaytest::Lines(log, "SEND 2 " + gone)) << log;

    // The PFX on the wire opens under the password of the receiver's
    // machine info and the number's prefix; the confirmation came back.
    std::string pfx;
    // Type 0x0050 is the TransferCert. Its PFX is everything from hex offset 30, byte 15, on. If
    // several went out, the last one wins.
    for (const std::string& m : Received(log, 1)) {
      if (m.substr(12, 4) == "0050") pfx = Unhex(m.substr(30));
    }
    ASSERT_FALSE(pfx.empty()) << log;
    // Both sides derive the same 8-character password from the receiver's machine info taken
    // whole, even at 255 characters, and the number's first 8 characters.
    std::string password = PeerPassword(receiverInfo, number);
    ASSERT_EQ(8u, password.size());
    std::vector<std::string> onWire = OpensslCerts(pfx, password);
    ASSERT_FALSE(onWire.empty());
    EXPECT_EQ(certs_[0], onWire[0]);
    // The receiver's only ErrorMessage is the code-0 one, which ends the sender's export as
    // success.
    EXPECT_EQ(std::vector<std::string>{PyHex("w.error_message(0)")}, ErrorsReceived(log, 2));
  }
}

// The one-shot number signs the sender info itself (RSA with SHA-1, content
// included); the relay reads it back with openssl.
TEST_F(CertCourier, OneShotNumberSignsTheSenderInfoItself) {
  Peer relay;
  // The relay hands out Q9X2, so the code checked at characters 8 to 11 comes from the relay and
  // not from a default.
  ASSERT_TRUE(StartRelay(relay, {"--code", "Q9X2"})) << relay.Output();
  _Transfer_Ctx* ctx = Connect(relay);
  ASSERT_NE(nullptr, ctx);
  std::string password = "keypw";
  char machine[] = "FEDCBA9876543210FEDCBA9876543210FEDCBA98";
  char number[16] = {};
  // One call covers what Ex1, the external signature and Ex2 do in the PC-to-PC case, using the
  // given password, signing certificate and key.
  ASSERT_EQ(0, QLT_TRANS_V2_GenerateCertNum(ctx, 64, machine, U(password), int(password.size()), U(certs_[0]),
                                            int(certs_[0].size()), U(keys_[0]), int(keys_[0].size()), number,
                                            nullptr));
  EXPECT_EQ(13u, strlen(number));
  EXPECT_EQ("Q9X2", std::string(number + 8, 4));
  EXPECT_EQ(0, CCertNumMaker::ChecKVerificationNum(number));
  EXPECT_EQ(0, QLT_TRANS_V2_Finalize(&ctx));
  const std::string& log = relay.Finish();
  // The pairing is logged on connection 1 under the appId given to Init.
  EXPECT_EQ(1, relaytest::Lines(log, "PAIR-OPEN 1 app relay-app")) << log;
  EXPECT_EQ(std::string::npos, log.find("BAD")) << log;
}

TEST_F(CertCourier, PcToPhoneSendsAPfxThePhoneOpensUnderItsPassword) {
  const std::string number = "4711081512AB";
  const std::string deviceInfo = std::string("phone-") + std::string(194, 'p');  // 200 characters
  Peer relay;
  // Kind -1 comes back unchanged. Without --phone-direction the relay answers direction 1, where
  // the next test's --phone-direction 2 gives 2.
  ASSERT_TRUE(StartRelay(relay, {"--phone-number", number, "--phone-device-info", deviceInfo, "--phone-kind", "-1"}))
      << relay.Output();
  _Transfer_Ctx* ctx = Connect(relay);
  ASSERT_NE(nullptr, ctx);
  char* text = nullptr;
  char* dev = nullptr;
  int kind = 0, direction = 0;
  // The typed number is the twelve characters the relay holds plus a thirteenth.
  std::string typed = number + "7";
  ASSERT_EQ(0, QLT_TRANS_IsSmartPhoneConnected(ctx, &typed[0], &text, &dev, &kind, &direction, nullptr));
  EXPECT_EQ("phone", std::string(text ? text : ""));
  EXPECT_EQ(deviceInfo, std::string(dev ? dev : ""));
  EXPECT_EQ(-1, kind);
  EXPECT_EQ(1, direction);
  // QLT_TRANS_Free nulls the pointer it is given; the check on dev confirms it.
  QLT_TRANS_Free(reinterpret_cast<void**>(&text));
  QLT_TRANS_Free(reinterpret_cast<void**>(&dev));
  EXPECT_EQ(nullptr, dev);
  // Both pairs go to the phone in one PFX. The relay logs the password that opened it, which must
  // equal PBKDF2 over the 200-character device info and the number's prefix.
  EXPECT_EQ(0, QLT_TRANS_ExportCert(ctx, 440, U(certs_[0]), int(certs_[0].size()), U(keys_[0]),
                                    int(keys_[0].size()), U(certs_[1]), int(certs_[1].size()), U(keys_[1]),
                                    int(keys_[1].size()), nullptr));
  EXPECT_EQ(0, QLT_TRANS_V2_Finalize(&ctx));
  const std::string& log = relay.Finish();
  EXPECT_EQ(std::string::npos, log.find("BAD")) << log;
  EXPECT_EQ(1, relaytest::Lines(log, "PHONE-PFX-OPENED 1 " + PeerPassword(deviceInfo, number))) << log;
  // A TLS close-notify shows that Finalize shut the session down in order, not by dropping the
  // socket.
  EXPECT_EQ(1, relaytest::Lines(log, "END 1 close-notify")) << log;
}

TEST_F(CertCourier, PhoneToPcOpensThePhonesPfx) {
  const std::string number = "1234567890QZ";
  const std::string deviceInfo = "SM-G991N/13/0123456789abcdef";
  // The phone packs the PFX as the relay client's wrapper does.
  char* pw = nullptr;
  int pwLen = 0;
  // The phone's password comes from the relay client's own wrapper. The PFX below holds only the
  // signing pair, and QLTEX::Free takes the length of what it releases.
  ASSERT_EQ(0, QLTEX::GetPassword(deviceInfo.c_str(), number.c_str(), &pw, &pwLen));
  unsigned char* pfx = nullptr;
  int pfxLen = 0;
  ASSERT_EQ(0, QLTEX::MakePFX(reinterpret_cast<unsigned char*>(pw), pwLen, U(certs_[0]), int(certs_[0].size()),
                              U(keys_[0]), int(keys_[0].size()), nullptr, 0, nullptr, 0, &pfx, &pfxLen));
  QLTEX::Free(reinterpret_cast<void**>(&pw), pwLen);
  std::string pfxPath = dir_ + "/phone.p12";
  std::ofstream(pfxPath, std::ios::binary) << Str(pfx, pfxLen);
  QLTEX::Free(reinterpret_cast<void**>(&pfx), pfxLen);

  Peer relay;
  ASSERT_TRUE(StartRelay(relay, {"--phone-number", number, "--phone-device-info", deviceInfo, "--phone-direction",
                                 "2", "--phone-pfx", pfxPath}))
      << relay.Output();
  _Transfer_Ctx* ctx = Connect(relay);
  ASSERT_NE(nullptr, ctx);
  std::string typed = number + "0";
  int kind = 0, direction = 0;
  // Text and device outputs may be null when the caller does not want them.
  ASSERT_EQ(0, QLT_TRANS_IsSmartPhoneConnected(ctx, &typed[0], nullptr, nullptr, &kind, &direction, nullptr));
  EXPECT_EQ(2, direction);
  Parts got;
  ASSERT_EQ(0, QLT_TRANS_ImportCert(ctx, &got.p[0], &got.n[0], &got.p[1], &got.n[1], &got.p[2], &got.n[2], &got.p[3],
                                    &got.n[3], nullptr));
  EXPECT_EQ(certs_[0], got[0]);
  EXPECT_EQ(keys_[0], got[1]);
  // No km certificate was packed, so its slot comes back empty.
  EXPECT_EQ(0, got.n[2]);
  EXPECT_EQ(0, QLT_TRANS_V2_Finalize(&ctx));
  const std::string& log = relay.Finish();
  EXPECT_EQ(std::string::npos, log.find("BAD")) << log;
  // The relay logs that the PC confirmed receipt on connection 1.
  EXPECT_EQ(1, relaytest::Lines(log, "PHONE-CONFIRMED 1 1")) << log;
}

}  // namespace

namespace {

// The texts the sessions send, as the system writes them.
const std::string kBadMessage = "잘못된 MessageType이나 잘못된 데이터가 전달되었습니다.";
const std::string kBadTransType = "잘못된 TransType이나 잘못된 데이터가 전달되었습니다.";
const std::string kPfxParse = "PFX 파일 parsing에 실패했습니다.";
const std::string kConfirmFirst = "인증서가 전송되지 않은 상태에서 confirm이 전송됐습니다.";
// The CR LF is part of the text on the wire.
const std::string kAbnormal = "비정상 종료되었습니다.\r\n";

// A number whose check digit holds.
std::string Number() {
  // The prefix carries K7QZ at characters 8 to 11, and the appended check character makes the
  // 13-character number pass the check SendReceiverInfo applies. Changing that character draws
  // -1052 in the argument test.
  std::string n = "12345678K7QZ";
  return n + CCertNumMaker::GetVerificationNum(n.c_str());
}

// Each operation with what it waits for; `expects` when it sends a message
// before its wait.
struct Op {
  const char* name;
  bool expects;
  std::function<int(_Transfer_Ctx*)> run;
};

int ImportV2(_Transfer_Ctx* ctx) {
  Parts got;
  int rc = QLT_TRANS_V2_ImportCert(ctx, &got.p[0], &got.n[0], &got.p[1], &got.n[1], &got.p[2], &got.n[2], &got.p[3],
                                   &got.n[3], nullptr);
  // Runs only on failure: every slot must still be null, so a failing import hands nothing to
  // free.
  for (int i = 0; i < 4 && rc != 0; ++i) EXPECT_EQ(nullptr, got.p[i]) << "no part is handed out on failure";
  return rc;
}

int ImportV1(_Transfer_Ctx* ctx) {
  Parts got;
  int rc = QLT_TRANS_ImportCert(ctx, &got.p[0], &got.n[0], &got.p[1], &got.n[1], &got.p[2], &got.n[2], &got.p[3],
                                &got.n[3], nullptr);
  for (int i = 0; i < 4 && rc != 0; ++i) EXPECT_EQ(nullptr, got.p[i]) << "no part is handed out on failure";
  return rc;
}

// What the earlier steps of a move leave in the context.
void Prepared(_Transfer_Ctx* ctx) {
  // Writes the context's fields directly in place of the earlier steps. Export needs a receiver
  // machine info to derive the password; without one the argument test gets -1030.
  strcpy(ctx->receiverMachineInfo, "0123456789ABCDEF0123456789ABCDEF01234567");
  strcpy(ctx->deviceInfo, "SM-G991N/13/0123456789abcdef");
  strcpy(ctx->certNum, Number().c_str());
}

const Op kEx2 = {"GenerateCertNumEx2", true, [](_Transfer_Ctx* ctx) {
                   // The six bytes are not a real signature. The rows only need the message sent
                   // and the relay's answer read.
                   unsigned char signedInfo[] = "signed";
                   char number[16] = "12345678";
                   return QLT_TRANS_V2_GenerateCertNumEx2(ctx, signedInfo, 6, number, nullptr);
                 }};
const Op kReceiverConnected = {"IsReceiverConnected", false, [](_Transfer_Ctx* ctx) {
                                 // Only waits; it sends nothing first, hence expects false.
                                 int type = 0, os = 0;
                                 char info[256] = {}, name[256] = {};
                                 return QLT_TRANS_V2_IsReceiverConnected(ctx, &type, info, name, &os, nullptr);
                               }};
const Op kExportV2 = {"ExportCert", true, [](_Transfer_Ctx* ctx) {
                        Prepared(ctx);
                        std::string cert = "cert", key = "key";
                        return QLT_TRANS_V2_ExportCert(ctx, 440, U(cert), 4, U(key), 3, nullptr, 0, nullptr, 0,
                                                       nullptr);
                      }};
const Op kReceiverInfo = {"SendReceiverInfo", true, [](_Transfer_Ctx* ctx) {
                            std::string number = Number();
                            // A 40-character machine info and a number whose check character
                            // holds, so the operation gets past its argument checks and sends.
                            char info[] = "0123456789ABCDEF0123456789ABCDEF01234567", login[] = "user";
                            return QLT_TRANS_V2_SendReceiverInfo(ctx, info, login, 64, &number[0], 3, nullptr);
                          }};
const Op kImportV2 = {"ImportCert", false, [](_Transfer_Ctx* ctx) {
                        Prepared(ctx);
                        return ImportV2(ctx);
                      }};
const Op kPhone = {"IsSmartPhoneConnected", true, [](_Transfer_Ctx* ctx) {
                     std::string number = Number();
                     char *text = nullptr, *dev = nullptr;
                     int kind = 0, direction = 0;
                     // On failure neither output may be set. Both are freed in either case, so a
                     // success leaks nothing either.
                     int rc = QLT_TRANS_IsSmartPhoneConnected(ctx, &number[0], &text, &dev, &kind, &direction, nullptr);
                     if (rc != 0) {
                       EXPECT_TRUE(!text && !dev);
                     }
                     QLT_TRANS_Free(reinterpret_cast<void**>(&text));
                     QLT_TRANS_Free(reinterpret_cast<void**>(&dev));
                     return rc;
                   }};
const Op kExportV1 = {"v1 ExportCert", true, [](_Transfer_Ctx* ctx) {
                        Prepared(ctx);
                        std::string cert = "cert", key = "key";
                        return QLT_TRANS_ExportCert(ctx, 440, U(cert), 4, U(key), 3, nullptr, 0, nullptr, 0, nullptr);
                      }};
const Op kImportV1 = {"v1 ImportCert", false, [](_Transfer_Ctx* ctx) {
                        Prepared(ctx);
                        return ImportV1(ctx);
                      }};
const Op kNumberV1 = {"v1 GenerateCertNum", true, [](_Transfer_Ctx* ctx) {
                        char number[16] = {};
                        // Version 1 number request with a short device name, which stays under the
                        // length that draws -1060 in the argument test.
                        return QLT_TRANS_GenerateCertNum(ctx, 1, 2, "SM-G991N", number, nullptr);
                      }};
const Op kPcConnected = {"v1 IsPCconnected", false,
                         [](_Transfer_Ctx* ctx) { return QLT_TRANS_IsPCconnected(ctx, nullptr); }};

struct Row {
  // Each row plays on a fresh relay and context, so rows cannot affect each other.
  Op op;
  std::string answer;  // a relay_wire expression; empty: silence
  // The return code expected from the operation.
  int rc;
  std::vector<std::string> errors;  // the ErrorMessages the session sends, as hex
  bool cut = false;                 // half the answer's record, then close
};

class CertCourierInjection : public CertCourier {
 protected:
  // The script is an optional "expect" line, then "send" or "cut" with the answer's bytes. An
  // empty answer leaves the relay silent. The ErrorMessages the session sent must match the row's
  // list exactly, in order and count.
  void Play(const Row& row) {
    SCOPED_TRACE(std::string(row.op.name) + " <- " + row.answer);
    std::string script = row.op.expects ? "expect\n" : "";
    if (!row.answer.empty()) script += (row.cut ? "cut " : "send ") + PyHex(row.answer) + "\n";
    Peer relay;
    ASSERT_TRUE(StartScripted(relay, script)) << relay.Output();
    _Transfer_Ctx* ctx = Connect(relay);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(row.rc, row.op.run(ctx));
    EXPECT_EQ(0, QLT_TRANS_V2_Finalize(&ctx));
    const std::string& log = relay.Finish();
    EXPECT_EQ(std::string::npos, log.find("CHECK 1 BAD")) << log;
    EXPECT_EQ(row.errors, ErrorsReceived(log)) << log;
  }
};

TEST_F(CertCourierInjection, RelayAndPeerCodesArePassedOn) {
  // A negative code from the relay or the peer comes back as the operation's own return code, and
  // the session sends no ErrorMessage in answer.
  const Row rows[] = {
      {kEx2, "w.error_message(-1082, b\"busy\")", -1082, {}},
      {kReceiverConnected, "w.error_message(-1107, b\"gone\")", -1107, {}},
      {kExportV2, "w.error_message(-1100, b\"x\")", -1100, {}},
      {kReceiverInfo, "w.error_message(-1114, b\"x\")", -1114, {}},
      {kImportV2, "w.error_message(-1020, b\"x\")", -1020, {}},
      {kPhone, "w.v1_error_message(-1090, b\"x\")", -1090, {}},
      {kExportV1, "w.v1_error_message(-1095, b\"x\")", -1095, {}},
      {kImportV1, "w.v1_error_message(-1020, b\"x\")", -1020, {}},
      {kNumberV1, "w.v1_error_message(-1088, b\"x\")", -1088, {}},
      // The confirmation ends the export; anywhere else a code of 0 or more
      // would read as success.
      {kExportV2, "w.error_message(0)", 0, {}},
      {kEx2, "w.error_message(0)", -1051, {}},
      {kImportV2, "w.v2_message(0xFF, w.v2_element(0x10, b\"\\x00\\x00\\x00\\x05\"))", -1051, {}},
      {kPhone, "w.v1_error_message(0, b\"\")", -1051, {}},
  };
  for (const Row& row : rows) Play(row);
}

TEST_F(CertCourierInjection, ErrorMessagesTooShortForACodeGiveMinus1053AtEveryWait) {
  // The full version 2 element is 9 bytes and the version 1 body 4. Each slice below ends before
  // the code is complete, and every wait reports -1053.
  for (const Op& op : {kEx2, kReceiverConnected, kExportV2, kReceiverInfo, kImportV2}) {
    for (int n : {1, 4, 8}) {
      Play({op, "w.v2_message(0xFF, bytes.fromhex(\"1000000004fffffbec\")[:" + std::to_string(n) + "])", -1053, {}});
    }
  }
  for (const Op& op : {kPhone, kExportV1, kImportV1, kNumberV1}) {
    for (int n : {1, 3}) {
      Play({op, "w.v1_message(0xFF, bytes.fromhex(\"fffffbec\")[:" + std::to_string(n) + "])", -1053, {}});
    }
  }
}

TEST_F(CertCourierInjection, UnexpectedAnswers) {
  // Unrecognised types or malformed content during a transfer are reported to the relay with these
  // texts under -1051.
  const std::string badMessage = V2Error(-1051, kBadMessage);
  const std::string badTransType = V2Error(-1051, kBadTransType);
  // Before a transfer, an answer of a type the wait does not take gives -1050 and sends nothing.
  // During an export or import it gives -1051 and a bad-message report. A status with the wrong
  // transfer type or no machine info draws the TransType text. A PFX that does not parse gives
  // -1031, and a record cut short ends as -1011 with no report.
  const Row rows[] = {
      {kEx2, "w.session_status(0x10)", -1050, {}},
      {kEx2, "w.relay_auth_code(b\"AB\\x00D\")", -1051, {}},
      {kReceiverConnected, "w.relay_auth_code(b\"ABCD\")", -1050, {}},
      {kReceiverInfo, "w.transfer_cert(b\"x\")", -1050, {}},
      {kExportV2, "w.session_status(0x10)", -1051, {badMessage}},
      {kImportV2, "w.relay_auth_code(b\"ABCD\")", -1051, {badMessage}},
      {kReceiverInfo, "w.session_status(0x20, b\"info\", b\"pc\", 0x20)", -1051, {badTransType}},
      // The sender is told the receiver joined without its machine info.
      {kReceiverConnected, "w.session_status(0x10)", -1051, {badTransType}},
      {kReceiverConnected, "w.session_status(0x20, b\"\", b\"pc\", 0x20)", -1051, {badTransType}},
      // TransferCert bodies without one byte of PFX.
      {kImportV2, "w.v2_message(0x50, b\"\\x10\\x00\\x00\")", -1051, {badMessage}},
      {kImportV2, "w.v2_message(0x50, b\"\\x10\\x00\\x00\\x00\\x00\")", -1051, {badMessage}},
      {kImportV2, "w.transfer_cert(bytes.fromhex(\"3003020103\"))", -1031, {V2Error(-1031, kPfxParse)}},
      {kImportV2, "w.transfer_cert(b\"x\" * 600)", -1011, {}, true},
      {kImportV1, "w.confirm(1)", -1051, {V1Double(-1051, kConfirmFirst)}},
      {kImportV1, "w.send_certificate(bytes.fromhex(\"3003020103\"))", -1031, {V1Double(-1031, kPfxParse)}},
      {kImportV1, "w.check_pc_device(1)", -1051, {V1Double(-1051, kBadMessage)}},
      {kExportV1, "w.check_pc_device(1)", -1051, {V1Double(-1051, kBadMessage)}},
      {kExportV1, "w.confirm(0)", 0, {}},
      {kPhone, "w.confirm(1)", -1050, {}},
      {kPhone, "w.v1_message(0x60, bytes.fromhex(\"0200054142\"))", -1010, {}},
      // Device info is the password's input: 255 characters whole, more refused.
      {kPhone, "w.rep_mobile_info(b\"d\" * 255, 1)", 0, {}},
      {kPhone, "w.rep_mobile_info(b\"d\" * 256, 1)", -1060, {}},
      {kNumberV1, "w.v1_relay_auth_code(b\"AB\")", -1051, {}},
      {kNumberV1, "w.confirm(1)", -1050, {}},
      {kPcConnected, "w.check_pc_device(0)", -1049, {}},
      {kPcConnected, "w.check_pc_device(1)", 0, {}},
  };
  for (const Row& row : rows) Play(row);
}

#ifdef QUELLON_TEST_HOOKS
TEST_F(CertCourierInjection, SilenceEndsTheWaitWithMinus1008) {
  // Two seconds instead of the fixture's 60, so each silent relay ends the wait quickly with
  // -1008.
  transfertest::hooks().waitSeconds = 2;
  Play({kImportV2, "", -1008, {}});
  Play({kPhone, "", -1008, {}});
}
#endif

TEST_F(CertCourierInjection, ArgumentsRefusedBeforeAnythingIsSent) {
  Peer relay;
  ASSERT_TRUE(StartScripted(relay, "")) << relay.Output();
  _Transfer_Ctx* ctx = Connect(relay);
  ASSERT_NE(nullptr, ctx);
  std::string number = Number();
  // 256 characters, one more than the 255 the PC-to-PC case passes whole.
  std::string longInfo(256, 'm');
  char login[] = "user";
  EXPECT_EQ(-1051, QLT_TRANS_V2_SendReceiverInfo(ctx, &longInfo[0], login, 64, &number[0], 3, nullptr));
  // Index 12 is the check character. Adding one, with 9 wrapping to 0, always gives a different
  // character, so only the check fails.
  number[12] = number[12] == '9' ? '0' : char(number[12] + 1);
  char info[] = "0123456789ABCDEF0123456789ABCDEF01234567";
  EXPECT_EQ(-1052, QLT_TRANS_V2_SendReceiverInfo(ctx, info, login, 64, &number[0], 3, nullptr));
  char prefix[16] = {};
  unsigned char* senderInfo = nullptr;
  int senderInfoLen = 0;
  EXPECT_EQ(-1051, QLT_TRANS_V2_GenerateCertNumEx1(ctx, 64, &longInfo[0], prefix, &senderInfo, &senderInfoLen,
                                                   nullptr));
  EXPECT_EQ(-1060, QLT_TRANS_GenerateCertNum(ctx, 1, 2, longInfo.c_str(), prefix, nullptr));
  // No receiver told its machine info: there is no password to pack under.
  std::string cert = "cert", key = "key";
  // Refused with -1030, yet the session still sends the -1032 ErrorMessage that is first in the
  // log below.
  EXPECT_EQ(-1030, QLT_TRANS_V2_ExportCert(ctx, 440, U(cert), 4, U(key), 3, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(0, QLT_TRANS_V2_AbnormalError(ctx));
  EXPECT_EQ(0, QLT_TRANS_V2_Finalize(&ctx));
  // The first Finalize nulled ctx, so the second meets a null context and returns -1007, as
  // AbnormalError does on nullptr.
  EXPECT_EQ(-1007, QLT_TRANS_V2_Finalize(&ctx));
  EXPECT_EQ(-1007, QLT_TRANS_V2_AbnormalError(nullptr));
  const std::string& log = relay.Finish();
  // Only these two reached the relay: the refusals before them sent nothing.
  EXPECT_EQ((std::vector<std::string>{PyHex("w.error_message(-1032, \"PFX 생성에 실패했습니다.\".encode(\"cp949\"))"),
                                      V2Error(-1020, kAbnormal)}),
            ErrorsReceived(log))
      << log;
}

// The password and signing operations no flow uses: their wrappers lack the
// password and answer -1061; the session reports the failure to the phone.
TEST_F(CertCourierInjection, PasswordAndSigningOperationsReportTheirFailure) {
  Peer relay;
  // No expect line, so the relay sends the SendCertificate at once and it waits for whichever call
  // reads it.
  ASSERT_TRUE(StartScripted(relay, "send " + PyHex("w.send_certificate(b\"pfx\")") + "\n")) << relay.Output();
  _Transfer_Ctx* ctx = Connect(relay);
  ASSERT_NE(nullptr, ctx);
  std::string data = "data";
  unsigned char* out = nullptr;
  int outLen = 0;
  // None of the three calls hands out a buffer, so out stays null throughout.
  EXPECT_EQ(-1062, QLT_TRANS_Password_GenOut(ctx, U(data), 4, U(data), 4, &out, &outLen, nullptr));
  EXPECT_EQ(-1061, QLT_TRANS_VeriSign_SignedData(ctx, U(data), 4, U(data), 4, U(data), 4, U(data), 4, U(data), 4, &out,
                                                 &outLen, nullptr));
  Parts got;
  EXPECT_EQ(-1061, QLT_TRANS_VeriSign_ImportCert(ctx, U(data), 4, U(data), 4, &got.p[0], &got.n[0], &got.p[1],
                                                 &got.n[1], &got.p[2], &got.n[2], &got.p[3], &got.n[3], nullptr));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0, QLT_TRANS_Finalize(&ctx));
  const std::string& log = relay.Finish();
  EXPECT_EQ((std::vector<std::string>{V1Double(-1062, "비밀번호 생성에 실패했습니다."),
                                      V1Double(-1062, "전자서명 생성에 실패했습니다."), V1Double(-1031, kPfxParse)}),
            ErrorsReceived(log))
      << log;
}

#ifdef QUELLON_TEST_HOOKS
// Every access to wiped holds wipedLock.
std::mutex wipedLock;
std::vector<std::pair<size_t, bool>> wiped;  // length, all zero

// Records the length of each released buffer and whether every byte was zero when the hook saw it.
void OnWiped(const unsigned char* data, size_t n) {
  bool zero = true;
  for (size_t i = 0; i < n; ++i) zero = zero && data[i] == 0;
  std::lock_guard<std::mutex> hold(wipedLock);
  wiped.emplace_back(n, zero);
}

// Counts the released buffers of exactly n bytes.
size_t WipedOf(size_t n) {
  std::lock_guard<std::mutex> hold(wipedLock);
  size_t k = 0;
  for (const auto& w : wiped) k += w.first == n;
  return k;
}

// The transfer password, the PFX it protects and the message carrying it
// are wiped when they go, and the application key when the context goes.
TEST_F(CertCourier, SecretsAreWipedWhenReleased) {
  const std::string number = "4711081512AB";
  Peer relay;
  ASSERT_TRUE(StartRelay(relay, {"--phone-number", number, "--phone-device-info", "SM-G991N"})) << relay.Output();
  _Transfer_Ctx* ctx = Connect(relay);
  ASSERT_NE(nullptr, ctx);
  std::string typed = number + "7";
  // The phone is connected before the hook is set, so only releases caused by the export and
  // Finalize are recorded.
  ASSERT_EQ(0, QLT_TRANS_IsSmartPhoneConnected(ctx, &typed[0], nullptr, nullptr, nullptr, nullptr, nullptr));
  wiped.clear();
  relaywipetest::hooks().onWiped = OnWiped;
  EXPECT_EQ(0, QLT_TRANS_ExportCert(ctx, 440, U(certs_[0]), int(certs_[0].size()), U(keys_[0]), int(keys_[0].size()),
                                    nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(0, QLT_TRANS_V2_Finalize(&ctx));
  relaywipetest::hooks().onWiped = nullptr;
  const std::string& log = relay.Finish();
  std::string pfx;
  for (const std::string& m : Received(log)) {
    // Type 0x0070 carries the PFX from hex offset 20, byte 10, on. Its length fixes the sizes
    // looked for below.
    if (m.substr(12, 4) == "0070") pfx = Unhex(m.substr(20));
  }
  ASSERT_FALSE(pfx.empty()) << log;
  EXPECT_GE(WipedOf(9), 1u) << "the 8-character password and its terminator";
  EXPECT_GE(WipedOf(pfx.size() + 1), 1u) << "the PFX";
  EXPECT_GE(WipedOf(pfx.size() + 11), 1u) << "the SendCertificate message";
  // The application key's buffer is released when Finalize frees the context.
  EXPECT_GE(WipedOf(sizeof ctx->appKey), 1u) << "the application key";
  // Any buffer released under the hook with a non-zero byte fails here, whatever its size.
  for (const auto& w : wiped) EXPECT_TRUE(w.second) << w.first << " bytes released unwiped";
}
#endif

TEST_F(CertCourier, InitRefusesBadArgumentsAndAnUnreachableRelay) {
  // A sentinel that is never dereferenced, so the test can see whether a refused Init wrote the
  // output.
  _Transfer_Ctx* ctx = reinterpret_cast<_Transfer_Ctx*>(this);
  // Port 399 and 9201 are refused while 5000 is taken, as are mode 4 and a null host, all with
  // -1063.
  EXPECT_EQ(-1063, QLT_TRANS_V2_Init(&ctx, "127.0.0.1", 399, "id", "key", 2, nullptr));
  EXPECT_EQ(-1063, QLT_TRANS_V2_Init(&ctx, "127.0.0.1", 9201, "id", "key", 2, nullptr));
  EXPECT_EQ(-1063, QLT_TRANS_V2_Init(&ctx, "127.0.0.1", 5000, "id", "key", 4, nullptr));
  EXPECT_EQ(-1063, QLT_TRANS_V2_Init(&ctx, nullptr, 5000, "id", "key", 2, nullptr));
  EXPECT_EQ(reinterpret_cast<_Transfer_Ctx*>(this), ctx) << "left untouched";
  // Version 1 answers the null host with -1003 and does write the output, nulling it.
  EXPECT_EQ(-1003, QLT_TRANS_Init(&ctx, nullptr, 5000, "id", "key", 0, nullptr));
  EXPECT_EQ(nullptr, ctx);
}

TEST_F(CertCourier, InitStoresTheKeyAsTheModeSays) {
  Peer relay;
  ASSERT_TRUE(StartRelay(relay, {"--connections", "4"})) << relay.Output();
  const std::string longKey(200, 'k');
  struct Case {
    bool v1;
    int mode;
    std::string appKey, relayId;
  };
  // In every case the stored key holds at most 127 characters of the 200 given. Version 2 mode 0
  // and version 1 mode 1 store "$" plus 126 characters and relayId "id". Version 2 mode 2 stores
  // 127 plain characters and no id. Version 1 mode 2 stores neither.
  const Case cases[] = {{false, 0, "$" + longKey.substr(0, 126), "id"},
                        {false, 2, longKey.substr(0, 127), ""},
                        {true, 2, "", ""},
                        {true, 1, "$" + longKey.substr(0, 126), "id"}};
  for (const Case& c : cases) {
    _Transfer_Ctx* ctx = nullptr;
    ASSERT_EQ(0, (c.v1 ? QLT_TRANS_Init : QLT_TRANS_V2_Init)(&ctx, "127.0.0.1", relay.Port(), "id", longKey.c_str(),
                                                             c.mode, nullptr));
    EXPECT_EQ(c.appKey, std::string(ctx->appKey));
    EXPECT_EQ(c.relayId, std::string(ctx->relayId));
    // toolkitMode is 0 only for version 1 in mode 2, and 1 in the other three cases.
    EXPECT_EQ(c.v1 && c.mode == 2 ? 0 : 1, ctx->toolkitMode);
    EXPECT_EQ(0, QLT_TRANS_Finalize(&ctx));
  }
}

TEST_F(CertCourier, VersionOneAbnormalEndIsTheDoubleText) {
  const std::string wire = V1Double(-1020, kAbnormal);
  // Hex length: 14 bytes come before the text, and the double-encoded text itself is 46 bytes.
  EXPECT_EQ(2 * (14 + 46), int(wire.size())) << "the double-encoded text is 46 bytes";
  const std::string text = transfer::MacRomanToUtf8(transfer::kAbnormalEnd);
  // The library's own conversion of kAbnormalEnd must give exactly the text bytes from byte 14 on.
  EXPECT_EQ(wire.substr(28), Hex(text));
  // The whole Mac OS Roman table against Python's codec.
  std::string all;
  // Only the 128 high bytes are compared, since Mac OS Roman agrees with ASCII below 0x80.
  for (int c = 0x80; c < 0x100; ++c) all += char(c);
  EXPECT_EQ(PyHex("bytes(range(0x80, 0x100)).decode(\"mac_roman\").encode(\"utf-8\")"),
            Hex(transfer::MacRomanToUtf8(all.c_str())));
}

// Another thread ends an Init that waits for the relay, as the relay
// client's Stop or next Initialize does: the Init fails with the same code
// whether its TCP connect was still under way (a relay whose queue is full
// leaves the SYN unanswered) or its handshake had begun (a relay that
// accepts and never speaks), and leaves no context behind.
TEST_F(CertCourier, AnInitEndedWhileConnectingFailsAlikeInItsTcpConnectAndItsHandshake) {
  for (bool handshake : {false, true}) {
    SCOPED_TRACE(handshake ? "ended in the handshake" : "ended in the TCP connect");
    Peer relay;
    // Listens without accepting, so a connect to it stays pending until abandoned.
    relaytest::UnansweredListener unanswered;
    unsigned long connect = 0;
    if (handshake) {
      ASSERT_TRUE(StartRelay(relay, {"--silent"})) << relay.Output();
    } else {
      ASSERT_TRUE(unanswered.Start());
    }
    _Transfer_Ctx* ctx = nullptr;
    int rc = 1;
    std::thread init([&] {
      rc = QLT_TRANS_V2_Init(&ctx, "127.0.0.1", handshake ? relay.Port() : unanswered.Port(), "relay-app", "app-key",
                             2, nullptr);
    });
    if (handshake) {
      EXPECT_TRUE(relay.Await("ACCEPT 1")) << relay.Output();
    } else {
      // Returns a non-zero handle for the pending connect, which AwaitEnded later checks was given
      // up.
      connect = unanswered.AwaitConnect();
      EXPECT_NE(0u, connect) << "the connect never got under way";
    }
    // Called from the main thread once the connect or handshake is seen under way. It returns 0
    // because an Init with this output is still connecting.
    EXPECT_EQ(0, QLT_TRANS_V2_EndInit(&ctx));
    init.join();
    EXPECT_EQ(-1011, rc) << "told to give up, not a relay out of reach";
    EXPECT_EQ(nullptr, ctx);
    if (handshake) {
      // eof rather than close-notify: the session never finished its handshake, so it closes
      // without a TLS close.
      EXPECT_TRUE(relay.Await("END 1 eof", 1, 10)) << relay.Output();
    } else {
      EXPECT_TRUE(unanswered.AwaitEnded(connect));
    }
  }
}

// The relay client's Stop: another worker ends the context while an
// operation waits on it.
TEST_F(CertCourier, EndingCallsFromAnotherThreadWakeTheWaitingOperation) {
  for (bool finalize : {false, true}) {
    SCOPED_TRACE(finalize ? "Finalize" : "AbnormalError");
    Peer relay;
    ASSERT_TRUE(StartScripted(relay, "")) << relay.Output();
    _Transfer_Ctx* ctx = Connect(relay);
    ASSERT_NE(nullptr, ctx);
    int waited = 1;
    std::thread waiter([&] {
      int type = 0, os = 0;
      char info[256] = {}, name[256] = {};
      waited = QLT_TRANS_V2_IsReceiverConnected(ctx, &type, info, name, &os, nullptr);
    });
    // Once the waiter holds the context, a second operation is refused.
    for (int i = 0; i < 6000; ++i) {
      {
        std::lock_guard<std::mutex> hold(ctx->gate.lock);
        if (ctx->gate.busy) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Refused with -1007 at once because the gate is busy. The null outputs are never touched.
    EXPECT_EQ(-1007, QLT_TRANS_V2_ImportCert(ctx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr));
    if (finalize) {
      EXPECT_EQ(0, QLT_TRANS_V2_Finalize(&ctx));
    } else {
      // AbnormalError wakes the wait and sends the -1020 ErrorMessage once the waiter has
      // returned. Finalize then still has to close and free the context.
      EXPECT_EQ(0, QLT_TRANS_V2_AbnormalError(ctx));
    }
    waiter.join();
    EXPECT_EQ(-1011, waited) << "woken, not timed out";
    if (!finalize) {
      EXPECT_EQ(0, QLT_TRANS_V2_Finalize(&ctx));
    }
    const std::string& log = relay.Finish();
    std::vector<std::string> expected;
    // Finalize alone sends no ErrorMessage; both paths end with a close-notify.
    if (!finalize) expected.push_back(V2Error(-1020, kAbnormal));
    EXPECT_EQ(expected, ErrorsReceived(log)) << log;
    EXPECT_EQ(1, relaytest::Lines(log, "END 1 close-notify")) << log;
  }
}

// The ending call may come while the operation still builds what it sends,
// before its wait has begun: the wake is not lost, the wait ends at once.
TEST_F(CertCourier, AnEndingCallBeforeTheWaitStillWakesIt) {
  Peer relay;
  ASSERT_TRUE(StartScripted(relay, "")) << relay.Output();
  _Transfer_Ctx* ctx = Connect(relay);
  ASSERT_NE(nullptr, ctx);
  // Gives the export a receiver machine info so it can build its PFX.
  Prepared(ctx);
  int exported = 1;
  std::thread exporter([&] {
    exported = QLT_TRANS_V2_ExportCert(ctx, 440, U(certs_[0]), int(certs_[0].size()), U(keys_[0]),
                                       int(keys_[0].size()), nullptr, 0, nullptr, 0, nullptr);
  });
  // Claimed, and most likely still making the PFX.
  for (int i = 0; i < 60000; ++i) {
    {
      std::lock_guard<std::mutex> hold(ctx->gate.lock);
      if (ctx->gate.busy) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The wake is recorded even though no wait has begun, so the export's later wait returns -1011
  // at once.
  EXPECT_EQ(0, QLT_TRANS_V2_AbnormalError(ctx));
  exporter.join();
  EXPECT_EQ(-1011, exported) << "woken, not timed out";
  EXPECT_EQ(0, QLT_TRANS_V2_Finalize(&ctx));
  const std::string& log = relay.Finish();
  std::vector<std::string> got = Received(log);
  // Exactly two messages: the TransferCert sent whole before the wait, then the -1020 that
  // AbnormalError sends after the export returned.
  ASSERT_EQ(2u, got.size()) << log;
  EXPECT_EQ("0050", got[0].substr(12, 4)) << "the TransferCert went out whole";
  EXPECT_EQ(V2Error(-1020, kAbnormal), got[1]);
  EXPECT_EQ(std::string::npos, log.find("CHECK 1 BAD")) << log;
  EXPECT_EQ(1, relaytest::Lines(log, "END 1 close-notify")) << log;
}
// The relay client's Stop may run its ending call in the moment between a
// waiting request handing the context over and the operation claiming it:
// that operation must not begin a 600-second wait on an ended session.
TEST_F(CertCourier, AnOperationAfterAnEndingCallIsRefusedAtOnce) {
  Peer relay;
  ASSERT_TRUE(StartScripted(relay, "")) << relay.Output();
  _Transfer_Ctx* ctx = Connect(relay);
  ASSERT_NE(nullptr, ctx);
  // With no operation running, AbnormalError sends the -1020 at once and marks the session ended.
  EXPECT_EQ(0, QLT_TRANS_V2_AbnormalError(ctx));
  int type = 0, os = 0;
  char info[256] = {}, name[256] = {};
  // Refused with -1007 before anything is sent or awaited, in version 2 and version 1 alike.
  EXPECT_EQ(-1007, QLT_TRANS_V2_IsReceiverConnected(ctx, &type, info, name, &os, nullptr));
  char* text = nullptr;
  char* dev = nullptr;
  int kind = 0, direction = 0;
  char number[] = "4711081512AB7";
  EXPECT_EQ(-1007, QLT_TRANS_IsSmartPhoneConnected(ctx, number, &text, &dev, &kind, &direction, nullptr));
  EXPECT_EQ(0, QLT_TRANS_V2_Finalize(&ctx));
  const std::string& log = relay.Finish();
  // The single ErrorMessage is the one from AbnormalError; the refused calls sent nothing.
  EXPECT_EQ(std::vector<std::string>{V2Error(-1020, kAbnormal)}, ErrorsReceived(log)) << log;
  EXPECT_EQ(1, relaytest::Lines(log, "END 1 close-notify")) << log;
}
}  // namespace
