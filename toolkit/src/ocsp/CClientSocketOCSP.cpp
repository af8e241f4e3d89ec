#include "ocsp/CClientSocketOCSP.h"

#include "SocketWait.h"
#include "util/NetUtil.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qltoolkit {

namespace {

// Connects the non-blocking socket s to the address before the deadline
// and makes it blocking again; false otherwise.
bool connectBefore(int s, const sockaddr* to, socklen_t toLen, long long deadlineMs)
{
    if (connect(s, to, toLen) != 0) {
        if (errno != EINPROGRESS)
            return false;
        // The shared wait, which a stopping process ends at once.
        if (quellon::net::WaitForSocket(s, POLLOUT, deadlineMs) != 1)
            return false;
        int err = 0;
        socklen_t n = sizeof err;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &n) != 0 || err != 0)
            return false;
    }
    int flags = fcntl(s, F_GETFL);
    return flags >= 0 && fcntl(s, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

} // namespace

int CClientSocketOCSP::open(char* host, int port)
{
    closeSocket();
    if (host == nullptr || *host == '\0' || port <= 0 || port > 65535)
        return 0;
    // A dotted address resolves to itself; a name gives its IPv4 addresses.
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    addrinfo* found = nullptr;
    if (getaddrinfo(host, service, &hints, &found) != 0 || found == nullptr)
        return 0;
    const long long deadline = quellon::net::SteadyNowMs() + CNetUtil::TimeoutMs();
    bool made = false;
    for (addrinfo* a = found; a != nullptr && socket_ == 0; a = a->ai_next) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s <= 0) {
            if (s == 0)
                close(s);
            continue;
        }
        made = true;
        if (connectBefore(s, a->ai_addr, a->ai_addrlen, deadline))
            socket_ = s;
        else
            close(s);
    }
    freeaddrinfo(found);
    return made ? socket_ : -1;
}

int CClientSocketOCSP::setTimeout(int)
{
    return 0;
}

int CClientSocketOCSP::close_socket()
{
    closeSocket();
    return 0;
}

} // namespace qltoolkit
