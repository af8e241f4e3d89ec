// KCDSA behind the context slots: loading the domain parameters and keys
// from DER, the key prefix z of the message hash, and signing and
// verification over the digest.
#include <stdlib.h>
#include <string.h>

#include "ASN1/CoreKeyCodec.h"
#include "Crypto/BigNum.h"
#include "Crypto/BigNumExp.h"
#include "Crypto/BigNumUtil.h"
#include "Crypto/KCDSA.h"
#include "QLCrypto/AsymmetricContext.h"
#include "common/QLCIMemory.h"

namespace {

KCDSA_KEY* kcdsaKey(uint8_t* record) { return reinterpret_cast<KCDSA_KEY*>(record); }

struct KeyGuard {
  CRYPTO_CTX* ctx;
  uint8_t* record;
  ~KeyGuard() {
    QLCI_KCDSA_KeyDestroy(kcdsaKey(record));
    ctx->keyLoaded = 0;
  }
};

}  // namespace

int QLCI_GetPublicKeyKCDSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, const uint8_t* der) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (keyRecord == nullptr) return QLC_ERR_SIG_BAD_PUBKEY;
  if (QLCI_ASN1_GetKCDSAPublicKey(kcdsaKey(keyRecord), der, ctx->keyCopyLen) != 0)
    return QLC_ERR_SIG_BAD_PUBKEY;
  return 0;
}

int QLCI_GetPrivateKeyKCDSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, const uint8_t* der) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (keyRecord == nullptr) return QLC_ERR_SIG_NO_PRIVKEY;
  if (QLCI_ASN1_GetKCDSAPrivateKey(kcdsaKey(keyRecord), der, ctx->keyCopyLen) != 0)
    return QLC_ERR_SIG_NO_PRIVKEY;
  return 0;
}

int QLCI_GetParameterKCDSA(CRYPTO_CTX* ctx, uint8_t* keyRecord) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (keyRecord == nullptr || ctx->paramCopy == nullptr || ctx->paramLen <= 0)
    return QLC_ERR_SIG_BAD_PUBKEY;
  KCDSA_KEY* key = kcdsaKey(keyRecord);
  if (QLCI_ASN1_GetKCDSAParams(key, ctx->paramCopy, ctx->paramLen) != 0) return QLC_ERR_SIG_BAD_PUBKEY;
  // The widened id promised a p of this size; other parameters would give
  // signatures of another length than the context answers for.
  if ((C_NUM_GetFilledBitNum(&key->p) + 7) / 8 != ctx->modBits / 8) return QLC_ERR_SIG_BAD_PUBKEY;
  return 0;
}

int QLCI_KCDSA_Prefix(const uint8_t* keyRecord, int fromPrivate, uint8_t* z, int L) {
  const KCDSA_KEY* key = reinterpret_cast<const KCDSA_KEY*>(keyRecord);
  if (key == nullptr || z == nullptr || L <= 0) return QLC_ERR_ASYM_PRIVKEY;
  const ENUM* y = &key->y;
  ENUM* w = nullptr;
  if (fromPrivate) {
    // y = g^(x^-1 mod q) mod p, in scratch that is wiped afterwards.
    w = static_cast<ENUM*>(calloc(2, sizeof(ENUM)));
    if (w == nullptr) {
      QLCI_ReportAllocFail();
      return QLC_ERR_ALLOC;
    }
    bool ok = !isZeroNum(&key->x) && !isZeroNum(&key->q) && !isZeroNum(&key->p) &&
              C_NUM_UComp(&key->x, &key->q) < 0 && C_Inv(&w[0], &key->x, &key->q) == 0 &&
              !isZeroNum(&w[0]) && QLCI_C_ExpMod(&w[1], &key->g, &w[0], &key->p) == 0;
    if (!ok) {
      wipeNum(&w[0]);
      wipeNum(&w[1]);
      free(w);
      return QLC_ERR_ASYM_PRIVKEY;
    }
    y = &w[1];
  }
  // z = y mod 2^(8L) in exactly L bytes: the low L bytes of y, zero-filled
  // on the left when y is shorter (a 1024-bit y with a 128-byte block).
  const int yBytes = (C_NUM_GetFilledBitNum(y) + 7) / 8;
  memset(z, 0, static_cast<size_t>(L));
  for (int i = 0; i < L && i < yBytes; ++i) {
    const uint32_t word = y->data[i / 4];
    z[L - 1 - i] = static_cast<uint8_t>(word >> (8 * (i % 4)));
  }
  if (w != nullptr) {
    wipeNum(&w[0]);
    wipeNum(&w[1]);
    free(w);
  }
  return 0;
}

int QLCI_SignKCDSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLen,
                   const uint8_t* digest, int digestLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  KeyGuard guard{ctx, keyRecord};
  const int test = ctx->testFlag;
  ctx->testFlag = 0;
  if (outLen == nullptr || *outLen < 0) return QLC_ERR_OUTPUT_SIZE;
  KCDSA_KEY* key = kcdsaKey(keyRecord);
  const int most = QLCI_KCDSA_MaxSignatureBytes(key, ctx->hashId);
  if (most <= 0) return QLC_ERR_SIG_UNSUPPORTED;
  if (out == nullptr || *outLen < most) return QLC_ERR_OUTPUT_SIZE;
  return QLCI_KCDSA_Sign(digest, digestLen, out, outLen, key, ctx->hashId, test);
}

int QLCI_VerifyKCDSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, const uint8_t* digest, int digestLen,
                     const uint8_t* sig, int sigLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  KeyGuard guard{ctx, keyRecord};
  if (digestLen < 0) return QLC_ERR_OUTPUT_SIZE;
  return QLCI_KCDSA_Verify(digest, digestLen, sig, sigLen, kcdsaKey(keyRecord), ctx->hashId);
}
