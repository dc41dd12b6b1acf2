// A posting killed at every file write, one run per write: after the next
// start's recovery the batch is in the book completely and once or not at
// all, the register agrees with the book, and an undone batch posts again
// to the same files as an uninterrupted posting.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "data/money.h"
#include "tests/file_bytes.h"
#include "tests/ledger/posting_fixture.h"

namespace {

// The writes still allowed before the process kills itself; -1: no limit.
// Only this test's child arms it.
long g_writes_left = -1;

void count_write() {
  if (g_writes_left < 0) return;
  if (g_writes_left-- == 0) ::kill(::getpid(), SIGKILL);
}

}  // namespace

// Every write of the table, index and file layers of this test binary
// passes here (the test-only write counter).
extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  count_write();
  return ::syscall(SYS_write, fd, buf, n);
}
extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  count_write();
  return ::syscall(SYS_pwrite64, fd, buf, n, offset);
}
extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off_t offset) {
  count_write();
  return ::syscall(SYS_pwrite64, fd, buf, n, offset);
}

using namespace kpr;

namespace {

namespace fs = std::filesystem;
using test_files::file_bytes;

struct PostingCrash : kpr::testing_support::PostingFixture {
  // Runs the posting in a child; true when it ran to its end.
  bool post_in_child(long writes) {
    pid_t pid = ::fork();
    if (pid == 0) {
      g_writes_left = writes;
      PUTDIRPACZ(Value(purchases_dir));
      PrivateScope names;
      names.declare("PACZ_NR");
      names.declare("PACZ_MCKS");
      bool ok = KPRDOP();
      g_writes_left = -1;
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
  month();
  // A line of January, which must survive every undo.
  book_line("10001", 1, 50);
  close(kpr_table::Book);
  purchases_batch();
  const fs::path original = root / "original";
  fs::copy(ledger_dir, original, fs::copy_options::recursive);
  auto restore = [&] {
    fs::remove_all(ledger_dir);
    fs::copy(original, ledger_dir, fs::copy_options::recursive);
  };

  // The files an uninterrupted posting leaves.
  ASSERT_TRUE(post_in_child(-1));
  const std::string book_done = file_bytes(ledger_dir / "KPRROCZ.DBF");
  const std::string register_done = file_bytes(ledger_dir / "KPRKSO.DBF");

  bool completed = false;
  int runs = 0, undone = 0, finished = 0;
  for (long n = 0; !completed && n < 2000; ++n, ++runs) {
    restore();
    completed = post_in_child(n);
    if (read_journal().has_value()) {
      con->script_keys({key::Enter});  // the recovery's report
      ++(read_journal()->done ? finished : undone);
    }
    boxes.clear();
    recover_postings();
    ASSERT_EQ(con->script_left(), 0u) << n;
    EXPECT_FALSE(read_journal().has_value()) << n;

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
  (void)finished;
  fs::remove_all(original);
}

TEST_F(PostingCrash, JournalMarkedDoneIsFinishedAndALiveOneLeftAlone) {
  month();
  purchases_batch();
  // The book and the register as a finished posting left them.
  PostingJournal j;
  j.book_dir = "C:\\KPR\\";
  j.batch_dir = purchases_dir;
  j.identifier = "ZAK03";
  j.month = "03";
  j.done = true;
  ASSERT_TRUE(write_journal(j));

  // Another workstation holds the book: its journal is live.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    char c = ARCHOPEN(kpr_table::Book, {}, "X") ? '1' : '0';
    if (::write(ready[1], &c, 1) != 1) ::_exit(3);
    if (::read(release[0], &c, 1) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, '1');
  EXPECT_FALSE(recover_postings());
  EXPECT_TRUE(read_journal().has_value());
  EXPECT_TRUE(fs::exists(purchases / "PACZKA.DBF"));
  EXPECT_EQ(::write(release[1], &c, 1), 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(ready[0]);
  ::close(release[1]);

  con->script_keys({key::Enter});
  EXPECT_TRUE(recover_postings());
  EXPECT_TRUE(shown("Księgowanie paczki ZAK03 z katalogu C:\\KPR\\ZAKUPY\\ zostało dokończone."_cp));
  EXPECT_FALSE(read_journal().has_value());
  EXPECT_EQ(files_in(purchases), (std::vector<std::string>{"ZAK03.DBF"}));
  EXPECT_FALSE(recover_postings()) << "nothing left to do";
}

}  // namespace
