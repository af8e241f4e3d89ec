#pragma once
// Drives the channel's readers of relay bytes over one input: the record
// reader (header check, then the whole record) over a socket carrying the
// input, and the split of a record's plaintext into the relay header's
// fields and body. Shared by the libFuzzer targets and the test that
// replays their corpora; a broken invariant aborts so the fuzzer reports it.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SSLServer.h"

namespace relayfuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "relay channel invariant broken: %s\n", what);
    abort();
  }
}

inline int recordHeader(const uint8_t* data, size_t size) {
  int total = -1;
  int rc = vxssl_get_msglen(data, size > 64 ? 64 : int(size), &total);
  require(rc == 0 || rc == VXSSL_ERR_MSGLEN, "header check gives 0 or -1056");
  if (rc == 0) {
    require(size >= 5 && data[0] >= 20 && data[0] <= 23 && data[1] == 3, "accepted header is a TLS record header");
    require(total == 5 + ((data[3] << 8) | data[4]) && total <= VXSSL_MAX_RECORD, "total length within a record");
  }
  // The record reader over a socket that carries the input and then ends
  // (a little over the largest record, so the send never has to wait).
  if (size > VXSSL_MAX_RECORD + 64) return 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  int opt = 256 * 1024;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &opt, sizeof opt);
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = send(sv[0], data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += size_t(n);
  }
  shutdown(sv[0], SHUT_WR);
  _Transfer_Ctx ctx{};
  ctx.socket = sv[1];
  unsigned char* rec = nullptr;
  int len = -1;
  rc = CSSLServer::ReadRecord(&ctx, &rec, &len, 5);
  if (sent == size) {
    if (rc == 0) {
      require(rec && len >= 5 && size_t(len) <= size && memcmp(rec, data, size_t(len)) == 0, "record read whole");
      require(rec[len] == 0, "record buffer terminated");
      int t = 0;
      require(vxssl_get_msglen(rec, 5, &t) == 0 && t == len, "read record has its announced length");
    } else {
      require(!rec && (rc == -1056 || rc == -1011), "failed read gives -1056 or -1011 and no buffer");
    }
  }
  free(rec);
  close(sv[0]);
  close(sv[1]);
  return 0;
}

inline int messageSplit(const uint8_t* data, size_t size) {
  int bodyLen = -1;
  short type = -1;
  const unsigned char* body = nullptr;
  int plainLen = size > 20000 ? 20000 : int(size);
  int rc = CSSLServer::SplitMessage(data, plainLen, &bodyLen, &type, &body);
  require(rc == 0 || rc == -1, "split gives 0 or -1");
  if (plainLen >= 8) require(type == short((data[6] << 8) | data[7]), "type reported");
  if (rc == 0) {
    require(bodyLen >= 1 && bodyLen <= 65534 && 10 + bodyLen <= plainLen, "body within the plaintext");
    require(body == data + 10, "body follows the header");
  } else {
    require(body == nullptr, "no body on failure");
  }
  return 0;
}

}  // namespace relayfuzz
