#include "vxssl.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "LOG.h"

struct vxssl_env_st {
  SSL_CTX* ctx = nullptr;
  std::string peer;
  bool peerIsAddress = false;
  bool trusted = false;  // a trust store and a name to check are in place
};

struct vxssl_st {
  SSL* ssl = nullptr;
  BIO* in = nullptr;   // records from the relay
  BIO* out = nullptr;  // records for the relay
  bool finished = false;
  std::vector<unsigned char> sendBuf;
  unsigned char plain[VXSSL_MAX_PLAINTEXT + 1] = {};
  std::vector<std::vector<unsigned char>> chain;
  int alertRead = -1;  // the description of the last alert read, -1 none
};

namespace {

// Offered first, so a relay that knows them picks one; the caller's suites
// follow for a relay that knows only those.
const char kModernTls12[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
const char kModernTls13[] = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

struct SuiteName {
  int id;
  const char* name;
};
const SuiteName kSuites[] = {
    {0x0096, "SEED-SHA"},  // TLS_RSA_WITH_SEED_CBC_SHA
};

// Moves what OpenSSL wrote for the relay into `dst` (at most `room` bytes).
// -1 when it does not fit.
long Drain(BIO* out, unsigned char* dst, size_t room) {
  size_t pending = BIO_ctrl_pending(out);
  if (pending > room) return -1;
  if (pending == 0) return 0;
  int n = BIO_read(out, dst, static_cast<int>(pending));
  return n == static_cast<int>(pending) ? n : -1;
}

bool DrainInto(vxssl_st* s, size_t cap) {
  size_t pending = BIO_ctrl_pending(s->out);
  if (pending > cap) return false;
  OPENSSL_cleanse(s->sendBuf.data(), s->sendBuf.size());
  s->sendBuf.assign(pending, 0);
  return Drain(s->out, s->sendBuf.data(), pending) == static_cast<long>(pending);
}


// The library context with the legacy provider (SEED) that every relay
// channel uses, made once and kept for the life of the process. OpenSSL 3.0
// leaves the thread-exit handlers of a freed library context registered in
// every other thread that used it, so a per-connection context freed by a
// Stop on one service worker crashed the other workers when they ended.
OSSL_LIB_CTX* RelayLibrary() {
  static OSSL_LIB_CTX* const lib = [] {
    OSSL_LIB_CTX* l = OSSL_LIB_CTX_new();
    if (l && (!OSSL_PROVIDER_load(l, "default") || !OSSL_PROVIDER_load(l, "legacy"))) {
      ERR_clear_error();
    }
    return l;
  }();
  return lib;
}

}  // namespace

extern "C" {

int vxssl_env_init(VXSSL_ENV** env, const char* peer, int, int, int, int) {
  if (!env) return VXSSL_ERR_HANDSHAKE;
  *env = nullptr;
  vxssl_env_st* e = new (std::nothrow) vxssl_env_st;
  if (!e) return VXSSL_ERR_HANDSHAKE;
  *env = e;
  ERR_clear_error();
  OSSL_LIB_CTX* lib = RelayLibrary();
  if (lib) e->ctx = SSL_CTX_new_ex(lib, nullptr, TLS_client_method());
  if (!e->ctx) {
    ERR_clear_error();
    return VXSSL_ERR_HANDSHAKE;
  }
  SSL_CTX_set_min_proto_version(e->ctx, TLS1_2_VERSION);
  SSL_CTX_set_security_level(e->ctx, 2);
  // CLEANSE_PLAINTEXT: OpenSSL otherwise keeps each record's plaintext (the
  // transfer PFX among it) in its read buffer and frees it unwiped.
  SSL_CTX_set_options(e->ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CLEANSE_PLAINTEXT);
  SSL_CTX_set_cipher_list(e->ctx, kModernTls12);
  SSL_CTX_set_ciphersuites(e->ctx, kModernTls13);
  SSL_CTX_set_verify(e->ctx, SSL_VERIFY_PEER, nullptr);

  const char* caFile = std::getenv("QUELLON_RELAY_CA");
  bool store = caFile && *caFile ? SSL_CTX_load_verify_file(e->ctx, caFile) == 1
                                  : SSL_CTX_set_default_verify_paths(e->ctx) == 1;
  bool named = false;
  if (peer && *peer && std::strlen(peer) < 256) {
    e->peer = peer;
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(e->ctx);
    in_addr probe;
    e->peerIsAddress = inet_pton(AF_INET, peer, &probe) == 1;
    if (e->peerIsAddress) {
      named = X509_VERIFY_PARAM_set1_ip_asc(param, peer) == 1;
    } else {
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      named = X509_VERIFY_PARAM_set1_host(param, peer, 0) == 1;
    }
  }
  e->trusted = store && named;
  ERR_clear_error();
  return e->trusted ? 0 : VXSSL_ERR_CERTIFICATE;
}

int vxssl_set_ciphers(VXSSL_ENV* env, const int* suites) {
  if (!env || !env->ctx || !suites) return -1;
  std::string list = kModernTls12;
  for (int i = 0; i < 64 && suites[i] != 0; ++i) {
    for (const SuiteName& s : kSuites) {
      if (s.id == suites[i]) list += std::string(":") + s.name;
    }
  }
  int ok = SSL_CTX_set_cipher_list(env->ctx, list.c_str());
  ERR_clear_error();
  return ok == 1 ? 0 : -1;
}

void vxssl_env_free(VXSSL_ENV** env) {
  if (!env || !*env) return;
  vxssl_env_st* e = *env;
  SSL_CTX_free(e->ctx);
  delete e;
  *env = nullptr;
}

namespace {

void NoteAlert(const SSL* ssl, int where, int ret) {
  if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT) return;
  auto* s = static_cast<vxssl_st*>(SSL_get_app_data(ssl));
  if (s) s->alertRead = ret & 0xFF;
}

}  // namespace

int vxssl_init(VXSSL** ssl, VXSSL_ENV* env) {
  if (!ssl) return VXSSL_ERR_HANDSHAKE;
  *ssl = nullptr;
  if (!env || !env->ctx) return VXSSL_ERR_HANDSHAKE;
  // Without a trust store or a name to check, the relay could not be
  // told from anyone on the path.
  if (!env->trusted) return VXSSL_ERR_CERTIFICATE;
  vxssl_st* s = new (std::nothrow) vxssl_st;
  if (!s) return VXSSL_ERR_HANDSHAKE;
  ERR_clear_error();
  s->ssl = SSL_new(env->ctx);
  s->in = BIO_new(BIO_s_mem());
  s->out = BIO_new(BIO_s_mem());
  if (!s->ssl || !s->in || !s->out) {
    BIO_free(s->in);
    BIO_free(s->out);
    SSL_free(s->ssl);
    delete s;
    ERR_clear_error();
    return VXSSL_ERR_HANDSHAKE;
  }
  SSL_set_bio(s->ssl, s->in, s->out);
  SSL_set_connect_state(s->ssl);
  SSL_set_app_data(s->ssl, s);
  SSL_set_info_callback(s->ssl, NoteAlert);
  // Server names go in SNI; an address may not.
  if (!env->peerIsAddress) SSL_set_tlsext_host_name(s->ssl, env->peer.c_str());
  *ssl = s;
  return 0;
}

int vxssl_handshake(VXSSL* ssl, unsigned char* buf, int* len, int* state) {
  if (!ssl || !buf || !len || !state || *len < 0 || *len > VXSSL_MAX_RECORD) return VXSSL_ERR_HANDSHAKE;
  vxssl_st* s = ssl;
  if (s->finished) {
    *len = 0;
    *state = VXSSL_STATE_DONE;
    return 0;
  }
  ERR_clear_error();
  if (*len > 0 && BIO_write(s->in, buf, *len) != *len) return VXSSL_ERR_HANDSHAKE;
  *len = 0;
  int r = SSL_do_handshake(s->ssl);
  if (r != 1) {
    int err = SSL_get_error(s->ssl, r);
    if (err != SSL_ERROR_WANT_READ) {
      long verified = SSL_get_verify_result(s->ssl);
      ERR_clear_error();
      if (verified != X509_V_OK) {
        LOG::WriteLog("relay TLS: certificate refused: %s", X509_verify_cert_error_string(verified));
        return VXSSL_ERR_CERTIFICATE;
      }
      return VXSSL_ERR_HANDSHAKE;
    }
  }
  long n = Drain(s->out, buf, VXSSL_MAX_RECORD);
  if (n < 0) return VXSSL_ERR_HANDSHAKE;
  *len = static_cast<int>(n);
  if (r == 1) {
    s->finished = true;
    LOG::WriteLog("relay TLS: %s %s", SSL_get_version(s->ssl), SSL_get_cipher_name(s->ssl));
    *state = n > 0 ? VXSSL_STATE_SEND : VXSSL_STATE_DONE;
  } else {
    *state = n > 0 ? VXSSL_STATE_SEND_READ : VXSSL_STATE_READ;
  }
  return 0;
}

int vxssl_get_msglen(const unsigned char* header, int hlen, int* total) {
  if (!header || hlen < 5 || !total) return VXSSL_ERR_MSGLEN;
  // change_cipher_spec, alert, handshake, application_data; SSL 3 / TLS.
  if (header[0] < 20 || header[0] > 23 || header[1] != 3) return VXSSL_ERR_MSGLEN;
  int body = (header[3] << 8) | header[4];
  if (body > VXSSL_MAX_RECORD - 5) return VXSSL_ERR_MSGLEN;
  *total = 5 + body;
  return 0;
}

int vxssl_write(VXSSL* ssl, const unsigned char* msg, int len, unsigned char** rec, int* recLen, int* reserved) {
  if (!ssl || !ssl->finished || !msg || len <= 0 || len > VXSSL_MAX_PLAINTEXT || !rec || !recLen) {
    return VXSSL_ERR_WRITE;
  }
  vxssl_st* s = ssl;
  ERR_clear_error();
  size_t written = 0;
  if (SSL_write_ex(s->ssl, msg, static_cast<size_t>(len), &written) != 1 || written != static_cast<size_t>(len)) {
    ERR_clear_error();
    return VXSSL_ERR_WRITE;
  }
  // The record, after anything the session still owes the relay (a key
  // update answer).
  if (!DrainInto(s, 2 * VXSSL_MAX_RECORD)) return VXSSL_ERR_WRITE;
  *rec = s->sendBuf.data();
  *recLen = static_cast<int>(s->sendBuf.size());
  if (reserved) *reserved = 0;
  return 0;
}

int vxssl_read(VXSSL* ssl, const unsigned char* rec, int recLen, unsigned char** plain, int* plainLen) {
  if (!ssl || !ssl->finished || !rec || recLen < 5 || recLen > VXSSL_MAX_RECORD || !plain || !plainLen) {
    return VXSSL_ERR_READ;
  }
  vxssl_st* s = ssl;
  *plain = s->plain;
  *plainLen = 0;
  ERR_clear_error();
  if (BIO_write(s->in, rec, recLen) != recLen) return VXSSL_ERR_READ;
  size_t n = 0;
  s->alertRead = -1;
  int r = SSL_read_ex(s->ssl, s->plain, VXSSL_MAX_PLAINTEXT, &n);
  if (r == 1) {
    *plainLen = static_cast<int>(n);
    return 0;
  }
  int err = SSL_get_error(s->ssl, r);
  ERR_clear_error();
  if (err == SSL_ERROR_ZERO_RETURN) return VXSSL_ERR_CLOSED;
  // user_canceled is the relay giving up; TLS 1.3 reads it (encrypted, so
  // not seen in the record's type) as a record without data, and a close
  // would never follow: it ends the connection as a close does.
  if (s->alertRead == SSL_AD_USER_CANCELLED) return VXSSL_ERR_CLOSED;
  // A record that only moved the session on (a TLS 1.3 ticket) gives no
  // data; a readable alert other than close_notify ends the connection.
  if (err == SSL_ERROR_WANT_READ && rec[0] != 21) return 0;
  return VXSSL_ERR_READ;
}

int vxssl_close_notify(VXSSL* ssl, unsigned char** data, int* len) {
  if (!ssl || !data || !len) return -1;
  *data = nullptr;
  *len = 0;
  vxssl_st* s = ssl;
  if (!s->finished) return -1;
  ERR_clear_error();
  SSL_shutdown(s->ssl);
  ERR_clear_error();
  if (!DrainInto(s, 2 * VXSSL_MAX_RECORD) || s->sendBuf.empty()) return -1;
  *data = s->sendBuf.data();
  *len = static_cast<int>(s->sendBuf.size());
  return 0;
}

const unsigned char* vxssl_get_peer_certificate(VXSSL* ssl, int pos, int* len) {
  if (len) *len = 0;
  if (!ssl || !len || pos < 0 || !ssl->finished) return nullptr;
  vxssl_st* s = ssl;
  if (SSL_get_verify_result(s->ssl) != X509_V_OK) return nullptr;
  STACK_OF(X509)* chain = SSL_get0_verified_chain(s->ssl);
  if (!chain || pos >= sk_X509_num(chain)) return nullptr;
  if (s->chain.size() <= static_cast<size_t>(pos)) s->chain.resize(static_cast<size_t>(pos) + 1);
  std::vector<unsigned char>& der = s->chain[static_cast<size_t>(pos)];
  if (der.empty()) {
    X509* cert = sk_X509_value(chain, pos);
    int n = i2d_X509(cert, nullptr);
    if (n <= 0) return nullptr;
    der.resize(static_cast<size_t>(n));
    unsigned char* p = der.data();
    if (i2d_X509(cert, &p) != n) {
      der.clear();
      return nullptr;
    }
  }
  *len = static_cast<int>(der.size());
  return der.data();
}

void vxssl_free(VXSSL** ssl) {
  if (!ssl || !*ssl) return;
  vxssl_st* s = *ssl;
  SSL_free(s->ssl);  // frees both memory BIOs
  // The plaintext held the relay's messages, the transfer PFX among them.
  OPENSSL_cleanse(s->plain, sizeof s->plain);
  OPENSSL_cleanse(s->sendBuf.data(), s->sendBuf.size());
  delete s;
  *ssl = nullptr;
}

}  // extern "C"
