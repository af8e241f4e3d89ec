// The code points a file name a page gives may not hold because they do not
// show as what they are: those Unicode marks as default-ignorable (shown as
// nothing), format characters, controls, line and paragraph separators,
// blanks other than the ordinary space, and U+2800, a symbol that shows as
// a blank. The table is generated from the Unicode character database by
// gen_name_hidden_chars.py.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qlwtoolkitV2 {

struct CodePointRange {
  uint32_t first;
  uint32_t last;
};

// Sorted, disjoint, not adjacent.
extern const CodePointRange kNameHiddenChars[];
extern const size_t kNameHiddenCharsCount;

inline bool HiddenInNames(uint32_t cp) {
  const CodePointRange* end = kNameHiddenChars + kNameHiddenCharsCount;
  // The first range whose last code point is not below cp.
  const CodePointRange* r =
      std::lower_bound(kNameHiddenChars, end, cp, [](const CodePointRange& x, uint32_t v) { return x.last < v; });
  return r != end && r->first <= cp;
}

}  // namespace qlwtoolkitV2
