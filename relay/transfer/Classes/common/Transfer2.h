// Protocol version 2 between two PCs through the relay: the context and its
// connection, the certificate number made with the relay, the meeting of
// sender and receiver and the move of the certificate and its keys as a PFX
// under the transfer password. The QLT_TRANS_V2_ exports forward here.
//
// Every operation that talks to the relay answers -1007 for a context that
// is not connected or that another operation is using, reports its own
// failures to the relay before it returns, and waits at most 600 seconds for
// each message. Passwords, PFX files and the application key are wiped when
// they go.
#pragma once

#include "TransferCtx.h"

class CTransfer2 {
 public:
  int Init(_Transfer_Ctx** ctx, const char* host, int port, const char* appId, const char* appKey, int mode);
  int GenerateCertNum(_Transfer_Ctx* ctx, int flag, char* deviceInfo, unsigned char* password, int passwordLen,
                      unsigned char* cert, int certLen, unsigned char* encKey, int encKeyLen, char* certNum);
  int GenerateCertNumEx1(_Transfer_Ctx* ctx, int flag, char* deviceInfo, char* certNum, unsigned char** senderInfo,
                         int* senderInfoLen);
  int GenerateCertNumEx2(_Transfer_Ctx* ctx, unsigned char* signedInfo, int len, char* certNum);
  int IsReceiverConnected(_Transfer_Ctx* ctx, int* transType, char* deviceInfo, char* deviceName, int* deviceOs);
  int ExportCert(_Transfer_Ctx* ctx, int cipher, unsigned char* cert, int certLen, unsigned char* priKey,
                 int priKeyLen, unsigned char* kmCert, int kmCertLen, unsigned char* kmPriKey, int kmPriKeyLen);
  int SendReceiverInfo(_Transfer_Ctx* ctx, char* machineInfo, char* login, int flag, char* certNum,
                       int machineType);
  int ImportCert(_Transfer_Ctx* ctx, unsigned char** cert, int* certLen, unsigned char** priKey, int* priKeyLen,
                 unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey, int* kmPriKeyLen);
  int AbnormalError(_Transfer_Ctx* ctx);
  int Finalize(_Transfer_Ctx** ctx);
  // Wipes what malloc holds for `*p`, frees it and clears it; 0.
  int MemFree(void** p);

  int SetTVRID(_Transfer_Ctx** ctx, const char* id);
  int IsAllClear(_Transfer_Ctx* ctx);
  void SendErrorMsg(_Transfer_Ctx* ctx, int code, const char* text);
  // The transfer password from `machineInfo` and the number's first 8
  // characters, then the PFX; the password is wiped. -1030 for an empty
  // machine info (no receiver told it).
  int MakePFX(bool mode, const char* appId, const char* appKey, int cipher, char* machineInfo, char* certNum,
              unsigned char* cert, int certLen, unsigned char* priKey, int priKeyLen, unsigned char* kmCert,
              int kmCertLen, unsigned char* kmPriKey, int kmPriKeyLen, unsigned char** pfx, int* pfxLen);
  int GetCertWithPFX(bool mode, const char* appId, const char* appKey, char* machineInfo, char* certNum, char* pfx,
                     int pfxLen, unsigned char** cert, int* certLen, unsigned char** priKey, int* priKeyLen,
                     unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey, int* kmPriKeyLen);

  // Frees and closes a context (whatever its state) and clears *ctx: the
  // context's secrets are wiped first.
  static void Release(_Transfer_Ctx** ctx);
  // Allocates the context and connects it; the shared part of both Inits.
  // While it connects, EndInit with the same `ctx` ends it at once; it
  // then fails with -1011, in its TCP connect as in its handshake.
  static int Connect(_Transfer_Ctx** ctx, _Transfer_Ctx* fresh, const char* host, int port);
  // Ends an Init that another thread runs with the output `ctx`: 0, or
  // -1007 when none connects with it (not yet, or no longer).
  static int EndInit(_Transfer_Ctx** ctx);
  // The ending of both Finalizes.
  static int Close(_Transfer_Ctx** ctx);

 private:
  int Ex1(_Transfer_Ctx* ctx, int flag, char* deviceInfo, char* certNum, unsigned char** senderInfo,
          int* senderInfoLen);
  int Ex2(_Transfer_Ctx* ctx, unsigned char* signedInfo, int len, char* certNum);
};
