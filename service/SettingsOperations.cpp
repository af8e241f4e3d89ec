// Settings and status operations of the signing manager: version, locale,
// toolkit settings, keyboard encryption key, last error, interface list and
// the password policy checks.
#include <cstdio>
#include <cstring>
#include <string>

#include "HandlerSupport.h"
#include "JSONEX.h"
#include "LOG.h"
#include "Platform.h"
#include "UTIL.h"
#include "VXSIGNOPERMGR.h"
#include "WebToolkitCalls.h"

using quellon::service::KeyboardVendor;
using quellon::service::WipeOnExit;

using quellon::service::TakeText;

int VXSIGNOPERMGR::GetVersion(const char* sessionID, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::GetVersion In...\n");
  char version[256];
  memset(version, 0, sizeof version);
  UTIL::getFileVersion(sessionID, nullptr, version);
  // The buffer is zeroed and its last byte forced to zero, so whatever getFileVersion writes is
  // read as at most 255 characters.
  version[sizeof version - 1] = '\0';
  reply["version"] = version;
  reply["resultCode"] = 0;
  return 0;
}

int VXSIGNOPERMGR::InitQuellonWebToolkit(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::InitQuellonWebToolkit In...\n");
  std::string pki;
  int lang = 0;
  JSONEX::GetStringValue("pki", request, pki);
  JSONEX::GetIntValue("lang", request, &lang);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::InitQuellonWebToolkit - pki:[%s], lang:[%d]\n", pki.c_str(), lang);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  // Sets the PKI and the language through the current table and always reports resultCode 0; the
  // toolkit's outcome is not read here.
  wt.SetPKI(pki);
  wt.SetLanguage(lang);
  reply["resultCode"] = 0;
  return 0;
}

int VXSIGNOPERMGR::GetCertForKeyboardEncrypt(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetCertForKeyboardEncrypt In...\n");
  // The one operation that also takes the vendor from the top level, as
  // older pages send it there.
  int topLevel = 0;
  JSONEX::GetIntValue("seckeyboard", request, &topLevel);
  // The top-level value is passed to KeyboardVendor as its second argument, where ReadPolicy
  // passes 0.
  int seckeyboard = KeyboardVendor(request, topLevel);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetCertForKeyboardEncrypt - seckeyboard:[%d]\n", seckeyboard);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  // The keyboard module is set before the key is asked for, so GetCertForKeyboardEncrypt runs with
  // the vendor of this request.
  wt.SetKeyboardModule(seckeyboard);
  char* pub = nullptr;
  int rc = wt.GetCertForKeyboardEncrypt(&pub);
  SetErrorCodeNMessage(rc, reply);
  TakeText("pub", pub, reply);
  return rc;
}

int VXSIGNOPERMGR::SetSecureField(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::SetSecureField In...\n");
  int vendor = 0;
  std::string data;
  // wipe is bound to data before the field is read into it, so it is in place on every return path
  // that follows.
  WipeOnExit wipe(data);
  JSONEX::GetIntValue("vendor", request, &vendor);
  // The key must match the request's member name exactly as written; the log line prints *** in
  // place of its content.
  JSONEX::GetStringValue("securefileld", request, data);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::SetSecureField - vendor:[%d], securefileld:[***]\n", vendor);
  int rc = WebToolkitCalls::Current().SetSecureField(vendor, data);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

int VXSIGNOPERMGR::GetLastErrorCode(const char* sessionID, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetLastErrorCode In\n");
  int code = WebToolkitCalls::Current().GetLastErrorCode();
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetLastErrorCode - ret:[%d]\n", code);
  // The toolkit's code goes into resultCode while the method itself returns 0, unlike
  // GetLastErrorMessage, which passes the code through SetErrorCodeNMessage.
  reply["resultCode"] = code;
  return 0;
}

int VXSIGNOPERMGR::GetLastErrorMessage(const char* sessionID, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetLastErrorMessage In...\n");
  int code = WebToolkitCalls::Current().GetLastErrorCode();
  SetErrorCodeNMessage(code, reply);
  return 0;
}

int VXSIGNOPERMGR::GetLocale(const char* sessionID, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetLocal In...\n");
  char locale[85];
  memset(locale, 0, sizeof locale);
  std::string language = quellon::platform::PreferredLanguage();
  // snprintf keeps the locale terminated and cuts a longer language name to 84 characters.
  snprintf(locale, sizeof locale, "%s", language.c_str());
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetLocale - locale:[%s]\n", locale);
  reply["locale"] = locale;
  reply["resultCode"] = 0;
  return 0;
}

int VXSIGNOPERMGR::GetMacAddress(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetMacAddress In...\n");
  int mode = 0;
  JSONEX::GetIntValue("mode", request, &mode);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetMacAddress - mode:[%d]\n", mode);
  char* mac = nullptr;
  int rc = WebToolkitCalls::Current().GetMacAddress(mode, &mac);
  SetErrorCodeNMessage(rc, reply);
  TakeText("mac", mac, reply);
  return rc;
}

namespace {

// The policy values shared by both password checks.
struct PasswordPolicy {
  int seckeyboard = 0;
  int pwdmin = 0;
  int pwdmax = 0;
  int pwdlevel = 0;
};

PasswordPolicy ReadPolicy(const char* sessionID, Json::Value& request) {
  PasswordPolicy p;
  // With 0 as its second argument, KeyboardVendor reads the vendor from the request alone, with no
  // top-level value to fall back on.
  p.seckeyboard = KeyboardVendor(request, 0);
  JSONEX::GetIntValue("pwdmin", request, &p.pwdmin);
  JSONEX::GetIntValue("pwdmax", request, &p.pwdmax);
  JSONEX::GetIntValue("pwdlevel", request, &p.pwdlevel);
  LOG::WriteSessionLog(sessionID,
                       "VXSIGNOPERMGR::CheckPasswdCombination - seckeyboard:[%d], pwdmin:[%d], pwdmax:[%d], "
                       "pwdlevel:[%d]\n",
                       p.seckeyboard, p.pwdmin, p.pwdmax, p.pwdlevel);
  return p;
}

}  // namespace

int VXSIGNOPERMGR::CheckPasswdCombination(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::CheckPasswdCombination In...\n");
  PasswordPolicy p = ReadPolicy(sessionID, request);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  // The module is set before GetPassword reads the password, so the password is taken with the
  // vendor named in this request.
  wt.SetKeyboardModule(p.seckeyboard);
  std::string pwd;
  WipeOnExit wipe(pwd);
  // pwd was bound to wipe before it is filled.
  GetPassword("pwd", p.seckeyboard, request, pwd);
  int rc = wt.CheckPasswdCombination(pwd, p.pwdmin, p.pwdmax, p.pwdlevel);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

int VXSIGNOPERMGR::CheckNewPasswdCombination(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::CheckPasswdCombination In...\n");
  PasswordPolicy p = ReadPolicy(sessionID, request);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  wt.SetKeyboardModule(p.seckeyboard);
  std::string newpwd;
  std::string newrepwd;
  WipeOnExit wipeNew(newpwd);
  WipeOnExit wipeRe(newrepwd);
  GetPassword("newpwd", p.seckeyboard, request, newpwd);
  // Both entries are read with the same vendor, and the toolkit compares them as well as checking
  // them against the policy.
  GetPassword("newrepwd", p.seckeyboard, request, newrepwd);
  int rc = wt.CheckNewPasswdCombination(newpwd, newrepwd, p.pwdmin, p.pwdmax, p.pwdlevel);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}
