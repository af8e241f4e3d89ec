/*
 * Exports the version 2 entry points on the same pattern as the version 1 functions, but onto
 * CTransfer2. Each call builds a temporary CTransfer2, forwards its arguments unchanged and
 * returns the method's result, ignoring the unnamed trailing error argument. Only
 * QLT_TRANS_V2_EndInit goes to a static member, so no object is made for it. QLT_TRANS_V2_Free
 * goes to CTransfer2's MemFree, while QLT_TRANS_Free goes to CTransfer's.
 */
#include "CertCourier2.h"

#include "Transfer2.h"

int QLT_TRANS_V2_Init(_Transfer_Ctx** ctx, const char* host, int port, const char* appId, const char* appKey,
                      int mode, char**) {
  return CTransfer2().Init(ctx, host, port, appId, appKey, mode);
}

// Static call: EndInit runs without a CTransfer2 object and, like Init, gets the address of the
// caller's context pointer.
int QLT_TRANS_V2_EndInit(_Transfer_Ctx** ctx) { return CTransfer2::EndInit(ctx); }

// senderInfo and senderInfoLen are outputs, while deviceInfo is a writable char* passed in.
int QLT_TRANS_V2_GenerateCertNumEx1(_Transfer_Ctx* ctx, int flag, char* deviceInfo, char* certNum,
                                    unsigned char** senderInfo, int* senderInfoLen, char**) {
  return CTransfer2().GenerateCertNumEx1(ctx, flag, deviceInfo, certNum, senderInfo, senderInfoLen);
}

// Takes a signed block with its length, plus a certNum buffer with no size beside it.
int QLT_TRANS_V2_GenerateCertNumEx2(_Transfer_Ctx* ctx, unsigned char* signedInfo, int len, char* certNum, char**) {
  return CTransfer2().GenerateCertNumEx2(ctx, signedInfo, len, certNum);
}

// password, cert and encKey each travel with the length that follows them.
int QLT_TRANS_V2_GenerateCertNum(_Transfer_Ctx* ctx, int flag, char* deviceInfo, unsigned char* password,
                                 int passwordLen, unsigned char* cert, int certLen, unsigned char* encKey,
                                 int encKeyLen, char* certNum, char**) {
  return CTransfer2().GenerateCertNum(ctx, flag, deviceInfo, password, passwordLen, cert, certLen, encKey, encKeyLen,
                                      certNum);
}

int QLT_TRANS_V2_IsReceiverConnected(_Transfer_Ctx* ctx, int* transType, char* deviceInfo, char* deviceName,
                                     int* deviceOs, char**) {
  return CTransfer2().IsReceiverConnected(ctx, transType, deviceInfo, deviceName, deviceOs);
}

int QLT_TRANS_V2_ExportCert(_Transfer_Ctx* ctx, int cipher, unsigned char* cert, int certLen, unsigned char* priKey,
                            int priKeyLen, unsigned char* kmCert, int kmCertLen, unsigned char* kmPriKey,
                            int kmPriKeyLen, char**) {
  return CTransfer2().ExportCert(ctx, cipher, cert, certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey,
                                 kmPriKeyLen);
}

int QLT_TRANS_V2_SendReceiverInfo(_Transfer_Ctx* ctx, char* machineInfo, char* login, int flag, char* certNum,
                                  int machineType, char**) {
  return CTransfer2().SendReceiverInfo(ctx, machineInfo, login, flag, certNum, machineType);
}

int QLT_TRANS_V2_ImportCert(_Transfer_Ctx* ctx, unsigned char** cert, int* certLen, unsigned char** priKey,
                            int* priKeyLen, unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey,
                            int* kmPriKeyLen, char**) {
  return CTransfer2().ImportCert(ctx, cert, certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey, kmPriKeyLen);
}

// Takes only the context, with no error argument.
int QLT_TRANS_V2_AbnormalError(_Transfer_Ctx* ctx) { return CTransfer2().AbnormalError(ctx); }

int QLT_TRANS_V2_Finalize(_Transfer_Ctx** ctx) { return CTransfer2().Finalize(ctx); }

// Takes the address of the pointer to release and needs no context.
int QLT_TRANS_V2_Free(void** p) { return CTransfer2().MemFree(p); }
