// Inside the session wrapper only: the family codes its operations return,
// the holder of a buffer the PKI toolkit hands out and of a decoded Base64
// input, and the wiping release they share.
#pragma once

#include <string.h>

#include <cstdlib>

#include "QLWPQLToolkit.h"

namespace qlwtoolkitV2 {
namespace wrapinternal {

// Family codes of the wrapper's operations.
constexpr int kNoContextCode = 40020000;
constexpr int kBufferTooSmall = 40040000;
constexpr int kReleaseFailed = 40070000;
constexpr int kCertVerify = 42000000;
constexpr int kTrustRoot = 42010000;
constexpr int kCACert = 42020000;
constexpr int kCertObject = 42030000;
constexpr int kSubjectDN = 42040000;
constexpr int kSerial = 42050000;
constexpr int kSignatureAlgorithm = 42060000;
constexpr int kSubjectKeyId = 42070000;
constexpr int kPublicKey = 42080000;
constexpr int kCertText = 42090000;
constexpr int kExpireDays = 42100000;
constexpr int kIssuedDays = 42110000;
constexpr int kDirectory = 42150000;
constexpr int kRSAPrivate = 43000000;
constexpr int kDecryptKey = 43010000;
constexpr int kVIDRandom = 43040000;
constexpr int kVerifyVID = 43050000;
constexpr int kChangePassword = 43060000;
constexpr int kHexConvert = 44010000;
constexpr int kBase64Encode = 44020000;
constexpr int kReadPFX = 44060000;
constexpr int kMakePFX = 44070000;
constexpr int kSign = 46000000;
constexpr int kVerify = 46010000;
constexpr int kHash = 46020000;
constexpr int kHashCompare = 46030000;
constexpr int kEncrypt = 46040000;
constexpr int kDecrypt = 46050000;
constexpr int kKeyObject = 46060000;
constexpr int kKeyExport = 46070000;
constexpr int kKeyRelease = 46080000;
constexpr int kRandom = 46090000;
constexpr int kCMPIssue = 47000000;
constexpr int kCMPUpdate = 47010000;
constexpr int kCMPRevoke = 47020000;
constexpr int kHSMValue = 48030000;
constexpr int kHSMToken = 48050000;
constexpr int kHSMSignerDN = 48060000;

inline void Wipe(void* p, size_t n) {
  if (p != nullptr && n > 0) explicit_bzero(p, n);
}

// Frees a buffer that may hold a secret: wiped first, seen by the tests'
// seam after the wipe.
inline void WipeFree(unsigned char* p, size_t n) {
  if (p == nullptr) return;
  Wipe(p, n);
#ifdef QUELLON_TEST_HOOKS
  if (wrappertest::hooks().onWipedRelease) wrappertest::hooks().onWipedRelease(p, n);
#endif
  free(p);
}

inline unsigned char* Bytes(const _UString& s) { return s.data; }
inline int Len(const _UString& s) { return static_cast<int>(s.length); }

// A buffer the PKI toolkit hands out. It is released with QLT_API_Free when
// the operation ends on any path; a secret one is wiped first (QLT_API_Free
// knows no length).
class ToolkitBuffer {
 public:
  explicit ToolkitBuffer(bool secret = false) : secret_(secret) {}
  ~ToolkitBuffer() { Release(); }
  ToolkitBuffer(const ToolkitBuffer&) = delete;
  ToolkitBuffer& operator=(const ToolkitBuffer&) = delete;

  void** v() { return reinterpret_cast<void**>(&p_); }
  unsigned char** u() { return &p_; }
  char** c() { return reinterpret_cast<char**>(&p_); }
  int* n() { return &n_; }
  unsigned int* un() { return &un_; }
  // For outputs that come without a length.
  void SetKnownLength(size_t n) { known_ = n; }

  unsigned char* data() const { return p_; }
  // Hands the block over (a plain malloc block, freed with free): no copy of
  // a large output is made.
  unsigned char* Take() {
    unsigned char* p = p_;
    p_ = nullptr;
    n_ = 0;
    un_ = 0;
    known_ = 0;
    return p;
  }
  const char* text() const { return reinterpret_cast<const char*>(p_); }
  size_t size() const {
    if (known_ > 0) return known_;
    if (n_ > 0) return static_cast<size_t>(n_);
    return un_;
  }
  bool empty() const { return p_ == nullptr || size() == 0; }

  void Release() {
    if (p_ == nullptr) return;
    if (secret_) {
      // A text output comes without a length; it always ends in zero bytes.
      size_t n = size() > 0 ? size() : strlen(text());
      Wipe(p_, n);
#ifdef QUELLON_TEST_HOOKS
      if (wrappertest::hooks().onWipedRelease) wrappertest::hooks().onWipedRelease(p_, n);
#endif
    }
    QLT_API_Free(v());
    p_ = nullptr;
    n_ = 0;
    un_ = 0;
    known_ = 0;
  }

 private:
  unsigned char* p_ = nullptr;
  int n_ = 0;
  unsigned int un_ = 0;
  size_t known_ = 0;
  bool secret_;
};

// A decoded Base64 input, wiped and freed when the operation ends.
struct Decoded {
  _UString s;
  ~Decoded() { s.Release(); }
};

}  // namespace wrapinternal
}  // namespace qlwtoolkitV2
