// Borrowed views of bytes as the wrapper's _UString inputs, and an owned
// wrapper output that is wiped and freed when it goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QLWPQLToolkit.h"

namespace qlwtoolkitV2 {

// The wrapper only reads its inputs; the view never owns the bytes.
inline _UString View(const unsigned char* data, size_t length) {
  _UString u;
  u.data = const_cast<unsigned char*>(data);
  u.length = static_cast<uint32_t>(length);
  return u;
}
inline _UString View(const std::vector<unsigned char>& v) { return View(v.data(), v.size()); }
inline _UString View(const std::string& s) {
  return View(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

struct OwnedBytes {
  _UString u;
  ~OwnedBytes() { u.Release(); }
};

}  // namespace qlwtoolkitV2
