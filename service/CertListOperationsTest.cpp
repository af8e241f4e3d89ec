// Certificate list operations and the password check: request members in,
// toolkit calls and reply members out, through the dispatcher with the
// recording stand-in.
#include <gtest/gtest.h>

#include "DispatcherTestSupport.h"

namespace {

using fake::HandlerCase;
using fake::NoSetup;
using fake::State;

// Fixture with no members of its own. INSTANTIATE_TEST_SUITE_P below gives it one HandlerCase per
// test.
class CertListOperations : public ::testing::TestWithParam<HandlerCase> {};

// One body serves every case. What it checks comes from the HandlerCase fields in this order:
// name, request, setup, expected toolkit calls, expected reply, a list of reply keys, and the
// expected code.
TEST_P(CertListOperations, CallsTheToolkitAndFillsTheReply) { fake::RunHandlerCase(GetParam()); }

// Each request names its handler in "operation". Each expected call shows its arguments joined by
// commas, so an empty argument appears as nothing between two commas, as in
// GetAllUserCertListNum(5,0,).
INSTANTIATE_TEST_SUITE_P(
    Handlers, CertListOperations,
    ::testing::Values(
        HandlerCase{"GetDiskList lists every volume",
                    R"({"operation":"GetDiskList"})",
                    [](State& s) {
                      // A count of 2 makes the handler ask for names 1 and 2, the 1-based indexes
                      // seen in the expected calls.
                      s.results["GetDiskListNum"] = 2;
                      // The second name is given as non-ASCII bytes, and the expected reply holds
                      // it in its text form, so the case covers how a name passes into the JSON
                      // reply.
                      s.names = {"USB1", "\xC7\xD1"};
                    },
                    {"GetDiskListNum()", "GetDiskDriveName(1)", "GetDiskDriveName(2)"},
                    R"({"resultCode":0,"disklist":["USB1","한"]})", {}, 0},
        HandlerCase{"GetDiskList without volumes answers null and the last error",
                    R"({"operation":"GetDiskList"})", [](State& s) { s.results["GetDiskListNum"] = 0; },
                    {"GetDiskListNum()"}, R"({"resultCode":0,"disklist":null})", {}, 0},
        HandlerCase{"GetAllUserCertListNum sets kinds and language, then lists",
                    R"({"operation":"GetAllUserCertListNum","device":5,"pki":"NPKI","lang":1,"pin":"ignored"})",
                    [](State& s) { s.results["GetAllUserCertListNum"] = 3; },
                    {"SetPKI(NPKI)", "SetLanguage(1)", "GetAllUserCertListNum(5,0,)"},
                    R"({"resultCode":0,"certcnt":3})", {}, 0},
        HandlerCase{"GetAllUserCertListNum reads the pin for smart cards only",
                    R"({"operation":"GetAllUserCertListNum","device":3,"drive":1,"pin":"1234"})",
                    [](State& s) {
                      // The count -1 lands in "certcnt" while the answer code comes from
                      // lastError, so the case tells the two apart.
                      s.results["GetAllUserCertListNum"] = -1;
                      // Device 3 with drive 1 is the only case here that reads the pin, which
                      // shows up as 1234 in the expected call.
                      s.lastError = 40010000;
                    },
                    {"SetPKI()", "SetLanguage(0)", "GetAllUserCertListNum(3,1,1234)"},
                    R"({"resultCode":40010000,"certcnt":-1})", {}, 40010000},
        HandlerCase{"GetSignCertFromCertList with the folder",
                    R"({"operation":"GetSignCertFromCertList","index":2,"includeCertPath":1})",
                    [](State& s) {
                      // outputs supply a call's text by the call's name. The ".path" key fills the
                      // folder output of the same call.
                      s.outputs["GetUserSignCertFromCertList"] = "MIIB";
                      // includeCertPath 1 keeps this folder in the reply under "certPath". The
                      // case past the list omits includeCertPath and lists certPath among its
                      // keys.
                      s.outputs["GetUserSignCertFromCertList.path"] = "/h/NPKI/Korvel/USER";
                    },
                    {"GetUserSignCertFromCertList(2)"},
                    R"({"resultCode":0,"index":2,"signcert":"MIIB","certPath":"/h/NPKI/Korvel/USER"})", {}, 0},
        HandlerCase{"GetSignCertFromCertList past the list answers the lookup's code",
                    R"({"operation":"GetSignCertFromCertList","index":9})",
                    [](State& s) { s.results["GetUserSignCertFromCertList"] = 45010000; },
                    {"GetUserSignCertFromCertList(9)"}, R"({"resultCode":45010000,"index":9,"signcert":""})",
                    {"certPath"}, 45010000},
        HandlerCase{"ClearAllUserCertList answers the last error", R"({"operation":"ClearAllUserCertList"})",
                    NoSetup, {"ClearAllUserCertList()"}, R"({"resultCode":0})", {}, 0},
        HandlerCase{"GetPfxCertList of PFX text sets the keyboard first",
                    R"({"operation":"GetPfxCertList","input":{"inputtype":0,"inputdata":"MIIP"},"pwd":"f",
                        "options":{"seckeyboard":1}})",
                    [](State& s) { s.results["GetPfxCertListString"] = 1; },
                    {"SetKeyboardModule(1)", "GetPfxCertListString(MIIP,f)"}, R"({"resultCode":0,"index":1})", {},
                    0},
        HandlerCase{"GetPfxCertList of a file",
                    R"({"operation":"GetPfxCertList","input":{"inputtype":1,"inputdata":"L3Q="},"pwd":"f"})",
                    [](State& s) {
                      // The file form fails with a count of -1. "index" answers -1, and the code
                      // is the last error, 40100000.
                      s.results["GetPfxCertList"] = -1;
                      s.lastError = 40100000;
                    },
                    {"SetKeyboardModule(0)", "GetPfxCertList(L3Q=,f)"}, R"({"resultCode":40100000,"index":-1})",
                    {}, 40100000},
        HandlerCase{"GetPfxCertList without input passes empty text",
                    R"({"operation":"GetPfxCertList","input":"x"})",
                    [](State& s) {
                      // "input" is a string here, so inputtype stays 0 and the text form gets
                      // empty data. With no "pwd" in the request, the password is empty as well.
                      s.results["GetPfxCertListString"] = 40030000;
                      s.lastError = 40030000;
                    },
                    {"SetKeyboardModule(0)", "GetPfxCertListString(,)"}, R"({"resultCode":40030000})", {},
                    40030000},
        HandlerCase{"GetCACertificates answers the toolkit's code",
                    R"({"operation":"GetCACertificates","index":1})",
                    [](State& s) { s.results["GetUserCARootCACerts"] = 40010000; },
                    {"GetUserCARootCACerts(1)"},
                    R"({"resultCode":40010000,"cacert":"","rootcert":"","rootcerthex":""})", {}, 40010000},
        HandlerCase{"GetCertPath copies the folder",
                    R"({"operation":"GetCertPath","index":1})",
                    [](State& s) { s.outputs["GetCertPath"] = "/h/NPKI/Korvel/USER/cn=Hong"; },
                    {"GetCertPath(1)"}, R"({"resultCode":0,"certPath":"/h/NPKI/Korvel/USER/cn=Hong"})", {}, 0},
        HandlerCase{"CheckPassword sets the keyboard and checks",
                    R"({"operation":"CheckPassword","index":1,"pwd":"field","options":{"seckeyboard":1}})",
                    [](State& s) { s.results["CheckUserCertPassword"] = 43020000; },
                    {"SetKeyboardModule(1)", "CheckUserCertPassword(1,field)"}, R"({"resultCode":43020000})", {},
                    43020000}));

}  // namespace
