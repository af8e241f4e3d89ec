// TRANSFERIMPL: the relay client's operations behind the TavroV3_ exports,
// and the one relay session of the process.
//
// The session is shared by the service's worker threads. One lock guards the
// session record and the two process-wide values; it is never held while a
// transfer call waits for the relay. Only one operation uses the connection
// at a time (another meanwhile answers -1050 at once). A Stop or a new
// Initialize ends a waiting operation: holding the lock, it tells the relay
// of the abnormal end (which wakes the wait), lets the woken operation leave
// the transfer library and closes the connection; the operation then
// finishes on a record that is no longer the session, or on one without
// connection, and the record is wiped and freed once nobody uses it. An
// Initialize still connecting is ended the same way, at once: its connect
// or handshake fails and it closes what it opened, so at most one connect
// waits for a relay.
#pragma once

#include <string>

#include "TavroV3.h"

struct _Transfer_Ctx;

// The session record.
struct _TransferImpl_Info {
  _Transfer_Ctx* connection;  // null while the session has no connection
  int stopMode;               // set by Stop
  int lastErrorCode;
  char lastErrorText[256];  // CP949
  char* senderInfo;         // base64; lives only during GetSenderInfoMsg
  char machineInfo[256];    // the transfer password's input
  char certNum[14];
  char qrText[1027];
};

class TRANSFERIMPL {
 public:
  static int Init(const char* tid, const std::string& relayHost, int relayPort, const std::string& appId,
                  const std::string& appKey, char* msg);
  static int Finalize(const char* tid, char* msg);
  static int Stop(const char* tid, int mode, char* msg);
  static void GetErrorMessage(const char* tid, int code, char* dst);
  static void memFree(const char* tid, void** p, int len);

  static int GetSenderInfoMsg(const char* tid, char** senderInfoB64, char* msg);
  static int GetCertNum(const char* tid, const std::string& signedSenderInfoB64, char** certNum, char* msg);
  // `certNum` is not read: the record's number goes into the QR text.
  static int GetQRCodeData(const char* tid, const std::string& certNum, char** qr, char* msg);
  // The check value of a QR text: 0 or the failing wrapper's code.
  static int GetBaseEncodedHMAC(char* text, unsigned char* iv, int ivLen, unsigned char** checkB64);
  static int WaitForReceiver(const char* tid, int* transType, int* deviceOs, char** deviceInfo, char** deviceName,
                             char* msg);
  static int ExportCert(const char* tid, const std::string& certB64, const std::string& priKeyB64,
                        const std::string& kmCertB64, std::string& kmPriKeyB64, char* msg);
  static int ExportCert(int version, const char* tid, const std::string& pfxPasswordB64, const std::string& pfxB64,
                        char* msg);
  static int GetPassword(const char* tid, char** pfxPasswordB64, char* msg);
  static int ImportPFX(const char* tid, char**, char**, char**);

  static int VerifyCertNum(const char* tid, encTextInfo& certNum, char* msg);
  // The check alone: 0, -1311 or -1312; nothing written to a message.
  static int VerifyCertNum(const char* tid, const char* certNum, char* msg);
  static int SendReceiverInfo(const char* tid, int machineType, encTextInfo& certNum, char* msg);
  static int ImportCert(const char* tid, char** certB64, char** priKeyB64, char** kmCertB64, char** kmPriKeyB64,
                        char* msg);
  static int ImportCert(int version, const char* tid, char** pfxB64, char* pfxPasswordB64, char* msg);
  static int ConnectSmartphone(const char* tid, encTextInfo& certNum, int* phoneKind, int* direction, int* policy,
                               char* msg);
  // The check digit (0 to 9) of the first 12 characters.
  static int GetVerificationNum(char* certNum);
  static int GetDecCertNum(const char* tid, encTextInfo& certNum, char* out, char* msg);
  static int GetDecAhnlabCertNum(const char* tid, encTextInfo& certNum, char* out, char* msg);

  // A new calloc'd copy of a non-empty text in *out; otherwise *out stays.
  static void GetReturnData(const char* text, char** out);
  static void SetErrorMessage(int failed, char* msg);
  static void WipeString(std::string& s);
};
