// A column-layout change killed at every change it makes to a file (each
// write, rename, erasure, truncation and flush), one run per change, with
// the no-replace rename as the system gives it and as a link and an
// erasure (network shares): after the next start's recovery the register,
// the book, the definitions and the stored parameter are all as before
// the change or all as after it, their code orders agree with the
// records, and no journal, copy or temporary is left. The recovery itself
// is killed too, at every change of the richest undo and at one change of
// every other, and the start after it still ends the work once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/text/files.h"
#include "tests/ledger/column_layout_fixture.h"
#include "tests/write_counter.h"

// A killed process's writes stay in the page cache, so the flushes to the
// device, which only a power cut would need, are skipped here.
static const bool kFlushesSkipped = (kpr::testing_support::flushes_skipped = true);

using namespace kpr;

namespace {

namespace fs = std::filesystem;

struct LayoutCrash : kpr::testing_support::ColumnLayoutFixture, ::testing::WithParamInterface<bool> {
  void TearDown() override {
    files::set_rename_by_link(false);
    ColumnLayoutFixture::TearDown();
  }

  // Runs `work` in a child killed before its n-th change to a file (never
  // when n < 0); true when it ran to its end.
  bool in_child(long n, const std::function<bool()>& work, bool must_succeed) {
    pid_t pid = ::fork();
    if (pid == 0) {
      con->script_keys({key::Enter, key::Enter});  // a closing message, a report
      testing_support::every_change_counts = true;
      testing_support::writes_left = n;
      bool ok = false;
      try {
        ok = work();
      } catch (...) {
      }
      testing_support::writes_left = -1;
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      return false;
    }
    EXPECT_TRUE(!must_succeed || WEXITSTATUS(status) == 0) << "an uninterrupted run succeeds";
    return true;
  }

  // The codes of a table and whether its code order finds each of them.
  std::vector<std::string> checked_codes(int id) {
    std::vector<std::string> out = codes(id);
    for (const auto& c : out) EXPECT_TRUE(seek_finds(id, c)) << id << " " << c;
    return out;
  }

  void run_killed_at_every_change(const std::function<bool()>& change, const std::vector<std::string> (&before)[3],
                                  const std::vector<std::string> (&after)[3], const std::string& parameter,
                                  const Value& old_value, const Value& new_value) {
    files::set_rename_by_link(GetParam());
    const fs::path original = root / "original";
    fs::remove_all(original);
    fs::copy(ledger_dir, original, fs::copy_options::recursive);
    auto restore = [&] {
      fs::remove_all(ledger_dir);
      fs::copy(original, ledger_dir, fs::copy_options::recursive);
    };
    const int ids[3] = {kpr_table::ColumnRegister, kpr_table::Book, kpr_table::ColumnDefinitions};
    auto recover = [] { return recover_layout_change("C:\\KPR\\"); };
    // The change killed at n, then its recovery killed at m (when m >= 0),
    // then the next start: one whole state, told once, nothing left.
    struct Ran {
      bool changed, to_undo, recovered;
    };
    auto run = [&](long n, long m, bool* completed) {
      restore();
      *completed = in_child(n, change, true);
      auto j = read_layout_journal("C:\\KPR\\");
      const bool to_undo = j && !j->done;
      bool recovered = false;
      if (m >= 0 && j) recovered = in_child(m, recover, false);
      j = read_layout_journal("C:\\KPR\\");
      if (j && !j->done) con->script_keys({key::Enter});  // the recovery's report
      recover();
      EXPECT_EQ(con->script_left(), 0u) << n << "/" << m;
      con->script_keys({});
      // Nothing more to do: the work was ended once.
      boxes.clear();
      EXPECT_FALSE(recover());
      EXPECT_TRUE(boxes.empty()) << n << "/" << m;
      EXPECT_FALSE(fs::exists(ledger_dir / "KPRLAYJ.$$$")) << n << "/" << m;
      const Value stored_value = stored(parameter);
      const bool changed = stored_value.same(new_value);
      EXPECT_TRUE(changed || stored_value.same(old_value)) << n << "/" << m;
      EXPECT_FALSE(to_undo && changed) << "an unfinished change is undone " << n << "/" << m;
      for (int t = 0; t < 3; ++t)
        EXPECT_EQ(checked_codes(ids[t]), changed ? after[t] : before[t]) << n << "/" << m << " " << t;
      // Nothing of the change or its undo is left behind, no temporary
      // either.
      for (const auto& e : fs::directory_iterator(ledger_dir)) {
        const std::string f = e.path().filename().string();
        EXPECT_TRUE(fs::exists(original / f)) << n << "/" << m << " left behind: " << f;
      }
      return Ran{changed, to_undo, recovered};
    };
    bool completed = false;
    int undone = 0, kept = 0;
    long richest = -1;
    for (long n = 0; !completed && n < 5000; ++n) {
      // Each undo is killed somewhere too, at a point that moves with n.
      const Ran ran = run(n, n % 23, &completed);
      if (ran.to_undo) richest = n;
      ++(ran.changed ? kept : undone);
      if (HasFailure()) return;
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(undone, 10);
    EXPECT_GT(kept, 0);
    // The undo with the most to do, killed at each of its changes.
    ASSERT_GE(richest, 0);
    bool recovery_completed = false;
    long m = 0;
    for (; !recovery_completed && m < 2000; ++m) {
      bool unused = false;
      recovery_completed = run(richest, m, &unused).recovered;
      if (HasFailure()) return;
    }
    EXPECT_TRUE(recovery_completed);
    std::printf("%s: %d undone, %d kept; the richest undo (after change %ld) killed at %ld points\n",
                GetParam() ? "renames as link and erasure" : "no-replace renames", undone, kept, richest, m);
    fs::remove_all(original);
  }
};

TEST_P(LayoutCrash, CodeLengthChangeLandsWholeOrNotAtAll) {
  parameters("200701", "05", 5);
  register_record("07001");
  register_record("10001");
  book_line("07001", 1);
  book_line("10001", 2);
  book_line("07001", 3);
  definition("07");
  definition("07001");
  const std::vector<std::string> before[3] = {{"07001", "10001"}, {"07001", "10001", "07001"}, {"07", "07001"}};
  const std::vector<std::string> after[3] = {
      {"0700100", "1000100"}, {"0700100", "1000100", "0700100"}, {"07", "0700100"}};
  run_killed_at_every_change([] { return change_code_length(7); }, before, after, "MEMDLK", Value::num(5, 0, 2),
                             Value::num(7, 0, 2));
}

TEST_P(LayoutCrash, AdaptationTo2007LandsWholeOrNotAtAll) {
  parameters("200701", "05", 5);
  for (const char* c : {"12", "13", "14", "16"}) definition(c);
  register_record("12001");
  register_record("13001", {{"WN05", 4}});
  register_record("16001");
  book_line("13001", 1);
  book_line("16001", 2);
  book_line("13001", 3);
  const std::vector<std::string> before[3] = {{"12001", "13001", "16001"}, {"13001", "16001", "13001"},
                                              {"12", "13", "14", "16"}};
  const std::vector<std::string> after[3] = {{"12001", "15001"}, {"12001", "15001", "12001"}, {"12", "13", "15"}};
  run_killed_at_every_change([] { return CHANGEBK([] { return KPRVARSAVE(); }); }, before, after, "MEMCHNGBK",
                             Value(std::string()), Value(std::string("200705")));
}

INSTANTIATE_TEST_SUITE_P(LayoutCrash, LayoutCrash, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "RenamesAsLinkAndErasure" : "NoReplaceRename");
});

}  // namespace
