// The goals of a benchmark as a reader sees them: a goal met and one
// missed on their lines, the missed one listed again in a frame when the
// run ends, and a run whose goals were missed still ends with status 0.
#include "bench/bench_goals.h"
#include "bench/bench_size.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// What a child process printed while it checked goals and ended through
// exit(), and its exit status.
struct ChildRun {
  std::string out;
  int status = -1;
};

template <class F>
ChildRun run_child(F&& body) {
  int p[2];
  if (pipe(p) != 0) return {};
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    close(p[0]);
    body();
    std::exit(0);
  }
  close(p[1]);
  ChildRun r;
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

TEST(BenchGoals, AMissedGoalIsMarkedOnItsLineAndListedAtTheEndWithoutFailingTheRun) {
  const ChildRun r = run_child([] {
    std::printf("opening ratio 1.20 %s\n", kpr::bench::at_most("opening", 1.2, 1.5).c_str());
    std::printf("opening ratio 2.47 %s\n", kpr::bench::at_most("opening at 20000 lines", 2.47, 1.5).c_str());
    std::printf("append 1.88 times SQLite %s\n", kpr::bench::at_least("append", 1.88, 2).c_str());
    std::printf("peak %s\n", kpr::bench::at_most("print, peak heap", 171.4, 64, " MB").c_str());
    std::printf("no baseline %s\n", kpr::bench::at_most("a ratio without its baseline", NAN, 1.5).c_str());
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("opening ratio 1.20 (goal <= 1.50)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("opening ratio 2.47 (goal <= 1.50) <<< MISSED\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("append 1.88 times SQLite (goal >= 2.00) <<< MISSED\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("!!! GOAL MISSED: opening at 20000 lines: 2.47, goal <= 1.50\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("!!! GOAL MISSED: append: 1.88, goal >= 2.00\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("!!! GOAL MISSED: print, peak heap: 171 MB, goal <= 64.0 MB\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("!!! GOAL MISSED: a ratio without its baseline"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("GOAL MISSED: opening:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("!!! 4 of 5 goals missed\n"), std::string::npos) << r.out;
  // The frame stands out from the figures above it.
  EXPECT_NE(r.out.find(std::string(78, '!')), std::string::npos) << r.out;
}

TEST(BenchGoals, EveryGoalMetIsSaidOnceAtTheEnd) {
  const ChildRun r = run_child([] { std::printf("x %s\n", kpr::bench::at_least("x", 3, 2).c_str()); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "x (goal >= 2.00)\ngoals: all 1 met\n");
}

// A case that gave up at once stored a tiny time: none of the figures made
// from it (a median, a best, a ratio) may meet a goal.
TEST(BenchGoals, AFigureFromAFailedCaseIsNeverMet) {
  namespace b = kpr::bench;
  const ChildRun r = run_child([] {
    // The posting's median over three runs, one of which failed at once.
    const std::vector<double> append{0.40, 0.42, 0.41};
    const std::vector<double> posting{0.50, b::case_time(0.001, false), 0.52};
    const double ratio = b::median(posting) / b::median(append);
    std::printf("posting ratio %s\n", b::at_most("posting / append", ratio, 2).c_str());
    // The best of a seek's runs, whichever run failed.
    for (int failed = 0; failed < 3; ++failed) {
      double best = 0;
      for (int run = 0; run < 3; ++run) b::keep_best(best, b::case_time(0.2 - 0.05 * run, run != failed));
      const bool shown = b::measured(best);
      std::printf("seeks shown %d %s\n", int(shown), b::at_least("seeks, times SQLite", 0.9 / best, 3).c_str());
    }
    // A case that succeeded is judged on its time as before.
    double best = 0;
    for (double s : {0.3, 0.2, 0.25}) b::keep_best(best, b::case_time(s, true));
    std::printf("build %s\n", b::at_most("build / sort", best / 0.5, 0.5).c_str());
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("posting ratio (goal <= 2.00) <<< NOT JUDGED: no figure\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("!!! GOAL MISSED: posting / append: not judged, no figure"), std::string::npos) << r.out;
  for (int failed = 0; failed < 3; ++failed)
    EXPECT_NE(r.out.find("seeks shown 1 (goal >= 3.00) <<< NOT JUDGED: no figure\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("seeks shown 1 (goal >= 3.00)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("build (goal <= 0.500)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("!!! 4 of 5 goals missed\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("goals: all"), std::string::npos) << r.out;
}

// The run's exit status: a missed goal leaves it 0; a goal without a
// figure (a case that failed, or never ran: no runs, a time of 0) or a
// failed case makes it 1, and the frame says which.
TEST(BenchGoals, ACaseThatFailedOrNeverRanFailsTheRun) {
  namespace b = kpr::bench;
  struct FakeState {
    int errors = 0;
    bool error_occurred() const { return errors > 0; }
    void SkipWithError(const char*) { ++errors; }
  };
  struct Case {
    const char* name;
    std::function<void()> body;
    int status;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"missed only", [] { std::printf("%s\n", b::at_most("slow", 3, 2).c_str()); }, 0, "!!! 1 of 1 goals missed\n"},
      {"no runs at all",
       [] { std::printf("%s\n", b::at_most("empty", b::median({}), 2).c_str()); }, 1,
       "!!! GOAL MISSED: empty: not judged"},
      {"a case that never ran",
       [] { std::printf("%s\n", b::at_least("never ran", b::ratio(1, 0.0), 2).c_str()); }, 1,
       "!!! not judged: 1 of 1 goals; cases failed: 0; the run fails\n"},
      {"a case that failed, no goal on it",
       [] {
         FakeState s;
         b::case_ok(s, "walk", true);
         b::case_ok(s, "walk", false, "the walk missed lines");
         b::case_ok(s, "walk", false, "again");
         if (s.errors != 1) std::printf("marked %d times\n", s.errors);
       },
       1, "!!! CASE FAILED: walk: the walk missed lines\n!!! not judged: 0 of 0 goals; cases failed: 1; the run fails\n"},
      {"a case told to fail",
       [] {
         setenv("KPR_BENCH_FAIL", "seek", 1);
         FakeState s;
         const bool ok = b::case_ok(s, "seek", true);
         std::printf("ok %d %s\n", int(ok), b::at_least("seeks", b::ratio(1, b::case_time(0.5, ok)), 1).c_str());
       },
       1, "!!! CASE FAILED: seek: told to fail (KPR_BENCH_FAIL)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun r = run_child([&] {
      c.body();
      std::exit(b::exit_status());
    });
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("marked"), std::string::npos) << r.out;
  }
}
