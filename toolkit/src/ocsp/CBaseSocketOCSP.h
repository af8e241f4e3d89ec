#pragma once
// CBaseSocketOCSP: one TCP connection to an OCSP responder, sending a
// request as an HTTP/1.0 POST and reading the answer to the responder's
// close. No query of the toolkit uses it (they go through ctOCSPRequest);
// it serves callers that hold a connection of their own.
//
// Every send and the whole read have the toolkit's network deadline
// (CNetUtil::TimeoutMs, 30 seconds). A failed send or read closes the
// socket.

#include "ASN1/CToolkitBase.h"

namespace qltoolkit {

class CBaseSocketOCSP : public CToolkitBase {
public:
    CBaseSocketOCSP() = default;
    ~CBaseSocketOCSP() override;
    CBaseSocketOCSP(const CBaseSocketOCSP&) = delete;
    CBaseSocketOCSP& operator=(const CBaseSocketOCSP&) = delete;

    // Adopts fd as the socket (a socket held before is closed) and returns
    // it.
    int duplicate(int fd);
    // The answer until the peer closes, into buf, which is zeroed first and
    // never written past len: the count when the peer closed (or buf is
    // full) after at least one byte. -1 without a socket or buffer, and,
    // with the socket closed, on a receive error, a close before any byte
    // or the deadline.
    int read(char* buf, int len);
    // The POST header for `path` ("/" without one), then the `length` data
    // bytes, then the sending side is shut: the number of data bytes. -1
    // without a socket or with a header longer than 200 bytes; -1 with the
    // socket closed when a send fails or passes the deadline.
    int write(char* data, int length, char* path);

protected:
    void closeSocket();
    int socket_ = 0;
};

} // namespace qltoolkit
