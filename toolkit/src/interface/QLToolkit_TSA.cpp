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

QL_EXPORT int QLT_TSA_RequestTimeStamp(_QLT_API_CTX* ctx, int, const char*, int, int, unsigned char*, int, unsigned char*, int, unsigned char*, int, unsigned char*, int, unsigned char**, int*) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_TSA_RequestTimeStampWithHash(_QLT_API_CTX* ctx, const char*, int, int, unsigned char*, int, unsigned char*, int, unsigned char*, int, unsigned char*, int, unsigned char**, int*) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_TSA_VerifyTimeStampToken(_QLT_API_CTX* ctx, unsigned char*, int, unsigned char*, int) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_TSA_VerifyTimeStampTokenWithHash(_QLT_API_CTX* ctx, unsigned char*, int, unsigned char*, int) {
  return notYet(ctx, __func__);
}

QL_EXPORT int QLT_TSA_GetTimeStampTokenInfo(_QLT_API_CTX* ctx, unsigned char*, int, char**, char**, char**, char**, int*, char**, char**) {
  return notYet(ctx, __func__);
}

}  // extern "C"
