#include "SSLServer.h"

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "QLExport.h"
#include "TransferSession.h"
#include "Util.h"

extern "C" {
QL_EXPORT int ssl_default_ciphers[2] = {0x0096, 0};
}

namespace {

bool Connected(const _Transfer_Ctx* ctx) { return ctx && ctx->socket > 0 && ctx->ssl && ctx->env; }

// Wipes and frees a record buffer: records carry the transfer PFX.
void FreeRecord(std::vector<unsigned char>& rec) {
  volatile unsigned char* p = rec.data();
  for (size_t i = 0; i < rec.size(); ++i) p[i] = 0;
  rec.clear();
}

// The descriptor of a connection under way, kept where an ending call finds
// it (0: none); false once one has come.
bool Watch(_Transfer_Ctx* ctx, int sock) {
  std::lock_guard<std::mutex> hold(ctx->gate.lock);
  ctx->socket = sock;
  return !ctx->gate.ended;
}

}  // namespace

int CSSLServer::ConnectWaitSeconds() {
#ifdef QUELLON_TEST_HOOKS
  if (transfertest::hooks().connectSeconds > 0) return transfertest::hooks().connectSeconds;
#endif
  return kHandshakeWaitSeconds;
}

void CSSLServer::EndConnect(_Transfer_Ctx* ctx) {
  if (!ctx) return;
  std::lock_guard<std::mutex> hold(ctx->gate.lock);
  ctx->gate.ended = true;
  // Ends the connect's wait and every later read and send of the handshake.
  if (ctx->socket > 0) shutdown(ctx->socket, SHUT_RDWR);
}

void CSSLServer::Release(_Transfer_Ctx* ctx) {
  vxssl_free(&ctx->ssl);
  vxssl_env_free(&ctx->env);
}

int CSSLServer::ConnectSocket(_Transfer_Ctx* ctx, const char* host, int port) {
  if (!ctx) return -1;
  // A context connects once; whatever an earlier connection left is let go
  // rather than leaked.
  if (ctx->socket > 0 || ctx->ssl || ctx->env) CloseSocket(ctx);
  vxssl_env_init(&ctx->env, host, 0, 1, 30, 6);
  vxssl_set_ciphers(ctx->env, ssl_default_ciphers);
  // One deadline for both: a relay that accepts and never speaks holds the
  // caller no longer than one that never answers.
  const CTCPSocket::Deadline deadline = CTCPSocket::After(ConnectWaitSeconds());
  int sock = 0;
  int rc = CTCPSocket::ConnectSocket_IPv4(host, port, &sock, deadline, [ctx](int fd) { return Watch(ctx, fd); });
  if (rc != 0) {
    Release(ctx);
    return rc;
  }
  rc = HandShakeUntil(ctx, deadline);
  if (rc != 0) {
    Watch(ctx, 0);
    CTCPSocket::CloseSocket(sock);
  }
  return rc;
}

int CSSLServer::HandShake(_Transfer_Ctx* ctx) {
  if (!ctx) return -1;
  return HandShakeUntil(ctx, CTCPSocket::After(kHandshakeWaitSeconds));
}

int CSSLServer::HandShakeUntil(_Transfer_Ctx* ctx, CTCPSocket::Deadline deadline) {
  std::vector<unsigned char> buf(kRecordRoom, 0);
  int len = 0;
  int state = 0;
  vxssl_free(&ctx->ssl);
  int rc = vxssl_init(&ctx->ssl, ctx->env);
  while (rc == 0) {
    if (state == VXSSL_STATE_READ || state == VXSSL_STATE_SEND_READ) {
      rc = ReadRecordUntil(ctx->socket, buf.data(), kRecordRoom, &len, deadline);
      if (rc != 0) break;
    } else if (CTCPSocket::After(0) >= deadline) {
      rc = -1008;  // a library that keeps asking to be called again
      break;
    }
    rc = vxssl_handshake(ctx->ssl, buf.data(), &len, &state);
    if (rc != 0) break;
    if (state == VXSSL_STATE_SEND || state == VXSSL_STATE_SEND_READ) {
      if (len <= 0 || len > VXSSL_MAX_RECORD) {
        rc = VXSSL_ERR_HANDSHAKE;
        break;
      }
      int sent = CTCPSocket::SendData(ctx->socket, reinterpret_cast<const char*>(buf.data()), len);
      if (sent < 0) {
        rc = sent;
        break;
      }
    }
    len = 0;
    if (state >= VXSSL_STATE_DONE) return 0;
  }
  Release(ctx);
  return rc;
}

int CSSLServer::ReadRecordUntil(int sock, unsigned char* buf, int room, int* len, CTCPSocket::Deadline deadline) {
  *len = 0;
  int got = CTCPSocket::RecvData(sock, reinterpret_cast<char*>(buf), 5, deadline);
  if (got <= 0) return got;
  // The peer closing inside the header ends it like inside the body.
  while (got < 5) {
    int n = CTCPSocket::RecvData(sock, reinterpret_cast<char*>(buf) + got, 5 - got, deadline);
    if (n <= 0) return n;
    got += n;
  }
  int total = 0;
  if (vxssl_get_msglen(buf, 5, &total) != 0 || total < 5 || total > room - 1) return -1056;
  while (got < total) {
    int n = CTCPSocket::RecvData(sock, reinterpret_cast<char*>(buf) + got, total - got, deadline);
    if (n <= 0) return n;
    got += n;
  }
  *len = total;
  return 0;
}

int CSSLServer::ReadRecord(_Transfer_Ctx* ctx, unsigned char* buf, int* len, int timeoutSeconds) {
  if (!ctx || !buf || !len) return -1;
  return ReadRecordUntil(ctx->socket, buf, kRecordRoom, len, CTCPSocket::After(timeoutSeconds));
}

int CSSLServer::ReadRecord(_Transfer_Ctx* ctx, unsigned char** rec, int* len, int timeoutSeconds) {
  if (!ctx || !rec || !len) return -1;
  *rec = nullptr;
  std::vector<unsigned char> buf(kRecordRoom, 0);
  int rc = ReadRecordUntil(ctx->socket, buf.data(), kRecordRoom, len, CTCPSocket::After(timeoutSeconds));
  if (rc == 0) {
    *rec = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(*len) + 1, 1));
    if (*rec) {
      std::memcpy(*rec, buf.data(), static_cast<size_t>(*len));
    } else {
      rc = -1044;
      *len = 0;
    }
  }
  FreeRecord(buf);
  return rc;
}

int CSSLServer::SendData(_Transfer_Ctx* ctx, const char* msg, int len) {
  if (!Connected(ctx)) return -1007;
  unsigned char* rec = nullptr;
  int recLen = 0;
  int reserved = 0;
  if (vxssl_write(ctx->ssl, reinterpret_cast<const unsigned char*>(msg), len, &rec, &recLen, &reserved) != 0) {
    return -1023;
  }
  int sent = CTCPSocket::SendData(ctx->socket, reinterpret_cast<const char*>(rec), recLen);
  return sent < 0 ? sent : 0;
}

int CSSLServer::SplitMessage(const unsigned char* plain, int plainLen, int* bodyLen, short* type,
                             const unsigned char** body) {
  if (bodyLen) *bodyLen = 0;
  if (type) *type = 0;
  if (body) *body = nullptr;
  if (!plain || plainLen < 0) return -1;
  uint32_t announced = 0;
  if (plainLen >= 6) {
    int n = 0;
    CUtil::NetStrNumToHostNum(reinterpret_cast<const char*>(plain) + 2, 4, &n);
    announced = static_cast<uint32_t>(n);
    if (bodyLen) *bodyLen = n;
  }
  if (plainLen >= 8 && type) CUtil::NetStrNumToHostNum(reinterpret_cast<const char*>(plain) + 6, 2, type);
  if (plainLen < kHeaderLen || announced < 1 || announced > kMaxBody ||
      static_cast<uint32_t>(plainLen - kHeaderLen) < announced) {
    return -1;
  }
  if (body) *body = plain + kHeaderLen;
  return 0;
}

int CSSLServer::RecvData(_Transfer_Ctx* ctx, char** body, int* bodyLen, short* type, int timeoutSeconds) {
  if (!body || !bodyLen || !type) return -1;
  *body = nullptr;
  if (!Connected(ctx)) return -1007;
  const CTCPSocket::Deadline deadline = CTCPSocket::After(timeoutSeconds);
  std::vector<unsigned char> rec(kRecordRoom, 0);
  int rc = 0;
  for (;;) {
    int len = 0;
    rc = ReadRecordUntil(ctx->socket, rec.data(), kRecordRoom, &len, deadline);
    if (rc != 0) break;
    unsigned char* plain = nullptr;
    int plainLen = 0;
    rc = vxssl_read(ctx->ssl, rec.data(), len, &plain, &plainLen);
    if (rc != 0) break;
    // A record without application data (a TLS 1.3 ticket) only moved the
    // session on; the message is still to come within the same deadline.
    if (plainLen == 0) continue;
    const unsigned char* start = nullptr;
    rc = SplitMessage(plain, plainLen, bodyLen, type, &start);
    if (rc != 0) break;
    *body = static_cast<char*>(std::calloc(static_cast<size_t>(*bodyLen) + 1, 1));
    if (!*body) {
      rc = -1044;
      break;
    }
    std::memcpy(*body, start, static_cast<size_t>(*bodyLen));
    break;
  }
  FreeRecord(rec);
  return rc;
}

int CSSLServer::CloseSocket(_Transfer_Ctx* ctx) {
  if (!ctx) return -1;
  int rc = Connected(ctx) ? 0 : -1;
  if (rc == 0) {
    unsigned char* alert = nullptr;
    int len = 0;
    // The alert record goes out as it is; it is not a message to encrypt.
    if (vxssl_close_notify(ctx->ssl, &alert, &len) == 0 && alert && len > 0) {
      int sent = CTCPSocket::SendData(ctx->socket, reinterpret_cast<const char*>(alert), len);
      if (sent < 0) rc = sent;
    }
  }
  CTCPSocket::CloseSocket(ctx->socket);
  ctx->socket = 0;
  Release(ctx);
  return rc;
}

int CSSLServer::VerifySSLCertificate(_Transfer_Ctx* ctx) {
  if (!Connected(ctx)) return -1022;
  int len = 0;
  // The handshake admits only a relay whose chain verified against the
  // trusted roots and names the relay's host; the session hands out that
  // chain and nothing else.
  const unsigned char* der = vxssl_get_peer_certificate(ctx->ssl, 0, &len);
  return der && len > 0 ? 0 : -1022;
}
