// The toolkit context: creation and release, the last-error record, the
// trace builder callers may use, the crypto mode for new contexts and two
// pass-throughs to the crypto core.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "QLCrypto/QLCrypto.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"

// The crypto mode the next QLT_API_InitAPI sets: 0 until the first setting,
// then 2 (non-approved) or 3 (approved). Worker threads share it.
std::atomic<int> g_nSetDisapprovalMode{0};

namespace {

_QLT_API_CTX* newContext() { return new (std::nothrow) _QLT_API_CTX(); }

// A copy of text followed by `zeros` zero bytes; NULL when memory runs out.
char* copyWithZeros(const char* text, size_t zeros) {
  size_t n = text ? strlen(text) : 0;
  char* b = static_cast<char*>(calloc(n + zeros, 1));
  if (b && n) memcpy(b, text, n);
  return b;
}

}  // namespace

extern "C" {

QL_EXPORT int QLT_API_InitAPI(_QLT_API_CTX** ctx, char* text) {
  if (ctx == nullptr) return qlt::kInvalidInput;
  if (*ctx != nullptr) return 1000;
  if (QLC_Initialize() != 0) return qlt::kNoContext;
  if (g_nSetDisapprovalMode.load() == 2 && QLC_ChangeState(2) != 0) {
    QLC_Finalize();
    return 1019;
  }
  _QLT_API_CTX* c = newContext();
  if (c == nullptr) return qlt::kNoMemory;
  *ctx = c;
  return 0;
}

QL_EXPORT int QLT_API_InitTVRAPI(_QLT_API_CTX** ctx, char* appId, char* appKey) {
  if (appKey == nullptr || ctx == nullptr) return qlt::kInvalidInput;
  if (*ctx != nullptr) return 1000;
  _QLT_API_CTX* c = newContext();
  if (c == nullptr) return qlt::kNoMemory;
  if (QLC_Initialize() != 0) {
    delete c;
    return qlt::kNoContext;
  }
  *ctx = c;
  return 0;
}

QL_EXPORT int QLT_API_FinishAPI(_QLT_API_CTX** ctx) {
  if (ctx == nullptr || *ctx == nullptr) return 0;
  _QLT_API_CTX* c = *ctx;
  qlt::freeCACertList(c->trustRootList);
  qlt::freeCACertList(c->caList);
  c->trustRootList = c->caList = nullptr;
  c->debugTrace = TraceText();
  qlt::freeCertVerifyEnv(c->verifyEnv);
  c->verifyEnv = nullptr;
  QLC_Finalize();
  delete c;
  *ctx = nullptr;
  return 0;
}

QL_EXPORT int QLT_API_GetLastError(_QLT_API_CTX* ctx, char** msg) {
  if (ctx == nullptr || msg == nullptr) return qlt::kInvalidInput;
  char* copy = copyWithZeros(ctx->lastErrorMsg, 3);
  if (copy == nullptr) return qlt::kNoMemory;
  *msg = copy;
  return static_cast<int>(ctx->lastErrorCode);
}

QL_EXPORT int QLT_API_GetLastDebugError(_QLT_API_CTX* ctx, char** trace) {
  if (ctx == nullptr || trace == nullptr) return qlt::kInvalidInput;
  if (ctx->debugTrace.empty()) {
    *trace = nullptr;
  } else {
    char* copy = copyWithZeros(ctx->debugTrace.c_str(), 3);
    if (copy == nullptr) return qlt::kNoMemory;
    *trace = copy;
  }
  return static_cast<int>(ctx->lastErrorCode);
}

QL_EXPORT char* QLT_SetDebugMsg(const char* file, int line, const char* func, int code,
                                const char* inner) {
  // inner is the caller's whatever it is: read, never extended or freed.
  return qlt::buildTrace(file, line, func, code, inner).release();
}

QL_EXPORT int QLT_API_SetCryptoKCMVPMode(int mode) {
  if (mode != 2 && mode != 3) return 4;
  g_nSetDisapprovalMode.store(mode);
  return 0;
}

QL_EXPORT int QLT_API_CheckCryptoState(void) { return QLC_CheckState(); }

QL_EXPORT int QLT_API_GetQLCryptoVersion(void** version) {
  if (version == nullptr) return qlt::kInvalidInput;
  return QLC_CheckQLCryptoVersion(reinterpret_cast<char**>(version));
}

}  // extern "C"
