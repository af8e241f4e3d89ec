// The utilities of the interface: buffer release, version text, Base64 and
// hex, whole files, upper-casing and the CP949/UTF-8 conversion. They take
// no context and keep no state; each reports by its result alone.

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"
#include "util/CComUTIL.h"
#include "util/CEncodeUtilToolkit.h"

namespace {

constexpr int kCannotOpen = 3216;
constexpr int kEmptyFile = 3217;
constexpr int kShortRead = 3202;
constexpr int kShortWrite = 3218;

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 decoding values: 0..63 for the alphabet, kPad for "=", kSkip for
// every other byte (line breaks and the like are skipped).
constexpr uint8_t kPad = 64;
constexpr uint8_t kSkip = 65;

struct DecodeTable {
  uint8_t v[256];
  DecodeTable() {
    for (int i = 0; i < 256; ++i) v[i] = kSkip;
    for (int i = 0; i < 64; ++i) v[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    v[static_cast<uint8_t>('=')] = kPad;
  }
};
const DecodeTable kDecode;

// Hex digit values; 0xFF for anything else.
struct HexTable {
  uint8_t v[256];
  HexTable() {
    for (int i = 0; i < 256; ++i) v[i] = 0xFF;
    for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
      v['a' + i] = static_cast<uint8_t>(10 + i);
      v['A' + i] = static_cast<uint8_t>(10 + i);
    }
  }
};
const HexTable kHex;

size_t encodeBase64(const unsigned char* in, size_t n, char* out) {
  char* w = out;
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
    w[0] = kAlphabet[v >> 18];
    w[1] = kAlphabet[(v >> 12) & 63];
    w[2] = kAlphabet[(v >> 6) & 63];
    w[3] = kAlphabet[v & 63];
    w += 4;
  }
  size_t rest = n - i;
  if (rest) {
    uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
    w[0] = kAlphabet[v >> 18];
    w[1] = kAlphabet[(v >> 12) & 63];
    w[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    w[3] = '=';
    w += 4;
  }
  return size_t(w - out);
}

// Decodes into out (room for 3/4 of the text). Returns the byte count, or
// -1 when the text ends on a lone character of a group.
long decodeBase64(const unsigned char* t, size_t len, unsigned char* out) {
  const uint8_t* d = kDecode.v;
  unsigned char* w = out;
  size_t p = 0;
  for (;;) {
    // Whole groups of four alphabet characters, the common case.
    while (p + 4 <= len) {
      uint8_t a = d[t[p]], b = d[t[p + 1]], c = d[t[p + 2]], e = d[t[p + 3]];
      if ((a | b | c | e) & 0xC0) break;
      w[0] = uint8_t(a << 2 | b >> 4);
      w[1] = uint8_t(b << 4 | c >> 2);
      w[2] = uint8_t(c << 6 | e);
      w += 3;
      p += 4;
    }
    // A group with padding or skipped bytes in it, or the end of the text.
    uint8_t g[4];
    int k = 0;
    while (k < 4 && p < len) {
      uint8_t v = d[t[p++]];
      if (v != kSkip) g[k++] = v;
    }
    if (k == 0) return long(w - out);  // nothing but skipped bytes left
    if (k < 4) {
      // The last group, unpadded or partly padded: its characters up to
      // the first "=" carry its bytes.
      int chars = 0;
      while (chars < k && g[chars] != kPad) ++chars;
      if (chars == 1) return -1;
      if (chars >= 2) *w++ = uint8_t(g[0] << 2 | g[1] >> 4);
      if (chars == 3) *w++ = uint8_t(g[1] << 4 | g[2] >> 2);
      return long(w - out);
    }
    if (g[0] != kPad && g[1] != kPad) {
      *w++ = uint8_t(g[0] << 2 | g[1] >> 4);
      if (g[2] != kPad) {
        *w++ = uint8_t(g[1] << 4 | g[2] >> 2);
        if (g[3] != kPad) *w++ = uint8_t(g[2] << 6 | g[3]);
      }
    }
    if (g[3] == kPad) return long(w - out);  // a padded group ends the data
  }
}

}  // namespace

extern "C" {

QL_EXPORT int QLT_API_Free(void** p) {
  if (p == nullptr) return 0;
  free(*p);
  *p = nullptr;
  return 0;
}

QL_EXPORT int QLT_API_GetInfo(char** out) {
  if (out == nullptr || *out != nullptr) return qlt::kInvalidInput;
  char* b = static_cast<char*>(calloc(10, 1));
  if (b == nullptr) return qlt::kNoMemory;
  memcpy(b, "V2.0.3.0", 8);
  *out = b;
  return 0;
}

QL_EXPORT int QLT_UTIL_Base64Encode(const unsigned char* data, int len, char** out) {
  if (data == nullptr || len <= 0 || out == nullptr) return qlt::kInvalidInput;
  size_t n = size_t(len);
  size_t text = (n + 2) / 3 * 4;
  size_t size = 2 * n + 2;
  if (size < text + 2) size = text + 2;
  char* b = static_cast<char*>(calloc(size, 1));
  if (b == nullptr) return qlt::kNoMemory;
  encodeBase64(data, n, b);
  *out = b;
  return 0;
}

QL_EXPORT int QLT_UTIL_Base64Decode(const char* text, unsigned char** out, int* outLen) {
  if (text == nullptr || out == nullptr || outLen == nullptr) return qlt::kInvalidInput;
  size_t len = strlen(text);
  if (len > size_t(INT_MAX) - 3) return qlt::kInvalidInput;
  unsigned char* b = static_cast<unsigned char*>(calloc(len + 3, 1));
  if (b == nullptr) return qlt::kNoMemory;
  *out = b;
  long n = decodeBase64(reinterpret_cast<const unsigned char*>(text), len, b);
  if (n < 0) return -1;
  *outLen = int(n);
  return 0;
}

QL_EXPORT int QLT_UTIL_HexStringToBin(const char* hex, unsigned char** out, int* outLen) {
  if (hex == nullptr) return -1;
  if (out == nullptr || outLen == nullptr) return qlt::kInvalidInput;
  size_t len = strlen(hex);
  if (len > size_t(INT_MAX) - 1) return -1;
  size_t n = (len + 1) / 2;
  const uint8_t* h = kHex.v;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(hex);
  unsigned char* b = static_cast<unsigned char*>(calloc(n + 2, 1));
  if (b == nullptr) return qlt::kNoMemory;
  // Text of odd length reads as if it began with a "0".
  size_t i = 0, o = 0;
  uint8_t bad = 0;
  if (len & 1) {
    bad |= h[t[0]];
    b[o++] = h[t[0]];
    i = 1;
  }
  for (; i < len; i += 2) {
    uint8_t hi = h[t[i]], lo = h[t[i + 1]];
    bad |= hi | lo;
    b[o++] = uint8_t(hi << 4 | (lo & 0x0F));
  }
  if (bad & 0xF0) {
    free(b);
    return -1;
  }
  *out = b;
  *outLen = int(n);
  return 0;
}

QL_EXPORT int QLT_UTIL_BinToHexString(const unsigned char* data, int len, char** out) {
  if (out == nullptr || len < 0 || (data == nullptr && len > 0)) return qlt::kInvalidInput;
  char* b = static_cast<char*>(calloc(2 * size_t(len) + 5, 1));
  if (b == nullptr) return qlt::kNoMemory;
  qltoolkit::CComUTIL::lengthCharToHexChar(data, len, b);
  *out = b;
  return 0;
}

QL_EXPORT int QLT_UTIL_ReadFile(const char* path, unsigned char** out, int* outLen) {
  if (path == nullptr || out == nullptr || outLen == nullptr) return qlt::kInvalidInput;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return kCannotOpen;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    return kCannotOpen;
  }
  if (st.st_size > off_t(INT_MAX) - 2) {  // lengths cross the interface as int
    fclose(f);
    return kShortRead;
  }
  int size = int(st.st_size);
  *outLen = size;
  if (size == 0) {
    fclose(f);
    return kEmptyFile;
  }
  unsigned char* b = static_cast<unsigned char*>(calloc(size_t(size) + 2, 1));
  if (b == nullptr) {
    fclose(f);
    return qlt::kNoMemory;
  }
  *out = b;
  size_t got = fread(b, 1, size_t(size), f);
  fclose(f);
  return got == size_t(size) ? 0 : kShortRead;
}

QL_EXPORT int QLT_UTIL_WriteFile(const char* path, const unsigned char* data, int len) {
  if (path == nullptr || len < 0 || (data == nullptr && len > 0)) return qlt::kInvalidInput;
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return kCannotOpen;
  size_t put = len > 0 ? fwrite(data, 1, size_t(len), f) : 0;
  int closed = fclose(f);
  return put == size_t(len) && closed == 0 ? 0 : kShortWrite;
}

QL_EXPORT int QLT_UTIL_RemoveFile(const char* path) {
  if (path == nullptr) return qlt::kInvalidInput;
  if (unlink(path) == 0 || errno == ENOENT) return 0;
  return kCannotOpen;
}

QL_EXPORT char* QLT_UTIL_UPPERSTRING(const char* text) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text);
  char* b = static_cast<char*>(calloc(n + 2, 1));
  if (b == nullptr) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    b[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  }
  return b;
}

QL_EXPORT int QLT_UTIL_EncodeUTF8(const char* text, unsigned char** out, int* outLen) {
  if (text == nullptr) return -1;
  return qltoolkit::CEncodeUtil::encodeUTF8(text, out, outLen);
}

QL_EXPORT int QLT_UTIL_DecodeUTF8(const unsigned char* data, int len, char** out) {
  if (data == nullptr || len <= 0) return -1;
  return qltoolkit::CEncodeUtil::decodeUTF8(data, len, out);
}

}  // extern "C"
