#pragma once
// Drives the CRL checks and the CA lists over one input: CRLs and
// certificates arrive from directories, web servers and caches. The input
// is a mode byte, a two-byte big-endian length n, n bytes A and the rest B.
// Mode even: B is a CRL for the period getters and checks, and
// QLT_CERT_VerifyCRL checks A against B issued by A. Mode odd: A and B go
// into the CA and trust-root lists and the issuer search runs for B.
// Shared by the libFuzzer target and the test that replays its corpus; a
// broken invariant aborts so the fuzzer reports it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "interface/QLTCertVerify.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"

namespace crlcheckfuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "CRL check invariant broken: %s\n", what);
    abort();
  }
}

inline _QLT_API_CTX* context() {
  static _QLT_API_CTX* ctx = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { QLT_API_InitAPI(&ctx, nullptr); });
  return ctx;
}

inline void periodText(int rc, char* t) {
  if (rc == 0) {
    require(t != nullptr && strlen(t) < 34, "a period text fits its 34 bytes");
  } else {
    require(t == nullptr, "a failed getter hands out nothing");
  }
  QLT_API_Free(reinterpret_cast<void**>(&t));
}

inline int countList(const _CACertList* n) {
  int c = 0;
  for (; n != nullptr; n = n->next) ++c;
  return c;
}

inline void run(const unsigned char* data, size_t size) {
  if (size < 3) return;
  _QLT_API_CTX* ctx = context();
  size_t n = (size_t(data[1]) << 8) | data[2];
  if (n > size - 3) n = size - 3;
  std::vector<unsigned char> a(data + 3, data + 3 + n), b(data + 3 + n, data + size);
  a.push_back(0);  // never empty: vector data stays valid
  b.push_back(0);
  int an = int(n), bn = int(size - 3 - n);
  if (data[0] % 2 == 0) {
    char* t = nullptr;
    int rc = QLT_CERT_GetCRLValidityNotAfter(ctx, b.data(), bn, &t);
    periodText(rc, t);
    t = nullptr;
    rc = QLT_CERT_GetCRLValidityNotBefore(ctx, b.data(), bn, &t);
    periodText(rc, t);
    QLT_CERT_ChkCRLValidity(ctx, b.data(), bn);
    rc = QLT_CERT_VerifyCRL(ctx, a.data(), an, a.data(), an, b.data(), bn);
    if (bn <= 0 || an <= 0) require(rc != 0, "no CRL or certificate is no answer");
    return;
  }
  int before = countList(ctx->caList);
  int rc = QLT_CERT_SetCACert(ctx, a.data(), an);
  if (rc != 0) require(countList(ctx->caList) == before, "a failed setter adds nothing");
  QLT_CERT_SetCACert(ctx, b.data(), bn);
  QLT_CERT_SetTrustRootCACert(ctx, a.data(), an);
  std::vector<qltoolkit::OctetArray> found;
  if (qlt::findIssuerCandidates(ctx, ctx->caList, b.data(), bn, &found) == 0)
    require(found.size() <= size_t(countList(ctx->caList)), "each node at most once");
  qltoolkit::OctetArray first;
  VXST_FindIssuerCertFromCACertList(ctx, ctx->caList, b.data(), bn, &first);
  IsSelfSignedCert(b.data(), bn);
  qlt::isTrustRoot(ctx, b.data(), bn);
  // The lists belong to this input only.
  qlt::freeCACertList(ctx->caList);
  qlt::freeCACertList(ctx->trustRootList);
  ctx->caList = ctx->trustRootList = nullptr;
}

}  // namespace crlcheckfuzz
