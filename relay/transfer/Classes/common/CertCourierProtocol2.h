// The relay's wire format: the 10-byte header both protocol versions share
// and the bodies of protocol version 2, whose elements are a tag, a 4-byte
// big-endian length and the value. The codec only turns fields into bytes
// and bytes into fields; the session does the sending and waiting.
//
// Writers that allocate hand out the whole message plus one zero byte in a
// zeroed buffer the caller frees; the length output leaves that byte out.
// Readers take bodies from the relay: every length is held against the
// bytes left before it is used, and any body of the wrong shape gives -1051.
#pragma once

class CCertCourierProtocol2 {
 public:
  static constexpr int kHeaderLen = 10;
  // Message types.
  static constexpr short kNotifySender = 0x10;
  static constexpr short kRelayAuthCode = 0x20;
  static constexpr short kNotifyReceiver = 0x30;
  static constexpr short kSessionStatus = 0x40;
  static constexpr short kTransferCert = 0x50;
  static constexpr short kErrorMessage = 0xFF;
  // The sessions' message buffer, and the longest error text it holds.
  static constexpr int kSessionBufferSize = 257;
  static constexpr int kMaxErrorText = kSessionBufferSize - 24;
  // The relay client's device info and device name buffers hold 256 bytes
  // and get the value without a terminator.
  static constexpr int kMaxDeviceField = 255;

  // The header of either version: version byte, 0, body length, type, 0 0.
  static char* MakeHeader(char version, short type, int bodyLen, char* out);
  static char* MakeHeader(short type, int bodyLen, char* out);
  // One element, 5 + len bytes.
  static char* MakeBody(char tag, int len, char* value, char* out);

  static int MakeSenderInfo(const char* appId, const char* appKey, const char* hash, int hashLen, int flag,
                            char** out, int* outLen);
  static int MakeNotifySender(char* signedInfo, int len, char** out, int* outLen);
  // 19 bytes into `out`.
  static int MakeRelayAuthCode(char* code, char* out, int* outLen);
  // The 4 code bytes into `code`. They become characters of the number the
  // user types, so only printable ASCII other than the blank is taken.
  static int ParseRelayAuthCode(char* body, int len, char* code);
  static int MakeNotifyReceiver(const char* appId, const char* machineInfo, const char* login, int flag,
                                const char* key, int keyLen, int machineType, char** out, int* outLen);
  // Null device buffers are not written; each takes up to 255 bytes
  // without a terminator (the caller zeroes them).
  static int ParseSessionStatus(char* body, int len, int* transType, char* deviceInfo, char* deviceName,
                                int* deviceOs);
  static int MakeTransferCert(const char* pfx, int len, char** out, int* outLen);
  // Code 0 is the confirmation; a negative code carries `text`. -1051 for a
  // positive code or a message longer than `outSize`, nothing written.
  static int MakeErrorMessage(int code, const char* text, char* out, int outSize, int* outLen);
  // The code of an ErrorMessage body, also stored in `code`; or -1051.
  static int ParseErrorMessage(char* body, int len, int* code);
};
