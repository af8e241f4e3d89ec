#include "QLWTAPIs.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

#include "QLWPQLToolkit.h"
#include "QLWPUStringView.h"
#include "QLWPStoreFile.h"
#include "QLWTErrorCodes.h"
#include "QLWTLog.h"

namespace qlwtoolkitV2 {

namespace {

// How often this thread holds the library lock.
thread_local int t_holds = 0;

std::atomic<void (*)()> g_leaveHook{nullptr};
std::atomic<void (*)()> g_enterHook{nullptr};

}  // namespace

void LibraryLock::lock() {
  mutex_.lock();
  ++t_holds;
}

void LibraryLock::unlock() {
  --t_holds;
  mutex_.unlock();
}

bool LibraryLock::try_lock() {
  if (!mutex_.try_lock()) return false;
  ++t_holds;
  return true;
}

LibraryLock& QLWTLock() {
  static LibraryLock lock;
  return lock;
}

OutsideWait::OutsideWait() : holds_(t_holds) {
  for (int i = 0; i < holds_; ++i) QLWTLock().unlock();
  if (void (*leave)() = g_leaveHook.load()) leave();
}

OutsideWait::~OutsideWait() {
  // The embedder's lock comes before the library's, as when a request starts.
  if (void (*enter)() = g_enterHook.load()) enter();
  for (int i = 0; i < holds_; ++i) QLWTLock().lock();
}

void SetOutsideWaitHooks(void (*leave)(), void (*enter)()) {
  // Both or neither: a leave without its enter would lose the lock.
  if (leave == nullptr || enter == nullptr) leave = enter = nullptr;
  g_enterHook.store(enter);
  g_leaveHook.store(leave);
}

QLWTAPIs::QLWTAPIs() { LOG::Init(); }

QLWTAPIs::~QLWTAPIs() { LOG::Close(); }

namespace {

// Largest file a page may have signed, and largest data or file it may
// have hashed; they bound what one call holds in memory.
constexpr size_t kMaxSignFile = 10240000;
constexpr size_t kMaxHashData = 500000000;
// A signed file to verify is held whole too; it is bounded like hashing.
constexpr size_t kMaxSignedFile = kMaxHashData;

// Reads a file a page named (see storefile::ReadPageFile); a file that
// cannot be opened or is empty counts as unreadable here. 0, 40100000,
// 41030000 or tooLarge.
int ReadPageFile(const std::string& path, size_t limit, int tooLarge, std::vector<unsigned char>& out) {
  const int rc = storefile::ReadPageFile(path, limit, tooLarge, out);
  return (rc == kErrOpenFile || rc == kErrFileStatus) ? kErrReadFile : rc;
}

}  // namespace

// Base64 text decoded whole: binary data keeps its zero bytes.
int QLWTAPIs::DecodeWhole(QLWPQLToolkit& wrapper, const std::string& text, std::vector<unsigned char>& out) {
  OwnedBytes decoded;
  if (wrapper.UTIL_Base64Decode(text, &decoded.u) != 0 || decoded.u.length == 0) {
    setLastError(kErrBase64Decode, kTextBase64Decode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return kErrBase64Decode;
  }
  out.assign(decoded.u.data, decoded.u.data + decoded.u.length);
  return 0;
}

int QLWTAPIs::DecodePath(QLWPQLToolkit& wrapper, const std::string& pathB64, std::string& path) {
  std::vector<unsigned char> bytes;
  if (int rc = DecodeWhole(wrapper, pathB64, bytes)) return rc;
  path.assign(bytes.begin(), bytes.end());
  // A zero byte would make the file routines see another path than the one
  // checked.
  if (path.find('\0') != std::string::npos) {
    setLastError(kErrInvalidPath, kTextInvalidPath);
    return kErrInvalidPath;
  }
  return 0;
}

std::string QLWTAPIs::Base64Of(QLWPQLToolkit& wrapper, const _UString& bytes) {
  std::string out;
  const int rc = wrapper.UTIL_Base64Encode(bytes, out);
  if (rc != 0 || out.empty()) {
    setLastError(kErrBase64Encode, kTextBase64Encode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    out.clear();
  }
  return out;
}

std::string QLWTAPIs::Base64Encoding(const char* text) {
  clearLastError();
  if (text == nullptr || *text == '\0') {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  // The toolkit takes an int length: a longer text is refused, never
  // encoded in part.
  const size_t length = strnlen(text, INT_MAX);
  if (length >= static_cast<size_t>(INT_MAX)) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  QLWPQLToolkit wrapper;
  std::string out;
  const int rc = wrapper.UTIL_Base64Encode(reinterpret_cast<const unsigned char*>(text), static_cast<int>(length), out);
  if (rc != 0 || out.empty()) {
    // An empty encoding is a failure too, never answered with code 0.
    setLastError(rc != 0 ? rc : kErrBase64Encode, kTextBase64Encode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    out.clear();
  }
  return out;
}

int QLWTAPIs::TakeWrapperError(QLWPQLToolkit& wrapper) {
  std::string text;
  const int code = static_cast<int>(wrapper.GetQLTLastErrorMessage(text));
  setLastError(code, text.c_str());
  return code;
}

// ---- Signing files ----------------------------------------------------------

std::string QLWTAPIs::SignPageFile(const std::string& pathB64, int withContent) {
  if (withContent != 0 && withContent != 1) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  std::string path;
  {
    QLWPQLToolkit wrapper;
    if (DecodePath(wrapper, pathB64, path) != 0) return std::string();
  }
  std::vector<unsigned char> data;
  const int rc = ReadPageFile(path, kMaxSignFile, kErrSignDataTooLarge, data);
  if (rc == kErrInvalidPath) setLastError(rc, kTextInvalidPath);
  if (rc == kErrReadFile) setLastError(rc, kTextReadFile, path.c_str());
  if (rc == kErrSignDataTooLarge) setLastError(rc, KoreanErrorText(rc), path.c_str());
  if (rc != 0) return std::string();
  return MakeP7SignedData(data.data(), static_cast<int>(data.size()), withContent == 1 ? 70 : 71);
}

std::string QLWTAPIs::MakeP7SignedDataFromFile(const std::string& pathB64, int withContent) {
  clearLastError();
  if (IsMPKI()) return NotSupported(), std::string();
  if (pathB64.empty()) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  return SignPageFile(pathB64, withContent);
}

int QLWTAPIs::MakeP7SignedDataFromFileToFile(const std::string& pathB64, int withContent, int outKind,
                                             const std::string& outPathB64, int overwrite) {
  clearLastError();
  if (IsMPKI()) return NotSupported();
  if (pathB64.empty() || outPathB64.empty()) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  std::string outPath;
  {
    QLWPQLToolkit wrapper;
    if (int rc = DecodePath(wrapper, outPathB64, outPath)) return rc;
  }
  // The output lands in the output folder or nowhere, and only an explicit
  // overwrite replaces a file already there.
  if (int rc = storefile::CheckPageOutput(outPath, overwrite == 1)) {
    setLastError(rc, rc == kErrFileExists ? KoreanErrorText(rc) : kTextInvalidPath);
    return rc;
  }
  const std::string signedB64 = SignPageFile(pathB64, withContent);
  if (signedB64.empty()) {
    setLastError(kErrMakeSignedData, KoreanErrorText(kErrMakeSignedData));
    return kErrMakeSignedData;
  }
  if (outKind == 2)
    return WriteOutput(outPath, reinterpret_cast<const unsigned char*>(signedB64.data()), signedB64.size(),
                       overwrite == 1);
  std::vector<unsigned char> out;
  QLWPQLToolkit wrapper;
  if (int rc = DecodeWhole(wrapper, signedB64, out)) return rc;
  return WriteOutput(outPath, out.data(), out.size(), overwrite == 1);
}

int QLWTAPIs::WriteOutput(const std::string& path, const unsigned char* data, size_t size, bool replace) {
  const int rc = storefile::WritePageOutput(path, data, size, replace);
  if (rc == kErrFileExists || rc == kErrInvalidPath) setLastError(rc, KoreanErrorText(rc) ? KoreanErrorText(rc) : kTextInvalidPath);
  else if (rc != 0) setLastError(kErrWriteFile, kTextWriteFile, rc);
  return rc;
}

// ---- Verification -----------------------------------------------------------

std::string QLWTAPIs::VerifyP7SignedData(const std::string& signedB64) {
  clearLastError();
  if (signedB64.empty()) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  QLWPQLToolkit wrapper;
  LOG::WriteLog("QLWToolkit::VerifyP7SignedData - CMS_VerifySignedData before\n");
  OwnedBytes content;
  if (wrapper.CMS_VerifySignedData(signedB64, &content.u) != 0) return TakeWrapperError(wrapper), std::string();
  LOG::WriteLog("QLWToolkit::VerifyP7SignedData - CMS_VerifySignedData end\n");
  std::string out = Base64Of(wrapper, content.u);
  if (!out.empty()) LOG::WriteLog("QLWToolkit::VerifyP7SignedData UTIL_Base64Encode end end\n");
  return out;
}

int QLWTAPIs::VerifyP7SignedData_NoContents(const std::string& content, int contentKind,
                                            const std::string& signedB64) {
  clearLastError();
  if (content.empty() || signedB64.empty()) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  QLWPQLToolkit wrapper;
  const int rc = wrapper.CMS_VerifySignedDataWithContent(contentKind, content, signedB64);
  if (rc != 0) TakeWrapperError(wrapper);
  return rc;
}

int QLWTAPIs::VerifyFile(const std::string* contentPathB64, int signedKind, const std::string& signedInput,
                         int outKind, const std::string& outPathB64, std::string& content, std::string& signerCert) {
  clearLastError();
  content.clear();
  signerCert.clear();
  if (signedInput.empty()) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  QLWPQLToolkit wrapper;
  std::vector<unsigned char> detached;
  if (contentPathB64) {
    std::string path;
    if (int rc = DecodePath(wrapper, *contentPathB64, path)) return rc;
    if (int rc = ReadPageFile(path, kMaxSignedFile, kErrReadFile, detached)) {
      setLastError(rc, rc == kErrInvalidPath ? kTextInvalidPath : kTextReadFile);
      return rc;
    }
  }
  // The signed data as DER, or as Base64 text for kind 0.
  std::vector<unsigned char> der;
  if (signedKind != 0) {
    std::string path;
    if (int rc = DecodePath(wrapper, signedInput, path)) return rc;
    std::vector<unsigned char> file;
    if (int rc = ReadPageFile(path, kMaxSignedFile, kErrReadFile, file)) {
      setLastError(rc, rc == kErrInvalidPath ? kTextInvalidPath : kTextReadFile);
      return rc;
    }
    if (signedKind == 2) {
      der.swap(file);
    } else if (int rc = DecodeWhole(wrapper, std::string(file.begin(), file.end()), der)) {
      return rc;
    }
  }
  OwnedBytes attached;
  OwnedBytes signer;
  int rc;
  if (contentPathB64) {
    rc = signedKind == 0 ? wrapper.CMS_VerifySignedDataWithContent(View(detached), signedInput, &signer.u)
                         : wrapper.CMS_VerifySignedDataWithContent(View(detached), View(der), &signer.u);
  } else {
    rc = signedKind == 0 ? wrapper.CMS_VerifySignedData(signedInput, &attached.u, &signer.u)
                         : wrapper.CMS_VerifySignedData(View(der), &attached.u, &signer.u);
  }
  if (rc != 0) return TakeWrapperError(wrapper);
  // Verified, the signed data is done with: a signed file of hundreds of
  // megabytes is not held beside its content while that is passed on.
  std::vector<unsigned char>().swap(der);
  const _UString bytes = contentPathB64 ? View(detached) : attached.u;

  if (outKind != 1) {
    content = Base64Of(wrapper, bytes);
    if (content.empty()) return kErrBase64Encode;
  } else {
    std::string outPath;
    if (int code = DecodePath(wrapper, outPathB64, outPath)) return code;
    // Verification never replaces a file: the signed data may come from
    // anyone, so its content must not land over the user's files.
    if (int code = WriteOutput(outPath, bytes.data, bytes.length, false)) return code;
    content = outPathB64;
  }
  signerCert = Base64Of(wrapper, signer.u);
  if (signerCert.empty()) {
    content.clear();
    return kErrBase64Encode;
  }
  return 0;
}

int QLWTAPIs::VerifySignedFile(int signedKind, const std::string& signedInput, int outKind,
                               const std::string& outPathB64, std::string& content, std::string& signerCert) {
  return VerifyFile(nullptr, signedKind, signedInput, outKind, outPathB64, content, signerCert);
}

int QLWTAPIs::VerifySignedFile_NoContents(const std::string& contentPathB64, int signedKind,
                                          const std::string& signedInput, int outKind, const std::string& outPathB64,
                                          std::string& content, std::string& signerCert) {
  return VerifyFile(&contentPathB64, signedKind, signedInput, outKind, outPathB64, content, signerCert);
}

// ---- Hashes -----------------------------------------------------------------

std::string QLWTAPIs::MakeHashData(const std::string& dataB64, const std::string& alg) {
  clearLastError();
  if (dataB64.empty() || alg.empty()) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  std::vector<unsigned char> data;
  {
    QLWPQLToolkit wrapper;
    if (DecodeWhole(wrapper, dataB64, data) != 0) return std::string();
  }
  if (data.size() > kMaxHashData) {
    setLastError(kErrHashDataTooLarge, KoreanErrorText(kErrHashDataTooLarge));
    return std::string();
  }
  return GenerateHASH(data, alg);
}

std::string QLWTAPIs::MakeHashDataFile(const std::string& pathB64, const std::string& alg) {
  clearLastError();
  if (pathB64.empty() || alg.empty()) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  std::string path;
  {
    QLWPQLToolkit wrapper;
    if (DecodePath(wrapper, pathB64, path) != 0) return std::string();
  }
  std::vector<unsigned char> data;
  const int rc = ReadPageFile(path, kMaxHashData, kErrHashDataTooLarge, data);
  if (rc == kErrInvalidPath) setLastError(rc, kTextInvalidPath);
  if (rc == kErrReadFile) setLastError(rc, kTextReadFile, pathB64.c_str());
  if (rc == kErrHashDataTooLarge) setLastError(rc, KoreanErrorText(rc));
  if (rc != 0) return std::string();
  return GenerateHASH(data, alg);
}

std::string QLWTAPIs::GenerateHASH(const std::vector<unsigned char>& data, const std::string& alg) {
  static const struct {
    const char* name;
    int id;
  } kHashes[] = {{"SHA224", 231}, {"SHA256", 221}, {"SHA384", 222}, {"SHA512", 223},
                 {"SHA1", 220},   {"MD5", 210},    {"HAS160", 230}};
  int id = 0;
  for (const auto& h : kHashes)
    if (alg == h.name) id = h.id;
  if (id == 0) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  QLWPQLToolkit wrapper;
  OwnedBytes hash;
  if (wrapper.CRYPT_GenerateMassHash(id, View(data), &hash.u) != 0) {
    setLastError(kErrMakeHash, KoreanErrorText(kErrMakeHash), static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return std::string();
  }
  return Base64Of(wrapper, hash.u);
}

}  // namespace qlwtoolkitV2

// Built by the library's static initialiser, so every QLWT_ function can use
// it from the moment the library is loaded.
qlwtoolkitV2::QLWTAPIs g_qlwtoolkit;
