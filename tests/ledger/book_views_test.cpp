#include "ledger/book/book_views.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/cp852.h"
#include "platform/core/number_format.h"
#include "platform/core/settings.h"
#include "registers/customers_table.h"
#include "tests/ledger/customers_fixture.h"
#include "ui/lists/browse.h"
#include "ui/forms/get.h"
#include "ui/registers/search_dialog.h"
#include "platform/core/text_functions.h"
#include "tests/ledger/register_screens.h"
#include "tests/ledger/other_workstation.h"
#include "tests/ledger/sums_fixture.h"

using namespace kpr;
using ::testing::HasSubstr;
using kpr::testing::dump_row;

namespace {

struct BookViews : kpr::testing_support::SumsFixture {
  void SetUp() override {
    SumsFixture::SetUp();
    kpr::testing_support::start_register_screens();
    register_book_view_functions();
    register_search_dialog_functions();
    register_browse_functions();
    // The search dialog's result index goes into the current directory.
    cwd = std::filesystem::current_path();
    std::filesystem::current_path(ledger_dir);
    fixture_s();
    table::Area& d = open(kpr_table::ColumnDefinitions);
    for (const char* code : {"07", "10"}) {
      d.append_blank();
      d.put("KONTO", Value(code));
      d.put("NAZWA", Value(std::string(code) == "07" ? "Sprzedaz" : "Zakup"));
      d.put("STRUKT", Value("##-###"));
    }
    d.commit();
    table::close_all();
  }
  void TearDown() override {
    std::filesystem::current_path(cwd);
    kpr::testing_support::end_register_screens();
    SumsFixture::TearDown();
  }
  std::filesystem::path cwd;

  void line(const std::string& code, int month, double value, const char* document, int op_month, int op_day,
            int document_day = 0) {
    table::Area& a = open(kpr_table::Book);
    ASSERT_TRUE(a.append_blank());
    a.put("KONTO", Value(code));
    a.put("MM", Value(std::string(month < 10 ? "0" : "") + std::to_string(month)));
    a.put("WARTOSC", Value(value));
    a.put("NRDOW", Value(document));
    a.put("NAZWA", Value(std::string(document) + "-K"));
    a.put("DATA_OP", Value(make_date(2024, op_month, op_day)));
    if (document_day) a.put("DATA_DOW", Value(make_date(2024, op_month, document_day)));
    a.commit();
    close(kpr_table::Book);
  }

  // The row of the first dump showing the text, "" when none does.
  std::string row_with(std::string_view text, int row) const {
    for (const std::string& s : con->shown)
      if (s.find(text) != std::string::npos) return dump_row(s, row);
    return {};
  }
};

// The n characters after the label in a row of a dump.
std::string after(const std::string& row, const std::string& label, size_t n) {
  const size_t at = row.find(label);
  return at == std::string::npos ? std::string() : row.substr(at + label.size(), n);
}

// The month, the first list row and the totals row of every screen the
// view waited on, and the status line.
struct MonthScreen {
  std::string month, first, totals, status;
};

TEST_F(BookViews, MonthByMonthShowsTheMonthTotalsAndStaysWithinTheYearSoFar) {
  line("07001", 3, 3000, "PK1", 3, 10);
  line("07001", 4, 10000, "PK2", 4, 12);
  vars::set("PRNPRZER", Value(1));
  // Each warning's pause takes the key after it.
  con->script_keys({'P', 'P', 'P', 'P', ' ', 'N', 'N', 'N', 'N', ' ', key::Esc});
  EWID_OBR("T", false);
  std::vector<MonthScreen> shown;
  for (const std::string& s : con->shown)
    shown.push_back({after(dump_row(s, 4), std::string("Miesiąc: "), 2), dump_row(s, 9), dump_row(s, 20), dump_row(s, 24)});
  ASSERT_EQ(shown.size(), 11u);
  const char* months[] = {"04", "03", "02", "01", "01", "01", "02", "03", "04", "04", "04"};
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].month, months[i]) << i;
  EXPECT_EQ(shown[0].totals, std::string("│Przychody:   12,000.00      Koszty:    4,000.00      Dochód:    8,300.00      │"));
  EXPECT_EQ(shown[1].totals, std::string("│Przychody:    3,000.00      Koszty:    2,000.00      Dochód:   -6,500.00      │"));
  EXPECT_THAT(shown[0].first, HasSubstr("07001     10,000.00"));
  EXPECT_THAT(shown[1].first, HasSubstr("00000      7,500.00"));
  EXPECT_EQ(rtrim(shown[2].first), std::string("│") + std::string(78, ' ') + std::string("│"))
      << "a month without lines shows none";
  EXPECT_THAT(shown[4].status, HasSubstr(std::string("Początek zakresu")));
  EXPECT_THAT(shown[9].status, HasSubstr("Koniec zakresu"));
  EXPECT_THAT(con->shown[0], ::testing::Not(HasSubstr("Dopisz")));
  EXPECT_THAT(con->shown[0], ::testing::Not(HasSubstr(std::string("Różne"))));
  EXPECT_FALSE(table::area(kpr_table::Book).used());
}

}  // namespace

namespace {

// View K: the header row's two-digit column with its definition's name and
// the debits of all its codes to the viewed month; the book part holds
// every line of the column.
TEST_F(BookViews, ByBookColumnStepsOverWholeColumnsAndStopsAtTheEnd) {
  register_row("07002", {{4, 1000}});
  table::close_all();
  line("07001", 3, 3000, "PK1", 3, 10);
  line("07001", 4, 10000, "PK2", 4, 12);
  line("07002", 4, 500, "PK3", 4, 13);
  vars::set("PRNPRZER", Value(1));
  // 00 07 08 09 10 13 14 16, then past the end; back to 14; to the start.
  con->script_keys({'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', ' ', 'P', key::Esc});
  EWID_OBR("K", false);
  ASSERT_EQ(con->shown.size(), 11u);
  const char* columns[] = {"00", "07", "08", "09", "10", "13", "14", "16", "16", "16", "14"};
  for (size_t i = 0; i < con->shown.size(); ++i) EXPECT_EQ(dump_row(con->shown[i], 6).substr(4, 2), columns[i]) << i;
  EXPECT_THAT(dump_row(con->shown[1], 6), HasSubstr("07      Sprzedaz"));
  EXPECT_THAT(dump_row(con->shown[1], 6), HasSubstr("23,000.00"));
  EXPECT_THAT(dump_row(con->shown[1], 10), HasSubstr("PK1"));
  EXPECT_THAT(dump_row(con->shown[1], 12), HasSubstr("PK3"));
  EXPECT_THAT(dump_row(con->shown[1], 20), HasSubstr("Analityka: 07001"));
  EXPECT_THAT(dump_row(con->shown[8], 24), HasSubstr("Koniec zbioru"));
}

// A column without lines clears the whole date of the line shown before
// it, four-digit year and all.
TEST_F(BookViews, AColumnWithoutLinesKeepsNothingOfTheDateBefore) {
  settings().date_format = "yyyy.mm.dd";
  line("07001", 4, 10000, "PK2", 4, 12, 30);
  // 00, 07 (the line), 08 (none).
  con->script_keys({'N', 'N', key::Esc});
  EWID_OBR("K", false);
  settings().date_format = "yy.mm.dd";
  ASSERT_EQ(con->shown.size(), 3u);
  EXPECT_EQ(after(dump_row(con->shown[1], 20), "Data PK:", 15), "     2024.04.30");
  EXPECT_EQ(after(dump_row(con->shown[2], 20), "Data PK:", 15), std::string(15, ' '));
}

TEST_F(BookViews, ByBookColumnARestrictionEndsTheColumnSteps) {
  vars::set("PRNPRZER", Value(1));
  // "Różne" / "Grupa" with "0": 00 07 08 09, then the edge; the arrow
  // keys in the header part step whole columns too.
  con->script_keys({'R', key::Enter, 25, '0', key::Enter, 'N', 'N', 'N', 'N', ' ', key::F2, key::Up, key::Esc});
  EWID_OBR("K", false);
  const std::string restricted = con->shown_with("Podaj początek kolumny");
  ASSERT_FALSE(restricted.empty());
  std::vector<std::string> columns;
  // The columns shown one after the other (a screen kept is counted once).
  for (const std::string& d : con->shown)
    if (columns.empty() || columns.back() != dump_row(d, 6).substr(4, 2)) columns.push_back(dump_row(d, 6).substr(4, 2));
  EXPECT_EQ(columns, (std::vector<std::string>{"00", "07", "08", "09", "08"}));
  bool edge = false;
  for (const std::string& d : con->shown) edge = edge || dump_row(d, 24).find("Koniec zakresu") != std::string::npos;
  EXPECT_TRUE(edge);
}

TEST_F(BookViews, ByBookColumnASearchKeepsTheWholeColumn) {
  register_row("07002", {{4, 1000}});
  table::close_all();
  line("07001", 4, 10000, "PK2", 4, 12, 1);
  line("07002", 4, 500, "PK9", 4, 1, 2);
  con->script_keys({'S'});
  con->script_text("07002");
  con->script_keys({key::PgDn, key::Esc});
  EWID_OBR("K", false);
  const std::string& found = con->shown.back();
  EXPECT_THAT(dump_row(found, 6), HasSubstr("07      Sprzedaz"));
  EXPECT_THAT(dump_row(found, 10), HasSubstr("PK2"));
  EXPECT_THAT(dump_row(found, 11), HasSubstr("PK9"));
}

TEST_F(BookViews, ByBookColumnAChangeOfOrderKeepsTheWholeColumn) {
  register_row("07002", {{4, 1000}});
  table::close_all();
  line("07002", 4, 500, "PK9", 4, 1, 1);
  line("07001", 4, 10000, "PK2", 4, 12, 1);
  line("07001", 4, 200, "PK3", 4, 2, 20);
  // To 07, into the book part, "Różne" / "Porządek" / "Data operacji".
  con->script_keys({'N', key::F2, 'R', key::Down, key::Enter, key::Down, key::Enter, key::Esc});
  EWID_OBR("K", false);
  EXPECT_THAT(dump_row(con->shown[1], 10), HasSubstr("PK2")) << "by document date first";
  const std::string& last = con->shown.back();
  EXPECT_THAT(dump_row(last, 10), HasSubstr("PK3"));
  EXPECT_THAT(dump_row(last, 11), HasSubstr("PK2"));
  EXPECT_THAT(dump_row(last, 12), HasSubstr("PK9"));
  EXPECT_THAT(dump_row(last, 6), HasSubstr("07      Sprzedaz"));
}

TEST_F(BookViews, ByCodeTheHeaderShowsTheBalanceToTheViewedMonth) {
  {
    table::Area& k = open(kpr_table::ColumnRegister);
    k.set_order(1);
    ASSERT_TRUE(k.seek(Value("07001"), false));
    k.put("BOWN", Value(100));
    k.put("BOMA", Value(30));
    k.put("MA02", Value(500));
    k.commit();
    table::close_all();
  }
  line("07001", 3, 3000, "PK1", 3, 20, 1);
  line("07001", 3, 2000, "PK0", 3, 5, 25);
  // To 07001, into the book part; "Data operacji", then "Data dowodu" again.
  con->script_keys({'N', key::F2, 'R', key::Down, key::Enter, key::Down, key::Enter});
  con->script_keys({'R', key::Down, key::Enter, key::Up, key::Enter, key::Esc});
  EWID_OBR("R", false);
  // 100 - 30 + 22,000 - 500.
  EXPECT_THAT(dump_row(con->shown[1], 6), HasSubstr("21,570.00"));
  EXPECT_THAT(dump_row(con->shown[1], 6), HasSubstr("07-001"));
  EXPECT_THAT(dump_row(con->shown[1], 10), HasSubstr("PK1")) << "by document date";
  std::vector<std::string> firsts;
  for (const std::string& d : con->shown) firsts.push_back(dump_row(d, 10).substr(5, 3));
  EXPECT_EQ(firsts.back(), "PK1");
  EXPECT_NE(std::find(firsts.begin(), firsts.end(), "PK0"), firsts.end()) << "by operation date in between";
}

TEST_F(BookViews, ByCodeAndMonthChangesTheViewedMonthFromTheBookPartOnly) {
  line("07001", 3, 3000, "PK1", 3, 10);
  line("07001", 4, 10000, "PK2", 4, 12);
  // Ctrl+F8 in the header part does nothing; in the book part March.
  con->script_keys({'N', -27, key::F2, -27, key::Up, key::Enter, key::Esc});
  // Hot keys are bound while the view runs as a register of the dispatcher.
  EWGRADD(-7, Value::block([](std::span<Value>) -> Value {
            EWID_OBR("M", false);
            return {};
          }),
          Value("KPR według miesięcy - analityka"));
  EWGRDO(Value(-7));
  const std::string& april = con->shown[1];
  EXPECT_THAT(dump_row(april, 10), HasSubstr("PK2"));
  EXPECT_THAT(dump_row(april, 20), HasSubstr("Obroty mies.:    10,000.00"));
  const std::string& march = con->shown.back();
  EXPECT_THAT(dump_row(march, 10), HasSubstr("PK1"));
  EXPECT_THAT(dump_row(march, 11), ::testing::Not(HasSubstr("PK2")));
  EXPECT_THAT(dump_row(march, 20), HasSubstr("Obroty mies.:     3,000.00"));
}

TEST_F(BookViews, TheCurrentMonthViewOffersEditingOnlyFromRightsLevelOne) {
  struct Case {
    bool level_one;
    std::vector<std::string> offered, withheld;
  };
  const std::vector<Case> cases = {
      {false, {"Szukaj", "Następny", "Poprzedni", "Wydrukuj"}, {"Dopisz", "Aktualizuj", "Kasuj", "Różne"}},
      {true, {"Szukaj", "Dopisz", "Aktualizuj", "Kasuj", "Wydrukuj"}, {"Następny", "Poprzedni", "Różne"}},
  };
  for (const Case& c : cases) {
    functions::add("USER_RIGHT", [&c](std::span<Value> a) {
      return Value(c.level_one || (!a.empty() && a[0].is_number() && a[0].number() > 1));
    });
    con->shown.clear();
    con->script_keys({key::Esc});
    EWID_OBR("T", true);
    ASSERT_FALSE(con->shown.empty());
    const std::string bar = dump_row(con->shown[0], 2);
    for (const std::string& item : c.offered) EXPECT_THAT(bar, HasSubstr(item)) << c.level_one;
    for (const std::string& item : c.withheld) EXPECT_THAT(bar, ::testing::Not(HasSubstr(item))) << c.level_one;
  }
}

TEST_F(BookViews, MonthByMonthFindsACodeWithinTheMonthShown) {
  line("07001", 4, 10000, "PK2", 4, 12);
  line("08001", 3, 2000, "PK4", 3, 1);
  line("08001", 4, 2000, "PK5", 4, 20);
  con->script_keys({'S'});
  con->script_text("08001");
  con->script_keys({key::PgDn, key::Esc});
  EWID_OBR("T", false);
  EXPECT_THAT(dump_row(con->shown.back(), 21), HasSubstr("PK5-K"));
}

TEST_F(BookViews, PrintingRunsTheBookPrintoutOfTheView) {
  struct Case {
    const char* mode;
    std::string called;
  };
  const std::vector<Case> cases = {{"T", "DRUKROCZ1"}, {"R", "DRUKOBR1 OR"}, {"M", "DRUKOBR1 OM"}, {"K", "DRUKOBR1 OR"}};
  // Without the book printouts the command says so.
  con->script_keys({'W', key::Enter, key::Esc});
  EWID_OBR("T", false);
  EXPECT_TRUE(shown(std::string("Wydrukuj;Ta funkcja nie jest jeszcze dostępna."_cp)));
  // The printouts are found by name (they stay registered for the process).
  std::string called;
  for (const char* name : {"DRUKROCZ1", "DRUKOBR1"})
    functions::add(name, [&called, name](std::span<Value> a) -> Value {
      called = name;
      if (!a.empty() && a[0].is_text()) called += " " + a[0].text();
      return {};
    });
  for (const Case& c : cases) {
    called.clear();
    con->script_keys({'W', key::Esc});
    EWID_OBR(c.mode, false);
    EXPECT_EQ(called, c.called) << c.mode;
  }
}


}  // namespace

namespace {

// The current month's view with a customers table holding KOWALSKI.
struct BookEditing : BookViews {
  void SetUp() override {
    BookViews::SetUp();
    register_customers_table_functions();
    functions::add("SETDRVRPATH", [](std::span<Value> a) -> Value {
      const std::string group = arg(a, 1).text();
      return Value(group == "15_KPR" ? "C:\\KPR\\" : group == "04_BA0" ? "C:\\KL\\" : "");
    });
    vars::set("MEMDEKR0", Value(false));
    vars::set("MEMPOWT", Value(false));
    kpr::testing_support::one_customer_table(root, "KOWALSKI");
  }

  // Every book line of a month: code, value, document, customer.
  std::vector<std::string> month_lines(const char* month) {
    std::vector<std::string> out;
    table::Area& b = open(kpr_table::Book);
    for (b.go_top(); !b.eof(); b.skip(1))
      if (b.get("MM").text() == month && !b.deleted())
        out.push_back(std::string(rtrim(b.get("KONTO").text())) + " " + str(b.get("WARTOSC").number(), 10, 2) + " " +
                      std::string(rtrim(b.get("NRDOW").text())) + " " + std::string(rtrim(b.get("NAZWA").text())));
    close(kpr_table::Book);
    return out;
  }
};

// Types a line into the form: code, amount, customer and date; the
// document, description and remarks are left as they are.
void type_line(kpr::testing::ProbeConsole& con, const char* code, const char* amount, const char* customer,
               const char* date) {
  con.script_text(code);
  con.script_text(amount);
  con.script_keys({key::Enter});
  con.script_text(customer);
  con.script_keys({key::Enter});
  con.script_text(date);
}

TEST_F(BookEditing, ANewLineOfTheProcessingMonthIsWrittenWithItsDatesAndTheRegisterStays) {
  con->script_keys({'D'});
  type_line(*con, "07001", "100", "KOWALSKI", "240415");
  con->script_keys({key::Enter, key::Enter, key::Enter, key::Esc, key::Esc});
  EWID_OBR("T", true);
  EXPECT_EQ(month_lines("04"), (std::vector<std::string>{"07001     100.00 EDYCJA KOWALSKI"}));
  table::Area& b = open(kpr_table::Book);
  b.go_bottom();
  const Date day = make_date(2024, 4, 15);
  EXPECT_EQ(b.get("MM").text(), "04");
  for (const char* name : {"DATA_K", "DATA_DOW", "DATA_OP"}) EXPECT_EQ(b.get(name).date(), day) << name;
  for (const char* name : {"DZIENNIK", "STR"}) EXPECT_EQ(rtrim(b.get(name).text()), "") << name;
  EXPECT_EQ(b.get("LP").number(), 0);
  close(kpr_table::Book);
  table::Area& k = open(kpr_table::ColumnRegister);
  k.set_order(1);
  ASSERT_TRUE(k.seek(Value("07001"), false));
  EXPECT_EQ(k.get("WN04").number(), 10000) << "the month close reconciles the register";
  // The new line is shown in the list.
  EXPECT_THAT(dump_row(con->shown.back(), 9), HasSubstr("07001        100.00"));
}

// The view was opened before another workstation closed the month: a new
// line or a change is not written into the closed month, the session
// follows the other workstation.
// The view was opened before another workstation closed the month: a new
// line or a change is not written into the closed month, the session
// follows the other workstation (a new line is then offered in its month).
TEST_F(BookEditing, NoLineIsWrittenIntoAMonthClosedOnAnotherWorkstation) {
  line("07001", 4, 10000, "PK2", 4, 12, 3);
  const std::string changed_elsewhere(
      "Miesiąc księgowy został zmieniony na innym stanowisku.;Parametry przetwarzania odczytano ponownie."_cp);
  struct Case {
    int key;
    std::vector<int> keys;
    std::vector<std::string> boxes;
  };
  for (const Case& c : {Case{'D', {key::Enter, key::Esc, key::Esc}, {changed_elsewhere, "DOPISYWANIE POZYCJI:"}},
                        Case{'A', {key::Enter, key::Esc}, {changed_elsewhere}}}) {
    vars::set("MEMMM", Value("04"));
    ASSERT_TRUE(KPRVARSAVE());
    boxes.clear();
    con->script_keys({c.key});
    for (int k : c.keys) con->script_keys({k});
    // The other workstation closes April before this one opens its view.
    ASSERT_TRUE(kpr::testing_support::run_on_other_workstation([] {
      vars::set("MEMMM", Value("05"));
      return KPRVARSAVE();
    }));
    EWID_OBR("T", true);
    EXPECT_EQ(con->script_left(), 0u) << char(c.key);
    EXPECT_EQ(boxes, c.boxes) << char(c.key);
    EXPECT_EQ(month_lines("04"), (std::vector<std::string>{"07001   10000.00 PK2 PK2-K"})) << char(c.key);
    EXPECT_EQ(text_var("MEMMM"), "05") << char(c.key);
  }
}

TEST_F(BookEditing, AChangedLineKeepsItsDocumentAndMonth) {
  line("07001", 4, 10000, "PK2", 4, 12, 3);
  // "Aktualizuj": the code kept, the value changed, the rest confirmed.
  con->script_keys({'A', key::Enter});
  con->script_text("250");
  con->script_keys({key::Enter, 25});  // the customer PK2-K is not in the table: cleared
  con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter, key::Enter, key::Esc});
  EWID_OBR("T", true);
  EXPECT_EQ(month_lines("04"), (std::vector<std::string>{"07001     250.00 PK2 "}));
  table::Area& b = open(kpr_table::Book);
  b.go_bottom();
  EXPECT_EQ(b.get("DATA_DOW").date(), make_date(2024, 4, 3)) << "a changed line keeps its document date";
  EXPECT_EQ(b.get("DATA_K").date(), today());
  EXPECT_EQ(b.reccount(), 3u);
  close(kpr_table::Book);
}

TEST_F(BookEditing, ALineOfTheMonthIsDeletedAfterTheQuestion) {
  line("07001", 4, 10000, "PK2", 4, 12, 3);
  line("08001", 4, 2000, "PK5", 4, 20, 3);
  con->script_keys({'K', key::Enter, key::Esc});
  EWID_OBR("T", true);
  EXPECT_EQ(month_lines("04"), (std::vector<std::string>{"08001    2000.00 PK5 PK5-K"}));
}

TEST_F(BookEditing, TheLineFormRefusesWrongValuesAndKeepsTheField) {
  struct Case {
    const char* what;
    const char* amount;
    const char* customer;
    const char* date;
    std::vector<int> then;  // after the message box is closed
    std::string message;
    std::vector<std::string> written;
  };
  const std::string wrong_date(
      "Data nieprawidłowa!;Miesiąc daty musi pokrywać się z miesiącem bieżącym"_cp);
  const std::vector<Case> cases = {
      {"another month", "100", "KOWALSKI", "240331", {key::Esc}, wrong_date, {}},
      {"an empty date", "100", "KOWALSKI", "", {key::Esc},
       std::string("Data musi być wypełniona! - Klawisz TAB - podpowiedź."_cp), {}},
      {"a zero value", "0", "", "", {key::Esc}, std::string("Wartość musi być różna od zera."_cp), {}},
      // "Rezygnacja" leaves the cursor on the customer, typed again.
      {"an unknown customer", "100", "NOWAK", "", {25, 'K', 'O', 'W', 'A', 'L', 'S', 'K', 'I', key::Enter, '2', '4', '0', '4', '1', '5', key::Enter, key::Enter, key::Enter, key::Esc},
       std::string("W Kartotece Klientów brak Klienta NOWAK"_cp), {"07001     100.00 EDYCJA KOWALSKI"}},
  };
  for (const Case& c : cases) {
    boxes.clear();
    con->shown.clear();
    con->script_keys({'D'});
    if (std::string(c.amount) == "0") {
      con->script_text("07001");
      con->script_text("0");
      con->script_keys({key::Enter, key::Enter});  // the box closed
    } else if (std::string(c.customer) == "NOWAK") {
      con->script_text("07001");
      con->script_text(c.amount);
      con->script_keys({key::Enter});
      con->script_text("NOWAK");
      con->script_keys({key::Enter, key::Right, key::Enter});
    } else {
      type_line(*con, "07001", c.amount, c.customer, c.date);
      // A full date leaves the field by itself; the proposed one is cleared.
      if (!*c.date) con->script_keys({25, key::Enter});
      con->script_keys({key::Enter});  // the box closed
    }
    for (int k : c.then) con->script_keys({k});
    con->script_keys({key::Esc});
    EWID_OBR("T", true);
    EXPECT_TRUE(shown(c.message)) << c.what;
    EXPECT_EQ(month_lines("04"), c.written) << c.what;
  }
}

}  // namespace
