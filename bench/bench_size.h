// The size a benchmark runs at: its full size, or the small one CI runs
// each benchmark at once (KPR_BENCH_SMALL set to anything but 0).
#pragma once

#include <cstdlib>

namespace kpr::bench {

template <class N>
N sized(N full, N small) {
  const char* s = std::getenv("KPR_BENCH_SMALL");
  return s && *s && *s != '0' ? small : full;
}

}  // namespace kpr::bench
