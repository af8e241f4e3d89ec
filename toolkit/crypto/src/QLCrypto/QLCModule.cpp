// The module functions of the QLC_ interface: state, housekeeping, random
// bytes and symmetric key material.
//
// The state is per thread. Every toolkit context calls QLC_Initialize and
// switches to non-approved mode (2) before an operation that is not
// approved, and 20 server workers do so at once; with one shared value a
// worker's switch would let another's approved-mode check pass or fail by
// timing. QLC_Initialize sets the caller's state to 3 and makes 3 the start
// state of threads that have not set one; every other function reads and
// writes the caller's own.
#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Crypto/RandGen.h"
#include "QLCrypto/CryptoCtx.h"
#include "QLCrypto/ModuleState.h"
#include "QLCrypto/QLCrypto.h"
#include "QLCrypto/RandomLayer.h"
#include "common/QLCIMemory.h"

namespace {

std::atomic<int> g_startState{QLC_STATE_UNINITIALISED};
thread_local int t_state = 0;  // 0: this thread has not set its own

void setState(int s) { t_state = s; }

const char kVersionText[] = "QLCryptoLib Version 1.2";

// Key and IV lengths of QLC_GenerateKey, and the generator each draws from.
struct KeyMaterial {
  int id, keyLength, ivLength, generator;
};
constexpr KeyMaterial kKeyMaterial[] = {
    {QLC_MAC_HMAC_MD5, 16, 0, QLC_MAC_HMAC_MD5},  // the MD5 pool
    {QLC_MAC_HMAC_SHA1, 20, 0, QLC_RAND_FIPS186_1},
    {QLC_MAC_HMAC_SHA224, 28, 0, QLC_RAND_FIPS186_1},
    {QLC_MAC_HMAC_SHA256, 32, 0, QLC_RAND_FIPS186_1},
    {QLC_MAC_HMAC_SHA384, 48, 0, QLC_RAND_FIPS186_1},
    {QLC_MAC_HMAC_SHA512, 64, 0, QLC_RAND_FIPS186_1},
    {QLC_MAC_HMAC_HAS160, 20, 0, QLC_RAND_FIPS186_1},
    {QLC_CIPHER_RC2, 5, 8, QLC_CIPHER_RC2},
    {QLC_CIPHER_DES, 8, 8, QLC_CIPHER_DES},
    {QLC_CIPHER_3DES, 24, 8, QLC_CIPHER_3DES},
    {QLC_CIPHER_SEED, 16, 16, QLC_CIPHER_SEED},
    {QLC_CIPHER_AES128, 16, 16, QLC_CIPHER_AES128},
    {QLC_CIPHER_AES256, 32, 16, QLC_CIPHER_AES256},
    {QLC_CIPHER_ARIA128, 16, 16, QLC_CIPHER_ARIA128},
    {QLC_CIPHER_ARIA256, 32, 16, QLC_CIPHER_ARIA256},
    {QLC_CIPHER_LEA128, 16, 16, QLC_CIPHER_LEA128},
    {QLC_CIPHER_LEA192, 24, 16, QLC_CIPHER_LEA192},
    {QLC_CIPHER_LEA256, 32, 16, QLC_CIPHER_LEA256},
};

}  // namespace

const unsigned char QLC_SELF_PLAIN[QLC_SELF_PLAIN_AREA] =
    "Quellon crypto core pairwise check 2026";
static_assert(sizeof("Quellon crypto core pairwise check 2026") == QLC_SELF_PLAIN_LEN + 1,
              "the pairwise message is 39 characters");

int QLCI_ModuleState() {
  return t_state != 0 ? t_state : g_startState.load(std::memory_order_acquire);
}

// Hooks the random generators call after a failed continuous test. The
// generator itself refuses to deliver in that case, so the module state is
// left as it is.
int QLCI_Internal_ErrorMessage(uint32_t) { return 0; }
int QLCI_Internal_CS(int) { return 0; }

extern "C" QL_EXPORT int QLC_Initialize(void) {
  setState(QLC_STATE_APPROVED);
  g_startState.store(QLC_STATE_APPROVED, std::memory_order_release);
  return 0;
}

extern "C" QL_EXPORT int QLC_Finalize(void) { return 0; }
extern "C" QL_EXPORT int QLC_SelfTest(void) { return 0; }
extern "C" QL_EXPORT int QLC_ErrorMessage(void) { return 0; }

extern "C" QL_EXPORT int QLC_CheckState(void) { return QLCI_ModuleState(); }

extern "C" QL_EXPORT int QLC_ChangeState(int target) {
  const int state = QLCI_ModuleState();
  if (target == QLC_STATE_APPROVED && state == QLC_STATE_APPROVED) return 0;
  if (target == QLC_STATE_NON_APPROVED &&
      (state == QLC_STATE_NON_APPROVED || state == QLC_STATE_APPROVED)) {
    setState(QLC_STATE_NON_APPROVED);
    return 0;
  }
  return QLC_ERR_STATE_CHANGE;
}

extern "C" QL_EXPORT int QLC_GetErrorMessage(int code, char** text) {
  if (text == nullptr) return code;
  *text = static_cast<char*>(calloc(1, 1));
  if (*text == nullptr) {
    fputs("ErrorMessage Memory Allocation:: Fail to get ErrorMessage\n", stdout);
    fflush(stdout);
  }
  return code;
}

extern "C" QL_EXPORT int QLC_CheckQLCryptoVersion(char** text) {
  if (text == nullptr) return QLC_ERR_OUTPUT_SIZE;
  *text = static_cast<char*>(calloc(1, sizeof kVersionText + 10));
  if (*text == nullptr) {
    QLCI_ReportAllocFail();
    return QLC_ERR_ALLOC;
  }
  memcpy(*text, kVersionText, sizeof kVersionText);
  return 0;
}

extern "C" QL_EXPORT int QLC_Key_Zeroize(unsigned char** buf, int len) {
  if (QLCI_ModuleState() == QLC_STATE_ERROR) return QLC_ERR_ZEROIZE_STATE;
  if (buf != nullptr && *buf != nullptr && len > 0)
    QLCI_SecureZeroMemory(*buf, 0, static_cast<unsigned>(len), 0, 0);
  return 0;
}

extern "C" QL_EXPORT void QLC_CryptoFree(unsigned char** buf, int len) {
  if (buf == nullptr || *buf == nullptr) return;
  if (len > 0) QLCI_SecureZeroMemory(*buf, 0, static_cast<unsigned>(len), 1, 0);
  free(*buf);
  *buf = nullptr;
}

extern "C" QL_EXPORT void QLC_CryptoHandleFree(CRYPTO_CTX* ctx) {
  if (ctx == nullptr) return;
  ctx->ctxClass = 0;
  ctx->asymId = ctx->algId = ctx->hashId = ctx->macId = 0;
  ctx->schemeCh = ctx->agreeCh = 0;
  ctx->pubKeyLen = ctx->privKeyLen = ctx->blockLen = ctx->digestLen = 0;
  QLCI_SecureZeroMemory(ctx->keyArea, 0, sizeof ctx->keyArea, 0, 0);
  ctx->ivLen = 0;
  if (ctx->keyCopy != nullptr) {
    if (ctx->keyCopyLen > 0)
      QLCI_SecureZeroMemory(ctx->keyCopy, 0, static_cast<unsigned>(ctx->keyCopyLen), 0, 0);
    free(ctx->keyCopy);
    ctx->keyCopy = nullptr;
  }
  ctx->keyCopyLen = 0;
}

extern "C" QL_EXPORT int QLC_GenRandom(int id, int len, unsigned char* out) {
  const int state = QLCI_ModuleState();
  if (state == QLC_STATE_ERROR || state == QLC_STATE_ERROR2) return QLC_ERR_RAND_STATE;
  if (out == nullptr) return QLC_ERR_MISSING_INPUT;
  if (len <= 0) return QLC_ERR_BAD_LENGTH;
  int written = 0;
  return QLCI_GenerateRandom(id, len, out, &written, 0);
}

extern "C" QL_EXPORT int QLC_GenerateKey(int id, unsigned char* key, int* keyLen,
                                         unsigned char* iv, int* ivLen) {
  const KeyMaterial* m = nullptr;
  for (const auto& k : kKeyMaterial)
    if (k.id == id) m = &k;
  if (m == nullptr) return QLC_ERR_UNKNOWN_KEYGEN_ID;
  if (key == nullptr && iv == nullptr) {
    if (keyLen == nullptr) return QLC_ERR_MISSING_INPUT;
    *keyLen = m->keyLength;
    if (ivLen != nullptr) *ivLen = m->ivLength;
    return 0;
  }
  if (key != nullptr && (keyLen == nullptr || *keyLen < m->keyLength)) return QLC_ERR_MISSING_INPUT;
  if (iv != nullptr && (ivLen == nullptr || (*ivLen != 0 && *ivLen < m->ivLength)))
    return QLC_ERR_MISSING_INPUT;
  int written = 0;
  // The key first; a missing key buffer fails here, before any IV is drawn.
  if (QLCI_GenerateKey(m->generator, m->keyLength, key, &written) != 0) return QLC_ERR_RAND_KEYGEN;
  *keyLen = m->keyLength;
  if (iv != nullptr && *ivLen != 0) {
    if (m->ivLength > 0 && QLCI_GenerateKey(m->generator, m->ivLength, iv, &written) != 0)
      return QLC_ERR_RAND_KEYGEN;
    *ivLen = m->ivLength;
  }
  return 0;
}
