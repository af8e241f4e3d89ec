#include "CertCourierProtocol.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "CertCourierProtocol2.h"
#include "Util.h"

namespace {

constexpr int kBadBody = -1010;
constexpr int kNoMemory = -1044;
constexpr int kTooLong = -1051;
constexpr int kHeaderLen = CCertCourierProtocol2::kHeaderLen;
constexpr size_t kMaxValue = 0xFFFF;

size_t TextLen(const char* s) { return s ? strlen(s) : 0; }
size_t Len(const char* p, int n) { return p && n > 0 ? size_t(n) : 0; }

// A version 1 message written into a new zeroed buffer.
class Writer {
 public:
  Writer(short type, size_t bodyLen) {
    if (bodyLen <= size_t(INT_MAX) - kHeaderLen - 1) p_ = static_cast<char*>(calloc(1, bodyLen + kHeaderLen + 1));
    if (!p_) return;
    total_ = bodyLen + kHeaderLen;
    CCertCourierProtocol::GetHeader(type, int(bodyLen), p_);
    at_ = kHeaderLen;
  }
  ~Writer() { free(p_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool ok() const { return p_ != nullptr; }
  void Raw(const char* value, size_t len) {
    if (len) memcpy(p_ + at_, value, len);
    at_ += len;
  }
  void Element(char tag, const char* value, size_t len) {
    p_[at_] = tag;
    CUtil::HostNumToNetStr(unsigned(len), 2, p_ + at_ + 1);
    at_ += 3;
    Raw(value, len);
  }
  int Give(char** out, int* outLen) {
    if (out) {
      *out = p_;
      p_ = nullptr;
    }
    if (outLen) *outLen = int(total_);
    return 0;
  }

 private:
  char* p_ = nullptr;
  size_t total_ = 0;
  size_t at_ = 0;
};

int OneByte(short type, int value, char* out, int* outLen) {
  CCertCourierProtocol::GetHeader(type, 1, out);
  out[kHeaderLen] = static_cast<char>(value);
  if (outLen) *outLen = kHeaderLen + 1;
  return 0;
}

int ErrorMessage(const int* code, const char* text, char* out, int outSize, int* outLen) {
  size_t t = TextLen(text);
  size_t body = t + (code ? 4 : 0);
  if (!out || outSize < 0 || body + kHeaderLen > size_t(outSize)) return kTooLong;
  CCertCourierProtocol::GetHeader(CCertCourierProtocol::kErrorMessage, int(body), out);
  char* at = out + kHeaderLen;
  if (code) {
    CUtil::HostNumToNetStr(unsigned(*code), 4, at);
    at += 4;
  }
  if (t) memcpy(at, text, t);
  if (outLen) *outLen = int(body + kHeaderLen);
  return 0;
}

}  // namespace

char* CCertCourierProtocol::GetHeader(short type, int bodyLen, char* out) {
  return CCertCourierProtocol2::MakeHeader(1, type, bodyLen, out);
}

int CCertCourierProtocol::GetMobileDeviceInfo(int kind, const char* deviceInfo, const char* hash, int hashLen,
                                              const char* relayId, const char* appKey, char** out, int* outLen) {
  size_t h = Len(hash, hashLen), d = TextLen(deviceInfo), r = TextLen(relayId);
  if (h > kMaxValue || d > kMaxValue || r > kMaxValue) return kNoMemory;
  Writer w(kMobileDeviceInfo, h + d + r + 17);
  if (!w.ok()) return kNoMemory;
  char k = static_cast<char>(kind);
  w.Element(1, hash, h);
  w.Element(2, deviceInfo, d);
  w.Element(3, &k, 1);
  w.Element(5, relayId, r);
  w.Element(6, "0", 1);
  return w.Give(out, outLen);
}

int CCertCourierProtocol::GetRelayAuthCode(char* code, char* out, int* len) {
  int given = len ? *len : 0;
  GetHeader(kRelayAuthCode, given + 4, out);
  if (code) memcpy(out + kHeaderLen, code, 4);
  if (len) *len = given + kHeaderLen + 4;
  return 0;
}

int CCertCourierProtocol::GetCertOPCode(int code, char* out, int* outLen) { return OneByte(kCertOPCode, code, out, outLen); }

int CCertCourierProtocol::GetCheckMobileDevice(const char* key, int len, char** out, int* outLen) {
  size_t n = Len(key, len);
  Writer w(kCheckMobileDevice, n);
  if (!w.ok()) return kNoMemory;
  w.Raw(key, n);
  return w.Give(out, outLen);
}

int CCertCourierProtocol::GetCheckPCDevice(CTransferCliInfo* info, char* out, int* outLen) {
  return OneByte(kCheckPCDevice, info ? 1 : 0, out, outLen);
}

int CCertCourierProtocol::GetRepMobileInfo(CTransferCliInfo* info, char** out, int* outLen) {
  const char* device = info ? info->deviceInfo : nullptr;
  size_t d = TextLen(device);
  if (d > kMaxValue) return kNoMemory;
  Writer w(kRepMobileInfo, d + 7);
  if (!w.ok()) return kNoMemory;
  char direction = static_cast<char>(info ? info->direction : 0);
  w.Element(2, device, d);
  w.Element(4, &direction, 1);
  return w.Give(out, outLen);
}

int CCertCourierProtocol::ParseRecvedData(char* body, int len, _transferInfo* info) {
  if (!body || len <= 0 || !info) return kBadBody;
  size_t n = size_t(len), at = 0;
  bool got[2] = {false, false};
  while (at < n) {
    // A whole element head (tag and length) must be there before it is read.
    if (n - at < 3) return kBadBody;
    unsigned char tag = static_cast<unsigned char>(body[at]);
    size_t valueLen = static_cast<unsigned short>(CUtil::NetStrNumToHostNum(body + at + 1, 2, static_cast<short*>(nullptr)));
    if (valueLen > n - at - 3) return kBadBody;
    const char* value = body + at + 3;
    if (tag == 1 || tag == 2) {
      char* copy = static_cast<char*>(calloc(1, valueLen + 1));
      if (!copy) return kNoMemory;
      if (valueLen) memcpy(copy, value, valueLen);
      // A repeated element replaces the value this reading made, which is
      // let go; what the caller had put there is the caller's.
      char** field = tag == 1 ? &info->text : &info->deviceInfo;
      if (got[tag - 1]) free(*field);
      *field = copy;
      got[tag - 1] = true;
    } else if (tag == 3 || tag == 4) {
      if (valueLen == 0) return kBadBody;
      (tag == 3 ? info->phoneKind : info->direction) = static_cast<signed char>(value[0]);
    }
    at += 3 + valueLen;
  }
  return 0;
}

int CCertCourierProtocol::GetSendCertificate(const char* pfx, int len, char** out, int* outLen) {
  size_t n = Len(pfx, len);
  Writer w(kSendCertificate, n);
  if (!w.ok()) return kNoMemory;
  w.Raw(pfx, n);
  return w.Give(out, outLen);
}

int CCertCourierProtocol::GetConfirm(int value, char* out, int* outLen) { return OneByte(kConfirm, value, out, outLen); }

int CCertCourierProtocol::GetErrorMessage(int code, const char* text, char* out, int outSize, int* outLen) {
  return ErrorMessage(&code, text, out, outSize, outLen);
}

int CCertCourierProtocol::GetErrorMessage(const char* text, char* out, int outSize, int* outLen) {
  return ErrorMessage(nullptr, text, out, outSize, outLen);
}
