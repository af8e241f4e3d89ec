// Placeholder bodies until the engines are wired in.
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"

namespace {

int notYet(_QLT_API_CTX* ctx, const char* func) {
  if (ctx == nullptr) return qlt::kNoContext;
  return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 1002, "function not supported");
}

}  // namespace

extern "C" {

QL_EXPORT int QLT_OCSP_Verify_OCSPResponse(_QLT_API_CTX* ctx, unsigned char*, int, unsigned char*, int, int*, char**) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_Make_OCSPRequest(_QLT_API_CTX* ctx, unsigned char*, int, unsigned char*, int, int, const unsigned char*, const unsigned char*, int, const unsigned char*, int, unsigned char**, int*) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_Make_TBSRequestData(_QLT_API_CTX* ctx, unsigned char*, int, unsigned char*, int, unsigned char**, int*) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_OCSP_Make_OCSPRequestData(_QLT_API_CTX* ctx, const char*, unsigned char*, int, unsigned char*, int, unsigned char*, int, unsigned char**, int*) {
  return notYet(ctx, __func__);
}

}  // extern "C"
