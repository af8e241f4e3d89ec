#pragma once
// Drives the certificate verification over one input: the external
// server's reply parser, and kind 1201 on a fuzzed user certificate. The
// input is a mode byte, then for mode even the reply bytes; for mode odd a
// two-byte big-endian length n, n bytes of a certificate that goes into
// the CA and trust-root lists, and the rest as the user certificate.
// Kind 1201 asks no server, so no input reaches the network. Shared by the
// libFuzzer target and the test that replays its corpus; a broken
// invariant aborts so the fuzzer reports it.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "interface/QLTCertVerify.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"

namespace certverifyfuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "certificate verification invariant broken: %s\n", what);
    abort();
  }
}

inline void run(const unsigned char* data, size_t size) {
  if (size < 1) return;
  if ((data[0] & 1) == 0) {
    std::vector<unsigned char> reply(data + 1, data + size);
    reply.push_back(0);
    int code = -1;
    int rc = qlt::parseExternalReply(reply.data(), int(size - 1), &code);
    require(rc == 0 || rc == 1008 || rc == 3022, "the parser answers 0, 1008 or 3022");
    return;
  }
  if (size < 3) return;
  size_t n = (size_t(data[1]) << 8) | data[2];
  if (n > size - 3) n = size - 3;
  std::vector<unsigned char> a(data + 3, data + 3 + n), b(data + 3 + n, data + size);
  a.push_back(0);
  b.push_back(0);
  _QLT_API_CTX* ctx = nullptr;
  if (QLT_API_InitAPI(&ctx, nullptr) != 0) return;
  QLT_CERT_SetCACert(ctx, a.data(), int(n));
  QLT_CERT_SetTrustRootCACert(ctx, a.data(), int(n));
  int bn = int(size - 3 - n);
  int rc = QLT_CERT_VerifyCertificate(ctx, 1201, b.data(), bn);
  if (rc != 0) {
    char* msg = nullptr;
    require(QLT_API_GetLastError(ctx, &msg) == rc, "a failure is recorded with its code");
    QLT_API_Free(reinterpret_cast<void**>(&msg));
  }
  // The same bytes handed over as a chain ending at the listed certificate.
  QLT_CERT_VerifyCertificateBasicChain(ctx, b.data(), bn, a.data(), int(n), a.data(), int(n));
  QLT_API_FinishAPI(&ctx);
}

}  // namespace certverifyfuzz
