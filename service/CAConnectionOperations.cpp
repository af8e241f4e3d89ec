// The signing manager's operations that reach a server only to test it or
// to read its time: whether the CA's issuing and directory servers can be
// reached, and the computer's clock from a time server. The addresses come
// with each request; the protocols are the web toolkit's.
#include <string>

#include "HandlerSupport.h"
#include "JSONEX.h"
#include "LOG.h"
#include "OutsideShare.h"
#include "VXSIGNOPERMGR.h"
#include "WebToolkitCalls.h"

int VXSIGNOPERMGR::CheckConnectToCAServer(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::CheckConnectToCAServer\n");
  quellon::service::OutsideSlot slot;
  if (!slot.Held())
    return quellon::service::OutsideShareFull(sessionID, "CheckConnectToCAServer",
                                              quellon::service::OutsideServer::kCA, reply);
  std::string ip;
  std::string dirip;
  int port = 0;
  int dirport = 0;
  JSONEX::GetStringValue("ip", request, ip);
  JSONEX::GetIntValue("port", request, &port);
  JSONEX::GetStringValue("dirip", request, dirip);
  JSONEX::GetIntValue("dirport", request, &dirport);
  LOG::WriteSessionLog(sessionID,
                       "VXSIGNOPERMGR::CheckConnectToCAServer - ip:[%s], port:[%d], dirip:[%s], dirport:[%d]\n",
                       ip.c_str(), port, dirip.c_str(), dirport);
  const int rc = WebToolkitCalls::Current().CheckConnectCaSvr(ip, port, dirip, dirport);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

int VXSIGNOPERMGR::SetSystemTimeFromTimeServer(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::SetSystemTimeFromTimeServer\n");
  quellon::service::OutsideSlot slot;
  if (!slot.Held())
    return quellon::service::OutsideShareFull(sessionID, "SetSystemTimeFromTimeServer",
                                              quellon::service::OutsideServer::kTimeServer, reply);
  std::string ip;
  int port = 0;
  JSONEX::GetStringValue("ip", request, ip);
  JSONEX::GetIntValue("port", request, &port);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::SetSystemTimeFromTimeServer - ip:[%s], port:[%d]\n", ip.c_str(),
                       port);
  const int rc = WebToolkitCalls::Current().SetSystemTimeFromTimeServer(ip, port);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}
