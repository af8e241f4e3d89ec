// Certificate management, certificate checks and the identity check: request
// members in, toolkit calls and reply members out, through the dispatcher
// with the recording stand-in.
#include <gtest/gtest.h>

#include "DispatcherTestSupport.h"

namespace {

using fake::HandlerCase;
using fake::NoSetup;
using fake::State;

// Fixture with no members of its own. INSTANTIATE_TEST_SUITE_P below gives it one HandlerCase per
// test, run by the shared RunHandlerCase body.
class CertManageOperations : public ::testing::TestWithParam<HandlerCase> {};

// The expected call lists are written in call order. In every handler that reads a password,
// SetKeyboardModule comes first, before any keyboard-form read and before the toolkit operation.
// VerifyCertificate reads no password, and its lists hold the single check call.
TEST_P(CertManageOperations, CallsTheToolkitAndFillsTheReply) { fake::RunHandlerCase(GetParam()); }

// A path longer than the 256 bytes pages once had room for.
const std::string kLongPath = "/home/u/Downloads/" + std::string(600, 'a') + ".p12";
// kLongPath is 18 + 600 + 4 = 622 characters, and the expected reply embeds it whole. The case
// therefore fails if the path is cut anywhere between the toolkit's output and "filepath". It
// lives at namespace scope, so the pointer from kLongReply.c_str() used in the case list stays
// valid while the tests run.
const std::string kLongReply = R"({"resultCode":0,"filepath":")" + kLongPath + R"("})";

// Cases with vendor 2 give one output for the keyboard-form read, so every field read that way
// returns the same text: old and new passwords both arrive as "opened". The ImportCertEx case
// sends pfxpwd as an object and expects an empty pfxpwd in the call. ClearAllUserCertList appears
// in the VerifyVID lists only for multiuse 0 or a failed check. ExportCertEx lists it even after a
// failed selection. The revocation case expects no SetKeyboardModule, because VerifyCertificate
// never sets one.
INSTANTIATE_TEST_SUITE_P(
    Handlers, CertManageOperations,
    ::testing::Values(
        HandlerCase{"CopyCert passes the target and the pin",
                    R"({"operation":"CopyCert","index":2,"pwd":"pw","device":1,"drive":3,"pin":"9",
                        "options":{"seckeyboard":1}})",
                    NoSetup, {"SetKeyboardModule(1)", "CopyCert(2,pw,1,3,9)"}, R"({"resultCode":0})", {}, 0},
        HandlerCase{"DeleteCert answers the toolkit's code",
                    R"({"operation":"DeleteCert","index":1,"pwd":"bad"})",
                    [](State& s) { s.results["DeleteCert"] = 43020000; },
                    {"SetKeyboardModule(0)", "DeleteCert(1,bad)"}, R"({"resultCode":43020000})", {}, 43020000},
        HandlerCase{"ChangePassword passes the old and the new password",
                    R"({"operation":"ChangePassword","index":1,"pwd":"old","newpwd":"new"})", NoSetup,
                    {"SetKeyboardModule(0)", "ChangeUserCertPassword(1,old,new)"}, R"({"resultCode":0})", {}, 0},
        HandlerCase{"ChangePassword with keyboard fields reads both through the keyboard",
                    R"({"operation":"ChangePassword","index":1,"options":{"seckeyboard":2},
                        "pwd":{"value":{"pageID":"p","inputID":"a"}},"newpwd":{"value":{"pageID":"p","inputID":"b"}}})",
                    [](State& s) { s.outputs["GetAhnlabEncData"] = "opened"; },
                    {"SetKeyboardModule(2)", "GetAhnlabEncData(p,a)", "GetAhnlabEncData(p,b)",
                     "ChangeUserCertPassword(1,opened,opened)"},
                    R"({"resultCode":0})", {}, 0},
        HandlerCase{"ImportCert without input imports an empty PFX text",
                    R"({"operation":"ImportCert","pwd":"pw","device":5})",
                    [](State& s) { s.results["ImportPfxCertString"] = 40030000; },
                    {"SetKeyboardModule(0)", "ImportPfxCertString(,pw,5,0,)"}, R"({"resultCode":40030000})", {},
                    40030000},
        HandlerCase{"ImportCert of a file passes its path",
                    R"({"operation":"ImportCert","pwd":"pw","device":1,"drive":2,
                        "input":{"inputtype":1,"inputdata":"/home/u/a.pfx"}})",
                    NoSetup, {"SetKeyboardModule(0)", "ImportPfxCert(/home/u/a.pfx,pw,1,2,)"},
                    R"({"resultCode":0})", {}, 0},
        HandlerCase{"ImportCert with input that is no object reads no member of it",
                    R"({"operation":"ImportCert","pwd":"pw","device":5,"input":"MIIB"})", NoSetup,
                    {"SetKeyboardModule(0)", "ImportPfxCertString(,pw,5,0,)"}, R"({"resultCode":0})", {}, 0},
        HandlerCase{"ExportCert answers the whole path the toolkit wrote",
                    R"({"operation":"ExportCert","index":1,"pwd":"pw"})",
                    [](State& s) { s.outputs["ExportPfxCertToTmpfile"] = kLongPath; },
                    {"SetKeyboardModule(0)", "ExportPfxCertToTmpfile(null,1,pw)"},
                    kLongReply.c_str(), {}, 0},
        HandlerCase{"ExportCert after a cancelled panel answers the code and an empty path",
                    R"({"operation":"ExportCert","index":1,"pwd":"pw"})",
                    [](State& s) { s.results["ExportPfxCertToTmpfile"] = 41190000; },
                    {"SetKeyboardModule(0)", "ExportPfxCertToTmpfile(null,1,pw)"},
                    R"({"resultCode":41190000,"filepath":""})", {}, 41190000},
        HandlerCase{"ExportCertEx selects, exports and clears the list",
                    R"({"operation":"ExportCertEx","index":2,"pwd":"pw","pfxpwd":"cGZ4"})",
                    [](State& s) { s.outputs["ExportPfxCertString_Tavro"] = "MIIPFX"; },
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(2,pw)", "ExportPfxCertString_Tavro(2,cGZ4)",
                     "ClearAllUserCertList()"},
                    R"({"resultCode":0,"pfx":"MIIPFX"})", {}, 0},
        HandlerCase{"ExportCertEx with a wrong password exports nothing and still clears",
                    R"({"operation":"ExportCertEx","index":2,"pwd":"bad","pfxpwd":"cGZ4"})",
                    [](State& s) { s.results["SetCurrentUserCertSet"] = 43020000; },
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(2,bad)", "ClearAllUserCertList()"},
                    R"({"resultCode":43020000,"pfx":""})", {}, 43020000},
        HandlerCase{"ImportCertEx never reads pfxpwd in keyboard form and clears the list",
                    R"({"operation":"ImportCertEx","pfx":"MIIPFX","pfxpwd":{"value":{"pageID":"p","inputID":"i"}},
                        "pwd":"pw","device":5})",
                    [](State& s) { s.results["ImportPfxCertString_Tavro"] = 43020000; },
                    {"SetKeyboardModule(0)", "ImportPfxCertString_Tavro(MIIPFX,,pw,5,0,)", "ClearAllUserCertList()"},
                    R"({"resultCode":43020000})", {}, 43020000},
        HandlerCase{"VerifyCertificate of type 0 checks the chain",
                    R"({"operation":"VerifyCertificate","index":3})", NoSetup, {"VerifyCertBasicAndChain(3)"},
                    R"({"resultCode":0})", {}, 0},
        HandlerCase{"VerifyCertificate of another type checks revocation only",
                    R"({"operation":"VerifyCertificate","index":3,"verifytype":1})",
                    [](State& s) { s.results["VerifyCertWithCRL"] = 3017; }, {"VerifyCertWithCRL(3)"},
                    R"({"resultCode":3017})", {}, 3017},
        HandlerCase{"VerifyVID with multiuse 1 keeps the list after success",
                    R"({"operation":"VerifyVID","index":1,"pwd":"pw","multiuse":1,
                        "ssn":{"userin":0,"ssn":"ENVELOPE"}})",
                    NoSetup, {"SetKeyboardModule(0)", "VerifyIdentifyUserCert(1,1,pw,0,ENVELOPE)"},
                    R"({"resultCode":0})", {}, 0},
        HandlerCase{"VerifyVID with multiuse 1 clears the list after a failure",
                    R"({"operation":"VerifyVID","index":1,"pwd":"pw","multiuse":1,
                        "ssn":{"userin":0,"ssn":"ENVELOPE"}})",
                    [](State& s) { s.results["VerifyIdentifyUserCert"] = 43050000; },
                    {"SetKeyboardModule(0)", "VerifyIdentifyUserCert(1,1,pw,0,ENVELOPE)", "ClearAllUserCertList()"},
                    R"({"resultCode":43050000})", {}, 43050000},
        HandlerCase{"VerifyVID with multiuse 0 clears the list; a missing ssn passes an empty number",
                    R"({"operation":"VerifyVID","index":1,"pwd":"pw"})",
                    [](State& s) { s.results["VerifyIdentifyUserCert"] = 40030000; },
                    {"SetKeyboardModule(0)", "VerifyIdentifyUserCert(0,1,pw,0,)", "ClearAllUserCertList()"},
                    R"({"resultCode":40030000})", {}, 40030000},
        HandlerCase{"VerifyVID reads a typed number in keyboard form from the ssn object",
                    R"({"operation":"VerifyVID","index":1,"multiuse":1,"options":{"seckeyboard":2},
                        "pwd":{"value":{"pageID":"p","inputID":"pw"}},
                        "ssn":{"userin":1,"ssn":{"value":{"pageID":"p","inputID":"ssn"}}}})",
                    [](State& s) { s.outputs["GetAhnlabEncData"] = "x"; },
                    {"SetKeyboardModule(2)", "GetAhnlabEncData(p,pw)", "GetAhnlabEncData(p,ssn)",
                     "VerifyIdentifyUserCert(1,1,x,1,x)"},
                    R"({"resultCode":0})", {}, 0}));

}  // namespace
