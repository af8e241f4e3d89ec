/* Stands in for "libssl.so" when the embedded web server opens the TLS
 * library by that name. Debian's civetweb binds SSL_get_peer_certificate,
 * which OpenSSL 3 only offers as a macro over SSL_get1_peer_certificate; a
 * missing symbol would leave a null pointer that every TLS connection calls.
 * It also binds SSL_accept, SSL_read and SSL_free, which this library
 * answers itself to put deadlines on the handshake and on each request (see
 * below). All other symbols come from libssl.so.3 and libcrypto.so.3, which
 * this library depends on, so the server's dlsym finds them through it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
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
/* Milliseconds a request has from its first byte to its last, header lines
 * and body together. */
static int g_request_ms = 30000;

QUELLON_EXPORT void quellon_tls_set_timeouts(int handshake_ms, int idle_ms, int request_ms) {
  if (handshake_ms > 0) __atomic_store_n(&g_handshake_ms, handshake_ms, __ATOMIC_RELAXED);
  if (idle_ms > 0) __atomic_store_n(&g_idle_ms, idle_ms, __ATOMIC_RELAXED);
  if (request_ms > 0) __atomic_store_n(&g_request_ms, request_ms, __ATOMIC_RELAXED);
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

/* The request deadline. The server reads a request with a time-out per
 * read, which a client that trickles a byte now and then never reaches, so
 * it could hold a worker for as long as it likes. Here a request's deadline
 * starts with its first byte; when it passes, a watch thread shuts the read
 * side of the connection, which wakes the worker from any wait for more
 * (a deadline needs a wake, not a flag the worker would have to poll), and
 * every later read fails. The front end ends the deadline once it has read
 * the request (quellon_tls_request_read), so the answer and the wait for a
 * next request on the connection are not counted.
 *
 * Each connection is served by one worker thread from its handshake to its
 * release, so the thread finds its connection's entry by a thread-local
 * index; the watch thread goes through the table under the lock, and an
 * entry leaves the table before its SSL object is freed (and so before the
 * server closes the socket, whose number may then be reused).
 *
 * The watch thread is woken only for a deadline earlier than the time it
 * already means to look again (or when it waits with no time set): a
 * kept-alive connection starts a request after request, each with a
 * deadline later than the one before, and waking the thread for each would
 * cost every request a switch to it and back. When it wakes at its own
 * time it finds the deadlines set meanwhile and waits for the earliest. */
#define QUELLON_MAX_CONNECTIONS 256
#define DEADLINE_PASSED (-1LL)

struct Deadline {
  const SSL* ssl; /* null: a free entry */
  int fd;
  long long at; /* 0: no request under way; DEADLINE_PASSED */
};

static struct Deadline g_deadlines[QUELLON_MAX_CONNECTIONS];
static pthread_mutex_t g_deadline_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_deadline_changed;
static pthread_once_t g_watch_once = PTHREAD_ONCE_INIT;
static int g_watch_running = 0;
/* When the watch thread looks at the table again by itself; 0 while it
 * waits for a wake with no time set (or has not looked yet). */
static long long g_watch_next = 0;
static __thread int t_entry = -1;

static void* WatchDeadlines(void* unused) {
  (void)unused;
  pthread_mutex_lock(&g_deadline_lock);
  for (;;) {
    const long long now = NowMs();
    long long next = 0;
    for (int i = 0; i < QUELLON_MAX_CONNECTIONS; ++i) {
      struct Deadline* d = &g_deadlines[i];
      if (!d->ssl || d->at <= 0) continue;
      if (d->at <= now) {
        shutdown(d->fd, SHUT_RD);
        d->at = DEADLINE_PASSED;
      } else if (next == 0 || d->at < next) {
        next = d->at;
      }
    }
    g_watch_next = next;
    if (next == 0) {
      pthread_cond_wait(&g_deadline_changed, &g_deadline_lock);
    } else {
      struct timespec until = {(time_t)(next / 1000), (long)(next % 1000) * 1000000L};
      pthread_cond_timedwait(&g_deadline_changed, &g_deadline_lock, &until);
    }
  }
  return NULL;
}

static void StartWatch(void) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&g_deadline_changed, &attr);
  pthread_condattr_destroy(&attr);
  pthread_t thread;
  pthread_attr_t tattr;
  pthread_attr_init(&tattr);
  pthread_attr_setdetachstate(&tattr, PTHREAD_CREATE_DETACHED);
  g_watch_running = pthread_create(&thread, &tattr, WatchDeadlines, NULL) == 0;
  pthread_attr_destroy(&tattr);
}

/* Gives the entry a request deadline; the lock is held. */
static void SetDeadlineLocked(struct Deadline* d, long long at) {
  d->at = at;
  if (g_watch_next == 0 || at < g_watch_next) {
    g_watch_next = at;
    pthread_cond_signal(&g_deadline_changed);
  }
}

/* The calling thread's entry for ssl, or null. */
static struct Deadline* OwnEntry(const SSL* ssl) {
  if (t_entry < 0 || g_deadlines[t_entry].ssl != ssl) return NULL;
  return &g_deadlines[t_entry];
}

/* Enters a connection whose handshake is done; its first request begins. A
 * full table (more connections than the server has workers) leaves the
 * connection to the server's own time-outs. */
static void TrackConnection(const SSL* ssl, int fd) {
  pthread_once(&g_watch_once, StartWatch);
  if (!g_watch_running) return;
  pthread_mutex_lock(&g_deadline_lock);
  /* An entry this thread still holds belongs to a connection that is gone. */
  if (t_entry >= 0) g_deadlines[t_entry].ssl = NULL;
  t_entry = -1;
  for (int i = 0; i < QUELLON_MAX_CONNECTIONS; ++i) {
    if (g_deadlines[i].ssl) continue;
    g_deadlines[i].ssl = ssl;
    g_deadlines[i].fd = fd;
    t_entry = i;
    SetDeadlineLocked(&g_deadlines[i], NowMs() + __atomic_load_n(&g_request_ms, __ATOMIC_RELAXED));
    break;
  }
  pthread_mutex_unlock(&g_deadline_lock);
}

/* The front end has read all it will of the request on this thread: its
 * deadline ends here. 1 when the deadline had passed first (what was read
 * is then all that came in time), else 0. */
QUELLON_EXPORT int quellon_tls_request_read(void) {
  if (t_entry < 0) return 0;
  pthread_mutex_lock(&g_deadline_lock);
  struct Deadline* d = &g_deadlines[t_entry];
  int late = 0;
  if (d->ssl) {
    late = d->at == DEADLINE_PASSED || (d->at > 0 && NowMs() >= d->at);
    d->at = late ? DEADLINE_PASSED : 0;
  }
  pthread_mutex_unlock(&g_deadline_lock);
  return late;
}

typedef int (*ReadFn)(SSL*, void*, int);
typedef void (*FreeFn)(SSL*);

/* libssl's own function of that name: the next definition after this
 * library's in its lookup scope. */
static void* Next(const char* name) { return dlsym(RTLD_NEXT, name); }

QUELLON_EXPORT int SSL_read(SSL* ssl, void* buf, int num) {
  static ReadFn next = NULL;
  ReadFn real = __atomic_load_n(&next, __ATOMIC_ACQUIRE);
  if (!real) {
    real = (ReadFn)Next("SSL_read");
    if (!real) return -1;
    __atomic_store_n(&next, real, __ATOMIC_RELEASE);
  }
  struct Deadline* d = OwnEntry(ssl);
  if (!d) return real(ssl, buf, num);
  pthread_mutex_lock(&g_deadline_lock);
  long long at = d->at;
  if (at > 0 && NowMs() >= at) at = d->at = DEADLINE_PASSED;
  pthread_mutex_unlock(&g_deadline_lock);
  /* Bytes already decrypted but not yet taken count as late too: a request
   * that was not whole at its deadline gets nothing more. */
  if (at == DEADLINE_PASSED) return GiveUp(d->fd, "request not received in time");
  const int n = real(ssl, buf, num);
  if (n > 0 && at == 0) {
    /* The first bytes of the next request on a kept-alive connection. */
    pthread_mutex_lock(&g_deadline_lock);
    if (d->at == 0) SetDeadlineLocked(d, NowMs() + __atomic_load_n(&g_request_ms, __ATOMIC_RELAXED));
    pthread_mutex_unlock(&g_deadline_lock);
  }
  return n;
}

QUELLON_EXPORT void SSL_free(SSL* ssl) {
  static FreeFn next = NULL;
  FreeFn real = __atomic_load_n(&next, __ATOMIC_ACQUIRE);
  if (!real) {
    real = (FreeFn)Next("SSL_free");
    __atomic_store_n(&next, real, __ATOMIC_RELEASE);
  }
  if (ssl) {
    pthread_mutex_lock(&g_deadline_lock);
    for (int i = 0; i < QUELLON_MAX_CONNECTIONS; ++i) {
      if (g_deadlines[i].ssl != ssl) continue;
      g_deadlines[i].ssl = NULL;
      g_deadlines[i].at = 0;
      if (i == t_entry) t_entry = -1;
    }
    pthread_mutex_unlock(&g_deadline_lock);
  }
  if (real) real(ssl);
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
 * fatal failure; "want read/write" never reaches the caller. The first
 * request's deadline starts when its first bytes are there. */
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
      if (ret == 1) TrackConnection(ssl, fd);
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
