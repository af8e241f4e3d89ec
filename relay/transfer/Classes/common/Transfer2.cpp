/*
 * Implements CTransfer2, the PC-to-PC relay protocol, on a _Transfer_Ctx that later calls read
 * back. Init fills the context and hands it to Connect, which lists it in a shared registry so
 * that EndInit on another thread can end the attempt. The sender then makes the certificate number
 * in two halves: Ex1 builds the sender info, the caller signs it, and Ex2 sends it and adds the
 * relay's auth code. The receiver announces itself with SendReceiverInfo, and the sender learns
 * its machine info through IsReceiverConnected. ExportCert and ImportCert then move the PFX under
 * a password derived from that machine info and the number's first kPrefixLen characters.
 */
#include "Transfer2.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "CertCourierProtocol2.h"
#include "CertNumMaker.h"
#include "LOG.h"
#include "QLToolkitEx.h"
#include "SSLServer.h"
#include "ToolkitContext.h"
#include "TransferSession.h"

using namespace transfer;
using P2 = CCertCourierProtocol2;

namespace {

// The relay's port range.
constexpr int kMinPort = 400;
// Init rejects ports outside 400..9200 with -1063: 443 passes, 80 fails.
constexpr int kMaxPort = 9200;

// SessionStatus TransType: the receiver has joined (with its machine info),
// or the relay's answer to the receiver itself.
constexpr int kReceiverJoined = 0x20;
// IsReceiverConnected accepts only kReceiverJoined; SendReceiverInfo accepts only
// kReceiverAccepted as the relay's answer.
constexpr int kReceiverAccepted = 0x10;

// The contexts connecting now, each with the output it will be handed out
// through; the lock keeps a context alive while an ending call wakes it.
struct Connecting {
  std::mutex lock;
  std::vector<std::pair<_Transfer_Ctx**, _Transfer_Ctx*>> all;
};

Connecting& Connects() {
  // A function-local static is built on first use, and C++11 makes that thread-safe, so the first
  // concurrent Inits cannot race to construct it.
  static Connecting c;
  return c;
}

}  // namespace

int CTransfer2::IsAllClear(_Transfer_Ctx* ctx) { return Connected(ctx) ? 0 : -1007; }

int CTransfer2::SetTVRID(_Transfer_Ctx** ctx, const char* id) {
  // Null arguments are ignored and the call still returns 0. relayId is the appId that
  // SendReceiverInfo falls back to when Init was given none.
  if (ctx && *ctx && id) CopyCut((*ctx)->relayId, sizeof (*ctx)->relayId, id);
  return 0;
}

void CTransfer2::SendErrorMsg(_Transfer_Ctx* ctx, int code, const char* text) {
  char msg[P2::kSessionBufferSize] = {};
  int len = 0;
  // If the message cannot be built, nothing is sent. The Send result is dropped, because callers
  // report this on a path that is already failing.
  std::string cut = CutCp949(text, P2::kMaxErrorText);
  if (P2::MakeErrorMessage(code, cut.c_str(), msg, int(sizeof msg), &len) == 0) Send(ctx, msg, len);
}

int CTransfer2::MemFree(void** p) {
  if (p && *p) {
    // The caller's copies of keys and PFX parts come back here without a
    // length: the whole block malloc gave is wiped.
    RelayWipe(*p, malloc_usable_size(*p));
    std::free(*p);
    *p = nullptr;
  }
  return 0;
}

void CTransfer2::Release(_Transfer_Ctx** ctx) {
  if (!ctx || !*ctx) return;
  // *ctx is cleared before the context is freed, so the caller is left holding no dangling
  // pointer.
  _Transfer_Ctx* c = *ctx;
  *ctx = nullptr;
  // The socket is closed when any one of the socket, the SSL object or the environment is present,
  // so a handshake that stopped partway is still closed.
  if (c->socket > 0 || c->ssl || c->env) CSSLServer::CloseSocket(c);
  RelayWipe(c->appKey, sizeof c->appKey);
  RelayWipe(c->deviceInfo, sizeof c->deviceInfo);
  RelayWipe(c->receiverMachineInfo, sizeof c->receiverMachineInfo);
  RelayWipe(c->certNum, sizeof c->certNum);
  delete c;
}

int CTransfer2::Connect(_Transfer_Ctx** ctx, _Transfer_Ctx* fresh, const char* host, int port) {
  *ctx = fresh;
  Connecting& now = Connects();
  {
    std::lock_guard<std::mutex> hold(now.lock);
    now.all.emplace_back(ctx, fresh);
  }
  CSSLServer::ConnectRAS();
  int rc = CSSLServer::ConnectSocket(fresh, host, port);
  bool ended = false;
  {
    std::lock_guard<std::mutex> hold(now.lock);
    for (size_t i = 0; i < now.all.size(); ++i) {
      if (now.all[i].second == fresh) {
        now.all.erase(now.all.begin() + long(i));
        break;
      }
    }
    // The gate lock nests inside the registry lock. `ended` is therefore read only after no
    // EndInit can reach this context any more.
    std::lock_guard<std::mutex> gate(fresh->gate.lock);
    ended = fresh->gate.ended;
  }
  // The caller was told to give up: it learns that the same way whichever
  // step the attempt had reached (the TCP connect, the handshake, or just
  // past it), never as a relay that could not be reached.
  if (ended) rc = -1011;
  // On failure Release clears *ctx, so a failed Init leaves the caller's pointer null.
  if (rc != 0) Release(ctx);
  return rc;
}

int CTransfer2::EndInit(_Transfer_Ctx** ctx) {
  if (!ctx) return -1007;
  Connecting& now = Connects();
  std::lock_guard<std::mutex> hold(now.lock);
  for (auto& entry : now.all) {
    if (entry.first == ctx) {
      // This runs under the registry lock, so Connect cannot remove and free the context during
      // EndConnect.
      CSSLServer::EndConnect(entry.second);
      return 0;
    }
  }
  return -1007;
}

int CTransfer2::Init(_Transfer_Ctx** ctx, const char* host, int port, const char* appId, const char* appKey,
                     int mode) {
  // appId may be null, while host and appKey may not. The mode must be 0 to 3.
  if (!ctx || port < kMinPort || port > kMaxPort || !host || !appKey || mode < 0 || mode > 3) return -1063;
  _Transfer_Ctx* c = new (std::nothrow) _Transfer_Ctx();
  if (!c) return -1001;
  // This is always 1, so each later call passes mode true to the toolkit.
  c->toolkitMode = 1;
  if (mode == 2) {
    if (appId) CopyCut(c->appId, sizeof c->appId, appId);
    CopyCut(c->appKey, sizeof c->appKey, appKey);
  } else {
    if (appId) {
      CopyCut(c->appId, sizeof c->appId, appId);
      CopyCut(c->relayId, sizeof c->relayId, appId);
    }
    std::string key = std::string("$") + appKey;
    CopyCut(c->appKey, sizeof c->appKey, key.c_str());
    RelayWipe(&key[0], key.size());
  }
  return Connect(ctx, c, host, port);
}

int CTransfer2::Ex1(_Transfer_Ctx* ctx, int flag, char* deviceInfo, char* certNum, unsigned char** senderInfo,
                    int* senderInfoLen) {
  // The number is cleared first, so a failure in any later step leaves no stale number in the
  // context.
  std::memset(ctx->certNum, 0, sizeof ctx->certNum);
  // Without deviceInfo, the context's stored device info is used again. -1051 is returned when
  // StoreInfo refuses the text.
  if (deviceInfo && !StoreInfo(ctx->deviceInfo, deviceInfo)) return -1051;
  const bool mode = ctx->toolkitMode != 0;
  int rc = CCertNumMaker::MakeCertificationNum(mode, ctx->appId, ctx->appKey, ctx->deviceInfo,
                                               int(std::strlen(ctx->deviceInfo)), ctx->certNum);
  if (rc != 0) return rc;
  char hash[CCertNumMaker::kConnectKeyLen];
  int hashLen = 0;
  // The hash covers only the first kPrefixLen characters; the relay's auth code fills in the rest
  // later in Ex2.
  rc = CCertNumMaker::MakeHash(mode, ctx->appId, ctx->appKey, ctx->certNum, CCertNumMaker::kPrefixLen, hash, &hashLen);
  if (rc != 0) return rc;
  char* info = nullptr;
  int infoLen = 0;
  rc = P2::MakeSenderInfo(ctx->appId, ctx->appKey, hash, hashLen, flag, &info, &infoLen);
  if (rc != 0) return rc;
  // Only the prefix goes out here, terminated at kPrefixLen, so the caller's buffer needs
  // kPrefixLen + 1 bytes.
  if (certNum) {
    std::memcpy(certNum, ctx->certNum, CCertNumMaker::kPrefixLen);
    certNum[CCertNumMaker::kPrefixLen] = 0;
  }
  // If the caller asked for the sender info, ownership passes to them; otherwise it is wiped and
  // freed here.
  if (senderInfo) {
    *senderInfo = reinterpret_cast<unsigned char*>(info);
  } else {
    WipeFree(info, size_t(infoLen) + 1);
  }
  if (senderInfoLen) *senderInfoLen = infoLen;
  return 0;
}

int CTransfer2::Ex2(_Transfer_Ctx* ctx, unsigned char* signedInfo, int len, char* certNum) {
  std::memset(ctx->certNum, 0, sizeof ctx->certNum);
  if (certNum) std::strncpy(ctx->certNum, certNum, CCertNumMaker::kNumberLen);
  char* msg = nullptr;
  int msgLen = 0;
  int rc = P2::MakeNotifySender(reinterpret_cast<char*>(signedInfo), len, &msg, &msgLen);
  if (rc != 0) return rc;
  rc = Send(ctx, msg, msgLen);
  WipeFree(msg, size_t(msgLen) + 1);
  if (rc != 0) return rc;
  CMessage in;
  // Exactly one reply is read: an ErrorMessage yields its code, and any type other than
  // RelayAuthCode yields -1050.
  rc = in.Receive(ctx);
  if (rc != 0) return rc;
  if (in.type == P2::kErrorMessage) return ErrorCodeV2(in.body, in.len, false);
  if (in.type != P2::kRelayAuthCode) return -1050;
  char code[CCertNumMaker::kAuthCodeLen];
  rc = P2::ParseRelayAuthCode(in.body, in.len, code);
  if (rc != 0) return rc;
  // This completes ctx->certNum, which SendReceiverInfo's peer and the PFX password rely on. The
  // full number is terminated at kNumberLen, so the caller's buffer needs kNumberLen + 1 bytes.
  CCertNumMaker::PutAuthCode(ctx->certNum, code);
  if (certNum) {
    std::memcpy(certNum, ctx->certNum, CCertNumMaker::kNumberLen);
    certNum[CCertNumMaker::kNumberLen] = 0;
  }
  return 0;
}

int CTransfer2::GenerateCertNumEx1(_Transfer_Ctx* ctx, int flag, char* deviceInfo, char* certNum,
                                   unsigned char** senderInfo, int* senderInfoLen) {
  // The guard is held until the call returns, so a second operation on this ctx gets op.rc()
  // instead of running alongside this one.
  COperation op(ctx);
  if (op.rc() != 0) return op.rc();
  return Ex1(ctx, flag, deviceInfo, certNum, senderInfo, senderInfoLen);
}

int CTransfer2::GenerateCertNumEx2(_Transfer_Ctx* ctx, unsigned char* signedInfo, int len, char* certNum) {
  COperation op(ctx);
  if (op.rc() != 0) return op.rc();
  return Ex2(ctx, signedInfo, len, certNum);
}

int CTransfer2::GenerateCertNum(_Transfer_Ctx* ctx, int flag, char* deviceInfo, unsigned char* password,
                                int passwordLen, unsigned char* cert, int certLen, unsigned char* encKey,
                                int encKeyLen, char* certNum) {
  // Both halves run under one guard and sign locally. Calling the public Ex1 and Ex2 here would
  // find the context already in use.
  COperation op(ctx);
  if (op.rc() != 0) return op.rc();
  unsigned char* info = nullptr;
  int infoLen = 0;
  char prefix[CCertNumMaker::kNumberLen + 1] = {};
  // `prefix` carries Ex1's prefix into Ex2, which overwrites it with the full number. certNum
  // receives that number only on success.
  int rc = Ex1(ctx, flag, deviceInfo, prefix, &info, &infoLen);
  if (rc != 0) return rc;
  unsigned char* signedInfo = nullptr;
  int signedLen = 0;
  rc = CQLToolkitEx::CMSSignedData(ctx->toolkitMode != 0, ctx->appId, ctx->appKey, password, passwordLen, cert, certLen,
                                   encKey, encKeyLen, info, infoLen, &signedInfo, &signedLen);
  WipeFree(info, size_t(infoLen) + 1);
  if (rc != 0) return rc;
  rc = Ex2(ctx, signedInfo, signedLen, prefix);
  CQLToolkitEx::Free(signedInfo, size_t(signedLen) + 1);
  if (rc == 0 && certNum) std::memcpy(certNum, prefix, CCertNumMaker::kNumberLen + 1);
  return rc;
}

int CTransfer2::IsReceiverConnected(_Transfer_Ctx* ctx, int* transType, char* deviceInfo, char* deviceName,
                                    int* deviceOs) {
  COperation op(ctx);
  if (op.rc() != 0) return op.rc();
  CMessage in;
  int rc = in.Receive(ctx);
  if (rc != 0) return rc;
  if (in.type == P2::kErrorMessage) return ErrorCodeV2(in.body, in.len, false);
  if (in.type != P2::kSessionStatus) return -1050;
  // Parsed into buffers of our own: the receiver's machine info is the
  // transfer password's input whether or not the caller asked for it.
  char info[kMaxInfoText + 1] = {};
  char name[P2::kMaxDeviceField + 1] = {};
  int type = 0;
  int os = 0;
  rc = P2::ParseSessionStatus(in.body, in.len, &type, info, name, &os);
  // transType is set even when parsing fails, so the caller sees what the relay sent.
  if (transType) *transType = type;
  if (rc != 0) return rc;
  if (type != kReceiverJoined || !info[0]) {
    // A status without the receiver's machine info leaves nothing to derive
    // the transfer password from.
    LOG::WriteLog("relay transfer: SessionStatus TransType %d without the receiver's machine info", type);
    SendErrorMsg(ctx, -1051, kBadTransType);
    return -1051;
  }
  if (deviceInfo) std::memcpy(deviceInfo, info, std::strlen(info));
  if (deviceName) std::memcpy(deviceName, name, std::strlen(name));
  if (deviceOs) *deviceOs = os;
  // This stored copy is what ExportCert passes to MakePFX as the password input.
  StoreInfo(ctx->receiverMachineInfo, info);
  return 0;
}

int CTransfer2::MakePFX(bool mode, const char* appId, const char* appKey, int cipher, char* machineInfo,
                        char* certNum, unsigned char* cert, int certLen, unsigned char* priKey, int priKeyLen,
                        unsigned char* kmCert, int kmCertLen, unsigned char* kmPriKey, int kmPriKeyLen,
                        unsigned char** pfx, int* pfxLen) {
  // With no receiver machine info the password cannot be derived, so this returns -1030 before
  // calling the toolkit.
  if (!machineInfo || !machineInfo[0] || !certNum) return -1030;
  char salt[CCertNumMaker::kPrefixLen + 1] = {};
  // The zero-filled salt holds at most kPrefixLen characters. A shorter number simply ends the
  // salt early.
  std::strncpy(salt, certNum, CCertNumMaker::kPrefixLen);
  unsigned char* pw = nullptr;
  int pwLen = 0;
  int rc = CQLToolkitEx::getPassword(mode, appId, appKey, machineInfo, salt, &pw, &pwLen);
  if (rc != 0) return rc;
  rc = CQLToolkitEx::makePFX(mode, appId, appKey, cipher, pw, pwLen, cert, certLen, priKey, priKeyLen, kmCert,
                             kmCertLen, kmPriKey, kmPriKeyLen, pfx, pfxLen);
  // The password is freed whether or not makePFX succeeded.
  CQLToolkitEx::Free(pw, size_t(pwLen) + 1);
  return rc;
}

int CTransfer2::GetCertWithPFX(bool mode, const char* appId, const char* appKey, char* machineInfo, char* certNum,
                               char* pfx, int pfxLen, unsigned char** cert, int* certLen, unsigned char** priKey,
                               int* priKeyLen, unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey,
                               int* kmPriKeyLen) {
  // The password is derived as in MakePFX. The PFX opens only if both sides hold the same machine
  // info and number prefix.
  if (!machineInfo || !machineInfo[0] || !certNum) return -1030;
  char salt[CCertNumMaker::kPrefixLen + 1] = {};
  std::strncpy(salt, certNum, CCertNumMaker::kPrefixLen);
  unsigned char* pw = nullptr;
  int pwLen = 0;
  int rc = CQLToolkitEx::getPassword(mode, appId, appKey, machineInfo, salt, &pw, &pwLen);
  if (rc != 0) return rc;
  rc = CQLToolkitEx::parsePFX(mode, appId, appKey, pw, pwLen, reinterpret_cast<unsigned char*>(pfx), pfxLen, cert,
                              certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey, kmPriKeyLen);
  CQLToolkitEx::Free(pw, size_t(pwLen) + 1);
  return rc;
}

int CTransfer2::ExportCert(_Transfer_Ctx* ctx, int cipher, unsigned char* cert, int certLen, unsigned char* priKey,
                           int priKeyLen, unsigned char* kmCert, int kmCertLen, unsigned char* kmPriKey,
                           int kmPriKeyLen) {
  COperation op(ctx);
  if (op.rc() != 0) return op.rc();
  unsigned char* pfx = nullptr;
  int pfxLen = 0;
  int rc = MakePFX(ctx->toolkitMode != 0, ctx->appId, ctx->appKey, cipher, ctx->receiverMachineInfo, ctx->certNum,
                   cert, certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey, kmPriKeyLen, &pfx, &pfxLen);
  // Each failure step reports its own code to the peer (-1032, -1037, -1017), but the caller gets
  // the underlying rc.
  if (rc != 0) {
    SendErrorMsg(ctx, -1032, kPfxMakeFailed);
    return rc;
  }
  char* msg = nullptr;
  int msgLen = 0;
  rc = P2::MakeTransferCert(reinterpret_cast<char*>(pfx), pfxLen, &msg, &msgLen);
  CQLToolkitEx::Free(pfx, size_t(pfxLen) + 1);
  if (rc != 0) {
    SendErrorMsg(ctx, -1037, kBuildCertFailed);
    return rc;
  }
  rc = Send(ctx, msg, msgLen);
  WipeFree(msg, size_t(msgLen) + 1);
  if (rc != 0) {
    SendErrorMsg(ctx, -1017, kSendCertFailed);
    return rc;
  }
  // The expected answer is an ErrorMessage, and ImportCert's success confirmation is one with code
  // 0. Any other reply type is reported and returned as -1051.
  CMessage in;
  rc = in.Receive(ctx);
  if (rc != 0) return rc;
  if (in.type == P2::kErrorMessage) return ErrorCodeV2(in.body, in.len, true);
  SendErrorMsg(ctx, -1051, kBadMessage);
  return -1051;
}

int CTransfer2::SendReceiverInfo(_Transfer_Ctx* ctx, char* machineInfo, char* login, int flag, char* certNum,
                                 int machineType) {
  COperation op(ctx);
  if (op.rc() != 0) return op.rc();
  // A number that fails the check gets -1052 before any context field changes.
  if (!certNum || CCertNumMaker::ChecKVerificationNum(certNum) != 0) return -1052;
  LOG::WriteLog("End ChecKVerificationNum");
  if (!machineInfo || !StoreInfo(ctx->receiverMachineInfo, machineInfo)) return -1051;
  CopyCut(ctx->certNum, sizeof ctx->certNum, certNum);
  // If Init had no appId, relayId takes its place, whether it came from Init or from SetTVRID.
  if (!ctx->appId[0]) CopyCut(ctx->appId, sizeof ctx->appId, ctx->relayId);
  const bool mode = ctx->toolkitMode != 0;
  char key[CCertNumMaker::kConnectKeyLen];
  int keyLen = 0;
  // The connect key is derived from the full number, unlike the sender's hash, which covers only
  // the prefix.
  int rc = CCertNumMaker::GetConnectKey(mode, ctx->appId, ctx->appKey, ctx->certNum, key, &keyLen);
  if (rc != 0) return rc;
  char* msg = nullptr;
  int msgLen = 0;
  rc = P2::MakeNotifyReceiver(ctx->appId, ctx->receiverMachineInfo, login, flag, key, keyLen, machineType, &msg,
                              &msgLen);
  if (rc != 0) return rc;
  rc = Send(ctx, msg, msgLen);
  WipeFree(msg, size_t(msgLen) + 1);
  if (rc != 0) {
    SendErrorMsg(ctx, -1015, kSendReceiverFailed);
    return rc;
  }
  CMessage in;
  rc = in.Receive(ctx);
  if (rc != 0) return rc;
  if (in.type == P2::kErrorMessage) return ErrorCodeV2(in.body, in.len, false);
  if (in.type != P2::kSessionStatus) return -1050;
  int type = 0;
  int os = 0;
  if (P2::ParseSessionStatus(in.body, in.len, &type, nullptr, nullptr, &os) != 0 || type != kReceiverAccepted) {
    SendErrorMsg(ctx, -1051, kBadTransType);
    return -1051;
  }
  return 0;
}

int CTransfer2::ImportCert(_Transfer_Ctx* ctx, unsigned char** cert, int* certLen, unsigned char** priKey,
                           int* priKeyLen, unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey,
                           int* kmPriKeyLen) {
  // The outputs are cleared before the guard, so they are reset even when the context is busy.
  ClearParts(cert, certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey, kmPriKeyLen);
  COperation op(ctx);
  if (op.rc() != 0) return op.rc();
  CMessage in;
  int rc = in.Receive(ctx);
  if (rc != 0) return rc;
  if (in.type == P2::kErrorMessage) return ErrorCodeV2(in.body, in.len, false);
  // The PFX follows the element's tag and length; a body without one byte
  // of it is not a certificate.
  constexpr int kElementHead = 5;
  if (in.type != P2::kTransferCert || in.len <= kElementHead) {
    SendErrorMsg(ctx, -1051, kBadMessage);
    return -1051;
  }
  rc = GetCertWithPFX(ctx->toolkitMode != 0, ctx->appId, ctx->appKey, ctx->receiverMachineInfo, ctx->certNum,
                      in.body + kElementHead, in.len - kElementHead, cert, certLen, priKey, priKeyLen, kmCert,
                      kmCertLen, kmPriKey, kmPriKeyLen);
  // Only the certificate and its private key are required; the km parts may come back empty. For
  // example, a zero-length certificate turns success into -1031.
  if (rc == 0 && (!cert || !*cert || !certLen || *certLen <= 0 || !priKey || !*priKey || !priKeyLen ||
                  *priKeyLen <= 0)) {
    rc = -1031;
  }
  if (rc != 0) {
    // Whatever the parse produced is dropped, so a failure never leaves the caller holding part of
    // a key set.
    DropParts(cert, certLen, priKey, priKeyLen, kmCert, kmCertLen, kmPriKey, kmPriKeyLen);
    SendErrorMsg(ctx, -1031, kPfxParseFailed);
    return rc;
  }
  char msg[P2::kSessionBufferSize] = {};
  int msgLen = 0;
  // Success is confirmed to the sender as an ErrorMessage with code 0 and no text, which
  // ExportCert is waiting for.
  rc = P2::MakeErrorMessage(0, nullptr, msg, int(sizeof msg), &msgLen);
  if (rc != 0) {
    SendErrorMsg(ctx, -1038, kBuildConfirmFailed);
    return rc;
  }
  rc = Send(ctx, msg, msgLen);
  if (rc != 0) {
    SendErrorMsg(ctx, -1016, kSendConfirmFailed);
    return rc;
  }
  return 0;
}

int CTransfer2::AbnormalError(_Transfer_Ctx* ctx) {
  // This uses CEnding rather than COperation, so it runs as an ending call.
  CEnding end(ctx);
  if (end.rc() != 0) return end.rc();
  SendErrorMsg(ctx, -1020, kAbnormalEnd);
  return 0;
}

int CTransfer2::Close(_Transfer_Ctx** ctx) {
  if (!ctx) return -1007;
  CEnding end(*ctx);
  if (end.rc() != 0) return end.rc();
  // Release frees the context while `end` is still in scope, so `end` is told to forget it first.
  end.Forget();
  Release(ctx);
  return 0;
}

int CTransfer2::Finalize(_Transfer_Ctx** ctx) { return Close(ctx); }
