// Certificate management of the signing manager: copying, deleting,
// re-passwording, importing and exporting the user's certificate sets, the
// chain and revocation check of a listed set, and the identity check. The
// stores, password rules and PFX formats are the web toolkit's; these
// handlers read the request, call it and fill the reply.
#include <cstring>
#include <string>

#include "HandlerSupport.h"
#include "JSONEX.h"
#include "LOG.h"
#include "OutsideShare.h"
#include "VXSIGNOPERMGR.h"
#include "WebToolkitCalls.h"

using quellon::service::KeyboardVendor;
using quellon::service::TakeText;
using quellon::service::WipeOnExit;

namespace {

// The object member `name` of value, or null.
Json::Value* ObjectMember(Json::Value& value, const char* name) {
  // find is reached only for an object. Any other value, null included, yields no member.
  if (!value.isObject()) return nullptr;
  // find takes the key as a begin pointer and an end pointer, so strlen sets the end. The
  // const_cast lets callers pass the member to getters that take a non-const value.
  Json::Value* member = const_cast<Json::Value*>(value.find(name, name + strlen(name)));
  // A member that exists but is not an object counts as absent, so "input":"MIIB" leaves inputtype
  // 0 and inputdata empty.
  return member != nullptr && member->isObject() ? member : nullptr;
}

// The members every set operation shares. The keyboard module is set
// before any password is read, so the toolkit opens fields of that vendor.
struct SetRequest {
  // index, device and drive stay 0 when the request lacks them.
  int index = 0;
  int device = 0;
  int drive = 0;
  int seckeyboard = 0;
  std::string pwd;
  std::string pin;
  // The guards are declared after pwd and pin, so they are built after the strings. Members are
  // destroyed in reverse order, so the guards run before the strings go away.
  WipeOnExit wipePwd{pwd};
  WipeOnExit wipePin{pin};

  // Reads in a fixed order: index, the keyboard vendor, SetKeyboardModule, then pwd. withTarget
  // adds device, drive and pin. Unlike GetAllUserCertListNum, this reads the pin for every device.
  SetRequest(Json::Value& request, bool withTarget) {
    JSONEX::GetIntValue("index", request, &index);
    seckeyboard = KeyboardVendor(request, 0);
    WebToolkitCalls::Current().SetKeyboardModule(seckeyboard);
    VXSIGNOPERMGR::GetPassword("pwd", seckeyboard, request, pwd);
    if (withTarget) {
      JSONEX::GetIntValue("device", request, &device);
      JSONEX::GetIntValue("drive", request, &drive);
      VXSIGNOPERMGR::GetPassword("pin", seckeyboard, request, pin);
    }
  }
};

}  // namespace

// Copies the set at index to the medium named by device and drive, passing the pin read for that
// medium.
int VXSIGNOPERMGR::CopyCert(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::CopyCert In...\n");
  SetRequest r(request, true);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::CopyCert - index:[%d], device:[%d], drive:[%d], seckeyboard:[%d]\n",
                       r.index, r.device, r.drive, r.seckeyboard);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  const int rc = wt.CopyCert(r.index, r.pwd, r.device, r.drive, r.pin);
  // A copy that replaced a set of another certificate names its recovery copy.
  SetResultWithNote(rc, reply);
  return rc;
}

// Needs only the index and the password; the toolkit's code is the answer.
int VXSIGNOPERMGR::DeleteCert(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::DeleteCert In...\n");
  SetRequest r(request, false);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::DeleteCert - index:[%d], seckeyboard:[%d]\n", r.index,
                       r.seckeyboard);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  const int rc = wt.DeleteCert(r.index, r.pwd);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

// The new password is read with the same vendor, after the old one. For vendor 2, both passwords
// go through the keyboard-form read, in that order.
int VXSIGNOPERMGR::ChangePassword(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::ChangePassword In...\n");
  SetRequest r(request, false);
  std::string newpwd;
  WipeOnExit wipe(newpwd);
  GetPassword("newpwd", r.seckeyboard, request, newpwd);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::ChangePassword - index:[%d], seckeyboard:[%d]\n", r.index,
                       r.seckeyboard);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  const int rc = wt.ChangeUserCertPassword(r.index, r.pwd, newpwd);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

// Imports a PFX to device and drive. A nonzero inputtype passes inputdata as a file path and 0
// passes it as PFX text. With no "input" object, the text form gets empty data.
int VXSIGNOPERMGR::ImportCert(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::ImportCert In...\n");
  SetRequest r(request, true);
  int inputtype = 0;
  std::string inputdata;
  WipeOnExit wipe(inputdata);
  if (Json::Value* input = ObjectMember(request, "input")) {
    JSONEX::GetIntValue("inputtype", *input, &inputtype);
    JSONEX::GetStringValue("inputdata", *input, inputdata);
  }
  LOG::WriteSessionLog(sessionID,
                       "VXSIGNOPERMGR::ImportCert - inputtype:[%d], inputLen:[%d], device:[%d], drive:[%d], "
                       "seckeyboard:[%d]\n",
                       inputtype, static_cast<int>(inputdata.size()), r.device, r.drive, r.seckeyboard);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  const int rc = inputtype != 0 ? wt.ImportPfxCert(inputdata, r.pwd, r.device, r.drive, r.pin)
                                : wt.ImportPfxCertString(inputdata, r.pwd, r.device, r.drive, r.pin);
  SetResultWithNote(rc, reply);
  return rc;
}

// Exports the set at index to a temporary file and answers its path under "filepath". The path is
// empty when the toolkit wrote none.
int VXSIGNOPERMGR::ExportCert(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::ExportCert In...\n");
  SetRequest r(request, false);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::ExportCert - index:[%d], seckeyboard:[%d]\n", r.index,
                       r.seckeyboard);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  // As large as the toolkit may fill: it refuses a longer path instead of
  // writing past the buffer.
  char path[kExportPathCapacity];
  // Zeroed first, so a failed call that writes nothing answers an empty path.
  memset(path, 0, sizeof path);
  // The first argument is null, which the test records as "null".
  const int rc = wt.ExportPfxCertToTmpfile(nullptr, r.index, r.pwd, path);
  // Setting the last byte to null keeps the string terminated even when the toolkit fills every
  // byte.
  path[sizeof path - 1] = '\0';
  SetStringData("filepath", path, reply);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

// Selects the set with its password, then exports it as PFX text protected by pfxpwd. pfxpwd is
// read as a plain string and never through GetPassword.
int VXSIGNOPERMGR::ExportCertEx(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::ExportCertEx In...\n");
  SetRequest r(request, false);
  std::string pfxpwd;
  WipeOnExit wipe(pfxpwd);
  JSONEX::GetStringValue("pfxpwd", request, pfxpwd);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::ExportCertEx - index:[%d], seckeyboard:[%d]\n", r.index,
                       r.seckeyboard);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  char* pfx = nullptr;
  int rc = wt.SetCurrentUserCertSet(r.index, r.pwd);
  // The export runs only when the selection succeeded. After a wrong password, rc is the
  // selection's code and "pfx" is answered empty.
  if (rc == 0) rc = wt.ExportPfxCertString_Tavro(r.index, pfxpwd, &pfx);
  TakeText("pfx", pfx, reply);
  SetErrorCodeNMessage(rc, reply);
  // Runs on success and on failure alike, so the list has to be read again before the next
  // operation by index.
  ClearAllUserCertList();
  return rc;
}

// Imports PFX text to device and drive. pfx and pfxpwd are plain strings, so a pfxpwd sent as a
// keyboard-form object reads as empty. r.pwd is passed alongside pfxpwd.
int VXSIGNOPERMGR::ImportCertEx(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::ImportCertEx In...\n");
  SetRequest r(request, true);
  std::string pfx, pfxpwd;
  WipeOnExit wipePfx(pfx);
  WipeOnExit wipePfxPwd(pfxpwd);
  JSONEX::GetStringValue("pfx", request, pfx);
  JSONEX::GetStringValue("pfxpwd", request, pfxpwd);
  LOG::WriteSessionLog(sessionID,
                       "VXSIGNOPERMGR::ImportCertEx - pfxLen:[%d], device:[%d], drive:[%d], seckeyboard:[%d]\n",
                       static_cast<int>(pfx.size()), r.device, r.drive, r.seckeyboard);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  const int rc = wt.ImportPfxCertString_Tavro(pfx, pfxpwd, r.pwd, r.device, r.drive, r.pin);
  SetResultWithNote(rc, reply);
  // The list is emptied whatever rc is.
  ClearAllUserCertList();
  return rc;
}

// verifytype 0 checks the basics and the chain without an outside slot. Any other value checks
// only revocation and needs a slot for the host.
int VXSIGNOPERMGR::VerifyCertificate(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::VerifyCertificate In...\n");
  int verifytype = 0;
  int index = 0;
  JSONEX::GetIntValue("verifytype", request, &verifytype);
  JSONEX::GetIntValue("index", request, &index);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::VerifyCertificate - verifytype:[%d], index:[%d]\n", verifytype,
                       index);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  if (verifytype == 0) {
    const int rc = wt.VerifyCertBasicAndChain(index);
    SetErrorCodeNMessage(rc, reply);
    return rc;
  }
  // The revocation check fetches the list from the address the certificate names.
  quellon::service::OutsideSlot slot;
  if (!slot.Held())
    return quellon::service::OutsideShareFull(sessionID, "VerifyCertificate", quellon::service::OutsideServer::kHost,
                                              reply);
  const int rc = wt.VerifyCertWithCRL(index);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

// Identity check of the set at index against a number taken from the "ssn" object. The keyboard
// module is set before any field is read.
int VXSIGNOPERMGR::VerifyVID(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::VerifyVID In...\n");
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  const int seckeyboard = KeyboardVendor(request, 0);
  wt.SetKeyboardModule(seckeyboard);
  int index = 0;
  int multiuse = 0;
  JSONEX::GetIntValue("index", request, &index);
  JSONEX::GetIntValue("multiuse", request, &multiuse);
  std::string pwd, ssn;
  WipeOnExit wipePwd(pwd);
  WipeOnExit wipeSsn(ssn);
  GetPassword("pwd", seckeyboard, request, pwd);
  int userin = 0;
  // Without an "ssn" object, userin stays 0 and the number is empty.
  if (Json::Value* holder = ObjectMember(request, "ssn")) {
    JSONEX::GetIntValue("userin", *holder, &userin);
    // A number the user typed is a password member of the ssn object (in
    // keyboard form for vendor 2); one the page filled in is plain text.
    if (userin == 1) GetPassword("ssn", seckeyboard, *holder, ssn);
    else JSONEX::GetStringValue("ssn", *holder, ssn);
  }
  LOG::WriteSessionLog(sessionID,
                       "VXSIGNOPERMGR::VerifyVID - index:[%d], multiuse:[%d], userin:[%d], seckeyboard:[%d]\n", index,
                       multiuse, userin, seckeyboard);
  // Any multiuse other than 1 passes 0, so 2 also passes 0.
  const int rc = wt.VerifyIdentifyUserCert(multiuse == 1 ? 1 : 0, index, pwd, userin, ssn);
  SetErrorCodeNMessage(rc, reply);
  // The list survives only when multiuse is nonzero and the check succeeded. multiuse 0 or any
  // failure empties it.
  if (multiuse == 0 || rc != 0) ClearAllUserCertList();
  return rc;
}
