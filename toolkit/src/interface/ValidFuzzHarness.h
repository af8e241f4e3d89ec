#pragma once
// Drives QLT_CERT_VerifyCertificateForSCVP over revocation data handed in
// through the validation record. The input is three certificates (user,
// CA, trust root), each a two-byte big-endian length and its bytes, then
// up to eight record nodes, each a kind byte (taken modulo 3 as 0, 94 or
// 95), a two-byte length and the bytes. Certificates that name a CRL
// distribution point are not run: the target never asks a server, so a
// record must never grow. The seeds come from testdata/valid_fixture.py
// run with "none" (nothing named, twenty-year lifetimes). Shared by the
// libFuzzer target and the test that replays its corpus; a broken
// invariant aborts so the fuzzer reports it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"
#include "rfc3280/CCertUtil.h"

namespace validfuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "validation record invariant broken: %s\n", what);
    abort();
  }
}

struct Reader {
  const unsigned char* p;
  size_t left;
  bool take(size_t n, std::vector<unsigned char>& out) {
    if (n > left) return false;
    out.assign(p, p + n);
    p += n;
    left -= n;
    return true;
  }
  bool length(size_t& n) {
    if (left < 2) return false;
    n = (size_t(p[0]) << 8) | p[1];
    p += 2;
    left -= 2;
    return true;
  }
};

inline bool namesDistributionPoint(std::vector<unsigned char>& cert) {
  char* dp = nullptr;
  int rc = CCertUtil::GetCertDistributionPointsFromCert(cert.data(), int(cert.size()), &dp);
  bool named = rc == 0 && dp != nullptr && dp[0] != 0;
  free(dp);
  return named;
}

inline size_t count(const VALID_DATA_NODE* n) {
  size_t c = 0;
  for (; n != nullptr; n = n->next) ++c;
  return c;
}

inline void run(const unsigned char* data, size_t size) {
  Reader r{data, size};
  std::vector<unsigned char> certs[3];
  for (auto& c : certs) {
    size_t n = 0;
    if (!r.length(n) || !r.take(n, c) || c.empty()) return;
    if (namesDistributionPoint(c)) return;
  }
  _QLT_API_CTX* ctx = nullptr;
  if (QLT_API_InitAPI(&ctx, nullptr) != 0) return;
  QLT_CERT_SetCACert(ctx, certs[1].data(), int(certs[1].size()));
  QLT_CERT_SetTrustRootCACert(ctx, certs[2].data(), int(certs[2].size()));
  CERT_VALID_CTX* rec = nullptr;
  require(QLT_CERT_SetValidFlag(ctx, 0, 0, 0, nullptr, nullptr, nullptr, &rec) == 0, "a record is made");
  VALID_DATA_NODE** tail = &rec->revocationList;
  static const int kKinds[] = {0, 94, 95};
  for (int i = 0; i < 8 && r.left >= 3; ++i) {
    int kind = kKinds[r.p[0] % 3];
    r.p++;
    r.left--;
    size_t n = 0;
    std::vector<unsigned char> bytes;
    if (!r.length(n)) break;
    if (!r.take(n < r.left ? n : r.left, bytes)) break;
    VALID_DATA_NODE* node = static_cast<VALID_DATA_NODE*>(calloc(1, sizeof(VALID_DATA_NODE)));
    node->kind = kind;
    node->length = int(bytes.size());
    node->data = static_cast<unsigned char*>(calloc(bytes.size() + 2, 1));
    if (!bytes.empty()) memcpy(node->data, bytes.data(), bytes.size());
    *tail = node;
    tail = &node->next;
  }
  size_t nodes = count(rec->revocationList);
  for (int round = 0; round < 2; ++round) {
    int rc = QLT_CERT_VerifyCertificateForSCVP(ctx, &rec, certs[0].data(), int(certs[0].size()));
    if (rc != 0) {
      char* msg = nullptr;
      require(QLT_API_GetLastError(ctx, &msg) == rc, "a failure is recorded with its code");
      QLT_API_Free(reinterpret_cast<void**>(&msg));
    }
    require(rec != nullptr && count(rec->revocationList) == nodes, "nothing joins the record without a download");
  }
  require(QLT_VALIDCTX_Finalize(ctx, &rec) == 0 && rec == nullptr, "the record is released");
  QLT_API_FinishAPI(&ctx);
}

}  // namespace validfuzz
