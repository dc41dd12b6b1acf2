// Every benchmark run with one of its cases told to fail (KPR_BENCH_FAIL):
// the goal made of that case is not judged and counts as missed, the case
// is named as failed, and the run's exit status fails, whatever the time
// the case stored before it failed.
#include <gtest/gtest.h>

#include "tests/bench/child_output.h"
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

#ifdef KPR_BENCH_DIR

struct ForcedFailure {
  const char* bench;
  const char* failed_case;
  // The goal resting on the case, as the closing frame names it; none
  // when the benchmark has no goal.
  const char* goal;
  // What keeps the run short: the smallest sizes that still hold each case.
  std::vector<std::string> args;
};

void PrintTo(const ForcedFailure& f, std::ostream* os) { *os << f.bench << " / " << f.failed_case; }

const std::vector<ForcedFailure>& forced_failures() {
  static const std::vector<ForcedFailure> table = {
      {"bench_expr", "backward search", "backward search / forward search", {}},
      {"bench_generation", "generation run", "generation run / append", {}},
      {"bench_batch_prints", "posting orders by date", "posting orders by date, a line / a look-up", {"--lines=200"}},
      {"bench_book_years", "annual statement 01-11", "annual statement 01-11 over 2000 lines, peak heap",
       {"--big=2000", "--small=200", "--rounds=1"}},
      {"bench_book_years", "posting-order register of month 11",
       "posting-order register of month 11, the big book / the small one",
       {"--big=2000", "--small=200", "--rounds=1"}},
      {"bench_long_jobs", "the December close", "the December close, longest still stretch",
       {"--lines=2000", "--batch=200"}},
      {"bench_index_check", "opener with the check", nullptr, {}},
      {"bench_month_close", "month close", "month close / walk", {"--lines=2000", "--month=200"}},
      {"bench_ntx", "index build", "index build / std::sort", {}},
      {"bench_opener", "open with one index missing", nullptr, {}},
      {"bench_page_printer", "page printer", "page printer / one layout per line", {}},
      {"bench_page_report", "page report", "page report / plain page images", {}},
      {"bench_password", "check value", nullptr, {}},
      {"bench_posting", "posting", "posting / append", {"--book-lines=2000"}},
      {"bench_register_sums", "tax", nullptr, {}},
      {"bench_table", "pass shared", "pass shared / exclusive", {"--rows=2000"}},
      {"bench_xml_export", "xml export", "xml export / buffered stream", {}},
  };
  return table;
}

using BenchRun = kpr::test::ChildOutput;

// The benchmark at CI's small size with the case told to fail: what it
// printed (both streams) and its exit status.
BenchRun run_failing(const ForcedFailure& f) {
  const std::string path = std::string(KPR_BENCH_DIR) + "/" + f.bench;
  std::vector<std::string> args{path};
  args.insert(args.end(), f.args.begin(), f.args.end());
  return kpr::test::run_child(
      [&] {
        setenv("KPR_BENCH_SMALL", "1", 1);
        setenv("KPR_BENCH_FAIL", f.failed_case, 1);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
      },
      true);
}

class ForcedFailureTest : public ::testing::TestWithParam<ForcedFailure> {};

TEST_P(ForcedFailureTest, TheGoalOfAFailedCaseIsNotJudgedAndTheRunFails) {
  const ForcedFailure& f = GetParam();
  const BenchRun r = run_failing(f);
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.status, 127) << "not run: " << f.bench;
  EXPECT_NE(r.out.find(std::string("!!! CASE FAILED: ") + f.failed_case + ": "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the run fails"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("goals: all"), std::string::npos) << r.out;
  if (f.goal) {
    EXPECT_NE(r.out.find(std::string("!!! GOAL MISSED: ") + f.goal + ": not judged, no figure"), std::string::npos)
        << r.out;
    // On its own line too, not as a figure that met its goal.
    EXPECT_NE(r.out.find("<<< NOT JUDGED: no figure"), std::string::npos) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBenchmark, ForcedFailureTest, ::testing::ValuesIn(forced_failures()),
                         [](const ::testing::TestParamInfo<ForcedFailure>& i) {
                           std::string name = std::string(i.param.bench) + "_" + i.param.failed_case;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A benchmark added later joins the table above, or this fails.
TEST(BenchGoals, EveryBenchmarkHasACaseToldToFail) {
  std::set<std::string> built, covered;
  std::stringstream names(KPR_BENCHES);
  for (std::string n; std::getline(names, n, ',');) built.insert(n);
  for (const ForcedFailure& f : forced_failures()) covered.insert(f.bench);
  EXPECT_EQ(built, covered);
}

#endif  // KPR_BENCH_DIR

}  // namespace
