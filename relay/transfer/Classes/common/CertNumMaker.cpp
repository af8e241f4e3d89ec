#include "CertNumMaker.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "QLToolkitEx.h"
#include "ToolkitContext.h"
#include "Util.h"

#ifdef QUELLON_TEST_HOOKS
certnumtest::Hooks& certnumtest::hooks() {
  static Hooks h;
  return h;
}
#endif

namespace {

constexpr int kSHA256 = 221;
constexpr int kRandomDrawn = 25;
constexpr int kRandomUsed = 16;
constexpr int kTimeLen = 14;

// The hash input of the prefix; the random bytes in it are wiped.
struct WipedInput {
  std::vector<unsigned char> v;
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
  if (!time) {
    CQLToolkitEx::Free(random, kRandomDrawn);
    return -1041;
  }
  // The whole device information goes into the hash, however long: for the
  // callers' 40 characters (anything up to 98 bytes) this is the digest the
  // peers compute over their 128-byte input.
  size_t info = deviceInfo && deviceInfoLen > 0 ? size_t(deviceInfoLen) : 0;
  WipedInput input;
  input.v.reserve(kRandomUsed + kTimeLen + info);
  input.v.insert(input.v.end(), random, random + kRandomUsed);
  CQLToolkitEx::Free(random, kRandomDrawn);
  input.v.insert(input.v.end(), time, time + kTimeLen);
  input.v.insert(input.v.end(), deviceInfo, deviceInfo + info);

  unsigned char* h = nullptr;
  int hLen = 0;
  rc = CQLToolkitEx::genHash(toolkitMode, appId, appKey, kSHA256, input.v.data(), int(input.v.size()), &h, &hLen);
  if (rc != 0) return rc;
  if (hLen != 32) {
    CQLToolkitEx::Free(h, size_t(hLen));
    return -1041;
  }
  for (int i = 0; i < kPrefixLen; ++i) {
    unsigned char x = h[i] ^ h[i + 8] ^ h[i + 16] ^ h[i + 24];
    out[i] = char('0' + x % 10);
  }
  CQLToolkitEx::Free(h, size_t(hLen));
  return 0;
}

char CCertNumMaker::GetVerificationNum(const char* number) {
  static const int kWeights[kCheckDigitAt] = {2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5};
  unsigned int sum = 0;
  for (int i = 0; number && i < kCheckDigitAt && number[i]; ++i)
    sum += unsigned(int(static_cast<signed char>(number[i])) * kWeights[i]);
  return char('0' + (11 - sum % 11) % 10);
}

int CCertNumMaker::ChecKVerificationNum(const char* number) {
  if (!number || strnlen(number, kCheckDigitAt) < size_t(kCheckDigitAt)) return -1052;
  return GetVerificationNum(number) - '0' == atoi(number + kCheckDigitAt) ? 0 : -1052;
}

void CCertNumMaker::PutAuthCode(char* number, const char* code) {
  if (!number || !code) return;
  memcpy(number + kAuthCodeAt, code, kAuthCodeLen);
  number[kCheckDigitAt] = GetVerificationNum(number);
}

int CCertNumMaker::GetConnectKey(bool toolkitMode, const char* appId, const char* appKey, const char* number,
                                 char* out, int* outLen) {
  if (!number || !out || strnlen(number, kCheckDigitAt) < size_t(kCheckDigitAt)) return -1041;
  char input[kConnectKeyLen + kAuthCodeLen];
  int n = 0;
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
  if (hLen != kConnectKeyLen || !out) {
    CQLToolkitEx::Free(h, size_t(hLen));
    return -1041;
  }
  memcpy(out, h, size_t(hLen));
  if (outLen) *outLen = hLen;
  CQLToolkitEx::Free(h, size_t(hLen));
  return 0;
}
