// Protocol version 1 between this PC and a phone through the relay: the
// shared 10-byte header with version byte 1 and bodies whose elements are a
// tag, a 2-byte big-endian length and the value. Bytes only, as in
// CCertCourierProtocol2; new buffers are zeroed, one byte longer than the
// message and freed by the caller.
#pragma once

// A client record; the codec reads its direction and device info.
class CTransferCliInfo {
 public:
  int direction = 0;
  const char* deviceInfo = nullptr;
};

// What RepMobileInfo carried. The texts are new zero-terminated buffers
// (freed by the caller) or stay as the caller set them.
struct _transferInfo {
  char* text;
  char* deviceInfo;
  int phoneKind;
  int direction;
};

class CCertCourierProtocol {
 public:
  // Message types.
  static constexpr short kMobileDeviceInfo = 0x10;
  static constexpr short kRelayAuthCode = 0x20;
  static constexpr short kCertOPCode = 0x30;
  static constexpr short kCheckMobileDevice = 0x40;
  static constexpr short kCheckPCDevice = 0x50;
  static constexpr short kRepMobileInfo = 0x60;
  static constexpr short kSendCertificate = 0x70;
  static constexpr short kConfirm = 0x80;
  static constexpr short kErrorMessage = 0xFF;
  // The sessions' 257-byte message buffer holds error texts up to this.
  static constexpr int kMaxErrorText = 257 - 14;

  static char* GetHeader(short type, int bodyLen, char* out);
  // -1044 also when a value does not fit a 2-byte length.
  static int GetMobileDeviceInfo(int kind, const char* deviceInfo, const char* hash, int hashLen,
                                 const char* relayId, const char* appKey, char** out, int* outLen);
  // `*len` is read too: the message is *len + 14 bytes long (start it at 0).
  static int GetRelayAuthCode(char* code, char* out, int* len);
  static int GetCertOPCode(int code, char* out, int* outLen);
  static int GetCheckMobileDevice(const char* key, int len, char** out, int* outLen);
  static int GetCheckPCDevice(CTransferCliInfo* info, char* out, int* outLen);
  static int GetRepMobileInfo(CTransferCliInfo* info, char** out, int* outLen);
  // The elements of a RepMobileInfo body into `info`: 0, or -1010 for a
  // body of the wrong shape (-1044 when a copy cannot be made).
  static int ParseRecvedData(char* body, int len, _transferInfo* info);
  static int GetSendCertificate(const char* pfx, int len, char** out, int* outLen);
  static int GetConfirm(int value, char* out, int* outLen);
  // Code and text, or the text alone; -1051 when the message would not fit
  // `outSize` bytes, nothing written.
  static int GetErrorMessage(int code, const char* text, char* out, int outSize, int* outLen);
  static int GetErrorMessage(const char* text, char* out, int outSize, int* outLen);
};
