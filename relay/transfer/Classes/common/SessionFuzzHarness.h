#pragma once
// Runs one session operation of either protocol version against a channel
// stand-in that answers every wait with the next message of the input:
//   byte 0         the operation
//   then messages  type (2 bytes), body length (2 bytes), body
// and -1008 (silence) once the input is used up. Every message the session
// sends is checked for a well-formed header. Shared by the libFuzzer target
// and the test that replays its corpus; a broken invariant aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Transfer.h"
#include "Transfer2.h"
#include "TransferCtx.h"

namespace sessionfuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "transfer session invariant broken: %s\n", what);
    abort();
  }
}

struct Feed {
  const uint8_t* data;
  size_t size;
  size_t at;
};

inline Feed*& current() {
  static thread_local Feed* feed = nullptr;
  return feed;
}

inline int send(_Transfer_Ctx*, const char* msg, int len) {
  require(msg && len >= 10 && len <= 65544, "a message with a header");
  require(msg[0] == 1 || msg[0] == 2, "version 1 or 2");
  uint32_t body = (uint32_t(uint8_t(msg[2])) << 24) | (uint32_t(uint8_t(msg[3])) << 16) |
                  (uint32_t(uint8_t(msg[4])) << 8) | uint8_t(msg[5]);
  require(body == uint32_t(len - 10), "the header tells the body length");
  return 0;
}

inline int recv(_Transfer_Ctx*, char** body, int* bodyLen, short* type, int) {
  Feed* f = current();
  *body = nullptr;
  *bodyLen = 0;
  if (f->size - f->at < 4) return -1008;
  const uint8_t* p = f->data + f->at;
  *type = short((p[0] << 8) | p[1]);
  size_t n = size_t((p[2] << 8) | p[3]);
  f->at += 4;
  if (n > f->size - f->at) n = f->size - f->at;
  // The channel refuses an empty body.
  if (n == 0) return -1;
  *body = static_cast<char*>(calloc(n + 1, 1));
  memcpy(*body, f->data + f->at, n);
  *bodyLen = int(n);
  f->at += n;
  return 0;
}

inline void wake(_Transfer_Ctx*, bool) {}

inline int run(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const CTransferChannel channel = {send, recv, wake};
  Feed feed = {data, size, 1};
  current() = &feed;
  _Transfer_Ctx* ctx = new _Transfer_Ctx();
  // Looks connected; the stand-in never touches socket or TLS state.
  ctx->socket = 1;
  ctx->ssl = reinterpret_cast<VXSSL*>(ctx);
  ctx->env = reinterpret_cast<VXSSL_ENV*>(ctx);
  ctx->channel = &channel;
  ctx->toolkitMode = 1;
  strcpy(ctx->appId, "id");
  strcpy(ctx->appKey, "$key");
  strcpy(ctx->receiverMachineInfo, "0123456789ABCDEF0123456789ABCDEF01234567");
  strcpy(ctx->deviceInfo, "SM-G991N/13/0123456789abcdef");
  strcpy(ctx->certNum, "12345678K7QZ0");
  char number[16] = "12345678K7QZ";
  number[12] = '0' + char(data[0] % 10);  // the check digit may hold
  char info[] = "0123456789ABCDEF0123456789ABCDEF01234567";
  char login[] = "user";
  unsigned char cert[] = "cert", key[] = "key", signedInfo[] = "signed";
  unsigned char* parts[4] = {};
  int lens[4] = {};
  char* text = nullptr;
  char* device = nullptr;
  char deviceInfo[256] = {}, deviceName[256] = {};
  int a = 0, b = 0;
  int rc = 0;
  CTransfer2 v2;
  CTransfer v1;
  switch (data[0] % 10) {
    case 0: rc = v2.GenerateCertNumEx2(ctx, signedInfo, 6, number); break;
    case 1: rc = v2.IsReceiverConnected(ctx, &a, deviceInfo, deviceName, &b); break;
    case 2: rc = v2.ExportCert(ctx, 440, cert, 4, key, 3, nullptr, 0, nullptr, 0); break;
    case 3: rc = v2.SendReceiverInfo(ctx, info, login, 64, number, 3); break;
    case 4:
      rc = v2.ImportCert(ctx, &parts[0], &lens[0], &parts[1], &lens[1], &parts[2], &lens[2], &parts[3], &lens[3]);
      break;
    case 5: rc = v1.IsSmartPhoneConnected(ctx, number, &text, &device, &a, &b); break;
    case 6: rc = v1.ExportCert(ctx, 440, cert, 4, key, 3, nullptr, 0, nullptr, 0); break;
    case 7:
      rc = v1.ImportCert(ctx, &parts[0], &lens[0], &parts[1], &lens[1], &parts[2], &lens[2], &parts[3], &lens[3]);
      break;
    case 8: rc = v1.GenerateCertNum(ctx, 1, 2, "SM-G991N", number); break;
    default: rc = v1.IsPCconnected(ctx); break;
  }
  require(rc <= 0, "0 or a negative code");
  require(strlen(deviceInfo) <= 255 && strlen(deviceName) <= 255, "device fields within their buffers");
  require(strnlen(ctx->certNum, sizeof ctx->certNum) < sizeof ctx->certNum, "the number is terminated");
  if (rc != 0) {
    for (unsigned char* p : parts) require(p == nullptr, "no part handed out on failure");
    require(!text && !device, "no text handed out on failure");
  }
  for (unsigned char*& p : parts) v2.MemFree(reinterpret_cast<void**>(&p));
  v2.MemFree(reinterpret_cast<void**>(&text));
  v2.MemFree(reinterpret_cast<void**>(&device));
  delete ctx;
  current() = nullptr;
  return 0;
}

}  // namespace sessionfuzz
