// Selectors of the asymmetric and key-agreement contexts, and the helpers
// the bindings share.
#include "QLCrypto/AsymmetricContext.h"

#include <stdlib.h>

#include "ASN1/CoreKeyCodec.h"
#include "Crypto/HashContext.h"
#include "Crypto/KCDSA.h"
#include "Crypto/RSA.h"
#include "common/QLCIMemory.h"

namespace {

// Sizes of an RSA context: minimum DER lengths of the public and private
// key, modulus bits. The output size is the modulus length.
struct RsaRow {
  int lo, hi;  // id range
  int minPub, minPriv, bits;
};
// RSA-4096 private keys are about 2,350 bytes of DER (never 2,400), so the
// minimum for that size sits below the shortest key a generator writes.
constexpr RsaRow kRsaRows[] = {
    {511, 511, 128, 590, 1024},  {512, 512, 250, 1100, 2048},  {513, 513, 384, 1760, 3072},
    {514, 514, 512, 2300, 4096}, {611, 616, 128, 590, 1024},  {621, 626, 250, 1100, 2048},
    {631, 636, 396, 1760, 3072}, {641, 646, 512, 2300, 4096},
};

bool inRange(int id, int lo, int hi) { return id >= lo && id <= hi; }

}  // namespace

bool QLCI_RSASupportedLength(int k) { return k == 128 || k == 256 || k == 384 || k == 512; }

int QLCI_SignatureHashId(int sigId) {
  const int family = sigId / 10;
  const bool known = inRange(sigId, 601, 606) || inRange(sigId, 611, 616) ||
                     inRange(sigId, 621, 626) || inRange(sigId, 631, 636) ||
                     inRange(sigId, 641, 646) || inRange(sigId, 701, 707) ||
                     inRange(sigId, 711, 717) || inRange(sigId, 721, 727) ||
                     inRange(sigId, 731, 736) || inRange(sigId, 801, 806);
  if (!known) return 0;
  (void)family;
  switch (sigId % 10) {
    case QLC_SIG_HASH_MD5: return QLC_HASH_MD5;
    case QLC_SIG_HASH_SHA1: return QLC_HASH_SHA1;
    case QLC_SIG_HASH_SHA224: return QLC_HASH_SHA224;
    case QLC_SIG_HASH_SHA256: return QLC_HASH_SHA256;
    case QLC_SIG_HASH_SHA384: return QLC_HASH_SHA384;
    case QLC_SIG_HASH_SHA512: return QLC_HASH_SHA512;
    case QLC_SIG_HASH_HAS160: return QLC_HASH_HAS160;
    default: return 0;
  }
}

int QLCI_ECSignatureBufferSize(int ch) {
  // Raw r || s of the curve's order length, twice, with room to spare.
  static const int kSizes[] = {49, 56, 56, 72, 52, 66, 0, 52, 66, 0, 53, 96};
  if (ch < QLC_CURVE_P160 || ch > QLC_CURVE_P384) return 0;
  return kSizes[ch - QLC_CURVE_P160];
}

int QLCI_AllocKeyRecord(CRYPTO_CTX* ctx) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (ctx->keyRecord != nullptr) return 0;
  if (ctx->keyRecordLen <= 0) ctx->keyRecordLen = QLCI_KEY_RECORD_SIZE;
  ctx->keyRecord = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(ctx->keyRecordLen)));
  if (ctx->keyRecord == nullptr) {
    QLCI_ReportAllocFail();
    return QLC_ERR_ALLOC;
  }
  return 0;
}

int QLCI_GetRSAContext(CRYPTO_CTX* ctx, int id) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  ctx->keyLen = 0;
  const RsaRow* row = nullptr;
  for (const auto& r : kRsaRows)
    if (inRange(id, r.lo, r.hi)) row = &r;
  if (row == nullptr) return QLC_ERR_ASYM_KEY_TYPE;
  ctx->pubKeyLen = row->minPub;
  ctx->privKeyLen = row->minPriv;
  ctx->modBits = row->bits;
  ctx->blockLen = row->bits / 8;
  ctx->keyRecordLen = static_cast<int32_t>(sizeof(RSA_KEY));
  ctx->generateKeyPair = QLCI_GenerateKeyPairRSA;
  ctx->loadPublicKey = QLCI_GetPublicKeyRSA;
  ctx->loadPrivateKey = QLCI_GetPrivateKeyRSA;
  ctx->encrypt = QLCI_EncryptRSA;
  ctx->decrypt = QLCI_DecryptRSA;
  ctx->sign = QLCI_SignRSA;
  ctx->verify = QLCI_VerifyRSA;
  return 0;
}

int QLCI_GetKCDSAContext(CRYPTO_CTX* ctx, int id) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  ctx->keyLen = 0;
  int bits;
  if (id == 531 || id == 707 || inRange(id, 711, 717)) {
    bits = 1024;
  } else if (id == 532 || id == 533 || inRange(id, 721, 727)) {
    bits = 2048;
  } else {
    return QLC_ERR_SIG_UNSUPPORTED;
  }
  // KCDSA keys are judged by their decoding (and p by its length), not by a
  // minimum DER length: a valid y or x may be some bytes shorter than its
  // modulus (one 1024-bit y in about 300 makes a bare INTEGER of 129 bytes).
  ctx->pubKeyLen = 1;
  ctx->privKeyLen = 1;
  ctx->modBits = bits;
  // What QLC_Sign answers (128 or 256): above the largest DER signature
  // (92 bytes for a 160-bit q with SHA-512), so a signer never overruns it.
  ctx->blockLen = bits / 8;
  ctx->digestLen = (id >= 531 && id <= 533) ? 20 : QLCI_HashDigestLength(QLCI_SignatureHashId(id));
  ctx->keyRecordLen = static_cast<int32_t>(sizeof(KCDSA_KEY));
  ctx->loadPublicKey = QLCI_GetPublicKeyKCDSA;
  ctx->loadPrivateKey = QLCI_GetPrivateKeyKCDSA;
  ctx->loadParams = QLCI_GetParameterKCDSA;
  ctx->sign = QLCI_SignKCDSA;
  ctx->verify = QLCI_VerifyKCDSA;
  return 0;
}

int QLCI_GetECDSAContext(CRYPTO_CTX* ctx, int id) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  ctx->keyLen = 0;
  return QLCI_BindECDSA(ctx, id);
}

int QLCI_GetECKCDSAContext(CRYPTO_CTX* ctx, int id) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  ctx->keyLen = 0;
  return QLCI_BindECKCDSA(ctx, id);
}

int QLCI_GetAsymmetricContext(CRYPTO_CTX* ctx, int id) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  ctx->ctxClass = QLC_CLASS_ASYMMETRIC;
  ctx->asymId = id;
  if (inRange(id, 510, 514) || inRange(id, 601, 606) || inRange(id, 611, 646))
    return QLCI_GetRSAContext(ctx, id);
  if (inRange(id, 530, 533) || inRange(id, 701, 707) || inRange(id, 711, 717) ||
      inRange(id, 721, 727))
    return QLCI_GetKCDSAContext(ctx, id);
  if (inRange(id, 540, 544) || id == 546 || id == 551 || id == 552 || id == 561 || id == 562 ||
      id == 564 || inRange(id, 731, 736))
    return QLCI_GetECDSAContext(ctx, id);
  if (inRange(id, 570, 576) || id == 578 || id == 579 || id == 581 || id == 583 ||
      inRange(id, 801, 806))
    return QLCI_GetECKCDSAContext(ctx, id);
  return QLC_ERR_SIG_UNSUPPORTED;
}

int QLCI_GetKeyAgreementContext(CRYPTO_CTX* ctx, int id) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (id != QLC_KA_ECDH) return QLC_ERR_ASYM_KEY_TYPE;
  return QLCI_GetECDHContext(ctx);
}

int QLCI_GetECDHContext(CRYPTO_CTX* ctx) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  ctx->ctxClass = QLC_CLASS_AGREEMENT;
  ctx->keyLen = 0;
  return QLCI_BindECDH(ctx);
}

namespace {

// Content bytes of the index-th INTEGER (0-based) of a DER SEQUENCE,
// without leading zero bytes; 0 when the input does not parse that far.
int integerLength(const uint8_t* der, int len, int index) {
  if (der == nullptr || len <= 0) return 0;
  ASN1_SEQ_CTX c = {};
  c.p = der;
  c.max = der + len;
  long l = len;
  if (QLCI_asn1_GetSequence(&c, &l) != 1) return 0;
  ASN1_STRING* s = nullptr;
  int result = 0;
  for (int i = 0; i <= index; ++i) {
    if (QLCI_ASN1_GetINTEGER(&s, &c, c.slen) != 0) {
      result = -1;
      break;
    }
  }
  if (result == 0 && s != nullptr) {
    int n = s->length;
    const uint8_t* p = s->data;
    while (n > 0 && *p == 0) {
      ++p;
      --n;
    }
    result = n;
  }
  QLCI_ASN1_STRING_free(s);
  return result < 0 ? 0 : result;
}

}  // namespace

int GetRSAKeyLength(int kind, const uint8_t* der, int len) {
  if (kind == QLC_SCHEME_RSA_PRIVATE) return integerLength(der, len, 1);
  if (kind == QLC_SCHEME_RSA_PUBLIC) return integerLength(der, len, 0);
  return 0;
}

int GetKCDSAKeyLength(const uint8_t* der, int len) { return integerLength(der, len, 0); }
