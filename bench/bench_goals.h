// The goals of a benchmark, each figure checked as it is printed. A goal
// met reads "(goal <= 1.5)" after its figure; a missed one reads
// "(goal <= 1.5) <<< MISSED", and when the run ends every missed goal is
// printed again in a frame of its own, with how many of the run's goals
// were missed. A missed goal leaves the exit status as it is: on a busy
// machine a figure strays now and then, and the run says so without
// failing; an error (a job that fails, a result that is wrong) still
// fails the run, as the benchmark's own exit status and Google Benchmark's
// error tell CI.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace kpr::bench {

namespace goals_detail {

struct Tally {
  int checked = 0;
  std::vector<std::string> missed;
};

inline Tally& tally() {
  static Tally t;
  return t;
}

inline void report() {
  const Tally& t = tally();
  if (t.checked == 0) return;
  if (t.missed.empty()) {
    std::printf("goals: all %d met\n", t.checked);
  } else {
    const std::string rule(78, '!');
    std::printf("\n%s\n", rule.c_str());
    for (const std::string& m : t.missed) std::printf("!!! GOAL MISSED: %s\n", m.c_str());
    std::printf("!!! %zu of %d goals missed\n%s\n", t.missed.size(), t.checked, rule.c_str());
  }
  std::fflush(stdout);
}

// A figure as the goals print it: three significant digits, no exponent.
inline std::string figure(double v) {
  char buf[64];
  const double a = std::fabs(v);
  std::snprintf(buf, sizeof buf, "%.*f", a >= 100 ? 0 : a >= 10 ? 1 : a >= 1 ? 2 : 3, v);
  return buf;
}

inline std::string check(const std::string& what, double value, bool met, const char* op, double limit,
                         const char* unit) {
  Tally& t = tally();
  if (t.checked++ == 0) std::atexit(report);
  std::string goal = std::string("(goal ") + op + " " + figure(limit) + unit + ")";
  if (std::isnan(value)) {
    t.missed.push_back(what + ": not judged, no figure (a case failed or was not measured)");
    return goal + " <<< NOT JUDGED: no figure";
  }
  if (met) return goal;
  t.missed.push_back(what + ": " + figure(value) + unit + ", goal " + op + " " + figure(limit) + unit);
  return goal + " <<< MISSED";
}

}  // namespace goals_detail

// The goal's text to print after the figure (see above); `what` names the
// figure in the closing list of missed goals, `unit` follows the numbers
// there and in the goal (" MB", " s"). A figure that is not a number (no
// baseline measured) misses its goal.
inline std::string at_most(const std::string& what, double value, double limit, const char* unit = "") {
  return goals_detail::check(what, value, value <= limit, "<=", limit, unit);
}
inline std::string at_least(const std::string& what, double value, double limit, const char* unit = "") {
  return goals_detail::check(what, value, value >= limit, ">=", limit, unit);
}

// A case that failed has no time. Google Benchmark's SkipWithError marks
// the case but keeps whatever time it stored, so a case that gave up at
// once would look fast: its time is stored as no figure instead, and every
// figure made from it (a median, a best, a ratio) is no figure either, so
// that its goal is never met (see above).
inline double case_time(double seconds, bool succeeded) {
  return succeeded ? seconds : std::numeric_limits<double>::quiet_NaN();
}
// The best (least) time of the runs so far in `best` (0 before the first);
// a failed run leaves no best.
inline void keep_best(double& best, double seconds) {
  if (std::isnan(best)) return;
  if (std::isnan(seconds) || best == 0 || seconds < best) best = seconds;
}
// Whether a time was measured at all (0: the case did not run); a failed
// case counts as measured, so that its goal is said not met.
inline bool measured(double seconds) { return seconds != 0; }

// The text of a goal that speaks of another size than the one run (CI's
// small size): shown, never counted as met or missed.
inline std::string judged_at(const char* op, double limit, const std::string& size) {
  return std::string("(goal ") + op + " " + goals_detail::figure(limit) + " at " + size + "; not judged at this size)";
}

}  // namespace kpr::bench
