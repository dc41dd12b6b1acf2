/*
 * Tests the month close KPRZAMM on a CloseFixture ledger driven by a scripted console. Each test
 * builds book and register data with the fixture helpers, queues the keys the close's boxes will
 * read, runs the close, and checks the numbered book lines, the saved month, the boxes shown and
 * that no posting journal is left. Cases that stop the close must leave month "03" and the
 * numbering untouched, while corrections and accepted differences must still reach "04". The lock
 * and concurrency tests use child processes (OtherWorkstation, fork and a pipe) as the other
 * workstations sharing the same files.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "ledger/menus.h"
#include "platform/text/codepage.h"
#include "tests/ledger/close_fixture.h"
#include "tests/ledger/other_workstation.h"
#include "tests/ledger/workstation_console.h"

using namespace kpr;

namespace {

namespace fs = std::filesystem;

// Adds no members: every helper used below (three_months, numbered, saved_month, boxes, con, …)
// comes from CloseFixture.
struct MonthClose : kpr::testing_support::CloseFixture {};

// numbered() after March closes on the three_months data, each line being code, document,
// operation date and the six-character LP field. The January and February lines keep 40 and 41,
// and the March lines take 42 to 47 in operation-date order. The 09001 line gets NIEKPR without
// using up a number, so the count goes on at 45 after it.
const std::vector<std::string> kNumberedMarch = {
    "10001 P/1 20240115     40", "10001 P/1 20240227     41", "10001 Z/1 20240304     42",
    "11001 Z/1 20240304     43", "07001 S/1 20240305     44", "09001 S/1 20240305 NIEKPR",
    "10001 Z/2 20240311     45", "07001 S/2 20240320     46", "07001 S/2 20240320     47"};

TEST_F(MonthClose, NumbersTheMonthInOperationDateOrderAndOpensTheNext) {
  three_months();
  // One Enter answers the close's question and one its closing message; script_left() of 0 then
  // shows the close read exactly these two keys.
  con->script_keys({key::Enter, key::Enter});
  KPRZAMM();
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_EQ(numbered(), kNumberedMarch);
  EXPECT_EQ(saved_month(), "04");
  EXPECT_EQ(boxes.back(), cp::from_utf8("Proces zamknięcia miesiąca przebiegł poprawnie.;Otwarto nowy miesiąc rachunkowy: 04"));
  // After a finished close no journal remains and both the book and the register areas are left
  // closed.
  EXPECT_FALSE(read_journal().has_value());
  EXPECT_FALSE(table::area(kpr_table::Book).used());
  EXPECT_FALSE(table::area(kpr_table::ColumnRegister).used());
}

// The close waits for no key while it checks and numbers the month: its
// box reaches the terminal, not only the screen the program draws on (a
// box cleared and written with no refresh shows as a cleared rectangle),
// and is gone by the closing message.
TEST_F(MonthClose, TheCheckAndTheNumberingShowOnTheTerminal) {
  three_months();
  // Keeps what reaches the terminal so terminal_with can find the progress boxes, which ask for no
  // key.
  con->keep_terminal = true;
  con->script_keys({key::Enter, key::Enter});
  KPRZAMM();
  ASSERT_EQ(saved_month(), "04");
  for (const char* text : {"Zamknięcie miesiąca 03 - sprawdzanie zapisów: ",
                           "Zamknięcie miesiąca 03 - numerowanie zapisów: "})
    EXPECT_NE(con->terminal_with(text), "") << text;
  // The screen holding the closing message; the find below proves the progress box was removed
  // before that message was drawn.
  const std::string last = con->shown_with("Otwarto nowy miesiąc rachunkowy: 04");
  ASSERT_NE(last, "");
  EXPECT_EQ(last.find("Zamknięcie miesiąca 03 -"), std::string::npos) << last;
}

// The numbering goes on from where a walk back from the end over the
// lines dated in the month or later and the unnumbered ones stops, then
// forward over earlier months' unnumbered lines, whatever the book holds:
// lines of the years before and after, empty dates, lines numbered or not.
TEST_F(MonthClose, TheNumberingGoesOnFromWhereAWalkBackFromTheEndStops) {
  // One generated book row: its expected LP, the dtos key for the date-order sort, the month of
  // its operation date, and its record number to return to.
  struct Line {
    std::string key, code, mm, lp;
    int date_month = 0;
    uint32_t recno = 0;
  };
  // Unnumbered means an LP that is blank after trimming, or exactly "NIEKPR".
  auto unnumbered = [](const std::string& lp) { return alltrim(lp).empty() || lp == "NIEKPR"; };
  // Two-digit month text, e.g. 3 gives "03" and 12 gives "12".
  auto two = [](int m) { return std::string(1, char('0' + m / 10)) + char('0' + m % 10); };
  open(kpr_table::Book);  // made when missing
  // The fixed seed makes all 60 rounds repeat identically, so a failing round number can be
  // reproduced.
  std::mt19937 rng(11);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  for (int round = 0; round < 60; ++round) {
    close(kpr_table::Book);
    ASSERT_TRUE(ARCHOPEN(kpr_table::Book, {}, "X"));
    table::Area& b = table::area(kpr_table::Book);
    b.zap();
    std::vector<Line> lines;
    // Between 0 and 39 lines, so an empty book is among the cases.
    const int count = pick(40);
    for (int i = 0; i < count; ++i) {
      Line l;
      l.code = std::vector<std::string>{"07001", "09001", "10001"}[size_t(pick(3))];
      l.mm = two(1 + pick(12));
      const int y = std::vector<int>{2023, 2024, 2024, 2024, 2025}[size_t(pick(5))];
      // About one line in 20 gets an empty date; years lean towards 2024, with some from 2023 and
      // 2025.
      const Date d = pick(20) == 0 ? Date{} : make_date(y, 1 + pick(12), 1 + pick(28));
      const int r = pick(10);
      // r 0-3 gives a blank LP, r 4 gives NIEKPR, and the rest get a number 1..500 padded on the
      // left to six characters.
      l.lp = r < 4 ? std::string(6, ' ') : r < 5 ? std::string("NIEKPR") : padl(std::to_string(1 + pick(500)), 6);
      ASSERT_TRUE(b.append_blank());
      b.put("KONTO", Value(l.code));
      b.put("MM", Value(l.mm));
      b.put("DATA_OP", Value(d));
      b.put("LP", Value(l.lp));
      l.key = dtos(d);
      l.date_month = split_date(d).m;
      l.recno = b.recno();
      lines.push_back(l);
    }
    b.commit();
    const int month = 1 + pick(12);
    // The walk over the lines in operation-date order.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& x, const Line& y) { return x.key < y.key; });
    const int n = int(lines.size());
    // Walks back from the last line, passing lines dated in the month or later and unnumbered
    // ones; the i > 0 bound stops at the first line, so i is -1 only for an empty book.
    int i = n - 1;
    while (i > 0 && (lines[size_t(i)].date_month >= month || unnumbered(lines[size_t(i)].lp))) --i;
    if (i < 0) i = 0;
    while (i < n && unnumbered(lines[size_t(i)].lp) && std::atoi(lines[size_t(i)].mm.c_str()) < month) ++i;
    long number = 0;
    // A numbered stop line seeds the counter and keeps its own LP; an unnumbered one is renumbered
    // itself, starting from 1.
    if (i < n && !unnumbered(lines[size_t(i)].lp)) number = std::atol(lines[size_t(i++)].lp.c_str());
    for (; i < n; ++i)
      lines[size_t(i)].lp = lines[size_t(i)].code != "09001" ? padl(std::to_string(++number), 6) : "NIEKPR";

    // The result is compared row by row through the saved record numbers, so the check does not
    // depend on the table's order.
    number_book_lines(two(month));
    for (const Line& l : lines) {
      b.go_to(l.recno);
      ASSERT_EQ(b.get("LP").text(), l.lp) << "round " << round << ", month " << month << ", line " << l.recno;
    }
    close(kpr_table::Book);
  }
}

TEST_F(MonthClose, TheFirstCloseOfAYearNumbersTheOpeningInventoryOne) {
  vars::set("MEMMM", Value("01"));
  month();
  dated_line("10001", 1, 2024, 1, 10, 30);
  dated_line("00000", 1, 2024, 1, 1, 8000, "", "W", "REM.POCZ.");
  register_row("00000", {{1, 8000}});
  close(kpr_table::ColumnRegister);
  // Sets the register debit of 10001 for January to 30 through order 1, so the register agrees
  // with the book line and the close does not stop on a difference.
  table::Area& k = open(kpr_table::ColumnRegister);
  k.set_order(1);
  ASSERT_TRUE(k.seek(Value("10001"), false));
  k.put("WN01", Value::num(30, 2));
  close(kpr_table::ColumnRegister);
  ASSERT_TRUE(KPRVARSAVE());
  con->script_keys({key::Enter, key::Enter});
  KPRZAMM();
  // The opening inventory, dated first, takes number 1 and the January line takes 2.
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
         // A line of the current month dated 28 February starts the date check; Esc in its form
         // ends the close with the date message.
         t.dated_line("10001", 3, 2024, 2, 28, 0);
         t.close(kpr_table::Book);
       },
       {key::Enter, key::Esc, key::Enter}, "",
       "W obrotach miesiąca występują zapisy, w których data operacji;jest niezgodna z numerem bieżącego "
       "miesiąca.;W celu uzgodnienia dat wykonaj ponownie procedurę;zamknięcia miesiąca."},
      {"a book code missing from the register",
       [](MonthClose& t) {
         // Column 17001 is in the book but has no register row.
         t.dated_line("17001", 3, 2024, 3, 2, 5);
         t.close(kpr_table::Book);
       },
       {key::Enter, key::Enter}, "", "W tabeli obrotów sumarycznych brak kolumny: 17001"},
      {"the register's difference refused",
       [](MonthClose& t) { t.set_debit("10001", "WN03", 1230.26); },
       {key::Enter, key::Right, key::Enter}, "",
       "Obroty miesięczne różnią się od obrotów sumarycznych:;w księdze:      1,230.25;sumaryczne:     "
       "1,230.26;Kontynuować zamknięcie przenosząc obroty, czy;przerwać proces ?"},
      {"a register debit without book lines kept",
       [](MonthClose& t) {
         // A register debit of 10 in March for 08001, with no book lines; Right selects the second
         // answer, which keeps it.
         t.register_row("08001", {{3, 10}});
         t.close(kpr_table::ColumnRegister);
       },
       {key::Enter, key::Right, key::Enter, key::Enter}, "",
       "W księdze występują kolumny, których brak w obrotach miesiąca.;Zamknięcie miesiąca zostaje przerwane."},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh data, so a case that changed the files cannot affect the next
    // one.
    fresh_three_months();
    c.prepare(*this);
    // Snapshot of the numbering, which a stopped close must leave unchanged.
    const auto before = numbered();
    boxes.clear();
    for (int k : c.keys) con->script_keys({k});
    KPRZAMM();
    EXPECT_EQ(con->script_left(), 0u) << c.what;
    // A null box skips the box check; the batch case is checked by its own texts further down.
    if (c.box) {
      EXPECT_TRUE(shown(cp::from_utf8(c.box))) << c.what;
    }
    EXPECT_EQ(saved_month(), "03") << c.what;
    EXPECT_EQ(vars::get("MEMMM").text(), "03") << c.what;
    EXPECT_EQ(numbered(), before) << c.what;
    EXPECT_FALSE(read_journal().has_value()) << c.what;
    if (std::string(c.what) == "a batch waiting") {
      const std::string box = con->shown_with("Niedokończone przetwarzanie paczek!");
      EXPECT_NE(box.find("Zakupy"), std::string::npos);
      // The batch named, and the way out.
      EXPECT_NE(box.find("Paczka ZAK03 (Zakupy) nie jest zapisana do księgi."), std::string::npos) << box;
      EXPECT_NE(box.find("Zapisz ją do księgi (Transakcje -> Zapis do księgi) albo"), std::string::npos) << box;
      EXPECT_NE(box.find("skasuj (Transakcje -> Kasowanie transakcji), potem zamknij miesiąc."), std::string::npos)
          << box;
    }
  }
}

}  // namespace

namespace {

TEST_F(MonthClose, CorrectionsBeforeTheNumberingAreKeptAndTheCloseGoesOn) {
  struct Case {
    const char* what;
    std::function<void(MonthClose&)> prepare;
    std::function<void(MonthClose&)> script;
    std::function<void(MonthClose&)> check;
  };
  const std::vector<Case> cases = {
      {"a date of February corrected",
       [](MonthClose& t) {
         // A line dated 28 February, document Z/9, in the March book.
         t.dated_line("10001", 3, 2024, 2, 28, 0, "", "W", "Z/9");
         t.close(kpr_table::Book);
       },
       [](MonthClose& t) {
         // A full date leaves the form: another year is refused.
         t.con->script_keys({key::Enter, key::Home});
         // A date of another year is refused with the "Data nieprawidłowa" box, after which the
         // form takes 20240301.
         t.con->script_text("20250301");
         t.con->script_keys({key::Enter, key::Home});
         t.con->script_text("20240301");
         t.con->script_keys({key::Enter});
       },
       [](MonthClose& t) {
         EXPECT_TRUE(t.shown(cp::from_utf8("Data nieprawidłowa!;Miesiąc daty musi pokrywać się z miesiącem bieżącym")));
         const auto n = t.numbered();
         // The corrected line, now dated 1 March, comes first among the March lines and takes 42.
         EXPECT_NE(std::find(n.begin(), n.end(), "10001 Z/9 20240301     42"), n.end());
         const std::string form = t.con->shown_with("Istniejąca data operacji: 2024.02.28");
         EXPECT_NE(form, "");
         EXPECT_NE(form.find("Kolumna: 10-001"), std::string::npos);
       }},
      {"the register's difference taken over",
       [](MonthClose& t) { t.set_debit("10001", "WN03", 1230.26); },
       [](MonthClose& t) { t.con->script_keys({key::Enter, key::Enter, key::Enter}); },
       [](MonthClose& t) { EXPECT_EQ(t.debit("10001"), 1230.25); }},
      {"a register debit without book lines removed",
       [](MonthClose& t) {
         // The same register debit without book lines; Enter agrees to remove it, so its debit
         // becomes 0.
         t.register_row("08001", {{3, 10}});
         t.close(kpr_table::ColumnRegister);
       },
       [](MonthClose& t) { t.con->script_keys({key::Enter, key::Enter, key::Enter}); },
       [](MonthClose& t) {
         EXPECT_TRUE(t.shown(cp::from_utf8(
             "W księdze występuje kolumna 08001 ,; której brak w obrotach miesięcznych.;Usunąć zapis w księdze ?")));
         EXPECT_EQ(t.debit("08001"), 0);
       }},
      {"a batch of the next month waiting",
       [](MonthClose& t) { t.batch(t.purchases_dir, {{"Z/4", "10001", 10, 2}}, Value("ZAK04"), Value("04"), 4); },
       [](MonthClose& t) { t.con->script_keys({key::Enter, key::Enter}); }, [](MonthClose&) {}},
  };
  for (const Case& c : cases) {
    fresh_three_months();
    c.prepare(*this);
    boxes.clear();
    c.script(*this);
    KPRZAMM();
    EXPECT_EQ(con->script_left(), 0u) << c.what;
    // Every correction case must still end with month 04 saved.
    EXPECT_EQ(saved_month(), "04") << c.what;
    c.check(*this);
  }
}

// A close while another workstation browses the book: the question names
// the book as the program names files. Given up, the close's own question
// whether to try again follows and the month stays open, the book as it
// was; "Ponowić dostęp" once the other has let go closes the month.
TEST_F(MonthClose, ABookHeldByAnotherWorkstationIsNotClosed) {
  three_months();
  const auto before = numbered();
  // The lock question as the console shows it, with the book named by its path under C:\KPR\.
  const std::string question(
      "UWAGA!;Zbiór chwilowo niedostępny;C:\\KPR\\KPRROCZ.DBF;jest w użyciu na innym stanowisku.;"
      "Można zaczekać, aż zostanie tam zamknięty,;i ponowić dostęp albo zrezygnować."_cp);
  // Runs in the child process and holds the book there with mode "" until the OtherWorkstation
  // object goes.
  auto browsing = [] { return ARCHOPEN(kpr_table::Book, {}, ""); };
  {
    kpr::testing_support::OtherWorkstation other(browsing);
    ASSERT_TRUE(other.held());
    // PRNTF is declared 0 only for this block; the second attempt declares it 1.
    PrivateScope no_wait;
    no_wait.declare("PRNTF", Value(0));
    // "Rezygnacja", then no new try.
    con->script_keys({key::Right, key::Enter, key::Right, key::Enter});
    KPRZAMM();
    EXPECT_EQ(con->script_left(), 0u);
    // Exactly the lock question and then the retry question, in this order.
    EXPECT_EQ(boxes, (std::vector<std::string>{question,
                                               cp::from_utf8("Niepoprawne otwarcie zbiorów danych!;;Ponowić próbę?")}));
  }
  // Checked after the block, once the other workstation has let go, so the files read are the ones
  // the refused close left.
  EXPECT_EQ(saved_month(), "03");
  EXPECT_EQ(numbered(), before);
  EXPECT_FALSE(read_journal().has_value());
  {
    kpr::testing_support::OtherWorkstation other(browsing);
    ASSERT_TRUE(other.held());
    // Releases the child the moment the lock question opens, so the Enter that answers it retries
    // against a free book.
    kpr::testing_support::ReleaseAtBox let_go(other, question);
    PrivateScope wait;
    wait.declare("PRNTF", Value(1));
    boxes.clear();
    con->script_pause(2);
    con->script_keys({key::Enter});              // "Ponowić dostęp"
    con->script_keys({key::Enter, key::Enter});  // the close's question and its end
    KPRZAMM();
    EXPECT_EQ(con->script_left(), 0u);
    // The lock question opened once, so the retry succeeded at its first attempt.
    EXPECT_EQ(let_go.boxes(), 1);
  }
  EXPECT_EQ(numbered(), kNumberedMarch);
  EXPECT_EQ(saved_month(), "04");
}

}  // namespace

namespace {

TEST_F(MonthClose, BatchesPostedByTwoWorkstationsAtOnceAreNumberedWithoutGaps) {
  closed_to_february();
  // Both children block on reading this pipe until the parent writes two bytes, one for each, so
  // their postings start together.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  auto workstation = [&](const std::string& dir) {
    pid_t pid = ::fork();
    if (pid == 0) {
      install_console(std::make_unique<kpr::testing_support::WorkstationConsole>());
      vars::set("PRNTF", Value(20));
      char c;
      // Exit code 3 means the start byte never came; 1 means the posting failed, and 4 means it
      // threw.
      if (::read(go[0], &c, 1) != 1) ::_exit(3);
      try {
        PUTDIRPACZ(Value(dir));
        // Declared in a private scope before KPRDOP, as the posting expects.
        PrivateScope names;
        names.declare("PACZ_NR");
        names.declare("PACZ_MCKS");
        ::_exit(KPRDOP() ? 0 : 1);
      } catch (...) {
        ::_exit(4);
      }
    }
    return pid;
  };
  pid_t a = workstation(purchases_dir), b = workstation(sales_dir);
  ::close(go[0]);
  ASSERT_EQ(::write(go[1], "xx", 2), 2);
  ::close(go[1]);
  int sa = 0, sb = 0;
  ::waitpid(a, &sa, 0);
  ::waitpid(b, &sb, 0);
  // Both postings must have succeeded before the close is tried.
  ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
  ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
  ASSERT_TRUE(KPRVARSAVE());
  con->script_keys({key::Enter, key::Enter});
  KPRZAMM();
  std::vector<std::string> numbers;
  // The last six characters of each line are its LP field.
  for (const std::string& line : numbered()) numbers.push_back(line.substr(line.size() - 6));
  // The same numbers as kNumberedMarch: no gap and no duplicate, whichever workstation posted
  // first.
  EXPECT_EQ(numbers, (std::vector<std::string>{"    40", "    41", "    42", "    43", "    44", "NIEKPR", "    45",
                                               "    46", "    47"}));
  EXPECT_EQ(saved_month(), "04");
}

}  // namespace

namespace {

TEST_F(MonthClose, ABookTheCallerHadOpenIsOpenAgainAndSharedAfterwards) {
  three_months();
  // The caller's own open book, held while the close runs.
  ASSERT_TRUE(ARCHOPEN(kpr_table::Book, {}, ""));
  con->script_keys({key::Enter, key::Enter});
  KPRZAMM();
  EXPECT_EQ(saved_month(), "04");
  // After the close the book is open again, and not exclusively.
  ASSERT_TRUE(table::area(kpr_table::Book).used());
  EXPECT_FALSE(table::area(kpr_table::Book).exclusive());
  // Closed before numbered() reads the book.
  close(kpr_table::Book);
  EXPECT_EQ(numbered(), kNumberedMarch);
}

}  // namespace

namespace {

TEST_F(MonthClose, ThePeriodicOperationsMenuRunsTheCloses) {
  three_months();
  LedgerMenu m = build_menu("OKRESOWE");
  int ran = 0;
  // Only an item with help PC_KON_MC and an action is run; ran must then be 1, so the menu holds
  // exactly one such item.
  for (auto& item : m.items)
    if (item.help == "PC_KON_MC" && item.action) {
      con->script_keys({key::Right, key::Enter, key::Enter});  // "Rezygnacja"
      MenuCall call{false, item.text, 2};
      item.action(call);
      ++ran;
    }
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_EQ(boxes.back(), cp::from_utf8("Przerwanie procedury zamnięcia miesiąca."));
}

}  // namespace
