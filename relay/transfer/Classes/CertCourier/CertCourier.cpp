/*
 * Exports the version 1 C entry points of the certificate relay by forwarding each one to the
 * like-named method of a CTransfer built for that single call. Arguments pass through unchanged,
 * and the method's return value becomes the function's result. The trailing char** error argument
 * has no name and is never touched. Because every call constructs and drops its own CTransfer,
 * anything one call leaves for a later one cannot persist in that object and has to travel in the
 * _Transfer_Ctx the caller passes in.
 */
#include "CertCourier.h"

#include "Transfer.h"

int QLT_TRANS_IsSmartPhoneConnected(_Transfer_Ctx* ctx, char* certNum, char** text, char** deviceInfo, int* kind,
                                    int* direction, char**) {
  // The text and deviceInfo pointers and the kind and direction outputs go to CTransfer as given;
  // this wrapper fills none of them itself.
  return CTransfer().IsSmartPhoneConnected(ctx, certNum, text, deviceInfo, kind, direction);
}

int QLT_TRANS_ExportCert(_Transfer_Ctx* ctx, int cipher, unsigned char* cert, int certLen, unsigned char* priKey,
                         int priKeyLen, unsigned char* kmCert, int kmCertLen, unsigned char* kmPriKey, int kmPriKeyLen,
                         char**) {
  // The four pointer and length pairs keep their order: the certificate, its private key, the km
  // certificate and the km private key.
  return CTransfer().ExportCert(ctx, cipher, cert, certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey,
                                kmPriKeyLen);
}

int QLT_TRANS_ImportCert(_Transfer_Ctx* ctx, unsigned char** cert, int* certLen, unsigned char** priKey,
                         int* priKeyLen, unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey,
                         int* kmPriKeyLen, char**) {
  return CTransfer().ImportCert(ctx, cert, certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey, kmPriKeyLen);
}

// Needs no context, only the address of the pointer to release, and still goes through a temporary
// CTransfer.
int QLT_TRANS_Free(void** p) { return CTransfer().MemFree(p); }

// This call makes the context, so it receives the address of the caller's pointer rather than the
// pointer, as QLT_TRANS_Finalize does at the other end.
int QLT_TRANS_Init(_Transfer_Ctx** ctx, const char* host, int port, const char* appId, const char* appKey, int mode,
                   char**) {
  return CTransfer().Init(ctx, host, port, appId, appKey, mode);
}

int QLT_TRANS_GenerateCertNum(_Transfer_Ctx* ctx, int kind, int opCode, const char* deviceInfo, char* certNum,
                              char**) {
  return CTransfer().GenerateCertNum(ctx, kind, opCode, deviceInfo, certNum);
}

int QLT_TRANS_IsPCconnected(_Transfer_Ctx* ctx, char**) { return CTransfer().IsPCconnected(ctx); }

// Finalize has no error argument at all, unlike the wrappers that take and drop one.
int QLT_TRANS_Finalize(_Transfer_Ctx** ctx) { return CTransfer().Finalize(ctx); }

int QLT_TRANS_Password_GenOut(_Transfer_Ctx* ctx, unsigned char* data1, int len1, unsigned char* data2, int len2,
                              unsigned char** out, int* outLen, char**) {
  return CTransfer().Password_GenOut(ctx, data1, len1, data2, len2, out, outLen);
}

int QLT_TRANS_VeriSign_SignedData(_Transfer_Ctx* ctx, unsigned char* data1, int len1, unsigned char* data2, int len2,
                                  unsigned char* data3, int len3, unsigned char* data4, int len4, unsigned char* data5,
                                  int len5, unsigned char** out, int* outLen, char**) {
  return CTransfer().VeriSign_SignedData(ctx, data1, len1, data2, len2, data3, len3, data4, len4, data5, len5, out,
                                         outLen);
}

// Two input buffers with their lengths come first, then four output pointer and length pairs in
// the same order as QLT_TRANS_ImportCert.
int QLT_TRANS_VeriSign_ImportCert(_Transfer_Ctx* ctx, unsigned char* data1, int len1, unsigned char* data2, int len2,
                                  unsigned char** cert, int* certLen, unsigned char** priKey, int* priKeyLen,
                                  unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey, int* kmPriKeyLen,
                                  char**) {
  return CTransfer().VeriSign_ImportCert(ctx, data1, len1, data2, len2, cert, certLen, priKey, priKeyLen, kmCert,
                                         kmCertLen, kmPriKey, kmPriKeyLen);
}
