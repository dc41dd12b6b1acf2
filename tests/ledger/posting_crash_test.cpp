// A posting killed at every file write, one run per write: after the next
// start's recovery the batch is in the book completely and once or not at
// all, the register agrees with the book, and an undone batch posts again
// to the same files as an uninterrupted posting.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "data/money.h"
#include "tests/file_bytes.h"
#include "tests/write_counter.h"
#include "tests/ledger/other_workstation.h"
#include "tests/ledger/posting_fixture.h"

using namespace kpr;

namespace {

using kpr::testing_support::plant_journal;

namespace fs = std::filesystem;
using test_files::file_bytes;

struct PostingCrash : kpr::testing_support::PostingFixture {
  fs::path original;

  // The month with a line of January, which must survive every undo, and
  // the purchases batch; kept aside to start every run from.
  void prepare() {
    month();
    book_line("10001", 1, 50);
    close(kpr_table::Book);
    purchases_batch();
    original = root / "original";
    fs::copy(ledger_dir, original, fs::copy_options::recursive);
  }
  void restore() {
    fs::remove_all(ledger_dir);
    fs::copy(original, ledger_dir, fs::copy_options::recursive);
  }

  // Runs the posting in a child; true when it ran to its end.
  bool post_in_child(long writes) {
    pid_t pid = ::fork();
    if (pid == 0) {
      testing_support::writes_left = writes;
      PUTDIRPACZ(Value(purchases_dir));
      PrivateScope names;
      names.declare("PACZ_NR");
      names.declare("PACZ_MCKS");
      bool ok = KPRDOP();
      testing_support::writes_left = -1;
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      return false;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an uninterrupted posting succeeds";
    return true;
  }

  // Runs the posting in a child whose write number `failing` fails as on a
  // full disk; every box there is answered with Enter. The child's exit
  // code: 0 posted, 1 not posted, other: it broke down.
  int post_with_failing_write(long failing) {
    pid_t pid = ::fork();
    if (pid == 0) {
      class AnswersEnter : public MemoryConsole {
       protected:
        std::optional<Event> fetch(double seconds) override {
          if (script_left() == 0 && seconds == 0) return Event::key(key::Enter);
          return MemoryConsole::fetch(seconds);
        }
      };
      install_console(std::make_unique<AnswersEnter>());
      int code = 2;
      try {
        PUTDIRPACZ(Value(purchases_dir));
        PrivateScope names;
        names.declare("PACZ_NR");
        names.declare("PACZ_MCKS");
        testing_support::failing_write = failing;
        code = KPRDOP() ? 0 : 1;
      } catch (...) {
        code = 3;
      }
      ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The keys of every book order walked, then the same after a rebuild.
  std::vector<std::vector<std::string>> order_keys() {
    std::vector<std::vector<std::string>> out;
    table::Area& b = open(kpr_table::Book);
    for (int o = 1; o <= b.order_count(); ++o) {
      b.set_order(o);
      std::vector<std::string> keys;
      for (b.go_top(); !b.eof(); b.skip(1)) {
        const Value k = b.order_key_value();
        keys.push_back((k.is_date() ? dtos(k.date()) : k.text()) + "#" + std::to_string(b.recno()));
      }
      out.push_back(keys);
    }
    close(kpr_table::Book);
    return out;
  }

  std::string dbfread_count() {
    const std::string cmd = "/usr/bin/python3 -c \"import dbfread; t = dbfread.DBF('" +
                            (ledger_dir / "KPRROCZ.DBF").string() +
                            "', encoding='cp852', load=True); print(len(t.records), len(t.deleted))\" 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      ::pclose(p);
    }
    return out;
  }
};

TEST_F(PostingCrash, KilledAtEveryWriteTheBatchLandsOnceOrNotAtAll) {
  prepare();

  // The files an uninterrupted posting leaves.
  ASSERT_TRUE(post_in_child(-1));
  const std::string book_done = file_bytes(ledger_dir / "KPRROCZ.DBF");
  const std::string register_done = file_bytes(ledger_dir / "KPRKSO.DBF");

  bool completed = false;
  int runs = 0, undone = 0;
  for (long n = 0; !completed && n < 2000; ++n, ++runs) {
    restore();
    completed = post_in_child(n);
    if (auto left = read_journal()) {
      con->script_keys({key::Enter});  // the recovery's report
      if (!left->done) ++undone;
    }
    boxes.clear();
    recover_postings();
    ASSERT_EQ(con->script_left(), 0u) << n;
    EXPECT_FALSE(read_journal().has_value()) << n;
    EXPECT_EQ(test_files::temporaries(ledger_dir), "") << "after write " << n;

    const auto lines = book();
    int batch_lines = 0;
    std::map<std::string, Money> march;
    for (const auto& l : lines) {
      if (l.number == "Z/1" || l.number == "Z/2") ++batch_lines;
      if (l.month == "03") march[l.code] += Money::from_double(l.amount);
    }
    ASSERT_TRUE(batch_lines == 0 || batch_lines == 3) << "after write " << n << ": " << batch_lines;
    ASSERT_EQ(lines.size(), size_t(1 + batch_lines)) << n;
    const bool batch_waits = fs::exists(purchases / "PACZKA.DBF");
    EXPECT_EQ(batch_waits, batch_lines == 0) << n;
    EXPECT_EQ(fs::exists(purchases / "ZAK03.DBF"), batch_lines == 3) << n;
    for (const char* code : {"10001", "11001", "07001"})
      EXPECT_EQ(Money::from_double(debit(code)), march[code]) << code << " after write " << n;
    EXPECT_EQ(dbfread_count(), std::to_string(1 + batch_lines) + " 0\n") << n;
    const auto walked = order_keys();
    ASSERT_TRUE(ARCHOPEN(kpr_table::Book, {}, "I"));
    close(kpr_table::Book);
    EXPECT_EQ(order_keys(), walked) << "the indexes after write " << n;

    if (batch_lines == 0) {
      // The batch posts again as if nothing had happened.
      ASSERT_TRUE(post_in_child(-1)) << n;
      EXPECT_EQ(file_bytes(ledger_dir / "KPRROCZ.DBF"), book_done) << n;
      EXPECT_EQ(file_bytes(ledger_dir / "KPRKSO.DBF"), register_done) << n;
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(runs, 10) << "the posting writes more than a few times";
  EXPECT_GT(undone, 5) << "kills inside the journal's protection were undone";
  fs::remove_all(original);
}

TEST_F(PostingCrash, AFailedWriteLeavesTheBatchPostedOnceOrNotAtAll) {
  prepare();
  int refused = 0;
  for (long n = 0; n < 60; ++n) {
    restore();
    const int code = post_with_failing_write(n);
    ASSERT_TRUE(code == 0 || code == 1) << "write " << n << " broke the posting down: " << code;
    EXPECT_FALSE(read_journal().has_value()) << n;
    const size_t lines = book().size();
    if (code == 1) {
      ++refused;
      EXPECT_EQ(lines, 1u) << n;
      EXPECT_TRUE(fs::exists(purchases / "PACZKA.DBF")) << n;
      EXPECT_EQ(debit("10001"), 0) << n;
      EXPECT_EQ(debit("11001"), 0) << n;
    } else {
      EXPECT_EQ(lines, 4u) << n;
      EXPECT_FALSE(fs::exists(purchases / "PACZKA.DBF")) << n;
      EXPECT_EQ(debit("10001"), 1230.25) << n;
    }
  }
  EXPECT_GT(refused, 5) << "failed writes inside the posting refuse it";
  fs::remove_all(original);
}

TEST_F(PostingCrash, AJournalLeftMeanwhileIsPutRightBeforeTheNextPosting) {
  month();
  purchases_batch();
  sales_batch();
  // A posting of SPR03 died after its first line reached the book.
  PostingJournal j;
  j.book_dir = "C:\\KPR\\";
  j.batch_dir = sales_dir;
  j.identifier = "SPR03";
  j.month = "03";
  j.book_count = 0;
  j.register_count = 3;
  ASSERT_TRUE(plant_journal(j));
  book_line("07001", 3, 5000);
  close(kpr_table::Book);

  PUTDIRPACZ(Value(purchases_dir));
  PrivateScope names;
  names.declare("PACZ_NR");
  names.declare("PACZ_MCKS");
  con->script_keys({key::Enter});  // the recovery's report
  EXPECT_TRUE(KPRDOP());
  EXPECT_TRUE(shown("Przerwane księgowanie paczki SPR03"_cp));
  auto lines = book();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].number, "Z/1");
  EXPECT_FALSE(read_journal().has_value());
  EXPECT_TRUE(fs::exists(sales / "PACZKA.DBF"));
  EXPECT_EQ(debit("07001"), 0);
}

TEST_F(PostingCrash, JournalMarkedDoneIsFinishedAndALiveOneLeftAlone) {
  month();
  purchases_batch();
  // The book and the register as a finished posting left them.
  const PostingJournal j = finished_purchases_journal();
  ASSERT_TRUE(plant_journal(j));

  // Another workstation holds the book: its journal is live.
  {
    kpr::testing_support::OtherWorkstation other([] { return ARCHOPEN(kpr_table::Book, {}, "X"); });
    EXPECT_TRUE(other.held());
    EXPECT_FALSE(recover_postings());
    EXPECT_TRUE(read_journal().has_value());
    EXPECT_TRUE(fs::exists(purchases / "PACZKA.DBF"));
  }

  con->script_keys({key::Enter});
  EXPECT_TRUE(recover_postings());
  EXPECT_TRUE(shown("Księgowanie paczki ZAK03 z katalogu C:\\KPR\\ZAKUPY\\ zostało dokończone."_cp));
  EXPECT_FALSE(read_journal().has_value());
  EXPECT_EQ(files_in(purchases), (std::vector<std::string>{"ZAK03.DBF"}));
  EXPECT_FALSE(recover_postings()) << "nothing left to do";
}

}  // namespace
