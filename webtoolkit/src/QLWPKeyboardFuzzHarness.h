// One fuzz input through both secure-keyboard openers: as the page's text
// and as the Base64 of the bytes (which reaches the RSA block, the SEED
// data and the CMS envelope). Nothing may crash or read out of bounds; an
// input that is not a field of this installation opens to nothing.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <string>

#include "QLWPKeyboard.h"
#include "QLWPStorePKI.h"

namespace keyboardfuzz {

// The keyboard material goes under a home of the harness's own, never the
// user's.
inline void UseOwnHome() {
  static const bool done = [] {
    if (getenv("QUELLON_HOME") == nullptr) {
      char tmpl[] = "/tmp/qlkbfuzzXXXXXX";
      if (const char* made = mkdtemp(tmpl)) setenv("QUELLON_HOME", made, 1);
    }
    return true;
  }();
  (void)done;
}

inline int run(const uint8_t* data, size_t size) {
  UseOwnHome();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string b64 = qlwtoolkitV2::storepki::Base64Encode(data, size);
  qlwtoolkitV2::QLWPKeyboard keyboard;
  for (const std::string& field : {text, b64}) {
    qlwtoolkitV2::QLWPSecureText out;
    keyboard.Decrypt_RSA_Multi(field.c_str(), out);
    if (!out.empty()) abort();
    keyboard.DeEnvelopKeyboardData(field.c_str(), out);
    if (!out.empty()) abort();
  }
  return 0;
}

}  // namespace keyboardfuzz
