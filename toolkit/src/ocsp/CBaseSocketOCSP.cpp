/*
 * Sends an OCSP request over a held TCP descriptor and reads the answer back. closeSocket is the
 * one place the descriptor is closed and reset to 0, duplicate adopts a descriptor, and write
 * sends one POST and then shuts the sending side. read then collects bytes until the responder
 * closes. Any failed send or read closes the socket, so later calls see no socket and return -1.
 */
#include "ocsp/CBaseSocketOCSP.h"

#include "ocsp/ctOCSPRequest.h"
#include "util/NetUtil.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace qltoolkit {

namespace {
// The header's only variable parts are the request target and the length digits, so an overlong
// path makes write refuse.
constexpr size_t kMaxHeader = 200;
}

CBaseSocketOCSP::~CBaseSocketOCSP()
{
    closeSocket();
}

void CBaseSocketOCSP::closeSocket()
{
    // 0 stands for "no socket", so descriptor 0 is never closed here.
    if (socket_ > 0)
        close(socket_);
    socket_ = 0;
}

int CBaseSocketOCSP::duplicate(int fd)
{
    // Adopting the descriptor already held keeps it open instead of closing it and then storing a
    // dead value.
    if (fd != socket_)
        closeSocket();
    socket_ = fd;
    return socket_;
}

int CBaseSocketOCSP::read(char* buf, int len)
{
    if (socket_ <= 0 || buf == nullptr || len <= 0)
        return -1;
    memset(buf, 0, size_t(len));
    // One deadline for the whole answer: a responder that trickles cannot
    // hold the caller longer.
    CSocketSource source(socket_);
    int got = 0;
    while (got < len) {
        int r = source.Read(buf + got, len - got);
        if (r > 0) {
            got += r;
            continue;
        }
        // A close counts as the end of the answer only after at least one byte. An empty close, an
        // error or the deadline falls through to closing.
        if (r == 0 && got > 0)
            break;
        closeSocket();
        return -1;
    }
    return got;
}

int CBaseSocketOCSP::write(char* data, int length, char* path)
{
    if (socket_ <= 0 || length < 0 || (data == nullptr && length > 0))
        return -1;
    std::string header = "POST " + ctOCSPRequest::requestTarget(path) +
                         " HTTP/1.0\r\nContent-Type: application/ocsp-request\r\nContent-Length: " +
                         std::to_string(length) + "\r\n\r\n";
    if (header.size() > kMaxHeader)
        return -1;
    if (CNetUtil::Send(&socket_, &header[0], int(header.size())) <= 0 ||
        (length > 0 && CNetUtil::Send(&socket_, data, length) <= 0)) {
        closeSocket();
        return -1;
    }
    // Half-closing tells the responder the request is complete; read in turn waits for the
    // responder's own close.
    shutdown(socket_, SHUT_WR);
    return length;
}

} // namespace qltoolkit
