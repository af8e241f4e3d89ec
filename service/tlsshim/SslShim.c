/* Stands in for "libssl.so" when the embedded web server opens the TLS
 * library by that name. Debian's civetweb binds SSL_get_peer_certificate,
 * which OpenSSL 3 only offers as a macro over SSL_get1_peer_certificate; a
 * missing symbol would leave a null pointer that every TLS connection calls.
 * It also binds SSL_accept, which this library answers itself to put a
 * deadline on the handshake (see below). All other symbols come from
 * libssl.so.3 and libcrypto.so.3, which this library depends on, so the
 * server's dlsym finds them through it. */
#include <errno.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#define QUELLON_EXPORT __attribute__((visibility("default")))

/* The header maps the old name onto the new one; the old name is the one
 * to define here. */
#undef SSL_get_peer_certificate
X509* SSL_get_peer_certificate(const SSL* ssl);

QUELLON_EXPORT X509* SSL_get_peer_certificate(const SSL* ssl) { return SSL_get1_peer_certificate(ssl); }

/* Milliseconds a client has to complete its TLS handshake, and then to
 * start its first request. The server runs both on one of its worker
 * threads; a client that connects and then sends nothing (or stops
 * half-way through the handshake) would otherwise hold that worker for the
 * whole request time-out, and a few such clients take all of them. */
static int g_handshake_ms = 5000;
static int g_idle_ms = 5000;

QUELLON_EXPORT void quellon_tls_set_timeouts(int handshake_ms, int idle_ms) {
  if (handshake_ms > 0) __atomic_store_n(&g_handshake_ms, handshake_ms, __ATOMIC_RELAXED);
  if (idle_ms > 0) __atomic_store_n(&g_idle_ms, idle_ms, __ATOMIC_RELAXED);
}

/* Set while the server stops: the server waits for every worker, so a
 * worker waiting here for a silent client gives up at once instead of
 * holding the stop for the rest of its deadlines. */
static int g_stopping = 0;

QUELLON_EXPORT void quellon_tls_set_stopping(int stopping) {
  __atomic_store_n(&g_stopping, stopping != 0, __ATOMIC_RELAXED);
}

static long long NowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Waits until the socket is ready for the events or the deadline passes:
 * 1 ready (data, the peer's end or a socket error: the caller's next call
 * sees which), 0 time over or the server stopping, -1 poll failed. The wait
 * is cut into short slices so that a stopping server is noticed. */
static int WaitUntil(int fd, short events, long long deadline) {
  for (;;) {
    if (__atomic_load_n(&g_stopping, __ATOMIC_RELAXED)) return 0;
    long long left = deadline - NowMs();
    if (left <= 0) return 0;
    struct pollfd p = {fd, events, 0};
    int n = poll(&p, 1, (int)(left < 200 ? left : 200));
    if (n > 0) return 1;
    if (n < 0 && errno != EINTR) return -1;
  }
}

/* Ends a wait that ran past its deadline (or that a stopping server cuts
 * short): an error on the queue makes SSL_get_error report a fatal failure
 * (not "try again"), and the socket's read side is shut, so a caller that
 * still tried again would read the end of the stream at once. The write
 * side is left alone: the server may still send its close alert without
 * raising SIGPIPE. */
static int GiveUp(int fd, const char* what) {
  shutdown(fd, SHUT_RD);
  ERR_raise_data(ERR_LIB_SYS, ETIMEDOUT, "%s", what);
  return -1;
}

/* After the handshake the server waits for the request line with its
 * request time-out, which is meant for a request being read. Until the
 * first byte of a request arrives the connection is idle, as between two
 * requests on a kept-alive connection, and gets the idle deadline. */
static int AwaitFirstRequest(SSL* ssl, int fd) {
  if (SSL_has_pending(ssl)) return 1;
  const long long deadline = NowMs() + __atomic_load_n(&g_idle_ms, __ATOMIC_RELAXED);
  if (WaitUntil(fd, POLLIN, deadline) == 1) return 1;
  return GiveUp(fd, "no request after the TLS handshake");
}

/* The server's handshake, with one deadline for all of it. The socket is
 * switched to non-blocking for the handshake (and put back after it), and
 * each wait for the peer is a poll bounded by the time still left, so a
 * peer that trickles bytes cannot stretch it either. Then the start of the
 * first request must arrive within the idle deadline. The result is 1 or a
 * fatal failure; "want read/write" never reaches the caller. */
QUELLON_EXPORT int SSL_accept(SSL* ssl) {
  /* SSL_accept sets the server role itself when the handshake has not
   * begun; SSL_do_handshake below needs it set. */
  if (SSL_in_before(ssl)) SSL_set_accept_state(ssl);
  int fd = SSL_get_fd(ssl);
  if (fd < 0) return SSL_do_handshake(ssl);

  int flags = fcntl(fd, F_GETFL);
  int restore = flags >= 0 && !(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  const long long deadline = NowMs() + __atomic_load_n(&g_handshake_ms, __ATOMIC_RELAXED);
  int ret;
  for (;;) {
    ERR_clear_error();
    ret = SSL_do_handshake(ssl);
    if (ret == 1) {
      ret = AwaitFirstRequest(ssl, fd);
      break;
    }
    int err = SSL_get_error(ssl, ret);
    short events;
    if (err == SSL_ERROR_WANT_READ)
      events = POLLIN;
    else if (err == SSL_ERROR_WANT_WRITE)
      events = POLLOUT;
    else
      break; /* fatal; the error queue tells the caller why */
    if (WaitUntil(fd, events, deadline) != 1) {
      ret = GiveUp(fd, "TLS handshake not completed in time");
      break;
    }
  }
  if (restore) fcntl(fd, F_SETFL, flags);
  return ret;
}
