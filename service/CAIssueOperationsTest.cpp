// Certificates from the certification authority: request members in,
// toolkit calls and reply members out, through the dispatcher with the
// recording stand-in; and the service log, which never holds a password, a
// reference number or an authorisation code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DispatcherTestSupport.h"
#include "LOG.h"

namespace {

using fake::HandlerCase;
using fake::NoSetup;
using fake::State;

class CAIssueOperations : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(CAIssueOperations, CallsTheToolkitAndFillsTheReply) { fake::RunHandlerCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Handlers, CAIssueOperations,
    ::testing::Values(
        HandlerCase{"IssueCertificate sets the CA first, issues and clears the list",
                    R"({"operation":"IssueCertificate","ip":"ca.example","port":4502,"refnum":"r1","authcode":"a1",
                        "newpwd":"np","newrepwd":"np2","pin":"9","device":1,"drive":2,"options":{"seckeyboard":1}})",
                    NoSetup,
                    {"SetKeyboardModule(1)", "SetCAInfo(ca.example,4502)", "IssueCertificate(r1,a1,np,np2,1,2,9)",
                     "ClearAllUserCertList()"},
                    R"({"resultCode":0})", {}, 0},
        HandlerCase{"IssueCertificate answers the toolkit's code and still clears the list",
                    R"({"operation":"IssueCertificate","ip":"h","port":1,"refnum":"r","authcode":"a","newpwd":"p",
                        "device":7})",
                    [](State& s) { s.results["IssueCertificate"] = 40010000; },
                    {"SetKeyboardModule(0)", "SetCAInfo(h,1)", "IssueCertificate(r,a,p,,7,0,)",
                     "ClearAllUserCertList()"},
                    R"({"resultCode":40010000})", {}, 40010000},
        HandlerCase{"RenewCertificate without newpwd renews with oldpwd and changes no password",
                    R"({"operation":"RenewCertificate","ip":"h","port":2,"index":1,"oldpwd":"old"})", NoSetup,
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(1,old)", "SetCAInfo(h,2)",
                     "UpdateCertificateEx(0,,)", "ClearAllUserCertList()"},
                    R"({"resultCode":0,"cert":""})", {}, 0},
        // The password change, the selection under the new password and the
        // renewal are one toolkit call, which takes the set for the CA
        // exchange before it changes the password.
        HandlerCase{"RenewCertificate with newpwd renews in one call that changes the password and passes the "
                    "confirmation",
                    R"({"operation":"RenewCertificate","ip":"h","port":2,"index":3,"oldpwd":"old","newpwd":"new",
                        "newrepwd":"new2","multiuse":1})",
                    NoSetup,
                    {"SetKeyboardModule(0)", "CheckNewPasswdCombination(new,new2,8,64,0)", "SetCAInfo(h,2)",
                     "RenewCertificate(3,old,new,new2)", "ClearAllUserCertList()"},
                    R"({"resultCode":0,"cert":""})", {}, 0},
        HandlerCase{"RenewCertificate with newpwd answers the renewal's failed password change",
                    R"({"operation":"RenewCertificate","ip":"h","port":2,"index":1,"oldpwd":"bad","newpwd":"new",
                        "multiuse":0})",
                    [](State& s) { s.results["RenewCertificate"] = 43020000; },
                    {"SetKeyboardModule(0)", "SetCAInfo(h,2)", "RenewCertificate(1,bad,new,)", "ClearAllUserCertList()"},
                    R"({"resultCode":43020000,"cert":""})", {}, 43020000},
        // The toolkit refuses such a port and keeps the CA server of an
        // earlier request; the renewal must not go there, nor change the
        // password for a renewal that cannot happen.
        HandlerCase{"RenewCertificate with newpwd and no CA port is refused before the toolkit is asked to renew",
                    R"({"operation":"RenewCertificate","ip":"h","index":1,"oldpwd":"o","newpwd":"n"})", NoSetup,
                    {"SetKeyboardModule(0)", "SetCAInfo(h,0)", "ClearAllUserCertList()"},
                    R"({"resultCode":40030000,"cert":""})", {}, 40030000},
        HandlerCase{"RenewCertificate with newpwd and CA port 0 is refused before the toolkit is asked to renew",
                    R"({"operation":"RenewCertificate","ip":"h","port":0,"index":1,"oldpwd":"o","newpwd":"n",
                        "newrepwd":"n"})",
                    NoSetup,
                    {"SetKeyboardModule(0)", "CheckNewPasswdCombination(n,n,8,64,0)", "SetCAInfo(h,0)",
                     "ClearAllUserCertList()"},
                    R"({"resultCode":40030000,"cert":""})", {}, 40030000},
        HandlerCase{"RenewCertificate with newpwd and a negative CA port is refused before the toolkit is asked to renew",
                    R"({"operation":"RenewCertificate","ip":"h","port":"-7","index":1,"oldpwd":"o","newpwd":"n",
                        "multiuse":1})",
                    NoSetup, {"SetKeyboardModule(0)", "SetCAInfo(h,-7)"}, R"({"resultCode":40030000,"cert":""})", {},
                    40030000},
        HandlerCase{"RenewCertificate refuses a differing confirmation before changing the password",
                    R"({"operation":"RenewCertificate","index":1,"oldpwd":"o","newpwd":"typo","newrepwd":"meant"})",
                    [](State& s) { s.results["CheckNewPasswdCombination"] = 43110000; },
                    {"SetKeyboardModule(0)", "CheckNewPasswdCombination(typo,meant,8,64,0)", "ClearAllUserCertList()"},
                    R"({"resultCode":43110000,"cert":""})", {}, 43110000},
        HandlerCase{"RenewCertificate stops at a failed selection",
                    R"({"operation":"RenewCertificate","index":1,"oldpwd":"bad"})",
                    [](State& s) { s.results["SetCurrentUserCertSet"] = 43020000; },
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(1,bad)", "ClearAllUserCertList()"},
                    R"({"resultCode":43020000,"cert":""})", {}, 43020000},
        HandlerCase{"RenewCertificate with multiuse 1 keeps the list after a failed renewal",
                    R"({"operation":"RenewCertificate","ip":"h","port":2,"index":1,"oldpwd":"o","newpwd":"n",
                        "newrepwd":"n","multiuse":1})",
                    [](State& s) { s.results["RenewCertificate"] = 47010000; },
                    {"SetKeyboardModule(0)", "CheckNewPasswdCombination(n,n,8,64,0)", "SetCAInfo(h,2)",
                     "RenewCertificate(1,o,n,n)"},
                    R"({"resultCode":47010000,"cert":""})", {}, 47010000},
        HandlerCase{"RenewCertificate with multiuse 2 passes flag 0 and keeps the list after a failure",
                    R"({"operation":"RenewCertificate","ip":"h","port":2,"index":1,"oldpwd":"o","multiuse":2})",
                    [](State& s) { s.results["UpdateCertificateEx"] = 47010000; },
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(1,o)", "SetCAInfo(h,2)",
                     "UpdateCertificateEx(0,,)"},
                    R"({"resultCode":47010000})", {}, 47010000},
        HandlerCase{"RenewCertificate with multiuse 0 clears the list after a failure",
                    R"({"operation":"RenewCertificate","ip":"h","port":2,"index":1,"oldpwd":"o"})",
                    [](State& s) { s.results["UpdateCertificateEx"] = 47010000; },
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(1,o)", "SetCAInfo(h,2)",
                     "UpdateCertificateEx(0,,)", "ClearAllUserCertList()"},
                    R"({"resultCode":47010000})", {}, 47010000},
        HandlerCase{"RevokeCertificate selects first, then sets the CA and revokes",
                    R"({"operation":"RevokeCertificate","ip":"h","port":3,"index":2,"pwd":"pw","reason":1,
                        "deletecert":1})",
                    NoSetup,
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(2,pw)", "SetCAInfo(h,3)", "RevokeCertificate(1,1)",
                     "ClearAllUserCertList()"},
                    R"({"resultCode":0})", {}, 0},
        HandlerCase{"RevokeCertificate with a wrong pwd sends nothing to the CA",
                    R"({"operation":"RevokeCertificate","ip":"h","port":3,"index":2,"pwd":"bad","reason":1})",
                    [](State& s) { s.results["SetCurrentUserCertSet"] = 43020000; },
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(2,bad)", "ClearAllUserCertList()"},
                    R"({"resultCode":43020000})", {}, 43020000},
        HandlerCase{"IssueKMCertificate selects first, then sets the CA and issues",
                    R"({"operation":"IssueKMCertificate","ip":"h","port":4,"index":1,"pwd":"pw",
                        "options":{"seckeyboard":1}})",
                    NoSetup,
                    {"SetKeyboardModule(1)", "SetCurrentUserCertSet(1,pw)", "SetCAInfo(h,4)",
                     "IssueCertificate_KMCert()", "ClearAllUserCertList()"},
                    R"({"resultCode":0})", {}, 0},
        HandlerCase{"IssueKMCertificate answers the selection's code",
                    R"({"operation":"IssueKMCertificate","index":9,"pwd":"pw"})",
                    [](State& s) { s.results["SetCurrentUserCertSet"] = 40050000; },
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(9,pw)", "ClearAllUserCertList()"},
                    R"({"resultCode":40050000})", {}, 40050000},
        // A request naming no CA port (none, 0, below 0): the toolkit refuses
        // the port and keeps the CA server of an earlier request, so the
        // operation answers that refusal and goes no further.
        HandlerCase{"IssueCertificate naming no CA port issues nothing",
                    R"({"operation":"IssueCertificate","ip":"h","refnum":"r","authcode":"a","newpwd":"p"})", NoSetup,
                    {"SetKeyboardModule(0)", "SetCAInfo(h,0)", "ClearAllUserCertList()"}, R"({"resultCode":40030000})",
                    {}, 40030000},
        HandlerCase{"RenewCertificate without newpwd and with CA port 0 renews nothing",
                    R"({"operation":"RenewCertificate","ip":"h","port":0,"index":1,"oldpwd":"o"})", NoSetup,
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(1,o)", "SetCAInfo(h,0)", "ClearAllUserCertList()"},
                    R"({"resultCode":40030000,"cert":""})", {}, 40030000},
        HandlerCase{"RevokeCertificate naming no CA port revokes nothing",
                    R"({"operation":"RevokeCertificate","index":2,"pwd":"pw","reason":1,"deletecert":1})", NoSetup,
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(2,pw)", "SetCAInfo(,0)", "ClearAllUserCertList()"},
                    R"({"resultCode":40030000})", {}, 40030000},
        HandlerCase{"IssueKMCertificate with a negative CA port issues nothing",
                    R"({"operation":"IssueKMCertificate","ip":"h","port":-4,"index":1,"pwd":"pw"})", NoSetup,
                    {"SetKeyboardModule(0)", "SetCurrentUserCertSet(1,pw)", "SetCAInfo(h,-4)", "ClearAllUserCertList()"},
                    R"({"resultCode":40030000})", {}, 40030000}));

TEST(CAIssueOperationsLog, HoldsNoPasswordReferenceNumberOrAuthorisationCode) {
  fake::Scope scope;
  const std::string folder = LOG::Writer().Folder();
  ASSERT_FALSE(folder.empty());
  LOG::Writer().Close();
  fake::RemoveSessionLogs(folder);
  std::ofstream(folder + "/quellon.log").put('\n');
  fake::Dispatch(R"({"sessionID":"s1","operation":"IssueCertificate","ip":"h","port":1,"refnum":"REF-SECRET-1",
                     "authcode":"AUTH-SECRET-2","newpwd":"PW-SECRET-3","newrepwd":"PW-SECRET-4","device":5})");
  fake::Dispatch(R"({"sessionID":"s1","operation":"RenewCertificate","ip":"h","port":1,"index":1,
                     "oldpwd":"PW-SECRET-5","newpwd":"PW-SECRET-6","newrepwd":"PW-SECRET-7"})");
  fake::Dispatch(R"({"sessionID":"s1","operation":"RevokeCertificate","ip":"h","port":1,"index":1,
                     "pwd":"PW-SECRET-8","reason":1})");
  LOG::Writer().Close();
  const std::string all = fake::ReadSessionLogs(folder);
  std::error_code ec;
  std::filesystem::remove(folder + "/quellon.log", ec);
  EXPECT_NE(std::string::npos, all.find("VXSIGNOPERMGR::IssueCertificate call QLWT_IssueCertificate...")) << all;
  EXPECT_NE(std::string::npos, all.find("VXSIGNOPERMGR::RenewCertificate In..."));
  EXPECT_EQ(std::string::npos, all.find("SECRET")) << all;
}

}  // namespace
