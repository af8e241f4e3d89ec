// Settings and status operations: request members in, toolkit calls and
// reply members out, through the dispatcher with the recording stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "DispatcherTestSupport.h"

namespace {

using fake::HandlerCase;
using fake::NoSetup;
using fake::State;

// The fixture adds no members of its own; every check is made by fake::RunHandlerCase on the
// HandlerCase it is given.
class SettingsOperations : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(SettingsOperations, CallsTheToolkitAndFillsTheReply) { fake::RunHandlerCase(GetParam()); }

// A case's last number is not always its reply's resultCode. The GetLastErrorCode and
// GetLastErrorMessage cases put a stored error in the reply and still end in 0, while cases whose
// toolkit call fails end in that call's code, such as 60000001. The second case shows a numeric
// pki passed on as its text, giving SetPKI(7), and a non-numeric lang giving SetLanguage(0). For
// GetCertForKeyboardEncrypt, the top-level seckeyboard 3 is used only when there is no options
// object; an empty options object gives vendor 0.
INSTANTIATE_TEST_SUITE_P(
    Handlers, SettingsOperations,
    ::testing::Values(
        HandlerCase{"InitQuellonWebToolkit sets kinds and language",
                    R"({"operation":"InitQuellonWebToolkit","pki":"NPKI|GPKI","lang":1})", NoSetup,
                    {"SetPKI(NPKI|GPKI)", "SetLanguage(1)"}, R"({"resultCode":0})", {"resultMessage"}, 0},
        HandlerCase{"InitQuellonWebToolkit without members turns every kind off",
                    R"({"operation":"InitQuellonWebToolkit","pki":7,"lang":"x"})", NoSetup,
                    {"SetPKI(7)", "SetLanguage(0)"}, R"({"resultCode":0})", {}, 0},
        HandlerCase{"GetCertForKeyboardEncrypt falls back to a top-level vendor",
                    R"({"operation":"GetCertForKeyboardEncrypt","seckeyboard":3})",
                    [](State& s) { s.outputs["GetCertForKeyboardEncrypt"] = "MIIBpub"; },
                    {"SetKeyboardModule(3)", "GetCertForKeyboardEncrypt()"},
                    R"({"resultCode":0,"resultMessage":"","pub":"MIIBpub"})", {}, 0},
        HandlerCase{"GetCertForKeyboardEncrypt prefers options even without its vendor",
                    R"({"operation":"GetCertForKeyboardEncrypt","seckeyboard":3,"options":{}})", NoSetup,
                    {"SetKeyboardModule(0)", "GetCertForKeyboardEncrypt()"}, R"({"resultCode":0,"pub":""})", {}, 0},
        HandlerCase{"GetCertForKeyboardEncrypt reports the toolkit's failure",
                    R"({"operation":"GetCertForKeyboardEncrypt","options":{"seckeyboard":2}})",
                    [](State& s) {
                      // Makes GetCertForKeyboardEncrypt return this code, with the message below.
                      // The reply must carry both and still hold an empty pub. The vendor here
                      // comes only from options, which gives SetKeyboardModule(2).
                      s.results["GetCertForKeyboardEncrypt"] = 60000001;
                      s.message = "키보드 오류";
                    },
                    {"SetKeyboardModule(2)", "GetCertForKeyboardEncrypt()"},
                    R"({"resultCode":60000001,"resultMessage":"키보드 오류","pub":""})", {}, 60000001},
        HandlerCase{"SetSecureField passes vendor and data",
                    R"({"operation":"SetSecureField ","vendor":2,"securefileld":"blob"})", NoSetup,
                    {"SetSecureField(2,blob)"}, R"({"resultCode":0,"resultMessage":""})", {}, 0},
        HandlerCase{"GetLastErrorCode answers the code without a message",
                    R"({"operation":"GetLastErrorCode"})", [](State& s) { s.lastError = 45010000; }, {},
                    R"({"resultCode":45010000})", {"resultMessage"}, 0},
        HandlerCase{"GetLastErrorMessage answers code and message",
                    R"({"operation":"GetLastErrorMessage"})",
                    [](State& s) {
                      // GetLastErrorMessage reads the stored error without any toolkit call, so
                      // the expected call list is empty. Unlike GetLastErrorCode, its reply
                      // carries the message as well.
                      s.lastError = 43010000;
                      s.message = "비밀번호가 틀립니다.";
                    },
                    {}, R"({"resultCode":43010000,"resultMessage":"비밀번호가 틀립니다."})", {}, 0},
        HandlerCase{"GetLastErrorMessage converts a CP949 message",
                    R"({"operation":"GetLastErrorMessage"})",
                    [](State& s) {
                      // The stored message is not UTF-8. The expected reply holds it converted,
                      // with the ASCII tail unchanged.
                      s.lastError = 40000001;
                      s.message = "\xC7\xD1 detail";  // HAN in CP949
                    },
                    {}, R"({"resultCode":40000001,"resultMessage":"한 detail"})", {}, 0},
        HandlerCase{"GetMacAddress copies the interface text",
                    R"({"operation":"GetMacAddress","mode":1})",
                    [](State& s) { s.outputs["GetMacAddress"] = "en0|00:11:22:33:44:55"; }, {"GetMacAddress(1)"},
                    R"({"resultCode":0,"mac":"en0|00:11:22:33:44:55"})", {}, 0},
        HandlerCase{"CheckPasswdCombination passes policy and password",
                    R"({"operation":"CheckPasswdCombination","pwd":"s3cret!","pwdmin":8,"pwdmax":56,"pwdlevel":2,
                        "options":{"seckeyboard":0}})",
                    NoSetup, {"SetKeyboardModule(0)", "CheckPasswdCombination(s3cret!,8,56,2)"},
                    R"({"resultCode":0,"resultMessage":""})", {}, 0},
        HandlerCase{"CheckPasswdCombination reads a secure-keyboard field",
                    R"({"operation":"CheckPasswdCombination","pwd":{"value":{"pageID":"p","inputID":"i"}},
                        "options":{"seckeyboard":2}})",
                    [](State& s) { s.outputs["GetAhnlabEncData"] = "typed"; },
                    {"SetKeyboardModule(2)", "GetAhnlabEncData(p,i)", "CheckPasswdCombination(typed,0,0,0)"},
                    R"({"resultCode":0})", {}, 0},
        HandlerCase{"CheckPasswdCombination with an unresolved field checks an empty password",
                    R"({"operation":"CheckPasswdCombination","pwd":"plain","options":{"seckeyboard":2}})",
                    [](State& s) { s.results["CheckPasswdCombination"] = 40030000; },
                    {"SetKeyboardModule(2)", "CheckPasswdCombination(,0,0,0)"}, R"({"resultCode":40030000})", {},
                    40030000},
        HandlerCase{"CheckNewPasswdCombination passes both passwords",
                    R"({"operation":"CheckNewPasswdCombination","newpwd":"a1","newrepwd":"b2","pwdmin":1,
                        "pwdmax":9,"pwdlevel":3})",
                    [](State& s) {
                      // The toolkit's code and message reach both the reply and the handler's
                      // result. With no options object the vendor is 0, yet SetKeyboardModule(0)
                      // is still called first. The CheckPasswdCombination cases above show three
                      // things: vendor 2 reads the password through GetAhnlabEncData from pageID
                      // and inputID, a plain string under vendor 2 is checked as an empty
                      // password, and missing policy members pass as 0,0,0.
                      s.results["CheckNewPasswdCombination"] = 43020000;
                      s.message = "mismatch";
                    },
                    {"SetKeyboardModule(0)", "CheckNewPasswdCombination(a1,b2,1,9,3)"},
                    R"({"resultCode":43020000,"resultMessage":"mismatch"})", {}, 43020000}));

TEST(SettingsOperations, GetLocaleAnswersThePreferredLanguage) {
  // Each case sets every variable that is read, so what CTest or the shell
  // passed down plays no part; they are put back afterwards.
  const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  // Records for each name whether it was set at all, not only its text. This lets the restore
  // below unset a variable that was absent instead of leaving it set to an empty string.
  std::vector<std::pair<bool, std::string>> kept;
  for (const char* n : names) kept.emplace_back(getenv(n) != nullptr, getenv(n) ? getenv(n) : "");
  // Each row gives the values for LANGUAGE, LC_ALL and LANG, and the expected locale. The rows
  // show that LANGUAGE wins when set, and its first entry en_GB becomes en-GB. LC_ALL comes before
  // LANG. The codeset after the dot is dropped, so ja_JP.eucJP gives ja-JP. C, or nothing set,
  // gives an empty locale.
  struct Case {
    std::string language, lcAll, lang, locale;
  } cases[] = {
      {"", "", "ko_KR.UTF-8", "ko-KR"},
      {"en_GB:ko", "ko_KR.UTF-8", "ko_KR.UTF-8", "en-GB"},
      {"", "ja_JP.eucJP", "en_US.UTF-8", "ja-JP"},
      {"", "C", "C.UTF-8", ""},
      {"", "", "", ""},
      // The reply holds at most 84 bytes of it.
      {"", "", std::string(90, 'k'), std::string(84, 'k')},
  };
  for (const auto& c : cases) {
    setenv("LANGUAGE", c.language.c_str(), 1);
    setenv("LC_ALL", c.lcAll.c_str(), 1);
    // Unset on every pass, so LC_MESSAGES never supplies a value between LC_ALL and LANG.
    unsetenv("LC_MESSAGES");
    setenv("LANG", c.lang.c_str(), 1);
    // Declared inside the loop, so each case dispatches under a Scope of its own.
    fake::Scope scope;
    Json::Value reply = fake::ReplyOf(fake::Dispatch(R"({"operation":"GetLocale"})"));
    std::string label = c.language + "/" + c.lcAll + "/" + c.lang;
    EXPECT_EQ(c.locale, reply["locale"].asString()) << label;
    EXPECT_EQ(0, reply["resultCode"].asInt()) << label;
    // GetLocale answers from the environment alone, so no toolkit call may be recorded.
    EXPECT_TRUE(fake::S().calls.empty()) << label;
  }
  // Puts each variable back as it was: its old text if it was set, otherwise unset.
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].first)
      setenv(names[i], kept[i].second.c_str(), 1);
    else
      unsetenv(names[i]);
  }
}

// Worked number: "x" plus 100 three-byte characters is 301 bytes. A cut at 255 leaves "x", 84
// whole characters (252 bytes) and 2 bytes of the 85th. Those 2 bytes are dropped, so 253 bytes
// remain. Without the leading "x", 255 bytes is exactly 85 whole characters and no character would
// be split.
TEST(SettingsOperations, LongToolkitMessageIsCutWithoutSplittingACharacter) {
  fake::Scope scope;
  fake::S().lastError = 40000002;
  std::string m;
  while (m.size() < 300) m += "가";  // three bytes each: 255 is a boundary, so use an offset
  fake::S().message = "x" + m;
  Json::Value reply = fake::ReplyOf(fake::Dispatch(R"({"operation":"GetLastErrorMessage"})"));
  std::string got = reply["resultMessage"].asString();
  EXPECT_EQ(got.size(), 253u);
  EXPECT_EQ(got, ("x" + m).substr(0, 253));
}

}  // namespace
