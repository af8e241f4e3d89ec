#include "QLCrypto/RandomLayer.h"

#include <stdlib.h>
#include <string.h>

#include "Crypto/RandGen.h"
#include "QLCrypto/CryptoCtx.h"
#include "common/QLCIMemory.h"

int QLCI_GenerateRandom(int id, int length, uint8_t* out, int* outLen, int testFlag) {
  if (out == nullptr) return QLC_ERR_RAND_NULL_OUTPUT;
  if (length < 0) return QLC_ERR_MISSING_INPUT;
  CRYPTO_CTX* ctx = nullptr;
  int rc = initCryptoCtx(&ctx);
  if (rc != 0) return rc;
  // Two spare bytes as every generator buffer of the core; computed in
  // size_t so the largest int length cannot wrap.
  const size_t tmpLen = static_cast<size_t>(length) + 2;
  auto* tmp = static_cast<uint8_t*>(calloc(1, tmpLen));
  if (tmp == nullptr) {
    QLCI_ReportAllocFail();
    finalCryptoCtx(&ctx);
    return QLC_ERR_ALLOC;
  }
  QLCI_GetRandomContext(ctx, id);
  rc = ctx->random(tmp, length, testFlag);
  if (rc == 0) {
    if (length > 0) memcpy(out, tmp, static_cast<size_t>(length));
    if (outLen != nullptr) *outLen = length;
  }
  QLCI_SecureZeroMemory(tmp, 0, static_cast<unsigned>(tmpLen), 0, 0);
  free(tmp);
  finalCryptoCtx(&ctx);
  return rc;
}

int QLCI_GenerateKey(int id, int length, uint8_t* out, int* outLen) {
  return QLCI_GenerateRandom(id, length, out, outLen, 0);
}

int QLCI_GenSeedKeyRandom() {
  QLCI_GenerateSeedKeyRandom();
  return 0;
}
