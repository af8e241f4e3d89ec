/*
 * Builds and reads version 2 relay messages: a 10-byte header, then elements of tag, 4-byte
 * big-endian length and value. MakeHeader and MakeBody write into caller buffers and serve the
 * fixed-layout writers and version 1. The variable writers size the message exactly, let a
 * CRelayMessageWriter with 4-byte lengths lay down header and elements, and hand the buffer back
 * through Give. Readers take a body without its header, check fixed offsets, and use ReadElement
 * wherever a length comes from the wire.
 */
#include "CertCourierProtocol2.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "RelayMessageWriter.h"
#include "Util.h"

namespace {

// Every refusal in this file, a bad body or a buffer too small, is -1051, unlike the -1010 of the
// version 1 reader.
constexpr int kBadBody = -1051;
constexpr int kNoMemory = -1044;
// An element head is a tag byte and a 4-byte length.
constexpr int kElementHead = 5;

constexpr int kLengthWidth = 4;
using Writer = CRelayMessageWriter;

// A message of one element around the caller's bytes.
int OneElement(short type, char tag, const char* value, int len, char** out, int* outLen) {
  // The size is header 10 + element head 5 + n: a 300-byte signed info gives 315 bytes, with a
  // body of 305.
  size_t n = Writer::Len(value, len);
  Writer w(n + 15, kLengthWidth);
  if (!w.ok()) return kNoMemory;
  w.Header(2, type);
  w.Element(tag, value, n);
  return w.Give(out, outLen);
}

// A version 2 element read from a body: the value stays where it is.
struct Element {
  unsigned char tag = 0;
  const char* value = nullptr;
  size_t len = 0;
};

// Reads the element at `*at`; false when its head or value would run past
// the end. The length is compared with what is left, never added first.
bool ReadElement(const char* body, size_t bodyLen, size_t* at, Element* e) {
  // This needs *at <= bodyLen, which holds because *at only ever advances past checked bytes, so
  // the subtraction cannot wrap.
  if (bodyLen - *at < size_t(kElementHead)) return false;
  e->tag = static_cast<unsigned char>(body[*at]);
  // The cast to unsigned int makes 0xFFFFFFFF 4294967295 rather than -1, so it fails the check
  // below instead of passing as negative.
  e->len = static_cast<unsigned int>(CUtil::NetStrNumToHostNum(body + *at + 1, 4, static_cast<int*>(nullptr)));
  size_t left = bodyLen - *at - kElementHead;
  if (e->len > left) return false;
  e->value = body + *at + kElementHead;
  *at += kElementHead + e->len;
  return true;
}

}  // namespace

char* CCertCourierProtocol2::MakeHeader(char version, short type, int bodyLen, char* out) {
  if (!out) return out;
  // Zeroing first leaves bytes 1, 8 and 9 at 0. The body length sits at 2..5, and the type,
  // through unsigned short, at 6..7, so 0xFF becomes 00 ff.
  memset(out, 0, kHeaderLen);
  out[0] = version;
  CUtil::HostNumToNetStr(unsigned(bodyLen), 4, out + 2);
  CUtil::HostNumToNetStr(static_cast<unsigned short>(type), 2, out + 6);
  return out;
}

char* CCertCourierProtocol2::MakeHeader(short type, int bodyLen, char* out) { return MakeHeader(2, type, bodyLen, out); }

char* CCertCourierProtocol2::MakeBody(char tag, int len, char* value, char* out) {
  if (!out) return out;
  size_t n = Writer::Len(value, len);
  out[0] = tag;
  CUtil::HostNumToNetStr(unsigned(n), 4, out + 1);
  // `out` needs room for 5 + n bytes.
  if (n) memcpy(out + kElementHead, value, n);
  return out;
}

int CCertCourierProtocol2::MakeSenderInfo(const char* appId, const char* appKey, const char* hash, int hashLen,
                                          int flag, char** out, int* outLen) {
  size_t a = Writer::TextLen(appId), k = Writer::TextLen(appKey), h = Writer::Len(hash, hashLen);
  // Capping each value at INT_MAX/4 keeps a + k + h + 21 below INT_MAX. The 21 is three 5-byte
  // heads plus the flag as a 6-byte element.
  if (a > INT_MAX / 4 || k > INT_MAX / 4 || h > INT_MAX / 4) return kNoMemory;
  // The sender info has no header: it is signed before NotifySender carries it.
  Writer w(a + k + h + 21, kLengthWidth);
  if (!w.ok()) return kNoMemory;
  w.Element(0x10, appId, a);
  w.Element(0x20, appKey, k);
  w.Element(0x30, hash, h);
  w.Byte(0x40, flag);
  return w.Give(out, outLen);
}

int CCertCourierProtocol2::MakeNotifySender(char* signedInfo, int len, char** out, int* outLen) {
  return OneElement(kNotifySender, 0x50, signedInfo, len, out, outLen);
}

int CCertCourierProtocol2::MakeRelayAuthCode(char* code, char* out, int* outLen) {
  if (!out) return kNoMemory;
  // The message is a fixed 19 bytes: header with body 9, tag 0x10, length 4, then the code. A null
  // code sends four zero bytes; "A1b2" ends in 10 00000004 41316232.
  MakeHeader(kRelayAuthCode, 9, out);
  char zero[4] = {0, 0, 0, 0};
  MakeBody(0x10, 4, code ? code : zero, out + kHeaderLen);
  if (outLen) *outLen = 19;
  return 0;
}

int CCertCourierProtocol2::ParseRelayAuthCode(char* body, int len, char* code) {
  // The body must be exactly 9 bytes with tag 0x10; the length field at 1..4 is not read. All four
  // bytes are checked before `code` is touched, so a refused body leaves it unchanged.
  if (!body || len != 9 || body[0] != 0x10) return kBadBody;
  for (int i = 5; i < 9; ++i) {
    unsigned char c = static_cast<unsigned char>(body[i]);
    if (c < 0x21 || c > 0x7E) return kBadBody;
  }
  if (code) memcpy(code, body + 5, 4);
  return 0;
}

int CCertCourierProtocol2::MakeNotifyReceiver(const char* appId, const char* machineInfo, const char* login, int flag,
                                              const char* key, int keyLen, int machineType, char** out,
                                              int* outLen) {
  size_t a = Writer::TextLen(appId), i = Writer::TextLen(machineInfo), l = Writer::TextLen(login),
         k = Writer::Len(key, keyLen);
  // Caps of INT_MAX/8 keep four values plus 42 under INT_MAX. The 42 is header 10, four element
  // heads 20 and two one-byte elements 12; "app", "m", "" and a 32-byte key give 78 bytes.
  if (a > INT_MAX / 8 || i > INT_MAX / 8 || l > INT_MAX / 8 || k > INT_MAX / 8) return kNoMemory;
  Writer w(a + i + l + k + 42, kLengthWidth);
  if (!w.ok()) return kNoMemory;
  w.Header(2, kNotifyReceiver);
  w.Element(0x10, appId, a);
  w.Element(0x20, machineInfo, i);
  w.Element(0x30, login, l);
  w.Byte(0x40, flag);
  w.Element(0x50, key, k);
  w.Byte(0x60, machineType);
  return w.Give(out, outLen);
}

int CCertCourierProtocol2::ParseSessionStatus(char* body, int len, int* transType, char* deviceInfo,
                                              char* deviceName, int* deviceOs) {
  // The TransType element is 6 bytes: its value is byte 5.
  if (!body || len < 6 || body[0] != 0x10) return kBadBody;
  // Only byte 5 is taken, and the length field at 1..4 is not read. *transType is stored before
  // the device elements are checked, so it stays set after a later refusal.
  int type = static_cast<unsigned char>(body[5]);
  if (type != 0x10 && type != 0x20) return kBadBody;
  if (transType) *transType = type;
  // TransType 0x10 carries no device elements, and nothing after byte 6 is read.
  if (type == 0x10) return 0;

  size_t n = size_t(len), at = 6;
  Element info, name;
  // 255 is the most a 256-byte caller buffer takes with room left. deviceInfo is copied before the
  // name is checked, so it may hold bytes after a refusal.
  if (!ReadElement(body, n, &at, &info) || info.tag != 0x20 || info.len > size_t(kMaxDeviceField)) return kBadBody;
  if (deviceInfo && info.len) memcpy(deviceInfo, info.value, info.len);
  if (!ReadElement(body, n, &at, &name) || name.tag != 0x30 || name.len > size_t(kMaxDeviceField)) return kBadBody;
  if (deviceName && name.len) memcpy(deviceName, name.value, name.len);
  // The device OS is the byte after the element head whatever its length
  // field says, so only that one byte has to be there.
  if (n - at < size_t(kElementHead) + 1 || static_cast<unsigned char>(body[at]) != 0x40) return kBadBody;
  int value = static_cast<unsigned char>(body[at + kElementHead]);
  // The range 0x10 through 0x60 is inclusive; 0x0F and 0x61 are refused.
  if (value < 0x10 || value > 0x60) return kBadBody;
  if (deviceOs) *deviceOs = value;
  return 0;
}

int CCertCourierProtocol2::MakeTransferCert(const char* pfx, int len, char** out, int* outLen) {
  return OneElement(kTransferCert, 0x10, pfx, len, out, outLen);
}

int CCertCourierProtocol2::MakeErrorMessage(int code, const char* text, char* out, int outSize, int* outLen) {
  // Positive codes are refused. Code 0 is the 19-byte confirmation, header and code element only,
  // and `text` is not read.
  if (code > 0 || !out) return kBadBody;
  size_t t = code == 0 ? 0 : Writer::TextLen(text);
  // 24 is header 10 + code element 9 + text head 5. -1020 with a 10-byte text gives 34 bytes with
  // body 24; a 233-byte text fills 257 exactly.
  size_t total = code == 0 ? 19 : 24 + t;
  if (outSize < 0 || total > size_t(outSize)) return kBadBody;
  MakeHeader(kErrorMessage, int(total) - kHeaderLen, out);
  char value[4];
  CUtil::HostNumToNetStr(unsigned(code), 4, value);
  MakeBody(0x10, 4, value, out + kHeaderLen);
  if (code != 0) {
    // The text element is written by hand at offset 19, right after the 9-byte code element.
    out[19] = 0x20;
    CUtil::HostNumToNetStr(unsigned(t), 4, out + 20);
    if (t) memcpy(out + 24, text, t);
  }
  if (outLen) *outLen = int(total);
  return 0;
}

int CCertCourierProtocol2::ParseErrorMessage(char* body, int len, int* code) {
  if (!body || len < 9 || body[0] != 0x10) return kBadBody;
  // The code's length field is not read, and any text element after it is ignored. The code itself
  // is returned, so a body whose code is -1051 returns the same value as a refused body.
  int value = CUtil::NetStrNumToHostNum(body + 5, 4, static_cast<int*>(nullptr));
  if (code) *code = value;
  return value;
}
