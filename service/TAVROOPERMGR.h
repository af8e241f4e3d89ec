// The relay manager: every POST that is not a signing path. Each of its 19
// operations reads its request members, makes one call into the relay
// client (through RelayCalls) and copies the results, the result code and
// the client's message into the reply. It keeps no state: the relay session
// belongs to the relay client, which serialises it, so no handler-wide lock
// is taken here (a Stop must reach a waiting request).
#pragma once

#include <json/json.h>

#include "TavroV3.h"

class TAVROOPERMGR {
 public:
  // Stores in *response a zero-terminated, complete HTTP answer (calloc'd;
  // the caller frees it) and returns the operation's result code.
  static int HandleOperation(const char* context, const char* body, int length, char** response);
  // Sets reply[name] by the signing manager's text rule; 0.
  static int SetStringData(const char* name, const char* text, Json::Value& reply);
  // Fills `info` from the request member `name`; always 0.
  static int GetCertNumValue(const char* sessionID, const char* name, Json::Value& request, encTextInfo& info);

  static int Initialize(const char* sessionID, const char* context, Json::Value& request, Json::Value& reply);
  static int SendReceiverInfo(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int ImportCert(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int Finalize(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int Stop(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetSenderInfoMsg(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetCertNum(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetQRCodeData(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int AsyncWaitForReceiver(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetPassword(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int ExportCert(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int AbnormalFinalize(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetVersion(const char* sessionID, Json::Value& reply);
  static int VerifyCertNum(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int ImportPFX(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int ExportPFX(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int ConnectToSmartPhone(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int ExportPFXEx(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int ImportPFXEx(const char* sessionID, Json::Value& request, Json::Value& reply);
};
