// One fuzz input through the data encryption a page reaches: the named
// ciphers both ways and the self-keyed form. The input's lines are the
// algorithm name, the key text, and the rest (used as page text and, in
// Base64, as data). Nothing may crash or read out of bounds; a text the
// toolkit encrypts must decrypt to the same bytes, and the self-keyed form
// must carry its 10 seed bytes and whole cipher blocks.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QLWPEncodeUtil.h"
#include "QLWPStorePKI.h"
#include "QLWTAPIs.h"

namespace cryptfuzz {

inline std::string Line(const std::string& text, size_t& at) {
  const size_t end = text.find('\n', at);
  std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  at = end == std::string::npos ? text.size() : end + 1;
  return line;
}

inline int run(const uint8_t* data, size_t size) {
  if (getenv("QUELLON_HOME") == nullptr) {
    static char tmpl[] = "/tmp/qlcryptfuzzXXXXXX";
    static const char* made = mkdtemp(tmpl);
    if (made) setenv("QUELLON_HOME", made, 1);
  }
  using qlwtoolkitV2::storepki::Base64Decode;
  using qlwtoolkitV2::storepki::Base64Encode;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  const std::string alg = Line(text, at);
  const std::string key = Line(text, at);
  const std::string rest = text.substr(at);
  const std::string restB64 = Base64Encode(reinterpret_cast<const unsigned char*>(rest.data()), rest.size());
  qlwtoolkitV2::QLWTAPIs& t = g_qlwtoolkit;

  // The page's text itself as ciphertext, and as Base64 data.
  t.DecryptDataWithSymmKey(alg, key, rest, "x", "EUC-KR");
  t.DecryptDataWithSymmKey(alg, key, restB64, "x", "");
  const std::string sealed = t.EncryptDataWithSymmKey(alg, key, restB64);
  if (!sealed.empty()) {
    const bool plainText = !rest.empty() && memchr(rest.data(), 0, rest.size()) == nullptr &&
                           qlwtoolkitV2::QLWPEncodeUtil::IsUTF8(reinterpret_cast<const unsigned char*>(rest.c_str()));
    const std::string opened = t.DecryptDataWithSymmKey(alg, key, sealed, "x", "UTF-8");
    if (plainText && opened != restB64) abort();
  }
  t.EncryptData(rest);
  const std::string selfKeyed = t.EncryptData(restB64);
  if (!selfKeyed.empty()) {
    std::vector<unsigned char> bytes;
    if (!Base64Decode(selfKeyed, bytes) || bytes.size() < 10 + 16 || (bytes.size() - 10) % 16 != 0) abort();
  }
  return 0;
}

}  // namespace cryptfuzz
