// Signing, verification, envelope, encryption and hash operations: request
// members in, toolkit calls and reply members out, through the dispatcher
// with the recording stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "DispatcherTestSupport.h"
#include "LOG.h"

namespace {

using fake::HandlerCase;
using fake::NoSetup;
using fake::State;

class SignOperations : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(SignOperations, CallsTheToolkitAndFillsTheReply) { fake::RunHandlerCase(GetParam()); }

const std::vector<std::string> kSelect = {"SetKeyboardModule(0)", "SetCurrentUserCertSet(1,pw)", "GetTokenInfo(0)"};

std::vector<std::string> Selected(std::vector<std::string> calls) {
  calls.insert(calls.begin(), kSelect.begin(), kSelect.end());
  return calls;
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, SignOperations,
    ::testing::Values(
        HandlerCase{"GetSignDataP1 array keeps a failed element's place and its code",
                    R"({"operation":"GetSignDataP1","index":1,"pwd":"pw","plaintext":["a","b"]})",
                    [](State& s) {
                      s.results["GenSignatureValue#1"] = 46010000;
                      s.outputs["GenSignatureValue"] = "SIG";
                      s.outputs["GenSignatureValue.2"] = "CERT";
                      s.outputs["GetTokenInfo"] = "HDD";
                    },
                    Selected({"GenSignatureValue(1,a,)", "GenSignatureValue(0,b,)", "ClearAllUserCertList()"}),
                    R"({"resultCode":46010000,"signeddata":["","SIG"],"cert":"CERT","label":"HDD"})", {},
                    46010000},
        HandlerCase{"GetSignDataP1 empty, array and object elements stay empty and are not signed",
                    R"({"operation":"GetSignDataP1","index":1,"pwd":"pw","plaintext":["",[1],{"x":1},7]})",
                    [](State& s) { s.outputs["GenSignatureValue"] = "SIG"; },
                    Selected({"GenSignatureValue(0,7,)", "ClearAllUserCertList()"}),
                    R"({"resultCode":0,"signeddata":["","","","SIG"]})", {}, 0},
        HandlerCase{"GetSignDataP1 multiuse 1 signs every element with flag 1 and keeps the list",
                    R"({"operation":"GetSignDataP1","index":1,"pwd":"pw","multiuse":1,"kmcert":"K",
                        "plaintext":["a","b","c"]})",
                    NoSetup,
                    Selected({"GenSignatureValue(1,a,K)", "GenSignatureValue(1,b,K)", "GenSignatureValue(1,c,K)"}),
                    R"({"resultCode":0,"signeddata":["","",""]})", {}, 0},
        HandlerCase{"GetSignDataP1 multiuse 2 signs one item with flag 0 and keeps the list",
                    R"({"operation":"GetSignDataP1","index":1,"pwd":"pw","multiuse":2,"plaintext":"a"})",
                    [](State& s) { s.outputs["GenSignatureValue"] = "SIG"; },
                    Selected({"GenSignatureValue(0,a,)"}), R"({"resultCode":0,"signeddata":"SIG"})", {}, 0},
        HandlerCase{"GetSignDataP1 multiuse 1 failing clears the list",
                    R"({"operation":"GetSignDataP1","index":1,"pwd":"pw","multiuse":1,"plaintext":"a"})",
                    [](State& s) { s.results["GenSignatureValue"] = 43020000; },
                    Selected({"GenSignatureValue(1,a,)", "ClearAllUserCertList()"}),
                    R"({"resultCode":43020000,"signeddata":""})", {}, 43020000},
        HandlerCase{"GetSignDataP1 failed selection answers empty members and no label",
                    R"({"operation":"GetSignDataP1","index":1,"pwd":"pw","plaintext":"a"})",
                    [](State& s) { s.results["SetCurrentUserCertSet"] = 43020000; },
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(1,pw)", "ClearAllUserCertList()"},
                    R"({"resultCode":43020000,"signeddata":"","cert":"","encRValue":""})", {"label"}, 43020000},
        HandlerCase{"GetSignDataP7 failed selection answers only the result",
                    R"({"operation":"GetSignDataP7","index":1,"pwd":"pw"})",
                    [](State& s) { s.results["SetCurrentUserCertSet"] = 43020000; },
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(1,pw)", "ClearAllUserCertList()"},
                    R"({"resultCode":43020000})", {"signeddata", "cert", "label"}, 43020000},
        HandlerCase{"GetSignDataP7 data mode array: first failure is the code, places kept",
                    R"({"operation":"GetSignDataP7","index":1,"pwd":"pw","inCon":1,"charset":"euckr",
                        "input":{"inputdata":{"plaintext":["a","b"]}}})",
                    [](State& s) {
                      s.results["MakeSignedData#1"] = 44050000;
                      s.outputs["MakeSignedData"] = "SD";
                    },
                    Selected({"MakeSignedData(1,1,a,euckr,)", "MakeSignedData(0,1,b,euckr,)",
                              "ClearAllUserCertList()"}),
                    R"({"resultCode":44050000,"signeddata":["","SD"]})", {}, 44050000},
        HandlerCase{"GetSignDataP7 hash mode with attributes",
                    R"({"operation":"GetSignDataP7","index":1,"pwd":"pw","hashalg":"SHA256","kmcert":"K",
                        "input":{"inputdata":{"plaintype":1,"authattr":1,"plaintext":"H"}}})",
                    [](State& s) { s.outputs["MakeSignedDataWithHash"] = "SD"; },
                    Selected({"MakeSignedDataWithHash(0,SHA256,H,K,1)", "ClearAllUserCertList()"}),
                    R"({"resultCode":0,"signeddata":"SD"})", {}, 0},
        HandlerCase{"GetSignDataP7 input as a string counts as absent",
                    R"({"operation":"GetSignDataP7","index":1,"pwd":"pw","input":"x"})",
                    [](State& s) { s.results["MakeSignedData"] = 40030000; },
                    Selected({"MakeSignedData(0,0,,,)", "ClearAllUserCertList()"}),
                    R"({"resultCode":40030000,"signeddata":""})", {}, 40030000},
        HandlerCase{"GetSignFileP7 into a file answers the path even when refused",
                    R"({"operation":"GetSignFileP7","index":1,"pwd":"pw","inCon":1,"rettype":1,"outfilepath":"O",
                        "input":{"rewrite":0,"inputdata":"P"}})",
                    [](State& s) { s.results["MakeP7SignedDataFromFileToFile"] = 41240000; },
                    Selected({"MakeP7SignedDataFromFileToFile(0,P,1,1,O,0)", "ClearAllUserCertList()"}),
                    R"({"resultCode":41240000,"signeddata":"O","cert":"","encRValue":""})", {}, 41240000},
        HandlerCase{"GetSignFileP7 array of files",
                    R"({"operation":"GetSignFileP7","index":1,"pwd":"pw","input":{"inputdata":["P","Q"]}})",
                    [](State& s) { s.outputs["MakeP7SignedDataFromFile"] = "SD"; },
                    Selected({"MakeP7SignedDataFromFile(1,P,0)", "MakeP7SignedDataFromFile(0,Q,0)",
                              "ClearAllUserCertList()"}),
                    R"({"resultCode":0,"signeddata":["SD","SD"]})", {}, 0},
        HandlerCase{"MakeXMLDSIG array keeps places, the first failure's code and the last good cert",
                    R"({"operation":"MakeXMLDSIG","index":1,"pwd":"pw","inCon":1,"kmcert":"K",
                        "plaintext":["x","","y"]})",
                    [](State& s) {
                      s.results["MakeXMLDSIG#1"] = 50010000;
                      s.outputs["MakeXMLDSIG"] = "XML";
                      s.outputs["MakeXMLDSIG.2"] = "CERT";
                      s.outputs["MakeXMLDSIG.3"] = "ENCR";
                    },
                    Selected({"MakeXMLDSIG(1,x,1,K)", "MakeXMLDSIG(0,y,1,K)", "ClearAllUserCertList()"}),
                    R"({"resultCode":50010000,"signeddata":["","","XML"],"cert":"CERT","encRValue":"ENCR"})", {},
                    50010000},
        HandlerCase{"MakeXMLDSIG multiuse 1 signs with flag 1 in mode 0 and keeps the list",
                    R"({"operation":"MakeXMLDSIG","index":1,"pwd":"pw","multiuse":1,"plaintext":"x"})",
                    [](State& s) { s.outputs["MakeXMLDSIG"] = "XML"; }, Selected({"MakeXMLDSIG(1,x,0,)"}),
                    R"({"resultCode":0,"signeddata":"XML","cert":"","encRValue":""})", {}, 0},
        HandlerCase{"MakeXMLDSIG failed selection answers empty members and no label",
                    R"({"operation":"MakeXMLDSIG","index":1,"pwd":"pw","plaintext":["x"]})",
                    [](State& s) { s.results["SetCurrentUserCertSet"] = 43020000; },
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(1,pw)", "ClearAllUserCertList()"},
                    R"({"resultCode":43020000,"signeddata":"","cert":"","encRValue":""})", {"label"}, 43020000},
        HandlerCase{"VerifyP1SignData with and without a certificate",
                    R"({"operation":"VerifyP1SignData","plaintext":"D","signeddata":"S","cert":"C"})", NoSetup,
                    {"VerifySignatureValueWithCert(D,S,C)"}, R"({"resultCode":0})", {}, 0},
        HandlerCase{"VerifyP1SignData uses the selected set without a certificate",
                    R"({"operation":"VerifyP1SignData","plaintext":"D","signeddata":"S"})",
                    [](State& s) { s.results["VerifySignatureValue"] = 40090000; },
                    {"VerifySignatureValue(D,S)"}, R"({"resultCode":40090000})", {}, 40090000},
        HandlerCase{"VerifySignedData detached answers empty plaintext",
                    R"({"operation":"VerifySignedData","plaintext":"D","signeddata":"S"})", NoSetup,
                    {"VerifySignedData_NoContents(D,S)"}, R"({"resultCode":0,"plaintext":""})", {}, 0},
        HandlerCase{"VerifySignedData attached answers the content",
                    R"({"operation":"VerifySignedData","signeddata":"S"})",
                    [](State& s) { s.outputs["VerifySignedData"] = "CONTENT"; }, {"VerifySignedData(S)"},
                    R"({"resultCode":0,"plaintext":"CONTENT"})", {}, 0},
        HandlerCase{"VerifySignedFile against a content file",
                    R"({"operation":"VerifySignedFile","signtype":1,"plaintext":"P","signdatatype":2,
                        "signeddata":"S","rettype":1,"outfilepath":"O"})",
                    [](State& s) { s.outputs["VerifySignedFile_NoContents.2"] = "CERT"; },
                    {"VerifySignedFile_NoContents(P,2,S,1,O)"},
                    R"({"resultCode":0,"plaintext":"","signcert":"CERT"})", {}, 0},
        HandlerCase{"GetRValueFromKey answers the toolkit's refusal",
                    R"({"operation":"GetRValueFromKey","index":1,"pwd":"pw"})",
                    [](State& s) { s.results["GetRValueFromKey"] = 40010000; },
                    {"SetKeyboardModule(0)", "GetRValueFromKey(1,pw)"}, R"({"resultCode":40010000,"RValue":""})",
                    {}, 40010000},
        HandlerCase{"EnvelopData to a given certificate selects nothing and clears",
                    R"({"operation":"EnvelopData","kmcert":"K","plaintext":"D","index":3,"pwd":"x","certtype":2})",
                    [](State& s) { s.outputs["MakeEnvelopedData"] = "ENV"; },
                    {"MakeEnvelopedData(0,K,D)", "ClearAllUserCertList()"},
                    R"({"resultCode":0,"envelopeddata":"ENV"})", {}, 0},
        HandlerCase{"EnvelopData wrong password with multiuse 1 keeps the list",
                    R"({"operation":"EnvelopData","plaintext":"D","index":1,"pwd":"pw","multiuse":1})",
                    [](State& s) { s.results["SetCurrentUserCertSet"] = 43020000; },
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(1,pw)"},
                    R"({"resultCode":43020000,"envelopeddata":""})", {}, 43020000},
        HandlerCase{"DeEnvelopData always clears",
                    R"({"operation":"DeEnvelopData","envelopeddata":"E","index":1,"pwd":"pw","certtype":3,
                        "multiuse":1})",
                    [](State& s) { s.outputs["DeEnvelopedData"] = "D"; },
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(1,pw)", "DeEnvelopedData(3,E)",
                     "ClearAllUserCertList()"},
                    R"({"resultCode":0,"plaintext":"D"})", {}, 0},
        HandlerCase{"MakeHash of a file", R"({"operation":"MakeHash","inputtype":1,"inputdata":"P","hashalg":"SHA256"})",
                    [](State& s) { s.outputs["MakeHashDataFile"] = "H"; }, {"MakeHashDataFile(P,SHA256)"},
                    R"({"resultCode":0,"hashdata":"H"})", {}, 0},
        HandlerCase{"EncryptDataWithSymmKey passes the texts in order",
                    R"({"operation":"EncryptDataWithSymmKey","alg":"A","symmkey":"K","plaintext":"D","charset":"C"})",
                    [](State& s) { s.results["EncryptDataWithSymmKey"] = 40010000; },
                    {"EncryptDataWithSymmKey(A,K,D,C)"}, R"({"resultCode":40010000,"encrypteddata":""})", {},
                    40010000}));

// What each release saw of the bytes it was handed.
std::vector<std::string>& Released() {
  static std::vector<std::string> seen;
  return seen;
}

const std::string kOpened = "opened-content-0123456789";

TEST(SignOperationsSecrets, OpenedDataAndRValueAreClearedBeforeRelease) {
  struct Case {
    const char* body;
    const char* fn;
    const char* member;
  } cases[] = {
      {R"({"operation":"DeEnvelopData","envelopeddata":"E","index":1,"pwd":"pw"})", "DeEnvelopedData", "plaintext"},
      {R"({"operation":"DecryptDataWithSymmKey","alg":"A","symmkey":"K","encrypteddata":"E"})",
       "DecryptDataWithSymmKey", "plaintext"},
      {R"({"operation":"GetRValueFromKey","index":1,"pwd":"pw"})", "GetRValueFromKey", "RValue"},
  };
  for (const Case& c : cases) {
    fake::Scope scope;
    fake::S().outputs[c.fn] = kOpened;
    WebToolkitCalls calls = fake::Calls();
    calls.Free = [](void** p) {
      Released().emplace_back(static_cast<const char*>(*p), kOpened.size());
      free(*p);
      *p = nullptr;
    };
    const WebToolkitCalls* previous = WebToolkitCalls::Install(&calls);
    Released().clear();
    const Json::Value reply = fake::ReplyOf(fake::Dispatch(c.body));
    WebToolkitCalls::Install(previous);
    EXPECT_EQ(kOpened, reply[c.member].asString()) << c.fn;
    ASSERT_EQ(1u, Released().size()) << c.fn;
    EXPECT_EQ(std::string(kOpened.size(), '\0'), Released()[0]) << c.fn;
  }
}

// A stand-in whose selection is one process-wide value, as in the toolkit:
// a signature names the set selected when it was made. Requests from two
// threads through the dispatcher, which runs one handler at a time, each
// sign with their own selection.
std::atomic<int> g_selected{0};

TEST(SignOperationsSelection, ConcurrentRequestsSignWithTheirOwnSelection) {
  fake::Scope scope;
  WebToolkitCalls calls = fake::Calls();
  calls.SetKeyboardModule = [](int) { return 0; };
  calls.SetCurrentUserCertSet = [](int index, const std::string&) {
    g_selected = index;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return 0;
  };
  calls.GetTokenInfo = [](int, char**) { return 0; };
  calls.GenSignatureValue = [](int, const std::string&, const std::string&, char** sig, char**, char**) {
    *sig = strdup(std::to_string(g_selected.load()).c_str());
    return 0;
  };
  calls.ClearAllUserCertList = [] { g_selected = 0; };
  calls.Free = [](void** p) {
    free(*p);
    *p = nullptr;
  };
  const WebToolkitCalls* previous = WebToolkitCalls::Install(&calls);
  std::atomic<int> wrong{0};
  auto run = [&wrong](int index) {
    for (int i = 0; i < 100; ++i) {
      const Json::Value reply = fake::ReplyOf(fake::Dispatch(
          R"({"operation":"GetSignDataP1","index":)" + std::to_string(index) + R"(,"pwd":"pw","plaintext":"data"})"));
      if (reply["signeddata"].asString() != std::to_string(index)) ++wrong;
    }
  };
  std::thread a(run, 1), b(run, 2);
  a.join();
  b.join();
  WebToolkitCalls::Install(previous);
  EXPECT_EQ(0, wrong.load());
}

TEST(SignLog, GetSignDataP7LogsTheEndOfASuccessfulSelection) {
  fake::Scope scope;
  const std::string folder = LOG::Writer().Folder();
  ASSERT_FALSE(folder.empty());
  std::error_code ec;
  std::ofstream(folder + "/quellon.log").put('\n');
  const std::string line = "VXSIGNOPERMGR::GetSignDataP7 getdata end...";
  for (int selection : {0, 43020000}) {
    LOG::Writer().Close();
    fake::RemoveSessionLogs(folder);
    fake::S().results["SetCurrentUserCertSet"] = selection;
    fake::Dispatch(R"({"operation":"GetSignDataP7","index":1,"pwd":"pw","input":{"inputdata":{"plaintext":"a"}}})");
    LOG::Writer().Close();
    const std::string all = fake::ReadSessionLogs(folder);
    EXPECT_NE(all.find("VXSIGNOPERMGR::GetSignDataP7 In..."), std::string::npos) << "logging was not on";
    EXPECT_EQ(selection == 0, all.find(line) != std::string::npos) << selection << ":\n" << all;
  }
  std::filesystem::remove(folder + "/quellon.log", ec);
}

}  // namespace
