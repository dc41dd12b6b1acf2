// The generator's jobs killed at every write, rename, flush to disk and cut
// of a file, one child process per step: after the recovery of the next
// start the output is there whole (with its batch file and, for a run,
// every booking month) or not at all (with no booking month), and no work
// file, journal or temporary is left. KPR_CRASH_RECORDS sets the size of
// the run's input (20,000 by hand; CI runs a small one).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "generator/batch_journal.h"
#include "platform/text/files.h"
#include "tests/generator/generation_fixture.h"
#include "tests/write_counter.h"

using namespace kpr;
namespace fs = std::filesystem;
using kpr::testing_support::BatchLine;
using kpr::testing_support::file_bytes;

namespace {

long crash_records() {
  const char* n = std::getenv("KPR_CRASH_RECORDS");
  return n && std::atol(n) > 0 ? std::atol(n) : 100;
}

// KPR_CRASH_THIN=k (by hand, for a large input): once a kill left the
// whole batch, only every k-th step is taken until the end, and then the
// steps passed over at the end; every step before the batch took its name
// is taken.
long crash_thinning() {
  const char* n = std::getenv("KPR_CRASH_THIN");
  return n && std::atol(n) > 1 ? std::atol(n) : 1;
}

// KPR_CRASH_SHARD="i/k": this process kills at the steps i, i + k, ...
// only, so that k processes share a long run.
std::pair<long, long> crash_shard() {
  long i = 0, k = 1;
  if (const char* s = std::getenv("KPR_CRASH_SHARD")) std::sscanf(s, "%ld/%ld", &i, &k);
  return k > 0 && i >= 0 && i < k ? std::pair{i, k} : std::pair{0L, 1L};
}

struct GeneratorCrash : kpr::testing_support::GenerationFixture {
  fs::path kpr_dir, input_file;
  std::string input_before;
  // Each recovery after a kill killed at every step too.
  bool recovery_killed = false;

  void SetUp() override {
    GenerationFixture::SetUp();
    kpr_dir = root / "C" / "KPR";
    input_file = root / "C" / "FAKT.DBF";
  }
  void TearDown() override {
    files::set_rename_by_link(false);
    GenerationFixture::TearDown();
  }
  // As on a network file system: every rename that must not replace is a
  // link and an unlink, and a kill between them leaves both names.
  void without_the_no_replace_rename() {
    files::set_rename_by_link(true);
    recovery_killed = true;
  }

  // The invoice table of `records` records and algorithm FV over it.
  void invoices(long records, const std::string& compensate) {
    std::vector<double> amounts;
    for (long i = 0; i < records; ++i) amounts.push_back(double(100 + i % 997));
    make_input(amounts);
    algorithm_fv();
    AlgorithmParameters p = load_parameters("FV");
    p.compensate = compensate;
    store("FV", p);
    input_before = file_bytes(input_file);
  }

  // Runs the job in a child that is killed at step `steps` (-1: never);
  // true when it ran to its end.
  bool in_child(long steps, const std::function<void()>& job) {
    table::close_all();
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 0;
      try {
        testing_support::every_change_counts = true;
        testing_support::writes_left = steps;
        job();
        testing_support::writes_left = -1;
      } catch (...) {
        code = 3;
      }
      ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      return false;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the job broke down";
    return true;
  }

  // The files of a directory other than those named, as one text.
  static std::string others(const fs::path& dir, std::initializer_list<const char*> known) {
    std::string out;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string n = e.path().filename().string();
      if (std::find(known.begin(), known.end(), n) == known.end()) out += n + " ";
    }
    return out;
  }

  struct Outcome {
    std::string batch, header, input;
  };
  Outcome now(const char* batch, const char* header) {
    return {fs::exists(kpr_dir / batch) ? file_bytes(kpr_dir / batch) : std::string(),
            header && fs::exists(kpr_dir / header) ? file_bytes(kpr_dir / header) : std::string(),
            file_bytes(input_file)};
  }

  // Kills the job at every step until it runs through, restoring the
  // files before each run; after each recovery the output is the
  // uninterrupted job's or none. Answers the number of steps.
  long kill_at_every_step(const std::function<void()>& restore, const std::function<void()>& job, const char* batch,
                          const char* header, std::initializer_list<const char*> kept) {
    restore();
    EXPECT_TRUE(in_child(-1, job));
    const Outcome done = now(batch, header);
    EXPECT_FALSE(done.batch.empty());
    restore();
    const Outcome before = now(batch, header);
    int whole = 0, none = 0, ran_through = 0;
    long tried = 0;
    // What the recovery after a kill at step n (its own kill at m) left.
    auto check = [&](long n, long m, bool completed) {
      const std::string where = m < 0 ? "" : ", its recovery killed at step " + std::to_string(m);
      const Outcome after = now(batch, header);
      const std::string told = ::testing::PrintToString(boxes);
      ran_through += completed;
      if (after.batch.empty()) {
        ++none;
        EXPECT_TRUE(after.input == before.input) << "no batch, no booking month: step " << n << where << told;
        EXPECT_TRUE(after.header == before.header) << n;
      } else {
        whole += !completed;
        EXPECT_TRUE(after.batch == done.batch) << "the whole batch: step " << n << where << told;
        EXPECT_TRUE(after.header == done.header) << n;
        EXPECT_TRUE(after.input == done.input) << "every booking month: step " << n << where << told;
      }
      EXPECT_EQ(others(kpr_dir, kept), "") << "step " << n << where;
      // The lock of a batch a job killed before its journal held stays,
      // empty (no erase begun), until the batch is next taken.
      if (fs::exists(kpr_dir / "PACZKA.LCK")) {
        EXPECT_EQ(fs::file_size(kpr_dir / "PACZKA.LCK"), 0u) << "step " << n << where;
      }
      // The lock jobs take their outputs under stays, as the parameters' does.
      EXPECT_EQ(others(install, {"PKJOBS.LCK"}), "") << "step " << n << where;
      EXPECT_EQ(others(work, {}), "") << "step " << n << where;
    };
    // One run killed at step n, the recovery and the checks; true when the
    // run went through.
    auto kill_at = [&](long n) {
      ++tried;
      restore();
      bool completed = in_child(n, job);
      // The start's recovery killed at its steps in turn, each after the
      // job was killed at the same step again, until one runs through;
      // the start after it recovers. Every one of its first steps (the
      // renames and the journal's), then fewer and fewer of the booking
      // months it writes again.
      for (long m = 0; recovery_killed && !completed && !HasFailure(); m += m < 12 ? 1 : m / 3) {
        if (!in_child(m, [] { recover_batch_jobs(); })) {
          recover_batch_jobs();
          table::close_all();
          check(n, m, completed);
          restore();
          completed = in_child(n, job);
          continue;
        }
        break;
      }
      boxes.clear();
      recover_batch_jobs();
      table::close_all();
      check(n, -1, completed);
      return completed;
    };
    const auto [first, every] = crash_shard();
    const long thin = crash_thinning();
    long n = first, previous = first - every;
    for (bool completed = false; !completed && !HasFailure();) {
      completed = kill_at(n);
      // Thinned out: the steps passed over before the end are each taken.
      if (completed)
        for (long m = previous + every; m < n && !HasFailure(); m += every)
          if (kill_at(m)) {
            n = m;
            break;
          }
      previous = n;
      n += (whole > 0 ? thin : 1) * every;
    }
    EXPECT_GT(none, 0);
    EXPECT_GT(whole, 0);
    std::printf("%ld steps, %ld runs killed: %d left no batch, %d the whole one\n", previous, tried - ran_through, none,
                whole);
    return previous;
  }

  // The stand-alone compensation, the renumbering and the copy.
  void other_jobs_killed_at_every_step();

  void clear_dir(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  }
};

// Without compensation ("N") and with it ("T").
struct RunCrash : GeneratorCrash, ::testing::WithParamInterface<const char*> {
  void run_killed_at_every_step(long records);
};

TEST_P(RunCrash, KilledAtEveryStepLeavesTheWholeBatchWithItsMonthsOrNothing) {
  run_killed_at_every_step(crash_records());
}

// Each kill of the run is followed by kills of its recovery: a small input
// keeps the runs few, every step of the batch taking its name and of the
// booking months' writing is taken all the same.
TEST_P(RunCrash, WithoutTheNoReplaceRenameTheRunAndItsRecoveryKilledLeaveTheWholeBatchOrNothing) {
  without_the_no_replace_rename();
  run_killed_at_every_step(std::min(crash_records(), 8L));
}

void RunCrash::run_killed_at_every_step(long records) {
  invoices(records, GetParam());
  const std::string input = input_before;
  auto restore = [&] {
    clear_dir(kpr_dir);
    clear_dir(install);
    std::ofstream(input_file, std::ios::binary) << input;
  };
  auto job = [this] {
    con->script_keys({key::PgDn});
    PKTWORZ("FV");
  };
  kill_at_every_step(restore, job, "PACZKA.DBF", "PACZKA.mem", {"PACZKA.DBF", "PACZKA.mem", "PACZKA.LCK"});
}

INSTANTIATE_TEST_SUITE_P(Compensation, RunCrash, ::testing::Values("N", "T"));

TEST_F(GeneratorCrash, CompensationRenumberingAndCopyKilledAtEveryStepLeaveTheWholeOutputOrNone) {
  other_jobs_killed_at_every_step();
}

TEST_F(GeneratorCrash, WithoutTheNoReplaceRenameOtherJobsAndTheirRecoveryKilledLeaveTheWholeOutputOrNone) {
  without_the_no_replace_rename();
  other_jobs_killed_at_every_step();
}

void GeneratorCrash::other_jobs_killed_at_every_step() {
  // A batch of the run to work on.
  invoices(crash_records(), "N");
  con->script_keys({key::PgDn});
  PKTWORZ("FV");
  table::close_all();
  ASSERT_TRUE(fs::exists(kpr_dir / "PACZKA.DBF"));
  const std::string batch = file_bytes(kpr_dir / "PACZKA.DBF");
  input_before = file_bytes(input_file);
  vars::set("AZB", Value("FV"));
  struct Case {
    const char* name;
    std::function<void()> job;
    const char* output;
    const char* header;
  };
  const Case cases[] = {
      {"compensation", [] { PK_STERKOMP("C:\\KPR\\IN.DBF", "C:\\KPR\\PACZKA.DBF", true); }, "PACZKA.DBF", "PACZKA.mem"},
      {"renumbering", [] { PK_PRZENUM("C:\\KPR\\IN.DBF", "C:\\KPR\\OUT.DBF"); }, "OUT.DBF", nullptr},
      {"copy", [] { PKKOP("C:\\KPR\\IN.DBF", "C:\\KPR\\OUT.DBF"); }, "OUT.DBF", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto restore = [&] {
      clear_dir(kpr_dir);
      clear_dir(install);
      std::ofstream(kpr_dir / "IN.DBF", std::ios::binary) << batch;
    };
    kill_at_every_step(restore, c.job, c.output, c.header,
                       {"IN.DBF", c.output, c.header ? c.header : "", "PACZKA.LCK"});
    if (HasFailure()) return;
  }
}

}  // namespace
