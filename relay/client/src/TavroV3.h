// libTavroV3: the relay client the service's relay manager calls, one call
// for each relay request of a page. It keeps the process's one relay
// session and drives libCertCourier through it.
//
// `tid` is the caller's session id, used in log lines only; `msg` is the
// caller's 256-byte buffer that receives "ok" or the CP949 text of the
// failure. Results are 0 or a negative code. Text outputs are new calloc'd
// copies, written only when there is a text, released with TavroV3_Free.
#pragma once

#include <string>

#include "QLExport.h"

// The certificate number as the user typed it: `keyboardType` 0 holds the
// number in `text`; 3 is the secure-keyboard form (page id in bytes 0-63,
// the three input fields in 64-79, 80-95 and 96-111), which the client
// takes as an empty number.
struct encTextInfo {
  int keyboardType;
  char text[1024];
};

QL_EXPORT int TavroV3_Initialize(const char* tid, const char* relayHost, int relayPort, const char* appId,
                                 const char* appKey, char* msg);
QL_EXPORT int TavroV3_Finalize(const char* tid, char* msg);
// Mode 1 keeps a session without connection for Finalize; mode 0 ends it.
QL_EXPORT int TavroV3_Stop(const char* tid, int mode, char* msg);
QL_EXPORT void TavroV3_GetErrorMessage(const char* tid, int code, char* dst);
QL_EXPORT void TavroV3_Free(const char* tid, void** p, int len);
QL_EXPORT int TavroV3_GetSenderInfoMsg(const char* tid, char** senderInfoB64, char* msg);
QL_EXPORT int TavroV3_GetCertNum(const char* tid, const std::string& signedSenderInfoB64, char** certNum, char* msg);
QL_EXPORT int TavroV3_GetQRCodeData(const char* tid, const std::string& certNum, char** qr, char* msg);
QL_EXPORT int TavroV3_AsyncWaitForReceiver(const char* tid, int* transType, int* deviceOs, char** deviceInfo,
                                           char** deviceName, char* msg);
QL_EXPORT int TavroV3_ExportCert(const char* tid, const std::string& certB64, const std::string& priKeyB64,
                                 const std::string& kmCertB64, std::string& kmPriKeyB64, char* msg);
QL_EXPORT int TavroV3_ExportCert2(int version, const char* tid, const std::string& pfxPasswordB64,
                                  const std::string& pfxB64, char* msg);
QL_EXPORT int TavroV3_GetPassword(const char* tid, char** pfxPasswordB64, char* msg);
QL_EXPORT int TavroV3_VerifyCertNum(const char* tid, encTextInfo& certNum, char* msg);
QL_EXPORT int TavroV3_SendReceiverInfo(const char* tid, int machineType, encTextInfo& certNum, char* msg);
QL_EXPORT int TavroV3_ImportCert(const char* tid, char** certB64, char** priKeyB64, char** kmCertB64,
                                 char** kmPriKeyB64, char* msg);
// `pfxPasswordB64` is a caller buffer of at least 13 bytes.
QL_EXPORT int TavroV3_ImportCert2(int version, const char* tid, char** pfxB64, char* pfxPasswordB64, char* msg);
QL_EXPORT int TavroV3_ConnectSmartphone(const char* tid, encTextInfo& certNum, int* phoneKind, int* direction,
                                        int* policy, char* msg);
