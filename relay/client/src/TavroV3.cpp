/*
 * Each TavroV3_ export passes its arguments unchanged to the matching static method of
 * TRANSFERIMPL and returns that method's result, so the session, its lock and every message text
 * live there. AsyncWaitForReceiver reaches WaitForReceiver, and ExportCert2 and ImportCert2 reach
 * the overloads that take a version first. Only Initialize does work of its own: it turns its
 * three C strings into std::string values and wipes its copy of the application key once Init has
 * returned.
 */
#include "TavroV3.h"

#include "TavroV2PluginImpl.h"

int TavroV3_Initialize(const char* tid, const char* relayHost, int relayPort, const char* appId, const char* appKey,
                       char* msg) {
  // A null host, id or key becomes an empty string instead of being passed on, so a null argument
  // meets the same checks as an empty one, which the tests expect Init to refuse with -1063.
  std::string host(relayHost ? relayHost : ""), id(appId ? appId : ""), key(appKey ? appKey : "");
  int rc = TRANSFERIMPL::Init(tid, host, relayPort, id, key, msg);
  // The wipe runs after both success and failure, because rc is returned only afterwards; it
  // clears this local copy only, never the caller's appKey.
  TRANSFERIMPL::WipeString(key);
  return rc;
}

int TavroV3_Finalize(const char* tid, char* msg) { return TRANSFERIMPL::Finalize(tid, msg); }

int TavroV3_Stop(const char* tid, int mode, char* msg) { return TRANSFERIMPL::Stop(tid, mode, msg); }

void TavroV3_GetErrorMessage(const char* tid, int code, char* dst) { TRANSFERIMPL::GetErrorMessage(tid, code, dst); }

void TavroV3_Free(const char* tid, void** p, int len) { TRANSFERIMPL::memFree(tid, p, len); }

int TavroV3_GetSenderInfoMsg(const char* tid, char** senderInfoB64, char* msg) {
  return TRANSFERIMPL::GetSenderInfoMsg(tid, senderInfoB64, msg);
}

int TavroV3_GetCertNum(const char* tid, const std::string& signedSenderInfoB64, char** certNum, char* msg) {
  return TRANSFERIMPL::GetCertNum(tid, signedSenderInfoB64, certNum, msg);
}

int TavroV3_GetQRCodeData(const char* tid, const std::string& certNum, char** qr, char* msg) {
  return TRANSFERIMPL::GetQRCodeData(tid, certNum, qr, msg);
}

// The call stays in WaitForReceiver until the receiver answers, or until a Stop or another
// Initialize from another thread ends the wait.
int TavroV3_AsyncWaitForReceiver(const char* tid, int* transType, int* deviceOs, char** deviceInfo, char** deviceName,
                                 char* msg) {
  return TRANSFERIMPL::WaitForReceiver(tid, transType, deviceOs, deviceInfo, deviceName, msg);
}

int TavroV3_ExportCert(const char* tid, const std::string& certB64, const std::string& priKeyB64,
                       const std::string& kmCertB64, std::string& kmPriKeyB64, char* msg) {
  return TRANSFERIMPL::ExportCert(tid, certB64, priKeyB64, kmCertB64, kmPriKeyB64, msg);
}

int TavroV3_ExportCert2(int version, const char* tid, const std::string& pfxPasswordB64, const std::string& pfxB64,
                        char* msg) {
  return TRANSFERIMPL::ExportCert(version, tid, pfxPasswordB64, pfxB64, msg);
}

int TavroV3_GetPassword(const char* tid, char** pfxPasswordB64, char* msg) {
  return TRANSFERIMPL::GetPassword(tid, pfxPasswordB64, msg);
}

int TavroV3_VerifyCertNum(const char* tid, encTextInfo& certNum, char* msg) {
  return TRANSFERIMPL::VerifyCertNum(tid, certNum, msg);
}

int TavroV3_SendReceiverInfo(const char* tid, int machineType, encTextInfo& certNum, char* msg) {
  return TRANSFERIMPL::SendReceiverInfo(tid, machineType, certNum, msg);
}

int TavroV3_ImportCert(const char* tid, char** certB64, char** priKeyB64, char** kmCertB64, char** kmPriKeyB64,
                       char* msg) {
  return TRANSFERIMPL::ImportCert(tid, certB64, priKeyB64, kmCertB64, kmPriKeyB64, msg);
}

int TavroV3_ImportCert2(int version, const char* tid, char** pfxB64, char* pfxPasswordB64, char* msg) {
  return TRANSFERIMPL::ImportCert(version, tid, pfxB64, pfxPasswordB64, msg);
}

int TavroV3_ConnectSmartphone(const char* tid, encTextInfo& certNum, int* phoneKind, int* direction, int* policy,
                              char* msg) {
  return TRANSFERIMPL::ConnectSmartphone(tid, certNum, phoneKind, direction, policy, msg);
}
