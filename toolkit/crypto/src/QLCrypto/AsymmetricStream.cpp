#include "QLCrypto/AsymmetricStream.h"

#include <stdlib.h>
#include <string.h>

#include "Crypto/HashContext.h"
#include "QLCrypto/AsymmetricContext.h"
#include "common/QLCIMemory.h"

namespace {

struct ScopedCtx {
  CRYPTO_CTX* ctx = nullptr;
  ~ScopedCtx() { finalCryptoCtx(&ctx); }
};

void wipeAndFree(uint8_t** p, int32_t* len) {
  if (*p != nullptr) {
    if (*len > 0) QLCI_SecureZeroMemory(*p, 0, static_cast<unsigned>(*len), 0, 0);
    free(*p);
  }
  *p = nullptr;
  *len = 0;
}

// Replaces *dst with a copy of len bytes of src. 0 or QLC_ERR_ALLOC.
int copyIn(uint8_t** dst, int32_t* dstLen, const uint8_t* src, int len) {
  wipeAndFree(dst, dstLen);
  *dst = static_cast<uint8_t*>(malloc(len > 0 ? static_cast<size_t>(len) : 1));
  if (*dst == nullptr) {
    QLCI_ReportAllocFail();
    return QLC_ERR_ALLOC;
  }
  if (len > 0) memcpy(*dst, src, static_cast<size_t>(len));
  *dstLen = len;
  return 0;
}

bool isKcdsaId(int id) { return id >= 701 && id <= 727; }
bool isEcKcdsaId(int id) { return id >= 801 && id <= 806; }

// Loads the signer's key (and KCDSA's domain) once per operation and feeds
// the key prefix of KCDSA and EC-KCDSA into the digest before any data.
int prepareSigner(CRYPTO_CTX* ctx) {
  if (ctx->keyLoaded) return 0;
  int rc;
  if (isKcdsaId(ctx->asymId)) {
    rc = ctx->loadParams(ctx, ctx->keyRecord);
    if (rc != 0) return QLC_ERR_SIG_NO_PRIVKEY;
  }
  rc = ctx->loadPrivateKey(ctx, ctx->keyRecord, ctx->keyCopy);
  if (rc != 0) return rc;
  ctx->keyLoaded = 1;
  if (!ctx->prefixDone && (isKcdsaId(ctx->asymId) || isEcKcdsaId(ctx->asymId))) {
    const int L = QLCI_HashBlockLength(ctx->hashId);
    if (L <= 0) return QLC_ERR_SIG_UNSUPPORTED;
    uint8_t z[128];
    rc = isKcdsaId(ctx->asymId) ? QLCI_KCDSA_Prefix(ctx->keyRecord, 1, z, L)
                                : QLCI_ECKCDSA_Prefix(ctx, ctx->keyRecord, 1, z, L);
    if (rc == 0) rc = ctx->digestUpdate(ctx, z, L);
    QLCI_SecureZeroMemory(z, 0, sizeof z, 0, 0);
    if (rc != 0) return rc;
    ctx->prefixDone = 1;
  }
  return 0;
}

int prepareVerifier(CRYPTO_CTX* ctx) {
  if (ctx->keyLoaded) return 0;
  int rc;
  if (isKcdsaId(ctx->asymId)) {
    rc = ctx->loadParams(ctx, ctx->keyRecord);
    if (rc != 0) return QLC_ERR_SIG_BAD_PUBKEY;
  }
  rc = ctx->loadPublicKey(ctx, ctx->keyRecord, ctx->keyCopy);
  if (rc != 0) return rc;
  ctx->keyLoaded = 1;
  if (!ctx->prefixDone && (isKcdsaId(ctx->asymId) || isEcKcdsaId(ctx->asymId))) {
    const int L = QLCI_HashBlockLength(ctx->hashId);
    if (L <= 0) return QLC_ERR_SIG_UNSUPPORTED;
    uint8_t z[128];
    rc = isKcdsaId(ctx->asymId) ? QLCI_KCDSA_Prefix(ctx->keyRecord, 0, z, L)
                                : QLCI_ECKCDSA_Prefix(ctx, ctx->keyRecord, 0, z, L);
    if (rc == 0) rc = ctx->digestUpdate(ctx, z, L);
    QLCI_SecureZeroMemory(z, 0, sizeof z, 0, 0);
    if (rc != 0) return rc;
    ctx->prefixDone = 1;
  }
  return 0;
}

}  // namespace

int QLCI_HashBlockLength(int hashId) {
  switch (hashId) {
    case QLC_HASH_SHA1:
    case QLC_HASH_SHA224:
    case QLC_HASH_SHA256:
    case QLC_HASH_HAS160: return 64;
    case QLC_HASH_SHA384:
    case QLC_HASH_SHA512: return 128;
    default: return 0;
  }
}

// ------------------------------------------------------------ key pairs

int QLCI_GenerateKeyPair(int keyType, uint8_t* pub, int* pubLen, uint8_t* priv, int* privLen,
                         uint8_t* params, int* paramsLen) {
  (void)params;
  (void)paramsLen;
  ScopedCtx s;
  int rc = initCryptoCtx(&s.ctx);
  if (rc != 0) return rc;
  rc = QLCI_GetAsymmetricContext(s.ctx, keyType);
  if (rc != 0) return QLC_ERR_KEYPAIR_TYPE;
  if (s.ctx->generateKeyPair == nullptr) return QLC_ERR_KEYPAIR_TYPE;
  static const uint8_t kExponent[3] = {0x01, 0x00, 0x01};  // 65537, least significant first
  const bool rsa = keyType >= 511 && keyType <= 514;
  return s.ctx->generateKeyPair(s.ctx, pub, pubLen, priv, privLen, rsa ? kExponent : nullptr,
                                rsa ? 3 : 0);
}

// ------------------------------------------------------------ encryption

int QLCI_EncryptData_Asymmetric_Init(CRYPTO_CTX* ctx, int keyType) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  int rc = QLCI_GetAsymmetricContext(ctx, keyType);
  if (rc != 0) return rc;
  return QLCI_AllocKeyRecord(ctx);
}

int QLCI_DecryptData_Asymmetric_Init(CRYPTO_CTX* ctx, int keyType) {
  return QLCI_EncryptData_Asymmetric_Init(ctx, keyType);
}

int QLCI_EncryptData_Asymmetric_Update(CRYPTO_CTX* ctx, int scheme, const uint8_t* key, int keyLen,
                                       const uint8_t* in, int inLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (key == nullptr || in == nullptr || keyLen <= 0 || inLen < 0) return QLC_ERR_ASYM_ENC_NULL;
  int rc = copyIn(&ctx->dataBuf, &ctx->dataLen, in, inLen);
  if (rc == 0) rc = copyIn(&ctx->keyCopy, &ctx->keyCopyLen, key, keyLen);
  if (rc != 0) return rc;
  if (ctx->ctxClass != QLC_CLASS_ASYMMETRIC) return QLC_ERR_WRONG_CLASS;
  ctx->schemeCh = scheme;
  switch (scheme) {
    case QLC_SCHEME_RSA_OAEP:
      if (keyLen < ctx->pubKeyLen || keyLen > ctx->privKeyLen) return QLC_ERR_OAEP_KEY_RANGE;
      return 0;
    case QLC_SCHEME_RSA_PUBLIC:
      return keyLen < ctx->pubKeyLen ? QLC_ERR_ASYM_PUBKEY_SIZE : 0;
    case QLC_SCHEME_RSA_PRIVATE:
      return keyLen < ctx->privKeyLen ? QLC_ERR_ASYM_PRIVKEY_SIZE : 0;
    default:
      return QLC_ERR_ASYM_SCHEME;
  }
}

int QLCI_EncryptData_Asymmetric_Final(CRYPTO_CTX* ctx, uint8_t* out, int* outLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (out == nullptr || outLen == nullptr || ctx->dataBuf == nullptr) return QLC_ERR_ASYM_MISSING_IO;
  if (*outLen < ctx->dataLen) return QLC_ERR_ASYM_LENGTH;
  if (ctx->ctxClass != QLC_CLASS_ASYMMETRIC) return QLC_ERR_WRONG_CLASS;
  if (ctx->encrypt == nullptr) return QLC_ERR_ASYM_SCHEME;
  int rc;
  if (ctx->schemeCh == QLC_SCHEME_RSA_PRIVATE)
    rc = ctx->loadPrivateKey(ctx, ctx->keyRecord, ctx->keyCopy);
  else if (ctx->schemeCh == QLC_SCHEME_RSA_PUBLIC || ctx->schemeCh == QLC_SCHEME_RSA_OAEP)
    rc = ctx->loadPublicKey(ctx, ctx->keyRecord, ctx->keyCopy);
  else
    rc = QLC_ERR_ASYM_SCHEME;
  if (rc == 0) {
    ctx->keyLoaded = 1;
    rc = ctx->encrypt(ctx, ctx->keyRecord, out, outLen, ctx->dataBuf, ctx->dataLen);
  }
  wipeAndFree(&ctx->dataBuf, &ctx->dataLen);
  wipeAndFree(&ctx->keyCopy, &ctx->keyCopyLen);
  return rc;
}

int QLCI_EncryptData_Asymmetric(int keyType, int scheme, const uint8_t* key, int keyLen,
                                const uint8_t* in, int inLen, uint8_t* out, int* outLen,
                                int testFlag) {
  ScopedCtx s;
  int rc = initCryptoCtx(&s.ctx);
  if (rc != 0) return rc;
  s.ctx->testFlag = testFlag;
  rc = QLCI_EncryptData_Asymmetric_Init(s.ctx, keyType);
  if (rc == 0) rc = QLCI_EncryptData_Asymmetric_Update(s.ctx, scheme, key, keyLen, in, inLen);
  if (rc == 0) rc = QLCI_EncryptData_Asymmetric_Final(s.ctx, out, outLen);
  return rc;
}

int QLCI_DecryptData_Asymmetric_Update(CRYPTO_CTX* ctx, int scheme, const uint8_t* key, int keyLen,
                                       const uint8_t* in, int inLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (in == nullptr || inLen < 0) return QLC_ERR_ASYM_MISSING_IO;
  int rc = copyIn(&ctx->dataBuf, &ctx->dataLen, in, inLen);
  if (rc != 0) return rc;
  if (key == nullptr || keyLen <= 0) return QLC_ERR_ASYM_DEC_NULL_KEY;
  rc = copyIn(&ctx->keyCopy, &ctx->keyCopyLen, key, keyLen);
  if (rc != 0) return rc;
  if (ctx->ctxClass != QLC_CLASS_ASYMMETRIC) return QLC_ERR_WRONG_CLASS;
  ctx->schemeCh = scheme;
  switch (scheme) {
    case QLC_SCHEME_RSA_PRIVATE:
    case QLC_SCHEME_RSA_OAEP:
      if (keyLen < ctx->privKeyLen) return QLC_ERR_ASYM_PRIVKEY_SIZE;
      ctx->privKeyLen = keyLen;
      return 0;
    case QLC_SCHEME_RSA_PUBLIC:
      if (keyLen < ctx->pubKeyLen) return QLC_ERR_ASYM_PUBKEY_SIZE;
      ctx->pubKeyLen = keyLen;
      return 0;
    default:
      return QLC_ERR_ASYM_SCHEME;
  }
}

int QLCI_DecryptData_Asymmetric_Final(CRYPTO_CTX* ctx, uint8_t* out, int* outLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (out == nullptr || outLen == nullptr || ctx->dataBuf == nullptr) return QLC_ERR_ASYM_MISSING_IO;
  if (ctx->ctxClass != QLC_CLASS_ASYMMETRIC) return QLC_ERR_WRONG_CLASS;
  if (ctx->decrypt == nullptr) return QLC_ERR_ASYM_SCHEME;
  int rc;
  if (ctx->schemeCh == QLC_SCHEME_RSA_PRIVATE || ctx->schemeCh == QLC_SCHEME_RSA_OAEP)
    rc = ctx->loadPrivateKey(ctx, ctx->keyRecord, ctx->keyCopy);
  else if (ctx->schemeCh == QLC_SCHEME_RSA_PUBLIC)
    rc = ctx->loadPublicKey(ctx, ctx->keyRecord, ctx->keyCopy);
  else
    rc = QLC_ERR_ASYM_SCHEME;
  if (rc == 0) {
    ctx->keyLoaded = 1;
    rc = ctx->decrypt(ctx, ctx->keyRecord, out, outLen, ctx->dataBuf, ctx->dataLen);
  }
  wipeAndFree(&ctx->dataBuf, &ctx->dataLen);
  wipeAndFree(&ctx->keyCopy, &ctx->keyCopyLen);
  return rc;
}

int QLCI_DecryptData_Asymmetric(int keyType, int scheme, const uint8_t* key, int keyLen,
                                const uint8_t* in, int inLen, uint8_t* out, int* outLen,
                                int testFlag) {
  ScopedCtx s;
  int rc = initCryptoCtx(&s.ctx);
  if (rc != 0) return rc;
  s.ctx->testFlag = testFlag;
  rc = QLCI_DecryptData_Asymmetric_Init(s.ctx, keyType);
  if (rc == 0) rc = QLCI_DecryptData_Asymmetric_Update(s.ctx, scheme, key, keyLen, in, inLen);
  if (rc == 0) rc = QLCI_DecryptData_Asymmetric_Final(s.ctx, out, outLen);
  return rc;
}

// ------------------------------------------------------------ signing

int QLCI_SignedData_Init(CRYPTO_CTX* ctx, int sigId, int ch, const uint8_t* priv, int privLen,
                         const uint8_t* params, int paramsLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  ctx->schemeCh = ch;
  int rc = QLCI_GetAsymmetricContext(ctx, sigId);
  if (rc != 0) return rc;
  if (priv == nullptr || privLen <= 0) return QLC_ERR_SIG_NO_PRIVKEY;
  if (ctx->ctxClass != QLC_CLASS_ASYMMETRIC) return QLC_ERR_WRONG_CLASS;
  if (privLen < ctx->privKeyLen) return QLC_ERR_SIG_NO_PRIVKEY;
  const int hashId = QLCI_SignatureHashId(sigId);
  if (hashId == 0) return QLC_ERR_SIG_UNSUPPORTED;
  rc = QLCI_GetHashContext(ctx, hashId);
  if (rc != 0) return QLC_ERR_SIG_UNSUPPORTED;
  rc = ctx->digestInit(ctx);
  if (rc != 0) return rc;
  rc = QLCI_AllocKeyRecord(ctx);
  if (rc == 0) rc = copyIn(&ctx->keyCopy, &ctx->keyCopyLen, priv, privLen);
  if (rc == 0 && params != nullptr && paramsLen > 0)
    rc = copyIn(&ctx->paramCopy, &ctx->paramLen, params, paramsLen);
  return rc;
}

int QLCI_SignedData_Update(CRYPTO_CTX* ctx, const uint8_t* data, int len) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (data == nullptr || len < 0) return QLC_ERR_SIG_DIGEST;
  if (ctx->ctxClass != QLC_CLASS_ASYMMETRIC || ctx->digestUpdate == nullptr)
    return QLC_ERR_WRONG_CLASS;
  int rc = prepareSigner(ctx);
  if (rc != 0) return rc;
  return ctx->digestUpdate(ctx, data, len);
}

int QLCI_SignedData_Final(CRYPTO_CTX* ctx, uint8_t* out, int* outLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (outLen == nullptr) return QLC_ERR_OUTPUT_SIZE;
  if (out == nullptr) {
    *outLen = ctx->blockLen;
    return 0;
  }
  if (ctx->ctxClass != QLC_CLASS_ASYMMETRIC || ctx->sign == nullptr) return QLC_ERR_WRONG_CLASS;
  if (*outLen < ctx->blockLen) return QLC_ERR_OUTPUT_SIZE;
  int rc = prepareSigner(ctx);
  if (rc != 0) return rc;
  uint8_t digest[64];
  int digestLen = sizeof digest;
  rc = ctx->digestFinal(ctx, digest, &digestLen);
  if (rc == 0) rc = ctx->sign(ctx, ctx->keyRecord, out, outLen, digest, digestLen);
  QLCI_SecureZeroMemory(digest, 0, sizeof digest, 0, 0);
  return rc;
}

int QLCI_SignedData(int sigId, int ch, const uint8_t* priv, int privLen, const uint8_t* params,
                    int paramsLen, const uint8_t* msg, int msgLen, uint8_t* out, int* outLen,
                    int testFlag) {
  ScopedCtx s;
  int rc = initCryptoCtx(&s.ctx);
  if (rc != 0) return rc;
  s.ctx->testFlag = testFlag;
  rc = QLCI_SignedData_Init(s.ctx, sigId, ch, priv, privLen, params, paramsLen);
  if (rc == 0) rc = QLCI_SignedData_Update(s.ctx, msg, msgLen);
  if (rc == 0) rc = QLCI_SignedData_Final(s.ctx, out, outLen);
  return rc;
}

// ------------------------------------------------------------ verification

int QLCI_VerifyData_Init(CRYPTO_CTX* ctx, int sigId, int ch, const uint8_t* pub, int pubLen,
                         const uint8_t* params, int paramsLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  ctx->schemeCh = ch;
  int rc = QLCI_GetAsymmetricContext(ctx, sigId);
  if (rc != 0) return rc;
  if (pub == nullptr || pubLen <= 0) return QLC_ERR_SIG_BAD_PUBKEY;
  if (ctx->ctxClass != QLC_CLASS_ASYMMETRIC) return QLC_ERR_WRONG_CLASS;
  if (pubLen < ctx->pubKeyLen) return QLC_ERR_SIG_BAD_PUBKEY;
  const int hashId = QLCI_SignatureHashId(sigId);
  if (hashId == 0) return QLC_ERR_SIG_UNSUPPORTED;
  rc = copyIn(&ctx->keyCopy, &ctx->keyCopyLen, pub, pubLen);
  if (rc != 0) return rc;
  if (QLCI_GetHashContext(ctx, hashId) != 0) return QLC_ERR_SIG_UNSUPPORTED;
  rc = ctx->digestInit(ctx);
  if (rc != 0) return rc;
  ctx->pubKeyLen = pubLen;
  if (params != nullptr) {
    if (paramsLen < 0) return QLC_ERR_SIG_BAD_PUBKEY;
    rc = copyIn(&ctx->paramCopy, &ctx->paramLen, params, paramsLen);
    if (rc != 0) return rc;
  }
  return QLCI_AllocKeyRecord(ctx);
}

int QLCI_VerifyData_Update(CRYPTO_CTX* ctx, const uint8_t* data, int len) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (data == nullptr || len < 0) return QLC_ERR_SIG_DIGEST;
  if (ctx->ctxClass != QLC_CLASS_ASYMMETRIC || ctx->digestUpdate == nullptr)
    return QLC_ERR_WRONG_CLASS;
  // After a Final the message is complete; more data would not enter it.
  if (ctx->msgDigestLen > 0) return QLC_ERR_SIG_DIGEST;
  int rc = prepareVerifier(ctx);
  if (rc != 0) return rc;
  return ctx->digestUpdate(ctx, data, len);
}

int QLCI_VerifyData_Final(CRYPTO_CTX* ctx, const uint8_t* sig, int sigLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (ctx->ctxClass != QLC_CLASS_ASYMMETRIC || ctx->verify == nullptr) return QLC_ERR_WRONG_CLASS;
  if (sig == nullptr || sigLen <= 0) return QLC_ERR_SIG_NO_SIGNATURE;
  int rc = prepareVerifier(ctx);
  if (rc != 0) return rc;
  if (ctx->msgDigestLen <= 0) {
    int digestLen = static_cast<int>(sizeof ctx->msgDigest);
    rc = ctx->digestFinal(ctx, ctx->msgDigest, &digestLen);
    if (rc != 0) return rc;
    if (digestLen <= 0 || digestLen > static_cast<int>(sizeof ctx->msgDigest))
      return QLC_ERR_SIG_DIGEST;
    ctx->msgDigestLen = digestLen;
  }
  return ctx->verify(ctx, ctx->keyRecord, ctx->msgDigest, ctx->msgDigestLen, sig, sigLen);
}

int QLCI_VerifyData(int sigId, int ch, const uint8_t* pub, int pubLen, const uint8_t* params,
                    int paramsLen, const uint8_t* msg, int msgLen, const uint8_t* sig, int sigLen,
                    int testFlag) {
  ScopedCtx s;
  int rc = initCryptoCtx(&s.ctx);
  if (rc != 0) return rc;
  s.ctx->testFlag = testFlag;
  rc = QLCI_VerifyData_Init(s.ctx, sigId, ch, pub, pubLen, params, paramsLen);
  if (rc == 0) rc = QLCI_VerifyData_Update(s.ctx, msg, msgLen);
  if (rc == 0) rc = QLCI_VerifyData_Final(s.ctx, sig, sigLen);
  return rc;
}

// ------------------------------------------------------------ EC key services

int QLCI_VerifyECCPubKey_Init(CRYPTO_CTX* ctx, int sigId, int ch, const uint8_t* pub, int pubLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  ctx->schemeCh = ch;
  int rc = QLCI_GetAsymmetricContext(ctx, sigId);
  if (rc != 0) return rc;
  if (pub == nullptr || pubLen <= 0) return QLC_ERR_SIG_BAD_PUBKEY;
  if (ctx->ctxClass != QLC_CLASS_ASYMMETRIC) return QLC_ERR_WRONG_CLASS;
  if (!((sigId >= 731 && sigId <= 736) || isEcKcdsaId(sigId))) return QLC_ERR_SIG_UNSUPPORTED;
  rc = copyIn(&ctx->keyCopy, &ctx->keyCopyLen, pub, pubLen);
  if (rc != 0) return rc;
  if (QLCI_GetHashContext(ctx, QLCI_SignatureHashId(sigId)) != 0) return QLC_ERR_SIG_UNSUPPORTED;
  ctx->pubKeyLen = pubLen;
  return QLCI_AllocKeyRecord(ctx);
}

int QLCI_VerifyECCPubKey_Final(CRYPTO_CTX* ctx) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (ctx->loadPublicKey == nullptr || ctx->pubKeyCheck == nullptr) return QLC_ERR_SIG_CHARACTER;
  int rc = ctx->loadPublicKey(ctx, ctx->keyRecord, ctx->keyCopy);
  // A key the loader refuses (form, curve, range) is an invalid key here.
  if (rc != 0 && rc != QLC_ERR_SIG_CHARACTER) rc = QLC_ERR_EC_PUBKEY_INVALID;
  if (rc == 0) rc = ctx->pubKeyCheck(ctx, ctx->keyRecord);
  wipeAndFree(&ctx->keyCopy, &ctx->keyCopyLen);
  return rc;
}

int QLCI_VerifyECCPubKey(int sigId, int ch, const uint8_t* pub, int pubLen, int testFlag) {
  ScopedCtx s;
  int rc = initCryptoCtx(&s.ctx);
  if (rc != 0) return rc;
  s.ctx->testFlag = testFlag;
  rc = QLCI_VerifyECCPubKey_Init(s.ctx, sigId, ch, pub, pubLen);
  if (rc == 0) rc = QLCI_VerifyECCPubKey_Final(s.ctx);
  return rc;
}

int QLCI_Compressed2Uncompressed_ECCPubKey(int keyType, int form, const uint8_t* x, int xLen,
                                           uint8_t* out, int* outLen) {
  ScopedCtx s;
  int rc = initCryptoCtx(&s.ctx);
  if (rc != 0) return rc;
  rc = QLCI_GetAsymmetricContext(s.ctx, keyType);
  if (rc != 0) return QLC_ERR_KEYPAIR_TYPE;
  if (s.ctx->decompress == nullptr) return QLC_ERR_KEYPAIR_TYPE;
  return s.ctx->decompress(s.ctx, form, x, xLen, out, outLen);
}

// ------------------------------------------------------------ key agreement

int QLCI_KeyAgreement(int algId, int ch, const uint8_t* priv, int privLen, const uint8_t* peerPub,
                      int peerPubLen, uint8_t* out, int* outLen) {
  ScopedCtx s;
  int rc = initCryptoCtx(&s.ctx);
  if (rc != 0) return rc;
  s.ctx->agreeCh = ch;
  rc = QLCI_GetKeyAgreementContext(s.ctx, algId);
  if (rc != 0) return rc;
  if (priv == nullptr || privLen <= 0 || peerPub == nullptr || peerPubLen <= 0)
    return QLC_ERR_KA_FAILED;
  rc = QLCI_AllocKeyRecord(s.ctx);
  if (rc != 0) return rc;
  rc = copyIn(&s.ctx->keyCopy, &s.ctx->keyCopyLen, priv, privLen);
  if (rc != 0) return rc;
  s.ctx->privKeyLen = privLen;
  s.ctx->pubKeyLen = peerPubLen;
  rc = s.ctx->loadPrivateKey(s.ctx, s.ctx->keyRecord, s.ctx->keyCopy);
  if (rc != 0) return rc;
  // The peer's key goes through the same copy, so the loader sees its length.
  rc = copyIn(&s.ctx->keyCopy, &s.ctx->keyCopyLen, peerPub, peerPubLen);
  if (rc != 0) return rc;
  rc = s.ctx->loadPublicKey(s.ctx, s.ctx->keyRecord, s.ctx->keyCopy);
  if (rc != 0) return rc;
  return s.ctx->keyAgreement(s.ctx, s.ctx->keyRecord, out, outLen);
}
