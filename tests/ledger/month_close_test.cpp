#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/text/codepage.h"
#include "tests/ledger/close_fixture.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;

struct MonthClose : kpr::testing_support::CloseFixture {};

const std::vector<std::string> kNumberedMarch = {
    "10001 P/1 20240115     40", "10001 P/1 20240227     41", "10001 Z/1 20240304     42",
    "11001 Z/1 20240304     43", "07001 S/1 20240305     44", "09001 S/1 20240305 NIEKPR",
    "10001 Z/2 20240311     45", "07001 S/2 20240320     46", "07001 S/2 20240320     47"};

TEST_F(MonthClose, NumbersTheMonthInOperationDateOrderAndOpensTheNext) {
  three_months();
  con->script_keys({key::Enter, key::Enter});
  KPRZAMM();
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_EQ(numbered(), kNumberedMarch);
  EXPECT_EQ(saved_month(), "04");
  EXPECT_EQ(boxes.back(), cp::from_utf8("Proces zamknięcia miesiąca przebiegł poprawnie.;Otwarto nowy miesiąc rachunkowy: 04"));
  EXPECT_FALSE(read_journal().has_value());
  EXPECT_FALSE(table::area(kpr_table::Book).used());
  EXPECT_FALSE(table::area(kpr_table::ColumnRegister).used());
}

TEST_F(MonthClose, TheFirstCloseOfAYearNumbersTheOpeningInventoryOne) {
  vars::set("MEMMM", Value("01"));
  month();
  dated_line("10001", 1, 2024, 1, 10, 30);
  dated_line("00000", 1, 2024, 1, 1, 8000, "", "W", "REM.POCZ.");
  register_row("00000", {{1, 8000}});
  close(kpr_table::ColumnRegister);
  table::Area& k = open(kpr_table::ColumnRegister);
  k.set_order(1);
  ASSERT_TRUE(k.seek(Value("10001"), false));
  k.put("WN01", Value::num(30, 2));
  close(kpr_table::ColumnRegister);
  ASSERT_TRUE(KPRVARSAVE());
  con->script_keys({key::Enter, key::Enter});
  KPRZAMM();
  EXPECT_EQ(numbered(), (std::vector<std::string>{"00000 REM.POCZ. 20240101      1", "10001 P/1 20240110      2"}));
  EXPECT_EQ(saved_month(), "02");
}

TEST_F(MonthClose, ChecksThatStopTheCloseLeaveTheMonthOpen) {
  struct Case {
    const char* what;
    std::function<void(MonthClose&)> prepare;
    std::vector<int> keys;
    std::string text;  // typed into the date form, "" none
    const char* box;   // UTF-8, a box shown
  };
  const std::vector<Case> cases = {
      {"Rezygnacja", [](MonthClose&) {}, {key::Right, key::Enter, key::Enter}, "",
       "Przerwanie procedury zamnięcia miesiąca."},
      {"a batch waiting", [](MonthClose& t) { t.purchases_batch(); }, {key::Enter}, "", nullptr},
      {"Esc in the date form",
       [](MonthClose& t) {
         t.dated_line("10001", 3, 2024, 2, 28, 0);
         t.close(kpr_table::Book);
       },
       {key::Enter, key::Esc, key::Enter}, "",
       "W obrotach miesiąca występują zapisy, w których data operacji;jest niezgodna z numerem bieżącego "
       "miesiąca.;W celu uzgodnienia dat wykonaj ponownie procedurę;zamknięcia miesiąca."},
      {"a book code missing from the register",
       [](MonthClose& t) {
         t.dated_line("17001", 3, 2024, 3, 2, 5);
         t.close(kpr_table::Book);
       },
       {key::Enter, key::Enter}, "", "W tabeli obrotów sumarycznych brak kolumny: 17001"},
      {"the register's difference refused",
       [](MonthClose& t) {
         table::Area& k = t.open(kpr_table::ColumnRegister);
         k.set_order(1);
         ASSERT_TRUE(k.seek(Value("10001"), false));
         k.put("WN03", Value::num(1230.26, 2));
         t.close(kpr_table::ColumnRegister);
       },
       {key::Enter, key::Right, key::Enter}, "",
       "Obroty miesięczne różnią się od obrotów sumarycznych:;w księdze:      1,230.25;sumaryczne:     "
       "1,230.26;Kontynuować zamknięcie przenosząc obroty, czy;przerwać proces ?"},
      {"a register debit without book lines kept",
       [](MonthClose& t) {
         t.register_row("08001", {{3, 10}});
         t.close(kpr_table::ColumnRegister);
       },
       {key::Enter, key::Right, key::Enter, key::Enter}, "",
       "W księdze występują kolumny, których brak w obrotach miesiąca.;Zamknięcie miesiąca zostaje przerwane."},
  };
  for (const Case& c : cases) {
    fs::remove_all(ledger_dir);
    fs::create_directories(purchases);
    fs::create_directories(sales);
    vars::set("MEMMM", Value("03"));
    three_months();
    c.prepare(*this);
    const auto before = numbered();
    boxes.clear();
    for (int k : c.keys) con->script_keys({k});
    KPRZAMM();
    EXPECT_EQ(con->script_left(), 0u) << c.what;
    if (c.box) EXPECT_TRUE(shown(cp::from_utf8(c.box))) << c.what << ": " << (boxes.empty() ? "" : cp::to_utf8(boxes.back()));
    EXPECT_EQ(saved_month(), "03") << c.what;
    EXPECT_EQ(vars::get("MEMMM").text(), "03") << c.what;
    EXPECT_EQ(numbered(), before) << c.what;
    EXPECT_FALSE(read_journal().has_value()) << c.what;
    if (std::string(c.what) == "a batch waiting")
      EXPECT_NE(con->shown_with("Niedokończone przetwarzanie paczek!"), "");
  }
}

}  // namespace
