// Waiting on a socket against a deadline, shared by the PKI toolkit's
// protocol clients and the web toolkit's network client, so that a connect
// or a read never waits longer than its caller allows. Deadlines are
// steady-clock instants in milliseconds (SteadyNowMs() plus a wait).
#pragma once

#include <sys/socket.h>

namespace quellon::net {

long long SteadyNowMs();

// 1 when the socket is ready for events (POLLIN, POLLOUT), 0 when the
// deadline passed, -1 when the wait itself failed or the waits were ended
// (errno ECANCELED).
int WaitForSocket(int sock, short events, long long deadlineMs);

// Ends every wait of this library at once, those under way and those still
// to come, as failed waits: for a process that is stopping, whose requests
// must not each sit out their deadline on a peer that does not answer.
// Process-wide (for this library's copy) and lasting.
void EndWaits();

// Connects sock to addr before the deadline and leaves it blocking as it
// was. 0, or -1 with errno set (ETIMEDOUT when the deadline passed).
int ConnectBefore(int sock, const struct sockaddr* addr, socklen_t len, long long deadlineMs);

// A write on a connection the peer closed then fails instead of ending the
// process. Process-wide and lasting.
void IgnoreSigpipe();

}  // namespace quellon::net
