// The relay codecs of both protocol versions: the byte examples of the
// protocol, every writer against relay/tests/relay_wire.py (an encoder of
// our own written from the protocol's description, not from this code),
// and the readers over well-formed, cut and hostile bodies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../../tests/RelayTestSupport.h"
#include "CertCourierProtocol.h"
#include "CertCourierProtocol2.h"
#include "Util.h"

namespace {

using P1 = CCertCourierProtocol;
using P2 = CCertCourierProtocol2;
using relaytest::Hex;
using relaytest::Unhex;

// A message from a writer that allocates, as a string; the buffer is freed.
std::string Taken(int rc, char** pp, const int* pn) {
  // This checks the writer's return, then the byte just past the message, which the allocating
  // writers leave zero.
  EXPECT_EQ(0, rc);
  char* p = *pp;
  int n = *pn;
  *pp = nullptr;
  std::string s = p ? std::string(p, size_t(n)) : std::string();
  if (p) {
    EXPECT_EQ(0, p[n]) << "one zero byte after the message";
  }
  free(p);
  return s;
}

// For writers with a fixed buffer, the message is the first n bytes of `buf`.
std::string Fixed(char* buf, int n) { return std::string(buf, size_t(n)); }

std::string WireScript() {
  // Builds the command line for the independent encoder: the interpreter set at build time and the
  // script under the source directory.
  return std::string(QUELLON_PYTHON) + " " + relaytest::SourceDir() + "/relay/tests/relay_wire.py";
}

// Request fields are separated by spaces, so an empty value would vanish; "-" stands in its place.
std::string Arg(const std::string& bytes) { return bytes.empty() ? "-" : Hex(bytes); }

TEST(RelayCodec, WritersGiveTheProtocolsByteExamples) {
  char buf[400];
  int n = 0;
  char* p = nullptr;
  std::string text10 = "0123456789", empty;
  struct Case {
    const char* what;
    std::string message;
    std::string hex;  // the whole message, or empty when only lengths are known
    size_t length;
    unsigned bodyLength;
  };
  std::vector<Case> cases;
  // Code 0 ignores the text, giving header 02 00 00000009 00ff 0000 then code element 10 00000004
  // 00000000.
  ASSERT_EQ(0, P2::MakeErrorMessage(0, "ignored", buf, P2::kSessionBufferSize, &n));
  cases.push_back({"v2 confirmation", Fixed(buf, n), "02000000000900ff0000100000000400000000", 19, 9});
  ASSERT_EQ(0, P2::MakeErrorMessage(-1020, text10.c_str(), buf, P2::kSessionBufferSize, &n));
  // 10 + 9 + 5 + 10 text bytes = 34, body 24.
  cases.push_back({"v2 error -1020", Fixed(buf, n), "", 34, 24});
  std::string info300(300, 'S');
  cases.push_back({"v2 NotifySender over 300 bytes",
                   Taken(P2::MakeNotifySender(&info300[0], 300, &p, &n), &p, &n), "", 315, 305});
  std::string key(32, '\x11');
  std::string receiver = Taken(P2::MakeNotifyReceiver("app", "m", "", 64, key.data(), 32, 3, &p, &n), &p, &n);
  // 3 + 1 + 0 + 32 + 42 = 78 bytes; the body is 68.
  cases.push_back({"v2 NotifyReceiver, empty login", receiver, "", 3 + 1 + 0 + 32 + 42, 3 + 1 + 32 + 32});
  // The empty login still gets its element: tag 0x30, length 0.
  EXPECT_NE(std::string::npos, receiver.find(Unhex("3000000000"))) << Hex(receiver);
  char code[] = "A1b2";
  ASSERT_EQ(0, P2::MakeRelayAuthCode(code, buf, &n));
  // Code "A1b2" appears as 41 31 62 32 after tag 0x10 and length 4.
  cases.push_back({"v2 RelayAuthCode", Fixed(buf, n), "0200000000090020000010000000044131623" "2", 19, 9});
  ASSERT_EQ(0, P1::GetConfirm(1, buf, &n));
  cases.push_back({"v1 Confirm 1", Fixed(buf, n), "0100000000010080000001", 11, 1});
  ASSERT_EQ(0, P1::GetCertOPCode(2, buf, &n));
  cases.push_back({"v1 CertOPCode 2", Fixed(buf, n), "0100000000010030000002", 11, 1});
  ASSERT_EQ(0, P1::GetErrorMessage(-1020, text10.c_str(), buf, 257, &n));
  // Version 1 uses no element heads here: 4 code bytes + 10 text bytes = body 14.
  cases.push_back({"v1 error -1020", Fixed(buf, n), "", 24, 14});
  std::string hash(32, '\x22'), info40(40, 'a');
  // Five 3-byte heads, 32 + 40 + 0 value bytes and the kind and fixed bytes give body 89 and
  // message 99.
  cases.push_back({"v1 MobileDeviceInfo", Taken(P1::GetMobileDeviceInfo(1, info40.c_str(), hash.data(), 32, "", "unused", &p, &n), &p, &n), "", 99, 89});
  // GetRelayAuthCode reads *len, so n is reset from the previous length; 0 gives body 4 and
  // message 14.
  n = 0;
  ASSERT_EQ(0, P1::GetRelayAuthCode(code, buf, &n));
  cases.push_back({"v1 RelayAuthCode", Fixed(buf, n), "0100000000040020000041316232", 14, 4});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.hex.empty()) {
      EXPECT_EQ(c.hex, Hex(c.message));
    }
    ASSERT_EQ(c.length, c.message.size());
    // Bytes 2..5 of either version's header hold the body length.
    EXPECT_EQ(c.bodyLength, unsigned(CUtil::NetStrNumToHostNum(c.message.data() + 2, 4, static_cast<int*>(nullptr))));
  }
}

TEST(RelayCodec, EveryWriterAgreesWithTheIndependentEncoder) {
  // A fixed seed keeps the request lines and our messages the same on every run.
  std::mt19937 rng(52);
  auto bytes = [&](size_t n, bool text) {
    std::string s(n, '\0');
    // Texts go by their terminator, so they carry no zero byte.
    for (char& c : s) c = char(text ? 1 + rng() % 255 : rng() % 256);
    return s;
  };
  auto len = [&](size_t max) { return size_t(rng() % (max + 1)); };
  std::vector<std::string> ours;
  std::string requests;
  char* p = nullptr;
  int n = 0;
  char buf[300];
  // Each writer call pushes our message and appends the matching request line, so answer i belongs
  // to message i.
  for (int round = 0; round < 40; ++round) {
    // Round 0 has the edges: empty texts and a 255-byte device name.
    bool edge = round == 0;
    std::string appId = bytes(edge ? 0 : len(40), true), appKey = bytes(edge ? 0 : len(70), true);
    std::string hash = bytes(edge ? 0 : 32, false), login = bytes(edge ? 0 : len(30), true);
    std::string machine = bytes(40, true), key = bytes(32, false), pfx = bytes(len(3000), false);
    int flag = int(rng() % 256), machineType = int(rng() % 256), kind = int(rng() % 256);

    ours.push_back(Taken(P2::MakeSenderInfo(appId.c_str(), appKey.c_str(), hash.data(), int(hash.size()), flag, &p, &n), &p, &n));
    requests += "sender_info " + Arg(appId) + " " + Arg(appKey) + " " + Arg(hash) + " " + std::to_string(flag) + "\n";
    ours.push_back(Taken(P2::MakeNotifySender(&pfx[0], int(pfx.size()), &p, &n), &p, &n));
    requests += "notify_sender " + Arg(pfx) + "\n";
    ours.push_back(Taken(P2::MakeNotifyReceiver(appId.c_str(), machine.c_str(), login.c_str(), flag, key.data(), 32,
                                                machineType, &p, &n), &p, &n));
    requests += "notify_receiver " + Arg(appId) + " " + Arg(machine) + " " + Arg(login) + " " + std::to_string(flag) +
                " " + Arg(key) + " " + std::to_string(machineType) + "\n";
    ours.push_back(Taken(P2::MakeTransferCert(pfx.data(), int(pfx.size()), &p, &n), &p, &n));
    requests += "transfer_cert " + Arg(pfx) + "\n";
    std::string code = bytes(4, true);
    // The return is not checked; this writer refuses only a null `out`.
    P2::MakeRelayAuthCode(&code[0], buf, &n);
    ours.push_back(Fixed(buf, n));
    requests += "relay_auth_code " + Arg(code) + "\n";
    std::string text = bytes(len(P2::kMaxErrorText), true);
    // rng() % 100000 can be 0, and then the writer sends the text-free confirmation, so the
    // request passes an empty text as well.
    int err = -int(rng() % 100000);
    ASSERT_EQ(0, P2::MakeErrorMessage(err, text.c_str(), buf, P2::kSessionBufferSize, &n));
    ours.push_back(Fixed(buf, n));
    requests += "error_message " + std::to_string(err) + " " + Arg(err ? text : "") + "\n";

    // Device info of at most 255 bytes stays well under the 0xFFFF cap of the 2-byte lengths.
    std::string device = bytes(edge ? 255 : len(255), true), relayId = bytes(edge ? 0 : len(20), true);
    ours.push_back(Taken(P1::GetMobileDeviceInfo(kind, device.c_str(), hash.data(), int(hash.size()), relayId.c_str(),
                                                 nullptr, &p, &n), &p, &n));
    requests += "mobile_device_info " + std::to_string(kind) + " " + Arg(device) + " " + Arg(hash) + " " + Arg(relayId) + "\n";
    // The version 1 RelayAuthCode writer reads *len, and 0 keeps its message at 14 bytes.
    n = 0;
    P1::GetRelayAuthCode(&code[0], buf, &n);
    ours.push_back(Fixed(buf, n));
    requests += "v1_relay_auth_code " + Arg(code) + "\n";
    P1::GetCertOPCode(kind, buf, &n);
    ours.push_back(Fixed(buf, n));
    requests += "cert_op_code " + std::to_string(kind) + "\n";
    ours.push_back(Taken(P1::GetCheckMobileDevice(key.data(), 32, &p, &n), &p, &n));
    requests += "check_mobile_device " + Arg(key) + "\n";
    CTransferCliInfo client;
    client.direction = kind;
    client.deviceInfo = device.c_str();
    // Odd rounds pass a client record (body byte 1) and even rounds none (0).
    P1::GetCheckPCDevice(round % 2 ? &client : nullptr, buf, &n);
    ours.push_back(Fixed(buf, n));
    requests += "check_pc_device " + std::to_string(round % 2) + "\n";
    // The same record gives its device under tag 2 and `kind`, stored as direction, under tag 4.
    ours.push_back(Taken(P1::GetRepMobileInfo(&client, &p, &n), &p, &n));
    requests += "rep_mobile_info " + Arg(device) + " " + std::to_string(kind) + "\n";
    ours.push_back(Taken(P1::GetSendCertificate(pfx.data(), int(pfx.size()), &p, &n), &p, &n));
    requests += "send_certificate " + Arg(pfx) + "\n";
    P1::GetConfirm(kind, buf, &n);
    ours.push_back(Fixed(buf, n));
    requests += "confirm " + std::to_string(kind) + "\n";
    // At most 243 bytes, so with the 4-byte code the message fits 257.
    std::string text1 = bytes(len(P1::kMaxErrorText), true);
    ASSERT_EQ(0, P1::GetErrorMessage(err, text1.c_str(), buf, 257, &n));
    ours.push_back(Fixed(buf, n));
    requests += "v1_error_message " + std::to_string(err) + " " + Arg(text1) + "\n";
    // Without the code the same text makes a body 4 bytes shorter, so it fits too.
    ASSERT_EQ(0, P1::GetErrorMessage(text1.c_str(), buf, 257, &n));
    ours.push_back(Fixed(buf, n));
    requests += "v1_error_text " + Arg(text1) + "\n";
  }
  bool ok = false;
  std::vector<std::string> theirs = relaytest::RunLines(WireScript(), requests, &ok);
  ASSERT_TRUE(ok);
  // The script gives one answer line per request; a different count would misalign every
  // comparison.
  ASSERT_EQ(ours.size(), theirs.size());
  // The script answers in hex, so our message is hexed before comparing.
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(theirs[i], Hex(ours[i])) << "request " << i;
}

TEST(RelayCodec, SessionStatusFromTheIndependentEncoderReadsBack) {
  std::mt19937 rng(7);
  struct Case {
    std::string info, name;
    int os;
  };
  // Edge cases come first: both values empty with OS 0x10, then both 255 bytes with OS 0x60.
  std::vector<Case> cases = {{"", "", 0x10}, {std::string(255, 'i'), std::string(255, 'n'), 0x60}};
  for (int i = 0; i < 30; ++i) {
    // Lengths 0..255 and OS values 0x10 + 0..0x50 stay inside the ranges the reader accepts.
    Case c{std::string(rng() % 256, 'x'), std::string(rng() % 256, 'y'), int(0x10 + rng() % 0x51)};
    for (char& ch : c.info) ch = char(rng());
    for (char& ch : c.name) ch = char(rng());
    cases.push_back(c);
  }
  std::string requests;
  for (const Case& c : cases)
    requests += "session_status 32 " + Arg(c.info) + " " + Arg(c.name) + " " + std::to_string(c.os) + "\n";
  bool ok = false;
  std::vector<std::string> messages = relaytest::RunLines(WireScript(), requests, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(cases.size(), messages.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string m = Unhex(messages[i]);
    char info[256] = {}, name[256] = {};
    int type = 0, os = 0;
    // The script returns whole messages, and &m[10] skips the 10-byte header.
    ASSERT_EQ(0, P2::ParseSessionStatus(&m[10], int(m.size() - 10), &type, info, name, &os)) << messages[i];
    EXPECT_EQ(0x20, type);
    // The parser writes no terminator, so only the value's own length is compared.
    EXPECT_EQ(cases[i].info, std::string(info, cases[i].info.size()));
    EXPECT_EQ(cases[i].name, std::string(name, cases[i].name.size()));
    EXPECT_EQ(cases[i].os, os);
  }
}

// A SessionStatus body of TransType 0x20 with the given element lengths.
std::string Status(size_t infoLen, size_t nameLen, int os) {
  // Bytes 0..5 are the TransType element (tag 0x10, length 1, value 0x20). Byte 6 is the device
  // info tag, and its length goes at 7..10.
  std::string b = Unhex("10000000012020");
  b.back() = 0x20;
  b += Unhex("00000000");
  CUtil::HostNumToNetStr(unsigned(infoLen), 4, &b[b.size() - 4]);
  b += std::string(infoLen, 'i');
  // The name head starts at 11 + infoLen; with infoLen 3 its length sits at 15..18, as hugeName
  // uses.
  b += Unhex("3000000000");
  CUtil::HostNumToNetStr(unsigned(nameLen), 4, &b[b.size() - 4]);
  b += std::string(nameLen, 'n');
  // The OS element is tag 0x40, length 1, then the OS byte.
  b += Unhex("400000000100");
  b.back() = char(os);
  return b;
}

TEST(RelayCodec, SessionStatusReaderRefusesEveryMalformedBody) {
  std::string hugeLen = Status(0, 0, 0x20), wrapLen = Status(0, 0, 0x20);
  // 0xFFFFFFFF is -1 as a 32-bit int, and 0x7FFFFFFF overflows at + 5 + len in an int. Only a
  // comparison with the bytes left refuses both.
  CUtil::HostNumToNetStr(0xFFFFFFFFu, 4, &hugeLen[7]);
  CUtil::HostNumToNetStr(0x7FFFFFFFu, 4, &wrapLen[7]);
  std::string hugeName = Status(3, 0, 0x20);
  // Offset 15 is the name length when the device info is 3 bytes.
  CUtil::HostNumToNetStr(0xFFFFFFFEu, 4, &hugeName[15]);
  std::string noOsByte = Status(1, 1, 0x20);
  // Dropping the OS byte leaves only its 5-byte head.
  noOsByte.pop_back();
  struct Case {
    const char* what;
    std::string body;
    int rc;
    int type;
  } cases[] = {
      {"TransType 0x10", Unhex("100000000110"), 0, 0x10},
      {"TransType 0x30", Unhex("100000000130"), -1051, 0},
      {"5 bytes: TransType missing", Unhex("1000000001"), -1051, 0},
      {"first tag not 0x10", Unhex("110000000110"), -1051, 0},
      {"device OS 0x60", Status(4, 5, 0x60), 0, 0x20},
      {"device OS 0x61", Status(4, 5, 0x61), -1051, 0x20},
      {"device OS 0x0F", Status(4, 5, 0x0F), -1051, 0x20},
      {"device info 255 bytes", Status(255, 1, 0x10), 0, 0x20},
      {"device info 256 bytes", Status(256, 1, 0x10), -1051, 0x20},
      {"device name 256 bytes", Status(1, 256, 0x10), -1051, 0x20},
      {"device info length 0xFFFFFFFF", hugeLen, -1051, 0x20},
      {"device info length 0x7FFFFFFF", wrapLen, -1051, 0x20},
      {"device name length 0xFFFFFFFE", hugeName, -1051, 0x20},
      {"device OS byte cut", noOsByte, -1051, 0x20},
      {"cut after TransType", Unhex("100000000120"), -1051, 0x20},
      {"cut in the device info head", Unhex("10000000012020000000"), -1051, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The body sits at the end of its own heap block, so ASan sees any read
    // past it.
    std::vector<char> body(c.body.begin(), c.body.end());
    char info[256] = {}, name[256] = {};
    int type = 0, os = 0;
    // type stays 0x20 in the later refusals because it is stored before the device elements are
    // read.
    EXPECT_EQ(c.rc, P2::ParseSessionStatus(body.data(), int(body.size()), &type, info, name, &os));
    EXPECT_EQ(c.type, type);
    // Null buffers: the same answer, nothing copied.
    type = 0;
    EXPECT_EQ(c.rc, P2::ParseSessionStatus(body.data(), int(body.size()), &type, nullptr, nullptr, nullptr));
  }
}

TEST(RelayCodec, RelayAuthCodeAndErrorMessageReaders) {
  struct Case {
    const char* what;
    std::string body;
    int rc;
  } codes[] = {
      {"printable code", Unhex("10000000044a3b7e21"), 0},
      {"10-byte body", Unhex("10000000044a3b7e2100"), -1051},
      {"tag 0x11", Unhex("11000000044a3b7e21"), -1051},
      {"zero byte in the code", Unhex("10000000044a003b21"), -1051},
      {"control byte 0x1F", Unhex("10000000041f3b3c3d"), -1051},
      {"blank", Unhex("10000000044120423b"), -1051},
      {"DEL", Unhex("10000000047f414243"), -1051},
  };
  for (const Case& c : codes) {
    SCOPED_TRACE(c.what);
    std::vector<char> body(c.body.begin(), c.body.end());
    // The zeroed 5-byte buffer lets the 4 code bytes read as a string, and a refused code leaves
    // it empty.
    char code[5] = {};
    EXPECT_EQ(c.rc, P2::ParseRelayAuthCode(body.data(), int(body.size()), code));
    if (c.rc == 0) {
      // substr(5) skips tag and length, leaving the 4 code bytes.
      EXPECT_EQ(c.body.substr(5), code);
    } else {
      EXPECT_STREQ("", code) << "nothing written for a refused code";
    }
  }
  // ff ff fc 04 is -1020 in 4-byte two's complement; the reader ignores the text element after it.
  Case errors[] = {
      {"confirmation", Unhex("100000000400000000"), 0},
      {"-1020 with text", Unhex("1000000004fffffc042000000002414243"), -1020},
      {"8 bytes", Unhex("1000000004ffffff"), -1051},
      {"tag 0x20 first", Unhex("2000000004fffffc04"), -1051},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(c.what);
    std::vector<char> body(c.body.begin(), c.body.end());
    // Starting at 1 makes a written 0 from the confirmation visible.
    int code = 1;
    EXPECT_EQ(c.rc, P2::ParseErrorMessage(body.data(), int(body.size()), &code));
    // A refused body does not write `code`, so it is compared only when the body is read.
    if (c.rc != -1051) {
      EXPECT_EQ(c.rc, code);
    }
  }
}

TEST(RelayCodec, ErrorMessageWritersRefuseWhatDoesNotFitTheBuffer) {
  char buf[P2::kSessionBufferSize + 16];
  int n = -1;
  std::string fits2(P2::kMaxErrorText, 'e'), over2(P2::kMaxErrorText + 1, 'e');
  std::string fits1(P1::kMaxErrorText, 'e'), over1(P1::kMaxErrorText + 1, 'e');
  // 233 text bytes + 24 = 257, exactly the session buffer.
  EXPECT_EQ(0, P2::MakeErrorMessage(-1, fits2.c_str(), buf, P2::kSessionBufferSize, &n));
  EXPECT_EQ(P2::kSessionBufferSize, n);
  // Filling with 0x5A shows any write by the refused calls at buf[0].
  memset(buf, 0x5A, sizeof buf);
  n = -1;
  // 234 text bytes make 258, one byte too many.
  EXPECT_EQ(-1051, P2::MakeErrorMessage(-1, over2.c_str(), buf, P2::kSessionBufferSize, &n));
  EXPECT_EQ(-1051, P2::MakeErrorMessage(1, "", buf, P2::kSessionBufferSize, &n));
  // A confirmation needs 19 bytes, so 18 is refused.
  EXPECT_EQ(-1051, P2::MakeErrorMessage(0, "", buf, 18, &n));
  // None of the three refusals touches n.
  EXPECT_EQ(-1, n);
  EXPECT_EQ(0x5A, buf[0]) << "nothing written";
  // Version 1: 243 + 4 + 10 = 257.
  EXPECT_EQ(0, P1::GetErrorMessage(-1, fits1.c_str(), buf, 257, &n));
  EXPECT_EQ(257, n);
  EXPECT_EQ(-1051, P1::GetErrorMessage(-1, over1.c_str(), buf, 257, &n));
  std::string text1(P1::kMaxErrorText + 4, 't');
  // Without the code, 247 text bytes fit and 248 do not.
  EXPECT_EQ(0, P1::GetErrorMessage(text1.c_str(), buf, 257, &n));
  EXPECT_EQ(-1051, P1::GetErrorMessage((text1 + "t").c_str(), buf, 257, &n));
}

TEST(RelayCodec, RepMobileInfoReader) {
  // The first body reads as 01 0002 4142 text "AB", 02 0001 58 device "X", 03 0001 02 kind 2, 04
  // 0001 01 direction 1.
  struct Case {
    const char* what;
    std::string body;
    int rc;
    const char* text;
    const char* device;
    int kind, direction;
  } cases[] = {
      {"all four", Unhex("0100024142020001580300010204000101"), 0, "AB", "X", 2, 1},
      {"value past the end", Unhex("0200054142"), -1010, nullptr, nullptr, 0, 0},
      {"head cut after 1 byte", Unhex("02000158" "04"), -1010, nullptr, "X", 0, 0},
      {"head cut after 2 bytes", Unhex("02000158" "0400"), -1010, nullptr, "X", 0, 0},
      {"kind FF", Unhex("030001ff"), 0, nullptr, nullptr, -1, 0},
      {"empty kind", Unhex("030000"), -1010, nullptr, nullptr, 0, 0},
      {"empty direction", Unhex("040000"), -1010, nullptr, nullptr, 0, 0},
      {"unknown tags passed over", Unhex("0900024142" "040001fe"), 0, nullptr, nullptr, 0, -2},
      {"repeated tags: the last wins", Unhex("010001410100024243020001580200015903000101030001030400010104000102"), 0,
       "BC", "Y", 3, 2},
      {"empty text", Unhex("010000"), 0, "", nullptr, 0, 0},
      {"length 0xFFFF", Unhex("01ffff41"), -1010, nullptr, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> body(c.body.begin(), c.body.end());
    // Zeroed, so STREQ against nullptr shows a field the parser never set.
    _transferInfo info{nullptr, nullptr, 0, 0};
    EXPECT_EQ(c.rc, P1::ParseRecvedData(body.data(), int(body.size()), &info));
    EXPECT_STREQ(c.text, info.text);
    EXPECT_STREQ(c.device, info.deviceInfo);
    EXPECT_EQ(c.kind, info.phoneKind);
    EXPECT_EQ(c.direction, info.direction);
    // Freed after refusals too, since copies made before the bad element stay in `info`.
    free(info.text);
    free(info.deviceInfo);
  }
  _transferInfo info{nullptr, nullptr, 0, 0};
  char one = 1;
  // A null body, a zero length and a negative length are each refused before any byte is read.
  EXPECT_EQ(-1010, P1::ParseRecvedData(nullptr, 3, &info));
  EXPECT_EQ(-1010, P1::ParseRecvedData(&one, 0, &info));
  EXPECT_EQ(-1010, P1::ParseRecvedData(&one, -1, &info));
}

}  // namespace
