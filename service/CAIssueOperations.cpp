// Certificates from the certification authority: issue, renewal,
// key-management issue and revocation. The protocol and the store are the
// web toolkit's; these handlers read the request, give the toolkit the CA
// server the page names and fill the reply. Passwords, the reference number
// and the authorisation code never reach the log.
#include <string>

#include "HandlerSupport.h"
#include "JSONEX.h"
#include "LOG.h"
#include "OutsideShare.h"
#include "VXSIGNOPERMGR.h"
#include "WebToolkitCalls.h"

using quellon::service::KeyboardVendor;
using quellon::service::OutsideServer;
using quellon::service::OutsideShareFull;
using quellon::service::OutsideSlot;
using quellon::service::TakeText;
using quellon::service::WipeOnExit;

namespace {

// The toolkit's answer to input it refuses.
constexpr int kInvalidInput = 40030000;

// The CA server and keyboard vendor every handler here reads; the keyboard
// module is set before any password is read, so the toolkit opens fields
// of that vendor.
struct CARequest {
  std::string ip;
  int port = 0;
  int seckeyboard = 0;

  explicit CARequest(Json::Value& request) {
    JSONEX::GetStringValue("ip", request, ip);
    JSONEX::GetIntValue("port", request, &port);
    seckeyboard = KeyboardVendor(request, 0);
    WebToolkitCalls::Current().SetKeyboardModule(seckeyboard);
  }
  // Gives the toolkit the request's CA server: 0, or the toolkit's
  // invalid-input answer for a port of 0 or below (none given). The toolkit
  // refuses such a port and keeps the CA server an earlier request, maybe
  // another page's, named, so an operation of such a request goes no
  // further: it would reach that other server.
  int GiveCA(const WebToolkitCalls& wt) const {
    wt.SetCAInfo(ip, port);
    return port <= 0 ? kInvalidInput : 0;
  }
};

// Revocation and key-management issue: select the set, then give the
// toolkit the CA server and run the operation. The list is cleared either way.
template <typename Operation>
int OnSelectedSet(const char* sessionID, const char* name, Json::Value& request, Json::Value& reply,
                  Operation operation) {
  OutsideSlot slot;
  if (!slot.Held()) return OutsideShareFull(sessionID, name, OutsideServer::kCA, reply);
  CARequest r(request);
  int index = 0;
  JSONEX::GetIntValue("index", request, &index);
  std::string pwd;
  WipeOnExit wipe(pwd);
  VXSIGNOPERMGR::GetPassword("pwd", r.seckeyboard, request, pwd);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::%s - ip:[%s], port:[%d], index:[%d], seckeyboard:[%d]\n", name,
                       r.ip.c_str(), r.port, index, r.seckeyboard);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  int rc = wt.SetCurrentUserCertSet(index, pwd);
  if (rc == 0) rc = r.GiveCA(wt);
  if (rc == 0) rc = operation(wt);
  VXSIGNOPERMGR::SetErrorCodeNMessage(rc, reply);
  VXSIGNOPERMGR::ClearAllUserCertList();
  return rc;
}

}  // namespace

int VXSIGNOPERMGR::IssueCertificate(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::IssueCertificate In...\n");
  OutsideSlot slot;
  if (!slot.Held()) return OutsideShareFull(sessionID, "IssueCertificate", OutsideServer::kCA, reply);
  CARequest r(request);
  std::string refnum, authcode, newpwd, newrepwd, pin;
  WipeOnExit wipeRef(refnum), wipeCode(authcode), wipeNew(newpwd), wipeRe(newrepwd), wipePin(pin);
  JSONEX::GetStringValue("refnum", request, refnum);
  JSONEX::GetStringValue("authcode", request, authcode);
  GetPassword("newpwd", r.seckeyboard, request, newpwd);
  GetPassword("newrepwd", r.seckeyboard, request, newrepwd);
  GetPassword("pin", r.seckeyboard, request, pin);
  int device = 0, drive = 0;
  JSONEX::GetIntValue("device", request, &device);
  JSONEX::GetIntValue("drive", request, &drive);
  LOG::WriteSessionLog(sessionID,
                       "VXSIGNOPERMGR::IssueCertificate - ip:[%s], port:[%d], device:[%d], drive:[%d], "
                       "seckeyboard:[%d]\n",
                       r.ip.c_str(), r.port, device, drive, r.seckeyboard);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  int rc = r.GiveCA(wt);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::IssueCertificate call QLWT_IssueCertificate...\n");
  if (rc == 0) rc = wt.IssueCertificate(refnum, authcode, newpwd, newrepwd, device, drive, pin);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::IssueCertificate QLWT_IssueCertificate end...\n");
  SetResultWithNote(rc, reply);
  ClearAllUserCertList();
  return rc;
}

int VXSIGNOPERMGR::RenewCertificate(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::RenewCertificate In...\n");
  OutsideSlot slot;
  if (!slot.Held()) return OutsideShareFull(sessionID, "RenewCertificate", OutsideServer::kCA, reply);
  CARequest r(request);
  int index = 0, multiuse = 0;
  JSONEX::GetIntValue("index", request, &index);
  JSONEX::GetIntValue("multiuse", request, &multiuse);
  std::string oldpwd, newpwd, newrepwd;
  WipeOnExit wipeOld(oldpwd), wipeNew(newpwd), wipeRe(newrepwd);
  GetPassword("oldpwd", r.seckeyboard, request, oldpwd);
  GetPassword("newpwd", r.seckeyboard, request, newpwd);
  GetPassword("newrepwd", r.seckeyboard, request, newrepwd);
  LOG::WriteSessionLog(sessionID,
                       "VXSIGNOPERMGR::RenewCertificate - ip:[%s], port:[%d], index:[%d], multiuse:[%d], "
                       "seckeyboard:[%d]\n",
                       r.ip.c_str(), r.port, index, multiuse, r.seckeyboard);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  int rc = 0;
  // The new password and its confirmation are held to the policy the
  // renewal itself applies (the toolkit's stored one) before anything
  // changes: a typo must not become the stored set's password in step 1.
  constexpr int kRenewPwdMin = 8, kRenewPwdMax = 64, kRenewPwdLevel = 0;
  if (!newpwd.empty() && !newrepwd.empty())
    rc = wt.CheckNewPasswdCombination(newpwd, newrepwd, kRenewPwdMin, kRenewPwdMax, kRenewPwdLevel);
  char* cert = nullptr;
  if (rc == 0 && !newpwd.empty()) {
    // A new password is set on the stored set first; from then on the set
    // opens with it, and it stays changed when the exchange with the CA then
    // fails. The toolkit takes the set for the CA exchange before it changes
    // the password, and answers whatever the renewal refuses before it asks
    // the CA before the change, so such a refusal has changed nothing.
    // Refused before the password changes when the request names no port.
    rc = r.GiveCA(wt);
    if (rc == 0) rc = wt.RenewCertificate(index, oldpwd, newpwd, newrepwd);
  } else if (rc == 0) {
    rc = wt.SetCurrentUserCertSet(index, oldpwd);
    if (rc == 0) rc = r.GiveCA(wt);
    if (rc == 0) rc = wt.UpdateCertificateEx(multiuse == 1 ? 1 : 0, newpwd, newrepwd, &cert);
  }
  TakeText("cert", cert, reply);
  SetErrorCodeNMessage(rc, reply);
  // The renewed set is read again from its new files.
  if (multiuse == 0 || rc == 0) ClearAllUserCertList();
  return rc;
}

int VXSIGNOPERMGR::RevokeCertificate(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::RevokeCertificate In...\n");
  int reason = 0, deletecert = 0;
  JSONEX::GetIntValue("reason", request, &reason);
  JSONEX::GetIntValue("deletecert", request, &deletecert);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::RevokeCertificate - reason:[%d], deletecert:[%d]\n", reason,
                       deletecert);
  return OnSelectedSet(sessionID, "RevokeCertificate", request, reply,
                       [&](const WebToolkitCalls& wt) { return wt.RevokeCertificate(reason, deletecert); });
}

int VXSIGNOPERMGR::IssueKMCertificate(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::IssueKMCertificate In...\n");
  return OnSelectedSet(sessionID, "IssueKMCertificate", request, reply,
                       [](const WebToolkitCalls& wt) { return wt.IssueCertificate_KMCert(); });
}
