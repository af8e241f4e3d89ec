// The symmetric half of the cryptography family: random bytes, symmetric
// key objects, encryption, MACs, hashes and the web envelope. Each function
// checks its inputs, maps the toolkit's identifiers to the crypto core's,
// calls the core, hands out the result and records failures.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "QLCrypto/CryptoCtx.h"
#include "QLCrypto/QLCrypto.h"
#include "interface/QLTContext.h"
#include "interface/QLTKeyObject.h"
#include "interface/QLToolkit.h"
#include "util/CComUTIL.h"

namespace {

using qlt::kInvalidInput;
using qlt::kNoContext;
using qlt::kNoMemory;

// Open and empty-file failures of the file hash are returned as these codes without being recorded
// in the context; every other failure in this family goes through QLT_RECORD.
constexpr int kCannotOpen = 3216;
constexpr int kEmptyFile = 3217;
// Returned by both MAC functions when VX_GetHASHAlgorithmLength does not accept macId, before any
// key copy is made.
constexpr int kUnknownMac = 3411;
constexpr int kHashMismatch = 3418;
// Also the answer of GetKey for a part outside 81 to 84, or for a part the object does not hold.
constexpr int kNotSupported = 3423;

// Fixed identifiers handed straight to the core: kDrbg for random bytes, kSha256 for the
// envelope's two digests, and kSeed, kCbc and kPkcs7 for the envelope cipher. kEcb is only
// compared with a key object's modeId.
constexpr int kDrbg = 103;
constexpr int kSha256 = 221;
constexpr int kSeed = 440;
constexpr int kCbc = 14;
constexpr int kEcb = 13;
constexpr int kPkcs7 = 24;

// Key parts: 81 symmetric key, 82 IV, 83 private key, 84 public key.
constexpr int kPartKey = 81;
// GetKey accepts parts kPartKey to kPartPublic and indexes its table with part minus kPartKey, so
// 81 maps to 0 and 84 to 3.
constexpr int kPartPublic = 84;

// Padding arguments of the two key-object makers. GenerateKey has always
// read 22 as PKCS#7 and SetSymmetricKey as zero bytes; callers rely on both.
int generatedKeyPadding(int padding) {
  // Only 21 and 26 pass through; every other value, 22 and 23 included, becomes kPkcs7.
  switch (padding) {
    case 21: return 21;
    case 26: return 26;
    default: return kPkcs7;
  }
}

int callerKeyPadding(int padding) {
  // 21, 22, 23 and 26 pass through unchanged and anything else, 0 included, becomes kPkcs7, so the
  // same padding argument 22 gives different objects from the two makers.
  switch (padding) {
    case 21: return 21;
    case 22: return 22;
    case 23: return 23;
    case 26: return 26;
    default: return kPkcs7;
  }
}

// The first n bytes of a and b are equal; the time taken does not depend
// on where they differ.
bool sameBytes(const unsigned char* a, const unsigned char* b, size_t n) {
  // Differences are ORed into one byte instead of stopping at the first mismatch, so every byte is
  // visited; with n of 0 the bytes count as equal.
  unsigned char diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The web envelope's key material: K = SHA-256(SHA-256(R)); the SEED key is
// K[16..31] and the IV K[0..15]. H1 is wiped as soon as K exists.
int envelopeKey(const unsigned char* r, unsigned char k[32]) {
  // H1 is held in a WipedBlock and goes away when the function returns, on the failure paths as
  // well.
  qlt::WipedBlock h1(32);
  if (!h1) return kNoMemory;
  int len = 32;
  // Only the first 10 bytes of r are hashed: encryption passes its fresh random prefix and
  // decryption the first 10 bytes of the envelope, so both derive the same K.
  int rc = QLC_Digest(kSha256, r, 10, h1.data(), &len);
  if (rc != 0) return rc;
  // len is set back to 32 before the second digest, since the first call may have replaced it with
  // the length it wrote.
  len = 32;
  rc = QLC_Digest(kSha256, h1.data(), 32, k, &len);
  return rc;
}

// Hashing a file: one buffer for the whole file, at most (size div 512 + 1)
// x 512 bytes hashed, so a file that grows meanwhile is not followed.
constexpr size_t kFileChunk = 64 * 1024;

}  // namespace

extern "C" {

// Writes *out only on success; no length is returned, so the caller must keep length. A core
// failure frees the buffer and leaves *out as it was.
QL_EXPORT int QLT_CRYPT_GenerateRandom(_QLT_API_CTX* ctx, int length, unsigned char** out) {
  if (ctx == nullptr) return kNoContext;
  if (length < 1) return QLT_RECORD(ctx, kInvalidInput, "invalid input Random Length");
  if (out == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  unsigned char* b = qlt::newOutput(size_t(length));
  if (b == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  memset(b, '0', size_t(length));
  int rc = QLC_GenRandom(kDrbg, length, b);
  if (rc != 0) {
    free(b);
    return QLT_RECORD(ctx, rc, "failed to generate random data");
  }
  *out = b;
  return 0;
}

// Refuses a non-null *key, so a held object is never overwritten. The object is built in full,
// lengths queried, buffers allocated, key generated, and handed out only at the end; every failure
// destroys it.
QL_EXPORT int QLT_CRYPT_GenerateKey(_QLT_API_CTX* ctx, int cipherId, int padding,
                                    _KEY_OBJECT** key) {
  if (ctx == nullptr) return kNoContext;
  if (key == nullptr || *key != nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input symmetric key object");
  _KEY_OBJECT* obj = new (std::nothrow) _KEY_OBJECT();
  if (obj == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  // Maps the toolkit's cipherId to the core's cipher and mode, written straight into the object;
  // an unknown id ends the call with kNotSupported.
  if (qltoolkit::CComUTIL::VX_GetSymmEncAlgMode(cipherId, &obj->cipherId, &obj->modeId) != 0) {
    qlt::destroyKeyObject(obj);
    return QLT_RECORD(ctx, kNotSupported, "not support algorithm");
  }
  int keyLength = 0, ivLength = 0;
  // A first call with null buffers only reports the key and IV lengths, used to size the buffers
  // for the second call.
  int rc = QLC_GenerateKey(obj->cipherId, nullptr, &keyLength, nullptr, &ivLength);
  if (rc != 0) {
    qlt::destroyKeyObject(obj);
    return rc;
  }
  obj->symmetricKey = keyLength > 0 ? qlt::newOutput(size_t(keyLength)) : nullptr;
  obj->iv = ivLength > 0 ? qlt::newOutput(size_t(ivLength)) : nullptr;
  // A key length of 0 leaves symmetricKey null and is reported as an allocation failure; an IV
  // length of 0 is allowed and leaves iv null.
  if (obj->symmetricKey == nullptr || (ivLength > 0 && obj->iv == nullptr)) {
    qlt::destroyKeyObject(obj);
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  }
  obj->symmetricKeyLength = keyLength;
  obj->ivLength = ivLength;
  rc = QLC_GenerateKey(obj->cipherId, obj->symmetricKey, &obj->symmetricKeyLength, obj->iv,
                       &obj->ivLength);
  if (rc != 0) {
    // The failed call may have changed the lengths, so the allocated sizes are put back before the
    // object is destroyed with its buffers.
    obj->symmetricKeyLength = keyLength;
    obj->ivLength = ivLength;
    qlt::destroyKeyObject(obj);
    return rc;
  }
  // The padding is set only once generation has succeeded.
  obj->paddingId = generatedKeyPadding(padding);
  *key = obj;
  return 0;
}

// A null *keyObject makes a new object; a non-null one is reused and its cipher, mode, key, IV and
// padding are overwritten in place.
QL_EXPORT int QLT_CRYPT_SetSymmetricKey(_QLT_API_CTX* ctx, int cipherId, int padding,
                                        const unsigned char* key, int keyLength,
                                        const unsigned char* iv, int ivLength,
                                        _KEY_OBJECT** keyObject) {
  if (ctx == nullptr) return kNoContext;
  if (key == nullptr || keyLength < 1)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input symmetric key data");
  if (keyObject == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input symmetric key object");
  // fresh decides what a refusal does: a new object is destroyed, while the caller's own object is
  // kept but emptied of key and IV.
  bool fresh = *keyObject == nullptr;
  _KEY_OBJECT* obj = fresh ? new (std::nothrow) _KEY_OBJECT() : *keyObject;
  if (obj == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  // A refused object keeps no key material of the call before.
  const char* function = __func__;
  // The lambda takes the caller's line number so that the recorded failure points at the check
  // that refused, not at the lambda.
  auto refuse = [&](int line, int code, const char* message) {
    qlt::dropKeyField(obj->symmetricKey, obj->symmetricKeyLength);
    qlt::dropKeyField(obj->iv, obj->ivLength);
    if (fresh) qlt::destroyKeyObject(obj);
    return qlt::recordFailure(ctx, __FILE__, line, function, code, message);
  };
  if (qltoolkit::CComUTIL::VX_GetSymmEncAlgMode(cipherId, &obj->cipherId, &obj->modeId) != 0)
    return refuse(__LINE__, kNotSupported, "not support algorithm");
  // Only modes other than ECB need an IV, and only they store one; with ECB, iv and ivLength are
  // not read.
  if (obj->modeId != kEcb) {
    if (iv == nullptr || ivLength < 1) return refuse(__LINE__, kInvalidInput, "invalid input symmetric IV data");
    if (!qlt::setKeyField(obj->iv, obj->ivLength, iv, ivLength))
      return refuse(__LINE__, kNoMemory, "failed to allocate memory");
  }
  // The key is stored after the IV, so an allocation failure here also drops the IV just stored,
  // through refuse.
  if (!qlt::setKeyField(obj->symmetricKey, obj->symmetricKeyLength, key, keyLength))
    return refuse(__LINE__, kNoMemory, "failed to allocate memory");
  obj->paddingId = callerKeyPadding(padding);
  *keyObject = obj;
  return 0;
}

// Copies one part of a key object into a new buffer for the caller. The part must lie in the range
// and belong to a half the object holds, symmetric when cipherId is non-zero and a pair when
// keyPairType is non-zero.
QL_EXPORT int QLT_CRYPT_GetKey(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int part, unsigned char** out,
                               int* outLength) {
  if (ctx == nullptr) return kNoContext;
  if (key == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input key object");
  if (out == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (outLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  bool symmetric = key->cipherId != 0;
  bool pair = key->keyPairType != 0;
  // An object with neither half returns 0 without writing *out or *outLength.
  if (!symmetric && !pair) return 0;
  // Parts 81 and 82 come from the symmetric key, 83 and 84 from the pair,
  // whichever else the object holds.
  struct Part {
    bool held;
    const unsigned char* data;
    int length;
    const char* missing;
  };
  const Part parts[] = {
      {symmetric, key->symmetricKey, key->symmetricKeyLength, "invalid input key data"},
      {symmetric, key->iv, key->ivLength, "invalid input IV data"},
      {pair, key->privateKey, key->privateKeyLength, "invalid input private key data"},
      {pair, key->publicKey, key->publicKeyLength, "invalid input public key data"},
  };
  // For example, part 82 on a symmetric object selects index 1, the IV; part 83 on the same object
  // is not held and returns kNotSupported with both outputs cleared.
  if (part < kPartKey || part > kPartPublic || !parts[part - kPartKey].held) {
    *out = nullptr;
    *outLength = 0;
    return QLT_RECORD(ctx, kNotSupported, "not support algorithm");
  }
  const unsigned char* data = parts[part - kPartKey].data;
  int length = parts[part - kPartKey].length;
  const char* missing = parts[part - kPartKey].missing;
  // A part whose half is held but whose buffer is null or empty is refused with that part's own
  // message, again with the outputs cleared.
  if (data == nullptr || length < 1) {
    *out = nullptr;
    *outLength = 0;
    return QLT_RECORD(ctx, kInvalidInput, missing);
  }
  if (qlt::giveOutput(data, length, out, outLength) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

// Destroys *key and sets it to null, so a second call with the same variable passes null to
// destroyKeyObject.
QL_EXPORT int QLT_CRYPT_DestroyKey(_QLT_API_CTX* ctx, _KEY_OBJECT** key) {
  if (ctx == nullptr) return kNoContext;
  if (key == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input key object");
  qlt::destroyKeyObject(*key);
  *key = nullptr;
  return 0;
}

// Runs the core twice, first to learn the ciphertext length and then to fill a buffer of that
// size; *out and *outLength are written only after the second call succeeds.
QL_EXPORT int QLT_CRYPT_Encrypt(_QLT_API_CTX* ctx, _KEY_OBJECT* key, const unsigned char* plain,
                                int plainLength, unsigned char** out, int* outLength) {
  if (ctx == nullptr) return kNoContext;
  if (key == nullptr) return QLT_RECORD(ctx, kNoContext, "invalid input symmetric key object");
  if (plain == nullptr || plainLength < 1)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input plain data");
  if (out == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (outLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  int n = 0;
  int rc = QLC_Encrypt(key->cipherId, key->modeId, key->paddingId, key->symmetricKey,
                       key->symmetricKeyLength, key->iv, key->ivLength, plain, plainLength,
                       nullptr, &n);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to encrypt data");
  unsigned char* b = qlt::newOutput(size_t(n));
  if (b == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  // n goes in as the size of b and comes back as the number of bytes written.
  rc = QLC_Encrypt(key->cipherId, key->modeId, key->paddingId, key->symmetricKey,
                   key->symmetricKeyLength, key->iv, key->ivLength, plain, plainLength, b, &n);
  if (rc != 0) {
    free(b);
    return QLT_RECORD(ctx, rc, "failed to encrypt data");
  }
  *out = b;
  *outLength = n;
  return 0;
}

QL_EXPORT int QLT_CRYPT_Decrypt(_QLT_API_CTX* ctx, _KEY_OBJECT* key, const unsigned char* cipher,
                                int cipherLength, unsigned char** out, int* outLength) {
  if (ctx == nullptr) return kNoContext;
  if (key == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input symmetric key object");
  if (cipher == nullptr || cipherLength < 1)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input encrypt data");
  if (out == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (outLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  *outLength = 0;
  int n = 0;
  int rc = QLC_Decrypt(key->cipherId, key->modeId, key->paddingId, key->symmetricKey,
                       key->symmetricKeyLength, key->iv, key->ivLength, cipher, cipherLength,
                       nullptr, &n);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to decrypt data");
  // The plaintext goes straight into the caller's buffer; the bytes past it
  // (the padding the core decrypted there) are wiped back to zero.
  size_t size = size_t(n) + 2;
  unsigned char* b = qlt::newOutput(size_t(n));
  if (b == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  int m = n;
  rc = QLC_Decrypt(key->cipherId, key->modeId, key->paddingId, key->symmetricKey,
                   key->symmetricKeyLength, key->iv, key->ivLength, cipher, cipherLength, b, &m);
  // m above n would mean a write beyond what was sized. For example, n of 32 and m of 27 keep 27
  // bytes and wipe the 7 that follow.
  if (rc != 0 || m < 0 || m > n) {
    qlt::wipeFree(b, size);
    return QLT_RECORD(ctx, rc != 0 ? rc : QLC_ERR_OUTPUT_SIZE, "failed to decrypt data");
  }
  qlt::wipe(b + m, size - size_t(m));
  *out = b;
  *outLength = m;
  return 0;
}

// Builds the MAC over a key area at least half the tag length long, and sizes the output with a
// first core call before a second one fills it.
QL_EXPORT int QLT_CRYPT_GenerateMAC(_QLT_API_CTX* ctx, int macId, const unsigned char* data,
                                    int dataLength, const unsigned char* key, int keyLength,
                                    unsigned char** mac, int* macLength) {
  if (ctx == nullptr) return kNoContext;
  if (key == nullptr || keyLength < 1 || mac == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input MAC key data");
  if (macLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input macLength");
  int tagLength = 0;
  if (qltoolkit::CComUTIL::VX_GetHASHAlgorithmLength(macId, &tagLength) != 0)
    return QLT_RECORD(ctx, kUnknownMac, "invalid input MAC Algorithm");
  // A key shorter than half the MAC is extended with zero bytes to that
  // length, which the core demands; the area is as large as the key.
  size_t effective = size_t(keyLength) > size_t(tagLength / 2) ? size_t(keyLength) : size_t(tagLength / 2);
  // With a tag length of 32, a 10-byte key gives a 16-byte area and a 40-byte key a 40-byte area;
  // only keyLength bytes are copied in.
  qlt::WipedBlock area(effective);
  if (!area) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  memcpy(area.data(), key, size_t(keyLength));
  int n = 0;
  // data and dataLength are passed on unchecked, so their rules are the core's.
  int rc = QLC_GenerateMAC(macId, area.data(), int(effective), data, dataLength, nullptr, &n);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to generate MAC");
  unsigned char* b = qlt::newOutput(size_t(n));
  if (b == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  rc = QLC_GenerateMAC(macId, area.data(), int(effective), data, dataLength, b, &n);
  if (rc != 0) {
    free(b);
    return QLT_RECORD(ctx, rc, "failed to generate MAC");
  }
  *mac = b;
  *macLength = n;
  return 0;
}

// Extends the key exactly as GenerateMAC does, so a tag made there verifies here with the same
// key. mac and macLength go to the core unchecked, and any non-zero result is recorded as a
// failure.
QL_EXPORT int QLT_CRYPT_VerifyMAC(_QLT_API_CTX* ctx, int macId, const unsigned char* data,
                                  int dataLength, const unsigned char* key, int keyLength,
                                  const unsigned char* mac, int macLength) {
  if (ctx == nullptr) return kNoContext;
  if (key == nullptr || keyLength < 1)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input MAC key data");
  int tagLength = 0;
  if (qltoolkit::CComUTIL::VX_GetHASHAlgorithmLength(macId, &tagLength) != 0)
    return QLT_RECORD(ctx, kUnknownMac, "invalid input MAC Algorithm");
  size_t effective = size_t(keyLength) > size_t(tagLength / 2) ? size_t(keyLength) : size_t(tagLength / 2);
  qlt::WipedBlock area(effective);
  if (!area) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  memcpy(area.data(), key, size_t(keyLength));
  int rc = QLC_VerifyMAC(macId, area.data(), int(effective), data, dataLength, mac, macLength);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to verify MAC");
  return 0;
}

// *handle is written only on success; the handle is then fed to HASHUpdate and ends with
// HASHFinal.
QL_EXPORT int QLT_CRYPT_HASHInit(_QLT_API_CTX* ctx, int hashId, CRYPTO_CTX** handle) {
  if (ctx == nullptr) return kNoContext;
  if (handle == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input hash key object");
  CRYPTO_CTX* h = nullptr;
  int rc = QLC_DigestInit(&h, hashId);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to hash init");
  *handle = h;
  return 0;
}

QL_EXPORT int QLT_CRYPT_HASHUpdate(_QLT_API_CTX* ctx, CRYPTO_CTX* handle, const unsigned char* data,
                                   int length) {
  if (ctx == nullptr) return kNoContext;
  if (handle == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input hash key object");
  // Empty pieces are refused, so each update must carry at least one byte.
  if (data == nullptr || length < 1) return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  int rc = QLC_DigestUpdate(handle, data, length);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to hash update");
  return 0;
}

// Finishes the digest and releases the context. If the length query or the allocation fails,
// *handle is left as it was and stays the caller's.
QL_EXPORT int QLT_CRYPT_HASHFinal(_QLT_API_CTX* ctx, CRYPTO_CTX** handle, unsigned char** digest,
                                  int* digestLength) {
  if (ctx == nullptr) return kNoContext;
  if (handle == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input hash key object");
  if (digest == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input digest");
  if (digestLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input digestLength");
  CRYPTO_CTX* h = *handle;
  int n = 0;
  // A null buffer only asks for the digest length.
  int rc = QLC_DigestFinal(&h, nullptr, &n);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to hash update");
  unsigned char* b = qlt::newOutput(size_t(n));
  if (b == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  rc = QLC_DigestFinal(&h, b, &n);
  finalCryptoCtx(&h);  // a failed final keeps its context: release it here
  *handle = nullptr;
  if (rc != 0) {
    free(b);
    return QLT_RECORD(ctx, rc, "failed to hash update");
  }
  *digest = b;
  *digestLength = n;
  return 0;
}

// Hashes one buffer with the same two-call pattern: length query, allocation, fill.
QL_EXPORT int QLT_CRYPT_GenerateHASH(_QLT_API_CTX* ctx, int hashId, const unsigned char* data,
                                     int length, unsigned char** digest, int* digestLength) {
  if (ctx == nullptr) return kNoContext;
  if (data == nullptr || length < 1 || digest == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  if (digestLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input digestLength");
  int n = 0;
  int rc = QLC_Digest(hashId, data, length, nullptr, &n);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to generate hash");
  unsigned char* b = qlt::newOutput(size_t(n));
  if (b == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  rc = QLC_Digest(hashId, data, length, b, &n);
  if (rc != 0) {
    free(b);
    return QLT_RECORD(ctx, rc, "failed to generate hash");
  }
  *digest = b;
  *digestLength = n;
  return 0;
}

// Recomputes the digest into a 64-byte local buffer; a digest length outside 1 to 64 is reported
// as QLC_ERR_OUTPUT_SIZE before anything is written there.
QL_EXPORT int QLT_CRYPT_VerifyHASH(_QLT_API_CTX* ctx, int hashId, const unsigned char* data,
                                   int dataLength, const unsigned char* hash, int hashLength) {
  if (ctx == nullptr) return kNoContext;
  if (data == nullptr || dataLength < 1) return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  if (hash == nullptr || hashLength < 1) return QLT_RECORD(ctx, kInvalidInput, "invalid hash data");
  unsigned char d[64];
  int n = 0;
  int rc = QLC_Digest(hashId, data, dataLength, nullptr, &n);
  if (rc == 0 && (n < 1 || n > int(sizeof d))) rc = QLC_ERR_OUTPUT_SIZE;
  if (rc == 0) rc = QLC_Digest(hashId, data, dataLength, d, &n);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to verify hash");
  // A given hash shorter than the digest is a mismatch; a longer one is
  // compared over the digest's length, as callers have always passed it.
  if (hashLength < n || !sameBytes(hash, d, size_t(n)))
    return QLT_RECORD(ctx, kHashMismatch, "failed to verify hash");
  return 0;
}

// Streams a regular file into the digest in chunks, stopping at a bound computed once from the
// size at opening, then finishes the digest with the two-call pattern.
QL_EXPORT int QLT_CRYPT_GenerateHASHFile(_QLT_API_CTX* ctx, int hashId, const char* path,
                                         unsigned char** digest, int* digestLength) {
  if (ctx == nullptr) return kNoContext;
  if (path == nullptr || digest == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input FilePath");
  if (digestLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input digestLength");
  FILE* f = fopen(path, "rb");
  // Open, type and empty-file failures return their codes without recording anything in the
  // context.
  if (f == nullptr) return kCannotOpen;
  struct stat st;
  // Only regular files are hashed; directories, devices and pipes are refused as unopenable.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    return kCannotOpen;
  }
  // An empty file gets kEmptyFile rather than the digest of no bytes.
  if (st.st_size == 0) {
    fclose(f);
    return kEmptyFile;
  }
  // For a 1000-byte file: 1000 / 512 is 1, plus 1 is 2, times 512 is 1024, so at most 1024 bytes
  // are read even if the file grows.
  unsigned long long limit = (static_cast<unsigned long long>(st.st_size) / 512 + 1) * 512;
  CRYPTO_CTX* h = nullptr;
  int rc = QLC_DigestInit(&h, hashId);
  if (rc != 0) {
    fclose(f);
    return QLT_RECORD(ctx, rc, "failed to hash init");
  }
  // The chunk holds no key material, so a plain free is enough.
  unsigned char* chunk = static_cast<unsigned char*>(malloc(kFileChunk));
  if (chunk == nullptr) {
    fclose(f);
    finalCryptoCtx(&h);
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  }
  unsigned long long hashed = 0;
  // The loop ends at the bound or when fread returns 0; end of file and a read error are not told
  // apart, and the digest covers what was read.
  while (hashed < limit) {
    unsigned long long left = limit - hashed;
    size_t want = left < kFileChunk ? size_t(left) : kFileChunk;
    size_t got = fread(chunk, 1, want, f);
    if (got == 0) break;
    rc = QLC_DigestUpdate(h, chunk, int(got));
    if (rc != 0) {
      free(chunk);
      fclose(f);
      finalCryptoCtx(&h);
      return QLT_RECORD(ctx, rc, "failed to hash update");
    }
    hashed += got;
  }
  free(chunk);
  fclose(f);
  int n = 0;
  // The digest is finished with a length query and a fill; a failure in either, or in the
  // allocation, releases the context before returning.
  rc = QLC_DigestFinal(&h, nullptr, &n);
  unsigned char* b = nullptr;
  if (rc == 0) {
    b = qlt::newOutput(size_t(n));
    if (b == nullptr) {
      finalCryptoCtx(&h);
      return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
    }
    rc = QLC_DigestFinal(&h, b, &n);
  }
  if (rc != 0) {
    free(b);
    finalCryptoCtx(&h);
    return QLT_RECORD(ctx, rc, "failed to hash Final");
  }
  *digest = b;
  *digestLength = n;
  return 0;
}

// The output is the 10 random bytes R followed by the SEED-CBC ciphertext of plain under the key
// and IV derived from R, so the receiver needs nothing but the output.
QL_EXPORT int QLT_CRYPT_EncryptExKorvelWebV3(_QLT_API_CTX* ctx, const unsigned char* plain,
                                             int plainLength, unsigned char** out,
                                             int* outLength) {
  if (ctx == nullptr) return kNoContext;
  if (plain == nullptr || plainLength < 1)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input plain data");
  if (out == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (outLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  *out = nullptr;
  *outLength = 0;
  // R and K live in WipedBlocks and are released on every return, success included.
  qlt::WipedBlock r(10), k(32);
  if (!r || !k) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  memset(r.data(), '0', 10);
  int rc = QLC_GenRandom(kDrbg, 10, r.data());
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to generate random data");
  rc = envelopeKey(r.data(), k.data());
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to generate hash data");
  int n = 0;
  rc = QLC_Encrypt(kSeed, kCbc, kPkcs7, k.data() + 16, 16, k.data(), 16, plain, plainLength,
                   nullptr, &n);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to encrypt data");
  // For n ciphertext bytes the buffer holds 10 + n bytes: R first, then the ciphertext written at
  // offset 10.
  unsigned char* b = qlt::newOutput(10 + size_t(n));
  if (b == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  memcpy(b, r.data(), 10);
  rc = QLC_Encrypt(kSeed, kCbc, kPkcs7, k.data() + 16, 16, k.data(), 16, plain, plainLength,
                   b + 10, &n);
  if (rc != 0) {
    free(b);
    return QLT_RECORD(ctx, rc, "failed to encrypt data");
  }
  *out = b;
  *outLength = 10 + n;
  return 0;
}

// Reverses the web envelope: K is derived again from the first 10 bytes and the rest is decrypted.
// *out and *outLength are cleared first and written only on success.
QL_EXPORT int QLT_CRYPT_DecryptExKorvelWebV3(_QLT_API_CTX* ctx, const unsigned char* in,
                                             int inLength, unsigned char** out, int* outLength) {
  if (ctx == nullptr) return kNoContext;
  if (in == nullptr || inLength < 1)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input encrypted data");
  if (out == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (outLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  *out = nullptr;
  *outLength = 0;
  // The 10-byte prefix and at least one cipher block.
  if (inLength <= 10) return QLT_RECORD(ctx, kInvalidInput, "failed to decrypt data");
  qlt::WipedBlock k(32);
  if (!k) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  // The envelope's first 10 bytes serve as R, the same bytes the encrypting side hashed.
  int rc = envelopeKey(in, k.data());
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to generate hash data");
  int n = 0;
  // The ciphertext starts after the 10-byte prefix, so its length is inLength - 10.
  rc = QLC_Decrypt(kSeed, kCbc, kPkcs7, k.data() + 16, 16, k.data(), 16, in + 10, inLength - 10,
                   nullptr, &n);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to decrypt data");
  size_t size = size_t(n) + 2;
  unsigned char* b = qlt::newOutput(size_t(n));
  if (b == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  int m = n;
  rc = QLC_Decrypt(kSeed, kCbc, kPkcs7, k.data() + 16, 16, k.data(), 16, in + 10, inLength - 10,
                   b, &m);
  // Same bound as Decrypt: a result longer than the sized length is refused and the whole block is
  // wiped and freed.
  if (rc != 0 || m < 0 || m > n) {
    qlt::wipeFree(b, size);
    return QLT_RECORD(ctx, rc != 0 ? rc : QLC_ERR_OUTPUT_SIZE, "failed to decrypt data");
  }
  // The bytes past the plaintext, up to the end of the n + 2 block, are zeroed before the buffer
  // is handed out.
  qlt::wipe(b + m, size - size_t(m));
  *out = b;
  *outLength = m;
  return 0;
}

}  // extern "C"
