/*
 * The client side of the first relay protocol. Most entry points open a COperation guard on the
 * session context and return its code when it fails; then they build a message with
 * CCertCourierProtocol, send it, read one reply with CMessage and turn an error reply into a code
 * with ErrorCodeV1. Init connects. GenerateCertNum or IsSmartPhoneConnected then fills
 * ctx->certNum and ctx->deviceInfo, and ExportCert and Import use both to make or open the PFX.
 * Connecting, closing and PFX parsing go to CTransfer2. Every built message that may hold key
 * material is wiped before it is freed.
 */
#include "Transfer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "CertCourierProtocol.h"
#include "CertCourierProtocol2.h"
#include "CertNumMaker.h"
#include "QLToolkitEx.h"
#include "ToolkitContext.h"
#include "Transfer2.h"
#include "TransferSession.h"

using namespace transfer;
using P1 = CCertCourierProtocol;

namespace {

// The phones read most texts as the UTF-8 form of their Mac OS Roman
// reading; these go out that way.
std::string Double(const char* cp949) { return CutUtf8(MacRomanToUtf8(cp949), P1::kMaxErrorText); }

// Byte messages of 11 bytes (CertOPCode, Confirm).
constexpr int kShortMessage = 11;

}  // namespace

// Only checks the connection: 0 when Connected says the session is up, otherwise -1007, and
// nothing is sent.
int CTransfer::IsAllClear(_Transfer_Ctx* ctx) { return Connected(ctx) ? 0 : -1007; }

int CTransfer::SetTVRID(_Transfer_Ctx** ctx, const char* id) { return CTransfer2().SetTVRID(ctx, id); }

int CTransfer::MemFree(void** p) { return CTransfer2().MemFree(p); }

// Always returns 0: the send's result is ignored. If the error message cannot be built into the
// stack buffer, nothing is sent.
int CTransfer::SendErrorMsg(_Transfer_Ctx* ctx, int code, const char* text) {
  char msg[CCertCourierProtocol2::kSessionBufferSize] = {};
  int len = 0;
  if (P1::GetErrorMessage(code, text, msg, int(sizeof msg), &len) == 0) Send(ctx, msg, len);
  return 0;
}

int CTransfer::SendCertOPCode(_Transfer_Ctx* ctx, int code) {
  // Room for the 11-byte message plus a terminating zero.
  char msg[kShortMessage + 1] = {};
  int len = 0;
  P1::GetCertOPCode(code, msg, &len);
  return Send(ctx, msg, len);
}

// Opens and closes the toolkit with the session's credentials to check them. On failure the peer
// is told with -1062 before -1062 is returned.
int CTransfer::Init_Check(_Transfer_Ctx* ctx) {
  if (!ctx) return -1007;
  if (CQLToolkitEx::InitCheck(ctx->toolkitMode != 0, ctx->appId, ctx->appKey) == 0) return 0;
  SendErrorMsg(ctx, -1062, Double(kPasswordFailed).c_str());
  return -1062;
}

int CTransfer::Error(_Transfer_Ctx* ctx) {
  // When the ending guard reports a code, that code is returned and no message goes out. Otherwise
  // the peer gets the abnormal-end error -1020 and the call returns 0.
  CEnding end(ctx);
  if (end.rc() != 0) return end.rc();
  SendErrorMsg(ctx, -1020, Double(kAbnormalEnd).c_str());
  return 0;
}

int CTransfer::Init(_Transfer_Ctx** ctx, const char* host, int port, const char* appId, const char* appKey,
                    int mode) {
  // A null out-pointer is refused with -1063 before anything is allocated.
  if (!ctx) return -1063;
  _Transfer_Ctx* c = new (std::nothrow) _Transfer_Ctx();
  if (!c) return -1001;
  // Mode 2 leaves toolkitMode 0 and no credentials, so the toolkit is opened the plain way. Any
  // other mode copies appId into both appId and relayId and stores the key with a '$' in front:
  // appKey "k1" is kept as "$k1".
  if (mode != 2) {
    c->toolkitMode = 1;
    if (appId) {
      CopyCut(c->appId, sizeof c->appId, appId);
      CopyCut(c->relayId, sizeof c->relayId, appId);
    }
    if (appKey) {
      std::string key = std::string("$") + appKey;
      CopyCut(c->appKey, sizeof c->appKey, key.c_str());
      // The temporary string held the key in the clear, so it is wiped before it goes away; only
      // ctx keeps the key.
      RelayWipe(&key[0], key.size());
    }
  }
  // Connect receives the new context together with the caller's out-pointer.
  return CTransfer2::Connect(ctx, c, host, port);
}

int CTransfer::Finalize(_Transfer_Ctx** ctx) { return CTransfer2::Close(ctx); }

int CTransfer::GenerateCertNum(_Transfer_Ctx* ctx, int kind, int opCode, const char* deviceInfo, char* certNum) {
  COperation op(ctx);
  if (op.rc() != 0) return op.rc();
  // The old number is cleared first, so no earlier value survives a failure further on.
  std::memset(ctx->certNum, 0, sizeof ctx->certNum);
  // A device text that StoreInfo refuses ends the call with -1060 before any message is sent.
  if (!StoreInfo(ctx->deviceInfo, deviceInfo)) return -1060;
  const bool mode = ctx->toolkitMode != 0;
  int rc = CCertNumMaker::MakeCertificationNum(mode, ctx->appId, ctx->appKey, ctx->deviceInfo,
                                               int(std::strlen(ctx->deviceInfo)), ctx->certNum);
  if (rc != 0) return rc;
  char hash[CCertNumMaker::kConnectKeyLen];
  int hashLen = 0;
  // Only the first kPrefixLen characters of the new number are hashed and sent. The relay answers
  // with the code that completes the number.
  rc = CCertNumMaker::MakeHash(mode, ctx->appId, ctx->appKey, ctx->certNum, CCertNumMaker::kPrefixLen, hash, &hashLen);
  if (rc != 0) return rc;
  char* msg = nullptr;
  int msgLen = 0;
  rc = P1::GetMobileDeviceInfo(kind, ctx->deviceInfo, hash, hashLen, ctx->relayId, ctx->appKey, &msg, &msgLen);
  if (rc != 0) return rc;
  rc = Send(ctx, msg, msgLen);
  // The wipe length includes the terminating byte after the message.
  WipeFree(msg, size_t(msgLen) + 1);
  if (rc != 0) return rc;
  CMessage in;
  rc = in.Receive(ctx);
  if (rc != 0) return rc;
  if (in.type == P1::kErrorMessage) return ErrorCodeV1(in.body, in.len);
  if (in.type != P1::kRelayAuthCode) return -1050;
  // The code becomes characters of the number the user types.
  if (in.len < CCertNumMaker::kAuthCodeLen) return -1051;
  for (int i = 0; i < CCertNumMaker::kAuthCodeLen; ++i) {
    if (in.body[i] <= ' ' || in.body[i] > '~') return -1051;
  }
  CCertNumMaker::PutAuthCode(ctx->certNum, in.body);
  if (certNum) {
    // The caller's certNum buffer must hold kNumberLen characters plus the terminating zero.
    std::memcpy(certNum, ctx->certNum, CCertNumMaker::kNumberLen);
    certNum[CCertNumMaker::kNumberLen] = 0;
  }
  // The operation code goes out only after the number is complete, and its send result is what the
  // call returns.
  return SendCertOPCode(ctx, opCode);
}

int CTransfer::IsPCconnected(_Transfer_Ctx* ctx) {
  COperation op(ctx);
  if (op.rc() != 0) return op.rc();
  CMessage in;
  int rc = in.Receive(ctx);
  if (rc != 0) return rc;
  // 0 only for a check-PC reply whose first body byte is 1; any other reply gives -1049.
  return in.type == P1::kCheckPCDevice && in.body[0] == 1 ? 0 : -1049;
}

int CTransfer::IsSmartPhoneConnected(_Transfer_Ctx* ctx, char* certNum, char** text, char** deviceInfo, int* kind,
                                     int* direction) {
  // Outputs are cleared before the guard runs, so the caller sees null or 0 on every failure.
  if (text) *text = nullptr;
  if (deviceInfo) *deviceInfo = nullptr;
  if (kind) *kind = 0;
  if (direction) *direction = 0;
  COperation op(ctx);
  if (op.rc() != 0) return op.rc();
  if (!certNum) return -1051;
  const bool mode = ctx->toolkitMode != 0;
  char key[CCertNumMaker::kConnectKeyLen];
  int keyLen = 0;
  // The connect key is derived from the number the user typed; it is the only identifier sent.
  int rc = CCertNumMaker::GetConnectKey(mode, ctx->appId, ctx->appKey, certNum, key, &keyLen);
  if (rc != 0) return rc;
  char* msg = nullptr;
  int msgLen = 0;
  rc = P1::GetCheckMobileDevice(key, keyLen, &msg, &msgLen);
  if (rc != 0) return rc;
  rc = Send(ctx, msg, msgLen);
  WipeFree(msg, size_t(msgLen) + 1);
  if (rc != 0) return rc;
  CMessage in;
  rc = in.Receive(ctx);
  if (rc != 0) return rc;
  if (in.type == P1::kErrorMessage) return ErrorCodeV1(in.body, in.len);
  if (in.type != P1::kRepMobileInfo) return -1050;
  _transferInfo info = {nullptr, nullptr, 0, 0};
  rc = P1::ParseRecvedData(in.body, in.len, &info);
  // An over-long device text is refused rather than cut: a cut one would give a PFX password the
  // phone cannot reproduce.
  if (rc == 0 && info.deviceInfo && std::strlen(info.deviceInfo) > kMaxInfoText) {
    // Cut, it would be a password the phone cannot open with.
    rc = -1060;
  }
  if (rc != 0) {
    std::free(info.text);
    WipeFree(info.deviceInfo, info.deviceInfo ? std::strlen(info.deviceInfo) : 0);
    // Any parse failure is reported as -1010; only the length refusal keeps -1060.
    return rc == -1060 ? rc : -1010;
  }
  // The device text is kept in the session because MakePFX later derives the PFX password from it.
  if (info.deviceInfo) StoreInfo(ctx->deviceInfo, info.deviceInfo);
  std::memset(ctx->certNum, 0, sizeof ctx->certNum);
  // The session keeps only the characters before the check digit; the rest stays zero from the
  // memset.
  std::strncpy(ctx->certNum, certNum, CCertNumMaker::kCheckDigitAt);
  // Each parsed string either goes to the caller, who then owns it, or is freed here.
  if (text) {
    *text = info.text;
  } else {
    std::free(info.text);
  }
  if (deviceInfo) {
    *deviceInfo = info.deviceInfo;
  } else {
    std::free(info.deviceInfo);
  }
  if (kind) *kind = info.phoneKind;
  if (direction) *direction = info.direction;
  return 0;
}

int CTransfer::MakePFX(bool mode, const char* appId, const char* appKey, int cipher, char* deviceInfo,
                       char* certNum, unsigned char* cert, int certLen, unsigned char* priKey, int priKeyLen,
                       unsigned char* kmCert, int kmCertLen, unsigned char* kmPriKey, int kmPriKeyLen,
                       unsigned char** pfx, int* pfxLen, unsigned char** password, int* passwordLen) {
  if (password) *password = nullptr;
  if (passwordLen) *passwordLen = 0;
  // Missing device text, number or password outputs give -1030 before any toolkit work.
  if (!deviceInfo || !deviceInfo[0] || !certNum || !password || !passwordLen) return -1030;
  char salt[CCertNumMaker::kPrefixLen + 1] = {};
  // The salt is the certificate number's prefix; a shorter number is taken whole.
  std::memcpy(salt, certNum, strnlen(certNum, CCertNumMaker::kPrefixLen));
  int rc = CQLToolkitEx::getPassword(mode, appId, appKey, deviceInfo, salt, password, passwordLen);
  if (rc != 0) return rc;
  // On success *password holds the derived password, and the caller must release it.
  return CQLToolkitEx::makePFX(mode, appId, appKey, cipher, *password, *passwordLen, cert, certLen, priKey, priKeyLen,
                               kmCert, kmCertLen, kmPriKey, kmPriKeyLen, pfx, pfxLen);
}

int CTransfer::GetCertWithPFX(bool mode, const char* appId, const char* appKey, char* deviceInfo, char* certNum,
                              char* pfx, int pfxLen, unsigned char** cert, int* certLen, unsigned char** priKey,
                              int* priKeyLen, unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey,
                              int* kmPriKeyLen) {
  return CTransfer2().GetCertWithPFX(mode, appId, appKey, deviceInfo, certNum, pfx, pfxLen, cert, certLen, priKey,
                                     priKeyLen, kmCert, kmCertLen, kmPriKey, kmPriKeyLen);
}

int CTransfer::VeriSign_GetCertWithPFX(bool mode, const char* appId, const char* appKey, unsigned char* data1,
                                       int len1, unsigned char*, int, char* pfx, int pfxLen, unsigned char** cert,
                                       int* certLen, unsigned char** priKey, int* priKeyLen, unsigned char** kmCert,
                                       int* kmCertLen, unsigned char** kmPriKey, int* kmPriKeyLen) {
  return CQLToolkitEx::VeriSign_parsePFX(mode, appId, appKey, data1, len1, reinterpret_cast<unsigned char*>(pfx),
                                         pfxLen, cert, certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey,
                                         kmPriKeyLen);
}

int CTransfer::ExportCert(_Transfer_Ctx* ctx, int cipher, unsigned char* cert, int certLen, unsigned char* priKey,
                          int priKeyLen, unsigned char* kmCert, int kmCertLen, unsigned char* kmPriKey,
                          int kmPriKeyLen) {
  COperation op(ctx);
  if (op.rc() != 0) return op.rc();
  unsigned char* pfx = nullptr;
  int pfxLen = 0;
  unsigned char* pw = nullptr;
  int pwLen = 0;
  int rc = MakePFX(ctx->toolkitMode != 0, ctx->appId, ctx->appKey, cipher, ctx->deviceInfo, ctx->certNum, cert,
                   certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey, kmPriKeyLen, &pfx, &pfxLen, &pw, &pwLen);
  // The password was needed only to seal the PFX. It is released over pwLen + 1 bytes, whether or
  // not the PFX was made.
  CQLToolkitEx::Free(pw, size_t(pwLen) + 1);
  if (rc != 0) {
    SendErrorMsg(ctx, -1032, kPfxMakeFailed);
    return rc;
  }
  char* msg = nullptr;
  int msgLen = 0;
  rc = P1::GetSendCertificate(reinterpret_cast<char*>(pfx), pfxLen, &msg, &msgLen);
  // The PFX bytes are released as soon as they are copied into the message, before the send.
  CQLToolkitEx::Free(pfx, size_t(pfxLen) + 1);
  if (rc != 0) {
    SendErrorMsg(ctx, -1037, kBuildCertFailed);
    return rc;
  }
  rc = Send(ctx, msg, msgLen);
  WipeFree(msg, size_t(msgLen) + 1);
  if (rc != 0) {
    SendErrorMsg(ctx, -1017, Double(kSendCertFailed).c_str());
    return rc;
  }
  CMessage in;
  rc = in.Receive(ctx);
  if (rc != 0) return rc;
  // Only a Confirm reply counts as delivered; an error reply is decoded; anything else is answered
  // with -1051.
  if (in.type == P1::kConfirm) return 0;
  if (in.type == P1::kErrorMessage) return ErrorCodeV1(in.body, in.len);
  SendErrorMsg(ctx, -1051, Double(kBadMessage).c_str());
  return -1051;
}

int CTransfer::Import(_Transfer_Ctx* ctx, bool veriSign, unsigned char* data1, int len1, unsigned char* data2,
                      int len2, unsigned char** cert, int* certLen, unsigned char** priKey, int* priKeyLen,
                      unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey, int* kmPriKeyLen) {
  // Outputs are cleared before the guard, so a failure at any point leaves them empty.
  ClearParts(cert, certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey, kmPriKeyLen);
  COperation op(ctx);
  if (op.rc() != 0) return op.rc();
  CMessage in;
  int rc = in.Receive(ctx);
  if (rc != 0) return rc;
  if (in.type == P1::kErrorMessage) return ErrorCodeV1(in.body, in.len);
  // A Confirm arriving where a certificate was expected means the peer is out of step, and it is
  // told so.
  if (in.type == P1::kConfirm) {
    SendErrorMsg(ctx, -1051, Double(kConfirmBeforeCert).c_str());
    return -1051;
  }
  if (in.type != P1::kSendCertificate) {
    SendErrorMsg(ctx, -1051, Double(kBadMessage).c_str());
    return -1051;
  }
  const bool mode = ctx->toolkitMode != 0;
  rc = veriSign ? VeriSign_GetCertWithPFX(mode, ctx->appId, ctx->appKey, data1, len1, data2, len2, in.body, in.len,
                                          cert, certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey, kmPriKeyLen)
                : GetCertWithPFX(mode, ctx->appId, ctx->appKey, ctx->deviceInfo, ctx->certNum, in.body, in.len, cert,
                                 certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey, kmPriKeyLen);
  // The signing certificate and its private key must both be present and non-empty; the KM pair
  // may be absent. Without them the result is -1031.
  if (rc == 0 && (!cert || !*cert || !certLen || *certLen <= 0 || !priKey || !*priKey || !priKeyLen ||
                  *priKeyLen <= 0)) {
    rc = -1031;
  }
  if (rc != 0) {
    // DropParts releases whatever the parse produced before the peer is told about the failure.
    DropParts(cert, certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey, kmPriKeyLen);
    SendErrorMsg(ctx, -1031, Double(kPfxParseFailed).c_str());
    return rc;
  }
  char msg[kShortMessage + 1] = {};
  int msgLen = 0;
  // The confirmation with value 1 goes out only after the certificate was opened whole.
  rc = P1::GetConfirm(1, msg, &msgLen);
  if (rc != 0) {
    SendErrorMsg(ctx, -1038, Double(kBuildConfirmFailed).c_str());
    return rc;
  }
  rc = Send(ctx, msg, msgLen);
  if (rc != 0) {
    SendErrorMsg(ctx, -1016, Double(kSendConfirmFailed).c_str());
    return rc;
  }
  return 0;
}

int CTransfer::ImportCert(_Transfer_Ctx* ctx, unsigned char** cert, int* certLen, unsigned char** priKey,
                          int* priKeyLen, unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey,
                          int* kmPriKeyLen) {
  return Import(ctx, false, nullptr, 0, nullptr, 0, cert, certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey,
                kmPriKeyLen);
}

int CTransfer::VeriSign_ImportCert(_Transfer_Ctx* ctx, unsigned char* data1, int len1, unsigned char* data2, int len2,
                                   unsigned char** cert, int* certLen, unsigned char** priKey, int* priKeyLen,
                                   unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey,
                                   int* kmPriKeyLen) {
  return Import(ctx, true, data1, len1, data2, len2, cert, certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey,
                kmPriKeyLen);
}

// The second buffer and its length are taken but not read.
int CTransfer::Password_GenOut(_Transfer_Ctx* ctx, unsigned char* data1, int len1, unsigned char*, int,
                               unsigned char** out, int* outLen) {
  COperation op(ctx);
  if (op.rc() != 0) return op.rc();
  // On a toolkit failure the peer is told with -1062 and -1062 is returned; the toolkit's own code
  // is not passed on.
  if (CQLToolkitEx::PasswordGenOut(ctx->toolkitMode != 0, ctx->appId, ctx->appKey, data1, len1, out, outLen) == 0) {
    return 0;
  }
  SendErrorMsg(ctx, -1062, Double(kPasswordFailed).c_str());
  return -1062;
}

int CTransfer::VeriSign_SignedData(_Transfer_Ctx* ctx, unsigned char* data1, int len1, unsigned char* data2, int len2,
                                   unsigned char* data3, int len3, unsigned char* data4, int len4, unsigned char*,
                                   int, unsigned char** out, int* outLen) {
  COperation op(ctx);
  if (op.rc() != 0) return op.rc();
  int rc = CQLToolkitEx::VeriSignSignedData(ctx->toolkitMode != 0, ctx->appId, ctx->appKey, data1, len1, data2, len2,
                                            data3, len3, data4, len4, out, outLen);
  // Unlike Password_GenOut, the toolkit's own code is returned after the peer is told with -1062.
  if (rc != 0) SendErrorMsg(ctx, -1062, Double(kSignatureFailed).c_str());
  return rc;
}
