// The SCVP request of the toolkit interface. No SCVP exchange is built:
// after its argument checks the function refuses with 4 "not supported",
// so that no caller can read its answer as "validated".
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"

namespace {

constexpr int kNotSupported = 4;

bool present(const void* p, int len) { return p != nullptr && len > 0; }

}  // namespace

extern "C" {

QL_EXPORT int QLT_SCVP_Protected_Request(_QLT_API_CTX* ctx, int, char* address, int addressLen, int flag,
                                         unsigned char* cert, int certLen, unsigned char* key, int keyLen,
                                         unsigned char* password, int passwordLen, unsigned char* userCert,
                                         int userCertLen, unsigned char**, int*, int*, char**) {
  if (ctx == nullptr) return qlt::kNoContext;
  if (address == nullptr || addressLen <= 0 || address[0] == 0)
    return QLT_RECORD(ctx, qlt::kInvalidInput, "invalid input SCVP Address");
  if (!present(cert, certLen)) return QLT_RECORD(ctx, qlt::kInvalidInput, "invalid input certificate");
  if (flag != 0) return QLT_RECORD(ctx, kNotSupported, "invalid input data");
  if (!present(password, passwordLen))
    return QLT_RECORD(ctx, qlt::kInvalidInput, "invalid input certiicate password");
  if (!present(key, keyLen)) return QLT_RECORD(ctx, qlt::kInvalidInput, "invalid input privatekey");
  if (!present(userCert, userCertLen)) return QLT_RECORD(ctx, qlt::kInvalidInput, "invalid input user cert");
  return QLT_RECORD(ctx, kNotSupported, "not supported");
}

}  // extern "C"
