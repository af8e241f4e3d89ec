/*
 * Wraps the PKI toolkit's C calls in an object that owns one API context and, as needed, a key
 * object, a certificate object and a pending CMP exchange. Most methods first check the context
 * and that input lengths fit an int (Ready, CheckSizes, NeedKey), then call the toolkit into a
 * ToolkitBuffer. On success the result is copied into the caller's _UString with two zero bytes
 * behind it, handed over without a copy, or returned as Base64 text. On failure, Failed logs the
 * call, stores the toolkit's code and message in lastCode_/lastText_ and returns the operation's
 * family code. A _NoConf CMP exchange must be followed by its SendConf call, or the destructor
 * ends it unconfirmed.
 */
#include "QLWPQLToolkit.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QLWPQLToolkitInternal.h"
#include "QLWTAPIs.h"
#include "QLWTErrorCodes.h"
#include "QLWTLog.h"

namespace qlwtoolkitV2 {

using namespace wrapinternal;

#ifdef QUELLON_TEST_HOOKS
namespace wrappertest {
// One set of hooks per process. When a hook is set, the wrappers below call it instead of the
// toolkit, and CRYPT_GenerateMassHash counts its update calls in it.
Hooks& hooks() {
  static Hooks h;
  return h;
}
}  // namespace wrappertest
#endif

namespace {

// The PKI toolkit's code for a wrong PFX password.
constexpr int kWrongPFXPassword = 3509;
// The PFX readers check the MAC before anything else, so a wrong password
// most often shows as a MAC that does not match.
constexpr int kPFXMacMismatch = 3419;
// The PKI toolkit's "function not supported".
constexpr int kFunctionNotSupported = 1002;
// Pieces a large buffer is hashed in.
constexpr uint32_t kHashPiece = 10240;

// Used with kReadPFX when the toolkit reports success but gives back no signing certificate or no
// signing key.
constexpr const char* kTextPFXRead = "pfx 파일에서 인증서 가져오기 오류입니다. ";

// The message comes back in a block that the caller must give to QLT_API_Free, as SetQLTLastError
// does.
int GetLastErrorText(_QLT_API_CTX* ctx, char** message) {
#ifdef QUELLON_TEST_HOOKS
  if (wrappertest::hooks().getLastError) return wrappertest::hooks().getLastError(ctx, message);
#endif
  return QLT_API_GetLastError(ctx, message);
}

// With signer outputs, the certificate whose key verified the signature
// (where the SignedData put it among its certificates is up to its maker).
int VerifyCall(_QLT_API_CTX* ctx, unsigned char* signedData, int length, void** content, unsigned int* contentLength,
               void** signer = nullptr, int* signerLength = nullptr) {
#ifdef QUELLON_TEST_HOOKS
  // The hook takes no signer outputs, so under a hook the signer buffer is not filled by this
  // call.
  if (wrappertest::hooks().verifySignedData)
    return wrappertest::hooks().verifySignedData(ctx, signedData, length, content, contentLength);
#endif
  return QLT_CMS_VerifySignedData2(ctx, signedData, length, content, contentLength, nullptr, nullptr, signer,
                                   signerLength);
}

// which picks the entry the directory is asked for; CERT_GetCertDataFromLDAP passes 2001 or 2002.
int DirectoryCall(_QLT_API_CTX* ctx, unsigned char* cert, int length, int which, unsigned char** out,
                  int* outLength) {
#ifdef QUELLON_TEST_HOOKS
  if (wrappertest::hooks().certDataFromLDAP)
    return wrappertest::hooks().certDataFromLDAP(ctx, cert, length, which, out, outLength);
#endif
  return QLT_CERT_GetCertDataFromLDAP(ctx, cert, length, which, out, outLength);
}

// On failure the caller discards the context, so every later call fails with kNoContextCode.
int OpenContext(_QLT_API_CTX** ctx) {
#ifdef QUELLON_TEST_HOOKS
  if (wrappertest::hooks().initApi) return wrappertest::hooks().initApi(ctx, nullptr);
#endif
  return QLT_API_InitAPI(ctx, nullptr);
}

// Both codes report a wrong password, so the PFX readers return kDecryptKey and not kReadPFX for
// them.
bool WrongPassword(int code) { return code == kWrongPFXPassword || code == kPFXMacMismatch; }

// A new zero-terminated copy of a text (two zero bytes after it).
char* CopyText(const char* text, size_t n) {
  // calloc zero-fills n + 2 bytes: "abc" becomes a b c 0 0. With n = 0 nothing is copied and a
  // 2-byte empty text comes back; null only when allocation fails.
  char* p = static_cast<char*>(calloc(1, n + 2));
  if (p != nullptr && n > 0) memcpy(p, text, n);
  return p;
}

}  // namespace

// WipeFree overwrites the bytes before freeing them. The reset fields leave the _UString empty
// instead of pointing at freed memory.
void _UString::Release() {
  WipeFree(data, length);
  data = nullptr;
  length = 0;
}

// ---- Lifecycle and last error ----

QLWPQLToolkit::QLWPQLToolkit() : lock_(QLWTLock()) {
  // The InitAPI result stays in lastCode_, so a failed start can still be read from the record.
  // The nulled context makes every context check fail.
  lastCode_ = static_cast<unsigned int>(OpenContext(&context_));
  if (lastCode_ != 0) context_ = nullptr;
}

QLWPQLToolkit::~QLWPQLToolkit() {
  // A pending exchange that was never confirmed (its certificates could not
  // be saved) ends without a confirmation: step 2 without a context only
  // closes the connection and frees the record, so the CA keeps the issue
  // unconfirmed and no socket outlives the operation.
  if (cmpSession_ != nullptr) {
    if (cmpUpdate_) QLT_CMP_UpdateCertificate_SendConf(nullptr, cmpSession_);
    else QLT_CMP_IssueCertificate_SendConf(nullptr, cmpSession_);
  }
  // The certificate and key objects go first, because destroying the key takes the context that
  // FinishAPI closes next.
  if (certObject_ != nullptr) CERT_Finalize();
  if (keyObject_ != nullptr) QLT_CRYPT_DestroyKey(context_, &keyObject_);
  if (context_ != nullptr) QLT_API_FinishAPI(&context_);
  // Nulled so that nothing else in the object points at released handles.
  context_ = nullptr;
  certObject_ = nullptr;
  cmpSession_ = nullptr;
  keyObject_ = nullptr;
}

// Copies 511 bytes into a zeroed 512-byte buffer, so the text is terminated even if lastText_ is
// not. With lastCode_ 0 it appends an empty text. The code is returned either way.
unsigned int QLWPQLToolkit::GetQLTLastErrorMessage(std::string& text) {
  char buffer[512] = {};
  if (lastCode_ != 0) memcpy(buffer, lastText_, sizeof buffer - 1);
  LOG::WriteLog("QLWPQLToolkit::GetQLTLastErrorMessage - return MSG:[%s]\n", buffer);
  text.append(buffer);
  return lastCode_;
}

// The code is stored even without a context. lastText_ keeps its earlier text when there is no
// context or the toolkit has no message. For a 600-byte message, 510 bytes are kept and byte 510
// becomes the terminator.
void QLWPQLToolkit::SetQLTLastError(int code) {
  lastCode_ = static_cast<unsigned int>(code);
  if (context_ == nullptr) return;
  char* message = nullptr;
  GetLastErrorText(context_, &message);
  if (message != nullptr) {
    size_t n = strlen(message);
    // A text that fits whole is kept whole; a longer one keeps 510 bytes.
    if (n >= sizeof lastText_) n = sizeof lastText_ - 2;
    memcpy(lastText_, message, n);
    lastText_[n] = '\0';
    QLT_API_Free(reinterpret_cast<void**>(&message));
  }
}

// Recorded with the wrapper's own text, since the toolkit knows nothing of a failed allocation
// here.
int QLWPQLToolkit::SetQLTMEMError() { return OwnError(kErrNoMemory, kTextNoMemory); }

// strnlen caps the copy at 510 bytes plus the terminator. The code is returned so callers can
// write "return OwnError(...)".
int QLWPQLToolkit::OwnError(int code, const char* text) {
  lastCode_ = static_cast<unsigned int>(code);
  size_t n = strnlen(text, sizeof lastText_ - 2);
  memcpy(lastText_, text, n);
  lastText_[n] = '\0';
  return code;
}

// Only the code changes; lastText_ keeps whatever an earlier failure left.
int QLWPQLToolkit::NoContext() {
  lastCode_ = kNoContextCode;
  return kNoContextCode;
}

// Every input is checked before any toolkit call. A length of 0x80000000 is over INT_MAX and gives
// kErrInvalidInput with the wrapper's text.
int QLWPQLToolkit::CheckSizes(std::initializer_list<const _UString*> inputs) {
  // The PKI toolkit takes int lengths; a longer buffer cannot be passed.
  for (const _UString* s : inputs)
    if (s->length > static_cast<uint32_t>(INT_MAX)) return OwnError(kErrInvalidInput, kTextInvalidInput);
  return 0;
}

int QLWPQLToolkit::Ready(std::initializer_list<const _UString*> inputs) {
  // The context is tested first, so without one the answer is kNoContextCode whatever the sizes.
  if (context_ == nullptr) return NoContext();
  return CheckSizes(inputs);
}

int QLWPQLToolkit::NeedCert() {
  if (context_ == nullptr) return NoContext();
  // Without an object there is nothing to read: the family code, never a
  // record of success.
  if (certObject_ == nullptr) return OwnError(kCertObject, "no certificate object");
  return 0;
}

int QLWPQLToolkit::NeedKey() {
  // A missing key object and a missing context both report kNoContextCode.
  if (context_ == nullptr || keyObject_ == nullptr) return NoContext();
  return 0;
}

// The record keeps the toolkit's code while the caller gets the family code, so the two differ
// after a toolkit failure. The Base64 forms rely on that difference to tell this case from
// OwnError, where they match.
int QLWPQLToolkit::Failed(const char* op, const char* function, int code, int family) {
  LOG::WriteLog("QLWPQLToolkit::%s - %s, error:[%d]\n", op, function, code);
  SetQLTLastError(code);
  return family;
}

// Records 1002 and a text naming the function. snprintf cuts the text to fit lastText_. The family
// code is returned, as Failed does.
int QLWPQLToolkit::NotBuilt(const char* op, const char* function, int family) {
  LOG::WriteLog("QLWPQLToolkit::%s - %s, error:[%d]\n", op, function, kFunctionNotSupported);
  lastCode_ = kFunctionNotSupported;
  snprintf(lastText_, sizeof lastText_, "%s: function not supported", function);
  return family;
}

// The UINT32_MAX - 2 limit keeps both length + 2 and the uint32 length in range. A 4-byte result
// becomes a 6-byte zero-ended block. Length 0 gives a 2-byte block with length 0; nothing is
// copied, so data may be null then. The caller owns out->data.
int QLWPQLToolkit::CopyOut(const char* op, const char* name, const unsigned char* data, size_t length, _UString* out) {
  if (length > static_cast<size_t>(UINT32_MAX) - 2) return SetQLTMEMError();
  unsigned char* p = static_cast<unsigned char*>(calloc(1, length + 2));
  if (p == nullptr) {
    LOG::WriteLog("QLWPQLToolkit::%s - %s length is [%zu], alloc failed\n", op, name, length);
    return SetQLTMEMError();
  }
  if (length > 0) memcpy(p, data, length);
  out->data = p;
  out->length = static_cast<uint32_t>(length);
  return 0;
}

// Absent or empty parts leave their outputs untouched. The first failed copy stops the loop, and
// parts copied before it stay with the caller.
int QLWPQLToolkit::CopyPresent(const char* op, std::initializer_list<PartOut> parts) {
  for (const PartOut& p : parts)
    if (p.data != nullptr && p.length > 0)
      if (int rc = CopyOut(op, p.name, p.data, p.length, p.to)) return rc;
  return 0;
}

// ---- Text and buffer helpers ----

int QLWPQLToolkit::UTIL_Base64Encode(const _UString& in, std::string& out) {
  // CheckSizes comes first so that Len can pass the length as an int without wrapping.
  if (int rc = CheckSizes({&in})) return rc;
  return UTIL_Base64Encode(in.data, Len(in), out);
}

int QLWPQLToolkit::UTIL_Base64Encode(const unsigned char* data, int length, std::string& out) {
  // The text may carry an opened content: wiped like the content itself.
  ToolkitBuffer text(true);
  int rc = QLT_UTIL_Base64Encode(data, length, text.c());
  if (rc != 0) return Failed("UTIL_Base64Encode", "QLT_UTIL_Base64Encode", rc, kBase64Encode);
  // A toolkit answer with no block becomes an empty text.
  out.assign(text.data() ? text.text() : "");
  return 0;
}

int QLWPQLToolkit::UTIL_Base64Decode(const std::string& in, _UString* out) {
  // An empty text decodes to nothing: 0 is returned and out is left as the caller set it.
  if (in.empty()) return 0;
  return UTIL_Base64Decode(in.c_str(), out);
}

int QLWPQLToolkit::UTIL_Base64Decode(const char* in, _UString* out) {
  if (in == nullptr || in[0] == '\0') return 0;
  ToolkitBuffer bytes(true);
  // A decode failure returns the toolkit's own code, not a family code, after recording it.
  int rc = QLT_UTIL_Base64Decode(in, bytes.u(), bytes.n());
  if (rc != 0) {
    LOG::WriteLog("QLWPQLToolkit::UTIL_Base64Decode - QLT_UTIL_Base64Decode, error:[%d]\n", rc);
    SetQLTLastError(rc);
    return rc;
  }
  if (bytes.empty()) return 0;
  // The same limit as CopyOut, so the length fits the uint32 field.
  if (bytes.size() > static_cast<size_t>(UINT32_MAX) - 2) return SetQLTMEMError();
  // The decoded block itself is handed on: a document may be large.
  out->length = static_cast<uint32_t>(bytes.size());
  // Ownership of the decoded block moves to out; the caller releases it.
  out->data = bytes.Take();
  return 0;
}

// Consumes the input while encoding: each encoded piece is wiped and cut off the block, so the
// input and the full text are never both held whole. bytes->data must come from malloc, calloc or
// realloc, because it is reallocated and freed here.
int QLWPQLToolkit::UTIL_Base64EncodeTaking(_UString* bytes, char** text) {
  if (int rc = CheckSizes({bytes})) return rc;
  const size_t n = bytes->length;
  // An empty input still goes through the toolkit and ends as a kBase64Encode result, with
  // whatever the toolkit reports for length 0 recorded.
  if (n == 0) {
    ToolkitBuffer none(true);
    return Failed("UTIL_Base64Encode", "QLT_UTIL_Base64Encode", QLT_UTIL_Base64Encode(bytes->data, 0, none.c()),
                  kBase64Encode);
  }
  // Four characters per started group of 3, plus two zero bytes. For n = 10 that is 16 + 2 = 18
  // bytes.
  char* out = static_cast<char*>(calloc((n + 2) / 3 * 4 + 2, 1));
  if (out == nullptr) return SetQLTMEMError();
  // Pieces of whole groups from the end: the last, short group first, then
  // pieces of a multiple of three bytes, each encoded where it belongs.
  constexpr size_t kPiece = 3 << 18;
  size_t left = n;
  while (left > 0) {
    // For n = 10: n % 3 is 1, so the first pass encodes byte 9 alone into 4 characters at offset 9
    // / 3 * 4 = 12. Then left = 9 is under kPiece, so from = 0 and 9 bytes become 12 characters at
    // 0.
    const size_t from = left == n && n % 3 != 0 ? n - n % 3 : (left > kPiece ? left - kPiece : 0);
    ToolkitBuffer piece(true);
    int rc = QLT_UTIL_Base64Encode(bytes->data + from, static_cast<int>(left - from), piece.c());
    if (rc != 0) {
      // The text built so far is wiped before it is freed. Pieces already encoded have been wiped
      // out of the input, so bytes keeps only its unencoded front.
      WipeFree(reinterpret_cast<unsigned char*>(out), (n + 2) / 3 * 4);
      return Failed("UTIL_Base64Encode", "QLT_UTIL_Base64Encode", rc, kBase64Encode);
    }
    // (left - from + 2) / 3 * 4 counts the padded characters; a 1-byte piece gives 4.
    memcpy(out + from / 3 * 4, piece.text(), (left - from + 2) / 3 * 4);
    Wipe(bytes->data + from, left - from);
    left = from;
    // A smaller block gives the rest back without a copy.
    if (left > 0) {
      // A failed shrink leaves the larger block in place, which is still correct, only not
      // smaller.
      if (void* shrunk = realloc(bytes->data, left)) {
        bytes->data = static_cast<unsigned char*>(shrunk);
        bytes->length = static_cast<uint32_t>(left);
      }
    }
  }
  // By now the whole input has been wiped; Release frees the block and empties bytes.
  bytes->Release();
  *text = out;
  return 0;
}

int QLWPQLToolkit::UTIL_EncodeUTF8(const char* text, std::string& out) {
  ToolkitBuffer utf8;
  int rc = QLT_UTIL_EncodeUTF8(text, utf8.u(), utf8.n());
  if (rc != 0) return Failed("UTIL_EncodeUTF8", "QLT_UTIL_EncodeUTF8", rc, kErrEncodeUTF8);
  // The length comes from the buffer, so zero bytes inside the UTF-8 are kept; no block gives an
  // empty text.
  out.assign(reinterpret_cast<const char*>(utf8.data() ? utf8.data() : reinterpret_cast<const unsigned char*>("")),
             utf8.size());
  return 0;
}

int QLWPQLToolkit::UTIL_EncodeUTF8(const char* text, _UString* out) {
  ToolkitBuffer utf8;
  int rc = QLT_UTIL_EncodeUTF8(text, utf8.u(), utf8.n());
  if (rc != 0) return Failed("UTIL_EncodeUTF8", "QLT_UTIL_EncodeUTF8", rc, kErrEncodeUTF8);
  // Unlike the string form, the result comes back as an owned block with two zero bytes behind it.
  return CopyOut("UTIL_EncodeUTF8", "out", utf8.data(), utf8.size(), out);
}

int QLWPQLToolkit::UTIL_DecodeUTF8(const _UString& in, std::string& out) {
  if (int rc = CheckSizes({&in})) return rc;
  ToolkitBuffer text;
  int rc = QLT_UTIL_DecodeUTF8(in.data, Len(in), text.c());
  if (rc != 0) return Failed("UTIL_DecodeUTF8", "QLT_UTIL_DecodeUTF8", rc, kErrDecodeUTF8);
  // assign stops at the first zero byte of the decoded text.
  out.assign(text.data() ? text.text() : "");
  return 0;
}

int QLWPQLToolkit::UTIL_DecodeUTF8(const _UString& in, char** out) {
  if (int rc = CheckSizes({&in})) return rc;
  ToolkitBuffer text;
  int rc = QLT_UTIL_DecodeUTF8(in.data, Len(in), text.c());
  if (rc != 0) return Failed("UTIL_DecodeUTF8", "QLT_UTIL_DecodeUTF8", rc, kErrDecodeUTF8);
  // The copy ends at the first zero byte; a missing block gives an empty text.
  size_t n = text.data() ? strlen(text.text()) : 0;
  char* copy = CopyText(text.data() ? text.text() : "", n);
  if (copy == nullptr) {
    LOG::WriteLog("QLWPQLToolkit::UTIL_DecodeUTF8 - ppOutStr length is [%zu], alloc failed\n", n);
    return SetQLTMEMError();
  }
  *out = copy;
  return 0;
}

int QLWPQLToolkit::UTIL_UPPERSTRING(const std::string& in, std::string& out) {
  // Always returns 0; a null result from the toolkit gives an empty text.
  char* upper = QLT_UTIL_UPPERSTRING(in.c_str());
  out.assign(upper ? upper : "");
  QLT_API_Free(reinterpret_cast<void**>(&upper));
  return 0;
}

int QLWPQLToolkit::API_Free(void** p) {
  int rc = QLT_API_Free(p);
  // A failed release records kReleaseFailed but leaves lastText_ as it was.
  if (rc != 0) {
    lastCode_ = kReleaseFailed;
    return kReleaseFailed;
  }
  return 0;
}

// ---- CMS signed data ----

int QLWPQLToolkit::CMS_SignedData(int signType, int signedDataType, const _UString& password, const _UString& signCert,
                                  const _UString& signKey, const _UString& data, std::string& out) {
  // Checks the context and all four lengths before signing. The DER is returned as Base64 and
  // never leaves the function as bytes.
  if (int rc = Ready({&password, &signCert, &signKey, &data})) return rc;
  ToolkitBuffer der;
  int rc = QLT_CMS_SignedData(context_, signType, signedDataType, Bytes(password), Len(password), Bytes(signCert),
                              Len(signCert), Bytes(signKey), Len(signKey), Bytes(data), Len(data), der.v(), der.un());
  if (rc != 0) return Failed("CMS_SignedData", "QLT_CMS_SignedData", rc, kSign);
  return UTIL_Base64Encode(der.data(), static_cast<int>(der.size()), out);
}

int QLWPQLToolkit::CMS_SignedData(int signType, int signedDataType, const _UString& password, const _UString& signCert,
                                  const _UString& signKey, const _UString& data, _UString* der) {
  if (int rc = Ready({&password, &signCert, &signKey, &data})) return rc;
  ToolkitBuffer out;
  int rc = QLT_CMS_SignedData(context_, signType, signedDataType, Bytes(password), Len(password), Bytes(signCert),
                              Len(signCert), Bytes(signKey), Len(signKey), Bytes(data), Len(data), out.v(), out.un());
  if (rc != 0) return Failed("CMS_SignedData", "QLT_CMS_SignedData", rc, kSign);
  // A success with no bytes is reported as a kSign failure instead of giving the caller an empty
  // SignedData.
  if (out.empty()) return OwnError(kSign, "no SignedData");
  der->length = static_cast<uint32_t>(out.size());
  // The toolkit's block is handed to der without a copy; the caller owns it.
  der->data = out.Take();
  return 0;
}

int QLWPQLToolkit::CMS_SignedDataWithSign(int signType, int signedDataType, const _UString& cert,
                                          const _UString& signature, const _UString& data, std::string& out) {
  // The signature is made elsewhere; only the certificate, signature value and data are wrapped
  // into SignedData.
  if (int rc = Ready({&cert, &signature, &data})) return rc;
  ToolkitBuffer der;
  int rc = QLT_CMS_SignedDataWithSign(context_, signType, signedDataType, Bytes(cert), Len(cert), Bytes(signature),
                                      Len(signature), Bytes(data), Len(data), der.v(), der.un());
  if (rc != 0) return Failed("CMS_SignedDataWithSign", "QLT_CMS_SignedDataWithSign", rc, kSign);
  return UTIL_Base64Encode(der.data(), static_cast<int>(der.size()), out);
}

int QLWPQLToolkit::CMS_DetachedSignedDataWithHash(int signType, const _UString& password, const _UString& cert,
                                                  const _UString& key, int hashAlgorithm, const _UString& hash,
                                                  bool withAttributes, std::string& out) {
  if (int rc = Ready({&password, &cert, &key, &hash})) return rc;
  ToolkitBuffer der;
  // The third toolkit argument is fixed at 0 for this form.
  int rc = QLT_CMS_DetachedSignedDataWithHash(context_, signType, 0, Bytes(password), Len(password), Bytes(cert), Len(cert),
                                              Bytes(key), Len(key), hashAlgorithm, Bytes(hash), Len(hash),
                                              withAttributes ? 1 : 0, der.v(), der.un());
  if (rc != 0) return Failed("CMS_DetachedSignedDataWithHash", "QLT_CMS_DetachedSignedDataWithHash", rc, kSign);
  return UTIL_Base64Encode(der.data(), static_cast<int>(der.size()), out);
}

int QLWPQLToolkit::CMS_MakePKCS9AuthAttributes(const _UString& hash, std::string& out) {
  // No context test of its own: without one the PKI toolkit answers 1001.
  if (int rc = CheckSizes({&hash})) return rc;
  ToolkitBuffer der;
  int rc = QLT_CMS_MakePKCS9AuthAttributes(context_, Bytes(hash), Len(hash), der.v(), der.un());
  if (rc != 0) return Failed("CMS_MakePKCS9AuthAttributes", "QLT_CMS_MakePKCS9AuthAttributes", rc, kSign);
  return UTIL_Base64Encode(der.data(), static_cast<int>(der.size()), out);
}

// The first parameter is ignored and 1100 and 71 are always passed. Like
// CMS_MakePKCS9AuthAttributes there is no context test, so a missing context is left to the
// toolkit.
int QLWPQLToolkit::CMS_SignedDataWithSignNAuthAttributes(int, bool flag, const _UString& cert,
                                                         const _UString& signature, const _UString& data,
                                                         const _UString& attributes, std::string& out) {
  if (int rc = CheckSizes({&cert, &signature, &data, &attributes})) return rc;
  ToolkitBuffer der;
  int rc = QLT_CMS_SignedDataWithSignNAuthAttributes(context_, 1100, 71, flag ? 1 : 0, Bytes(cert), Len(cert),
                                                     Bytes(signature), Len(signature), Bytes(data), Len(data),
                                                     Bytes(attributes), Len(attributes), der.v(), der.un());
  if (rc != 0)
    return Failed("CMS_SignedDataWithSignNAuthAttributes", "QLT_CMS_SignedDataWithSignNAuthAttributes", rc, kSign);
  return UTIL_Base64Encode(der.data(), static_cast<int>(der.size()), out);
}

int QLWPQLToolkit::CMS_VerifySignedData(const _UString& signedData, _UString* content, _UString* signerCert) {
  if (int rc = Ready({&signedData})) return rc;
  // The signer is the certificate that verified, never merely the first one
  // carried: anyone can place the user's certificate first.
  ToolkitBuffer cert;
  {
    ToolkitBuffer body;
    int rc = VerifyCall(context_, Bytes(signedData), Len(signedData), body.v(), body.un(), cert.v(), cert.n());
    if (rc != 0) return Failed("CMS_VerifySignedData", "QLT_CMS_VerifySignedData", rc, kVerify);
    if (body.empty()) return OwnError(kVerify, "SignedData has no content");
    // Same limit as CopyOut, since the length is stored as uint32.
    if (body.size() > static_cast<size_t>(UINT32_MAX) - 2) return SetQLTMEMError();
    // The toolkit's block (zero bytes behind, as a copy would have) is handed
    // on: a content of hundreds of megabytes is not held twice.
    content->length = static_cast<uint32_t>(body.size());
    content->data = body.Take();
  }
  // The content has already been handed to the caller at this point. On this failure the caller
  // still owns content->data and must release it.
  if (cert.empty()) return OwnError(kVerify, "SignedData has no certificate");
  return CopyOut("CMS_VerifySignedData", "signerCert", cert.data(), cert.size(), signerCert);
}

int QLWPQLToolkit::CMS_VerifySignedData(const std::string& signedDataB64, _UString* content, _UString* signerCert) {
  Decoded sd;
  // The decoded bytes live in sd only for this call.
  if (int rc = UTIL_Base64Decode(signedDataB64, &sd.s)) {
    SetQLTLastError(rc);
    return rc;
  }
  int rc = CMS_VerifySignedData(sd.s, content, signerCert);
  // A record the inner form made itself already holds its own text.
  if (rc != 0 && lastCode_ != static_cast<unsigned int>(rc)) SetQLTLastError(rc);
  return rc;
}

int QLWPQLToolkit::CMS_VerifySignedData(const _UString& signedData, _UString* content) {
  if (int rc = Ready({&signedData})) return rc;
  ToolkitBuffer body;
  int rc = VerifyCall(context_, Bytes(signedData), Len(signedData), body.v(), body.un());
  if (rc != 0) return Failed("CMS_VerifySignedData", "QLT_CMS_VerifySignedData", rc, kVerify);
  if (body.empty()) return OwnError(kVerify, "SignedData has no content");
  // Unlike the signer form, the content is copied and not taken over.
  return CopyOut("CMS_VerifySignedData", "content", body.data(), body.size(), content);
}

int QLWPQLToolkit::CMS_VerifySignedData(const std::string& signedDataB64, _UString* content) {
  Decoded sd;
  if (int rc = UTIL_Base64Decode(signedDataB64, &sd.s)) {
    SetQLTLastError(rc);
    return rc;
  }
  int rc = CMS_VerifySignedData(sd.s, content);
  if (rc != 0 && lastCode_ != static_cast<unsigned int>(rc)) SetQLTLastError(rc);
  return rc;
}

int QLWPQLToolkit::CMS_VerifySignedDataWithContent(const _UString& content, const std::string& signedDataB64) {
  if (context_ == nullptr) return NoContext();
  Decoded sd;
  // An empty Base64 text decodes to nothing, and verification then runs on an empty SignedData.
  if (int rc = UTIL_Base64Decode(signedDataB64, &sd.s)) return rc;
  return CMS_VerifySignedDataWithContent(content, sd.s);
}

int QLWPQLToolkit::CMS_VerifySignedDataWithContent(const _UString& content, const _UString& signedData) {
  if (context_ == nullptr) return NoContext();
  if (int rc = CheckSizes({&content, &signedData})) return rc;
  // Lengths only: the document and its signature stay out of the log.
  LOG::WriteLog("QLWPQLToolkit::CMS_VerifySignedDataWithContent - content length [%u], signed data length [%u]\n",
                content.length, signedData.length);
  int rc = QLT_CMS_VerifySignedDataWithContent(context_, Bytes(content), Len(content), Bytes(signedData),
                                               Len(signedData));
  if (rc != 0) return Failed("CMS_VerifySignedDataWithContent", "QLT_CMS_VerifySignedDataWithContent", rc, kVerify);
  return 0;
}

int QLWPQLToolkit::CMS_VerifySignedDataWithContent(const _UString& content, const _UString& signedData,
                                                   _UString* signerCert) {
  if (int rc = Ready({&content, &signedData})) return rc;
  // The certificate that verified, wherever the SignedData placed it.
  ToolkitBuffer cert;
  // The signer comes from the certificate that verified, so a certificate placed first by someone
  // else is never returned.
  int rc = QLT_CMS_VerifySignedDataWithContent2(context_, Bytes(content), Len(content), Bytes(signedData),
                                                Len(signedData), cert.v(), cert.n());
  if (rc != 0) return Failed("CMS_VerifySignedDataWithContent", "QLT_CMS_VerifySignedDataWithContent", rc, kVerify);
  if (cert.empty()) return OwnError(kVerify, "SignedData has no certificate");
  return CopyOut("CMS_VerifySignedDataWithContent", "signerCert", cert.data(), cert.size(), signerCert);
}

int QLWPQLToolkit::CMS_VerifySignedDataWithContent(const _UString& content, const std::string& signedDataB64,
                                                   _UString* signerCert) {
  if (context_ == nullptr) return NoContext();
  Decoded sd;
  if (int rc = UTIL_Base64Decode(signedDataB64, &sd.s)) return rc;
  return CMS_VerifySignedDataWithContent(content, sd.s, signerCert);
}

int QLWPQLToolkit::CMS_VerifySignedDataWithContent(int contentForm, const std::string& content,
                                                   const std::string& signedDataB64) {
  if (context_ == nullptr) return NoContext();
  // Form 2 is Base64 content, decoded first and then verified.
  if (contentForm == 2) {
    Decoded bytes;
    if (int rc = UTIL_Base64Decode(content, &bytes.s)) return rc;
    return CMS_VerifySignedDataWithContent(bytes.s, signedDataB64);
  }
  // Form 1 uses the text in place. Its length comes from strlen, so a text with a zero byte inside
  // is verified only up to that byte.
  if (contentForm == 1) {
    // size() bounds the strlen length too, so the uint32 length always fits an int.
    if (content.size() > static_cast<size_t>(INT_MAX)) return OwnError(kErrInvalidInput, kTextInvalidInput);
    _UString bytes;
    bytes.data = reinterpret_cast<unsigned char*>(const_cast<char*>(content.c_str()));
    bytes.length = static_cast<uint32_t>(strlen(content.c_str()));
    return CMS_VerifySignedDataWithContent(bytes, signedDataB64);
  }
  // Any other form is refused before the SignedData is decoded.
  return OwnError(kVerify, "unknown content form");
}

int QLWPQLToolkit::CMS_GetCertCountWithSignedData(const std::string& signedDataB64, int* count) {
  if (context_ == nullptr) return NoContext();
  Decoded sd;
  if (int rc = UTIL_Base64Decode(signedDataB64, &sd.s)) return rc;
  if (int rc = CheckSizes({&sd.s})) return rc;
  int n = 0;
  // The count is written only on success; on failure *count is left as the caller set it.
  int rc = QLT_CMS_GetCertCountWithSignedData(context_, Bytes(sd.s), Len(sd.s), &n);
  if (rc != 0) return Failed("CMS_GetCertCountWithSignedData", "QLT_CMS_GetCertCountWithSignedData", rc, kVerify);
  *count = n;
  return 0;
}

int QLWPQLToolkit::CMS_GetCertWithSignedData(int index, const std::string& signedDataB64, _UString* cert) {
  if (context_ == nullptr) return NoContext();
  Decoded sd;
  if (int rc = UTIL_Base64Decode(signedDataB64, &sd.s)) return rc;
  if (int rc = CheckSizes({&sd.s})) return rc;
  ToolkitBuffer der;
  // index goes to the toolkit unchecked; a bad index is reported by the toolkit as a failure.
  int rc = QLT_CMS_GetCertWithSignedData(context_, index, Bytes(sd.s), Len(sd.s), der.v(), der.un());
  if (rc != 0) return Failed("CMS_GetCertWithSignedData", "QLT_CMS_GetCertWithSignedData", rc, kVerify);
  return CopyOut("CMS_GetCertWithSignedData", "cert", der.data(), der.size(), cert);
}

// ---- PFX ----

int QLWPQLToolkit::PKCS12_GetCertWithPFX(const _UString& pfx, const _UString& pfxPassword, const _UString& certPassword,
                                         _UString* signCert, _UString* signKey, _UString* kmCert, _UString* kmKey) {
  // Both passwords are size-checked, and the PFX is opened with pfxPassword, with certPassword
  // passed beside it.
  if (int rc = Ready({&pfx, &pfxPassword, &certPassword})) return rc;
  ToolkitBuffer sc, sk, kc, kk;
  int rc = QLT_PKCS12_GetCertWithPFX(context_, Bytes(pfx), Len(pfx), Bytes(pfxPassword), Len(pfxPassword),
                                     Bytes(certPassword), Len(certPassword), sc.u(), sc.n(), sk.u(), sk.n(), kc.u(),
                                     kc.n(), kk.u(), kk.n());
  if (rc != 0)
    return Failed("PKCS12_GetCertWithPFX", "QLT_PKCS12_GetCertWithPFX", rc, WrongPassword(rc) ? kDecryptKey : kReadPFX);
  // The signing certificate and key are required here; the key-management pair is optional.
  if (sc.empty() || sk.empty()) return OwnError(kReadPFX, kTextPFXRead);
  const char* op = "PKCS12_GetCertWithPFX";
  // If the key copy fails, the certificate copied just before stays in signCert for the caller to
  // release.
  if (int c = CopyOut(op, "signCert", sc.data(), sc.size(), signCert)) return c;
  if (int c = CopyOut(op, "signKey", sk.data(), sk.size(), signKey)) return c;
  return CopyPresent(op, {{kc.data(), kc.size(), kmCert, "kmCert"}, {kk.data(), kk.size(), kmKey, "kmKey"}});
}

int QLWPQLToolkit::PKCS12_GetCertWithPFX_ENCPKCS8(const _UString& pfx, const _UString& pfxPassword, _UString* signCert,
                                                  _UString* signKey, _UString* kmCert, _UString* kmKey) {
  if (int rc = Ready({&pfx, &pfxPassword})) return rc;
  ToolkitBuffer sc, sk, kc, kk;
  int rc = QLT_PKCS12_GetCertWithPFX_ENCPKCS8(context_, Bytes(pfx), Len(pfx), Bytes(pfxPassword), Len(pfxPassword),
                                              sc.u(), sc.n(), sk.u(), sk.n(), kc.u(), kc.n(), kk.u(), kk.n());
  if (rc != 0)
    return Failed("PKCS12_GetCertWithPFX_ENCPKCS8", "QLT_PKCS12_GetCertWithPFX_ENCPKCS8", rc,
                  WrongPassword(rc) ? kDecryptKey : kReadPFX);
  // All four parts are optional here, so a success may copy nothing.
  return CopyPresent("PKCS12_GetCertWithPFX_ENCPKCS8", {{sc.data(), sc.size(), signCert, "signCert"},
                                                        {sk.data(), sk.size(), signKey, "signKey"},
                                                        {kc.data(), kc.size(), kmCert, "kmCert"},
                                                        {kk.data(), kk.size(), kmKey, "kmKey"}});
}

int QLWPQLToolkit::PKCS12_MakePFX(int unused, int pfxKind, const _UString& pfxPassword, const _UString& keyPassword,
                                  const _UString& signCert, const _UString& signKey, const _UString& kmCert,
                                  const _UString& kmKey, _UString* out) {
  if (int rc = Ready({&pfxPassword, &keyPassword, &signCert, &signKey, &kmCert, &kmKey})) return rc;
  ToolkitBuffer pfx;
  // unused is passed to the toolkit as given.
  int rc = QLT_PKCS12_MakePFX(context_, unused, pfxKind, Bytes(pfxPassword), Len(pfxPassword), Bytes(keyPassword),
                              Len(keyPassword), Bytes(signCert), Len(signCert), Bytes(signKey), Len(signKey),
                              Bytes(kmCert), Len(kmCert), Bytes(kmKey), Len(kmKey), pfx.u(), pfx.n());
  if (rc != 0) return Failed("PKCS12_MakePFX", "QLT_PKCS12_MakePFX", rc, kMakePFX);
  // A success with no bytes returns 0 and leaves out untouched, so callers check out->data.
  if (pfx.empty()) return 0;
  return CopyOut("PKCS12_MakePFX", "out", pfx.data(), pfx.size(), out);
}

int QLWPQLToolkit::PKCS12_MakePFX_ENCPKCS8(int unused, const _UString& pfxPassword, const _UString& signCert,
                                           const _UString& signKey, const _UString& kmCert, const _UString& kmKey,
                                           _UString* out) {
  if (int rc = Ready({&pfxPassword, &signCert, &signKey, &kmCert, &kmKey})) return rc;
  ToolkitBuffer pfx;
  int rc = QLT_PKCS12_MakePFX_ENCPKCS8(context_, unused, Bytes(pfxPassword), Len(pfxPassword), Bytes(signCert),
                                       Len(signCert), Bytes(signKey), Len(signKey), Bytes(kmCert), Len(kmCert),
                                       Bytes(kmKey), Len(kmKey), pfx.u(), pfx.n());
  if (rc != 0) return Failed("PKCS12_MakePFX_ENCPKCS8", "QLT_PKCS12_MakePFX_ENCPKCS8", rc, kMakePFX);
  if (pfx.empty()) return 0;
  return CopyOut("PKCS12_MakePFX_ENCPKCS8", "out", pfx.data(), pfx.size(), out);
}

// ---- Certificate management protocol ----

namespace {

// The parts a CMP exchange hands back, copied to the caller when present.
struct CMPParts {
  // One buffer per part the exchanges can return; caPubs is used only by the _NoConf forms.
  ToolkitBuffer signCert, signKey, kmCert, kmKey, caPubs;
};

}  // namespace

int QLWPQLToolkit::CMP_IssueCertificate(const char* caAddress, int port, const char* referenceNumber,
                                        const char* authorizationCode, int keyCipher, const _UString& password,
                                        _UString* signCert, _UString* signKey, _UString* kmCert, _UString* kmKey) {
  if (int rc = Ready({&password})) return rc;
  CMPParts r;
  // caAddress and the reference texts go to the toolkit as given, without a null check here.
  int rc = QLT_CMP_IssueCertificate(context_, caAddress, port, referenceNumber, authorizationCode, keyCipher,
                                    Bytes(password), Len(password), r.signCert.u(), r.signCert.n(), r.signKey.u(),
                                    r.signKey.n(), r.kmCert.u(), r.kmCert.n(), r.kmKey.u(), r.kmKey.n());
  if (rc != 0) return Failed("CMP_IssueCertificate", "QLT_CMP_IssueCertificate", rc, kCMPIssue);
  return CopyPresent("CMP_IssueCertificate", {{r.signCert.data(), r.signCert.size(), signCert, "signCert"},
                                              {r.signKey.data(), r.signKey.size(), signKey, "signKey"},
                                              {r.kmCert.data(), r.kmCert.size(), kmCert, "kmCert"},
                                              {r.kmKey.data(), r.kmKey.size(), kmKey, "kmKey"}});
}

int QLWPQLToolkit::CMP_UpdateCertificate(const char* caAddress, int port, const _UString& password,
                                         const _UString& signCert, const _UString& signKey, _UString* newSignCert,
                                         _UString* newSignKey, _UString* kmCert, _UString* kmKey) {
  if (int rc = Ready({&password, &signCert, &signKey})) return rc;
  CMPParts r;
  int rc =
      QLT_CMP_UpdateCertificate(context_, caAddress, port, Bytes(password), Len(password), Bytes(signCert),
                                Len(signCert), Bytes(signKey), Len(signKey), r.signCert.u(), r.signCert.n(),
                                r.signKey.u(), r.signKey.n(), r.kmCert.u(), r.kmCert.n(), r.kmKey.u(), r.kmKey.n());
  if (rc != 0) return Failed("CMP_UpdateCertificate", "QLT_CMP_UpdateCertificate", rc, kCMPUpdate);
  return CopyPresent("CMP_UpdateCertificate", {{r.signCert.data(), r.signCert.size(), newSignCert, "signCert"},
                                               {r.signKey.data(), r.signKey.size(), newSignKey, "signKey"},
                                               {r.kmCert.data(), r.kmCert.size(), kmCert, "kmCert"},
                                               {r.kmKey.data(), r.kmKey.size(), kmKey, "kmKey"}});
}

int QLWPQLToolkit::CMP_RevokeCertificate(const char* caAddress, int port, const _UString& password,
                                         const _UString& signCert, const _UString& signKey, const _UString& kmCert,
                                         int reason) {
  if (int rc = Ready({&password, &signCert, &signKey, &kmCert})) return rc;
  int rc = QLT_CMP_RevokeCertificate(context_, caAddress, port, Bytes(password), Len(password), Bytes(signCert),
                                     Len(signCert), Bytes(signKey), Len(signKey), Bytes(kmCert), Len(kmCert), reason);
  if (rc != 0) return Failed("CMP_RevokeCertificate", "QLT_CMP_RevokeCertificate", rc, kCMPRevoke);
  return 0;
}

int QLWPQLToolkit::CMP_IssueCertificate_NoConf(const char* caAddress, int port, const char* referenceNumber,
                                               const char* authorizationCode, int keySize, int keyCipher,
                                               const _UString& password, _UString* signCert, _UString* signKey,
                                               _UString* kmCert, _UString* kmKey, _UString* caPubs) {
  if (int rc = Ready({&password})) return rc;
  CMPParts r;
  // keySize 1 is sent as 1024, any other value as 0. The toolkit writes the open exchange into
  // cmpSession_.
  int rc = QLT_CMP_IssueCertificate_NoConf(
      context_, caAddress, port, referenceNumber, authorizationCode, keySize == 1 ? 1024 : 0, keyCipher,
      Bytes(password), Len(password), r.signCert.u(), r.signCert.n(), r.signKey.u(), r.signKey.n(), r.kmCert.u(),
      r.kmCert.n(), r.kmKey.u(), r.kmKey.n(), r.caPubs.u(), r.caPubs.n(), &cmpSession_);
  // Records which confirmation belongs to the pending session, so the destructor can end it the
  // right way.
  if (rc == 0) cmpUpdate_ = false;
  if (rc != 0) return Failed("CMP_IssueCertificate_NoConf", "QLT_CMP_IssueCertificate_NoConf", rc, kCMPIssue);
  return CopyPresent("CMP_IssueCertificate_NoConf", {{r.signCert.data(), r.signCert.size(), signCert, "signCert"},
                                                     {r.signKey.data(), r.signKey.size(), signKey, "signKey"},
                                                     {r.kmCert.data(), r.kmCert.size(), kmCert, "kmCert"},
                                                     {r.kmKey.data(), r.kmKey.size(), kmKey, "kmKey"},
                                                     {r.caPubs.data(), r.caPubs.size(), caPubs, "caPubs"}});
}

int QLWPQLToolkit::CMP_IssueCertificate_SendConf() {
  // Without a pending exchange the answer is kNoContextCode, the same as without a context.
  if (context_ == nullptr || cmpSession_ == nullptr) return NoContext();
  void* session = cmpSession_;
  // The PKI toolkit frees the record whatever the outcome.
  cmpSession_ = nullptr;
  // A failed confirmation also leaves no session, so it cannot be sent again or ended by the
  // destructor.
  int rc = QLT_CMP_IssueCertificate_SendConf(context_, session);
  if (rc != 0) return Failed("CMP_IssueCertificate_SendConf", "QLT_CMP_IssueCertificate_SendConf", rc, kCMPIssue);
  return 0;
}

int QLWPQLToolkit::CMP_UpdateCertificate_NoConf(const char* caAddress, int port, int lowMedia, const _UString& password,
                                                const _UString& signCert, const _UString& signKey,
                                                _UString* newSignCert, _UString* newSignKey, _UString* kmCert,
                                                _UString* kmKey, _UString* caPubs) {
  if (int rc = Ready({&password, &signCert, &signKey})) return rc;
  CMPParts r;
  // lowMedia 1 is sent as 1024, 2 as 2003 and anything else as 0.
  int media = lowMedia == 1 ? 1024 : (lowMedia == 2 ? 2003 : 0);
  int rc = QLT_CMP_UpdateCertificate_NoConf(
      context_, caAddress, port, media, Bytes(password), Len(password), Bytes(signCert), Len(signCert), Bytes(signKey),
      Len(signKey), r.signCert.u(), r.signCert.n(), r.signKey.u(), r.signKey.n(), r.kmCert.u(), r.kmCert.n(),
      r.kmKey.u(), r.kmKey.n(), r.caPubs.u(), r.caPubs.n(), &cmpSession_);
  // Marks the pending session as an update, for the destructor's choice of confirmation.
  if (rc == 0) cmpUpdate_ = true;
  if (rc != 0) return Failed("CMP_UpdateCertificate_NoConf", "QLT_CMP_UpdateCertificate_NoConf", rc, kCMPUpdate);
  return CopyPresent("CMP_UpdateCertificate_NoConf", {{r.signCert.data(), r.signCert.size(), newSignCert, "signCert"},
                                                      {r.signKey.data(), r.signKey.size(), newSignKey, "signKey"},
                                                      {r.kmCert.data(), r.kmCert.size(), kmCert, "kmCert"},
                                                      {r.kmKey.data(), r.kmKey.size(), kmKey, "kmKey"},
                                                      {r.caPubs.data(), r.caPubs.size(), caPubs, "caPubs"}});
}

int QLWPQLToolkit::CMP_UpdateCertificate_SendConf() {
  if (context_ == nullptr || cmpSession_ == nullptr) return NoContext();
  void* session = cmpSession_;
  // Cleared before the call, because the toolkit frees the record whatever the outcome.
  cmpSession_ = nullptr;
  int rc = QLT_CMP_UpdateCertificate_SendConf(context_, session);
  if (rc != 0) return Failed("CMP_UpdateCertificate_SendConf", "QLT_CMP_UpdateCertificate_SendConf", rc, kCMPUpdate);
  return 0;
}

// ---- Private keys and identity checks ----

int QLWPQLToolkit::CERT_DecryptPrikeyTest(const _UString& password, const _UString& encryptedKey) {
  if (int rc = Ready({&password, &encryptedKey})) return rc;
  // Only the outcome counts: the opened key goes into a wiping buffer and is dropped, so this
  // checks the password.
  ToolkitBuffer key(true);
  int rc = QLT_CERT_DecryptPrikey(context_, Bytes(password), Len(password), Bytes(encryptedKey), Len(encryptedKey),
                                  key.v(), key.un());
  if (rc != 0) return Failed("CERT_DecryptPrikeyTest", "QLT_CERT_DecryptPrikey", rc, kDecryptKey);
  return 0;
}

int QLWPQLToolkit::CERT_DecryptPrikey(const _UString& password, const _UString& encryptedKey, _UString* key) {
  if (int rc = Ready({&password, &encryptedKey})) return rc;
  ToolkitBuffer raw(true);
  int rc = QLT_CERT_DecryptPrikey(context_, Bytes(password), Len(password), Bytes(encryptedKey), Len(encryptedKey),
                                  raw.v(), raw.un());
  if (rc != 0) return Failed("CERT_DecryptPrikey", "QLT_CERT_DecryptPrikey", rc, kDecryptKey);
  return CopyOut("CERT_DecryptPrikey", "key", raw.data(), raw.size(), key);
}

int QLWPQLToolkit::CERT_EncryptPrikey(int cipher, int scheme, const _UString& password, const _UString& key,
                                      const _UString& attributes, _UString* out) {
  if (int rc = Ready({&password, &key, &attributes})) return rc;
  ToolkitBuffer file;
  int rc = QLT_CERT_EncryptPrikey(context_, cipher, scheme, Bytes(password), Len(password), Bytes(key), Len(key),
                                  Bytes(attributes), Len(attributes), file.v(), file.un());
  if (rc != 0) return Failed("CERT_EncryptPrikey", "QLT_CERT_EncryptPrikey", rc, kEncrypt);
  return CopyOut("CERT_EncryptPrikey", "out", file.data(), file.size(), out);
}

int QLWPQLToolkit::CERT_ChangePrikeyPassword(const _UString& oldPassword, const _UString& newPassword,
                                             const _UString& encryptedKey, _UString* out) {
  if (int rc = Ready({&oldPassword, &newPassword, &encryptedKey})) return rc;
  ToolkitBuffer file;
  int rc = QLT_CERT_ChangePrikeyPassword(context_, Bytes(oldPassword), Len(oldPassword), Bytes(newPassword),
                                         Len(newPassword), Bytes(encryptedKey), Len(encryptedKey), file.v(), file.un());
  if (rc != 0) return Failed("CERT_ChangePrikeyPassword", "QLT_CERT_ChangePrikeyPassword", rc, kChangePassword);
  return CopyOut("CERT_ChangePrikeyPassword", "out", file.data(), file.size(), out);
}

int QLWPQLToolkit::CERT_GetVIDRandomWithPrikey(const _UString& password, const _UString& encryptedKey,
                                               _UString* random) {
  if (int rc = Ready({&password, &encryptedKey})) return rc;
  ToolkitBuffer r(true);
  int rc = QLT_CERT_GetVIDRandomWithPrikey(context_, Bytes(password), Len(password), Bytes(encryptedKey),
                                           Len(encryptedKey), r.v(), r.un());
  if (rc != 0) return Failed("CERT_GetVIDRandomWithPrikey", "QLT_CERT_GetVIDRandomWithPrikey", rc, kVIDRandom);
  return CopyOut("CERT_GetVIDRandomWithPrikey", "random", r.data(), r.size(), random);
}

int QLWPQLToolkit::CERT_GetVIDRandomAndEncryptPrikey(const _UString& password, const _UString& encryptedKey,
                                                     _UString* random, _UString* newKey) {
  if (int rc = Ready({&password, &encryptedKey})) return rc;
  ToolkitBuffer r(true);
  // The random value is taken from the key first, then the key is opened and sealed again with 440
  // and 1 under the same password, without attributes.
  int rc = QLT_CERT_GetVIDRandomWithPrikey(context_, Bytes(password), Len(password), Bytes(encryptedKey),
                                           Len(encryptedKey), r.v(), r.un());
  if (rc != 0) return Failed("CERT_GetVIDRandomAndEncryptPrikey", "QLT_CERT_GetVIDRandomWithPrikey", rc, kVIDRandom);
  ToolkitBuffer raw(true);
  rc = QLT_CERT_DecryptPrikey(context_, Bytes(password), Len(password), Bytes(encryptedKey), Len(encryptedKey), raw.v(),
                              raw.un());
  if (rc != 0) return Failed("CERT_GetVIDRandomAndEncryptPrikey", "QLT_CERT_DecryptPrikey", rc, kDecryptKey);
  ToolkitBuffer file;
  rc = QLT_CERT_EncryptPrikey(context_, 440, 1, Bytes(password), Len(password), raw.data(),
                              static_cast<int>(raw.size()), nullptr, 0, file.v(), file.un());
  // The opened key is released as soon as it has been sealed again, before anything is copied out.
  raw.Release();
  if (rc != 0) return Failed("CERT_GetVIDRandomAndEncryptPrikey", "QLT_CERT_EncryptPrikey", rc, kEncrypt);
  const char* op = "CERT_GetVIDRandomAndEncryptPrikey";
  // random is copied first; if the newKey copy fails, random stays with the caller.
  if (int c = CopyOut(op, "random", r.data(), r.size(), random)) return c;
  return CopyOut(op, "newKey", file.data(), file.size(), newKey);
}

int QLWPQLToolkit::CERT_EncryptPrikeyWithVIDRandom(const _UString& password, const _UString& encryptedKey,
                                                   const _UString& random, _UString* out) {
  if (int rc = Ready({&password, &encryptedKey, &random})) return rc;
  ToolkitBuffer raw(true);
  int rc = QLT_CERT_DecryptPrikey(context_, Bytes(password), Len(password), Bytes(encryptedKey), Len(encryptedKey),
                                  raw.v(), raw.un());
  if (rc != 0) return Failed("CERT_EncryptPrikeyWithVIDRandom", "QLT_CERT_DecryptPrikey", rc, kDecryptKey);
  ToolkitBuffer file;
  // The random value goes where CERT_EncryptPrikey passes attributes, so it is sealed into the new
  // key file.
  rc = QLT_CERT_EncryptPrikey(context_, 440, 1, Bytes(password), Len(password), raw.data(),
                              static_cast<int>(raw.size()), Bytes(random), Len(random), file.v(), file.un());
  raw.Release();
  if (rc != 0) return Failed("CERT_EncryptPrikeyWithVIDRandom", "QLT_CERT_EncryptPrikey", rc, kEncrypt);
  return CopyOut("CERT_EncryptPrikeyWithVIDRandom", "out", file.data(), file.size(), out);
}

int QLWPQLToolkit::GenSignatureValueWithDigest(int hashAlgorithm, const _UString& password, const _UString& cert,
                                               const _UString& key, const _UString& digest, _UString* out) {
  if (int rc = Ready({&password, &cert, &key, &digest})) return rc;
  ToolkitBuffer sig;
  int rc = QLT_CRYPT_GenSignatureValueWithDigest(context_, Bytes(password), Len(password), Bytes(cert), Len(cert),
                                                 Bytes(key), Len(key), hashAlgorithm, Bytes(digest), Len(digest),
                                                 sig.u(), sig.n());
  if (rc != 0) return Failed("GenSignatureValueWithDigest", "QLT_CRYPT_GenSignatureValueWithDigest", rc, kSign);
  return CopyOut("GenSignatureValueWithDigest", "out", sig.data(), sig.size(), out);
}

// ---- Trust lists, verification, directory ----

int QLWPQLToolkit::CERT_SetTrustRootCACert(const _UString& cert) {
  if (int rc = Ready({&cert})) return rc;
  int rc = QLT_CERT_SetTrustRootCACert(context_, Bytes(cert), Len(cert));
  if (rc != 0) return Failed("CERT_SetTrustRootCACert", "QLT_CERT_SetTrustRootCACert", rc, kTrustRoot);
  return 0;
}

int QLWPQLToolkit::CERT_SetTrustRootCACert(const unsigned char* data, int length) {
  _UString cert;
  cert.data = const_cast<unsigned char*>(data);
  // A zero or negative length becomes 0, so the toolkit gets an empty input and not a wrapped one.
  cert.length = length > 0 ? static_cast<uint32_t>(length) : 0;
  return CERT_SetTrustRootCACert(cert);
}

int QLWPQLToolkit::CERT_SetCACert(const _UString& cert) {
  if (int rc = Ready({&cert})) return rc;
  int rc = QLT_CERT_SetCACert(context_, Bytes(cert), Len(cert));
  if (rc != 0) return Failed("CERT_SetCACert", "QLT_CERT_SetCACert", rc, kCACert);
  return 0;
}

int QLWPQLToolkit::CERT_SetCACert(const unsigned char* data, int length) {
  _UString cert;
  cert.data = const_cast<unsigned char*>(data);
  cert.length = length > 0 ? static_cast<uint32_t>(length) : 0;
  return CERT_SetCACert(cert);
}

int QLWPQLToolkit::CERT_VerifyCertificate(int kind, const _UString& cert) {
  if (int rc = Ready({&cert})) return rc;
  int rc = QLT_CERT_VerifyCertificate(context_, kind, Bytes(cert), Len(cert));
  if (rc != 0) return Failed("CERT_VerifyCertificate", "QLT_CERT_VerifyCertificate", rc, kCertVerify);
  return 0;
}

int QLWPQLToolkit::CERT_GetCertDataFromLDAP(int wantRoot, const _UString& cert, _UString* out) {
  if (int rc = Ready({&cert})) return rc;
  ToolkitBuffer der;
  // wantRoot 0 asks for 2001, any other value for 2002.
  int rc = DirectoryCall(context_, Bytes(cert), Len(cert), wantRoot == 0 ? 2001 : 2002, der.u(), der.n());
  if (rc != 0) return Failed("CERT_GetCertDataFromLDAP", "QLT_CERT_GetCertDataFromLDAP", rc, kDirectory);
  return CopyOut("CERT_GetCertDataFromLDAP", "out", der.data(), der.size(), out);
}

// ---- Key objects and cryptography ----

int QLWPQLToolkit::CRYPT_SetSymmetricKey(int cipher, int padding, const _UString& key, const _UString& iv) {
  if (int rc = Ready({&key, &iv})) return rc;
  // The toolkit writes the new key object into keyObject_, which the CRYPT_ calls below use and
  // the destructor destroys.
  int rc = QLT_CRYPT_SetSymmetricKey(context_, cipher, padding, Bytes(key), Len(key), Bytes(iv), Len(iv), &keyObject_);
  if (rc != 0) return Failed("CRYPT_SetSymmetricKey", "QLT_CRYPT_SetSymmetricKey", rc, kKeyObject);
  return 0;
}

int QLWPQLToolkit::CRYPT_SetAsymmetricKey(int keyType, const _UString& publicKey, const _UString& privateKey) {
  if (int rc = Ready({&publicKey, &privateKey})) return rc;
  int rc = QLT_CRYPT_SetAsymmetricKey(context_, keyType, Bytes(publicKey), Len(publicKey), Bytes(privateKey),
                                      Len(privateKey), &keyObject_);
  if (rc != 0) return Failed("CRYPT_SetAsymmetricKey", "QLT_CRYPT_SetAsymmetricKey", rc, kKeyObject);
  return 0;
}

int QLWPQLToolkit::CRYPT_GenerateKeyPair(int keyType) {
  if (context_ == nullptr) return NoContext();
  // No inputs to size-check; the generated pair lands in keyObject_.
  int rc = QLT_CRYPT_GenerateKeyPair(context_, keyType, &keyObject_);
  if (rc != 0) return Failed("CRYPT_GenerateKeyPair", "QLT_CRYPT_GenerateKeyPair", rc, kKeyObject);
  return 0;
}

int QLWPQLToolkit::CRYPT_GetKey(int part, _UString* out) {
  if (int rc = NeedKey()) return rc;
  // Every part is handled as a secret: 81 and 83 are keys.
  ToolkitBuffer key(true);
  int rc = QLT_CRYPT_GetKey(context_, keyObject_, part, key.u(), key.n());
  if (rc != 0) return Failed("CRYPT_GetKey", "QLT_CRYPT_GetKey", rc, kKeyExport);
  return CopyOut("CRYPT_GetKey", "out", key.data(), key.size(), out);
}

int QLWPQLToolkit::CRYPT_DestroyKey() {
  if (int rc = NeedKey()) return rc;
  int rc = QLT_CRYPT_DestroyKey(context_, &keyObject_);
  // Nulled even when the toolkit fails, so neither this call nor the destructor destroys it twice.
  keyObject_ = nullptr;
  if (rc != 0) return Failed("CRYPT_DestroyKey", "QLT_CRYPT_DestroyKey", rc, kKeyRelease);
  return 0;
}

int QLWPQLToolkit::CRYPT_Encrypt(const _UString& data, _UString* out) {
  if (int rc = NeedKey()) return rc;
  // The key checks come before the size check, so without a key the answer is kNoContextCode
  // whatever the data.
  if (int rc = CheckSizes({&data})) return rc;
  ToolkitBuffer c;
  int rc = QLT_CRYPT_Encrypt(context_, keyObject_, Bytes(data), Len(data), c.u(), c.n());
  if (rc != 0) return Failed("CRYPT_Encrypt", "QLT_CRYPT_Encrypt", rc, kEncrypt);
  return CopyOut("CRYPT_Encrypt", "out", c.data(), c.size(), out);
}

int QLWPQLToolkit::CRYPT_Decrypt(const _UString& data, _UString* out) {
  if (int rc = NeedKey()) return rc;
  if (int rc = CheckSizes({&data})) return rc;
  // The plain text goes into a wiping buffer before it is copied to the caller.
  ToolkitBuffer plain(true);
  int rc = QLT_CRYPT_Decrypt(context_, keyObject_, Bytes(data), Len(data), plain.u(), plain.n());
  if (rc != 0) return Failed("CRYPT_Decrypt", "QLT_CRYPT_Decrypt", rc, kDecrypt);
  return CopyOut("CRYPT_Decrypt", "out", plain.data(), plain.size(), out);
}

int QLWPQLToolkit::CRYPT_AsymmEncrypt(int mode, const _UString& data, _UString* out) {
  if (int rc = NeedKey()) return rc;
  if (int rc = CheckSizes({&data})) return rc;
  ToolkitBuffer c;
  int rc = QLT_CRYPT_AsymmEncrypt(context_, keyObject_, mode, Bytes(data), Len(data), c.u(), c.n());
  if (rc != 0) return Failed("CRYPT_AsymmEncrypt", "QLT_CRYPT_AsymmEncrypt", rc, kEncrypt);
  return CopyOut("CRYPT_AsymmEncrypt", "out", c.data(), c.size(), out);
}

int QLWPQLToolkit::CRYPT_AsymmDecrypt(int mode, const _UString& data, _UString* out) {
  if (int rc = NeedKey()) return rc;
  if (int rc = CheckSizes({&data})) return rc;
  ToolkitBuffer plain(true);
  // Decryption uses the key object's private part under the given mode.
  int rc = QLT_CRYPT_AsymmDecrypt(context_, keyObject_, mode, Bytes(data), Len(data), plain.u(), plain.n());
  if (rc != 0) return Failed("CRYPT_AsymmDecrypt", "QLT_CRYPT_AsymmDecrypt", rc, kDecrypt);
  return CopyOut("CRYPT_AsymmDecrypt", "out", plain.data(), plain.size(), out);
}

int QLWPQLToolkit::CRYPT_Sign(int signType, const _UString& data, _UString* out) {
  if (int rc = NeedKey()) return rc;
  if (int rc = CheckSizes({&data})) return rc;
  ToolkitBuffer sig;
  int rc = QLT_CRYPT_Sign(context_, keyObject_, signType, Bytes(data), Len(data), sig.u(), sig.n());
  if (rc != 0) return Failed("CRYPT_Sign", "QLT_CRYPT_Sign", rc, kSign);
  return CopyOut("CRYPT_Sign", "out", sig.data(), sig.size(), out);
}

int QLWPQLToolkit::CRYPT_VerifySign(int signType, const _UString& data, const _UString& signature) {
  if (int rc = NeedKey()) return rc;
  if (int rc = CheckSizes({&data, &signature})) return rc;
  // A signature that does not match is reported as a toolkit failure with kVerify.
  int rc =
      QLT_CRYPT_VerifySign(context_, keyObject_, signType, Bytes(data), Len(data), Bytes(signature), Len(signature));
  if (rc != 0) return Failed("CRYPT_VerifySign", "QLT_CRYPT_VerifySign", rc, kVerify);
  return 0;
}

int QLWPQLToolkit::CRYPT_GenSignatureValue(int signType, const _UString& password, const _UString& cert,
                                           const _UString& key, const _UString& data, _UString* out) {
  if (int rc = Ready({&password, &cert, &key, &data})) return rc;
  ToolkitBuffer sig;
  int rc = QLT_CRYPT_GenSignatureValue(context_, signType, Bytes(password), Len(password), Bytes(cert), Len(cert),
                                       Bytes(key), Len(key), Bytes(data), Len(data), sig.u(), sig.n());
  if (rc != 0) return Failed("CRYPT_GenSignatureValue", "QLT_CRYPT_GenSignatureValue", rc, kSign);
  return CopyOut("CRYPT_GenSignatureValue", "out", sig.data(), sig.size(), out);
}

int QLWPQLToolkit::CRYPT_GenSignatureValue(int signType, const _UString& password, const _UString& cert,
                                           const _UString& key, const _UString& data, std::string& out) {
  if (int rc = Ready({&password, &cert, &key, &data})) return rc;
  ToolkitBuffer sig;
  int rc = QLT_CRYPT_GenSignatureValue(context_, signType, Bytes(password), Len(password), Bytes(cert), Len(cert),
                                       Bytes(key), Len(key), Bytes(data), Len(data), sig.u(), sig.n());
  if (rc != 0) return Failed("CRYPT_GenSignatureValue", "QLT_CRYPT_GenSignatureValue", rc, kSign);
  // The same signature as the _UString form, returned as Base64 text instead of bytes.
  return UTIL_Base64Encode(sig.data(), static_cast<int>(sig.size()), out);
}

int QLWPQLToolkit::CRYPT_VerifySignatureValue(int signType, const _UString& cert, const _UString& data,
                                              const _UString& signature) {
  if (int rc = Ready({&cert, &data, &signature})) return rc;
  int rc = QLT_CRYPT_VerifySignatureValue(context_, signType, Bytes(cert), Len(cert), Bytes(data), Len(data),
                                          Bytes(signature), Len(signature));
  if (rc != 0) return Failed("CRYPT_VerifySignatureValue", "QLT_CRYPT_VerifySignatureValue", rc, kVerify);
  return 0;
}

int QLWPQLToolkit::CRYPT_VerifySignatureValue(int signType, const _UString& cert, const std::string& dataB64,
                                              const std::string& signatureB64) {
  if (context_ == nullptr) return NoContext();
  Decoded sig, data;
  // The signature is decoded before the data. An empty text leaves its part empty, and the toolkit
  // is then given an empty input.
  if (int rc = UTIL_Base64Decode(signatureB64, &sig.s)) return rc;
  if (int rc = UTIL_Base64Decode(dataB64, &data.s)) return rc;
  return CRYPT_VerifySignatureValue(signType, cert, data.s, sig.s);
}

int QLWPQLToolkit::CRYPT_VerifySignatureValue(int signType, const std::string& certB64, const std::string& dataB64,
                                              const std::string& signatureB64) {
  if (context_ == nullptr) return NoContext();
  Decoded cert;
  if (int rc = UTIL_Base64Decode(certB64, &cert.s)) return rc;
  int rc = CRYPT_VerifySignatureValue(signType, cert.s, dataB64, signatureB64);
  // Only the code is logged, never the certificate, data or signature.
  if (rc != 0) LOG::WriteLog("QLWPQLToolkit::CRYPT_VerifySignatureValue - error:[%d]\n", rc);
  return rc;
}

int QLWPQLToolkit::CRYPT_GenerateHASH(int hashId, const _UString& data, _UString* out) {
  if (int rc = Ready({&data})) return rc;
  ToolkitBuffer digest;
  int rc = QLT_CRYPT_GenerateHASH(context_, hashId, Bytes(data), Len(data), digest.u(), digest.n());
  if (rc != 0) return Failed("CRYPT_GenerateHASH", "QLT_CRYPT_GenerateHASH", rc, kHash);
  return CopyOut("CRYPT_GenerateHASH", "out", digest.data(), digest.size(), out);
}

// No size check: the data is hashed in pieces of kHashPiece, so its length never goes to the
// toolkit as one int. 25000 bytes become three updates of 10240, 10240 and 4520.
int QLWPQLToolkit::CRYPT_GenerateMassHash(int hashId, const _UString& data, _UString* out) {
  if (context_ == nullptr) return NoContext();
  CRYPTO_CTX* handle = nullptr;
  int rc = QLT_CRYPT_HASHInit(context_, hashId, &handle);
  if (rc != 0) return Failed("CRYPT_GenerateMassHash", "QLT_CRYPT_HASHInit", rc, kHash);
  ToolkitBuffer digest;
  uint32_t done = 0;
  // Empty data makes no update, and the final step hashes nothing.
  while (done < data.length) {
    // The piece is at most 10240, so the cast to int below cannot wrap.
    uint32_t piece = data.length - done < kHashPiece ? data.length - done : kHashPiece;
#ifdef QUELLON_TEST_HOOKS
    ++wrappertest::hooks().hashUpdates;
#endif
    rc = QLT_CRYPT_HASHUpdate(context_, handle, data.data + done, static_cast<int>(piece));
    if (rc != 0) {
      int family = Failed("CRYPT_GenerateMassHash", "QLT_CRYPT_HASHUpdate", rc, kHash);
      // Only the final step releases a hash handle; its answer is not used.
      QLT_CRYPT_HASHFinal(context_, &handle, digest.u(), digest.n());
      return family;
    }
    done += piece;
  }
  // This also releases the handle on success.
  rc = QLT_CRYPT_HASHFinal(context_, &handle, digest.u(), digest.n());
  if (rc != 0) return Failed("CRYPT_GenerateMassHash", "QLT_CRYPT_HASHFinal", rc, kHash);
  return CopyOut("CRYPT_GenerateMassHash", "out", digest.data(), digest.size(), out);
}

int QLWPQLToolkit::CRYPT_GenerateHASH_HexString(int hashId, const _UString& data, std::string& out) {
  if (int rc = Ready({&data})) return rc;
  ToolkitBuffer digest;
  int rc = QLT_CRYPT_GenerateHASH(context_, hashId, Bytes(data), Len(data), digest.u(), digest.n());
  if (rc != 0) return Failed("CRYPT_GenerateHASH_HexString", "QLT_CRYPT_GenerateHASH", rc, kHash);
  ToolkitBuffer hex;
  // The digest is turned into hex text, and a failure there is reported as a kHash failure.
  rc = QLT_UTIL_BinToHexString(digest.data(), static_cast<int>(digest.size()), hex.c());
  if (rc != 0) return Failed("CRYPT_GenerateHASH_HexString", "QLT_UTIL_BinToHexString", rc, kHash);
  out.assign(hex.data() ? hex.text() : "");
  return 0;
}

int QLWPQLToolkit::CRYPT_VerifyHASH(int hashId, const _UString& data, const _UString& hash) {
  if (int rc = Ready({&data, &hash})) return rc;
  // A hash that does not match comes back as a toolkit failure under kHashCompare.
  int rc = QLT_CRYPT_VerifyHASH(context_, hashId, Bytes(data), Len(data), Bytes(hash), Len(hash));
  if (rc != 0) return Failed("CRYPT_VerifyHASH", "QLT_CRYPT_VerifyHASH", rc, kHashCompare);
  return 0;
}

int QLWPQLToolkit::CRYPT_AsymmEncryptWithCert(int mode, const _UString& cert, const _UString& data, _UString* out) {
  if (int rc = Ready({&cert, &data})) return rc;
  ToolkitBuffer c;
  int rc = QLT_CRYPT_AsymmEncryptWithCert(context_, mode, Bytes(cert), Len(cert), Bytes(data), Len(data), c.u(), c.n());
  if (rc != 0) return Failed("CRYPT_AsymmEncryptWithCert", "QLT_CRYPT_AsymmEncryptWithCert", rc, kEncrypt);
  return CopyOut("CRYPT_AsymmEncryptWithCert", "out", c.data(), c.size(), out);
}

int QLWPQLToolkit::CRYPT_AsymmEncryptWithCert(int mode, const _UString& cert, const _UString& data, std::string& out) {
  _UString c;
  // On failure nothing was allocated, so there is nothing to release.
  int rc = CRYPT_AsymmEncryptWithCert(mode, cert, data, &c);
  if (rc != 0) return rc;
  rc = UTIL_Base64Encode(c, out);
  // The encrypted bytes are freed once their Base64 text exists, whether or not encoding worked.
  c.Release();
  return rc;
}

int QLWPQLToolkit::CRYPT_AsymmEncryptWithCert(int mode, const std::string& certB64, const std::string& data,
                                              std::string& out) {
  if (context_ == nullptr) return NoContext();
  Decoded cert;
  if (int rc = UTIL_Base64Decode(certB64, &cert.s)) return rc;
  if (data.size() > static_cast<size_t>(INT_MAX)) return OwnError(kErrInvalidInput, kTextInvalidInput);
  _UString bytes;
  bytes.data = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data()));
  // The length is size(), so zero bytes inside the data are encrypted too, unlike form 1 of
  // CMS_VerifySignedDataWithContent.
  bytes.length = static_cast<uint32_t>(data.size());
  int rc = CRYPT_AsymmEncryptWithCert(mode, cert.s, bytes, out);
  if (rc != 0 && lastCode_ != static_cast<unsigned int>(rc)) SetQLTLastError(rc);
  return rc;
}

int QLWPQLToolkit::CRYPT_AsymmDecryptWithCert(int mode, const _UString& password, const _UString& cert,
                                              const _UString& key, const _UString& data, _UString* out) {
  if (int rc = Ready({&password, &cert, &key, &data})) return rc;
  ToolkitBuffer plain(true);
  int rc = QLT_CRYPT_AsymmDecryptWithCert(context_, mode, Bytes(password), Len(password), Bytes(cert), Len(cert),
                                          Bytes(key), Len(key), Bytes(data), Len(data), plain.u(), plain.n());
  if (rc != 0) return Failed("CRYPT_AsymmDecryptWithCert", "QLT_CRYPT_AsymmDecryptWithCert", rc, kDecrypt);
  return CopyOut("CRYPT_AsymmDecryptWithCert", "out", plain.data(), plain.size(), out);
}

int QLWPQLToolkit::CRYPT_AsymmDecryptWithCert(int mode, const _UString& password, const _UString& cert,
                                              const _UString& key, const std::string& dataB64, std::string& out) {
  if (context_ == nullptr) return NoContext();
  Decoded data;
  if (int rc = UTIL_Base64Decode(dataB64, &data.s)) return rc;
  Decoded plain;
  int rc = CRYPT_AsymmDecryptWithCert(mode, password, cert, key, data.s, &plain.s);
  // The opened bytes are Base64-encoded only after a successful decrypt; plain holds them only
  // inside this call.
  if (rc == 0) rc = UTIL_Base64Encode(plain.s, out);
  if (rc != 0 && lastCode_ != static_cast<unsigned int>(rc)) SetQLTLastError(rc);
  return rc;
}

int QLWPQLToolkit::CRYPT_GetRSAPublicKeyInfo(const _UString& publicKey, _UString* modulus, _UString* exponent) {
  if (int rc = Ready({&publicKey})) return rc;
  ToolkitBuffer n, e;
  int rc = QLT_CRYPT_GetRSAPublicKeyInfo(context_, Bytes(publicKey), Len(publicKey), n.u(), n.n(), e.u(), e.n());
  if (rc != 0) return Failed("CRYPT_GetRSAPublicKeyInfo", "QLT_CRYPT_GetRSAPublicKeyInfo", rc, kPublicKey);
  if (int c = CopyOut("CRYPT_GetRSAPublicKeyInfo", "modulus", n.data(), n.size(), modulus)) return c;
  return CopyOut("CRYPT_GetRSAPublicKeyInfo", "exponent", e.data(), e.size(), exponent);
}

int QLWPQLToolkit::CRYPT_GetRSAPrivateKeyInfo(const _UString& privateKey, _UString* n, _UString* e, _UString* d,
                                              _UString* p, _UString* q, _UString* dP, _UString* dQ, _UString* qInv) {
  if (int rc = Ready({&privateKey})) return rc;
  // Every part is held in a wiping buffer, since all except e and n are secret.
  ToolkitBuffer b[8] = {ToolkitBuffer(true), ToolkitBuffer(true), ToolkitBuffer(true), ToolkitBuffer(true),
                        ToolkitBuffer(true), ToolkitBuffer(true), ToolkitBuffer(true), ToolkitBuffer(true)};
  int rc = QLT_CRYPT_GetRSAPrivateKeyInfo(context_, Bytes(privateKey), Len(privateKey), b[0].u(), b[0].n(), b[1].u(),
                                          b[1].n(), b[2].u(), b[2].n(), b[3].u(), b[3].n(), b[4].u(), b[4].n(),
                                          b[5].u(), b[5].n(), b[6].u(), b[6].n(), b[7].u(), b[7].n());
  if (rc != 0) return Failed("CRYPT_GetRSAPrivateKeyInfo", "QLT_CRYPT_GetRSAPrivateKeyInfo", rc, kRSAPrivate);
  _UString* outs[8] = {n, e, d, p, q, dP, dQ, qInv};
  static const char* const names[8] = {"n", "e", "d", "p", "q", "dP", "dQ", "qInv"};
  // Parts are copied in order from n to qInv; a failed copy leaves the parts before it with the
  // caller.
  for (int i = 0; i < 8; ++i)
    if (int c = CopyOut("CRYPT_GetRSAPrivateKeyInfo", names[i], b[i].data(), b[i].size(), outs[i])) return c;
  return 0;
}

int QLWPQLToolkit::CRYPT_GenerateRandom(int length, unsigned char** out) {
  if (context_ == nullptr) return NoContext();
  ToolkitBuffer r(true);
  // The toolkit gives the random bytes back without a length, so the buffer is told its length
  // next.
  int rc = QLT_CRYPT_GenerateRandom(context_, length, r.u());
  if (rc != 0) return Failed("CRYPT_GenerateRandom", "QLT_CRYPT_GenerateRandom", rc, kRandom);
  r.SetKnownLength(static_cast<size_t>(length));
  // length + 2 zeroed bytes, the same two-zero tail CopyOut gives. The caller owns *out and frees
  // it.
  unsigned char* p = static_cast<unsigned char*>(calloc(1, static_cast<size_t>(length) + 2));
  if (p == nullptr) {
    LOG::WriteLog("QLWPQLToolkit::CRYPT_GenerateRandom - out length is [%d], alloc failed\n", length);
    return SetQLTMEMError();
  }
  memcpy(p, r.data(), static_cast<size_t>(length));
  *out = p;
  return 0;
}

int QLWPQLToolkit::PKCS5_PBKDF(int kdf, const _UString& password, const _UString& salt, int iterations, int keyLength,
                               _UString* out) {
  if (int rc = Ready({&password, &salt})) return rc;
  ToolkitBuffer dk(true);
  int rc = QLT_PKCS5_PBKDF(context_, kdf, Bytes(password), Len(password), Bytes(salt), Len(salt), iterations, keyLength,
                           dk.c());
  // PBKDF failures are reported under the kRandom family.
  if (rc != 0) return Failed("PKCS5_PBKDF", "QLT_PKCS5_PBKDF", rc, kRandom);
  // The derived key comes without a length: it is keyLength bytes.
  dk.SetKnownLength(static_cast<size_t>(keyLength));
  return CopyOut("PKCS5_PBKDF", "out", dk.data(), dk.size(), out);
}

}  // namespace qlwtoolkitV2
