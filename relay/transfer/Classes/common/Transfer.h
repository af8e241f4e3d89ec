// Protocol version 1 between this PC and a phone through the relay, over the
// same transfer context as version 2. The relay client meets the phone and
// moves the certificate with IsSmartPhoneConnected, ExportCert and
// ImportCert; the other operations serve no flow of the system. The QLT_TRANS_
// exports forward here. The rules of CTransfer2 hold: one operation at a
// time, failures reported to the peer before returning, 600 seconds per
// message, secrets wiped.
#pragma once

#include "TransferCtx.h"

class CTransfer {
 public:
  int Init(_Transfer_Ctx** ctx, const char* host, int port, const char* appId, const char* appKey, int mode);
  int GenerateCertNum(_Transfer_Ctx* ctx, int kind, int opCode, const char* deviceInfo, char* certNum);
  int IsPCconnected(_Transfer_Ctx* ctx);
  int IsSmartPhoneConnected(_Transfer_Ctx* ctx, char* certNum, char** text, char** deviceInfo, int* kind,
                            int* direction);
  int ExportCert(_Transfer_Ctx* ctx, int cipher, unsigned char* cert, int certLen, unsigned char* priKey,
                 int priKeyLen, unsigned char* kmCert, int kmCertLen, unsigned char* kmPriKey, int kmPriKeyLen);
  int ImportCert(_Transfer_Ctx* ctx, unsigned char** cert, int* certLen, unsigned char** priKey, int* priKeyLen,
                 unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey, int* kmPriKeyLen);
  int Finalize(_Transfer_Ctx** ctx);
  int MemFree(void** p);
  int Password_GenOut(_Transfer_Ctx* ctx, unsigned char* data1, int len1, unsigned char* data2, int len2,
                      unsigned char** out, int* outLen);
  int VeriSign_SignedData(_Transfer_Ctx* ctx, unsigned char* data1, int len1, unsigned char* data2, int len2,
                          unsigned char* data3, int len3, unsigned char* data4, int len4, unsigned char* data5,
                          int len5, unsigned char** out, int* outLen);
  int VeriSign_ImportCert(_Transfer_Ctx* ctx, unsigned char* data1, int len1, unsigned char* data2, int len2,
                          unsigned char** cert, int* certLen, unsigned char** priKey, int* priKeyLen,
                          unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey, int* kmPriKeyLen);

  int SetTVRID(_Transfer_Ctx** ctx, const char* id);
  int IsAllClear(_Transfer_Ctx* ctx);
  // Sends an ErrorMessage with `code` and `text` as it stands (CP949 bytes
  // or the double form); 0 whatever happens.
  int SendErrorMsg(_Transfer_Ctx* ctx, int code, const char* text);
  int SendCertOPCode(_Transfer_Ctx* ctx, int code);
  int Init_Check(_Transfer_Ctx* ctx);
  // Sends the abnormal end: 0, or -1007 unless connected.
  int Error(_Transfer_Ctx* ctx);
  // As CTransfer2::MakePFX with the phone's device info; the transfer
  // password is handed back in `*password` for the caller to release.
  int MakePFX(bool mode, const char* appId, const char* appKey, int cipher, char* deviceInfo, char* certNum,
              unsigned char* cert, int certLen, unsigned char* priKey, int priKeyLen, unsigned char* kmCert,
              int kmCertLen, unsigned char* kmPriKey, int kmPriKeyLen, unsigned char** pfx, int* pfxLen,
              unsigned char** password, int* passwordLen);
  int GetCertWithPFX(bool mode, const char* appId, const char* appKey, char* deviceInfo, char* certNum, char* pfx,
                     int pfxLen, unsigned char** cert, int* certLen, unsigned char** priKey, int* priKeyLen,
                     unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey, int* kmPriKeyLen);
  int VeriSign_GetCertWithPFX(bool mode, const char* appId, const char* appKey, unsigned char* data1, int len1,
                              unsigned char* data2, int len2, char* pfx, int pfxLen, unsigned char** cert,
                              int* certLen, unsigned char** priKey, int* priKeyLen, unsigned char** kmCert,
                              int* kmCertLen, unsigned char** kmPriKey, int* kmPriKeyLen);

 private:
  // The import of both ImportCerts: `veriSign` opens the PFX with the two
  // further inputs.
  int Import(_Transfer_Ctx* ctx, bool veriSign, unsigned char* data1, int len1, unsigned char* data2, int len2,
             unsigned char** cert, int* certLen, unsigned char** priKey, int* priKeyLen, unsigned char** kmCert,
             int* kmCertLen, unsigned char** kmPriKey, int* kmPriKeyLen);
};
