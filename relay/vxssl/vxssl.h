// Record-level TLS client for the relay connection, in place of the maker's
// library that Linux lacks. It never touches a socket: the caller hands in
// whole TLS records read from the relay and sends the bytes it hands back.
// Linked only into the transfer library; its OpenSSL work runs in a private
// library context, so the legacy provider that SEED needs reaches nothing
// else in the process.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vxssl_env_st VXSSL_ENV;
typedef struct vxssl_st VXSSL;

// Largest TLS record on the wire: header, 16,384 bytes of plaintext and the
// 2,048 bytes of expansion TLS allows. Every buffer handed to
// vxssl_handshake holds at least this many bytes.
#define VXSSL_MAX_RECORD (5 + 16384 + 2048)
// Largest plaintext one vxssl_write takes (one record).
#define VXSSL_MAX_PLAINTEXT 16384

// Results besides 0. A handshake that fails, a relay certificate that does
// not verify, a message refused for writing, a record that fails to decrypt
// or carries an alert, and the relay's close_notify or user_canceled.
#define VXSSL_ERR_CLOSED (-1009)
#define VXSSL_ERR_HANDSHAKE (-1021)
#define VXSSL_ERR_CERTIFICATE (-1022)
#define VXSSL_ERR_WRITE (-1023)
#define VXSSL_ERR_READ (-1024)
#define VXSSL_ERR_MSGLEN (-1056)

// Handshake states: read one record; send the buffer (handshake finished);
// send the buffer, then read one record; finished.
#define VXSSL_STATE_READ 2
#define VXSSL_STATE_SEND 3
#define VXSSL_STATE_SEND_READ 4
#define VXSSL_STATE_DONE 5

// Makes the environment for connections to `peer`, the relay's host name or
// dotted address, which its certificate must name. Trust comes from the PEM
// file named by QUELLON_RELAY_CA, else the system store. The integers are
// accepted and ignored. The handle is set whenever memory allows; a trust
// store that cannot be loaded is reported by vxssl_init.
int vxssl_env_init(VXSSL_ENV** env, const char* peer, int, int, int, int);
// Suites to offer after the modern ones, as a zero-terminated list of
// TLS suite numbers; unknown numbers are skipped.
int vxssl_set_ciphers(VXSSL_ENV* env, const int* suites);
void vxssl_env_free(VXSSL_ENV** env);

int vxssl_init(VXSSL** ssl, VXSSL_ENV* env);
// One handshake step: `*len` bytes of one record in `buf` (0 on the first
// call) in, `*len` bytes to send in `buf` and the next state out.
int vxssl_handshake(VXSSL* ssl, unsigned char* buf, int* len, int* state);
// Checks a record header (`hlen` >= 5) and gives the record's whole length.
int vxssl_get_msglen(const unsigned char* header, int hlen, int* total);
// One plaintext message into one record; `*rec` stays owned by the session
// and is valid until its next call.
int vxssl_write(VXSSL* ssl, const unsigned char* msg, int len, unsigned char** rec, int* recLen, int* reserved);
// One whole record in; its plaintext out (length 0 for a record without
// application data). `*plain` stays owned by the session until its next call.
int vxssl_read(VXSSL* ssl, const unsigned char* rec, int recLen, unsigned char** plain, int* plainLen);
// The close_notify alert record, owned by the session.
int vxssl_close_notify(VXSSL* ssl, unsigned char** data, int* len);
// DER of the verified chain's certificate at `pos` (0 the relay, 1 its
// issuer, 2 the next), owned by the session; null when there is none.
const unsigned char* vxssl_get_peer_certificate(VXSSL* ssl, int pos, int* len);
void vxssl_free(VXSSL** ssl);

#ifdef __cplusplus
}
#endif
