// Inside the session wrapper only: the family codes its operations return
// and the holder of a decoded Base64 input.
#pragma once

#include "QLWPQLToolkit.h"

namespace qlwtoolkitV2 {
namespace wrapcodes {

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

// A decoded Base64 input, wiped and freed when the operation ends.
struct Decoded {
  _UString s;
  ~Decoded() { s.Release(); }
};

}  // namespace wrapcodes
}  // namespace qlwtoolkitV2
