// The signing manager's envelope: byte-exact answers for the cases a page
// can provoke before any handler runs, the operation table's matching rules
// and the guard rails against hostile bodies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DispatcherTestSupport.h"
#include "LOG.h"
#include "Platform.h"
#include "VXSIGNOPERMGR.h"

namespace {

// Builds the exact answer the manager must produce for a JSON text: the fixed status and
// content-type lines, a Content-Length equal to the JSON's byte count, a blank line, then the
// JSON. The count is in UTF-8 bytes, so each Korean character in a message adds three. For
// example, "{}" gives Content-Length: 2.
std::string Http(const std::string& json) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(json.size()) +
         "\r\n\r\n" + json;
}

// An empty body is answered with only kResultNoRequest and its message, with no envelope members.
// The returned code is still 0, not the code written in the reply.
TEST(SigningEnvelope, EmptyBodyAnswersRequestNotObtainedOnly) {
  fake::Scope scope;
  char* response = nullptr;
  int r = VXSIGNOPERMGR::HandleOperation(nullptr, "", 0, &response);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(std::string(response),
            Http("{\n\t\"resultCode\" : 30000000,\n\t\"resultMessage\" : \"request 획득에 실패했습니다.\"\n}"));
  EXPECT_EQ(r, 0);
  free(response);
}

// A null body with a nonzero length must be treated as empty rather than read. Only the
// kResultNoRequest code is checked here.
TEST(SigningEnvelope, NullBodyIsAnEmptyBody) {
  fake::Scope scope;
  char* response = nullptr;
  VXSIGNOPERMGR::HandleOperation(nullptr, nullptr, 5, &response);
  ASSERT_NE(response, nullptr);
  EXPECT_NE(std::string(response).find("30000000"), std::string::npos);
  free(response);
}

// A truncated object fails parsing and is answered with kResultParseFailed. As with the empty
// body, the returned code stays 0.
TEST(SigningEnvelope, BodyThatIsNotJsonAnswersParseFailure) {
  fake::Scope scope;
  int r = -1;
  EXPECT_EQ(fake::Dispatch("{\"operation\": ", &r),
            Http("{\n\t\"resultCode\" : 30010000,\n\t\"resultMessage\" : \"json 데이터 parsing에 실패했습니다.\"\n}"));
  EXPECT_EQ(r, 0);
}

// For a name not in the table, messageNumber, operation and sessionID are answered as empty
// strings, while manager is copied back. Here the returned code equals the reply's code,
// kResultUnknownOperation. Members come out sorted by name, the order in which the JSON object
// stores them.
TEST(SigningEnvelope, UnknownOperationBlanksTheEnvelopeButKeepsManager) {
  fake::Scope scope;
  int r = 0;
  std::string got = fake::Dispatch(
      R"({"messageNumber":5,"sessionID":"s1","operation":"NoSuchThing","manager":"elsewhere"})", &r);
  EXPECT_EQ(got, Http("{\n\t\"manager\" : \"elsewhere\",\n\t\"messageNumber\" : \"\",\n\t\"operation\" : \"\",\n"
                      "\t\"resultCode\" : 30040000,\n\t\"resultMessage\" : \"지원하지 않는 operation입니다.\",\n"
                      "\t\"sessionID\" : \"\"\n}"));
  EXPECT_EQ(r, 30040000);
}

// A handled operation echoes messageNumber as a number and echoes the session, operation and
// manager as given, next to its own members. The version is read from the platform at run time so
// the expected text does not fix it.
TEST(SigningEnvelope, KnownOperationEchoesTheEnvelopeInByteOrder) {
  fake::Scope scope;
  int r = -1;
  std::string got =
      fake::Dispatch(R"({"messageNumber":12,"sessionID":"abc","operation":"GetVersion","manager":"vxsign"})", &r);
  std::string version = quellon::platform::VersionText();
  EXPECT_EQ(got, Http("{\n\t\"manager\" : \"vxsign\",\n\t\"messageNumber\" : 12,\n\t\"operation\" : \"GetVersion\",\n"
                      "\t\"resultCode\" : 0,\n\t\"sessionID\" : \"abc\",\n\t\"version\" : \"" +
                      version + "\"\n}"));
  EXPECT_EQ(r, 0);
}

TEST(SigningEnvelope, RepliesCarryUtf8TextUnescaped) {
  fake::Scope scope;
  fake::S().results["SetSecureField"] = 40030000;
  fake::S().message = "입력값이 올바르지 않습니다.";
  std::string got = fake::Dispatch(R"({"sessionID":"s","operation":"SetSecureField "})");
  EXPECT_NE(got.find("\"resultMessage\" : \"입력값이 올바르지 않습니다.\""), std::string::npos) << got;
  EXPECT_EQ(got.find("\\u"), std::string::npos) << got;
}

// A 30-byte sessionID is accepted and echoed. One more byte turns the whole answer into the empty
// object "{}", with no result code, and the returned code is 0, even for an otherwise valid
// GetVersion.
TEST(SigningEnvelope, SessionIdOfThirtyBytesIsAcceptedAndThirtyOneGetsEmptyObject) {
  fake::Scope scope;
  std::string s30(30, 'a');
  std::string ok = fake::Dispatch(R"({"sessionID":")" + s30 + R"(","operation":"GetLastErrorCode"})");
  EXPECT_NE(ok.find("\"sessionID\" : \"" + s30 + "\""), std::string::npos) << ok;
  int r = -1;
  EXPECT_EQ(fake::Dispatch(R"({"sessionID":")" + s30 + R"(a","operation":"GetVersion"})", &r), Http("{}"));
  EXPECT_EQ(r, 0);
}

// The operation name is capped in the same way: a 33-byte name gets the empty-object answer, not
// kResultUnknownOperation.
TEST(SigningEnvelope, OperationOfThirtyThreeBytesGetsEmptyObject) {
  fake::Scope scope;
  EXPECT_EQ(fake::Dispatch(R"({"sessionID":"s","operation":")" + std::string(33, 'G') + "\"}"), Http("{}"));
}

// How a body's envelope is read and matched against the table.
struct EnvelopeCase {
  // Label that PrintTo shows for the case.
  const char* what;
  std::string body;
  int result;            // the dispatcher's result
  const char* expected;  // reply members that must match, as JSON
};

// Lets gtest name a failing case by its label instead of dumping its body, which for the nesting
// cases runs to thousands of bytes.
void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.what; }

class EnvelopeTable : public ::testing::TestWithParam<EnvelopeCase> {};

// Only the members listed in expected are compared; the reply may hold others. lastError is set to
// 45010000 first, so a reply carrying that code shows that GetLastErrorCode really ran: the value
// differs from 0 and from every envelope code.
TEST_P(EnvelopeTable, ReplyMembersAndResultAreAsExpected) {
  fake::Scope scope;
  fake::S().lastError = 45010000;
  const EnvelopeCase& c = GetParam();
  int r = -1;
  Json::Value reply = fake::ReplyOf(fake::Dispatch(c.body, &r));
  Json::Value expected;
  ASSERT_TRUE(Json::Reader().parse(c.expected, expected)) << c.expected;
  // The non-const operator[] yields a null value for a member the reply lacks, so an absent member
  // fails unless null is expected.
  for (const std::string& name : expected.getMemberNames()) {
    EXPECT_EQ(reply[name], expected[name]) << c.what << ": member " << name << " expected "
                                           << expected[name].toStyledString() << " got " << reply[name].toStyledString();
  }
  // For parse failures this is 0 even though the reply carries kResultParseFailed.
  EXPECT_EQ(r, c.result) << c.what;
}

// The cases cover several rules. Comments in the body are allowed. Names match byte for byte, so a
// trailing blank and letter case both count. A numeric sessionID is echoed as text ("123"). A
// string messageNumber "7" becomes 7, and an absent or boolean one becomes 0. A top-level array or
// string reads as having no members. Non-UTF-8 text, 5000-deep nesting, 1e999 and a member named
// twice at any depth are parse failures that return 0, while 20 levels of nesting pass.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, EnvelopeTable,
    ::testing::Values(
        EnvelopeCase{"comment before the object", "/* page */ {\"sessionID\":\"s\",\"operation\":\"GetLastErrorCode\"}",
                     0, R"({"resultCode":45010000,"operation":"GetLastErrorCode"})"},
        EnvelopeCase{"line comment inside", "{\"operation\":\"GetLastErrorCode\" // why\n}", 0,
                     R"({"resultCode":45010000})"},
        EnvelopeCase{"name without its trailing blank", R"({"operation":"SetSecureField"})", 30040000,
                     R"({"resultCode":30040000})"},
        EnvelopeCase{"name with its trailing blank", R"({"operation":"SetSecureField ","vendor":1,"securefileld":"x"})",
                     0, R"({"resultCode":0,"operation":"SetSecureField "})"},
        EnvelopeCase{"names compare case-sensitively", R"({"operation":"getversion"})", 30040000,
                     R"({"resultCode":30040000})"},
        EnvelopeCase{"session id given as a number", R"({"sessionID":123,"operation":"GetLastErrorCode"})", 0,
                     R"({"sessionID":"123"})"},
        EnvelopeCase{"message number given as a string", R"({"messageNumber":"7","operation":"GetLastErrorCode"})", 0,
                     R"({"messageNumber":7})"},
        EnvelopeCase{"message number absent", R"({"operation":"GetLastErrorCode"})", 0,
                     R"({"messageNumber":0,"manager":"","sessionID":""})"},
        EnvelopeCase{"message number null or true", R"({"messageNumber":true,"operation":"GetLastErrorCode"})", 0,
                     R"({"messageNumber":0})"},
        EnvelopeCase{"manager naming no path is echoed", R"({"manager":"nowhere","operation":"GetLastErrorCode"})", 0,
                     R"({"manager":"nowhere"})"},
        EnvelopeCase{"top level array reads as no members", R"([{"operation":"GetVersion"}])", 30040000,
                     R"({"resultCode":30040000,"messageNumber":"","manager":""})"},
        EnvelopeCase{"top level string", R"("GetVersion")", 30040000, R"({"resultCode":30040000})"},
        EnvelopeCase{"operation given as an object", R"({"operation":{"a":1}})", 30040000,
                     R"({"resultCode":30040000})"},
        EnvelopeCase{"operation with a NUL inside", "{\"operation\":\"GetVersion\\u0000x\"}", 30040000,
                     R"({"resultCode":30040000})"},
        EnvelopeCase{"body that is not UTF-8", "{\"operation\":\"GetVersion\",\"x\":\"\xC0\xAF\"}", 0,
                     R"({"resultCode":30010000})"},
        EnvelopeCase{"deeply nested body", "{\"operation\":\"GetVersion\",\"x\":" + std::string(5000, '[') + "}",
                     0, R"({"resultCode":30010000})"},
        EnvelopeCase{"nesting within the limit", "{\"operation\":\"GetLastErrorCode\",\"x\":" + std::string(20, '[') +
                                                     std::string(20, ']') + "}",
                     0, R"({"resultCode":45010000})"},
        EnvelopeCase{"number out of every range", R"({"messageNumber":1e999,"operation":"GetLastErrorCode"})", 0,
                     R"({"resultCode":30010000})"},
        EnvelopeCase{"operation named twice", R"({"operation":"GetVersion","operation":"DeleteCert"})", 0,
                     R"({"resultCode":30010000})"},
        EnvelopeCase{"a nested member named twice",
                     R"({"operation":"GetLastErrorCode","x":{"password":"a","password":"b"}})", 0,
                     R"({"resultCode":30010000})"}));

TEST(SigningEnvelope, EveryOperationOfTheTableIsRecognisedOrAnsweredAsUnknown) {
  // The 61 names in slot order, each with the code it answers when sent
  // without members: an operation that is built reaches its handler, whose
  // toolkit calls the stand-in lets succeed (0, and the reply names the
  // operation); one that is not built yet answers exactly like an unknown
  // name (30040000, no operation in the reply). The CA operations reach
  // theirs too, but a request naming no CA port is refused there (40030000)
  // before the toolkit is asked to reach a CA.
  constexpr int kHandled = 0;
  constexpr int kUnknown = 30040000;
  constexpr int kHandledNoCAPort = 40030000;
  // One row per name the table matches, spelled exactly as a request must send it: SetSecureField
  // keeps its trailing blank, and CheckSCardConnected uses the capital C.
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"GetVersion", kHandled},
      {"InitQuellonWebToolkit", kHandled},
      {"GetCertForKeyboardEncrypt", kHandled},
      {"SetSecureField ", kHandled},
      {"GetLastErrorCode", kHandled},
      {"GetLastErrorMessage", kHandled},
      {"GetDiskList", kHandled},
      {"SetMobileOptions", kHandled},
      {"GetHSMList", kHandled},
      {"SetUSIMOptions", kHandled},
      {"IsInstalledUSIMModule", kHandled},
      {"GetAllUserCertListNum", kHandled},
      {"GetSignCertFromCertList", kHandled},
      {"ClearAllUserCertList", kHandled},
      {"CopyCert", kHandled},
      {"DeleteCert", kHandled},
      {"ChangePassword", kHandled},
      {"ImportCert", kHandled},
      {"ExportCert", kHandled},
      {"GetPfxCertList", kHandled},
      {"VerifyCertificate", kHandled},
      {"GetCACertificates", kHandled},
      {"CheckPassword", kHandled},
      {"CheckSCardConnected", kHandled},
      {"CheckSCardPin", kHandled},
      {"GetSignDataP1", kHandled},
      {"GetSignDataP7", kHandled},
      {"GetSignFileP7", kHandled},
      {"VerifyP1SignData", kHandled},
      {"VerifySignedData", kHandled},
      {"VerifyVID", kHandled},
      {"ExportCertEx", kHandled},
      {"ImportCertEx", kHandled},
      {"MakeHash", kHandled},
      {"EnvelopData", kHandled},
      {"DeEnvelopData", kHandled},
      {"EncryptData", kHandled},
      {"EncryptDataWithSymmKey", kHandled},
      {"DecryptDataWithSymmKey", kHandled},
      {"IssueCertificate", kHandledNoCAPort},
      {"RenewCertificate", kHandledNoCAPort},
      {"RevokeCertificate", kHandledNoCAPort},
      {"VerifySignedFile", kHandled},
      {"CheckPasswdCombination", kHandled},
      {"CheckNewPasswdCombination", kHandled},
      {"IsSDInstalled", kHandled},
      {"GetSDList", kHandled},
      {"GetBackupedDriveList", kHandled},
      {"BackupToUSB", kHandled},
      {"RecoverFromUSB", kHandled},
      {"GetBackupedSlot", kHandled},
      {"GetMacAddress", kHandled},
      {"MakeXMLDSIG", kHandled},
      {"GetBackupedCertList", kHandled},
      {"IssueKMCertificate", kHandledNoCAPort},
      {"CheckConnectToCAServer", kHandled},
      {"SetSystemTimeFromTimeServer", kHandled},
      {"IsUBIkeyInstalled", kHandled},
      {"GetRValueFromKey", kHandled},
      {"GetCertPath", kHandled},
      {"GetLocale", kHandled},
  };
  // Fails at once if a row is added or dropped, so the loop cannot silently cover fewer names.
  ASSERT_EQ(sizeof cases / sizeof cases[0], 61u);
  for (const auto& c : cases) {
    fake::Scope scope;
    // Each request carries only sessionID and operation, so every handler sees none of its members
    // and must answer with the listed code.
    Json::Value reply =
        fake::ReplyOf(fake::Dispatch(std::string("{\"sessionID\":\"t\",\"operation\":\"") + c.name + "\"}"));
    EXPECT_EQ(c.code, reply["resultCode"].asInt()) << c.name;
    // For every handled name, including those refused for a missing CA port, the reply names the
    // operation.
    EXPECT_EQ(c.code == kUnknown ? "" : c.name, reply["operation"].asString()) << c.name;
  }
}

// throwOnCall makes the toolkit call fail inside the handler. The manager must turn that into
// kResultInternalError, both in the reply and as the returned code, rather than let the failure
// escape.
TEST(SigningEnvelope, HandlerFailureInsideIsAnsweredAsInternalError) {
  fake::Scope scope;
  fake::S().throwOnCall = true;
  int r = 0;
  Json::Value reply = fake::ReplyOf(fake::Dispatch(R"({"sessionID":"s","operation":"CheckSCardConnected"})", &r));
  EXPECT_EQ(reply["resultCode"].asInt(), 30070000);
  EXPECT_EQ(reply["resultMessage"].asString(), "내부적인 오류로 더 이상 기능을 실행할 수 없습니다.");
  EXPECT_EQ(r, 30070000);
}

// The length given is 1,000,000 bytes past the terminator. Reading stops at the NUL, so the
// request still parses and GetLastErrorCode answers 0.
TEST(SigningEnvelope, LengthBeyondTheTerminatorReadsOnlyUpToIt) {
  fake::Scope scope;
  std::string body = R"({"operation":"GetLastErrorCode"})";
  char* response = nullptr;
  VXSIGNOPERMGR::HandleOperation(nullptr, body.c_str(), static_cast<int>(body.size()) + 1000000, &response);
  ASSERT_NE(response, nullptr);
  EXPECT_NE(std::string(response).find("\"resultCode\" : 0"), std::string::npos);
  free(response);
}

// Three bodies, each padded with 100,000 bytes: a handled operation, an unknown one and a
// truncated one that fails parsing. Each is answered once by HandleOperation and once from an
// owned block. The two answers must match byte for byte.
TEST(SigningEnvelope, AnOwnedBodyIsAnsweredAlikeAndReleasedOnceParsed) {
  fake::Scope scope;
  const std::string large(100000, 'Q');
  const std::string bodies[] = {
      R"({"messageNumber":1,"sessionID":"s","operation":"GetVersion","note":")" + large + "\"}",
      R"({"sessionID":"s","operation":"NoSuchThing","note":[")" + large + "\"]}",
      R"({"operation": ")" + large,
  };
  for (const std::string& text : bodies) {
    SCOPED_TRACE(text.substr(0, 60));
    char* expected = nullptr;
    VXSIGNOPERMGR::HandleOperation(nullptr, text.c_str(), static_cast<int>(text.size()), &expected);
    // calloc with one extra byte leaves the terminator zero. The size passed below counts that
    // byte, while length does not.
    char* body = static_cast<char*>(calloc(text.size() + 1, 1));
    ASSERT_NE(body, nullptr);
    memcpy(body, text.data(), text.size());
    char* got = nullptr;
    VXSIGNOPERMGR::HandleOwnedBody(nullptr, body, text.size() + 1, static_cast<int>(text.size()), &got);
    // The manager must have freed the block and set the pointer to null, so the free(body) that
    // follows is free(nullptr) and does nothing.
    EXPECT_EQ(body, nullptr);
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), std::string(expected));
    free(expected);
    free(got);
    free(body);
  }
}

// With seckeyboard 2, the member must be an object. An absent member, null, text, a number, an
// empty object or any array, even a non-empty one, returns -1, leaves out untouched and makes no
// toolkit call. A "value" that is not an object calls the toolkit with empty page and input IDs,
// and a numeric inputID is passed as text, so 3 becomes "3".
TEST(SigningPassword, SecureKeyboardFieldMustBeANonEmptyObject) {
  struct Case {
    const char* request;
    int result;
    const char* out;       // "keep" when left unchanged
    const char* toolkit;   // the toolkit call, or "" when none
  } cases[] = {
      {R"({})", -1, "keep", ""},
      {R"({"pwd":null})", -1, "keep", ""},
      {R"({"pwd":"typed"})", -1, "keep", ""},
      {R"({"pwd":5})", -1, "keep", ""},
      {R"({"pwd":{}})", -1, "keep", ""},
      {R"({"pwd":[]})", -1, "keep", ""},
      {R"({"pwd":[1]})", -1, "keep", ""},
      {R"({"pwd":{"value":7}})", 0, "plain", "GetAhnlabEncData(,)"},
      {R"({"pwd":{"value":{"pageID":"pg","inputID":3}}})", 0, "plain", "GetAhnlabEncData(pg,3)"},
  };
  for (const Case& c : cases) {
    fake::Scope scope;
    fake::S().outputs["GetAhnlabEncData"] = "plain";
    Json::Value request;
    ASSERT_TRUE(Json::Reader().parse(c.request, request));
    std::string out = "keep";
    EXPECT_EQ(VXSIGNOPERMGR::GetPassword("pwd", 2, request, out), c.result) << c.request;
    EXPECT_EQ(out, c.out) << c.request;
    std::string call = fake::S().calls.empty() ? "" : fake::S().calls[0];
    EXPECT_EQ(call, c.toolkit) << c.request;
    // Each toolkit output must be released exactly once: one release when the toolkit was called,
    // none otherwise.
    EXPECT_EQ(fake::S().frees, std::string(c.toolkit).empty() ? 0 : 1) << c.request;
  }
}

// When the secure-keyboard call fails, its code is returned unchanged and out keeps its earlier
// value.
TEST(SigningPassword, FailedSecureKeyboardLeavesThePasswordAlone) {
  fake::Scope scope;
  fake::S().results["GetAhnlabEncData"] = 40010000;
  Json::Value request;
  ASSERT_TRUE(Json::Reader().parse(R"({"pwd":{"value":{"pageID":"p","inputID":"i"}}})", request));
  std::string out = "keep";
  EXPECT_EQ(VXSIGNOPERMGR::GetPassword("pwd", 2, request, out), 40010000);
  EXPECT_EQ(out, "keep");
}

// Any seckeyboard other than 2 reads the member as plain text, and a number is converted, so 1234
// becomes "1234".
TEST(SigningPassword, OtherKeyboardsReadThePlainMember) {
  Json::Value request;
  ASSERT_TRUE(Json::Reader().parse(R"({"pwd":"typed","pin":1234})", request));
  std::string out = "keep";
  EXPECT_EQ(VXSIGNOPERMGR::GetPassword("pwd", 1, request, out), 0);
  EXPECT_EQ(out, "typed");
  EXPECT_EQ(VXSIGNOPERMGR::GetPassword("pin", 0, request, out), 0);
  EXPECT_EQ(out, "1234");
}

TEST(SigningEnvelope, HandlersOfConcurrentRequestsDoNotInterleave) {
  // A keyboard setting and the check that uses it belong together; another
  // request's setting must not slip in between.
  fake::Scope scope;
  std::vector<std::thread> threads;
  for (int t = 3; t <= 10; ++t) {  // vendor 2 would read pwd as a keyboard field
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        // Each of the 8 threads sends 50 requests that use its own vendor number t, from 3 to 10,
        // as both the keyboard setting and the password suffix.
        fake::Dispatch("{\"operation\":\"CheckPasswdCombination\",\"pwd\":\"p" + std::to_string(t) +
                       "\",\"options\":{\"seckeyboard\":" + std::to_string(t) + "}}");
      }
    });
  }
  for (auto& th : threads) th.join();
  const std::vector<std::string>& calls = fake::S().calls;
  // Each request makes two toolkit calls, the setting and then the check, so 8 × 50 × 2 = 800
  // calls.
  ASSERT_EQ(calls.size(), 8u * 50u * 2u);
  // Walks the calls in pairs. If two handlers interleaved, a check would follow another thread's
  // setting, and its password suffix would differ from the vendor in the call before it.
  for (size_t i = 0; i + 1 < calls.size(); i += 2) {
    // Takes the text after '(' and drops the closing ')', so a setting call ending in "(7)" yields
    // "7".
    std::string vendor = calls[i].substr(calls[i].find('(') + 1);
    vendor.pop_back();
    EXPECT_EQ(calls[i + 1], "CheckPasswdCombination(p" + vendor + ",0,0,0)") << "after " << calls[i];
  }
}

TEST(SigningEnvelope, EveryAnswerButTheOverlongEnvelopeIsLogged) {
  // The log's folder is worked out once per process (under the tests'
  // temporary home); the marker switches it on for this test only.
  fake::Scope scope;
  const std::string folder = LOG::Writer().Folder();
  ASSERT_FALSE(folder.empty());
  std::error_code ec;
  fake::RemoveSessionLogs(folder);
  // The marker file turns logging on. It is removed at the end so later tests run without it.
  std::ofstream(folder + "/quellon.log").put('\n');
  // One byte past the 30-byte sessionID limit; this is the one case whose answer must not be
  // logged.
  const std::string longSession(31, 's');
  struct Case {
    const char* what;
    std::string body;
    bool logged;
  } cases[] = {
      {"empty body", "", true},
      {"body that is not JSON", "{\"operation\": ", true},
      {"unknown operation", R"({"sessionID":"s9","operation":"Nope"})", true},
      {"over-long session id", "{\"sessionID\":\"" + longSession + "\",\"operation\":\"GetVersion\"}", false},
  };
  for (const Case& c : cases) {
    // Closing the writer and removing the session logs before each case leaves only that case's
    // lines to search.
    LOG::Writer().Close();
    fake::RemoveSessionLogs(folder);
    fake::Dispatch(c.body);
    const std::string all = fake::ReadSessionLogs(folder);
    // A logged answer is recognised by the "response [" text in the log.
    bool logged = all.find("response [") != std::string::npos;
    EXPECT_EQ(logged, c.logged) << c.what << ": expected the response " << (c.logged ? "" : "not ")
                                << "to be logged; log:\n" << all;
  }
  LOG::Writer().Close();
  std::filesystem::remove(folder + "/quellon.log", ec);
}

}  // namespace
