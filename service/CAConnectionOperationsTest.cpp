// The CA reachability test and the time server: request members in,
// toolkit calls and reply members out, through the dispatcher with the
// recording stand-in.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DispatcherTestSupport.h"
#include "OutsideShare.h"

namespace {

using fake::HandlerCase;
using fake::NoSetup;
using fake::State;

class CAConnectionOperations : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(CAConnectionOperations, CallsTheToolkitAndFillsTheReply) { fake::RunHandlerCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Handlers, CAConnectionOperations,
    ::testing::Values(
        HandlerCase{"CheckConnectToCAServer passes both servers and keeps the list",
                    R"({"operation":"CheckConnectToCAServer","ip":"ca.test","port":4502,"dirip":"dir.test",
                        "dirport":389})",
                    NoSetup, {"CheckConnectCaSvr(ca.test,4502,dir.test,389)"}, R"({"resultCode":0})", {}, 0},
        HandlerCase{"CheckConnectToCAServer answers the toolkit's code and message",
                    R"({"operation":"CheckConnectToCAServer","ip":"ca.test","port":4502,"dirip":"dir.test",
                        "dirport":389})",
                    [](State& s) {
                      s.results["CheckConnectCaSvr"] = 70010000;
                      s.message = "CA 디렉토리 서버에 접속 실패하였습니다.";
                    },
                    {"CheckConnectCaSvr(ca.test,4502,dir.test,389)"},
                    R"({"resultCode":70010000,"resultMessage":"CA 디렉토리 서버에 접속 실패하였습니다."})", {},
                    70010000},
        HandlerCase{"CheckConnectToCAServer passes absent members as their defaults",
                    R"({"operation":"CheckConnectToCAServer","ip":"ca.test"})",
                    [](State& s) { s.results["CheckConnectCaSvr"] = 40030000; }, {"CheckConnectCaSvr(ca.test,0,,0)"},
                    R"({"resultCode":40030000})", {}, 40030000},
        HandlerCase{"SetSystemTimeFromTimeServer passes the time server",
                    R"({"operation":"SetSystemTimeFromTimeServer","ip":"127.0.0.1","port":37})", NoSetup,
                    {"SetSystemTimeFromTimeServer(127.0.0.1,37)"}, R"({"resultCode":0})", {}, 0},
        HandlerCase{"SetSystemTimeFromTimeServer answers a refused clock",
                    R"({"operation":"SetSystemTimeFromTimeServer","ip":"time.test","port":37})",
                    [](State& s) { s.results["SetSystemTimeFromTimeServer"] = 70150000; },
                    {"SetSystemTimeFromTimeServer(time.test,37)"}, R"({"resultCode":70150000})", {}, 70150000}));

// With every place of the outside-server share taken (by requests waiting
// on silent servers), the operations that would wait on a server answer at
// once with their connection failure and call nothing; a chain check,
// which asks no server, still runs.
TEST(OutsideShareFull, OperationsThatWouldWaitAnswerAtOnceWithTheirConnectionFailure) {
  std::vector<std::unique_ptr<quellon::service::OutsideSlot>> held;
  for (int i = 0; i < quellon::service::kOutsideShare; ++i) {
    held.emplace_back(new quellon::service::OutsideSlot);
    ASSERT_TRUE(held.back()->Held());
  }
  const char kCA[] = R"({"resultCode":70000000,"resultMessage":"인증서 발급 서버에 접속 실패하였습니다."})";
  const HandlerCase cases[] = {
      {"IssueCertificate", R"({"operation":"IssueCertificate","ip":"ca.test","port":4502})", NoSetup, {}, kCA, {},
       70000000},
      {"RenewCertificate", R"({"operation":"RenewCertificate","index":1})", NoSetup, {}, kCA, {"cert"}, 70000000},
      {"RevokeCertificate", R"({"operation":"RevokeCertificate","index":1})", NoSetup, {}, kCA, {}, 70000000},
      {"IssueKMCertificate", R"({"operation":"IssueKMCertificate","index":1})", NoSetup, {}, kCA, {}, 70000000},
      {"CheckConnectToCAServer", R"({"operation":"CheckConnectToCAServer","ip":"ca.test","port":4502})", NoSetup, {},
       kCA, {}, 70000000},
      {"SetSystemTimeFromTimeServer", R"({"operation":"SetSystemTimeFromTimeServer","ip":"time.test","port":37})",
       NoSetup, {}, R"({"resultCode":70140000,"resultMessage":"타임 서버에 접속 실패하였습니다. "})", {}, 70140000},
      {"GetCACertificates", R"({"operation":"GetCACertificates","index":1})", NoSetup, {},
       R"({"resultCode":70010000,"resultMessage":"CA 디렉토리 서버에 접속 실패하였습니다."})", {"cacert"}, 70010000},
      {"VerifyCertificate with the revocation check", R"({"operation":"VerifyCertificate","verifytype":1,"index":1})",
       NoSetup, {}, R"({"resultCode":70040000,"resultMessage":"접속에 실패하였습니다. "})", {}, 70040000},
      {"VerifyCertificate, the chain alone", R"({"operation":"VerifyCertificate","verifytype":0,"index":1})", NoSetup,
       {"VerifyCertBasicAndChain(1)"}, R"({"resultCode":0})", {}, 0},
  };
  for (const HandlerCase& c : cases) fake::RunHandlerCase(c);
  held.clear();
  // A place is free again: the operation reaches the toolkit.
  fake::RunHandlerCase({"CheckConnectToCAServer once a place is free",
                        R"({"operation":"CheckConnectToCAServer","ip":"ca.test","port":4502,"dirip":"d","dirport":389})",
                        NoSetup, {"CheckConnectCaSvr(ca.test,4502,d,389)"}, R"({"resultCode":0})", {}, 0});
}

}  // namespace
