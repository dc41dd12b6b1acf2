// A column-layout change killed at every file write, one run per write:
// after the next start's recovery the register, the book, the definitions
// and the stored parameter are all as before the change or all as after
// it, their code orders agree with the records, and no journal is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/ledger/column_layout_fixture.h"
#include "tests/write_counter.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;

struct LayoutCrash : kpr::testing_support::ColumnLayoutFixture {
  // Runs the change in a child; true when it ran to its end.
  bool change_in_child(const std::function<bool()>& change, long writes) {
    pid_t pid = ::fork();
    if (pid == 0) {
      con->script_keys({key::Enter});  // a closing message
      testing_support::writes_left = writes;
      const bool ok = change();
      testing_support::writes_left = -1;
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      return false;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an uninterrupted change succeeds";
    return true;
  }

  // The codes of a table and whether its code order finds each of them.
  std::vector<std::string> checked_codes(int id) {
    std::vector<std::string> out = codes(id);
    for (const auto& c : out) EXPECT_TRUE(seek_finds(id, c)) << id << " " << c;
    return out;
  }

  void run_killed_at_every_write(const std::function<bool()>& change, const std::vector<std::string> (&before)[3],
                                 const std::vector<std::string> (&after)[3], const std::string& parameter,
                                 const Value& old_value, const Value& new_value) {
    const fs::path original = root / "original";
    fs::remove_all(original);
    fs::copy(ledger_dir, original, fs::copy_options::recursive);
    auto restore = [&] {
      fs::remove_all(ledger_dir);
      fs::copy(original, ledger_dir, fs::copy_options::recursive);
    };
    const int ids[3] = {kpr_table::ColumnRegister, kpr_table::Book, kpr_table::ColumnDefinitions};
    bool completed = false;
    int undone = 0, kept = 0;
    for (long n = 0; !completed && n < 5000; ++n) {
      restore();
      completed = change_in_child(change, n);
      auto j = read_layout_journal("C:\\KPR\\");
      if (j && !j->done) con->script_keys({key::Enter});  // the recovery's report
      recover_layout_change("C:\\KPR\\");
      ASSERT_EQ(con->script_left(), 0u) << n;
      ASSERT_FALSE(fs::exists(ledger_dir / "KPRLAYJ.$$$")) << n;
      const Value stored_value = stored(parameter);
      const bool changed = stored_value.same(new_value);
      ASSERT_TRUE(changed || stored_value.same(old_value)) << n;
      for (int t = 0; t < 3; ++t) ASSERT_EQ(checked_codes(ids[t]), changed ? after[t] : before[t]) << n << " " << t;
      // Nothing of the change is left behind, no temporary either.
      for (const auto& e : fs::directory_iterator(ledger_dir)) {
        const std::string f = e.path().filename().string();
        EXPECT_TRUE(fs::exists(original / f)) << n << " left behind: " << f;
      }
      ++(changed ? kept : undone);
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(undone, 10);
    EXPECT_GT(kept, 0);
    fs::remove_all(original);
  }
};

TEST_F(LayoutCrash, CodeLengthChangeLandsWholeOrNotAtAll) {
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
  run_killed_at_every_write([] { return change_code_length(7); }, before, after, "MEMDLK", Value::num(5, 0, 2),
                            Value::num(7, 0, 2));
}

TEST_F(LayoutCrash, AdaptationTo2007LandsWholeOrNotAtAll) {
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
  run_killed_at_every_write([] { return CHANGEBK([] { return KPRVARSAVE(); }); }, before, after, "MEMCHNGBK",
                            Value(std::string()), Value(std::string("200705")));
}

}  // namespace
