#pragma once
// Drives the OCSP and time-stamp readers of the interface over one input:
// requests, responses and tokens arrive from peers. The input is a mode
// byte, then three parts A, B, C, the first two each behind a two-byte
// big-endian length. C is listed as the context's trust root for this
// input. Mode 0: B is a received request for QLT_OCSP_REQ_Init and every
// getter. Mode 1: A is the request sent and B the response for
// QLT_OCSP_Verify_OCSPResponse. Mode 2: B is a token for
// QLT_TSA_GetTimeStampTokenInfo and QLT_TSA_VerifyTimeStampTokenWithHash
// with A as the hash. Shared by the libFuzzer target and the test that
// replays its corpus; a broken invariant aborts so the fuzzer reports it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "interface/QLTCertLists.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"

namespace ocsptsafuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "OCSP/TSA invariant broken: %s\n", what);
    abort();
  }
}

inline _QLT_API_CTX* context() {
  static _QLT_API_CTX* ctx = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { QLT_API_InitAPI(&ctx, nullptr); });
  return ctx;
}

// A getter's output: handed out with its two zero bytes on success,
// nothing on failure.
inline void checkOut(int rc, unsigned char* p, int len) {
  if (rc == 0) {
    require(p != nullptr && len >= 0 && p[len] == 0 && p[len + 1] == 0, "an output ends in two zero bytes");
  } else {
    require(p == nullptr, "a failed getter hands out nothing");
  }
  QLT_API_Free(reinterpret_cast<void**>(&p));
}

inline void checkText(int rc, char* p) {
  if (rc == 0) require(p != nullptr, "a text is handed out");
  if (rc != 0) require(p == nullptr, "a failed getter hands out nothing");
  QLT_API_Free(reinterpret_cast<void**>(&p));
}

inline void requestObject(_QLT_API_CTX* ctx, unsigned char* b, int bn) {
  _OCSP_REQ_OBJECT* obj = nullptr;
  QLT_OCSP_REQ_Init(ctx, b, bn, &obj);
  require(obj != nullptr, "the object is handed out whatever the request");
  typedef int (*TextGetter)(_QLT_API_CTX*, _OCSP_REQ_OBJECT*, char**);
  typedef int (*ByteGetter)(_QLT_API_CTX*, _OCSP_REQ_OBJECT*, unsigned char**, int*);
  for (TextGetter g : {QLT_OCSP_GetVersion, QLT_OCSP_GetSerial, QLT_OCSP_GetSignatureAlgorithm,
                       QLT_OCSP_GetHashAlgorithm, QLT_OCSP_GetIssuerNameHash, QLT_OCSP_GetIssuerKeyHash,
                       QLT_OCSP_GetSubjectDN, QLT_OCSP_GetNonceOID}) {
    char* t = nullptr;
    int rc = g(ctx, obj, &t);
    checkText(rc, t);
  }
  for (ByteGetter g : {QLT_OCSP_GetSignature, QLT_OCSP_GetCert, QLT_OCSP_GetNonceExtension, QLT_OCSP_GetCertID,
                       QLT_OCSP_GetResponseType}) {
    unsigned char* p = nullptr;
    int len = -1;
    int rc = g(ctx, obj, &p, &len);
    checkOut(rc, p, len);
  }
  require(QLT_OCSP_REQ_Finalize(ctx, &obj) == 0 && obj == nullptr, "finalize clears the pointer");
}

inline void run(const unsigned char* data, size_t size) {
  if (size < 5) return;
  _QLT_API_CTX* ctx = context();
  size_t at = 1;
  auto part = [&](std::vector<unsigned char>& out) {
    size_t n = size - at >= 2 ? (size_t(data[at]) << 8) | data[at + 1] : 0;
    at = at + 2 <= size ? at + 2 : size;
    if (n > size - at) n = size - at;
    out.assign(data + at, data + at + n);
    at += n;
  };
  std::vector<unsigned char> a, b, c;
  part(a);
  part(b);
  c.assign(data + at, data + size);
  int an = int(a.size()), bn = int(b.size()), cn = int(c.size());
  a.push_back(0);  // never empty: vector data stays valid
  b.push_back(0);
  c.push_back(0);
  QLT_CERT_SetTrustRootCACert(ctx, c.data(), cn);
  switch (data[0] % 3) {
    case 0:
      requestObject(ctx, b.data(), bn);
      break;
    case 1: {
      int reason = -1;
      char* time = nullptr;
      int rc = QLT_OCSP_Verify_OCSPResponse(ctx, a.data(), an, b.data(), bn, &reason, &time);
      if (rc != 4101) require(reason == -1 && time == nullptr, "only a not-good answer writes the outputs");
      if (rc == 4101) require(reason >= 0 && reason <= 8, "a reason number is 0..8");
      if (time != nullptr) require(strlen(time) == 14, "a revocation time has 14 digits");
      QLT_API_Free(reinterpret_cast<void**>(&time));
      break;
    }
    default: {
      char *policy = nullptr, *alg = nullptr, *name = nullptr, *value = nullptr, *gen = nullptr, *tsa = nullptr;
      int serial = 0;
      int rc = QLT_TSA_GetTimeStampTokenInfo(ctx, b.data(), bn, &policy, &alg, &name, &value, &serial, &gen, &tsa);
      if (rc == 0) require(name != nullptr && strlen(name) >= 4, "a read token names its hash");
      for (char** p : {&policy, &alg, &name, &value, &gen, &tsa}) QLT_API_Free(reinterpret_cast<void**>(p));
      rc = QLT_TSA_VerifyTimeStampTokenWithHash(ctx, a.data(), an, b.data(), bn);
      if (an == 0 || bn == 0) require(rc == 1008, "no hash or token is no answer");
    }
  }
  // The list belongs to this input only.
  qlt::freeCACertList(ctx->trustRootList);
  ctx->trustRootList = nullptr;
}

}  // namespace ocsptsafuzz
