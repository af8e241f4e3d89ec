#include "QLCrypto/SymmetricStream.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "Crypto/AES.h"
#include "QLCrypto/SymmetricContext.h"
#include "common/QLCIMemory.h"

namespace {

constexpr int kMaxKeyLength = 32;
constexpr int kMaxIvLength = 32;

bool isPadId(int padType) { return padType >= QLC_PAD_NONE && padType <= QLC_PAD_FF; }

// Checks the padding that ends len bytes at buf against block length n and
// gives the length without it, or -1. PKCS forms (tls false): the last byte
// c is 1..n and the last c bytes all equal c. TLS form: the last byte c is
// minLast..n-1 and the c bytes before it equal c too (c + 1 bytes go). Every
// byte the padding may span is looked at whatever the data, so the time
// taken tells nothing about where a check failed.
int strippedLength(const uint8_t* buf, int len, int n, bool tls, int minLast) {
  if (buf == nullptr || len <= 0 || n <= 0) return -1;
  const int c = buf[len - 1];
  const int maxC = tls ? n - 1 : n;
  const int drop = tls ? c + 1 : c;
  if (c < minLast || c > maxC || drop > len) return -1;
  unsigned diff = 0;
  for (int i = len - drop; i < len; ++i) diff |= static_cast<unsigned>(buf[i] ^ c);
  return diff == 0 ? len - drop : -1;
}

int stripPadding(uint8_t* buf, int* length, int block, bool tls, int minLast) {
  if (length == nullptr) return -1;
  const int len = strippedLength(buf, *length, block, tls, minLast);
  if (len < 0) return -1;
  *length = len;
  return 0;
}

// Scratch area for the key installation; on the stack so that it cannot fail
// to allocate, and wiped on every path. Key preparation writes only its
// first QLCI_SYM_KEY_SPAN bytes, so only those are cleared before and after.
struct Scratch {
  alignas(16) uint8_t bytes[QLCI_SCRATCH_SIZE];
  Scratch() { memset(bytes, 0, QLCI_SYM_KEY_SPAN); }
  ~Scratch() { QLCI_SecureZeroMemory(bytes, 0, QLCI_SYM_KEY_SPAN, 0, 0); }
};

int initCommon(CRYPTO_CTX* ctx, int cipherId, int mode, int padType, const uint8_t* key,
               int keyLength, const uint8_t* iv, int ivLength, bool decrypt) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  ctx->padType = padType;
  if (ctx->keyRecord == nullptr) {
    // A cipher reads and writes only the first QLCI_SYM_KEY_SPAN bytes of the
    // record, so only they are cleared: zeroing all 41002 bytes on every
    // one-shot call would cost more than encrypting a few kilobytes.
    ctx->keyRecord = static_cast<uint8_t*>(malloc(QLCI_KEY_RECORD_SIZE));
    if (ctx->keyRecord == nullptr) {
      QLCI_ReportAllocFail();
      return QLC_ERR_ALLOC;
    }
    memset(ctx->keyRecord, 0, QLCI_SYM_KEY_SPAN);
  }
  Scratch scratch;
  int rc = QLCI_GetSymmetricContext(ctx, cipherId, mode);
  if (rc != 0) return rc;
  if (key == nullptr) return QLC_ERR_SYM_NULL_KEY;
  if (keyLength > kMaxKeyLength || keyLength < ctx->keyLen) return QLC_ERR_SYM_KEY_LEN;
  rc = ctx->generateKey(ctx, scratch.bytes, key, keyLength);
  if (rc != 0 && !decrypt) return rc;
  rc = ctx->getKey(ctx, ctx->keyRecord, scratch.bytes);
  if (rc != 0) return rc;
  if (ctx->ivLen != 0) {
    // A shorter IV than the mode's would be read past its end, in either
    // direction.
    if (iv == nullptr || ivLength > kMaxIvLength || ivLength < ctx->ivLen) return QLC_ERR_SYM_IV_LEN;
    memcpy(ctx->iv, iv, static_cast<size_t>(ctx->ivLen));
  }
  if (cipherId == QLC_CIPHER_AES128 || cipherId == QLC_CIPHER_AES256) {
    // The expansion runs on the first block call, with the cipher's own key
    // length (a longer caller key contributes its first keyLen bytes).
    reinterpret_cast<QLCI_AES_KEY*>(ctx->keyRecord)->pendingKeyLen = ctx->keyLen;
  }
  ctx->feedbackPos = 0;
  ctx->dataBuf = ctx->partialStore;
  ctx->dataLen = 0;
  return 0;
}

bool isSymmetric(const CRYPTO_CTX* ctx) {
  return ctx->ctxClass == QLC_CLASS_SYMMETRIC && ctx->dataBuf != nullptr &&
         ctx->encrypt != nullptr && ctx->decrypt != nullptr;
}

}  // namespace

int QLCI_EncryptData_Init(CRYPTO_CTX* ctx, int cipherId, int mode, int padType, const uint8_t* key,
                          int keyLength, const uint8_t* iv, int ivLength) {
  return initCommon(ctx, cipherId, mode, padType, key, keyLength, iv, ivLength, false);
}

int QLCI_DecryptData_Init(CRYPTO_CTX* ctx, int cipherId, int mode, int padType, const uint8_t* key,
                          int keyLength, const uint8_t* iv, int ivLength) {
  return initCommon(ctx, cipherId, mode, padType, key, keyLength, iv, ivLength, true);
}

namespace {

// Runs whole blocks through the context's function and keeps the rest in
// dataBuf. Decryption (holdLast) always keeps the last block, even a whole
// one, because the final step must see it to check the padding.
int updateCommon(CRYPTO_CTX* ctx, const uint8_t* in, int length, uint8_t* out, int* written,
                 bool holdLast) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (written == nullptr) return QLC_ERR_OUTPUT_SIZE;
  *written = 0;
  if (!isSymmetric(ctx)) return QLC_ERR_WRONG_CLASS;
  if (length < 0) return QLC_ERR_BAD_LENGTH;
  if (length == 0) return 0;
  if (in == nullptr) return QLC_ERR_MISSING_INPUT;
  if (out == nullptr) return QLC_ERR_OUTPUT_SIZE;
  const auto blocks = holdLast ? ctx->decrypt : ctx->encrypt;
  const int n = ctx->blockLen;
  int done = 0;
  if (ctx->dataLen > 0) {
    int need = n - ctx->dataLen;
    if (length < need || (holdLast && length == need)) {
      memcpy(ctx->dataBuf + ctx->dataLen, in, static_cast<size_t>(length));
      ctx->dataLen += length;
      return 0;
    }
    memcpy(ctx->dataBuf + ctx->dataLen, in, static_cast<size_t>(need));
    int w = 0;
    blocks(ctx, ctx->keyRecord, out, &w, ctx->dataBuf, n);
    QLCI_SecureZeroMemory(ctx->dataBuf, 0, static_cast<unsigned>(n), 0, 0);
    ctx->dataLen = 0;
    done = n;
    in += need;
    length -= need;
  }
  int keep = length % n;
  if (holdLast && keep == 0) keep = n;
  int bulk = length - keep;
  if (bulk > 0) {
    int w = 0;
    blocks(ctx, ctx->keyRecord, out + done, &w, in, bulk);
    done += bulk;
  }
  if (keep > 0) {
    memcpy(ctx->dataBuf, in + bulk, static_cast<size_t>(keep));
    ctx->dataLen = keep;
  }
  *written = done;
  return 0;
}

}  // namespace

int QLCI_EncryptData_Update(CRYPTO_CTX* ctx, const uint8_t* in, int length, uint8_t* out,
                            int* written) {
  return updateCommon(ctx, in, length, out, written, false);
}

int QLCI_EncryptData_Final(CRYPTO_CTX* ctx, uint8_t* out, int* written) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (written == nullptr) return QLC_ERR_OUTPUT_SIZE;
  *written = 0;
  ctx->isFinal = 1;
  if (!isSymmetric(ctx)) return QLC_ERR_WRONG_CLASS;
  if (!isPadId(ctx->padType)) return QLC_ERR_SYM_PAD_ID;
  const int n = ctx->blockLen;
  const int b = ctx->dataLen;
  if (ctx->padType == QLC_PAD_NONE) {
    if (b == 0) return 0;
    return QLC_ERR_SYM_NOT_BLOCKS;
  }
  if (out == nullptr) return QLC_ERR_OUTPUT_SIZE;
  uint8_t pad = 0;
  switch (ctx->padType) {
    case QLC_PAD_ZERO: pad = 0x00; break;
    case QLC_PAD_PKCS5:
    case QLC_PAD_PKCS7:
    case QLC_PAD_PKCS: pad = static_cast<uint8_t>(n - b); break;
    // TLS style: the pad value k is followed by k more bytes of k, counted
    // over the cipher's block length in every mode.
    case QLC_PAD_TLS: pad = static_cast<uint8_t>((n - (b + 1) % n) % n); break;
    case QLC_PAD_55: pad = 0x55; break;
    case QLC_PAD_FF: pad = 0xFF; break;
  }
  memset(ctx->dataBuf + b, pad, static_cast<size_t>(n - b));
  int w = 0;
  ctx->encrypt(ctx, ctx->keyRecord, out, &w, ctx->dataBuf, n);
  QLCI_SecureZeroMemory(ctx->dataBuf, 0, QLCI_PARTIAL_SIZE, 0, 0);
  ctx->dataLen = 0;
  *written = n;
  return 0;
}

int QLCI_DecryptData_Update(CRYPTO_CTX* ctx, const uint8_t* in, int length, uint8_t* out,
                            int* written) {
  return updateCommon(ctx, in, length, out, written, true);
}

int QLCI_DecryptData_Final(CRYPTO_CTX* ctx, uint8_t* out, int* written) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  if (written == nullptr) return QLC_ERR_OUTPUT_SIZE;
  *written = 0;
  if (!isSymmetric(ctx)) return QLC_ERR_WRONG_CLASS;
  if (!isPadId(ctx->padType)) return QLC_ERR_SYM_PAD_ID;
  const int n = ctx->blockLen;
  const int b = ctx->dataLen;
  if (b == 0) return (ctx->padType == QLC_PAD_NONE) ? 0 : QLC_ERR_SYM_BAD_PADDING;
  // A trailing partial block cannot be decrypted by the block modes.
  if (b != n) return QLC_ERR_SYM_NOT_BLOCKS;
  if (out == nullptr) return QLC_ERR_OUTPUT_SIZE;

  alignas(16) uint8_t block[QLCI_PARTIAL_SIZE] = {};
  int w = 0;
  ctx->decrypt(ctx, ctx->keyRecord, block, &w, ctx->dataBuf, n);
  QLCI_SecureZeroMemory(ctx->dataBuf, 0, QLCI_PARTIAL_SIZE, 0, 0);
  ctx->dataLen = 0;

  int len = n;
  int rc = 0;
  switch (ctx->padType) {
    case QLC_PAD_PKCS5:
    case QLC_PAD_PKCS7:
    case QLC_PAD_PKCS:
      if (removePad5(block, &len, n) != 0) rc = QLC_ERR_SYM_BAD_PADDING;
      break;
    case QLC_PAD_TLS:
      // k + 1 bytes of value k, k from 0 to blockLen - 1 (k = 0 is a single
      // zero byte, which the encryption side writes for b = blockLen - 1).
      if (stripPadding(block, &len, n, true, 0) != 0) rc = QLC_ERR_SYM_BAD_PADDING;
      break;
    default:
      if (removePad(block, &len, ctx->padType) != 0) rc = QLC_ERR_SYM_BAD_PADDING;
      break;
  }
  if (rc == 0) {
    memcpy(out, block, static_cast<size_t>(len));
    *written = len;
  }
  QLCI_SecureZeroMemory(block, 0, sizeof block, 0, 0);
  return rc;
}

int removePad5(uint8_t* buffer, int* length, int block) {
  return stripPadding(buffer, length, block, false, 1);
}

int removePadSSL(uint8_t* buffer, int* length, int block) {
  return stripPadding(buffer, length, block, true, 1);
}

namespace {

// The context of a one-shot operation, released on every path.
struct OneShotCtx {
  CRYPTO_CTX* ctx = nullptr;
  ~OneShotCtx() { finalCryptoCtx(&ctx); }
};

void wipeOutput(uint8_t* out, int capacity) {
  if (out != nullptr && capacity > 0)
    QLCI_SecureZeroMemory(out, 0, static_cast<unsigned>(capacity), 0, 0);
}

}  // namespace

int QLCI_EncryptData(int cipherId, int mode, int padType, const uint8_t* key, int keyLength,
                     const uint8_t* iv, int ivLength, const uint8_t* in, int inLength,
                     uint8_t* out, int* outLength) {
  if (outLength == nullptr) return QLC_ERR_OUTPUT_SIZE;
  const int capacity = *outLength;
  *outLength = 0;
  OneShotCtx h;
  int rc = initCryptoCtx(&h.ctx);
  if (rc == 0) rc = QLCI_EncryptData_Init(h.ctx, cipherId, mode, padType, key, keyLength, iv, ivLength);
  if (rc == 0) {
    const long long need = static_cast<long long>(inLength) - inLength % h.ctx->blockLen +
                           (padType == QLC_PAD_NONE ? 0 : h.ctx->blockLen);
    if (inLength < 0) rc = QLC_ERR_BAD_LENGTH;
    else if (out == nullptr || capacity < need) rc = QLC_ERR_OUTPUT_SIZE;
  }
  int body = 0, tail = 0;
  if (rc == 0) rc = QLCI_EncryptData_Update(h.ctx, in, inLength, out, &body);
  if (rc == 0) rc = QLCI_EncryptData_Final(h.ctx, out + body, &tail);
  if (rc != 0) {
    wipeOutput(out, capacity);
    return rc;
  }
  *outLength = body + tail;
  return 0;
}

int QLCI_DecryptData(int cipherId, int mode, int padType, const uint8_t* key, int keyLength,
                     const uint8_t* iv, int ivLength, const uint8_t* in, int inLength,
                     uint8_t* out, int* outLength) {
  if (outLength == nullptr) return QLC_ERR_OUTPUT_SIZE;
  const int capacity = *outLength;
  *outLength = 0;
  OneShotCtx h;
  int rc = initCryptoCtx(&h.ctx);
  if (rc == 0) rc = QLCI_DecryptData_Init(h.ctx, cipherId, mode, padType, key, keyLength, iv, ivLength);
  if (rc == 0) {
    if (inLength < 0) rc = QLC_ERR_BAD_LENGTH;
    else if (out == nullptr || capacity < inLength) rc = QLC_ERR_OUTPUT_SIZE;
  }
  int body = 0, tail = 0;
  if (rc == 0) rc = QLCI_DecryptData_Update(h.ctx, in, inLength, out, &body);
  if (rc == 0) rc = QLCI_DecryptData_Final(h.ctx, out + body, &tail);
  if (rc != 0) {
    wipeOutput(out, capacity);
    return rc;
  }
  const int total = body + tail;
  if (capacity > total) wipeOutput(out + total, capacity - total);
  *outLength = total;
  return 0;
}
