// Certificate list operations of the signing manager: the removable volumes,
// the certificate sets of a medium or of a PFX, one set's signing
// certificate, folder and CA certificates, emptying the list, and the
// password check of a listed set. The list lives in the web toolkit; later
// operations address its entries by their 1-based index.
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


// Asks the toolkit for the volume count, then fetches each name by its 1-based index into the
// "disklist" array. A count of zero or less leaves the array null and answers the toolkit's last
// error. The first naming call that fails stops the loop and answers its code, and the names
// already added stay in the reply.
int VXSIGNOPERMGR::GetDiskList(const char* sessionID, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetDiskList In...\n");
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  const int n = wt.GetDiskListNum();
  Json::Value list;
  int rc = 0;
  if (n <= 0) {
    rc = wt.GetLastErrorCode();
  } else {
    for (int i = 1; i <= n; ++i) {
      // Declared with {} inside the loop, so every call starts from a zeroed buffer, and a call
      // that writes nothing adds an empty name.
      char name[256] = {};
      const int r = wt.GetDiskDriveName(i, name);
      if (r != 0) {
        rc = r;
        break;
      }
      // The log shows i - 1, a 0-based position, while the toolkit was asked for index i.
      LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetDiskList. index : [%d], name:[%s]\n", i - 1, name);
      SetArrayValue(name, list);
    }
  }
  reply["disklist"] = list;
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

// Counts the certificate sets of one medium. Request members that are missing stay 0 or empty. The
// PKI kind and the language are set on the toolkit before the count call, and the count goes into
// the reply under "certcnt".
int VXSIGNOPERMGR::GetAllUserCertListNum(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetAllUserCertListNum In...\n");
  int device = 0;
  int drive = 0;
  int lang = 0;
  std::string pki;
  JSONEX::GetIntValue("device", request, &device);
  JSONEX::GetIntValue("drive", request, &drive);
  JSONEX::GetIntValue("lang", request, &lang);
  JSONEX::GetStringValue("pki", request, pki);
  const int seckeyboard = KeyboardVendor(request, 0);
  LOG::WriteSessionLog(sessionID,
                       "VXSIGNOPERMGR::GetAllUserCertListNum - device:[%d], drive:[%d], lang:[%d], pki:[%s], "
                       "seckeyboard:[%d]\n",
                       device, drive, lang, pki.c_str(), seckeyboard);
  std::string pin;
  WipeOnExit wipe(pin);
  // Only device 3 reads a pin. Every other device passes an empty pin, even when the request
  // carries one.
  if (device == 3) GetPassword("pin", seckeyboard, request, pin);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  wt.SetPKI(pki);
  wt.SetLanguage(lang);
  const int count = wt.GetAllUserCertListNum(device, drive, pin);
  // The answer code is the toolkit's last error, not the count. A count of -1 with last error
  // 40010000 puts -1 in "certcnt" and returns 40010000.
  const int rc = wt.GetLastErrorCode();
  reply["certcnt"] = count;
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

// Fetches the signing certificate of the listed set at index and echoes the index back; index is 0
// when the request lacks it. The folder goes into the reply only when includeCertPath is nonzero.
int VXSIGNOPERMGR::GetSignCertFromCertList(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetSignCertFromCertList In...\n");
  int index = 0;
  int includeCertPath = 0;
  JSONEX::GetIntValue("index", request, &index);
  JSONEX::GetIntValue("includeCertPath", request, &includeCertPath);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetSignCertFromCertList - index:[%d], includeCertPath:[%d]\n",
                       index, includeCertPath);
  char* cert = nullptr;
  char* path = nullptr;
  // An index past the list answers the lookup's code, never 0 with an
  // empty certificate.
  const int rc = WebToolkitCalls::Current().GetUserSignCertFromCertList(index, &cert, &path);
  reply["index"] = index;
  if (includeCertPath != 0) {
    TakeText("certPath", path, reply);
  } else if (path != nullptr) {
    // A folder that the reply does not take is released here through the toolkit, because this
    // path never reaches TakeText.
    WebToolkitCalls::Current().Free(reinterpret_cast<void**>(&path));
  }
  TakeText("signcert", cert, reply);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

// Holds mtx for the clear. ExportCertEx, ImportCertEx and VerifyVID call it after their own work
// to empty the list.
int VXSIGNOPERMGR::ClearAllUserCertList(const char* sessionID, Json::Value& reply) {
  std::lock_guard<std::mutex> lock(mtx);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::ClearAllUserCertList In...\n");
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  wt.ClearAllUserCertList();
  const int rc = wt.GetLastErrorCode();
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

// Lists the certificate sets in a PFX. inputtype and inputdata are read only from the "input"
// object. When "input" is missing or is not an object, they stay 0 and empty, so the text form is
// called with empty data.
int VXSIGNOPERMGR::GetPfxCertList(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetPfxCertList In...\n");
  int inputtype = 0;
  std::string inputdata;
  WipeOnExit wipeInput(inputdata);
  static const char kInput[] = "input";
  // The end pointer is kInput plus its size less one, which leaves the terminating null out of the
  // key. find is reached only when the request is an object.
  const Json::Value* input = request.isObject() ? request.find(kInput, kInput + sizeof kInput - 1) : nullptr;
  if (input != nullptr && input->isObject()) {
    Json::Value& in = const_cast<Json::Value&>(*input);
    JSONEX::GetIntValue("inputtype", in, &inputtype);
    JSONEX::GetStringValue("inputdata", in, inputdata);
  }
  const int seckeyboard = KeyboardVendor(request, 0);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetPfxCertList - inputtype:[%d], inputLen:[%d], seckeyboard:[%d]\n",
                       inputtype, static_cast<int>(inputdata.size()), seckeyboard);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  // The keyboard module is set on the toolkit before the password is read and before the list
  // call.
  wt.SetKeyboardModule(seckeyboard);
  std::string pwd;
  WipeOnExit wipe(pwd);
  GetPassword("pwd", seckeyboard, request, pwd);
  // A nonzero inputtype takes the first form and 0 takes the text form. The reply's "index" member
  // carries the returned count, not a position.
  const int count = inputtype != 0 ? wt.GetPfxCertList(inputdata, pwd) : wt.GetPfxCertListString(inputdata, pwd);
  const int rc = wt.GetLastErrorCode();
  reply["index"] = count;
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

int VXSIGNOPERMGR::GetCACertificates(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetCACertificates In...\n");
  int index = 0;
  JSONEX::GetIntValue("index", request, &index);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetCACertificates - index:[%d]\n", index);
  // A CA certificate missing from the store is asked of the directory.
  quellon::service::OutsideSlot slot;
  // With no outside slot held, the handler answers with OutsideShareFull's result for the
  // directory server and never calls the toolkit.
  if (!slot.Held())
    return quellon::service::OutsideShareFull(sessionID, "GetCACertificates",
                                              quellon::service::OutsideServer::kDirectory, reply);
  char* ca = nullptr;
  char* root = nullptr;
  char* hash = nullptr;
  // Each of the three outputs goes to TakeText under its own key, so a failed lookup still answers
  // all three keys.
  const int rc = WebToolkitCalls::Current().GetUserCARootCACerts(index, &ca, &root, &hash);
  TakeText("cacert", ca, reply);
  TakeText("rootcert", root, reply);
  TakeText("rootcerthex", hash, reply);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

int VXSIGNOPERMGR::GetCertPath(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetCertPath In...\n");
  int index = 0;
  JSONEX::GetIntValue("index", request, &index);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetCertPath - index:[%d]\n", index);
  char* path = nullptr;
  // The folder goes to TakeText under "certPath" whatever rc is.
  const int rc = WebToolkitCalls::Current().GetCertPath(index, &path);
  TakeText("certPath", path, reply);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

// Checks the password of the set at index. The log prints *** in place of the password.
int VXSIGNOPERMGR::CheckPassword(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::CheckPassword In...\n");
  int index = 0;
  JSONEX::GetIntValue("index", request, &index);
  const int seckeyboard = KeyboardVendor(request, 0);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::CheckPassword - index:[%d], seckeyboard:[%d], pwd:[***]\n", index,
                       seckeyboard);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  wt.SetKeyboardModule(seckeyboard);
  std::string pwd;
  WipeOnExit wipe(pwd);
  GetPassword("pwd", seckeyboard, request, pwd);
  const int rc = wt.CheckUserCertPassword(index, pwd);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}
