// The relay manager over the recording stand-in of the relay client: every
// operation's request members, its one call and its reply members; the
// typed certificate number in each of its forms; the envelope; what the log
// keeps of a relay request. The fuzz corpus is replayed through the same
// harness as the fuzz target's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LOG.h"
#include "OutsideShare.h"
#include "RelayCallsStandIn.h"
#include "TAVROOPERMGR.h"
#include "TAVROOPERMGRFuzzHarness.h"
#include "common/FuzzCorpusReplay.h"

namespace {

using relaystandin::state;

class RelayManager : public ::testing::Test {
 protected:
  void SetUp() override {
    RelayCalls::Install(&relaystandin::Calls());
    state() = {};
  }
  void TearDown() override {
    EXPECT_EQ(0, state().outstanding) << "every text handed out is given back";
    RelayCalls::Install(nullptr);
  }
  // Passes "ctx" as context and copies the calloc'd answer into a string before freeing it,
  // because HandleOperation leaves the answer to the caller. A null answer becomes "", which
  // ReplyOf turns into a null value.
  static std::string Dispatch(const std::string& body, int* result = nullptr) {
    char* response = nullptr;
    int r = TAVROOPERMGR::HandleOperation("ctx", body.c_str(), static_cast<int>(body.size()), &response);
    if (result) *result = r;
    std::string out = response ? response : "";
    free(response);
    return out;
  }
  // Parses only what follows the first blank line, the end of the HTTP header. With no blank line
  // or a body that does not parse, v stays null, so reading a member from it gives an empty or
  // zero value.
  static Json::Value ReplyOf(const std::string& answer) {
    Json::Value v;
    size_t at = answer.find("\r\n\r\n");
    if (at != std::string::npos) Json::Reader().parse(answer.substr(at + 4), v, false);
    return v;
  }
};

// Each request carries messageNumber 7 and sessionID "sid", which the reply and the recorded call
// must echo. The comma is added only when members are given: Req("Stop") is
// {"messageNumber":7,"sessionID":"sid","operation":"Stop"}.
std::string Req(const std::string& op, const std::string& members = "") {
  return R"({"messageNumber":7,"sessionID":"sid","operation":")" + op + "\"" + (members.empty() ? "" : ",") + members +
         "}";
}

// With every place of the outside-server share taken, the operations that
// would wait on the relay server answer at once with the client's "connect
// failed" and call nothing; those that end a session (and so end a wait)
// still reach the client.
TEST_F(RelayManager, WithTheOutsideShareFullOnlyTheEndingsReachTheClient) {
  // Holds every place of the share for the whole loop. Each one must report Held, so a place that
  // was not taken fails the test here instead of letting an operation through.
  std::vector<std::unique_ptr<quellon::service::OutsideSlot>> held;
  for (int i = 0; i < quellon::service::kOutsideShare; ++i) {
    held.emplace_back(new quellon::service::OutsideSlot);
    ASSERT_TRUE(held.back()->Held());
  }
  const struct {
    const char* op;
    bool reaches;
  } cases[] = {{"Init", false},        {"AsyncWaitForReceiver", false}, {"ConnectToSmartPhone", false},
               {"ImportPFX", false},   {"Stop", true},                  {"AbnormalFinalize", true},
               {"Finalize", true}};
  for (const auto& c : cases) {
    // Clearing the record per case makes calls.size() count this operation's calls alone.
    state().calls.clear();
    int result = 0;
    const Json::Value reply = ReplyOf(Dispatch(Req(c.op), &result));
    if (c.reaches) {
      EXPECT_EQ(1u, state().calls.size()) << c.op;
      EXPECT_EQ(0, result) << c.op;
    } else {
      EXPECT_TRUE(state().calls.empty()) << c.op;
      EXPECT_EQ(-1003, result) << c.op;
      EXPECT_EQ(-1003, reply["resultCode"].asInt()) << c.op;
    }
  }
  // Destroying the slots frees their places. Init, given its server members, must then make its
  // one call.
  held.clear();
  state().calls.clear();
  Dispatch(Req("Init", R"("serverip":"relay.example","serverport":4433)"));
  EXPECT_EQ(1u, state().calls.size()) << "Init once a place is free";
}

TEST_F(RelayManager, EveryOperationPassesItsMembersAndReturnsItsOutputs) {
  struct Case {
    std::string op, members;
    std::string call;               // the stand-in's record of the one call
    std::vector<std::string> texts;
    std::vector<int> ints;
    const char* reply;              // members that must be equal
  };
  const Case cases[] = {
      {"Init", R"("serverip":"relay.example","serverport":4433,"domain":"app","appkey":"key")", "Initialize",
       {"relay.example", "app", "key"}, {4433}, R"({"context":1})"},
      {"Finalize", "", "Finalize", {}, {}, "{}"},
      {"Stop", "", "Stop", {}, {1}, "{}"},
      {"AbnormalFinalize", "", "Stop", {}, {0}, "{}"},
      {"GetSenderInfoMsg", "", "GetSenderInfoMsg", {}, {}, R"({"senderInfo":"out-senderInfo"})"},
      {"GetCertNum", R"("senderInfo":"c2lnbmVk")", "GetCertNum", {"c2lnbmVk"}, {}, R"({"certnum":"out-certnum"})"},
      {"GetQRCodeData", R"("certnum":"ignored")", "GetQRCodeData", {"ignored"}, {}, R"({"qrCodeData":"out-qr"})"},
      {"AsyncWaitForReceiver", "", "AsyncWaitForReceiver", {}, {},
       R"({"transtype":32,"deviceos":2,"deviceinfo":"out-deviceinfo","devicename":"out-devicename"})"},
      {"GetPassword", "", "GetPassword", {}, {}, R"({"pfxpwd":"out-pfxpwd"})"},
      {"ExportCert", R"("cert":"Yw==","pri":"cA==","kmcert":"aw==","kmpri":"bQ==")", "ExportCert",
       {"Yw==", "cA==", "aw==", "bQ=="}, {}, "{}"},
      {"VerifyCertNum", R"("certnum":"1234567812345")", "VerifyCertNum", {}, {}, "{}"},
      {"SendReceiverInfo", R"("machinetype":3,"certnum":"1234567812345")", "SendReceiverInfo", {}, {3}, "{}"},
      {"ImportCert", "", "ImportCert", {}, {},
       R"({"cert":"out-cert","pri":"out-pri","kmcert":"out-kmcert","kmpri":"out-kmpri"})"},
      {"ImportPFX", "", "ImportCert2", {}, {2}, R"({"pfx":"out-pfx","pfxpwd":"cGFzcw=="})"},
      {"ExportPFX", R"("pfx":"cGZ4","pfxpwd":"cHc=")", "ExportCert2", {"cHc=", "cGZ4"}, {2}, "{}"},
      {"ConnectToSmartPhone", R"("certnum":"1234567812345")", "ConnectSmartphone", {}, {}, 
       R"({"phonekind":2,"direction":1,"policy":0})"},
      {"ExportPFXEx", R"("version":2,"pfx":"cGZ4","pfxpwd":"cHc=")", "ExportCert2", {"cHc=", "cGZ4"}, {2}, "{}"},
      {"ExportPFXEx", R"("pfx":"cGZ4","pfxpwd":"cHc=")", "ExportCert2", {"cHc=", "cGZ4"}, {1}, "{}"},
      {"ExportPFXEx", R"("version":3,"pfx":"cGZ4","pfxpwd":"cHc=")", "ExportCert2", {"cHc=", "cGZ4"}, {3}, "{}"},
      {"ImportPFXEx", R"("version":2)", "ImportCert2", {}, {2}, R"({"pfx":"out-pfx","pfxpwd":"cGFzcw=="})"},
      {"ImportPFXEx", "", "ImportCert2", {}, {1}, R"({"pfx":"out-pfx"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + " " + c.members);
    // Every case starts from a fresh state and the same script, so each out- value and scripted
    // number in the reply comes from this case's call.
    state() = {};
    state().script.msg = "ok";
    state().script.transType = 32;
    state().script.deviceOs = 2;
    state().script.phoneKind = 2;
    state().script.direction = 1;
    state().script.password = "cGFzcw==";
    for (const char* n : {"senderInfo", "certnum", "qr", "deviceinfo", "devicename", "pfxpwd", "cert", "pri",
                          "kmcert", "kmpri", "pfx"}) {
      state().script.out[n] = std::string("out-") + n;
    }
    // Starts at 1 so that the check below proves HandleOperation returned 0.
    int result = 1;
    Json::Value reply = ReplyOf(Dispatch(Req(c.op, c.members), &result));
    EXPECT_EQ(0, result);
    ASSERT_EQ(1u, state().calls.size());
    const relaystandin::Call& call = state().calls[0];
    EXPECT_EQ(c.call, call.name);
    EXPECT_EQ("sid", call.tid);
    EXPECT_EQ(c.texts, call.texts);
    EXPECT_EQ(c.ints, call.ints);
    EXPECT_EQ(0, reply["resultCode"].asInt());
    EXPECT_EQ("ok", reply["resultMessage"].asString());
    EXPECT_EQ(7, reply["messageNumber"].asInt());
    EXPECT_EQ("sid", reply["sessionID"].asString());
    EXPECT_EQ(c.op, reply["operation"].asString());
    EXPECT_FALSE(reply.isMember("manager"));
    Json::Value expected;
    ASSERT_TRUE(Json::Reader().parse(c.reply, expected));
    // Only members named in the case's reply are compared, so the reply may carry others.
    for (const std::string& name : expected.getMemberNames()) EXPECT_EQ(expected[name], reply[name]) << name;
    EXPECT_EQ(0, state().outstanding);
  }
}

// The client's code is both the return value and resultCode, and its message must reach the reply
// as the UTF-8 text checked below. Init still reports context 1, and ImportCert's outputs are
// empty strings when the call fails.
TEST_F(RelayManager, AFailureCarriesTheClientsCodeAndItsTextAsUtf8AndEmptyOutputs) {
  state().script.rc = -1207;
  state().script.msg = "context\xB0\xA1 \xC0\xAF\xC8\xBF\xC7\xCF\xC1\xF6 \xBE\xCA\xBD\xC0\xB4\xCF\xB4\xD9.";
  int result = 0;
  Json::Value reply = ReplyOf(Dispatch(Req("Init", R"("serverip":"h")"), &result));
  EXPECT_EQ(-1207, result);
  EXPECT_EQ(-1207, reply["resultCode"].asInt());
  EXPECT_EQ("context가 유효하지 않습니다.", reply["resultMessage"].asString());
  EXPECT_EQ(1, reply["context"].asInt()) << "whatever the result";
  reply = ReplyOf(Dispatch(Req("ImportCert")));
  for (const char* m : {"cert", "pri", "kmcert", "kmpri"}) EXPECT_EQ("", reply[m].asString()) << m;
}

// In type 3 the pageID starts at text and num1, num2 and num3 start at offsets 64, 80 and 96. Each
// field is cut to leave room for its terminator: 100 p's become 63 and 40 ones become 15 (80 - 64
// - 1). Plain text is cut to 1023. A type 3 text value, another type, or null gives empty text.
// Null gives type 0.
TEST_F(RelayManager, TheTypedNumberIsReadInEachOfItsForms) {
  struct Case {
    const char* what;
    std::string certnum;
    int type;
    std::string text, pageID, num1, num2, num3;
  };
  const Case cases[] = {
      {"text", R"("1234567812345")", 0, "1234567812345", "", "", "", ""},
      {"number", "47110815", 0, "47110815", "", "", "", ""},
      {"type 0", R"({"type":0,"value":"1234567812345"})", 0, "1234567812345", "", "", "", ""},
      {"type 3, num1 only", R"({"type":3,"value":{"pageID":"page","inputID":{"num1":"111"}}})", 3, "page", "page",
       "111", "", ""},
      {"type 3, all", R"({"type":3,"value":{"pageID":"page","inputID":{"num1":"1","num2":"22","num3":"333"}}})", 3,
       "page", "page", "1", "22", "333"},
      {"type 3 with a text value", R"({"type":3,"value":"1234567812345"})", 3, "", "", "", "", ""},
      {"type 3 with long fields", R"({"type":3,"value":{"pageID":")" + std::string(100, 'p') +
                                      R"(","inputID":{"num1":")" + std::string(40, '1') + R"("}}})",
       3, std::string(63, 'p'), std::string(63, 'p'), std::string(15, '1'), "", ""},
      {"another type", R"({"type":5,"value":"1234567812345"})", 5, "", "", "", "", ""},
      {"absent", "null", 0, "", "", "", "", ""},
      {"too long", "\"" + std::string(2000, '7') + "\"", 0, std::string(1023, '7'), "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state() = {};
    Dispatch(Req("VerifyCertNum", "\"certnum\":" + c.certnum));
    ASSERT_EQ(1u, state().calls.size());
    const encTextInfo& info = state().calls[0].info;
    EXPECT_EQ(c.type, info.keyboardType);
    EXPECT_EQ(c.text, std::string(info.text));
    // The offsets are checked only for type 3. For the other types only the start of text is read.
    if (c.type == 3) {
      EXPECT_EQ(c.pageID, std::string(info.text));
      EXPECT_EQ(c.num1, std::string(info.text + 64));
      EXPECT_EQ(c.num2, std::string(info.text + 80));
      EXPECT_EQ(c.num3, std::string(info.text + 96));
    }
  }
}

TEST_F(RelayManager, TheEnvelopeAnswersAsTheSigningManagerButWithoutManager) {
  int result = 0;
  // An empty body is a parse failure with code 30010000 and its message.
  std::string answer = Dispatch("", &result);
  EXPECT_EQ(30010000, ReplyOf(answer)["resultCode"].asInt());
  EXPECT_EQ("json 데이터 parsing에 실패했습니다.", ReplyOf(answer)["resultMessage"].asString());
  // A name given twice is no request either: the relay is not called.
  answer = Dispatch(R"({"sessionID":"s","operation":"GetVersion","operation":"Stop"})", &result);
  EXPECT_EQ(30010000, ReplyOf(answer)["resultCode"].asInt()) << answer;
  EXPECT_TRUE(state().calls.empty());

  // A 31-character sessionID gets the literal null as the whole body (Content-Length 4) and makes
  // no call.
  answer = Dispatch(R"({"sessionID":")" + std::string(31, 's') + R"(","operation":"Stop"})", &result);
  EXPECT_NE(std::string::npos, answer.find("Content-Length: 4\r\n\r\nnull")) << answer;
  EXPECT_TRUE(state().calls.empty());

  // An unknown operation returns 30040000 and blanks sessionID and messageNumber instead of
  // echoing them.
  Json::Value reply = ReplyOf(Dispatch(R"({"messageNumber":3,"sessionID":"s","operation":"Nope"})", &result));
  EXPECT_EQ(30040000, result);
  EXPECT_EQ("", reply["sessionID"].asString());
  EXPECT_EQ("", reply["messageNumber"].asString());
  EXPECT_EQ("지원하지 않는 operation입니다.", reply["resultMessage"].asString());

  reply = ReplyOf(Dispatch(R"({"sessionID":"s","operation":"GetVersion"})", &result));
  EXPECT_EQ(0, result);
  EXPECT_TRUE(reply["version"].isString());
  EXPECT_EQ("", reply["resultMessage"].asString());
  EXPECT_TRUE(state().calls.empty()) << "GetVersion does not touch the relay client";
}

TEST_F(RelayManager, TheLogKeepsNoRelaySecret) {
  // Writing one newline truncates quellon.log, so this run's requests are what it holds. Close
  // flushes the writer before every file in the folder is read. The "logging was on" check stops
  // an empty log from passing the secret checks, and the last body, which does not parse, must not
  // log its appkey either.
  const std::string folder = LOG::Writer().Folder();
  ASSERT_FALSE(folder.empty());
  std::ofstream(folder + "/quellon.log").put('\n');
  const std::string secrets[] = {"APPKEYSECRET", "SENDERINFOSECRET", "1234567812345", "PFXSECRET", "PWSECRET",
                                 "PRISECRET", "KMPRISECRET", "QRSECRET"};
  state().script.out["qr"] = "QRSECRET";
  state().script.out["pfx"] = "PFXSECRET";
  state().script.out["pfxpwd"] = "PWSECRET";
  state().script.out["senderInfo"] = "SENDERINFOSECRET";
  state().script.password = "PWSECRET";
  const std::string bodies[] = {
      Req("Init", R"("serverip":"h","serverport":4433,"domain":"app","appkey":"APPKEYSECRET")"),
      Req("GetCertNum", R"("senderInfo":"SENDERINFOSECRET")"),
      Req("GetSenderInfoMsg"),
      Req("GetQRCodeData", R"("certnum":"1234567812345")"),
      Req("VerifyCertNum", R"("certnum":{"type":0,"value":"1234567812345"})"),
      Req("ExportCert", R"("cert":"Yw==","pri":"PRISECRET","kmcert":"aw==","kmpri":"KMPRISECRET")"),
      Req("ImportPFXEx", R"("version":1)"),
      Req("ExportPFX", R"("pfx":"PFXSECRET","pfxpwd":"PWSECRET")"),
      Req("GetPassword"),
      "{\"operation\":\"Init\",\"appkey\":\"APPKEYSECRET\"",  // does not parse
  };
  for (const std::string& b : bodies) Dispatch(b);
  LOG::Writer().Close();
  std::string all;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  // The error_code overloads keep a missing folder or file from throwing.
  std::filesystem::remove(folder + "/quellon.log", ec);
  EXPECT_NE(std::string::npos, all.find("TAVROOPERMGR::request body data")) << "logging was on";
  for (const std::string& s : secrets) EXPECT_EQ(std::string::npos, all.find(s)) << s << " in the log";
}

// Replays the stored corpus through the same harness as the fuzz target, so an input that aborts
// there fails here. ReplayCorpus's result must be at least 10.
TEST(RelayFuzzReplay, EveryRelayManagerInputPassesTheHarness) {
  EXPECT_GE(quellon_test::ReplayCorpus("service/TAVROOPERMGRFuzz_corpus",
                                       [](const unsigned char* d, size_t n) { tavrofuzz::run(d, n); }),
            10);
}

}  // namespace
