/*
 * Builds and reads version 1 messages: each writer puts the shared 10-byte header from
 * CCertCourierProtocol2::MakeHeader, with version byte 1, in front of a body of tag, 2-byte length
 * and value elements. Writers with a variable body work out its exact size first, hand it to a
 * V1Writer and return its Give result. The others write straight into the caller's buffer, which
 * must hold the whole message. ParseRecvedData walks a received RepMobileInfo body element by
 * element, holding each head and length against the bytes left.
 */
#include "CertCourierProtocol.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "CertCourierProtocol2.h"
#include "RelayMessageWriter.h"
#include "Util.h"

namespace {

constexpr int kBadBody = -1010;
constexpr int kNoMemory = -1044;
constexpr int kTooLong = -1051;
constexpr int kHeaderLen = CCertCourierProtocol2::kHeaderLen;
constexpr size_t kMaxValue = 0xFFFF;

using Writer = CRelayMessageWriter;

// A version 1 message: header and body.
struct V1Writer : Writer {
  // The second argument, 2, is the element length width, as kLengthWidth 4 is for version 2. A
  // body over INT_MAX asks for size_t(-1) bytes rather than a wrapped sum, and every caller checks
  // ok() before writing.
  V1Writer(short type, size_t bodyLen) : Writer(bodyLen <= size_t(INT_MAX) ? bodyLen + kHeaderLen : size_t(-1), 2) {
    if (ok()) Header(1, type);
  }
};

// A message whose whole body is the caller's bytes.
int Whole(short type, const char* value, int len, char** out, int* outLen) {
  // The body is the bytes alone, with no element head: with len 32 the body is those 32 bytes and
  // the message is 42.
  size_t n = Writer::Len(value, len);
  V1Writer w(type, n);
  if (!w.ok()) return kNoMemory;
  w.Raw(value, n);
  return w.Give(out, outLen);
}

// Writes the header and one value byte into `out`, which must hold 11 bytes; GetConfirm(1) gives
// 01 00 00000001 0080 0000 01. Only the low byte of `value` is kept.
int OneByte(short type, int value, char* out, int* outLen) {
  CCertCourierProtocol::GetHeader(type, 1, out);
  out[kHeaderLen] = static_cast<char>(value);
  if (outLen) *outLen = kHeaderLen + 1;
  return 0;
}

// A null `code` leaves out the 4-byte code, so the body is the text alone. With code -1020 and a
// 10-byte text the body is 14 and the message 24. kMaxErrorText (243) plus the code fills 257
// bytes exactly, and text alone may be 4 bytes longer.
int ErrorMessage(const int* code, const char* text, char* out, int outSize, int* outLen) {
  size_t t = Writer::TextLen(text);
  size_t body = t + (code ? 4 : 0);
  if (!out || outSize < 0 || body + kHeaderLen > size_t(outSize)) return kTooLong;
  CCertCourierProtocol::GetHeader(CCertCourierProtocol::kErrorMessage, int(body), out);
  char* at = out + kHeaderLen;
  if (code) {
    // The code goes out as 4 big-endian bytes of its two's complement, so -1020 becomes ff ff fc
    // 04.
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
  // Each value has a 2-byte length field, so one over 0xFFFF is refused before sizing. Five 3-byte
  // heads (15) plus the values, the kind byte and the fixed one-byte "0" give h + d + r + 17, e.g.
  // 32 + 40 + 0 + 17 = 89.
  size_t h = Writer::Len(hash, hashLen), d = Writer::TextLen(deviceInfo), r = Writer::TextLen(relayId);
  if (h > kMaxValue || d > kMaxValue || r > kMaxValue) return kNoMemory;
  V1Writer w(kMobileDeviceInfo, h + d + r + 17);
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
  // A null code leaves the 4 body bytes as `out` had them, while the header still counts them.
  if (code) memcpy(out + kHeaderLen, code, 4);
  if (len) *len = given + kHeaderLen + 4;
  return 0;
}

int CCertCourierProtocol::GetCertOPCode(int code, char* out, int* outLen) { return OneByte(kCertOPCode, code, out, outLen); }

int CCertCourierProtocol::GetCheckMobileDevice(const char* key, int len, char** out, int* outLen) {
  return Whole(kCheckMobileDevice, key, len, out, outLen);
}

int CCertCourierProtocol::GetCheckPCDevice(CTransferCliInfo* info, char* out, int* outLen) {
  // The body byte is 1 when a client record is given and 0 when none is; the record's fields are
  // not read.
  return OneByte(kCheckPCDevice, info ? 1 : 0, out, outLen);
}

int CCertCourierProtocol::GetRepMobileInfo(CTransferCliInfo* info, char** out, int* outLen) {
  const char* device = info ? info->deviceInfo : nullptr;
  size_t d = Writer::TextLen(device);
  if (d > kMaxValue) return kNoMemory;
  // Device info goes under tag 2 and direction under tag 4: 3 + d + 3 + 1 = d + 7. Without a
  // client, both the device element and direction are empty or 0.
  V1Writer w(kRepMobileInfo, d + 7);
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
    // The cast to unsigned short keeps ff ff as 65535 rather than -1, so the check below refuses
    // it instead of passing a negative length.
    size_t valueLen = static_cast<unsigned short>(CUtil::NetStrNumToHostNum(body + at + 1, 2, static_cast<short*>(nullptr)));
    // This compares against the bytes left after the head instead of adding first, so no sum can
    // wrap: 01 ff ff 41 leaves 1 byte for 65535.
    if (valueLen > n - at - 3) return kBadBody;
    const char* value = body + at + 3;
    if (tag == 1 || tag == 2) {
      // calloc with one extra byte makes a zero-terminated copy, so an empty value becomes ""
      // rather than null.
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
      // Kind and direction are the first value byte as signed char, so ff reads as -1 and any
      // further bytes are passed over. Tags other than 1 to 4 are skipped by their length.
      if (valueLen == 0) return kBadBody;
      (tag == 3 ? info->phoneKind : info->direction) = static_cast<signed char>(value[0]);
    }
    at += 3 + valueLen;
  }
  // On an error return, fields set by earlier elements stay set, and their copies are the caller's
  // to free.
  return 0;
}

int CCertCourierProtocol::GetSendCertificate(const char* pfx, int len, char** out, int* outLen) {
  return Whole(kSendCertificate, pfx, len, out, outLen);
}

int CCertCourierProtocol::GetConfirm(int value, char* out, int* outLen) { return OneByte(kConfirm, value, out, outLen); }

int CCertCourierProtocol::GetErrorMessage(int code, const char* text, char* out, int outSize, int* outLen) {
  return ErrorMessage(&code, text, out, outSize, outLen);
}

int CCertCourierProtocol::GetErrorMessage(const char* text, char* out, int outSize, int* outLen) {
  return ErrorMessage(nullptr, text, out, outSize, outLen);
}
