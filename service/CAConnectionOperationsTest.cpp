// The CA reachability test and the time server: request members in,
// toolkit calls and reply members out, through the dispatcher with the
// recording stand-in.
#include <gtest/gtest.h>

#include "DispatcherTestSupport.h"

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

}  // namespace
