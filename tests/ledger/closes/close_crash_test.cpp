// The closes killed at every file write, one run per write: after the next
// start's recovery the month is closed as an uninterrupted close closes it
// or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <tuple>

#include "platform/core/functions.h"
#include "platform/text/files.h"
#include "tests/file_bytes.h"
#include "tests/ledger/close_fixture.h"
#include "tests/write_counter.h"

// A killed process's writes stay in the page cache, so the flushes to the
// device, which only a power cut would need, are skipped here: the runs
// take seconds instead of minutes.
static const bool kFlushesSkipped = (kpr::testing_support::flushes_skipped = true);

using namespace kpr;

namespace {

namespace fs = std::filesystem;
using test_files::file_bytes;

struct CloseCrash : kpr::testing_support::CloseFixture {
  // Runs `close` in a child; true when it ran to its end.
  bool in_child(long writes, const std::function<void()>& close) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // The child never returns into the test runner, whatever happens.
      testing_support::writes_left = writes;
      try {
        close();
      } catch (...) {
        ::_exit(2);
      }
      testing_support::writes_left = -1;
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      return false;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return true;
  }

  // Runs `operation` in a child killed after its n-th write, n = 0, 1, ...
  // (at most `most` runs), each on the data `restore` puts back, until a
  // run ends by itself. After each run comes the next start's recovery:
  // `answer` scripts the keys for its boxes when a journal was left
  // (counted in `journals`), then `check(n)` looks at the result.
  void kill_at_every_write(long most, const std::function<void()>& restore, const std::function<void()>& operation,
                           const std::function<void()>& answer, const std::function<void(long)>& check,
                           bool& completed, int& journals) {
    completed = false;
    journals = 0;
    for (long n = 0; !completed && n < most; ++n) {
      restore();
      completed = in_child(n, operation);
      if (read_journal().has_value()) {
        answer();
        ++journals;
      }
      recover_postings();
      ASSERT_EQ(con->script_left(), 0u) << n;
      EXPECT_FALSE(read_journal().has_value()) << n;
      EXPECT_EQ(test_files::temporaries(ledger_dir), "") << "after write " << n;
      check(n);
      if (HasFatalFailure()) return;
    }
  }

  // The record counts an independent reader finds, one line per table.
  std::string dbfread(const std::vector<fs::path>& files) {
    std::string list;
    for (const auto& f : files) list += "'" + f.string() + "',";
    const std::string cmd = "/usr/bin/python3 -c \"import dbfread\nfor f in [" + list +
                            "]: print(len(dbfread.DBF(f, encoding='cp852', load=True).records))\" 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      ::pclose(p);
    }
    return out;
  }

  // December closed, the year close next: kept, to begin every round from.
  void ready_for_the_year_close() {
    december();
    vars::set("MEMMM", Value("13"));
    ASSERT_TRUE(KPRVARSAVE());
    fs::create_directories(ledger_dir / "AR_KPR");
    keep_ledger();
  }
  void back_to_the_year_close() {
    restore_ledger();
    vars::set("MEMMC", Value("202401"));
    vars::set("MEMMM", Value("13"));
  }

  std::vector<double> march_debits() {
    std::vector<double> out;
    for (const char* code : {"07001", "09001", "10001", "11001"}) out.push_back(debit(code));
    return out;
  }
};

TEST_F(CloseCrash, MonthCloseKilledAtEveryWriteIsFinishedOrNotBegun) {
  three_months();
  // A register difference the close corrects before its journal.
  set_debit("11001", "WN03", 45.60);
  keep_ledger();
  auto restore = [&] {
    restore_ledger();
    // The session holds the month of the parameter file put back, as a
    // session that reads it again after a restore.
    restore_parameter_file(GETMEMFILE());
    ASSERT_EQ(text_var("MEMMM"), "03");
  };
  auto close_month = [this] {
    con->script_keys({key::Enter, key::Enter, key::Enter});
    KPRZAMM();
  };

  restore();
  ASSERT_TRUE(in_child(-1, close_month));
  const auto numbers_done = numbered();
  const auto debits_done = march_debits();
  ASSERT_EQ(saved_month(), "04");
  ASSERT_EQ(debits_done[3], 45.50);
  std::vector<std::string> open_numbers;
  restore();
  open_numbers = numbered();

  bool completed = false;
  int recovered = 0;
  ASSERT_NO_FATAL_FAILURE(kill_at_every_write(
      3000, restore, close_month,
      [this] { con->script_keys({key::Enter, key::Enter}); },  // the recovery's report, the close's
      [&](long n) {
        const std::string month = saved_month();
        ASSERT_TRUE(month == "03" || month == "04") << n;
        EXPECT_EQ(numbered(), month == "03" ? open_numbers : numbers_done) << "after write " << n;
        const auto debits = march_debits();
        // The correction before the journal stays or is not yet made.
        EXPECT_TRUE(debits == debits_done || (month == "03" && debits[3] == 45.60)) << n;
        EXPECT_EQ(dbfread({ledger_dir / "KPRROCZ.DBF", ledger_dir / "KPRKSO.DBF"}), "9\n4\n") << n;
      },
      completed, recovered));
  EXPECT_TRUE(completed);
  EXPECT_GT(recovered, 3) << "kills inside the journal's protection were recovered";
}

TEST_F(CloseCrash, YearCloseKilledAtEveryWriteIsFinishedOrUndone) {
  ready_for_the_year_close();
  const fs::path archive = ledger_dir / "AR_KPR";
  const fs::path original = kept_;
  auto restore = [&] { back_to_the_year_close(); };
  // The year question, the new year proposed, the carry, the report.
  auto close_year = [this] {
    for (int i = 0; i < 8; ++i) con->script_keys({key::Enter});
    KPRZAMR();
  };
  // The next start: the parameters read, then the recovery, every
  // question answered with its first choice.
  auto next_start = [this] {
    for (int i = 0; i < 8; ++i) con->script_keys({key::Enter});
    KPRINITMEM();
    recover_postings();
  };
  const auto book_before = numbered();
  const std::vector<double> debits_before = {debit("00000", 1), debit("00000", 12), debit("07001", 12)};

  bool completed = false;
  int undone = 0, finished = 0;
  for (long n = 0; !completed && n < 3000; ++n) {
    restore();
    completed = in_child(n, close_year);
    const bool journal = read_journal().has_value();
    ASSERT_TRUE(in_child(-1, next_start)) << n;
    EXPECT_FALSE(read_journal().has_value()) << n;
    vars::set("MEMMC", Value("202401"));
    const std::vector<std::string> listed = GETARCHDIR();
    const bool archived = std::find(listed.begin(), listed.end(), "202401") != listed.end();
    std::vector<fs::path> tables;
    for (const char* f : {"KPRROCZ.DBF", "KPRKSO.DBF", "KPRSP.DBF", "DEFPLK.DBF", "PATHDEF.DBF", "KPRPKO.DBF"}) {
      tables.push_back(ledger_dir / f);
      if (archived) tables.push_back(archive / "202401" / f);
    }
    const std::string counts = dbfread(tables);
    EXPECT_EQ(counts, archived ? "1\n3\n2\n2\n1\n2\n0\n0\n0\n0\n0\n0\n" : "3\n2\n2\n0\n0\n0\n")
        << "after write " << n;
    if (!archived) {
      ++undone;
      EXPECT_EQ(saved_month(), "13") << n;
      EXPECT_EQ(numbered(), book_before) << "after write " << n;
      EXPECT_EQ((std::vector<double>{debit("00000", 1), debit("00000", 12), debit("07001", 12)}), debits_before) << n;
      EXPECT_EQ(scale_years(), (std::vector<std::string>{"2024", "2025"})) << n;
      continue;
    }
    if (journal) ++finished;
    for (const char* f : {"KPRROCZ.DBF", "KPRKSO.DBF", "DEFPLK.DBF", "PATHDEF.DBF", "KPRSP.DBF", "KPRPKO.DBF"})
      EXPECT_EQ(test_files::file_bytes(archive / "202401" / f), test_files::file_bytes(original / f)) << f << " " << n;
    EXPECT_EQ(numbered(), (std::vector<std::string>{"00000 REM.POCZ. 20250101       "})) << "after write " << n;
    EXPECT_EQ(debit("00000", 1), 9500.00) << n;
    EXPECT_EQ(debit("00000", 12), 0) << n;
    EXPECT_EQ(debit("07001", 12), 0) << n;
    EXPECT_EQ(scale_years(), (std::vector<std::string>{"2025"})) << n;
    EXPECT_EQ(saved("C:\\KPR\\QevKPRme.mem", "MEMMC"), "202501") << n;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(undone, 3);
  EXPECT_GT(finished, 3);
}

// The year close killed at every write, rename, flush, truncation and
// erasure, with the system's no-replace rename and with renames made as a
// link and an unlink (as on NFS or SMB): after the next start the data set
// is the year before the close or the new year after it, nothing of the
// close's copy is left beside the archive, and the start said which: a
// close cut before its archive was whole is withdrawn, one cut after it is
// finished; one killed before its journal changed nothing and says
// nothing. Each way of renaming is split into interleaved parts of the
// close's changes, each a test of its own, so that each runs well within a
// test's time on one busy core; together they take every change.
constexpr long kYearCloseParts = 2;

class YearCloseKilled : public CloseCrash, public ::testing::WithParamInterface<std::tuple<bool, long>> {};

TEST_P(YearCloseKilled, AtEveryChangeEitherWayIsWholeAndTheStartSaysWhatItDid) {
  const auto [by_link, part] = GetParam();
  ready_for_the_year_close();
  const fs::path archive = ledger_dir / "AR_KPR";
  const fs::path original = kept_;
  auto restore = [&] { back_to_the_year_close(); };
  const auto book_before = numbered();
  const std::vector<double> debits_before = {debit("00000", 1), debit("00000", 12), debit("07001", 12)};
  const std::string withdrawn("Przerwane zamknięcie roku 2024 zostało wycofane."_cp);
  const std::string finishing("Przerwane zamknięcie roku 2024 zostanie dokończone."_cp);
  const std::string finished_well("Procedura zamknięcia roku zakończyła się poprawnie."_cp);
  enum Said { Nothing = 0, Withdrawn = 1, Finished = 2, Other = 3 };
  // The next start in a child: the parameters read, then the recovery,
  // every question answered with its first choice; its exit code tells
  // what its boxes said.
  auto next_start = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<std::string> boxes;
      const FunctionEntry previous = *functions::find("MYALERT");
      functions::add("MYALERT", [&](std::span<Value> a) -> Value {
        boxes.push_back(arg(a, 1).is_text() ? arg(a, 1).text() : std::string());
        return previous.fn(a);
      });
      int said = Other;
      try {
        for (int i = 0; i < 8; ++i) con->script_keys({key::Enter});
        KPRINITMEM();
        recover_postings();
        if (boxes.empty())
          said = Nothing;
        else if (boxes == std::vector<std::string>{withdrawn})
          said = Withdrawn;
        else if (boxes.size() >= 2 && boxes.front() == finishing && boxes.back() == finished_well)
          said = Finished;
      } catch (...) {
      }
      ::_exit(said);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  {
    files::set_rename_by_link(by_link);
    bool completed = false;
    int undone = 0, finished = 0;
    for (long n = part; !completed && n < 5000; n += kYearCloseParts) {
      restore();
      completed = in_child(n, [this] {
        testing_support::every_change_counts = true;
        for (int i = 0; i < 8; ++i) con->script_keys({key::Enter});
        KPRZAMR();
      });
      const bool journal = read_journal().has_value();
      const int said = next_start();
      EXPECT_FALSE(read_journal().has_value()) << n;
      vars::set("MEMMC", Value("202401"));
      const std::vector<std::string> listed = GETARCHDIR();
      const bool archived = std::find(listed.begin(), listed.end(), "202401") != listed.end();
      // Nothing of the copy or of a set-aside copy is left.
      for (const auto& e : fs::directory_iterator(archive))
        EXPECT_EQ(e.path().filename().string(), "202401") << "after change " << n;
      EXPECT_EQ(test_files::temporaries(ledger_dir), "") << "after change " << n;
      if (completed) {
        EXPECT_EQ(said, Nothing) << n;
      } else if (!journal) {
        EXPECT_EQ(said, Nothing) << "after change " << n;
      } else {
        EXPECT_EQ(said, archived ? Finished : Withdrawn) << "after change " << n;
      }
      if (!archived) {
        ++undone;
        EXPECT_EQ(saved_month(), "13") << n;
        EXPECT_EQ(numbered(), book_before) << "after change " << n;
        EXPECT_EQ((std::vector<double>{debit("00000", 1), debit("00000", 12), debit("07001", 12)}), debits_before)
            << n;
        EXPECT_EQ(scale_years(), (std::vector<std::string>{"2024", "2025"})) << n;
      } else {
        finished += journal;
        for (const char* f : {"KPRROCZ.DBF", "KPRKSO.DBF", "DEFPLK.DBF", "PATHDEF.DBF", "KPRSP.DBF", "KPRPKO.DBF"})
          EXPECT_EQ(test_files::file_bytes(archive / "202401" / f), test_files::file_bytes(original / f))
              << f << " " << n;
        EXPECT_EQ(numbered(), (std::vector<std::string>{"00000 REM.POCZ. 20250101       "})) << "after change " << n;
        EXPECT_EQ(debit("00000", 1), 9500.00) << n;
        EXPECT_EQ(debit("00000", 12), 0) << n;
        EXPECT_EQ(scale_years(), (std::vector<std::string>{"2025"})) << n;
        EXPECT_EQ(saved("C:\\KPR\\QevKPRme.mem", "MEMMC"), "202501") << n;
      }
      if (HasFailure()) break;
    }
    files::set_rename_by_link(false);
    EXPECT_TRUE(completed);
    EXPECT_GT(undone, 3);
    EXPECT_GT(finished, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(CloseCrash, YearCloseKilled,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(0L, kYearCloseParts)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, long>>& info) {
                           return std::string(std::get<0>(info.param) ? "RenamesAsLinkAndUnlink" : "NoReplaceRename") +
                                  "Part" + std::to_string(std::get<1>(info.param) + 1) + "Of" +
                                  std::to_string(kYearCloseParts);
                         });

// The re-close of the year before sets the current year's opening line and
// its register record together, or neither.
TEST_F(CloseCrash, RecloseKilledAtEveryWriteSetsTheOpeningInventoryOnceOrNotAtAll) {
  december();
  script_december_close();
  KPRZAMM();
  ASSERT_EQ(con->script_left(), 0u);
  // The archived closing inventory became 9,700.00.
  SETARCHIWUM(Value(true));
  vars::set("MEMMC", Value("202401"));
  KPRINITMEM();
  table::Area& b = open(kpr_table::Book);
  for (b.go_top(); !b.eof(); b.skip(1))
    if (b.get("WARTOSC").number() == 9500) b.put("WARTOSC", Value::num(9700, 2));
  b.commit();
  close(kpr_table::Book);
  SETARCHIWUM(Value(false));
  vars::set("MEMMC", Value("202501"));
  KPRINITMEM();
  keep_ledger();
  auto reclose = [this] {
    SETARCHIWUM(Value(true));
    vars::set("MEMMC", Value("202401"));
    KPRINITMEM();
    con->script_keys({key::Enter, key::Enter, key::Enter});
    KPRZAMR();
  };
  bool completed = false;
  int finished = 0;
  ASSERT_NO_FATAL_FAILURE(kill_at_every_write(
      2000, [this] { restore_ledger(); }, reclose,
      [this] { con->script_keys({key::Enter}); },  // the recovery's report
      [&](long n) {
        const auto lines = book();
        ASSERT_EQ(lines.size(), 1u) << "after write " << n;
        EXPECT_TRUE(lines[0].amount == 9500 || lines[0].amount == 9700) << n;
        EXPECT_EQ(debit("00000", 1), lines[0].amount) << "after write " << n;
        if (completed) {
          EXPECT_EQ(lines[0].amount, 9700) << n;
        }
      },
      completed, finished));
  EXPECT_TRUE(completed);
  EXPECT_GT(finished, 2);
}

TEST_F(CloseCrash, TransferKilledAtEveryWriteMovesAllOrNothing) {
  register_row("09001", {{2, 50}, {3, 120}});
  register_row("17001", {});
  close(kpr_table::ColumnRegister);
  dated_line("09001", 2, 2024, 2, 10, 50, "", "W");
  dated_line("17001", 2, 2024, 2, 11, 0, "", "W");
  dated_line("09001", 3, 2024, 3, 10, 120, "", "M");
  close(kpr_table::Book);
  keep_ledger();
  auto transfer = [this] {
    con->script_text("09001");
    con->script_keys({key::Enter});
    con->script_text("17001");
    con->script_keys({key::Enter, key::Enter});
    KPRPRZEN();
  };
  auto codes = [this] {
    std::vector<std::string> out;
    for (const auto& l : book()) out.push_back(l.code);
    return out;
  };
  const std::vector<std::string> before = {"09001", "17001", "09001"}, after = {"17001", "17001", "17001"};
  bool completed = false;
  int undone = 0;
  ASSERT_NO_FATAL_FAILURE(kill_at_every_write(
      2000, [this] { restore_ledger(); }, transfer,
      [this] { con->script_keys({key::Enter}); },  // the recovery's report
      [&](long n) {
        const auto now = codes();
        ASSERT_TRUE(now == before || now == after) << "after write " << n;
        const bool moved = now == after;
        EXPECT_EQ(debit("09001", 2), moved ? 0 : 50) << n;
        EXPECT_EQ(debit("09001", 3), moved ? 0 : 120) << n;
        EXPECT_EQ(debit("17001", 2), moved ? 50 : 0) << n;
        EXPECT_EQ(debit("17001", 3), moved ? 120 : 0) << n;
        EXPECT_EQ(dbfread({ledger_dir / "KPRROCZ.DBF", ledger_dir / "KPRKSO.DBF"}), "3\n2\n") << n;
      },
      completed, undone));
  EXPECT_TRUE(completed);
  EXPECT_GT(undone, 3);
}

}  // namespace
