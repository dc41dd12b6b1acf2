// The size a benchmark runs at: its full size, or the small one CI runs
// each benchmark at once (KPR_BENCH_SMALL set to anything but 0).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kpr::bench {

template <class N>
N sized(N full, N small) {
  const char* s = std::getenv("KPR_BENCH_SMALL");
  return s && *s && *s != '0' ? small : full;
}

// A size given on the command line as flag=N (flag "--rows=" for one),
// taken out of the arguments before the benchmark library reads them;
// otherwise when it is absent or not a positive number.
template <class N>
N size_argument(int& argc, char** argv, const char* flag, N otherwise) {
  const size_t len = std::strlen(flag);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag, len) != 0) continue;
    const unsigned long long n = std::strtoull(argv[i] + len, nullptr, 10);
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    return n > 0 ? N(n) : otherwise;
  }
  return otherwise;
}

// The middle one of the times of a benchmark's runs: on a shared machine a
// run now and then takes far longer, and the middle one is not moved by it.
// A run that failed (no figure) leaves no median, nor do no runs at all.
inline double median(std::vector<double> v) {
  if (v.empty()) return std::nan("");
  for (double x : v)
    if (std::isnan(x)) return x;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The greatest of the runs' figures (a peak), on the same terms.
inline double greatest(const std::vector<double>& v) {
  if (v.empty()) return std::nan("");
  double most = v.front();
  for (double x : v) {
    if (std::isnan(x)) return x;
    most = std::max(most, x);
  }
  return most;
}

}  // namespace kpr::bench
