// The relay client entry points the relay manager's handlers call, gathered
// in one table. Handlers call through Current(), which is libTavroV3's own
// TavroV3_ functions unless a test has installed a recording stand-in, so
// each handler's calls and replies can be checked without a relay.
#pragma once

#include <string>

#include "TavroV3.h"

struct RelayCalls {
  int (*Initialize)(const char* tid, const char* relayHost, int relayPort, const char* appId, const char* appKey,
                    char* msg);
  int (*Finalize)(const char* tid, char* msg);
  int (*Stop)(const char* tid, int mode, char* msg);
  void (*GetErrorMessage)(const char* tid, int code, char* dst);
  void (*Free)(const char* tid, void** p, int len);
  int (*GetSenderInfoMsg)(const char* tid, char** senderInfoB64, char* msg);
  int (*GetCertNum)(const char* tid, const std::string& signedSenderInfoB64, char** certNum, char* msg);
  int (*GetQRCodeData)(const char* tid, const std::string& certNum, char** qr, char* msg);
  int (*AsyncWaitForReceiver)(const char* tid, int* transType, int* deviceOs, char** deviceInfo, char** deviceName,
                              char* msg);
  int (*ExportCert)(const char* tid, const std::string& certB64, const std::string& priKeyB64,
                    const std::string& kmCertB64, std::string& kmPriKeyB64, char* msg);
  int (*ExportCert2)(int version, const char* tid, const std::string& pfxPasswordB64, const std::string& pfxB64,
                     char* msg);
  int (*GetPassword)(const char* tid, char** pfxPasswordB64, char* msg);
  int (*VerifyCertNum)(const char* tid, encTextInfo& certNum, char* msg);
  int (*SendReceiverInfo)(const char* tid, int machineType, encTextInfo& certNum, char* msg);
  int (*ImportCert)(const char* tid, char** certB64, char** priKeyB64, char** kmCertB64, char** kmPriKeyB64,
                    char* msg);
  int (*ImportCert2)(int version, const char* tid, char** pfxB64, char* pfxPasswordB64, char* msg);
  int (*ConnectSmartphone)(const char* tid, encTextInfo& certNum, int* phoneKind, int* direction, int* policy,
                           char* msg);

  // The table in use.
  static const RelayCalls& Current();
  // libTavroV3's own functions.
  static const RelayCalls& Library();
  // Makes `calls` current (null restores the library's) and returns the
  // previous table. Only tests swap it, while no request runs.
  static const RelayCalls* Install(const RelayCalls* calls);
};
