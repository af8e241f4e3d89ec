/*
 * Implements the client's toolkit wrappers. Wrappers that check their inputs do so first; most
 * then open a local Context and return its rc() if it is nonzero before making their QLT_ calls,
 * while the base64 and hex wrappers call the toolkit without one. An output the caller declines
 * with a null out pointer is released at once. Buffers that can hold secrets, the derived key in
 * GetPassword, declined or partly decoded bytes and decrypted plaintext, are wiped with RelayWipe
 * before QLT_API_Free, either through Free or through the Secret holder.
 */
#include "QLToolkitEx.h"

#include <cstring>

#include "QLToolkit.h"
#include "ToolkitContext.h"

namespace {

// Answered for a null or too-short input by every wrapper that checks one, except GenerateMac,
// which answers -1.
constexpr int kEmpty = -1063;
constexpr int kPBKDF2_SHA1 = 62;
constexpr int kSEED = 440;
// GetPassword reads at most this many characters of info, so a 300-character info derives the same
// password as its first 255 characters.
constexpr int kMaxInfoChars = 255;

// The client opens its contexts the plain way.
class Context : public CToolkitContext {
 public:
  Context() : CToolkitContext(false, nullptr, nullptr) {}
};

// A secret the wrapper keeps to itself, wiped before the toolkit frees it.
struct Secret {
  char* p = nullptr;
  // Stays 0 until the real length is known; with 0, Free would measure the buffer with strlen
  // instead.
  int n = 0;
  Secret() = default;
  // Copying is deleted so that one buffer is never freed twice.
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { QLTEX::Free(reinterpret_cast<void**>(&p), n); }
};

// A null pointer and any length below 1, negatives included, count as empty.
bool Empty(const void* p, int len) { return !p || len < 1; }

}  // namespace

void QLTEX::Free(void** p, int len) {
  if (!p || !*p) return;
  // A length below 1 means a NUL-terminated text, so binary buffers such as keys and PFX files
  // must pass their length, or the wipe stops at their first zero byte.
  size_t n = len > 0 ? size_t(len) : strlen(static_cast<const char*>(*p));
  RelayWipe(*p, n);
  QLT_API_Free(p);
}

int QLTEX::GenHash(int hashId, unsigned char* data, int len, unsigned char** out, int* outLen) {
  if (Empty(data, len)) return kEmpty;
  Context ctx;
  if (ctx.rc() != 0) return ctx.rc();
  return QLT_CRYPT_GenerateHASH(ctx.get(), hashId, data, len, out, outLen);
}

int QLTEX::GetPassword(const char* info, const char* certNum, char** out, int* outLen) {
  if (!info || !*info || !certNum || !*certNum) return kEmpty;
  Context ctx;
  if (ctx.rc() != 0) return ctx.rc();
  // The salt is the number's first 8 characters, or fewer for a shorter one.
  unsigned char salt[20] = {};
  // For "1234567890122", saltLen is 8 and the salt is "12345678"; a 5-character number passes just
  // those 5 bytes.
  size_t saltLen = strnlen(certNum, 8);
  memcpy(salt, certNum, saltLen);
  Secret key;
  int rc = QLT_PKCS5_PBKDF(ctx.get(), kPBKDF2_SHA1, reinterpret_cast<unsigned char*>(const_cast<char*>(info)),
                           int(strnlen(info, kMaxInfoChars)), salt, int(saltLen), 512, 4, &key.p);
  if (rc != 0) return rc;
  // Set only after the call succeeds: the 4 derived bytes may contain zeros, so the destructor
  // must wipe by count and not by strlen.
  key.n = 4;
  char* hex = nullptr;
  // 4 bytes become 8 hex characters, which is the length handed back and the one used to free it.
  rc = QLT_UTIL_BinToHexString(reinterpret_cast<unsigned char*>(key.p), 4, &hex);
  if (rc != 0) return rc;
  if (out) *out = hex;
  else Free(reinterpret_cast<void**>(&hex), 8);
  if (outLen) *outLen = 8;
  return 0;
}

int QLTEX::MakePFX(unsigned char* password, int pwLen, unsigned char* cert, int certLen, unsigned char* priKey,
                   int priKeyLen, unsigned char* kmCert, int kmCertLen, unsigned char* kmPriKey, int kmPriKeyLen,
                   unsigned char** out, int* outLen) {
  // The key-management pair is not checked and may be null.
  if (Empty(password, pwLen) || Empty(cert, certLen) || Empty(priKey, priKeyLen)) return kEmpty;
  Context ctx;
  if (ctx.rc() != 0) return ctx.rc();
  return QLT_PKCS12_MakePFX_ENCPKCS8(ctx.get(), kSEED, password, pwLen, cert, certLen, priKey, priKeyLen, kmCert,
                                     kmCertLen, kmPriKey, kmPriKeyLen, out, outLen);
}

int QLTEX::ParsePFX(unsigned char* pfx, int pfxLen, unsigned char* password, int pwLen, unsigned char** cert,
                    int* certLen, unsigned char** priKey, int* priKeyLen, unsigned char** kmCert, int* kmCertLen,
                    unsigned char** kmPriKey, int* kmPriKeyLen) {
  if (Empty(pfx, pfxLen) || Empty(password, pwLen)) return kEmpty;
  Context ctx;
  if (ctx.rc() != 0) return ctx.rc();
  return QLT_PKCS12_GetCertWithPFX_ENCPKCS8(ctx.get(), pfx, pfxLen, password, pwLen, cert, certLen, priKey,
                                            priKeyLen, kmCert, kmCertLen, kmPriKey, kmPriKeyLen);
}

int QLTEX::GetBase64Encode(unsigned char* data, int len, char** out) {
  if (Empty(data, len)) return kEmpty;
  char* text = nullptr;
  // On failure, whatever the toolkit left in text is released, and the toolkit's code is replaced
  // by -1300.
  if (QLT_UTIL_Base64Encode(data, len, &text) != 0) {
    QLT_API_Free(reinterpret_cast<void**>(&text));
    return -1300;
  }
  if (out) *out = text;
  else QLT_API_Free(reinterpret_cast<void**>(&text));
  return 0;
}

int QLTEX::GetBase64Decode(char* text, unsigned char** out, int* outLen) {
  if (!text || !*text) return kEmpty;
  // The toolkit hands out what it decoded even when it then fails; that
  // part is not the caller's.
  unsigned char* bytes = nullptr;
  int n = 0;
  if (QLT_UTIL_Base64Decode(text, &bytes, &n) != 0) {
    // No length comes back with a failure, and the part decoded so far (of
    // a password or a PFX) holds zero bytes anywhere: wipe as much as the
    // text can decode to.
    Free(reinterpret_cast<void**>(&bytes), int(strlen(text) / 4 * 3));
    return -1301;
  }
  if (out) *out = bytes;
  else Free(reinterpret_cast<void**>(&bytes), n);
  if (outLen) *outLen = n;
  return 0;
}

int QLTEX::GetBinToHexString(unsigned char* data, int len, char** out) {
  if (Empty(data, len)) return kEmpty;
  return QLT_UTIL_BinToHexString(data, len, out);
}

int QLTEX::CreatePBKDF(char* password, int pwLen, unsigned char* salt, int saltLen, unsigned char** out,
                       int* outLen) {
  Context ctx;
  if (ctx.rc() != 0) return ctx.rc();
  int rc = QLT_PKCS5_PBKDF(ctx.get(), kPBKDF2_SHA1, reinterpret_cast<unsigned char*>(password), pwLen, salt, saltLen,
                           16, 8, reinterpret_cast<char**>(out));
  if (rc == 0 && outLen) *outLen = 8;
  return rc;
}

int QLTEX::GenerateMac(int macId, char* data, int dataLen, unsigned char* key, int keyLen, unsigned char** out,
                       int* outLen) {
  // Only the data is checked; an empty key goes on to the toolkit.
  if (Empty(data, dataLen)) return -1;
  Context ctx;
  if (ctx.rc() != 0) return ctx.rc();
  return QLT_CRYPT_GenerateMAC(ctx.get(), macId, reinterpret_cast<unsigned char*>(data), dataLen, key, keyLen, out,
                               outLen);
}

int QLTEX::GetRandom(int len, unsigned char** out) {
  Context ctx;
  if (ctx.rc() != 0) return ctx.rc();
  return QLT_CRYPT_GenerateRandom(ctx.get(), len, out);
}

int QLTEX::GetSignedData(int signAlg, int type, const unsigned char* cert, int certLen, const unsigned char* priKey,
                         int priKeyLen, const unsigned char* password, int pwLen, const unsigned char* content,
                         int contentLen, unsigned char** out, int* outLen) {
  if (Empty(cert, certLen) || Empty(priKey, priKeyLen) || Empty(password, pwLen) || Empty(content, contentLen))
    return kEmpty;
  Context ctx;
  if (ctx.rc() != 0) return ctx.rc();
  void* signedData = nullptr;
  unsigned int n = 0;
  int rc = QLT_CMS_SignedData(ctx.get(), signAlg, type, const_cast<unsigned char*>(password), pwLen,
                              const_cast<unsigned char*>(cert), certLen, const_cast<unsigned char*>(priKey),
                              priKeyLen, const_cast<unsigned char*>(content), contentLen, &signedData, &n);
  // The length comes back unsigned but is reported as an int, so a length above INT_MAX is turned
  // into a nonzero code, and the buffer is then freed like any failure.
  if (rc == 0 && n > 0x7FFFFFFFu) rc = 1001;
  if (rc != 0) {
    // Freed on every failure, so out is never written then.
    QLT_API_Free(&signedData);
    return rc;
  }
  if (out) *out = static_cast<unsigned char*>(signedData);
  else QLT_API_Free(&signedData);
  if (outLen) *outLen = int(n);
  return 0;
}

int QLTEX::BlockDecrypt(int cipherId, unsigned char* key, int keyLen, unsigned char* iv, int ivLen, char* data,
                        int dataLen, char** out, int* outLen) {
  Context ctx;
  if (ctx.rc() != 0) return ctx.rc();
  // 24: the padding is PKCS#7's.
  _KEY_OBJECT* keyObject = nullptr;
  int rc = QLT_CRYPT_SetSymmetricKey(ctx.get(), cipherId, 24, key, keyLen, iv, ivLen, &keyObject);
  if (rc == 0) {
    unsigned char* plain = nullptr;
    int n = 0;
    rc = QLT_CRYPT_Decrypt(ctx.get(), keyObject, reinterpret_cast<unsigned char*>(data), dataLen, &plain, &n);
    // Nulling plain hands the buffer to the caller, so the wipe below cannot touch it; a plaintext
    // the caller declined is wiped and freed here instead.
    if (rc == 0 && out) {
      *out = reinterpret_cast<char*>(plain);
      plain = nullptr;
    }
    if (rc == 0 && outLen) *outLen = n;
    if (plain && n > 0) RelayWipe(plain, size_t(n));
    QLT_API_Free(reinterpret_cast<void**>(&plain));
  }
  // The key object is destroyed whether key setup or decryption succeeded or failed.
  QLT_CRYPT_DestroyKey(ctx.get(), &keyObject);
  return rc;
}
