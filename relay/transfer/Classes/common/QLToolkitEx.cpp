/*
 * Wraps the PKI toolkit's hash, random, MAC, PBKDF, PFX and CMS calls in static methods. Each
 * method that needs a context opens a Context scoped to the call, runs the toolkit call into a
 * ToolkitBuffer, and hands the result out through Give or GiveParts as a calloc copy. The
 * ToolkitBuffer destructors wipe the toolkit's output with RelayWipe and return it to the toolkit
 * on every return path. Callers release each copy with CQLToolkitEx::Free, which also wipes before
 * freeing. A context that fails to open is reported as -1057, and each method has its own code for
 * a failed toolkit step.
 */
#include "QLToolkitEx.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

#include "QLToolkit.h"
#include "ToolkitContext.h"

#ifdef QUELLON_TEST_HOOKS
// One Hooks instance per process, built on first call. RelayWipe calls its onWiped callback after
// every nonempty wipe, so tests can check that the bytes are already cleared.
relaywipetest::Hooks& relaywipetest::hooks() {
  static Hooks h;
  return h;
}
#endif

// Null or zero length does nothing. OPENSSL_cleanse is used so the zeroing is not dropped as a
// dead store before the memory is freed.
void RelayWipe(void* p, size_t n) {
  if (!p || !n) return;
  OPENSSL_cleanse(p, n);
#ifdef QUELLON_TEST_HOOKS
  if (relaywipetest::hooks().onWiped) relaywipetest::hooks().onWiped(static_cast<const unsigned char*>(p), n);
#endif
}

namespace {

// Returned by every method that opens a Context when it fails to open.
constexpr int kNoContext = -1057;
constexpr int kTransferPasswordIterations = 512;
// Four derived bytes become the 8 hex characters of the transfer password.
constexpr int kTransferPasswordBytes = 4;
constexpr int kPBKDF2_SHA1 = 62;

// A context that opened, or the wrapper's -1057.
class Context : public CToolkitContext {
 public:
  using CToolkitContext::CToolkitContext;
  // The context counts as open only when the wrapper's rc() is 0. Any other value reaches callers
  // as kNoContext rather than being passed on.
  bool ok() const { return rc() == 0; }
};

// A buffer the toolkit handed out: wiped, then given back to it.
struct ToolkitBuffer {
  unsigned char* p = nullptr;
  int n = 0;
  ToolkitBuffer() = default;
  ToolkitBuffer(const ToolkitBuffer&) = delete;
  ToolkitBuffer& operator=(const ToolkitBuffer&) = delete;
  // Only the first n bytes are wiped, so n must be set to the toolkit's reported length before the
  // buffer leaves scope. With n at 0 the block is given back unwiped.
  ~ToolkitBuffer() {
    if (n > 0) RelayWipe(p, size_t(n));
    QLT_API_Free(reinterpret_cast<void**>(&p));
  }
  // The toolkit calls take the output slot as void** or char**. Both point at p, so the destructor
  // sees whatever they stored.
  void** v() { return reinterpret_cast<void**>(&p); }
  char** c() { return reinterpret_cast<char**>(&p); }
};

// A calloc copy one byte longer than the data; null when memory runs out.
unsigned char* Copy(const unsigned char* data, int len) {
  // A negative or zero length yields a single zero byte. For len 5 the block is 6 bytes with byte
  // 5 zero, which terminates text outputs such as hex strings.
  size_t n = len > 0 ? size_t(len) : 0;
  unsigned char* p = static_cast<unsigned char*>(calloc(1, n + 1));
  if (p && n) memcpy(p, data, n);
  return p;
}

// Hands one toolkit output over as a copy; false when memory ran out.
bool Give(const ToolkitBuffer& b, unsigned char** out, int* outLen) {
  // The copy is made before anything is written, so on failure out and outLen stay untouched. A
  // null out means the caller wants only the length: the copy is wiped and freed at once.
  unsigned char* p = Copy(b.p, b.n);
  if (!p) return false;
  if (out) *out = p;
  else CQLToolkitEx::Free(p, size_t(b.n));
  if (outLen) *outLen = b.n;
  return true;
}

// Hands the four parts of a PFX over as copies. Every part is copied before
// any is handed out, so a failed copy leaves the caller's outputs as they
// were; an absent part comes as a 1-byte buffer with length 0.
bool GiveParts(const ToolkitBuffer (&parts)[4], unsigned char** outs[4], int* outLens[4]) {
  unsigned char* copies[4] = {};
  int lens[4] = {};
  for (int i = 0; i < 4; ++i) {
    // A null part or a nonpositive length counts as 0 bytes, so an absent key-management part
    // still gets a buffer.
    lens[i] = parts[i].p && parts[i].n > 0 ? parts[i].n : 0;
    copies[i] = Copy(parts[i].p, lens[i]);
    if (!copies[i]) {
      // Only the copies made so far are released, each wiped over its own length.
      for (int j = 0; j < i; ++j) CQLToolkitEx::Free(copies[j], size_t(lens[j]));
      return false;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (outs[i]) *outs[i] = copies[i];
    else CQLToolkitEx::Free(copies[i], size_t(lens[i]));
    if (outLens[i]) *outLens[i] = lens[i];
  }
  return true;
}

}  // namespace

// n must not exceed the block. Copy's extra byte lies past the data length and is not wiped, but
// calloc left it zero and memcpy never reaches it.
void CQLToolkitEx::Free(void* p, size_t n) {
  if (!p) return;
  RelayWipe(p, n);
  free(p);
}

// Lets a caller learn whether the toolkit can be used with these credentials without doing any
// work in it.
int CQLToolkitEx::InitCheck(bool toolkitMode, const char* appId, const char* appKey) {
  Context ctx(toolkitMode, appId, appKey);
  return ctx.ok() ? 0 : kNoContext;
}

int CQLToolkitEx::genHash(bool toolkitMode, const char* appId, const char* appKey, int hashId, unsigned char* data,
                          int len, unsigned char** out, int* outLen) {
  Context ctx(toolkitMode, appId, appKey);
  if (!ctx.ok()) return kNoContext;
  ToolkitBuffer digest;
  // A toolkit success that still leaves no buffer is treated as a failure too.
  if (QLT_CRYPT_GenerateHASH(ctx.get(), hashId, data, len, &digest.p, &digest.n) != 0 || !digest.p) return -1041;
  return Give(digest, out, outLen) ? 0 : -1041;
}

int CQLToolkitEx::genRandom(bool toolkitMode, const char* appId, const char* appKey, int len, unsigned char** out) {
  Context ctx(toolkitMode, appId, appKey);
  if (!ctx.ok()) return kNoContext;
  ToolkitBuffer random;
  if (QLT_CRYPT_GenerateRandom(ctx.get(), len, &random.p) != 0 || !random.p) return -1040;
  // The random call reports no length, so n is set to the requested len only after success. Before
  // that the destructor sees 0 and wipes nothing.
  random.n = len;
  return Give(random, out, nullptr) ? 0 : -1040;
}

int CQLToolkitEx::makePFX(bool toolkitMode, const char* appId, const char* appKey, int cipher,
                          unsigned char* password, int pwLen, unsigned char* cert, int certLen, unsigned char* priKey,
                          int priKeyLen, unsigned char* kmCert, int kmCertLen, unsigned char* kmPriKey,
                          int kmPriKeyLen, unsigned char** out, int* outLen) {
  // Arguments are checked before a context is opened, so a bad call costs no toolkit setup and
  // returns -1 rather than -1057.
  if (!password || !cert || !priKey || certLen < 1 || priKeyLen < 1) return -1;
  Context ctx(toolkitMode, appId, appKey);
  if (!ctx.ok()) return kNoContext;
  ToolkitBuffer pfx;
  if (QLT_PKCS12_MakePFX_ENCPKCS8(ctx.get(), cipher, password, pwLen, cert, certLen, priKey, priKeyLen, kmCert,
                                  kmCertLen, kmPriKey, kmPriKeyLen, &pfx.p, &pfx.n) != 0 ||
      !pfx.p || pfx.n < 1)
    return -1032;
  return Give(pfx, out, outLen) ? 0 : -1032;
}

int CQLToolkitEx::parsePFX(bool toolkitMode, const char* appId, const char* appKey, unsigned char* password,
                           int pwLen, unsigned char* pfx, int pfxLen, unsigned char** cert, int* certLen,
                           unsigned char** priKey, int* priKeyLen, unsigned char** kmCert, int* kmCertLen,
                           unsigned char** kmPriKey, int* kmPriKeyLen) {
  if (!password || !pfx || pfxLen < 1) return -1;
  Context ctx(toolkitMode, appId, appKey);
  if (!ctx.ok()) return kNoContext;
  ToolkitBuffer parts[4];
  // On failure, any parts the toolkit already filled are still wiped and returned by the
  // destructors of the parts array.
  if (QLT_PKCS12_GetCertWithPFX_ENCPKCS8(ctx.get(), pfx, pfxLen, password, pwLen, &parts[0].p, &parts[0].n,
                                         &parts[1].p, &parts[1].n, &parts[2].p, &parts[2].n, &parts[3].p,
                                         &parts[3].n) != 0)
    return -1031;
  unsigned char** outs[4] = {cert, priKey, kmCert, kmPriKey};
  int* outLens[4] = {certLen, priKeyLen, kmCertLen, kmPriKeyLen};
  return GiveParts(parts, outs, outLens) ? 0 : -1031;
}

int CQLToolkitEx::getPassword(bool toolkitMode, const char* appId, const char* appKey, const char* info,
                              const char* salt, unsigned char** out, int* outLen) {
  if (!info || !salt || !out || !outLen) return -1;
  Context ctx(toolkitMode, appId, appKey);
  if (!ctx.ok()) return kNoContext;
  ToolkitBuffer key, hex;
  // info and salt are passed without their terminators. The toolkit writes kTransferPasswordBytes
  // bytes through key.c().
  if (QLT_PKCS5_PBKDF(ctx.get(), kPBKDF2_SHA1, reinterpret_cast<unsigned char*>(const_cast<char*>(info)),
                      int(strlen(info)), reinterpret_cast<unsigned char*>(const_cast<char*>(salt)),
                      int(strlen(salt)), kTransferPasswordIterations, kTransferPasswordBytes, key.c()) != 0 ||
      !key.p)
    return -1030;
  key.n = kTransferPasswordBytes;
  // With 4 key bytes the hex text is 8 characters. hex.n counts only those, and the copy's extra
  // zero byte terminates the string.
  if (QLT_UTIL_BinToHexString(key.p, kTransferPasswordBytes, hex.c()) != 0 || !hex.p) return -1030;
  hex.n = 2 * kTransferPasswordBytes;
  return Give(hex, out, outLen) ? 0 : -1030;
}

int CQLToolkitEx::genHMAC(bool toolkitMode, const char* appId, const char* appKey, int macId, unsigned char* data,
                          int dataLen, unsigned char* key, int keyLen, unsigned char** out, int* outLen) {
  Context ctx(toolkitMode, appId, appKey);
  if (!ctx.ok()) return kNoContext;
  ToolkitBuffer mac;
  if (QLT_CRYPT_GenerateMAC(ctx.get(), macId, data, dataLen, key, keyLen, &mac.p, &mac.n) != 0 || !mac.p)
    return -1042;
  return Give(mac, out, outLen) ? 0 : -1042;
}

int CQLToolkitEx::getBinToHexString(unsigned char* data, int len, char** out) {
  ToolkitBuffer hex;
  // The data checks come first, so the toolkit is never called on a null or empty input.
  if (!data || len < 1 || QLT_UTIL_BinToHexString(data, len, hex.c()) != 0 || !hex.p) return -1;
  // For len 3 the output is 6 characters in a 7-byte block.
  hex.n = 2 * len;
  return Give(hex, reinterpret_cast<unsigned char**>(out), nullptr) ? 0 : -1;
}

int CQLToolkitEx::CMSSignedData(bool toolkitMode, const char* appId, const char* appKey, unsigned char* password,
                                int pwLen, unsigned char* cert, int certLen, unsigned char* priKey, int priKeyLen,
                                unsigned char* content, int contentLen, unsigned char** out, int* outLen) {
  Context ctx(toolkitMode, appId, appKey);
  if (!ctx.ok()) return kNoContext;
  ToolkitBuffer signedData;
  // The CMS call reports its length as unsigned. It is bounded to 1 through 0x7FFFFFFF before it
  // becomes the int length that ToolkitBuffer and callers use.
  unsigned int n = 0;
  // 1112: RSA PKCS#1 v1.5 with SHA-1; 70: the content inside.
  if (QLT_CMS_SignedData(ctx.get(), 1112, 70, password, pwLen, cert, certLen, priKey, priKeyLen, content, contentLen,
                         signedData.v(), &n) != 0 ||
      !signedData.p || n < 1 || n > 0x7FFFFFFFu)
    return -1062;
  signedData.n = int(n);
  return Give(signedData, out, outLen) ? 0 : -1062;
}

int CQLToolkitEx::PasswordGen(void* ctx, unsigned char* data, int len, unsigned char** out, int* outLen) {
  // Returns 1008, a positive code, unlike the other methods' negative failures. It opens no
  // context of its own and uses the caller's.
  if (!ctx || !data || len < 1) return 1008;
  constexpr int kSHA256 = 221;
  _QLT_API_CTX* c = static_cast<_QLT_API_CTX*>(ctx);
  ToolkitBuffer first;
  // The second input holds exactly 32 bytes of the first digest, so a digest of any other length
  // is refused.
  if (QLT_CRYPT_GenerateHASH(c, kSHA256, data, len, &first.p, &first.n) != 0 || !first.p || first.n != 32)
    return -1041;
  // Excludes the literal's terminator: 15 characters, so input is 47 bytes.
  constexpr int kTextLen = int(sizeof kPasswordGenText) - 1;
  unsigned char input[32 + kTextLen];
  memcpy(input, first.p, 32);
  memcpy(input + 32, kPasswordGenText, size_t(kTextLen));
  ToolkitBuffer second;
  int rc = QLT_CRYPT_GenerateHASH(c, kSHA256, input, int(sizeof input), &second.p, &second.n);
  // The stack copy of the digest is cleared before the result is checked, so it is cleared on both
  // paths.
  RelayWipe(input, sizeof input);
  if (rc != 0 || !second.p || second.n < 1) return -1041;
  return Give(second, out, outLen) ? 0 : -1041;
}

namespace {

// The password PasswordGen makes for the three callers below; they give it
// no data, so it is never made and they answer -1061.
struct GeneratedPassword {
  unsigned char* p = nullptr;
  int n = 0;
  ~GeneratedPassword() { CQLToolkitEx::Free(p, size_t(n > 0 ? n : 0)); }
  int make(_QLT_API_CTX* ctx) { return CQLToolkitEx::PasswordGen(ctx, nullptr, 0, &p, &n) == 0 ? 0 : -1061; }
};

}  // namespace

int CQLToolkitEx::PasswordGenOut(bool toolkitMode, const char* appId, const char* appKey, unsigned char*, int,
                                 unsigned char** out, int* outLen) {
  Context ctx(toolkitMode, appId, appKey);
  if (!ctx.ok()) return kNoContext;
  GeneratedPassword pw;
  if (pw.make(ctx.get()) != 0) return -1061;
  // pw is not a ToolkitBuffer, so the hand-over that Give does is written out here by hand.
  unsigned char* copy = Copy(pw.p, pw.n);
  if (!copy) return -1061;
  if (out) *out = copy;
  else Free(copy, size_t(pw.n));
  if (outLen) *outLen = pw.n;
  return 0;
}

int CQLToolkitEx::VeriSign_parsePFX(bool toolkitMode, const char* appId, const char* appKey, unsigned char* password,
                                    int pwLen, unsigned char* pfx, int pfxLen, unsigned char** cert, int* certLen,
                                    unsigned char** priKey, int* priKeyLen, unsigned char** kmCert, int* kmCertLen,
                                    unsigned char** kmPriKey, int* kmPriKeyLen) {
  if (!password || !pfx || pfxLen < 1) return -1;
  Context ctx(toolkitMode, appId, appKey);
  if (!ctx.ok()) return kNoContext;
  GeneratedPassword pw;
  if (pw.make(ctx.get()) != 0) return -1061;
  ToolkitBuffer parts[4];
  // The caller's password and the generated one go to the toolkit side by side.
  if (QLT_PKCS12_GetCertWithPFX(ctx.get(), pfx, pfxLen, password, pwLen, pw.p, pw.n, &parts[0].p, &parts[0].n,
                                &parts[1].p, &parts[1].n, &parts[2].p, &parts[2].n, &parts[3].p, &parts[3].n) != 0)
    return -1031;
  unsigned char** outs[4] = {cert, priKey, kmCert, kmPriKey};
  int* outLens[4] = {certLen, priKeyLen, kmCertLen, kmPriKeyLen};
  return GiveParts(parts, outs, outLens) ? 0 : -1031;
}

int CQLToolkitEx::VeriSignSignedData(bool toolkitMode, const char* appId, const char* appKey, unsigned char*, int,
                                     unsigned char* cert, int certLen, unsigned char* priKey, int priKeyLen,
                                     unsigned char* content, int contentLen, unsigned char** out, int* outLen) {
  Context ctx(toolkitMode, appId, appKey);
  if (!ctx.ok()) return kNoContext;
  GeneratedPassword pw;
  if (pw.make(ctx.get()) != 0) return -1061;
  ToolkitBuffer signedData;
  unsigned int n = 0;
  int rc = QLT_CMS_SignedData(ctx.get(), 1112, 70, pw.p, pw.n, cert, certLen, priKey, priKeyLen, content, contentLen,
                              signedData.v(), &n);
  // A toolkit failure is returned as the toolkit's own code, unlike CMSSignedData, which maps it
  // to -1062.
  if (rc != 0) return rc;
  if (!signedData.p || n < 1 || n > 0x7FFFFFFFu) return -1062;
  signedData.n = int(n);
  return Give(signedData, out, outLen) ? 0 : -1062;
}
