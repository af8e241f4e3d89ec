// The CMP functions that the web toolkit already calls. Until their engines are wired in, each one checks
// its context and answers 1002 "function not supported", recorded with its
// own name in the trace, so callers see a plain refusal and never a crash.
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"

namespace {

constexpr int kNotSupported = 1002;

int refuse(_QLT_API_CTX* ctx, const char* func) {
  if (ctx == nullptr) return qlt::kNoContext;
  return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kNotSupported, "function not supported");
}

}  // namespace

extern "C" {

QL_EXPORT int QLT_CMP_IssueCertificate(_QLT_API_CTX* ctx, const char*, int, const char*, const char*, int,
                                       unsigned char*, int, unsigned char**, int*, unsigned char**, int*,
                                       unsigned char**, int*, unsigned char**, int*) {
  return refuse(ctx, __func__);
}

QL_EXPORT int QLT_CMP_IssueCertificate_NoConf(_QLT_API_CTX* ctx, const char*, int, const char*, const char*, int,
                                              int, unsigned char*, int, unsigned char**, int*, unsigned char**,
                                              int*, unsigned char**, int*, unsigned char**, int*, unsigned char**,
                                              int*, void**) {
  return refuse(ctx, __func__);
}

QL_EXPORT int QLT_CMP_IssueCertificate_SendConf(_QLT_API_CTX* ctx, void*) { return refuse(ctx, __func__); }

QL_EXPORT int QLT_CMP_UpdateCertificate(_QLT_API_CTX* ctx, const char*, int, unsigned char*, int, unsigned char*,
                                        int, unsigned char*, int, unsigned char**, int*, unsigned char**, int*,
                                        unsigned char**, int*, unsigned char**, int*) {
  return refuse(ctx, __func__);
}

QL_EXPORT int QLT_CMP_UpdateCertificate_NoConf(_QLT_API_CTX* ctx, const char*, int, int, unsigned char*, int,
                                               unsigned char*, int, unsigned char*, int, unsigned char**, int*,
                                               unsigned char**, int*, unsigned char**, int*, unsigned char**,
                                               int*, unsigned char**, int*, void**) {
  return refuse(ctx, __func__);
}

QL_EXPORT int QLT_CMP_UpdateCertificate_SendConf(_QLT_API_CTX* ctx, void*) { return refuse(ctx, __func__); }

QL_EXPORT int QLT_CMP_RevokeCertificate(_QLT_API_CTX* ctx, const char*, int, unsigned char*, int, unsigned char*,
                                        int, unsigned char*, int, unsigned char*, int, int) {
  return refuse(ctx, __func__);
}

}  // extern "C"
