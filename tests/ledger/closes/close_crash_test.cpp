// The closes killed at every file write, one run per write: after the next
// start's recovery the month is closed as an uninterrupted close closes it
// or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/file_bytes.h"
#include "tests/ledger/close_fixture.h"

namespace {

// The writes still allowed before the process kills itself; -1: no limit.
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

struct CloseCrash : kpr::testing_support::CloseFixture {
  // Runs `close` in a child; true when it ran to its end.
  bool in_child(long writes, const std::function<void()>& close) {
    pid_t pid = ::fork();
    if (pid == 0) {
      g_writes_left = writes;
      close();
      g_writes_left = -1;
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

  std::string dbfread(const char* file) {
    const std::string cmd = "/usr/bin/python3 -c \"import dbfread; t = dbfread.DBF('" + (ledger_dir / file).string() +
                            "', encoding='cp852', load=True); print(len(t.records))\" 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      ::pclose(p);
    }
    return out;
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
  table::Area& k = open(kpr_table::ColumnRegister);
  k.set_order(1);
  ASSERT_TRUE(k.seek(Value("11001"), false));
  k.put("WN03", Value::num(45.60, 2));
  close(kpr_table::ColumnRegister);
  const fs::path original = root / "original";
  fs::copy(ledger_dir, original, fs::copy_options::recursive);
  auto restore = [&] {
    fs::remove_all(ledger_dir);
    fs::copy(original, ledger_dir, fs::copy_options::recursive);
    vars::set("MEMMM", Value("03"));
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
  int runs = 0, recovered = 0;
  for (long n = 0; !completed && n < 3000; ++n, ++runs) {
    restore();
    completed = in_child(n, close_month);
    if (read_journal().has_value()) {
      con->script_keys({key::Enter, key::Enter});  // the recovery's report, the close's
      ++recovered;
    }
    recover_postings();
    ASSERT_EQ(con->script_left(), 0u) << n;
    EXPECT_FALSE(read_journal().has_value()) << n;
    const std::string month = saved_month();
    ASSERT_TRUE(month == "03" || month == "04") << n;
    EXPECT_EQ(numbered(), month == "03" ? open_numbers : numbers_done) << "after write " << n;
    const auto debits = march_debits();
    // The correction before the journal stays or is not yet made.
    EXPECT_TRUE(debits == debits_done || (month == "03" && debits[3] == 45.60)) << n;
    EXPECT_EQ(dbfread("KPRROCZ.DBF"), "9\n") << n;
    EXPECT_EQ(dbfread("KPRKSO.DBF"), "4\n") << n;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(recovered, 3) << "kills inside the journal's protection were recovered";
  fs::remove_all(original);
}

}  // namespace
