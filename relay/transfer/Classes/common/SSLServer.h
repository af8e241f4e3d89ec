// The relay connection's TLS channel over the transfer context's socket:
// connect and handshake, whole TLS records read within one deadline per
// call, one relay message per record in each direction, and close-notify.
// The relay's certificate and name are verified during the handshake.
#pragma once

#include "TCPSocket.h"
#include "TransferCtx.h"

// The suites offered after the modern ones: TLS_RSA_WITH_SEED_CBC_SHA.
extern "C" int ssl_default_ciphers[2];

class CSSLServer {
 public:
  // Room for the largest TLS record and a terminator.
  static constexpr int kRecordRoom = VXSSL_MAX_RECORD + 1;
  // How long the connect and the handshake of a relay connection may take
  // together (HandShake alone, called by itself, has as long). Messages
  // are awaited far longer (the session's wait).
  static constexpr int kHandshakeWaitSeconds = 30;
  // Relay header: version, 0, body length (4 bytes), type (2 bytes), 0, 0.
  static constexpr int kHeaderLen = 10;
  static constexpr int kMaxBody = 65534;

  // The connect and handshake deadline in effect, in seconds.
  static int ConnectWaitSeconds();

  static int ConnectRAS() { return CTCPSocket::ConnectRAS(); }
  // Connects and shakes hands within kHandshakeWaitSeconds. Meanwhile the
  // connection's descriptor is kept in the context under its gate, so
  // EndConnect on another thread can end the attempt at once.
  static int ConnectSocket(_Transfer_Ctx* ctx, const char* host, int port);
  // Ends a ConnectSocket under way on `ctx` (its connect or handshake, or
  // either before it starts): it returns a failure at once.
  static void EndConnect(_Transfer_Ctx* ctx);
  static int HandShake(_Transfer_Ctx* ctx);

  // One whole record into `buf` (at least kRecordRoom bytes) or into a new
  // buffer of total + 1 zeroed bytes that the caller frees; `*len` its
  // length. Negative codes of the receive, or -1056 for a refused header.
  static int ReadRecord(_Transfer_Ctx* ctx, unsigned char* buf, int* len, int timeoutSeconds);
  static int ReadRecord(_Transfer_Ctx* ctx, unsigned char** rec, int* len, int timeoutSeconds);

  // One relay message (header and body) as one record: 0, -1023 refused
  // (over 16,384 bytes), or the send's code.
  static int SendData(_Transfer_Ctx* ctx, const char* msg, int len);
  // One relay message within `timeoutSeconds` in all; `*body` is a new
  // buffer of `*bodyLen` + 1 zeroed bytes that the caller frees.
  static int RecvData(_Transfer_Ctx* ctx, char** body, int* bodyLen, short* type, int timeoutSeconds);
  // Sends close-notify, then closes the socket and releases the TLS state
  // whatever the send gave.
  static int CloseSocket(_Transfer_Ctx* ctx);
  // 0 when the connection's relay certificate was verified during the
  // handshake, else -1022.
  static int VerifySSLCertificate(_Transfer_Ctx* ctx);

  // Splits a record's plaintext into the relay header's fields and body:
  // 0, or -1 for a body length outside 1 to 65,534 or a plaintext too short
  // for it. The length and type are reported as far as the plaintext holds
  // them (0 otherwise).
  static int SplitMessage(const unsigned char* plain, int plainLen, int* bodyLen, short* type,
                          const unsigned char** body);

 private:
  static int HandShakeUntil(_Transfer_Ctx* ctx, CTCPSocket::Deadline deadline);
  static int ReadRecordUntil(int sock, unsigned char* buf, int room, int* len, CTCPSocket::Deadline deadline);
  static void Release(_Transfer_Ctx* ctx);
};
