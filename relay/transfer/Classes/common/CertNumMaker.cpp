/*
 * Computes the parts of the certificate number with stateless static functions that write into
 * caller buffers. MakeCertificationNum yields the 8-digit prefix. PutAuthCode adds the 4-character
 * code and the check digit from GetVerificationNum, and ChecKVerificationNum recomputes that digit
 * to validate a number. GetConnectKey runs MakeHash twice: over the prefix, then over that digest
 * plus the code. Each buffer CQLToolkitEx returns goes back to CQLToolkitEx::Free with its length
 * on the paths after it is obtained, and the bytes hashed for the prefix are wiped when they leave
 * scope.
 */
#include "CertNumMaker.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "QLToolkitEx.h"
#include "ToolkitContext.h"
#include "Util.h"

#ifdef QUELLON_TEST_HOOKS
// A function-local static, so one set of hooks persists across calls until a test resets it.
certnumtest::Hooks& certnumtest::hooks() {
  static Hooks h;
  return h;
}
#endif

namespace {

constexpr int kSHA256 = 221;
// 25 bytes are drawn and freed with that length, but only the first 16 enter the hash.
constexpr int kRandomDrawn = 25;
constexpr int kRandomUsed = 16;
constexpr int kTimeLen = 14;

// The hash input of the prefix; the random bytes in it are wiped.
struct WipedInput {
  std::vector<unsigned char> v;
  // Runs on every return after the vector is filled, including a failed genHash, so the buffered
  // random bytes do not outlive the call unwiped.
  ~WipedInput() {
    if (!v.empty()) RelayWipe(v.data(), v.size());
  }
};

}  // namespace

int CCertNumMaker::MakeCertificationNum(bool toolkitMode, const char* appId, const char* appKey,
                                        const char* deviceInfo, int deviceInfoLen, char* out) {
  if (!out) return -1041;
  unsigned char* random = nullptr;
  int rc = CQLToolkitEx::genRandom(toolkitMode, appId, appKey, kRandomDrawn, &random);
  if (rc != 0) return rc;
  char now[kTimeLen + 1] = {};
  const char* time = CUtil::GetCurTime(now, nullptr);
#ifdef QUELLON_TEST_HOOKS
  if (certnumtest::hooks().random) memcpy(random, certnumtest::hooks().random, kRandomUsed);
  if (certnumtest::hooks().time) time = certnumtest::hooks().time;
#endif
  // Reached only after genRandom succeeded, so the random buffer must be freed on this path as
  // well.
  if (!time) {
    CQLToolkitEx::Free(random, kRandomDrawn);
    return -1041;
  }
  // The whole device information goes into the hash, however long: for the
  // callers' 40 characters (anything up to 98 bytes) this is the digest the
  // peers compute over their 128-byte input.
  size_t info = deviceInfo && deviceInfoLen > 0 ? size_t(deviceInfoLen) : 0;
  WipedInput input;
  // Reserving the full size up front keeps the vector from reallocating, which would release an
  // earlier copy of the random bytes without wiping it.
  input.v.reserve(kRandomUsed + kTimeLen + info);
  input.v.insert(input.v.end(), random, random + kRandomUsed);
  // The toolkit buffer is released as soon as its 16 bytes are copied, so the wiped vector holds
  // the only copy during hashing.
  CQLToolkitEx::Free(random, kRandomDrawn);
  // The hash input is random (16 bytes), then exactly 14 time characters with no terminator, then
  // the device information.
  input.v.insert(input.v.end(), time, time + kTimeLen);
  input.v.insert(input.v.end(), deviceInfo, deviceInfo + info);

  unsigned char* h = nullptr;
  int hLen = 0;
  rc = CQLToolkitEx::genHash(toolkitMode, appId, appKey, kSHA256, input.v.data(), int(input.v.size()), &h, &hLen);
  if (rc != 0) return rc;
  // Any other digest length is refused before the fold, which reads h[0] to h[31].
  if (hLen != 32) {
    CQLToolkitEx::Free(h, size_t(hLen));
    return -1041;
  }
  // Each digit folds four bytes eight apart, so all 32 digest bytes are used; for example, a fold
  // of 0xC7 (199) gives '9'.
  for (int i = 0; i < kPrefixLen; ++i) {
    unsigned char x = h[i] ^ h[i + 8] ^ h[i + 16] ^ h[i + 24];
    out[i] = char('0' + x % 10);
  }
  CQLToolkitEx::Free(h, size_t(hLen));
  return 0;
}

char CCertNumMaker::GetVerificationNum(const char* number) {
  // Weights run 2 to 9, then 2 to 5. For "123456789012", the ASCII codes weigh 49*2 + 50*3 + ... +
  // 50*5 = 3056, 3056 % 11 = 9, and (11 - 9) % 10 = 2 gives '2'. A remainder of 1 gives 10 and so
  // '0'.
  static const int kWeights[kCheckDigitAt] = {2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5};
  unsigned int sum = 0;
  for (int i = 0; number && i < kCheckDigitAt && number[i]; ++i)
    sum += unsigned(int(static_cast<signed char>(number[i])) * kWeights[i]);
  return char('0' + (11 - sum % 11) % 10);
}

int CCertNumMaker::ChecKVerificationNum(const char* number) {
  if (!number || strnlen(number, kCheckDigitAt) < size_t(kCheckDigitAt)) return -1052;
  // atoi reads every digit from offset 12 on, so "22" there reads 22 and fails, while a non-digit
  // or nothing reads 0.
  return GetVerificationNum(number) - '0' == atoi(number + kCheckDigitAt) ? 0 : -1052;
}

void CCertNumMaker::PutAuthCode(char* number, const char* code) {
  if (!number || !code) return;
  // Writes offsets 8 to 11 and then 12, so number must hold at least 13 bytes; the check digit
  // covers the code just written.
  memcpy(number + kAuthCodeAt, code, kAuthCodeLen);
  number[kCheckDigitAt] = GetVerificationNum(number);
}

int CCertNumMaker::GetConnectKey(bool toolkitMode, const char* appId, const char* appKey, const char* number,
                                 char* out, int* outLen) {
  if (!number || !out || strnlen(number, kCheckDigitAt) < size_t(kCheckDigitAt)) return -1041;
  // 36 bytes: the 32-byte digest of the prefix followed by the 4 code characters; the check digit
  // at offset 12 never enters it.
  char input[kConnectKeyLen + kAuthCodeLen];
  int n = 0;
  // Any MakeHash code, such as -1057, is reported as -1041 here.
  if (MakeHash(toolkitMode, appId, appKey, number, kPrefixLen, input, &n) != 0) return -1041;
  memcpy(input + kConnectKeyLen, number + kAuthCodeAt, kAuthCodeLen);
  if (MakeHash(toolkitMode, appId, appKey, input, int(sizeof input), out, &n) != 0) return -1041;
  if (outLen) *outLen = kConnectKeyLen;
  return 0;
}

int CCertNumMaker::MakeHash(bool toolkitMode, const char* appId, const char* appKey, const char* data, int len,
                            char* out, int* outLen) {
  unsigned char* h = nullptr;
  int hLen = 0;
  int rc = CQLToolkitEx::genHash(toolkitMode, appId, appKey, kSHA256,
                                 reinterpret_cast<unsigned char*>(const_cast<char*>(data)), len, &h, &hLen);
  if (rc != 0) return rc;
  // A null out is detected only after hashing, so the digest is still freed.
  if (hLen != kConnectKeyLen || !out) {
    CQLToolkitEx::Free(h, size_t(hLen));
    return -1041;
  }
  memcpy(out, h, size_t(hLen));
  if (outLen) *outLen = hLen;
  CQLToolkitEx::Free(h, size_t(hLen));
  return 0;
}

int CCertNumMaker::MakeAppIDCertNum(bool toolkitMode, const char* appId, const char* appKey, const char* text,
                                    const char* key, char** out) {
  if (!out) return -1;
  if (!text || !key) return -1042;
  constexpr int kHMAC_SHA1 = 311;
  unsigned char* d = nullptr;
  int dLen = 0;
  int rc = CQLToolkitEx::genHMAC(toolkitMode, appId, appKey, kHMAC_SHA1,
                                 reinterpret_cast<unsigned char*>(const_cast<char*>(text)), int(strlen(text)),
                                 reinterpret_cast<unsigned char*>(const_cast<char*>(key)), int(strlen(key)), &d, &dLen);
  if (rc != 0) return rc;
  // The fold reads d[0] to d[15] of the 20 bytes, leaving the last 4 unused.
  if (dLen != 20) {
    CQLToolkitEx::Free(d, size_t(dLen > 0 ? dLen : 0));
    return -1042;
  }
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = d[i] ^ d[i + 4] ^ d[i + 8] ^ d[i + 12];
  CQLToolkitEx::Free(d, size_t(dLen));
  // The 4 folded bytes become 8 hex characters; a failure here gives -1, not the toolkit's code.
  return CQLToolkitEx::getBinToHexString(b, int(sizeof b), out) == 0 ? 0 : -1;
}

int CCertNumMaker::GetXOR(bool digits, int len, int rounds, int step, unsigned char* data, int dataLen, char* out) {
  if (len < 0 || rounds < 0 || step < 0 || dataLen < 0) return -1;
  // An empty fold returns 0 before the null checks, so null buffers pass when len is 0.
  if (len == 0) return 0;
  if (!data || !out) return -1;
  // The last byte read is data[len - 1 + rounds * step].
  if ((long long)(len - 1) + (long long)rounds * step >= dataLen) return -1;
  for (int i = 0; i < len; ++i) {
    unsigned char a = 0;
    for (int k = 0; k <= rounds; ++k) a ^= data[i + (long long)k * step];
    out[i] = digits ? char('0' + a % 10) : char(a);
  }
  return 0;
}
