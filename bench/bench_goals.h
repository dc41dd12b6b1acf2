// The goals of a benchmark, each figure checked as it is printed. A goal
// met reads "(goal <= 1.5)" after its figure; a missed one reads
// "(goal <= 1.5) <<< MISSED", and when the run ends every missed goal is
// printed again in a frame of its own, with how many of the run's goals
// were missed. A missed goal leaves the exit status as it is: on a busy
// machine a figure strays now and then, and the run says so without
// failing.
//
// A goal whose figure is missing (a case it is made of failed, was skipped
// or never ran) reads "(goal <= 1.5) <<< NOT JUDGED: no figure", counts as
// missed, and fails the run: a case that gave up at once would otherwise
// look fast. So does a case that failed, whether a goal rests on it or not:
// it is named in the frame too. The run's exit status comes from
// exit_status() at the end of main.
//
// Every case reports its outcome through case_ok(), which also lets a run
// be told to fail one case by name (KPR_BENCH_FAIL=<name>): how the tests
// prove, benchmark by benchmark, that a failed case never meets a goal.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kpr::bench {

namespace goals_detail {

struct Tally {
  int checked = 0;
  int not_judged = 0;
  std::vector<std::string> missed;
  std::vector<std::string> failed_cases;  // "name: why", each case once
  bool report_due = false;
};

inline Tally& tally() {
  static Tally t;
  return t;
}

inline void report() {
  const Tally& t = tally();
  if (t.checked == 0 && t.failed_cases.empty()) return;
  if (t.missed.empty() && t.failed_cases.empty()) {
    std::printf("goals: all %d met\n", t.checked);
  } else {
    const std::string rule(78, '!');
    std::printf("\n%s\n", rule.c_str());
    for (const std::string& c : t.failed_cases) std::printf("!!! CASE FAILED: %s\n", c.c_str());
    for (const std::string& m : t.missed) std::printf("!!! GOAL MISSED: %s\n", m.c_str());
    if (t.checked > 0) std::printf("!!! %zu of %d goals missed\n", t.missed.size(), t.checked);
    if (t.not_judged > 0 || !t.failed_cases.empty())
      std::printf("!!! not judged: %d of %d goals; cases failed: %zu; the run fails\n", t.not_judged, t.checked,
                  t.failed_cases.size());
    std::printf("%s\n", rule.c_str());
  }
  std::fflush(stdout);
}

// The closing report is printed when the process ends, after whatever main
// printed last.
inline void report_at_exit() {
  Tally& t = tally();
  if (t.report_due) return;
  t.report_due = true;
  std::atexit(report);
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
  ++t.checked;
  report_at_exit();
  std::string goal = std::string("(goal ") + op + " " + figure(limit) + unit + ")";
  if (std::isnan(value)) {
    ++t.not_judged;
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

// The text of a goal that speaks of another size than the one run (CI's
// small size): shown, never counted as met or missed.
inline std::string judged_at(const char* op, double limit, const std::string& size) {
  return std::string("(goal ") + op + " " + goals_detail::figure(limit) + " at " + size + "; not judged at this size)";
}
// A goal judged at its own size only (`judged_here`), shown at the others;
// a missing figure is never met, at any size.
inline std::string at_most_at_size(bool judged_here, const std::string& size, const std::string& what, double value,
                                   double limit, const char* unit = "") {
  return judged_here || std::isnan(value) ? at_most(what, value, limit, unit) : judged_at("<=", limit, size);
}
inline std::string at_least_at_size(bool judged_here, const std::string& size, const std::string& what, double value,
                                    double limit, const char* unit = "") {
  return judged_here || std::isnan(value) ? at_least(what, value, limit, unit) : judged_at(">=", limit, size);
}

// --- Cases and their figures -----------------------------------------------------

// Whether the run was told to fail the case of that name
// (KPR_BENCH_FAIL=<name>).
inline bool failure_forced(std::string_view name) {
  const char* f = std::getenv("KPR_BENCH_FAIL");
  return f && name == f;
}

// The outcome of one run of a case: `ok`, unless the run was told to fail
// the case. A case that failed is marked as an error in Google Benchmark's
// report (`why`, once) and named in the closing frame, and fails the run.
// The caller keeps no figure of a failed run (case_time) and leaves the
// case's loop.
template <class State>
bool case_ok(State& state, const std::string& name, bool ok, const std::string& why = "failed") {
  const bool forced = failure_forced(name);
  if (ok && !forced) return true;
  const std::string reason = forced && ok ? std::string("told to fail (KPR_BENCH_FAIL)") : why;
  if (!state.error_occurred()) state.SkipWithError(reason.c_str());
  goals_detail::Tally& t = goals_detail::tally();
  const std::string entry = name + ": " + reason;
  bool named = false;
  for (const std::string& c : t.failed_cases) named = named || c.rfind(name + ": ", 0) == 0;
  if (!named) t.failed_cases.push_back(entry);
  goals_detail::report_at_exit();
  return false;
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

// A figure made of two measured ones (times, rates): a / b, or no figure
// when either is missing (0: its case never ran; not a number: it failed).
inline double ratio(double a, double b) {
  return a > 0 && b > 0 ? a / b : std::numeric_limits<double>::quiet_NaN();
}

// The run's exit status: 1 when main saw a failure of its own
// (`failed`), a case failed or a goal had no figure to judge; otherwise 0,
// missed goals included (see above).
inline int exit_status(bool failed = false) {
  const goals_detail::Tally& t = goals_detail::tally();
  return failed || t.not_judged > 0 || !t.failed_cases.empty() ? 1 : 0;
}

}  // namespace kpr::bench
