// RSA behind the context slots: key-pair generation into DER, key loading,
// the PKCS#1 v1.5 and OAEP encryption operations, and PKCS#1 v1.5 and PSS
// signatures over a digest. Every operation checks the capacity it writes
// into against the loaded key's modulus length, and destroys the loaded key
// before it returns.
#include <stdlib.h>
#include <string.h>

#include "ASN1/CoreKeyCodec.h"
#include "Crypto/HashContext.h"
#include "Crypto/RSA.h"
#include "QLCrypto/AsymmetricContext.h"
#include "common/QLCIMemory.h"

namespace {

RSA_KEY* rsaKey(uint8_t* record) { return reinterpret_cast<RSA_KEY*>(record); }

// The DER DigestInfo prefixes of PKCS#1 v1.5 signatures (RFC 3447, 9.2).
struct DigestInfoPrefix {
  int hashId;
  int length;
  uint8_t bytes[19];
};
constexpr DigestInfoPrefix kPrefixes[] = {
    {QLC_HASH_MD5, 18, {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d,
                        0x02, 0x05, 0x05, 0x00, 0x04, 0x10}},
    {QLC_HASH_SHA1, 15, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05,
                         0x00, 0x04, 0x14}},
    {QLC_HASH_SHA256, 19, {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
                           0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20}},
    {QLC_HASH_SHA384, 19, {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
                           0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30}},
    {QLC_HASH_SHA512, 19, {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
                           0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40}},
};

const DigestInfoPrefix* prefixOf(int hashId) {
  for (const auto& p : kPrefixes)
    if (p.hashId == hashId) return &p;
  return nullptr;
}

bool signableHash(int hashId) {
  return hashId == QLC_HASH_MD5 || hashId == QLC_HASH_SHA1 || hashId == QLC_HASH_SHA256 ||
         hashId == QLC_HASH_SHA384 || hashId == QLC_HASH_SHA512 || hashId == QLC_HASH_SHA224;
}

// Heap bytes wiped on release.
struct Wiped {
  uint8_t* p = nullptr;
  size_t n = 0;
  explicit Wiped(size_t len) : p(static_cast<uint8_t*>(calloc(1, len ? len : 1))), n(len) {
    if (p == nullptr) QLCI_ReportAllocFail();
  }
  ~Wiped() {
    if (p != nullptr) {
      QLCI_SecureZeroMemory(p, 0, static_cast<unsigned>(n), 0, 0);
      free(p);
    }
  }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
};

// Destroys the loaded key whatever the outcome.
struct KeyGuard {
  CRYPTO_CTX* ctx;
  uint8_t* record;
  ~KeyGuard() {
    QLCI_RSA_KeyDestroy(rsaKey(record));
    ctx->keyLoaded = 0;
  }
};

int takeTestFlag(CRYPTO_CTX* ctx) {
  const int t = ctx->testFlag;
  ctx->testFlag = 0;
  return t;
}

}  // namespace

int QLCI_GenerateKeyPairRSA(CRYPTO_CTX* ctx, uint8_t* pub, int* pubLen, uint8_t* priv, int* privLen,
                            const uint8_t* exponent, int exponentCount) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (pub == nullptr || pubLen == nullptr || priv == nullptr || privLen == nullptr)
    return QLC_ERR_ASYM_MISSING_IO;
  uint32_t e = 0;
  for (int i = exponentCount - 1; i >= 0 && exponent != nullptr; --i) e = (e << 8) | exponent[i];
  auto* key = static_cast<RSA_KEY*>(calloc(1, sizeof(RSA_KEY)));
  if (key == nullptr) {
    QLCI_ReportAllocFail();
    return QLC_ERR_ALLOC;
  }
  int rc = QLCI_GenerateKeyExp_RSA(key, ctx->modBits, e);
  if (rc != 0) {
    rc = QLC_ERR_KEYPAIR_TYPE;
  } else {
    const int pubSize = QLCI_ASN1_GetRSAPublicKeyBytes(key);
    const int privSize = QLCI_ASN1_GetRSAPrivateKeyBytes(key);
    if (pubSize <= 0 || privSize <= 0) {
      rc = QLC_ERR_KEYPAIR_TYPE;
    } else if (pubSize > *pubLen) {
      rc = QLC_ERR_ASYM_PUBKEY_SIZE;
    } else if (privSize > *privLen) {
      rc = QLC_ERR_ASYM_PRIVKEY_SIZE;
    } else if (QLCI_ASN1_PutRSAPublicKey(key, pub) != pubSize ||
               QLCI_ASN1_PutRSAPrivateKey(key, priv) != privSize) {
      QLCI_SecureZeroMemory(priv, 0, static_cast<unsigned>(privSize), 0, 0);
      rc = QLC_ERR_KEYPAIR_TYPE;
    } else {
      *pubLen = pubSize;
      *privLen = privSize;
    }
  }
  QLCI_RSA_KeyDestroy(key);
  QLCI_SecureZeroMemory(key, 0, sizeof(RSA_KEY), 0, 0);
  free(key);
  return rc;
}

int QLCI_GetPublicKeyRSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, const uint8_t* der) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (keyRecord == nullptr) return QLC_ERR_RSA_PUBKEY_READ;
  if (QLCI_ASN1_GetRSAPublicKey(rsaKey(keyRecord), der, ctx->keyCopyLen) != 0)
    return QLC_ERR_RSA_PUBKEY_READ;
  return 0;
}

int QLCI_GetPrivateKeyRSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, const uint8_t* der) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (keyRecord == nullptr) return QLC_ERR_ASYM_PRIVKEY;
  if (QLCI_ASN1_GetRSAPrivateKey(rsaKey(keyRecord), der, ctx->keyCopyLen) != 0)
    return QLC_ERR_ASYM_PRIVKEY;
  return 0;
}

int QLCI_EncryptRSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLen,
                    const uint8_t* in, int inLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  KeyGuard guard{ctx, keyRecord};
  const int test = takeTestFlag(ctx);
  const RSA_KEY* key = rsaKey(keyRecord);
  const int k = QLCI_RSA_ModulusBytes(key);
  if (out == nullptr || outLen == nullptr || *outLen < k) return QLC_ERR_OUTPUT_SIZE;
  int n;
  switch (ctx->schemeCh) {
    case QLC_SCHEME_RSA_OAEP: n = QLCI_EncryptPublicExp_RSA_OAEP(key, out, in, inLen, test); break;
    case QLC_SCHEME_RSA_PUBLIC: n = QLCI_EncryptPublicExp_RSA(key, out, in, inLen, test); break;
    case QLC_SCHEME_RSA_PRIVATE: n = QLCI_EncryptPrivateExp_RSA(key, out, in, inLen); break;
    default: return QLC_ERR_ASYM_SCHEME;
  }
  if (n < 0) return QLC_ERR_OUTPUT_SIZE;
  *outLen = n;
  return 0;
}

int QLCI_DecryptRSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLen,
                    const uint8_t* in, int inLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  KeyGuard guard{ctx, keyRecord};
  const RSA_KEY* key = rsaKey(keyRecord);
  const int k = QLCI_RSA_ModulusBytes(key);
  if (out == nullptr || outLen == nullptr || k <= 0) return QLC_ERR_OUTPUT_SIZE;
  // Every padding failure, whatever its kind, leaves by the one return
  // below; the plaintext goes through a buffer of the modulus length so the
  // caller's buffer receives only a whole, checked message.
  Wiped plain(static_cast<size_t>(k));
  if (plain.p == nullptr) return QLC_ERR_ALLOC;
  int n;
  switch (ctx->schemeCh) {
    case QLC_SCHEME_RSA_OAEP: n = QLCI_DecryptPrivateExp_RSA_OAEP(key, plain.p, in, inLen); break;
    case QLC_SCHEME_RSA_PUBLIC: n = QLCI_DecryptPublicExp_RSA(key, plain.p, in, inLen); break;
    case QLC_SCHEME_RSA_PRIVATE: n = QLCI_DecryptPrivateExp_RSA(key, plain.p, in, inLen); break;
    default: return QLC_ERR_ASYM_SCHEME;
  }
  if (n < 0) return QLC_ERR_OUTPUT_SIZE;
  if (n > *outLen) return QLC_ERR_OUTPUT_SIZE;
  if (n > 0) memcpy(out, plain.p, static_cast<size_t>(n));
  *outLen = n;
  return 0;
}

int QLCI_SignRSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLen,
                 const uint8_t* digest, int digestLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  KeyGuard guard{ctx, keyRecord};
  const int test = takeTestFlag(ctx);
  if (!signableHash(ctx->hashId)) return QLC_ERR_SIG_UNSUPPORTED;
  if (digest == nullptr || digestLen != QLCI_HashDigestLength(ctx->hashId)) return QLC_ERR_SIG_DIGEST;
  const RSA_KEY* key = rsaKey(keyRecord);
  const int k = QLCI_RSA_ModulusBytes(key);
  if (out == nullptr || outLen == nullptr || *outLen < k) return QLC_ERR_OUTPUT_SIZE;
  int n;
  if (ctx->schemeCh == QLC_SCHEME_RSA_PSS) {
    n = QLCI_EncryptPrivateExp_RSA_PSS(key, out, digest, digestLen, test, ctx->hashId);
  } else if (ctx->schemeCh == QLC_SCHEME_RSA_PRIVATE) {
    const DigestInfoPrefix* prefix = prefixOf(ctx->hashId);
    if (prefix == nullptr) return QLC_ERR_HASH_UNKNOWN;
    uint8_t info[19 + 64];
    memcpy(info, prefix->bytes, static_cast<size_t>(prefix->length));
    memcpy(info + prefix->length, digest, static_cast<size_t>(digestLen));
    n = QLCI_EncryptPrivateExp_RSA(key, out, info, prefix->length + digestLen);
    QLCI_SecureZeroMemory(info, 0, sizeof info, 0, 0);
  } else {
    return QLC_ERR_SIG_CHARACTER;
  }
  if (n < 0) return QLC_ERR_OUTPUT_SIZE;
  *outLen = n;
  return 0;
}

int QLCI_VerifyRSA(CRYPTO_CTX* ctx, uint8_t* keyRecord, const uint8_t* digest, int digestLen,
                   const uint8_t* sig, int sigLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  KeyGuard guard{ctx, keyRecord};
  if (!signableHash(ctx->hashId)) return QLC_ERR_SIG_UNSUPPORTED;
  if (digest == nullptr || digestLen != QLCI_HashDigestLength(ctx->hashId)) return QLC_ERR_SIG_DIGEST;
  const RSA_KEY* key = rsaKey(keyRecord);
  if (ctx->schemeCh == QLC_SCHEME_RSA_PSS)
    return QLCI_DecryptPublicExp_RSA_PSS(key, digest, sig, sigLen, ctx->hashId);
  if (ctx->schemeCh != QLC_SCHEME_RSA_PUBLIC) return QLC_ERR_SIG_CHARACTER;
  const DigestInfoPrefix* prefix = prefixOf(ctx->hashId);
  if (prefix == nullptr) return QLC_ERR_HASH_UNKNOWN;
  const int k = QLCI_RSA_ModulusBytes(key);
  if (sig == nullptr || sigLen != k) return QLC_ERR_SIG_INVALID;
  Wiped block(static_cast<size_t>(k));
  if (block.p == nullptr) return QLC_ERR_ALLOC;
  const int n = QLCI_DecryptPublicExp_RSA(key, block.p, sig, sigLen);
  // The whole DigestInfo must match, and nothing may follow it.
  if (n != prefix->length + digestLen) return QLC_ERR_SIG_INVALID;
  if (memcmp(block.p, prefix->bytes, static_cast<size_t>(prefix->length)) != 0 ||
      memcmp(block.p + prefix->length, digest, static_cast<size_t>(digestLen)) != 0)
    return QLC_ERR_SIG_INVALID;
  return 0;
}
