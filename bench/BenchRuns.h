// How long the rows run: in full, or as a quick pass (QUELLON_BENCH_QUICK=1,
// as CI runs the program: every row still runs, the figures are for reading
// only). A quick pass repeats no row and cuts the rows of a fixed count.
#pragma once

#include <cstdlib>

namespace benchfx {

inline bool QuickPass() {
  const char* quick = std::getenv("QUELLON_BENCH_QUICK");
  return quick != nullptr && quick[0] == '1';
}

// Repetitions of a row that reports a mean.
inline int Repetitions() { return QuickPass() ? 1 : 3; }

// Iterations of a row of a fixed count.
inline int Iterations(int full) { return QuickPass() && full >= 4 ? full / 4 : full; }

}  // namespace benchfx
