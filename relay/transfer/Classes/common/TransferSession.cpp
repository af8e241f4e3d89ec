/*
 * Routes every send, receive and wake through the context's channel, using the TLS channel over
 * CSSLServer and the socket when none is set. CMessage owns each received body and wipes it on
 * reuse and destruction. ErrorCodeV1 and ErrorCodeV2 read ErrorMessage codes, and the Cut and
 * MacRoman helpers shape texts for the relay. COperation and CEnding share the context's gate: an
 * operation claims it by setting busy. An ending call first wakes a running operation and waits
 * for its destructor to clear busy, then sets busy and ended together.
 */
#include "TransferSession.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "SSLServer.h"
#include "ToolkitContext.h"
#include "Util.h"

#ifdef QUELLON_TEST_HOOKS
namespace transfertest {
// Test builds only: one Hooks object, made on first use; its fields above 0 replace the fixed
// waits.
Hooks& hooks() {
  static Hooks h;
  return h;
}
}  // namespace transfertest
#endif

namespace transfer {

namespace {

int TlsSend(_Transfer_Ctx* ctx, const char* msg, int len) { return CSSLServer::SendData(ctx, msg, len); }

int TlsRecv(_Transfer_Ctx* ctx, char** body, int* bodyLen, short* type, int timeoutSeconds) {
  return CSSLServer::RecvData(ctx, body, bodyLen, type, timeoutSeconds);
}

// With all set, the socket is shut both ways, which also ends a blocked send; otherwise only the
// read side is shut, so a waiting receive ends.
void TlsWake(_Transfer_Ctx* ctx, bool all) {
  if (all) {
    if (ctx->socket > 0) shutdown(ctx->socket, SHUT_RDWR);
  } else {
    CTCPSocket::ShutdownRead(ctx->socket);
  }
}

const CTransferChannel kTls = {TlsSend, TlsRecv, TlsWake};

// A null channel means kTls, so a context that never sets one talks TLS.
const CTransferChannel& ChannelOf(const _Transfer_Ctx* ctx) { return ctx->channel ? *ctx->channel : kTls; }

// How long an ending call lets a woken operation take before it ends the
// sends too.
constexpr auto kWakeGrace = std::chrono::seconds(2);

// Mac OS Roman 0x80 to 0xFF as Unicode code points.
const unsigned short kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

}  // namespace

int WaitSeconds() {
#ifdef QUELLON_TEST_HOOKS
  if (transfertest::hooks().waitSeconds > 0) return transfertest::hooks().waitSeconds;
#endif
  return kWaitSeconds;
}

bool Connected(const _Transfer_Ctx* ctx) { return ctx && ctx->socket > 0 && ctx->ssl && ctx->env; }

int Send(_Transfer_Ctx* ctx, const char* msg, int len) { return ChannelOf(ctx).send(ctx, msg, len); }

CMessage::~CMessage() { WipeFree(body, body ? size_t(len) + 1 : 0); }

int CMessage::Receive(_Transfer_Ctx* ctx) {
  WipeFree(body, body ? size_t(len) + 1 : 0);
  body = nullptr;
  len = 0;
  type = 0;
  int rc = ChannelOf(ctx).recv(ctx, &body, &len, &type, WaitSeconds());
  // A zero return with no body or an empty one still fails as -1, so callers see 0 only with at
  // least one byte in body.
  if (rc != 0 || !body || len < 1) {
    if (body) WipeFree(body, len > 0 ? size_t(len) + 1 : 0);
    body = nullptr;
    len = 0;
    return rc != 0 ? rc : -1;
  }
  return 0;
}

void WipeFree(void* p, size_t n) {
  if (!p) return;
  RelayWipe(p, n);
  std::free(p);
}

// Example: after tag and length, 00 00 00 05 gives -1051 and FF FF FC 10 returns -1008; 0 is
// returned only when confirmationExpected.
int ErrorCodeV2(const char* body, int len, bool confirmationExpected) {
  // Tag (1), length (4), code (4).
  if (!body || len < 9) return -1053;
  int code = 0;
  CUtil::NetStrNumToHostNum(body + 5, 4, &code);
  if (code > 0 || (code == 0 && !confirmationExpected)) return -1051;
  return code;
}

int ErrorCodeV1(const char* body, int len) {
  if (!body || len < 4) return -1053;
  int code = 0;
  CUtil::NetStrNumToHostNum(body, 4, &code);
  return code >= 0 ? -1051 : code;
}

void ClearParts(unsigned char** a, int* an, unsigned char** b, int* bn, unsigned char** c, int* cn,
                unsigned char** d, int* dn) {
  unsigned char** bufs[] = {a, b, c, d};
  int* lens[] = {an, bn, cn, dn};
  for (int i = 0; i < 4; ++i) {
    if (bufs[i]) *bufs[i] = nullptr;
    if (lens[i]) *lens[i] = 0;
  }
}

void DropParts(unsigned char** a, int* an, unsigned char** b, int* bn, unsigned char** c, int* cn,
               unsigned char** d, int* dn) {
  unsigned char** bufs[] = {a, b, c, d};
  int* lens[] = {an, bn, cn, dn};
  for (int i = 0; i < 4; ++i) {
    // A length n above 0 wipes n + 1 bytes; a missing or zero length wipes only the first byte.
    if (bufs[i] && *bufs[i]) WipeFree(*bufs[i], lens[i] && *lens[i] > 0 ? size_t(*lens[i]) + 1 : 1);
  }
  ClearParts(a, an, b, bn, c, cn, d, dn);
}

// Example: room 14 and a 20-character src keep 13 characters; strncpy never reaches the last byte,
// which memset left 0.
void CopyCut(char* dst, size_t room, const char* src) {
  if (!dst || room == 0) return;
  std::memset(dst, 0, room);
  if (src) std::strncpy(dst, src, room - 1);
}

// dst must hold kMaxInfoText + 1 bytes; a 256-character text is refused and leaves dst untouched.
bool StoreInfo(char* dst, const char* src) {
  size_t n = src ? std::strlen(src) : 0;
  if (n > kMaxInfoText) return false;
  std::memset(dst, 0, kMaxInfoText + 1);
  if (n) std::memcpy(dst, src, n);
  return true;
}

// Stops before the first character that would pass max or the end; e.g. max 2 over "A", a two-byte
// character, "B" keeps only "A", and a lone lead byte at the end is dropped.
std::string CutCp949(const char* text, size_t max) {
  std::string s(text ? text : "");
  size_t at = 0;
  while (at < s.size()) {
    // A lead byte of 0x81 or more starts a two-byte character.
    size_t width = static_cast<unsigned char>(s[at]) >= 0x81 ? 2 : 1;
    if (at + width > max || at + width > s.size()) break;
    at += width;
  }
  s.resize(at);
  return s;
}

// Steps back from byte max over continuation bytes (10xxxxxx) so the cut lands on a character
// start.
std::string CutUtf8(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  size_t at = max;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(0, at);
}

std::string MacRomanToUtf8(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    unsigned c = static_cast<unsigned char>(*p);
    if (c >= 0x80) c = kMacRoman[c - 0x80];
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// On refusal ctx_ stays null and rc_ -1007, so the destructor releases nothing; the gate is never
// waited on here.
COperation::COperation(_Transfer_Ctx* ctx) {
  if (!Connected(ctx)) return;
  std::lock_guard<std::mutex> hold(ctx->gate.lock);
  if (ctx->gate.busy || ctx->gate.ended) return;
  ctx->gate.busy = true;
  ctx_ = ctx;
  rc_ = 0;
}

COperation::~COperation() {
  if (!ctx_) return;
  // Notified under the lock: an ending call may free the context as soon
  // as it holds the lock again.
  std::lock_guard<std::mutex> hold(ctx_->gate.lock);
  ctx_->gate.busy = false;
  ctx_->gate.idle.notify_all();
}

// Waits up to kWakeGrace (2 seconds) after waking reads, then shuts both ways and waits without
// limit; each wait releases the lock so the operation's destructor can take it.
CEnding::CEnding(_Transfer_Ctx* ctx) {
  if (!Connected(ctx)) return;
  std::unique_lock<std::mutex> hold(ctx->gate.lock);
  if (ctx->gate.busy) {
    // The waiting operation returns -1011 once its receive sees the read
    // side shut; one stuck in a send ends when the sends go too.
    ChannelOf(ctx).wake(ctx, false);
    if (!ctx->gate.idle.wait_for(hold, kWakeGrace, [ctx] { return !ctx->gate.busy; })) {
      ChannelOf(ctx).wake(ctx, true);
      ctx->gate.idle.wait(hold, [ctx] { return !ctx->gate.busy; });
    }
  }
  // ended makes every later COperation on this context fail at once.
  ctx->gate.busy = true;
  ctx->gate.ended = true;
  ctx_ = ctx;
  rc_ = 0;
}

}  // namespace transfer
