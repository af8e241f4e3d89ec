// libCertCourier, protocol version 2: the flat interface the relay client
// drives. Every function returns 0 or a negative code; `err` is never
// written. Buffers handed out are released with QLT_TRANS_V2_Free.
#pragma once

#include "QLExport.h"

struct _Transfer_Ctx;

QL_EXTERN_C QL_EXPORT int QLT_TRANS_V2_Init(_Transfer_Ctx** ctx, const char* host, int port, const char* appId,
                                            const char* appKey, int mode, char** err);
// Ends at once a QLT_TRANS_V2_Init that another thread runs with the same
// `ctx` output while it connects or shakes hands: that Init fails with
// -1011 in either step. 0, or -1007 when no Init connects with that output
// (not yet, or no longer).
QL_EXTERN_C QL_EXPORT int QLT_TRANS_V2_EndInit(_Transfer_Ctx** ctx);
QL_EXTERN_C QL_EXPORT int QLT_TRANS_V2_GenerateCertNumEx1(_Transfer_Ctx* ctx, int flag, char* deviceInfo,
                                                          char* certNum, unsigned char** senderInfo,
                                                          int* senderInfoLen, char** err);
QL_EXTERN_C QL_EXPORT int QLT_TRANS_V2_GenerateCertNumEx2(_Transfer_Ctx* ctx, unsigned char* signedInfo, int len,
                                                          char* certNum, char** err);
QL_EXTERN_C QL_EXPORT int QLT_TRANS_V2_GenerateCertNum(_Transfer_Ctx* ctx, int flag, char* deviceInfo,
                                                       unsigned char* password, int passwordLen, unsigned char* cert,
                                                       int certLen, unsigned char* encKey, int encKeyLen,
                                                       char* certNum, char** err);
QL_EXTERN_C QL_EXPORT int QLT_TRANS_V2_IsReceiverConnected(_Transfer_Ctx* ctx, int* transType, char* deviceInfo,
                                                           char* deviceName, int* deviceOs, char** err);
QL_EXTERN_C QL_EXPORT int QLT_TRANS_V2_ExportCert(_Transfer_Ctx* ctx, int cipher, unsigned char* cert, int certLen,
                                                  unsigned char* priKey, int priKeyLen, unsigned char* kmCert,
                                                  int kmCertLen, unsigned char* kmPriKey, int kmPriKeyLen,
                                                  char** err);
QL_EXTERN_C QL_EXPORT int QLT_TRANS_V2_SendReceiverInfo(_Transfer_Ctx* ctx, char* machineInfo, char* login, int flag,
                                                        char* certNum, int machineType, char** err);
QL_EXTERN_C QL_EXPORT int QLT_TRANS_V2_ImportCert(_Transfer_Ctx* ctx, unsigned char** cert, int* certLen,
                                                  unsigned char** priKey, int* priKeyLen, unsigned char** kmCert,
                                                  int* kmCertLen, unsigned char** kmPriKey, int* kmPriKeyLen,
                                                  char** err);
// Ends the session with the relay (ErrorMessage -1020). Called from another
// thread while an operation waits on the context, it wakes that wait (the
// operation returns -1011) and sends once it has returned.
QL_EXTERN_C QL_EXPORT int QLT_TRANS_V2_AbnormalError(_Transfer_Ctx* ctx);
// Closes the connection and frees the context; the same wake as
// QLT_TRANS_V2_AbnormalError when an operation waits on it.
QL_EXTERN_C QL_EXPORT int QLT_TRANS_V2_Finalize(_Transfer_Ctx** ctx);
QL_EXTERN_C QL_EXPORT int QLT_TRANS_V2_Free(void** p);
