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

QL_EXPORT int QLT_SCVP_Protected_Request(_QLT_API_CTX* ctx, int, char*, int, int, unsigned char*, int, unsigned char*, int, unsigned char*, int, unsigned char*, int, unsigned char**, int*, int*, char**) {
  return notYet(ctx, __func__);
}

}  // extern "C"
