// One fuzz input through the store's name checks: whatever the bytes, a
// name that passes the component check is one plain component, and the
// page-file check never fails open on a relative or dotted path.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "QLWPStoreFile.h"

namespace storefilefuzz {

inline int run(const uint8_t* data, size_t size) {
  using namespace qlwtoolkitV2::storefile;
  const std::string name(reinterpret_cast<const char*>(data), size);
  if (IsSafeComponent(name)) {
    if (name.empty() || name.size() > kMaxComponent || name == "." || name == ".." ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
      abort();
  }
  const int rc = CheckPageFile(name);
  if (rc == 0 && (name.empty() || name[0] != '/' || name.find("/.") != std::string::npos)) abort();
  return 0;
}

}  // namespace storefilefuzz
