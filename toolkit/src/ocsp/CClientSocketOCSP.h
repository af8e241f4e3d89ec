#pragma once
// CClientSocketOCSP: the connecting side of CBaseSocketOCSP.

#include "ocsp/CBaseSocketOCSP.h"

namespace qltoolkit {

class CClientSocketOCSP : public CBaseSocketOCSP {
public:
    // The descriptor of a connection to host (a name or a dotted IPv4
    // address) and port, trying each IPv4 address of the name within one
    // deadline (CNetUtil::TimeoutMs). 0 when no address answered (no socket
    // is then held), -1 when no socket could be made. A socket held before
    // is closed first.
    int open(char* host, int port);
    // Does nothing; 0. The deadlines are the toolkit's.
    int setTimeout(int seconds);
    // Closes the socket if one is held; 0.
    int close_socket();
};

} // namespace qltoolkit
