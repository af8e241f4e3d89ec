#pragma once
// Drives the text decoders of the utilities over one input: Base64
// decoding, hex decoding and UTF-8 to CP949. Texts arrive from web pages,
// files and servers. Shared by the libFuzzer target and the test that
// replays its corpus; a broken invariant aborts so the fuzzer reports it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interface/QLToolkit.h"

namespace qltutilfuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "utility invariant broken: %s\n", what);
    abort();
  }
}

inline void base64(const std::string& text) {
  unsigned char* out = nullptr;
  int n = -1;
  int rc = QLT_UTIL_Base64Decode(text.c_str(), &out, &n);
  require(rc == 0 || rc == -1, "Base64 decoding gives 0 or -1");
  if (rc == 0) {
    size_t len = strlen(text.c_str());
    require(n >= 0 && size_t(n) <= len / 4 * 3 + 2, "decoded length fits the text");
    require(out[n] == 0 && out[n + 1] == 0, "two zero bytes after the data");
    if (n > 0) {
      // What decodes encodes back to text that decodes to the same bytes.
      char* again = nullptr;
      require(QLT_UTIL_Base64Encode(out, n, &again) == 0, "re-encoding");
      unsigned char* back = nullptr;
      int m = -1;
      require(QLT_UTIL_Base64Decode(again, &back, &m) == 0, "canonical text decodes");
      require(m == n && memcmp(back, out, size_t(n)) == 0, "Base64 round trip");
      QLT_API_Free(reinterpret_cast<void**>(&again));
      QLT_API_Free(reinterpret_cast<void**>(&back));
    }
  }
  QLT_API_Free(reinterpret_cast<void**>(&out));
}

inline bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline void hex(const std::string& text) {
  const char* t = text.c_str();
  size_t len = strlen(t);
  unsigned char* out = nullptr;
  int n = -1;
  int rc = QLT_UTIL_HexStringToBin(t, &out, &n);
  bool allHex = true;
  for (size_t i = 0; i < len; ++i) allHex = allHex && isHex(t[i]);
  require(rc == (allHex ? 0 : -1), "hex text accepted exactly when all digits are hex");
  if (rc == 0) {
    require(size_t(n) == (len + 1) / 2, "hex length");
    char* back = nullptr;
    require(QLT_UTIL_BinToHexString(out, n, &back) == 0, "bytes to hex");
    std::string expect = (len & 1) ? "0" + std::string(t, len) : std::string(t, len);
    for (auto& c : expect) c = char(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    require(expect == back, "hex round trip");
    QLT_API_Free(reinterpret_cast<void**>(&back));
  } else {
    require(out == nullptr, "no output for a refused hex text");
  }
  QLT_API_Free(reinterpret_cast<void**>(&out));
}

inline void utf8(const unsigned char* data, size_t size) {
  if (size == 0) return;
  // An exactly sized copy, so that a read past it shows.
  unsigned char* exact = static_cast<unsigned char*>(malloc(size));
  memcpy(exact, data, size);
  char* out = nullptr;
  int rc = QLT_UTIL_DecodeUTF8(exact, int(size), &out);
  require(rc == 0, "UTF-8 decoding never fails on content");
  require(strlen(out) <= size, "local text no longer than the UTF-8");
  QLT_API_Free(reinterpret_cast<void**>(&out));
  free(exact);
}

inline void run(const unsigned char* data, size_t size) {
  if (size > (1u << 20)) return;
  std::string text(reinterpret_cast<const char*>(data), size);
  base64(text);
  hex(text);
  utf8(data, size);
}

}  // namespace qltutilfuzz
