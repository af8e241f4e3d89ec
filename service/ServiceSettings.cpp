/*
 * Reads the QUELLON_* environment settings and checks each one. A listen address must be an IPv4
 * or bracketed IPv6 loopback literal with a port from 1 to 65535, or it is refused. The numeric
 * settings take decimal digits only and are held to their bounds. The folders sit under
 * platform::QuellonFolder().
 */
#include "ServiceSettings.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>

#include "Platform.h"

namespace quellon {
namespace service {

namespace {

bool ParsePort(const std::string& text, int* port) {
  // A port needs 1 to 5 digits; leading zeros are allowed, so "00080" gives 80, while "0" and
  // "65536" fail the range check below.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = value;
  return true;
}

int TimeoutSetting(const char* name) {
  const char* v = getenv(name);
  // An unset or empty variable keeps the default, and so does any character that is not a digit.
  if (!v || !*v) return kDefaultConnectionTimeoutMs;
  long long value = 0;
  for (const char* p = v; *p; ++p) {
    if (*p < '0' || *p > '9') return kDefaultConnectionTimeoutMs;
    // Digits stop adding up once the value passes 30000, so a long string cannot overflow:
    // "99999999999" stops at 99999 and is then held to 30000.
    if (value <= kRequestTimeoutMs) value = value * 10 + (*p - '0');
  }
  // Values are held to the bounds, not refused: "100" gives 500.
  if (value < kMinConnectionTimeoutMs) return kMinConnectionTimeoutMs;
  if (value > kRequestTimeoutMs) return kRequestTimeoutMs;
  return static_cast<int>(value);
}

}  // namespace

std::string ListenAddress::ServerPorts() const { return host + ":" + std::to_string(port) + "s"; }

bool ParseListenAddress(const std::string& text, ListenAddress* out) {
  std::string host, port;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    // Requires ':' right after ']' and at least one character after it: "[::1]" fails here, and
    // "[::1]:" fails later on an empty port.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    std::string inner = text.substr(1, close - 1);
    in6_addr a6;
    if (inet_pton(AF_INET6, inner.c_str(), &a6) != 1) return false;
    if (!IN6_IS_ADDR_LOOPBACK(&a6)) return false;
    host = "[" + inner + "]";
    port = text.substr(close + 2);
  } else {
    // The last colon splits host from port; any further colon left in the host makes inet_pton
    // reject it.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    in_addr a4;
    if (inet_pton(AF_INET, host.c_str(), &a4) != 1) return false;
    // 127.0.0.0/8 is the loopback range.
    if ((ntohl(a4.s_addr) >> 24) != 127) return false;
  }
  // *out is written only after the port has parsed, so a failed parse leaves the caller's value
  // unchanged.
  ListenAddress parsed;
  parsed.host = host;
  if (!ParsePort(port, &parsed.port)) return false;
  *out = parsed;
  return true;
}

bool ListenAddressSetting(ListenAddress* out) {
  const char* v = getenv("QUELLON_LISTEN");
  if (!v || !*v) {
    out->host = "127.0.0.1";
    out->port = 15018;
    return true;
  }
  return ParseListenAddress(v, out);
}

size_t MaxBodySetting() {
  const char* v = getenv("QUELLON_MAX_BODY");
  if (!v || !*v) return kDefaultMaxBody;
  unsigned long long value = 0;
  for (const char* p = v; *p; ++p) {
    if (*p < '0' || *p > '9') return kDefaultMaxBody;
    value = value * 10 + static_cast<unsigned>(*p - '0');
    // Checked after each digit, so the value never gets large enough to overflow before the next
    // multiply; "3000000000" gives kMaxBodyLimit.
    if (value > kMaxBodyLimit) return kMaxBodyLimit;
  }
  return static_cast<size_t>(value);
}

int HandshakeTimeoutSetting() { return TimeoutSetting("QUELLON_HANDSHAKE_TIMEOUT_MS"); }

int IdleTimeoutSetting() { return TimeoutSetting("QUELLON_IDLE_TIMEOUT_MS"); }

std::string DocumentRootFolder() { return platform::QuellonFolder() + "/htdocs"; }

std::string TlsFolder() { return platform::QuellonFolder() + "/tls"; }

}  // namespace service
}  // namespace quellon
