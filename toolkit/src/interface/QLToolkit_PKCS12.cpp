// The PFX family: making PFX files from the user's key files (or from
// encrypted PKCS#8 files as they are) and reading them back. The work is
// CtPFX's; these functions check their inputs, run one engine per call and
// copy the results into new output buffers.

#include <cstring>

#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"
#include "pkcs12/CtPFX.h"

using qltoolkit::OctetArray;

namespace {

using qlt::kInvalidInput;
using qlt::kNoContext;
using qlt::kNoMemory;

// Builds PFX bytes from a signing key and certificate, plus an optional second key and
// certificate, and parses PFX bytes back into those parts plus any CA data. The working exports
// first check pointers and lengths and record any failure in ctx through record or recordEngine.
// They then build one CtPFX on the stack, give it the PFX password with setPFXPasswd before the
// make or parse call, and copy each non-empty result into a new buffer the caller owns. No state
// is kept between calls. GetCertAndCaPubsWithPFX and GetCertWithPFX reuse the Ex reader, and the
// latter discards its CA output.
constexpr int kNotSupported = 1002;
constexpr int kNothingFound = 1020;
constexpr int kMakeFailed = 3339;
constexpr int kRekeyScheme = 1;

// Adds this file's name to a failure and returns whatever qlt::recordFailure gives back, which
// every caller passes straight out as its own result.
int record(_QLT_API_CTX* ctx, int line, const char* label, int code, const char* msg) {
  return qlt::recordFailure(ctx, __FILE__, line, label, code, msg);
}
// Same as record, but also attaches the engine's debug message, so the reason for the CtPFX
// failure reaches ctx.
int recordEngine(_QLT_API_CTX* ctx, int line, const char* label, int code, const char* msg, CtPFX& engine) {
  return qlt::recordFailure(ctx, __FILE__, line, label, code, msg, engine.getDebugMsg());
}

// A password's usable length: the given one, cut at its terminator.
int textLength(const unsigned char* text, int len) {
  // Null or a non-positive length yields 0. Otherwise strnlen stops at the first zero byte or at
  // len: "abc" followed by a zero byte and "xy" with len 6 gives 3, and "abcdef" with len 4 gives
  // 4.
  if (text == nullptr || len <= 0) return 0;
  return static_cast<int>(strnlen(reinterpret_cast<const char*>(text), static_cast<size_t>(len)));
}

// A NUL-terminated copy of a password of at most len bytes (wiped on release).
OctetArray passwordText(const unsigned char* text, int len) {
  OctetArray t;
  // A null or zero-length password becomes a zero-length array, which asText later turns into an
  // empty string.
  t.setOctetValue(text, textLength(text, len));
  return t;
}

// Gives the array's bytes as a C string, or a static empty string when the array is empty, so
// setPFXPasswd always receives a pointer. The result lives only as long as t and relies on t's
// bytes ending in a zero byte.
const char* asText(OctetArray& t) {
  static const char kEmpty[] = "";
  return t.getOctetLength() > 0 ? reinterpret_cast<const char*>(t.getOctetValue()) : kEmpty;
}

}  // namespace

extern "C" {

// Needs both passwords, the signing certificate and key, and the output pointers. The second key
// and certificate are optional and stay empty when null or of non-positive length. The key
// password goes to MakePFX as text, the PFX password goes to the engine beforehand, and kind is
// passed through unchanged.
QL_EXPORT int QLT_PKCS12_MakePFX(_QLT_API_CTX* ctx, int /*unused*/, int kind, unsigned char* pfxPassword,
                                 int pfxPasswordLen, unsigned char* certPassword, int certPasswordLen,
                                 unsigned char* signCert, int signCertLen, unsigned char* signKey,
                                 int signKeyLen, unsigned char* kmCert, int kmCertLen, unsigned char* kmKey,
                                 int kmKeyLen, unsigned char** pfx, int* pfxLen) {
  const char label[] = "QLT_PKCS12_MakePFX";
  if (ctx == nullptr) return kNoContext;
  if (certPassword == nullptr || certPasswordLen == 0)
    return record(ctx, __LINE__, label, kInvalidInput, "invalid input certificate password");
  if (pfxPassword == nullptr || pfxPasswordLen == 0)
    return record(ctx, __LINE__, label, kInvalidInput, "invalid input pfx password");
  if (signCert == nullptr || signCertLen <= 0)
    return record(ctx, __LINE__, label, kInvalidInput, "invalid input sign certificate");
  if (signKey == nullptr || signKeyLen <= 0)
    return record(ctx, __LINE__, label, kInvalidInput, "invalid input sign private key");
  if (pfx == nullptr || pfxLen == nullptr) return record(ctx, __LINE__, label, kInvalidInput, "invalid output");
  // spare and out start empty, and MakePFX fills out.
  OctetArray sKey(signKey, signKeyLen), sCert(signCert, signCertLen), kKey, kCert, spare, out;
  if (kmKey != nullptr && kmKeyLen > 0) kKey.setOctetValue(kmKey, kmKeyLen);
  if (kmCert != nullptr && kmCertLen > 0) kCert.setOctetValue(kmCert, kmCertLen);
  OctetArray pfxPw = passwordText(pfxPassword, pfxPasswordLen);
  OctetArray keyPw = passwordText(certPassword, certPasswordLen);
  CtPFX engine;
  engine.setPFXPasswd(asText(pfxPw));
  int rc = engine.MakePFX(kind, asText(keyPw), sKey, sCert, kKey, kCert, spare, &out);
  // The engine's own return code is replaced by kMakeFailed here, so only its debug message keeps
  // the reason.
  if (rc != 0) return recordEngine(ctx, __LINE__, label, kMakeFailed, "faild make PFX", engine);
  // giveOutput copies out into a new caller-owned buffer reached through *pfx and *pfxLen. Its
  // failure is reported as a memory error.
  if (qlt::giveOutput(out.getOctetValue(), out.getOctetLength(), pfx, pfxLen) != 0)
    return record(ctx, __LINE__, label, kNoMemory, "failed to allocate memory");
  return 0;
}

// Opens a PFX with its password and the key password and hands back the signing key and
// certificate, which must both be present. It also returns the second key, second certificate and
// CA data when the PFX carries them. Those optional outputs are written only when non-empty, so
// when they are absent the caller's values stay as they were.
QL_EXPORT int QLT_PKCS12_GetCertAndCaPubsWithPFXEx(
    _QLT_API_CTX* ctx, unsigned char* pfx, int pfxLen, unsigned char* pfxPassword, int /*pfxPasswordLen*/,
    unsigned char* certPassword, int certPasswordLen, unsigned char** signCert, int* signCertLen,
    unsigned char** signKey, int* signKeyLen, unsigned char** kmCert, int* kmCertLen, unsigned char** kmKey,
    int* kmKeyLen, unsigned char** caPubs, int* caPubsLen) {
  const char label[] = "QLT_PKCS12_GetCertWithPFX";
  if (ctx == nullptr) return kNoContext;
  if (certPassword == nullptr || certPasswordLen <= 0)
    return record(ctx, __LINE__, label, kInvalidInput, "invalid input certificate password");
  if (pfx == nullptr || pfxLen <= 0) return record(ctx, __LINE__, label, kInvalidInput, "invalid input PFX");
  if (signCert == nullptr || signCertLen == nullptr || signKey == nullptr || signKeyLen == nullptr ||
      kmCert == nullptr || kmCertLen == nullptr || kmKey == nullptr || kmKeyLen == nullptr ||
      caPubs == nullptr || caPubsLen == nullptr)
    return record(ctx, __LINE__, label, kInvalidInput, "invalid output");
  OctetArray keyPw = passwordText(certPassword, certPasswordLen);
  // The PFX password is a NUL-terminated text; without it the certificate
  // password opens the file.
  OctetArray pfxPw;
  if (pfxPassword != nullptr)
    pfxPw.setOctetValue(reinterpret_cast<const char*>(pfxPassword));
  else
    pfxPw = keyPw;
  OctetArray in(pfx, pfxLen), sKey, sCert, kKey, kCert, cas;
  CtPFX engine;
  engine.setPFXPasswd(asText(pfxPw));
  // The key password goes in as bytes and a length rather than as text, and kRekeyScheme is passed
  // through as the last argument.
  int rc = engine.ParsePFXEx(keyPw.getOctetValue(), keyPw.getOctetLength(), in, &sKey, &sCert, &kKey, &kCert, &cas,
                             kRekeyScheme);
  // Unlike MakePFX, this path returns the engine's own code.
  if (rc != 0) return recordEngine(ctx, __LINE__, label, rc, "failed to parse PFX", engine);
  // A parse that succeeds but yields no signing key or certificate still fails, with
  // kNothingFound.
  if (sKey.getOctetLength() <= 0 || sCert.getOctetLength() <= 0)
    return record(ctx, __LINE__, label, kNothingFound, "no sign certificate or private key in PFX");
  // The chain stops at the first failing copy, and outputs already given before it remain set.
  if (qlt::giveOutput(sKey.getOctetValue(), sKey.getOctetLength(), signKey, signKeyLen) != 0 ||
      qlt::giveOutput(sCert.getOctetValue(), sCert.getOctetLength(), signCert, signCertLen) != 0 ||
      (kKey.getOctetLength() > 0 && qlt::giveOutput(kKey.getOctetValue(), kKey.getOctetLength(), kmKey, kmKeyLen) != 0) ||
      (kCert.getOctetLength() > 0 &&
       qlt::giveOutput(kCert.getOctetValue(), kCert.getOctetLength(), kmCert, kmCertLen) != 0) ||
      (cas.getOctetLength() > 0 && qlt::giveOutput(cas.getOctetValue(), cas.getOctetLength(), caPubs, caPubsLen) != 0))
    return record(ctx, __LINE__, label, kNoMemory, "failed to allocate memory");
  return 0;
}

// Forwards every argument unchanged to the Ex reader and returns its code.
QL_EXPORT int QLT_PKCS12_GetCertAndCaPubsWithPFX(
    _QLT_API_CTX* ctx, unsigned char* pfx, int pfxLen, unsigned char* pfxPassword, int pfxPasswordLen,
    unsigned char* certPassword, int certPasswordLen, unsigned char** signCert, int* signCertLen,
    unsigned char** signKey, int* signKeyLen, unsigned char** kmCert, int* kmCertLen, unsigned char** kmKey,
    int* kmKeyLen, unsigned char** caPubs, int* caPubsLen) {
  return QLT_PKCS12_GetCertAndCaPubsWithPFXEx(ctx, pfx, pfxLen, pfxPassword, pfxPasswordLen, certPassword,
                                              certPasswordLen, signCert, signCertLen, signKey, signKeyLen, kmCert,
                                              kmCertLen, kmKey, kmKeyLen, caPubs, caPubsLen);
}

// Runs the Ex reader with a local CA output and then frees any CA buffer it produced, so the
// caller receives only keys and certificates.
QL_EXPORT int QLT_PKCS12_GetCertWithPFX(_QLT_API_CTX* ctx, unsigned char* pfx, int pfxLen,
                                        unsigned char* pfxPassword, int pfxPasswordLen,
                                        unsigned char* certPassword, int certPasswordLen,
                                        unsigned char** signCert, int* signCertLen, unsigned char** signKey,
                                        int* signKeyLen, unsigned char** kmCert, int* kmCertLen,
                                        unsigned char** kmKey, int* kmKeyLen) {
  unsigned char* cas = nullptr;
  int casLen = 0;
  int rc = QLT_PKCS12_GetCertAndCaPubsWithPFXEx(ctx, pfx, pfxLen, pfxPassword, pfxPasswordLen, certPassword,
                                                certPasswordLen, signCert, signCertLen, signKey, signKeyLen,
                                                kmCert, kmCertLen, kmKey, kmKeyLen, &cas, &casLen);
  // cas is written only when the PFX held CA data and the call reached the copy step, so the free
  // runs only then. QLT_API_Free takes the address of the pointer.
  void* p = cas;
  if (p != nullptr) QLT_API_Free(&p);
  return rc;
}

// Builds a PFX from a signing key and certificate given as they are, with no key password. Only
// the PFX password is set, and the MakePFX overload without a kind or key password is used. A
// buffer whose first byte is zero counts as empty for the signing key and certificate.
QL_EXPORT int QLT_PKCS12_MakePFX_ENCPKCS8(_QLT_API_CTX* ctx, int /*unused*/, unsigned char* pfxPassword,
                                          int pfxPasswordLen, unsigned char* signCert, int signCertLen,
                                          unsigned char* signKey, int signKeyLen, unsigned char* kmCert,
                                          int kmCertLen, unsigned char* kmKey, int kmKeyLen,
                                          unsigned char** pfx, int* pfxLen) {
  const char label[] = "QLT_PKCS12_MakePFX_ENCPKCS8";
  if (ctx == nullptr) return kNoContext;
  if (pfxPassword == nullptr || pfxPasswordLen <= 0)
    return record(ctx, __LINE__, label, kInvalidInput, "invalid input PFX password");
  if (signCert == nullptr || signCertLen <= 0 || signCert[0] == 0)
    return record(ctx, __LINE__, label, kInvalidInput, "invalid input sign certificate");
  if (signKey == nullptr || signKeyLen <= 0 || signKey[0] == 0)
    return record(ctx, __LINE__, label, kInvalidInput, "invalid input sign private key");
  if (pfx == nullptr || pfxLen == nullptr) return record(ctx, __LINE__, label, kInvalidInput, "invalid output");
  OctetArray sKey(signKey, signKeyLen), sCert(signCert, signCertLen), kKey, kCert, out;
  if (kmKey != nullptr && kmKeyLen > 0) kKey.setOctetValue(kmKey, kmKeyLen);
  if (kmCert != nullptr && kmCertLen > 0) kCert.setOctetValue(kmCert, kmCertLen);
  OctetArray pfxPw = passwordText(pfxPassword, pfxPasswordLen);
  CtPFX engine;
  engine.setPFXPasswd(asText(pfxPw));
  int rc = engine.MakePFX(sKey, sCert, kKey, kCert, &out);
  // Unlike MakePFX, this path passes out the engine's own code on failure.
  if (rc != 0) return recordEngine(ctx, __LINE__, label, rc, "failed to make PFX", engine);
  unsigned char* b = qlt::newOutput(static_cast<size_t>(out.getOctetLength()) - 1);
  if (b == nullptr) return record(ctx, __LINE__, label, kNoMemory, "failed to allocate memory");
  memcpy(b, out.getOctetValue(), static_cast<size_t>(out.getOctetLength()));
  *pfx = b;
  *pfxLen = out.getOctetLength();
  return 0;
}

// Reads a PFX using only a PFX password, which is taken straight from the caller and read up to
// its zero byte. An empty text passes, since only null is rejected.
QL_EXPORT int QLT_PKCS12_GetCertWithPFX_ENCPKCS8(_QLT_API_CTX* ctx, unsigned char* pfx, int pfxLen,
                                                 unsigned char* pfxPassword, int /*pfxPasswordLen*/,
                                                 unsigned char** signCert, int* signCertLen,
                                                 unsigned char** signKey, int* signKeyLen,
                                                 unsigned char** kmCert, int* kmCertLen,
                                                 unsigned char** kmKey, int* kmKeyLen) {
  const char label[] = "QLT_PKCS12_GetCertWithPFX_ENCPKCS8";
  if (ctx == nullptr) return kNoContext;
  if (pfx == nullptr || pfxLen <= 0) return record(ctx, __LINE__, label, kInvalidInput, "invalid input PFX");
  if (pfxPassword == nullptr)
    return record(ctx, __LINE__, label, kInvalidInput, "invalid input PFX password");
  if (signCert == nullptr || signCertLen == nullptr || signKey == nullptr || signKeyLen == nullptr ||
      kmCert == nullptr || kmCertLen == nullptr || kmKey == nullptr || kmKeyLen == nullptr)
    return record(ctx, __LINE__, label, kInvalidInput, "invalid output");
  OctetArray in(pfx, pfxLen), sKey, sCert, kKey, kCert, spare;
  CtPFX engine;
  engine.setPFXPasswd(reinterpret_cast<const char*>(pfxPassword));
  int rc = engine.ParsePFX(in, &sKey, &sCert, &kKey, &kCert, &spare);
  if (rc != 0) return recordEngine(ctx, __LINE__, label, rc, "failed to parse PFX", engine);
  if (sKey.getOctetLength() <= 0 || sCert.getOctetLength() <= 0)
    return record(ctx, __LINE__, label, kNothingFound, "no sign certificate or private key in PFX");
  *kmKey = nullptr;
  *kmKeyLen = 0;
  *kmCert = nullptr;
  *kmCertLen = 0;
  if (qlt::giveOutput(sKey.getOctetValue(), sKey.getOctetLength(), signKey, signKeyLen) != 0 ||
      qlt::giveOutput(sCert.getOctetValue(), sCert.getOctetLength(), signCert, signCertLen) != 0 ||
      (kKey.getOctetLength() > 0 && qlt::giveOutput(kKey.getOctetValue(), kKey.getOctetLength(), kmKey, kmKeyLen) != 0) ||
      (kCert.getOctetLength() > 0 &&
       qlt::giveOutput(kCert.getOctetValue(), kCert.getOctetLength(), kmCert, kmCertLen) != 0))
    return record(ctx, __LINE__, label, kNoMemory, "failed to allocate memory");
  return 0;
}

// Returns kNotSupported for any input, without touching ctx or the outputs.
QL_EXPORT int QLT_PKCS12_MakePFX_ZELT(_QLT_API_CTX*, int, int, unsigned char*, int, unsigned char*, int,
                                      unsigned char**, int*) {
  return kNotSupported;
}

}  // extern "C"
