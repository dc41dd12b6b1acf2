// Two workstations, each a process of its own: B closes December and with
// it the year, and waits on the close's question holding the book and the
// column register; A starts the batch editor meanwhile, waits for them in
// the held box and goes on ("Ponowić dostęp") once B has closed the year.
// A's batch belongs to the new year's January, and posts there. The
// hand-offs are explicit: B tells the test through a pipe that it reached
// its question and stops itself; the test sees it stopped and starts A;
// A's held box lets B go on and waits for its end before it answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/data_sets/locking.h"
#include "ledger/batches/batch_editor.h"
#include "platform/core/cp852.h"
#include "platform/text/codepage.h"
#include "registers/customers_table.h"
#include "tests/ledger/batch_editor_fixture.h"
#include "tests/ledger/close_fixture.h"
#include "tests/ledger/customers_fixture.h"
#include "tests/ledger/workstation_console.h"
#include "ui/registers/form_register.h"

using namespace kpr;

namespace {

using kpr::testing::dump_row;

struct EditorWorkstations : kpr::testing_support::CloseFixture {
  void SetUp() override {
    CloseFixture::SetUp();
    functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
      const std::string type = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
      if (type == "15_KPR") return Value("C:\\KPR\\");
      if (type == "AR_KPR") return Value("C:\\KPR\\AR_KPR\\");
      if (type == "04_BA0") return Value("C:\\KL\\");
      return Value("");
    });
    register_customers_table_functions();
    register_locking_functions();
    register_batch_editor_functions();
    register_form_register_functions();
    reset_batch_editor_memory();
    functions::add("USER_RIGHT", [](std::span<Value>) -> Value { return true; });
    kpr::testing_support::one_customer_table(root, "ORANGE");
    CLEARBLOCK();
    SETEXIT(Value(3));
  }
  void TearDown() override {
    functions::add("USER_RIGHT", [](std::span<Value>) -> Value { return false; });
    reset_batch_editor_memory();
    CloseFixture::TearDown();
  }

  // B: the December close, stopped at its question until the test lets
  // it go; every other box answered with its first button, the new year's
  // form confirmed as proposed. Its exit code says whether the new year
  // was saved.
  pid_t close_year_elsewhere(int ready[2]) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(3);
      ::alarm(120);
      ::setpgid(0, 0);
      ::close(ready[0]);
      install_console(std::make_unique<kpr::testing_support::WorkstationConsole>());
      functions::add("MYALERT", [ready](std::span<Value> a) -> Value {
        const std::string text = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
        if (text.find("Zamknięcie 12 miesiąca"_cp) != std::string::npos) {
          if (::write(ready[1], "q", 1) != 1) ::_exit(6);
          ::raise(SIGSTOP);
          return Value(1);
        }
        const Value& choices = arg(a, 2);
        const bool form = choices.is_array() && !choices.arr().empty() && as_get(choices.arr()[0]);
        return form ? MYALERT_fn(a) : Value(1);
      });
      try {
        KPRZAMM();
      } catch (...) {
        ::_exit(4);
      }
      ::_exit(saved(GETMEMFILE(), "MEMMC") == "202501" && saved_month() == "01" ? 0 : 5);
    }
    ::close(ready[1]);
    return pid;
  }
};

// A types a whole batch after B's year close: the batch dialog offers the
// new year's January (the status line says so), the batch and its line
// take it, and the batch posts into the new year's book.
TEST_F(EditorWorkstations, ABatchTypedAfterAnotherWorkstationsYearCloseBelongsToTheNewYear) {
  // Any column code may be typed, any amount but 0.
  vars::set("MEMKSO", Value(false));
  vars::set("MEMDEKR0", Value(false));
  december();
  table::close_all();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t b = close_year_elsewhere(ready);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "B never reached the close's question";
  ::close(ready[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(b, &status, WUNTRACED), b);
  ASSERT_TRUE(WIFSTOPPED(status));

  // A: the held box lets B finish its close, then "Ponowić dostęp".
  int held_boxes = 0, b_code = -1;
  std::vector<std::string> a_boxes;
  functions::add("MYALERT", [&](std::span<Value> a) -> Value {
    const std::string text = arg(a, 1).is_text() ? arg(a, 1).text() : std::string();
    a_boxes.push_back(text);
    const Value& choices = arg(a, 2);
    if (choices.is_array() && !choices.arr().empty() && as_get(choices.arr()[0])) return MYALERT_fn(a);
    if (text.find("jest w użyciu na innym stanowisku."_cp) != std::string::npos && held_boxes++ == 0) {
      ::kill(b, SIGCONT);
      int st = 0;
      if (::waitpid(b, &st, 0) == b && WIFEXITED(st)) b_code = WEXITSTATUS(st);
    }
    return Value(1);
  });
  batch_editor_memory().directory = Value(purchases_dir);
  con->script_pause(2);  // the timed wait for the column register runs out
  con->script_keys({key::Down});
  con->script_text("ZAK01");
  con->script_keys({key::Enter});
  con->script_text("Z/1");
  con->script_keys({key::Enter, key::Enter});  // the number, the proposed date
  con->script_keys({'D', key::Enter});
  con->script_text("10001");
  con->script_text("250");
  con->script_keys({key::Enter, key::Enter, key::Enter});
  con->script_text("FV1");
  con->script_keys({key::Enter, key::Enter, key::Enter});
  con->script_keys({key::Esc, key::Esc});
  kpr::testing_support::run_batch_editor_register();
  EXPECT_EQ(con->script_left(), 0u);
  ASSERT_EQ(held_boxes, 1) << "A waited for B's tables";
  ASSERT_EQ(b_code, 0) << "B closed the year";

  // The batch dialog as A saw it.
  const std::string dialog = con->shown_with("ZAK01");
  ASSERT_FALSE(dialog.empty());
  EXPECT_NE(dump_row(dialog, 4).find("Miesiąc: [2025/01]"), std::string::npos) << dump_row(dialog, 4);
  EXPECT_NE(dump_row(dialog, 0).find("[2025/01 bież.]"), std::string::npos) << dump_row(dialog, 0);
  // Once the editor has its tables, nothing of it shows the closed year.
  for (const std::string& s : con->shown) {
    if (s.find("Identyfikator paczki") != std::string::npos) {
      EXPECT_EQ(s.find("2024/12"), std::string::npos) << s;
    }
  }
  EXPECT_EQ(text_var("MEMMC"), "202501");
  EXPECT_EQ(text_var("MEMMM"), "01");

  table::close_all();
  {
    PrivateScope names;
    names.declare("PACZ_NR", Value());
    names.declare("PACZ_MCKS", Value());
    ASSERT_TRUE(mem::restore(purchases_dir + "PACZKA.MEM", mem::Names::prefix("PACZ_")));
    EXPECT_EQ(text_var("PACZ_MCKS"), "01");
  }
  ASSERT_TRUE(VANTOPEN(kpr_table::BatchLines, Value("PACZKA"), "OAP", {}, Value(purchases_dir)));
  ASSERT_EQ(table::current().reccount(), 1u);
  EXPECT_EQ(split_date(table::current().get("DATA_OP").date()).y, 2025);
  EXPECT_EQ(split_date(table::current().get("DATA_OP").date()).m, 1);
  table::close_all();

  // Posted as the operator posts it: into January of the new year.
  a_boxes.clear();
  {
    PrivateScope names;
    names.declare("PACZ_NR");
    names.declare("PACZ_MCKS");
    PUTDIRPACZ(Value(purchases_dir));
    EXPECT_TRUE(KPRDOP()) << (a_boxes.empty() ? std::string() : cp::to_utf8(a_boxes.front()));
  }
  bool posted = false;
  for (const BookLine& l : book())
    if (l.number == "Z/1") posted = l.month == "01" && l.amount == 250.0;
  EXPECT_TRUE(posted);
}

}  // namespace
