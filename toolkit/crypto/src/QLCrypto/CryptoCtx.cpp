#include "QLCrypto/CryptoCtx.h"

#include <stdlib.h>

#include "common/QLCIMemory.h"

int initCryptoCtx(CRYPTO_CTX** out) {
  if (out == nullptr) return QLC_ERR_NULL_CTX;
  *out = nullptr;
  auto* ctx = static_cast<CRYPTO_CTX*>(calloc(1, sizeof(CRYPTO_CTX)));
  if (ctx == nullptr) {
    QLCI_ReportAllocFail();
    return QLC_ERR_ALLOC;
  }
  *out = ctx;
  return 0;
}

namespace {

void wipeAndFree(uint8_t** p, int32_t length) {
  if (*p == nullptr) return;
  if (length > 0) QLCI_SecureZeroMemory(*p, 0, static_cast<unsigned>(length), 0, 0);
  free(*p);
  *p = nullptr;
}

}  // namespace

int finalCryptoCtx(CRYPTO_CTX** handle) {
  if (handle == nullptr || *handle == nullptr) return 0;
  CRYPTO_CTX* ctx = *handle;

  if (ctx->dataBuf == ctx->partialStore) {
    ctx->dataBuf = nullptr;
  } else {
    wipeAndFree(&ctx->dataBuf, ctx->dataLen);
  }
  QLCI_SecureZeroMemory(ctx->partialStore, 0, sizeof ctx->partialStore, 0, 0);
  wipeAndFree(&ctx->keyCopy, ctx->keyCopyLen);
  wipeAndFree(&ctx->paramCopy, ctx->paramLen);

  if (ctx->keyRecord != nullptr) {
    // A symmetric context keeps its key material in the first bytes of the
    // record; any other binding may have used all of it.
    unsigned span = QLCI_KEY_RECORD_SIZE;
    if (ctx->ctxClass == QLC_CLASS_SYMMETRIC) {
      span = QLCI_SYM_KEY_SPAN;
    } else if (ctx->keyRecordLen > 0) {
      // Asymmetric records are sized to their algorithm.
      span = static_cast<unsigned>(ctx->keyRecordLen);
    }
    QLCI_SecureZeroMemory(ctx->keyRecord, 0, span, 0, 0);
    free(ctx->keyRecord);
    ctx->keyRecord = nullptr;
  }
  // Lengths, ids, IV, key area, hash and MAC states and slots.
  QLCI_SecureZeroMemory(ctx, 0, sizeof(CRYPTO_CTX), 0, 0);
  free(ctx);
  *handle = nullptr;
  return 0;
}
