/*
 * Converts between big-endian relay fields and host numbers, between local time and 14-digit
 * YYYYMMDDhhmmss texts, and between bytes and upper-case hex text. It also reads and writes whole
 * files with stdio. Each CUtil function refuses null arguments, and ReadFile hands out a calloc'd
 * buffer the caller frees.
 */
#include "Util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Big-endian value of the first `n` bytes (at most 4).
unsigned int BigEndian(const char* p, int n) {
  unsigned int v = 0;
  // Reads at most 4 bytes, highest first: 00 00 01 2C gives 300, and the int overload turns FF FF
  // FF FE into -2.
  for (int i = 0; i < n && i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// atoi reads one fixed-width field; non-digits read as 0, so GetTM does not reject them.
int Part(const char* text, int at, int width) { return std::atoi(std::string(text + at, size_t(width)).c_str()); }

}  // namespace

char* CUtil::GetCurTime(char* buf, int* len) {
  if (!buf) return nullptr;
  time_t now = time(nullptr);
  struct tm t;
  if (!localtime_r(&now, &t)) return nullptr;
  // Size 15 fits 14 digits and the terminator; a five-digit year would make n 15 and return null.
  int n = snprintf(buf, 15, "%4d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                   t.tm_min, t.tm_sec);
  if (n != 14) return nullptr;
  if (len) *len = n;
  return buf;
}

int CUtil::GetTM(const char* text, struct tm* out) {
  if (!text || !out || strnlen(text, 14) < 14) return -1;
  std::memset(out, 0, sizeof *out);
  out->tm_year = Part(text, 0, 4) - 1900;
  out->tm_mon = Part(text, 4, 2) - 1;
  out->tm_mday = Part(text, 6, 2);
  out->tm_hour = Part(text, 8, 2);
  out->tm_min = Part(text, 10, 2);
  out->tm_sec = Part(text, 12, 2);
  // -1 lets mktime decide daylight saving for both texts alike in GetDiffTime.
  out->tm_isdst = -1;
  return 0;
}

double CUtil::GetDiffTime(const char* a, const char* b) {
  struct tm ta, tb;
  if (GetTM(a, &ta) != 0 || GetTM(b, &tb) != 0) return 0;
  return difftime(mktime(&ta), mktime(&tb));
}

int CUtil::ReadFile(const char* path, char** data, int* len) {
  if (!path || !*path || !data || !len) return -1;
  *data = nullptr;
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  // Files over kMaxFileSize, or whose size cannot be found, are refused before anything is
  // allocated.
  if (size < 0 || size > kMaxFileSize || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return -1;
  }
  // The extra zeroed byte ends the data, so a text file reads as a C string.
  char* buf = static_cast<char*>(calloc(size_t(size) + 1, 1));
  if (!buf) {
    fclose(f);
    return -1;
  }
  size_t got = size > 0 ? fread(buf, 1, size_t(size), f) : 0;
  fclose(f);
  if (got != size_t(size)) {
    free(buf);
    return -1;
  }
  *data = buf;
  *len = int(size);
  return 0;
}

namespace {

int Write(const char* path, const char* data, int len, const char* mode) {
  if (!path || !*path || !data || len <= 0) return -1;
  FILE* f = fopen(path, mode);
  if (!f) return -1;
  size_t n = fwrite(data, 1, size_t(len), f);
  bool closed = fclose(f) == 0;
  return n > 0 && closed ? 0 : -1;
}

}  // namespace

int CUtil::WriteFile(const char* path, const char* data, int len) { return Write(path, data, len, "w+b"); }

int CUtil::AppendFile(const char* path, const char* data, int len) { return Write(path, data, len, "a+"); }

int CUtil::NetStrNumToHostNum(const char* p, int n, int* out) {
  int v = p && n > 0 ? static_cast<int>(BigEndian(p, n)) : 0;
  if (out) *out = v;
  return v;
}

short CUtil::NetStrNumToHostNum(const char* p, int n, short* out) {
  // At most 2 bytes are read whatever n is, so FF FE keeps its sign as -2.
  short v = p && n > 0 ? static_cast<short>(BigEndian(p, n < 2 ? n : 2)) : 0;
  if (out) *out = v;
  return v;
}

void CUtil::HostNumToNetStr(unsigned int value, int n, char* out) {
  if (!out) return;
  // Fills from the last byte back: 300 with n 4 gives 00 00 01 2C; bytes above n are dropped.
  for (int i = n - 1; i >= 0; --i, value >>= 8) out[i] = static_cast<char>(value & 0xFF);
}

bool CUtil::NumHexToStrHex(const unsigned char* src, int len, unsigned char* dst, int* outLen) {
  if (!src || !dst || len <= 0) return false;
  static const char kDigits[] = "0123456789ABCDEF";
  std::memset(dst, 0, 8);
  for (int i = 0; i < len; ++i) {
    dst[2 * i] = static_cast<unsigned char>(kDigits[src[i] >> 4]);
    dst[2 * i + 1] = static_cast<unsigned char>(kDigits[src[i] & 0x0F]);
  }
  if (outLen) *outLen = 2 * len;
  return true;
}
