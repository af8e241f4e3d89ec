// libCertCourier, protocol version 1 (this PC and a phone), on contexts made
// by QLT_TRANS_V2_Init or QLT_TRANS_Init. Every function returns 0 or a
// negative code; `err` is never written. Buffers handed out are released
// with QLT_TRANS_Free.
#pragma once

#include "QLExport.h"

// Declared but not defined here, so callers hold a context only through a pointer and can neither
// see nor copy what it contains.
struct _Transfer_Ctx;

// certNum is a writable char* with no length passed beside it, and text and deviceInfo are char**
// so the callee can hand pointers back.
QL_EXTERN_C QL_EXPORT int QLT_TRANS_IsSmartPhoneConnected(_Transfer_Ctx* ctx, char* certNum, char** text,
                                                          char** deviceInfo, int* kind, int* direction, char** err);
// cipher comes first, then the certificate, its private key, the km certificate and the km private
// key, each as a pointer followed by its length.
QL_EXTERN_C QL_EXPORT int QLT_TRANS_ExportCert(_Transfer_Ctx* ctx, int cipher, unsigned char* cert, int certLen,
                                               unsigned char* priKey, int priKeyLen, unsigned char* kmCert,
                                               int kmCertLen, unsigned char* kmPriKey, int kmPriKeyLen, char** err);
// Mirrors QLT_TRANS_ExportCert as outputs: each part comes back as a pointer to a pointer and a
// pointer to its length, with no cipher argument.
QL_EXTERN_C QL_EXPORT int QLT_TRANS_ImportCert(_Transfer_Ctx* ctx, unsigned char** cert, int* certLen,
                                               unsigned char** priKey, int* priKeyLen, unsigned char** kmCert,
                                               int* kmCertLen, unsigned char** kmPriKey, int* kmPriKeyLen,
                                               char** err);
// Takes the address of the buffer pointer, not the buffer itself.
QL_EXTERN_C QL_EXPORT int QLT_TRANS_Free(void** p);
// Init and QLT_TRANS_Finalize take the address of the caller's context pointer, while every other
// function takes the context pointer itself.
QL_EXTERN_C QL_EXPORT int QLT_TRANS_Init(_Transfer_Ctx** ctx, const char* host, int port, const char* appId,
                                         const char* appKey, int mode, char** err);
QL_EXTERN_C QL_EXPORT int QLT_TRANS_GenerateCertNum(_Transfer_Ctx* ctx, int kind, int opCode, const char* deviceInfo,
                                                    char* certNum, char** err);
QL_EXTERN_C QL_EXPORT int QLT_TRANS_IsPCconnected(_Transfer_Ctx* ctx, char** err);
// The only function here apart from QLT_TRANS_Free with no err argument.
QL_EXTERN_C QL_EXPORT int QLT_TRANS_Finalize(_Transfer_Ctx** ctx);
QL_EXTERN_C QL_EXPORT int QLT_TRANS_Password_GenOut(_Transfer_Ctx* ctx, unsigned char* data1, int len1,
                                                    unsigned char* data2, int len2, unsigned char** out, int* outLen,
                                                    char** err);
// data1 to data5 are each followed by their length, and the single result comes back through out
// and outLen.
QL_EXTERN_C QL_EXPORT int QLT_TRANS_VeriSign_SignedData(_Transfer_Ctx* ctx, unsigned char* data1, int len1,
                                                        unsigned char* data2, int len2, unsigned char* data3, int len3,
                                                        unsigned char* data4, int len4, unsigned char* data5, int len5,
                                                        unsigned char** out, int* outLen, char** err);
QL_EXTERN_C QL_EXPORT int QLT_TRANS_VeriSign_ImportCert(_Transfer_Ctx* ctx, unsigned char* data1, int len1,
                                                        unsigned char* data2, int len2, unsigned char** cert,
                                                        int* certLen, unsigned char** priKey, int* priKeyLen,
                                                        unsigned char** kmCert, int* kmCertLen,
                                                        unsigned char** kmPriKey, int* kmPriKeyLen, char** err);
