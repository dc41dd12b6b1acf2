/*
 * Tests the locking helpers against a real table that a forked process shares. LockingTest creates
 * a four-field DBF, opens it in area 1, and its fill appends records. OtherWorkstation forks a
 * child that opens the same file in area 9 and holds record or file locks until its destructor
 * writes to a pipe. Waits are judged by the captured status lines beginning "Proszę czekać" and by
 * the console's clock. PRNTR and PRNTF set the wait in seconds for record and file locks, which
 * counts down in half-second steps.
 */
#include "framework/data_sets/locking.h"

#include <sys/wait.h>
#include <unistd.h>

#include "framework_fixture.h"
#include "platform/core/cp852.h"
#include "platform/core/settings.h"
#include "platform/expr/expr.h"

using namespace kpr;
using namespace kpr::testing_support;

namespace {

// The constructor creates root/C/KPR before the table is made at this path.
const std::string kTable = "C:\\KPR\\T.DBF";

struct LockingTest : FrameworkFixture {
  LockingTest() {
    fs::create_directories(root / "C" / "KPR");
    expr::register_functions();
    table::install_field_source();
    table::create(kTable, {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}, {"PAID", 'L', 1, 0}, {"DAY", 'D', 8, 0}});
    table::select(1);
    EXPECT_TRUE(table::use(kTable, "T", false));
  }
  // Appends records; the names listed in `deleted` are deleted (and blanked,
  // as REMOVEREC leaves them).
  void fill(std::initializer_list<const char*> names, std::initializer_list<const char*> deleted = {}) {
    // append_blank leaves the new record locked, so the commit and unlock at the end free every
    // record for the other process.
    table::Area& a = table::current();
    for (const char* n : names) {
      ASSERT_TRUE(a.append_blank());
      a.put("NAME", std::string(n));
      a.put("AMOUNT", 12.5);
      a.put("PAID", true);
      // Names are compared as text, so each listed name that matches is deleted right after it is
      // appended.
      for (const char* d : deleted)
        if (std::string(d) == n) {
          a.delete_record();
        }
    }
    a.commit();
    a.unlock();
  }
  std::vector<std::string> waits() const {
    std::vector<std::string> w;
    for (auto& s : status)
      if (s.rfind(std::string("Proszę czekać"_cp), 0) == 0) w.push_back(s);
    return w;
  }
};

// Holds locks on the table from another process until told to let go.
struct OtherWorkstation {
  pid_t pid = -1;
  int release_fd = -1;
  // The ready pipe carries the child's report that every lock was taken. The release pipe blocks
  // the child in read until the parent writes to it or closes it.
  explicit OtherWorkstation(std::initializer_list<uint32_t> records, bool whole_file = false) {
    int ready[2], release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      table::select(9);
      bool ok = table::use(kTable, "OTHER", false);
      for (uint32_t r : records) ok = ok && table::current().lock_record(r, true);
      if (whole_file) ok = ok && table::current().lock_file();
      char c = ok ? '1' : '0';
      if (::write(ready[1], &c, 1) != 1) _exit(3);
      // read also returns 0 once the parent's end is closed, so the child lets go even if no byte
      // arrives.
      if (::read(release[0], &c, 1) < 0) _exit(3);
      _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_fd = release[1];
    char c = 0;
    // The constructor blocks until the child holds its locks, so the test never starts before the
    // locks exist.
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, '1');
    ::close(ready[0]);
  }
  // The write releases the child, and waitpid below reaps it so its locks are gone before the next
  // test.
  ~OtherWorkstation() {
    char c = 'x';
    if (::write(release_fd, &c, 1) != 1) ADD_FAILURE();
    ::close(release_fd);
    int st = 0;
    ::waitpid(pid, &st, 0);
  }
};

// With PRNTR 2 the countdown shows 2.0, 1.5, 1.0 and 0.5, takes 2.0 s on the clock and rings at
// least four times.
TEST_F(LockingTest, RecordWaitCountsDownOnTheStatusLineAndFails) {
  fill({"A"});
  vars::set("PRNTR", 2);
  OtherWorkstation other({1});
  table::current().go_to(1);
  // Text written on row 24 beforehand shows that the status line is put back after the wait.
  console_->write(24, 0, "stopka");
  double start = console_->clock();
  EXPECT_FALSE(LOCKREC());
  EXPECT_NEAR(console_->clock() - start, 2.0, 0.01);
  std::string head(std::string_view("Proszę czekać na dostęp do rekordu zbioru T.DBF ("_cp));
  EXPECT_EQ(waits(), (std::vector<std::string>{head + "2.0 s., ESC-rezygnacja)", head + "1.5 s., ESC-rezygnacja)",
                                               head + "1.0 s., ESC-rezygnacja)", head + "0.5 s., ESC-rezygnacja)"}));
  // A record wait that times out fails without an alert, unlike LOCKFILE(true) below, which asks
  // whether to try again.
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(console_->screen_text(24).substr(0, 6), "stopka");  // the status line is put back
  EXPECT_GE(console_->bells(), 4);
}

// The count and the way out stay on the 80 columns of the bottom row
// whatever the file's place; the name keeps its end, which tells the
// files apart.
TEST_F(LockingTest, TheWayOutStaysOnTheStatusLineBesideADeepFileName) {
  const std::string head(std::string_view("Proszę czekać na dostęp do zbioru "_cp));
  struct Case {
    std::string text, first_wait;
  } cases[] = {
      {head + "C:\\KPR\\T.DBF", head + "C:\\KPR\\T.DBF (1.0 s., ESC-rezygnacja)"},
      {head + "C:\\TQ\\DEMO\\KPR\\PACZKI\\DOW_PK.DBF",
       head + "...\\PACZKI\\DOW_PK.DBF (1.0 s., ESC-rezygnacja)"},
      {head + "C:\\TQ\\DEMO\\KPR\\" + std::string(60, 'K') + "\\KPRKSO.DBF",
       head + "..." + std::string(7, 'K') + "\\KPRKSO.DBF (1.0 s., ESC-rezygnacja)"},
      {std::string(90, 'x'), "..." + std::string(52, 'x') + " (1.0 s., ESC-rezygnacja)"},
  };
  for (const Case& c : cases) {
    status.clear();
    // A condition that never holds runs the full 1.0 s, which gives two status lines. A long text
    // keeps its last characters behind "..." so that the 25-character count fits 80 columns: 90
    // x's become "..." and the last 52.
    EXPECT_FALSE(LOOPTIMEOUTED([] { return false; }, c.text, 1.0, false, ""));
    ASSERT_EQ(status.size(), 2u) << c.text;  // 1.0 and 0.5 seconds
    EXPECT_EQ(status.front(), c.first_wait);
    for (const std::string& s : status) EXPECT_LE(s.size(), 80u) << s;
  }
}

TEST_F(LockingTest, WhenTheTimeRunsOutTheUserMayTryAgain) {
  fill({"A"});
  vars::set("PRNTF", 1);
  OtherWorkstation other({1});
  // The answers pick the first button, "Ponowić dostęp", then the second, "Rezygnacja".
  answers = {1, 2};  // "Ponowić dostęp", then "Rezygnacja"
  EXPECT_FALSE(LOCKFILE(true));
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].text, "UWAGA!;Zbiór chwilowo niedostępny"_cp);
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{std::string("Ponowić dostęp"_cp), "Rezygnacja"}));
  // Each try waits the whole 1.0 s of PRNTF, which is two steps per try.
  EXPECT_EQ(waits().size(), 4u);  // 1.0 and 0.5, twice
}

TEST_F(LockingTest, EscEndsTheWaitAtOnceAndAFreeLockNeedsNoWait) {
  fill({"A", "B"});
  vars::set("PRNTR", 5);
  {
    OtherWorkstation other({1});
    table::current().go_to(1);
    // The 'x' does not end the wait, and Esc ends it at its first step, well before PRNTR's 5 s.
    console_->script_keys({'x', key::Esc});  // another key is taken and ignored
    double start = console_->clock();
    EXPECT_FALSE(LOCKREC());
    EXPECT_LT(console_->clock() - start, 0.5);
    EXPECT_EQ(waits().size(), 1u);
    // Both keys were read by the wait loop.
    EXPECT_EQ(console_->script_left(), 0u);
    status.clear();
    table::current().go_to(2);
    // Record 2 is free, so it locks at once and no wait line is shown.
    EXPECT_TRUE(LOCKREC());
    EXPECT_TRUE(waits().empty());
  }
}

TEST_F(LockingTest, DeletedRecordIsRefusedWhenAsked) {
  fill({"A"}, {"A"});
  table::current().go_to(1);
  // With both arguments true a deleted record is refused: an alert is shown and no lock is left.
  EXPECT_FALSE(LOCKREC(true, true));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, "UWAGA !;Rekord skasowany.");
  EXPECT_TRUE(table::current().locked_records().empty());
}

TEST_F(LockingTest, AddrecallSkipsADeletedRecordAnotherWorkstationHolds) {
  // A and B are deleted, and a filter and the deleted setting are set to check that ADDRECALL
  // gives them back afterwards. Record 1 is held elsewhere, so record 2 is the one reused:
  // recalled, blanked and locked.
  fill({"A", "B", "C"}, {"A", "B"});
  settings().deleted = true;
  table::current().set_filter(table::compile_expression("PAID"), "PAID");
  table::current().go_to(3);
  {
    OtherWorkstation other({1});
    ASSERT_TRUE(ADDRECALL());
    table::Area& a = table::current();
    EXPECT_EQ(a.recno(), 2u);
    EXPECT_FALSE(a.deleted());
    EXPECT_EQ(a.get("NAME").text(), std::string(10, ' '));
    EXPECT_EQ(a.get("AMOUNT").number(), 0);
    EXPECT_FALSE(a.get("PAID").logical());
    EXPECT_EQ(a.locked_records(), std::vector<uint32_t>{2});
    EXPECT_EQ(a.filter_text(), "PAID");
    EXPECT_TRUE(settings().deleted);
    // Record 1 is still held elsewhere and record 2 is live now: the next
    // one is a new record.
    a.unlock();
    // With record 1 still held and record 2 live, no deleted record can be taken and record 4 is
    // appended.
    ASSERT_TRUE(ADDRECALL());
    EXPECT_EQ(a.recno(), 4u);
    EXPECT_EQ(a.reccount(), 4u);
  }
}

TEST_F(LockingTest, AddrecallAppendsWhenTheFirstRecordIsLive) {
  fill({"A", "B"}, {"B"});
  // Record 2 is deleted, yet with record 1 live a new record 3 is appended rather than record 2
  // reused.
  ASSERT_TRUE(ADDRECALL());
  EXPECT_EQ(table::current().recno(), 3u);
}

TEST_F(LockingTest, RemoverecBlanksAndDeletesSoTheRecordIsReusedFirst) {
  fill({"A", "B"});
  table::Area& a = table::current();
  a.go_to(1);
  // REMOVEREC blanks and deletes the record, so once it is unlocked ADDRECALL takes record 1 back
  // and recalls it.
  ASSERT_TRUE(REMOVEREC());
  EXPECT_TRUE(a.deleted());
  EXPECT_EQ(a.get("NAME").text(), std::string(10, ' '));
  a.unlock();
  ASSERT_TRUE(ADDRECALL());
  EXPECT_EQ(a.recno(), 1u);
  EXPECT_FALSE(a.deleted());
}

TEST_F(LockingTest, RefusedAppendWaitsAndLeavesThePreviousRecordCurrent) {
  fill({"A", "B"}, {"A"});
  vars::set("PRNTR", 1);
  table::Area& a = table::current();
  a.go_to(2);
  // The whole file is locked elsewhere, so ADDREC waits PRNTR's 1 s and fails, leaving record 2
  // current with its data.
  OtherWorkstation other({}, true);
  EXPECT_FALSE(ADDREC());
  EXPECT_EQ(a.recno(), 2u);
  EXPECT_EQ(a.get("NAME").text(), "B         ");
  std::string head(std::string_view("Proszę czekać na dostęp do rekordu ("_cp));
  EXPECT_EQ(waits(), (std::vector<std::string>{head + "1.0 s., ESC-rezygnacja)", head + "0.5 s., ESC-rezygnacja)"}));
  // The deleted record is held by the file lock too, so recycling fails
  // as a whole and leaves the record where it was.
  status.clear();
  // Recycling fails too: the file lock also covers deleted record 1, and no record is appended.
  EXPECT_FALSE(ADDRECALL());
  EXPECT_EQ(a.recno(), 2u);
  EXPECT_EQ(a.reccount(), 2u);
}

TEST_F(LockingTest, BellRingsAsOftenAsTheSettingSays) {
  // PRNBELL 3 rings three times. A value that is not a number rings once, which brings the count
  // to 4.
  vars::set("PRNBELL", 3);
  BELL();
  EXPECT_EQ(console_->bells(), 3);
  vars::set("PRNBELL", "x");
  BELL();
  EXPECT_EQ(console_->bells(), 4);
}

}  // namespace
