// The service's settings from the environment (QUELLON_*), each with a safe
// default: where it listens, how large a POST body may be, and the folders
// it keeps its own files in.
#pragma once

#include <cstddef>
#include <string>

namespace quellon {
namespace service {

// Address of the HTTPS endpoint. QUELLON_LISTEN ("127.0.0.1:15018",
// "[::1]:15018") may move it, but only to a loopback address: the service
// drives the user's private keys and must not be reachable from the network.
struct ListenAddress {
  std::string host;  // "127.0.0.1" or "[::1]"
  int port = 0;
  // The web server's port syntax with TLS: "127.0.0.1:15018s".
  std::string ServerPorts() const;
};

// Parses a QUELLON_LISTEN value; false for anything that is not a loopback
// literal with a port from 1 to 65535.
bool ParseListenAddress(const std::string& text, ListenAddress* out);
// The setting, or the default 127.0.0.1:15018 when unset. False when the
// setting is present but unusable (the caller refuses to start).
bool ListenAddressSetting(ListenAddress* out);

// Largest POST body taken in memory. The largest legal request, a hash over
// 500,000,000 bytes sent as Base64, needs about 667 MB, hence the default of
// 768 MiB; QUELLON_MAX_BODY (bytes, decimal) may lower or raise it, bounded
// by what the managers' int length can carry.
size_t MaxBodySetting();
constexpr size_t kDefaultMaxBody = 768u * 1024u * 1024u;
constexpr size_t kMaxBodyLimit = 0x7FFFFFFEu;

// How long a client may take over its TLS handshake, and how long a
// connection may sit idle waiting for a request (after the handshake, and
// between requests on a kept-alive connection), in milliseconds. Each holds
// one of the server's workers meanwhile, so both are short (5 s by
// default); QUELLON_HANDSHAKE_TIMEOUT_MS and QUELLON_IDLE_TIMEOUT_MS
// (decimal) may change them within 500 to 30000, the time-out for reading
// a request that has begun. A value that is not a number keeps the
// default; one outside the bounds takes the nearer bound.
int HandshakeTimeoutSetting();
int IdleTimeoutSetting();
constexpr int kDefaultConnectionTimeoutMs = 5000;
constexpr int kMinConnectionTimeoutMs = 500;
// A request's deadline, from its first byte to its last (header lines and
// body together); also the longest wait of one read or write.
constexpr int kRequestTimeoutMs = 30000;

// The web server's worker threads. Each connection holds one from its
// handshake to its close, also while its client trickles a request in for
// up to kRequestTimeoutMs, and each request that waits on an outside server
// holds one for as long as that server takes. So there are far more than a
// page's honest use needs: enough that 50 slow local connections and a full
// share of outside waits still leave most of them for everyone else.
constexpr int kWorkerThreads = 128;
// How many requests may wait on outside servers (CA, directory, time
// server, revocation lists, the relay server) at once; one more is answered
// at once with its operation's connection failure.
constexpr int kOutsideShare = 16;

// The web server's document root: a folder of the service's own, created
// empty, so nothing from wherever the program was started can be served.
std::string DocumentRootFolder();
// Where the local TLS identity is kept (under the log folder).
std::string TlsFolder();

}  // namespace service
}  // namespace quellon
