// The OCSP check that the verification already calls. Until its engine is
// wired in, it checks its context and answers 1002 "function not
// supported", recorded with its own name in the trace, so callers see a
// plain refusal and never a crash.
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

QL_EXPORT int QLT_OCSP_VerifyCertificate(_QLT_API_CTX* ctx, unsigned char*, int, unsigned char*, int, const char*, int,
                                         int, const unsigned char*, const unsigned char*, int, const unsigned char*,
                                         int) {
  return refuse(ctx, __func__);
}

}  // extern "C"
