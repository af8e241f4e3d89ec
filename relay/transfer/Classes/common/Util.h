// Small utilities of the transfer library: big-endian fields of the relay
// header, the time text of the certificate number, hex text, whole-file
// reads and writes.
#pragma once

#include <ctime>

class CUtil {
 public:
  // Largest file ReadFile takes (a PFX is a few kilobytes).
  static constexpr long kMaxFileSize = 64L * 1024 * 1024;

  // Local time as YYYYMMDDhhmmss (14 characters and a terminator; `buf`
  // holds 15 bytes); `buf`, or null without a local time.
  static char* GetCurTime(char* buf, int* len);
  // YYYYMMDDhhmmss read into `out`: 0, or -1 for a shorter or missing text.
  static int GetTM(const char* text, struct tm* out);
  // Seconds from `b` to `a`; 0 when either does not parse.
  static double GetDiffTime(const char* a, const char* b);

  // The whole file in a new zeroed buffer of size + 1 bytes: 0, or -1.
  static int ReadFile(const char* path, char** data, int* len);
  static int WriteFile(const char* path, const char* data, int len);
  static int AppendFile(const char* path, const char* data, int len);
  static void ErrorLog(const char* file, const char* format, ...) {}

  // An n-byte big-endian field (n is 4 or 2), returned and stored.
  static int NetStrNumToHostNum(const char* p, int n, int* out);
  static short NetStrNumToHostNum(const char* p, int n, short* out);
  // `value` as an n-byte big-endian field (n is 4 or 2) at `out`.
  static void HostNumToNetStr(unsigned int value, int n, char* out);

  // Two upper-case hex digits a byte, no terminator; the first 8 bytes of
  // `dst` are cleared first, so it holds at least 8 and 2 x `len` bytes.
  static bool NumHexToStrHex(const unsigned char* src, int len, unsigned char* dst, int* outLen);
};
