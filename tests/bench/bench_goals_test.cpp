// The goals of a benchmark as a reader sees them: a goal met and one
// missed on their lines, the missed one listed again in a frame when the
// run ends, and a run whose goals were missed still ends with status 0.
#include "bench/bench_goals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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
