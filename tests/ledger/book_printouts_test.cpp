// The book and posting-order prints: the annual statement, the turnovers
// by column, the posting-order registers of the book and of a batch, the
// posting orders by date and by number, each printed into a print file and
// read back line by line; the menu entries and the book view through the
// output menu's screen preview.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "data/table_access.h"
#include "data/table_helpers.h"
#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "framework/users/users.h"
#include "ledger/archive_years.h"
#include "ledger/book/book_print_support.h"
#include "ledger/book/book_printouts.h"
#include "ledger/batches/batch_editor.h"
#include "ledger/book/book_views.h"
#include "ledger/columns/column_printouts.h"
#include "ledger/ledger_tables.h"
#include "ledger/book/posting_order_printouts.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/functions.h"
#include "platform/text/codepage.h"
#include "platform/text/files.h"
#include "platform/text/paths.h"
#include "tests/file_bytes.h"
#include "print/printers/printer_config.h"
#include "registers/customers_table.h"
#include "tests/ledger/other_workstation.h"
#include "tests/ledger/print_file_lines.h"
#include "tests/ledger/user_rows.h"
#include "tests/ledger/register_screens.h"
#include "tests/registers/registers_fixture.h"
#include "tests/write_counter.h"

using namespace kpr;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string u8(std::string_view cp852) { return cp::to_utf8(std::string(cp852)); }

// A print run for its print file: the keys its dialogs get, and the run.
struct RecordedPrint {
  const char* name;
  std::function<void()> keys;
  std::function<void()> run;
};

struct BookPrintouts : kpr::testing_support::RegistersFixture {
  void SetUp() override {
    group_dirs["15_KPR"] = "C:\\KPR\\";
    RegistersFixture::SetUp();
    kpr::testing_support::start_register_screens();
    cwd = std::filesystem::current_path();
    std::filesystem::current_path(ledger_dir);
    vars::set("MEMMC", Value("202401"));
    vars::set("MEMMM", Value("04"));
    vars::set("MEMWAR", Value("9,999,999.99"));
    vars::set("MEMDLK", Value(5));
    vars::set("MEMCHNGBK", Value(""));
    PRNCONFGET(prn::AutoFeed, Value(true));
    PRNCONFGET(prn::ThroughDevice, Value(false));
    kpr::testing_support::add_users({{" 1", "OLA"}, {" 5", "ANNA"}, {"12", "JAN"}});
    for (int id : {kpr_table::Book, kpr_table::ColumnRegister, kpr_table::ColumnDefinitions}) {
      ASSERT_TRUE(ARCHOPEN(id, {}, "APE"));
      VANTCLOSE(Value(id));
    }
  }
  void TearDown() override {
    table::close_all();
    std::filesystem::current_path(cwd);
    kpr::testing_support::end_register_screens();
    RegistersFixture::TearDown();
  }

  void book_line(const std::string& code, int month, double value, const std::string& order, const std::string& user,
                 int position, const std::string& lp = "") {
    ASSERT_TRUE(ARCHOPEN(kpr_table::Book, {}, "P"));
    table::Area& a = table::area(kpr_table::Book);
    ASSERT_TRUE(a.append_blank());
    a.put("KONTO", Value(code));
    a.put("MM", Value(STRMCFIN(month)));
    a.put("WARTOSC", Value(value));
    a.put("NRDOW", Value(order));
    a.put("NR_UZYTK", Value(user));
    a.put("NR_POZ", Value(double(position)));
    a.put("LP", Value(lp));
    a.put("FAKTURA", Value("FV/" + code + "/" + STRMCFIN(month)));
    a.put("DATA_OP", Value(make_date(2024, month, 10)));
    a.put("DATA_DOW", Value(make_date(2024, month, 15)));
    a.commit();
    VANTCLOSE(Value(kpr_table::Book));
  }
  void register_row(const std::string& code, const std::string& name) {
    ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnRegister, {}, "P"));
    table::Area& a = table::area(kpr_table::ColumnRegister);
    ASSERT_TRUE(a.append_blank());
    a.put("KONTO", Value(code));
    a.put("NAZWA", Value(name));
    a.commit();
    VANTCLOSE(Value(kpr_table::ColumnRegister));
  }

  // The book of the register-sums fixture: one line for each month
  // turnover, revenue and inventory in PK1 (user " 5"), the rest in PK2
  // (user "12"), and one line of user " 1" in PK3. Lines carry their month
  // as LP.
  void fixture_s_book() {
    const std::vector<std::pair<std::string, std::vector<std::pair<int, double>>>> rows = {
        {"00000", {{1, 6000}, {3, 7500}}},
        {"07001", {{1, 5000}, {2, 4000}, {3, 3000}, {4, 10000}}},
        {"08001", {{4, 2000}}},
        {"09001", {{2, 100}, {4, 250}}},
        {"10001", {{1, 1000}, {3, 2000}, {4, 3000}}},
        {"13001", {{4, 300}}},
        {"14001", {{2, 500}, {4, 700}}},
        {"16001", {{4, 50}}}};
    int position = 0;
    for (const auto& [code, months] : rows) {
      register_row(code, "Kolumna " + code);
      const bool first = code < "10";
      for (auto [m, v] : months) book_line(code, m, v, first ? "PK1" : "PK2", first ? " 5" : "12", ++position, "L" + STRMCFIN(m));
    }
    book_line("09001", 1, 1, "PK3", " 1", ++position, "L01");
  }

  // Runs the print into the print file OUT.PRN; its lines, trimmed.
  std::vector<std::string> print(const std::function<void()>& run) {
    std::filesystem::remove(ledger_dir / "OUT.PRN");
    EXPECT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
    run();
    close_print_channel();
    restore_print_destination({});
    std::vector<std::string> lines = kpr::testing_support::print_file_lines(ledger_dir / "OUT.PRN");
    for (std::string& l : lines) l = std::string(rtrim(l));
    std::filesystem::remove(ledger_dir / "OUT.PRN");
    return lines;
  }
  void open_book() {
    ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnRegister));
    ASSERT_TRUE(ARCHOPEN(kpr_table::Book, Value("OBR")));
  }
  // The keys of the month choice: each month's place from the top.
  void choose_months(std::initializer_list<int> months) {
    int at = 1;
    for (int m : months) {
      for (; at < m; ++at) con->script_keys({key::Down});
      con->script_keys({key::Space});
    }
    con->script_keys({key::Enter});
  }

  static bool has(const std::vector<std::string>& lines, std::string_view text) {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  static long find(const std::vector<std::string>& lines, const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : long(it - lines.begin());
  }
  static std::string amount(const std::string& label, const std::string& value, size_t width = 26) {
    return cp::to_utf8(padr(cp::from_utf8(label), long(width)) + padl(value, 12));
  }

  void expect_recorded(const char* file, const std::vector<RecordedPrint>& cases);

  std::filesystem::path cwd;
};

// --- The lists of months and users ------------------------------------------------

TEST(BookPrintLists, MonthsAndUsersAreWholeItems) {
  struct Case {
    std::string item, list;
    bool month, user;
  };
  const std::vector<Case> cases = {
      {"11", "0110", false, false}, {"01", "0110", true, false}, {"10", "01 10", true, true},
      {"11", "01 10", false, false}, {" 1", " 5 12", false, false}, {"12", " 5 12", true, true},
      {" 5", " 5 12", false, true},  {" 1", "", false, true},      {"12", "12", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(month_in_list(c.item, c.list), c.month) << c.item << " in " << c.list;
    EXPECT_EQ(user_in_list(c.item, c.list), c.user) << c.item << " in " << c.list;
  }
  EXPECT_EQ(user_list_title(" 1  2  3  4  5  6"), " 1  2  3  4  5...");
  EXPECT_EQ(user_list_title(""), "wszyscy");
}

TEST_F(BookPrintouts, PeriodChecks) {
  struct Case {
    std::string first, last, refusal;
  };
  const std::vector<Case> cases = {
      {"", "2024/04", "Wypełnij miesiąc początkowy."},
      {"2024/01", "", "Wypełnij miesiąc końcowy."},
      {"2023/12", "2024/04", "Miesiąc początkowy mniejszy;od początku roku księgowego."},
      {"2024/01", "2024/05", "Miesiąc końcowy większy;od bieżącego miesiąca księgowego"},
      {"2024/1", "2024/4", ""},
  };
  for (const Case& c : cases) {
    const std::string refusal = first_period_refusal(c.first).empty() ? last_period_refusal(c.last) : first_period_refusal(c.first);
    EXPECT_EQ(u8(refusal), c.refusal) << c.first << " " << c.last;
  }
  EXPECT_EQ(padded_period("2024/3"), "2024/03");
}

// --- The annual statement ------------------------------------------------------------

TEST_F(BookPrintouts, AnnualStatementOfOneMonthEndsWithItsFooter) {
  fixture_s_book();
  open_book();
  choose_months({3});
  const auto lines = print([] { EXPECT_GT(DRUKROCZ1(false, false), 0); });
  const long footer = find(lines, "Razem miesiąc 2024/03:");
  ASSERT_GE(footer, 0) << ::testing::PrintToString(lines);
  const std::vector<std::string> expected = {amount("1. PRZYCHODY: ", "3,000.00"), amount("2. KOSZTY: ", "2,000.00"),
                                             amount("3. REMANENT: ", "7,500.00"), amount("4. POZOSTAŁE OBROTY: ", "0.00"),
                                             amount("   DOCHÓD (1-2+4): ", "1,000.00")};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[size_t(footer) + 1 + i], expected[i]) << i;
  EXPECT_EQ(lines[size_t(footer) + 6].find_first_not_of('='), std::string::npos);
  EXPECT_FALSE(has(lines, "Razem miesiące"));
  EXPECT_TRUE(has(lines, "za miesiąc: 03/2024"));
  EXPECT_TRUE(has(lines, "L03    2024.03.10 07-001         3,000.00")) << ::testing::PrintToString(lines);
}

TEST_F(BookPrintouts, AnnualStatementOfTwoMonthsAddsTheirFooter) {
  fixture_s_book();
  open_book();
  choose_months({3, 4});
  const auto lines = print([] { EXPECT_GT(DRUKROCZ1(false, false), 0); });
  const long months = find(lines, "Razem miesiące 03/2024,04/2024:");
  ASSERT_GE(months, 0) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[size_t(months) + 1], amount("1. PRZYCHODY: ", "15,000.00"));
  EXPECT_EQ(lines[size_t(months) + 2], amount("2. KOSZTY: ", "6,000.00"));
  EXPECT_EQ(lines[size_t(months) + 3], amount("3. REMANENT: ", "7,500.00"));
  EXPECT_EQ(lines[size_t(months) + 4], amount("4. POZOSTAŁE OBROTY: ", "300.00"));
  EXPECT_EQ(lines[size_t(months) + 5], amount("   DOCHÓD (1-2+4): ", "9,300.00"));
  // The month footer of March is not closed by "=" when two were chosen.
  const long march = find(lines, "Razem miesiąc 2024/03:");
  ASSERT_GE(march, 0);
  EXPECT_NE(lines[size_t(march) + 6].substr(0, 3), "===");
  // The processing month's lines have no LP yet.
  EXPECT_TRUE(has(lines, "       2024.04.10 07-001        10,000.00"));
  EXPECT_FALSE(has(lines, "L04"));
}

// On a book whose processing month is December, October and January
// chosen: November's line is not printed.
TEST_F(BookPrintouts, AnnualStatementTakesWholeMonthsOnly) {
  vars::set("MEMMM", Value("12"));
  book_line("07001", 1, 100, "PK1", " 5", 1, "1");
  book_line("07001", 10, 200, "PK1", " 5", 2, "2");
  book_line("07001", 11, 400, "PK1", " 5", 3, "3");
  open_book();
  choose_months({1, 10});
  const auto lines = print([] { EXPECT_GT(DRUKROCZ1(false, false), 0); });
  EXPECT_TRUE(has(lines, "za miesiąc: 01/2024,10/2024")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, "Razem miesiąc 2024/10:"));
  EXPECT_FALSE(has(lines, "2024/11"));
  EXPECT_FALSE(has(lines, "400.00"));
}

// --- The change of the costs columns -------------------------------------------------------

TEST_F(BookPrintouts, TheLayoutChangeMovesColumn14InEveryBookPrint) {
  fixture_s_book();
  struct Case {
    const char* change;
    const char* costs;
    const char* other;
  };
  // Months 02 and 04: 14001 has 500 in February and 700 in April.
  for (const Case& c : {Case{"202403", "3,800.00", "1,100.00"}, Case{"", "4,500.00", "400.00"}}) {
    SCOPED_TRACE(c.change);
    vars::set("MEMCHNGBK", Value(c.change));
    open_book();
    choose_months({2, 4});
    auto lines = print([] { DRUKROCZ1(false, false); });
    const long months = find(lines, "Razem miesiące 02/2024,04/2024:");
    ASSERT_GE(months, 0);
    EXPECT_EQ(lines[size_t(months) + 2], amount("2. KOSZTY: ", c.costs));
    EXPECT_EQ(lines[size_t(months) + 4], amount("4. POZOSTAŁE OBROTY: ", c.other));

    con->script_keys({key::PgDn});
    lines = print([] { WYDSUMDOW("REJESTR", kpr_table::Book, false, "02 04", false); });
    EXPECT_TRUE(has(lines, amount("RAZEM KOSZTY:", c.costs, 66))) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has(lines, amount(u8("RAZEM POZOSTAŁE OBROTY:"_cp), c.other, 66)));

    con->script_keys({key::PgDn});
    lines = print([] { WYDDOW("REJESTR", kpr_table::Book, false, "02 04", false); });
    EXPECT_TRUE(has(lines, amount("RAZEM KOSZTY:", c.costs, 30)));
    EXPECT_TRUE(has(lines, amount("POZOSTAŁE OBROTY:", c.other, 30)));

    con->script_keys({key::PgDn});
    lines = print([] { DRUKDOW("", "DA", kpr_table::Book, false, "02 04", false); });
    EXPECT_TRUE(has(lines, amount("RAZEM KOSZTY:", c.costs, 68)));
    table::close_all();
  }
  // The turnovers of the whole book, January to April: 14001 of February
  // (500) and of April (700), and the other turnovers of 09001 and 16001.
  for (const Case& c : {Case{"202403", "6,800.00", "1,101.00"}, Case{"", "7,500.00", "401.00"}}) {
    SCOPED_TRACE(c.change);
    vars::set("MEMCHNGBK", Value(c.change));
    open_book();
    con->script_keys({key::PgDn});
    const auto lines = print([] { DRUKOBR1(false, "OR", false); });
    EXPECT_TRUE(has(lines, amount("RAZEM KOSZTY:", c.costs, 149))) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has(lines, amount("POZOSTAŁE OBROTY:", c.other, 149)));
    table::close_all();
  }
}

// --- The turnovers by column -------------------------------------------------------

TEST_F(BookPrintouts, TurnoversOfOneColumnFromTheYearsStart) {
  fixture_s_book();
  open_book();
  con->script_text("07001");
  con->script_keys({key::Enter});
  con->script_text("07001");
  con->script_keys({key::PgDn});
  const auto lines = print([] { EXPECT_GT(DRUKOBR1(false, "OR", false), 0); });
  EXPECT_TRUE(has(lines, "Od: 2024/01    Do: 2024/04")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, "Wydruk obrotów księgi wg kolumn"));
  EXPECT_TRUE(has(lines, " LP  Kolumna Nazwa"));
  EXPECT_TRUE(has(lines, "1.   07-001  Kolumna 07001"));
  const std::string total = "razem kolumna 07001: ";
  bool found = false;
  for (const std::string& l : lines)
    if (l.rfind(total, 0) == 0) found = l.substr(l.size() - 12) == "   22,000.00";
  EXPECT_TRUE(found);
  EXPECT_FALSE(has(lines, "razem miesiąc"));
  EXPECT_FALSE(has(lines, "10001"));
  // The same range ordered by "Kolumna+Mc": a level per month.
  con->script_text("07001");
  con->script_keys({key::Enter});
  con->script_text("07001");
  con->script_keys({key::Down, key::Down, key::Down, key::Down, key::Space, key::Down, key::Enter, key::PgDn});
  const auto by_month = print([] { EXPECT_GT(DRUKOBR1(false, "OR", false), 0); });
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(has(by_month, "Wydruk obrotów księgi wg miesięcy")) << ::testing::PrintToString(by_month);
  for (const char* month : {"2024/01", "2024/02", "2024/03", "2024/04"}) {
    EXPECT_TRUE(has(by_month, std::string("Miesiąc: ") + month)) << month;
    EXPECT_TRUE(has(by_month, std::string("razem miesiąc ") + month + ":")) << month;
  }
  EXPECT_TRUE(has(by_month, "razem kolumna 07001: "));
}

TEST_F(BookPrintouts, TurnoversByColumnAndMonthFromTheProcessingMonth) {
  fixture_s_book();
  open_book();
  con->script_keys({key::PgDn});
  const auto lines = print([] { EXPECT_GT(DRUKOBR1(false, "OM", false), 0); });
  EXPECT_TRUE(has(lines, "Od: 2024/04    Do: 2024/04")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, "Wydruk obrotów księgi wg miesięcy"));
  EXPECT_TRUE(has(lines, "Miesiąc: 2024/04"));
  EXPECT_TRUE(has(lines, "razem miesiąc 2024/04:"));
  EXPECT_TRUE(has(lines, "razem kolumna 07001: "));
  EXPECT_FALSE(has(lines, "2024/03"));
  EXPECT_TRUE(has(lines, "RAZEM PRZYCHODY:"));
}

// The first period emptied, then the last one after the processing month:
// each refused when it is left, Esc ends the dialog without a print.
TEST_F(BookPrintouts, TheTurnoverPrintRefusesPeriodsOutsideTheYear) {
  fixture_s_book();
  open_book();
  con->script_keys({key::Enter, key::Enter, key::Enter, key::CtrlY, key::Enter, key::Enter, key::Esc});
  auto lines = print([] { EXPECT_EQ(DRUKOBR1(false, "OR", false), 0); });
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(shown("Wypełnij miesiąc początkowy."_cp)) << ::testing::PrintToString(boxes);
  boxes.clear();
  con->script_keys({key::Enter, key::Enter, key::Enter, key::Enter, key::CtrlY});
  con->script_text("202405");
  con->script_keys({key::Enter, key::Esc});
  lines = print([] { EXPECT_EQ(DRUKOBR1(false, "OR", false), 0); });
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(shown("Miesiąc końcowy większy;od bieżącego miesiąca księgowego"_cp)) << ::testing::PrintToString(boxes) << con->shown[con->shown.size() > 3 ? con->shown.size() - 3 : 0] << con->shown.back();
}

// --- The posting-order registers -------------------------------------------------------

TEST_F(BookPrintouts, TheUserFieldTakesWholeNumbers) {
  fixture_s_book();
  open_book();
  con->script_keys({key::Enter, key::Enter, key::Enter});
  con->script_text("5 12");
  con->script_keys({key::PgDn});
  const auto lines = print([] { EXPECT_GT(WYDDOW(std::string("REJESTR DOWODÓW PK"_cp), kpr_table::Book, false, "01", false), 0); });
  EXPECT_TRUE(has(lines, "Nr użytkownika:  5 12")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, "Mc 2024/01 PK PK1"));
  EXPECT_TRUE(has(lines, "Mc 2024/01 PK PK2"));
  EXPECT_TRUE(has(lines, "Użytk. ANNA"));
  EXPECT_FALSE(has(lines, "PK3"));
  EXPECT_TRUE(has(lines, amount("Razem PK:", "11,000.00", 30)));
  EXPECT_TRUE(has(lines, amount("RAZEM 2024/01:", "12,000.00", 30)));
}

// The posting-order group is a mask of whole positions, checked on each
// number; whatever it holds never becomes part of an expression.
TEST_F(BookPrintouts, TheGroupMaskTakesNumbersByPosition) {
  fixture_s_book();
  open_book();
  struct Case {
    const char* mask;
    std::vector<std::string> printed, not_printed;
  };
  const std::vector<Case> cases = {{"??2", {"PK2"}, {"PK1", "PK3"}},
                                   {"PK", {"PK1", "PK2", "PK3"}, {}},
                                   {"?X", {}, {"PK1", "PK2", "PK3"}},
                                   {"P')+(.T.", {}, {"PK1", "PK2", "PK3"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    boxes.clear();
    con->script_keys({key::Enter, key::Enter});
    con->script_text(c.mask);
    con->script_keys({key::PgDn});
    if (c.printed.empty()) con->script_keys({key::Enter});
    const auto lines = print([] { WYDDOW("REJESTR", kpr_table::Book, false, "01 02 03 04", false); });
    for (const std::string& order : c.printed) EXPECT_TRUE(has(lines, " PK " + order)) << order;
    for (const std::string& order : c.not_printed) EXPECT_FALSE(has(lines, " PK " + order)) << order;
    if (c.printed.empty()) {
      EXPECT_TRUE(shown("Brak danych do wydruku"));
    }
  }
}

TEST_F(BookPrintouts, PostingOrdersByDateNameTheirMonths) {
  fixture_s_book();
  open_book();
  con->script_keys({key::PgDn});
  auto lines = print([] { DRUKDOW("", "DA", kpr_table::Book, false, "03", false); });
  EXPECT_TRUE(has(lines, "WYDRUK PK wg dat PK za miesiąc: 2024/03")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, "RAZEM DATA PK: 2024.03.15"));
  con->script_keys({key::PgDn});
  lines = print([] { DRUKDOW("", "DA", kpr_table::Book, false, "03 04", false); });
  EXPECT_TRUE(has(lines, "WYDRUK PK wg dat PK za miesiące: 2024/03, 2024/04"));
  EXPECT_TRUE(has(lines, "RAZEM MIESIĄC: 2024/04"));
}

TEST_F(BookPrintouts, PostingOrdersByNumberSumTheirKinds) {
  fixture_s_book();
  open_book();
  // To the level field, 2, on.
  for (int i = 0; i < 5; ++i) con->script_keys({key::Enter});
  con->script_text("2");
  con->script_keys({key::PgDn});
  const auto lines = print([] { DRUKDOW("", "NR", kpr_table::Book, false, "04", false); });
  EXPECT_TRUE(has(lines, "WYDRUK PK wg nr-ów PK za miesiąc: 2024/04")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, "Poziom sumowania:  2"));
  EXPECT_TRUE(has(lines, "RAZEM RODZAJ PK: PK"));
  EXPECT_TRUE(has(lines, "RAZEM PK: PK1"));
}

// The print file is written in large pieces, the last when the channel
// closes: a full disk there is the printer error, as on any write.
TEST_F(BookPrintouts, AFullDiskWhenThePrintFileIsWrittenIsThePrinterError) {
  fixture_s_book();
  open_book();
  std::filesystem::remove(ledger_dir / "OUT.PRN");
  ASSERT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
  con->script_keys({key::PgDn});
  DRUKDOW("", "DA", kpr_table::Book, false, "03", false);
  std::vector<ErrorRef> raised;
  const ErrorHandler previous = set_error_handler([&](const ErrorRef& e) {
    raised.push_back(e);
    return ErrorAnswer{ErrorAnswer::Default, {}};  // not retried
  });
  testing_support::failing_write = 0;
  close_print_channel();
  testing_support::failing_write = -1;
  close_print_channel();  // nothing is left to fail again
  set_error_handler(previous);
  restore_print_destination({});
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0]->gen_code, gen::Print);
  EXPECT_EQ(raised[0]->description, "Printer error");
  EXPECT_EQ(raised[0]->filename, "OUT.PRN");
  EXPECT_EQ(raised[0]->os_code, files::dos_error_code(ENOSPC));
  EXPECT_TRUE(raised[0]->can_retry);
  EXPECT_EQ(std::filesystem::file_size(ledger_dir / "OUT.PRN"), 0u);
}

TEST_F(BookPrintouts, ARangeTheWrongWayRoundIsRefused) {
  fixture_s_book();
  open_book();
  // Numbers: PK2 to PK1.
  con->script_text("PK2");
  con->script_keys({key::Enter});
  con->script_text("PK1");
  con->script_keys({key::Enter, key::Enter, key::Esc});
  auto lines = print([] { EXPECT_EQ(DRUKDOW("", "DA", kpr_table::Book, false, "03", false), 0); });
  EXPECT_TRUE(shown("Błąd zakresu"_cp));
  EXPECT_TRUE(lines.empty());
  // Dates: to before from.
  boxes.clear();
  // A full date field is left by itself.
  con->script_keys({key::Enter, key::Enter});
  con->script_text("2024.03.20");
  con->script_text("2024.03.10");
  con->script_keys({key::Enter, key::Esc});
  lines = print([] { EXPECT_EQ(DRUKDOW("", "DA", kpr_table::Book, false, "03", false), 0); });
  EXPECT_TRUE(shown("Błąd zakresu"_cp));
}

// --- The batch editor's print ----------------------------------------------------------

struct BatchPrint : BookPrintouts {
  void SetUp() override {
    BookPrintouts::SetUp();
    std::filesystem::create_directories(ledger_dir / "PACZ");
    vars::set("PACZ_MCKS", Value("03"));
    vars::set("PACZ_NR", Value("P0000007"));
    ASSERT_TRUE(VANTOPEN(kpr_table::BatchLines, Value("PACZKA"), "OAP", {}, Value("C:\\KPR\\PACZ\\")));
    table::Area& t = table::area(batch_lines_area());
    int n = 0;
    for (auto [order, code, value] : {std::tuple{"PK1", "07001", 100.0}, std::tuple{"PK1", "10001", 40.0},
                                      std::tuple{"PK2", "07001", 50.0}}) {
      ASSERT_TRUE(t.append_blank());
      t.put("NRDOW", Value(order));
      t.put("NR_POZ", Value(double(++n)));
      t.put("KONTO", Value(code));
      t.put("WARTOSC", Value(value));
      t.put("DATA_DOW", Value(make_date(2024, 3, 1)));
      t.put("NR_UZYTK", Value(" 5"));
    }
    t.commit();
  }
};

TEST_F(BatchPrint, TheSummaryRegisterOfTheBatch) {
  con->script_keys({key::Enter});
  ASSERT_TRUE(POCZ_WYD());
  EXPECT_TRUE(text_of(vars::get("NT")).empty());
  con->script_keys({key::PgDn});
  const auto lines = print([] { EXPECT_GT(vars::get("CZYM_DRUK").call().number(), 0); });
  EXPECT_TRUE(has(lines, "REJESTR SUM. PACZKI POLECEŃ KSIĘGOWANIA")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, "Identyfikator: P0000007"));
  const std::vector<ReportColumn> cols = {{38, ""}, {-39, ""}};
  EXPECT_NE(find(lines, std::string(rtrim(layout_line(cols, {"07", "150.00"})))), -1);
  EXPECT_NE(find(lines, std::string(rtrim(layout_line(cols, {"RAZEM KOSZTY:", "40.00"})))), -1);
}

TEST_F(BatchPrint, TheFullRegisterOfTheBatch) {
  con->script_keys({key::Right, key::Enter});
  ASSERT_TRUE(POCZ_WYD());
  con->script_keys({key::PgDn});
  const auto lines = print([] { EXPECT_GT(vars::get("CZYM_DRUK").call().number(), 0); });
  EXPECT_TRUE(has(lines, "REJESTR PACZKI POLECEŃ KSIĘGOWANIA za mc 2024/03")) << ::testing::PrintToString(lines);
  long totals = 0;
  for (const std::string& l : lines) totals += l.rfind("Razem PK:", 0) == 0;
  EXPECT_EQ(totals, 2);
  EXPECT_TRUE(has(lines, std::string(14, ' ') + " PK PK1         Data PK 2024.03.01  Użytk. ANNA")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has(lines, "Identyfikator: P0000007"));
  EXPECT_TRUE(has(lines, amount("Razem PK:", "140.00", 30)));
}

TEST_F(BatchPrint, EscInTheChoicePrintsNothing) {
  con->script_keys({key::Esc});
  EXPECT_FALSE(POCZ_WYD());
}

// --- The users the lines name ------------------------------------------------------------

namespace {

// Counts the openings of the users table while it lives.
class UsersTableOpenings {
 public:
  UsersTableOpenings() : real_(*functions::find("VANTOPEN")) {
    functions::add("VANTOPEN", [this](std::span<Value> a) -> Value {
      if (!a.empty() && a[0].is_number() && int(a[0].number()) == kUsersTable) ++count_;
      return real_.fn(a);
    }, real_.reach);
  }
  ~UsersTableOpenings() { functions::add("VANTOPEN", real_.fn, real_.reach); }
  int count() const { return count_; }

 private:
  FunctionEntry real_;
  int count_ = 0;
};

// Another workstation gives the user another identifier.
void rename_user(const std::string& number, const std::string& ident) {
  kpr::testing_support::OtherWorkstation other([&] {
    if (!VANTOPEN(kUsersTable, {}, "PE")) return false;
    table::Area& a = table::area(kUsersTable);
    for (a.go_top(); !a.eof(); a.skip(1)) {
      if (a.get("NR_UZYTK").text() != number) continue;
      if (!a.lock_record()) return false;
      a.put("IDENT", Value(padr(ident, kIdentWidth)));
      a.commit();
      a.unlock();
      return true;
    }
    return false;
  });
  ASSERT_TRUE(other.held());
}

}  // namespace

// The users table is read once a print, at its start, however many lines
// and posting orders name users, and when a line names a user no row
// holds ("????????" in the turnovers, nothing in the others).
TEST_F(BatchPrint, APrintReadsTheUsersTableOnce) {
  fixture_s_book();
  book_line("07001", 4, 5, "PK9", " 9", 30);
  open_book();
  struct Case {
    const char* name;
    std::function<long()> run;
    const char* unknown_user;  // how the line of user " 9" shows
  };
  const Case cases[] = {
      {"batch register", [] { return WYDDOW("REJESTR", kpr_table::BatchLines, false, "03", false); }, nullptr},
      {"posting-order register", [] { return WYDDOW("REJESTR", kpr_table::Book, false, "01 02 03 04", false); },
       "Mc 2024/04 PK PK9         Data PK 2024.04.15  Użytk."},
      {"posting orders by date", [] { return DRUKDOW("", "DA", kpr_table::Book, false, "01 02 03 04", false); }, nullptr},
      {"posting orders by number", [] { return DRUKDOW("", "NR", kpr_table::Book, false, "01 02 03 04", false); },
       nullptr},
      {"turnovers by column", [] { return DRUKOBR1(false, "OR", false); }, "????????"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsersTableOpenings openings;
    con->script_keys({key::PgDn});
    const auto lines = print([&] { EXPECT_GT(c.run(), 0); });
    EXPECT_EQ(openings.count(), 1);
    if (c.unknown_user) {
      EXPECT_TRUE(has(lines, c.unknown_user)) << ::testing::PrintToString(lines);
    }
  }
}

// A user renamed on another workstation between two prints: the second
// names him anew.
TEST_F(BatchPrint, EachPrintNamesTheUsersAsTheyStandAtItsStart) {
  fixture_s_book();
  open_book();
  struct Case {
    const char* name;
    std::function<long()> run;
  };
  const Case cases[] = {
      {"batch register", [] { return WYDDOW("REJESTR", kpr_table::BatchLines, false, "03", false); }},
      {"posting orders by number", [] { return DRUKDOW("", "NR", kpr_table::Book, false, "01 02 03 04", false); }},
      {"turnovers by column", [] { return DRUKOBR1(false, "OR", false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    con->script_keys({key::PgDn});
    auto lines = print([&] { EXPECT_GT(c.run(), 0); });
    EXPECT_TRUE(has(lines, "ANNA")) << ::testing::PrintToString(lines);
    rename_user(" 5", "ANIA");
    con->script_keys({key::PgDn});
    lines = print([&] { EXPECT_GT(c.run(), 0); });
    EXPECT_TRUE(has(lines, "ANIA")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(has(lines, "ANNA"));
    rename_user(" 5", "ANNA");
  }
}

// --- The range index goes with the print ------------------------------------------------

// The register prints limit the book by a scratch index in the current
// folder (as large as the range: 64 MB for a 2M-line book); it is gone
// when the print ends, also when Esc stopped it.
TEST_F(BookPrintouts, TheRangeIndexGoesWhenThePrintEndsAlsoAfterEsc) {
  fixture_s_book();
  open_book();
  auto range_index_left = [this] {
    for (const auto& e : std::filesystem::directory_iterator(ledger_dir))
      if (upper852(e.path().filename().string()) == "SZUKROB.NTX") return true;
    return false;
  };
  struct Case {
    const char* name;
    std::function<void()> keys;
    std::function<long()> run;
    bool stopped;
  };
  const std::vector<Case> cases = {
      {"summary", [this] { con->script_keys({key::PgDn}); },
       [] { return WYDSUMDOW("REJESTR", kpr_table::Book, false, "02 04", false); }, false},
      {"full", [this] { con->script_keys({key::PgDn}); },
       [] { return WYDDOW("REJESTR", kpr_table::Book, false, "02 04", false); }, false},
      {"by date", [this] { con->script_keys({key::PgDn}); },
       [] { return DRUKDOW("", "DA", kpr_table::Book, false, "02 04", false); }, false},
      // Esc waiting as the print starts: "Przerwać".
      {"summary stopped with Esc", [this] { con->script_keys({key::PgDn, key::Esc, key::Right, key::Enter}); },
       [] { return WYDSUMDOW("REJESTR", kpr_table::Book, false, "02 04", false); }, true},
      // The turnovers' range comes from the search dialog in range mode.
      {"turnovers by column", [this] { con->script_keys({key::PgDn}); },
       [] { return DRUKOBR1(false, "OR", false); }, false},
      {"turnovers by column stopped with Esc", [this] { con->script_keys({key::PgDn, key::Esc, key::Right, key::Enter}); },
       [] { return DRUKOBR1(false, "OR", false); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.keys();
    long printed = 0;
    const auto lines = print([&] { printed = c.run(); });
    EXPECT_EQ(printed < 0, c.stopped) << printed;
    EXPECT_EQ(lines.empty(), false);
    EXPECT_FALSE(range_index_left());
    EXPECT_EQ(con->script_left(), 0u);
  }
}

// --- The range of a few months -------------------------------------------------------------

// A print of some months looks at those months' lines alone, found by the
// book's index by month, and walks them as a walk over the whole book does:
// in the key's order, equal keys in the order of the records. The book's
// indexes, order and record come back afterwards.
TEST_F(BookPrintouts, ARangeOfMonthsLooksAtThoseMonthsAlone) {
  fixture_s_book();
  open_book();
  table::Area& book = table::area(kpr_table::Book);
  book.set_order(5);
  book.go_to(7);
  struct Case {
    std::vector<std::string> months;
    long lines;  // of the fixture's months: 4, 3, 3 and 7
  };
  const std::vector<Case> cases = {{{"03"}, 3},
                                   {{"02", "04"}, 10},
                                   {{"04", "02", "04"}, 10},
                                   {{"05"}, 0},
                                   {{"01", "02", "03", "04"}, 17}};
  // The lines of a walk, each by its month, code and place in the book.
  auto walked = [](const RangeWalk& walk) {
    std::vector<std::string> out;
    const LineFeed feed = walk.feed();
    PrintLine l;
    for (bool first = true; feed(first, l); first = false) out.push_back(l.month + " " + l.code + " " + std::to_string(l.position));
    return out;
  };
  for (const Case& c : cases) {
    std::string list;
    for (const std::string& m : c.months) list += m + " ";
    SCOPED_TRACE(list);
    long looked = 0;
    std::vector<std::string> bounded, whole;
    {
      const RangeWalk walk(kpr_table::Book, "FIELD->KONTO", [&](const PrintLine& l) {
        ++looked;
        return month_in_list(l.month, list);
      }, {}, c.months);
      ASSERT_TRUE(walk.built());
      EXPECT_EQ(walk.lines(), c.lines);
      bounded = walked(walk);
    }
    EXPECT_EQ(looked, c.lines);
    EXPECT_EQ(book.order_count(), 7);
    EXPECT_EQ(book.order(), 5);
    EXPECT_EQ(book.recno(), 7u);
    {
      const RangeWalk walk(kpr_table::Book, "FIELD->KONTO", [&](const PrintLine& l) { return month_in_list(l.month, list); });
      ASSERT_TRUE(walk.built());
      whole = walked(walk);
    }
    EXPECT_EQ(bounded, whole);
    EXPECT_EQ(long(bounded.size()), c.lines);
  }
}

// --- Another print holds the range index -------------------------------------------------

TEST_F(BookPrintouts, WhileAnotherPrintHoldsTheRangeIndexNothingIsPrinted) {
  fixture_s_book();
  kpr::testing_support::OtherWorkstation other([] {
    if (!ARCHOPEN(kpr_table::Book)) return false;
    table::select(kpr_table::Book);
    return CRTINDEX("szukrob.ntx", "FIELD->KONTO");
  });
  ASSERT_TRUE(other.held());
  open_book();
  con->script_keys({key::PgDn, key::Enter});
  auto lines = print([] { EXPECT_EQ(WYDDOW("REJESTR", kpr_table::Book, false, "03", false), 0); });
  EXPECT_TRUE(lines.empty());
  boxes.clear();
  con->script_keys({key::PgDn, key::Enter, key::Enter});
  lines = print([] { EXPECT_EQ(DRUKDOW("", "DA", kpr_table::Book, false, "03", false), 0); });
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(shown("Brak danych do wydruku"));
  // The turnovers' range dialog says so and returns to its form; Esc
  // there leaves the other print's index where it is.
  boxes.clear();
  con->script_keys({key::PgDn, key::Enter, key::Enter, key::Esc});
  lines = print([] { EXPECT_EQ(DRUKOBR1(false, "OR", false), 0); });
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(con->shown_with("Aby wykonać zestawienie konieczne jest zakończenie innego wydruku.").empty());
  EXPECT_EQ(con->script_left(), 0u);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ledger_dir) / "szukrob.ntx"));
  other.release();
  // Free again: the register prints.
  con->script_keys({key::PgDn});
  lines = print([] { EXPECT_GT(WYDDOW("REJESTR", kpr_table::Book, false, "03", false), 0); });
  EXPECT_TRUE(has(lines, "Razem PK:"));
}

// --- The menu entries and the book view through the output menu ---------------------------

TEST_F(BookPrintouts, TheMenuEntriesPrintThroughTheOutputMenu) {
  fixture_s_book();
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::vector<int> months;  // asked before the output menu
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"DRUK_DOW", {Value(false), Value("DA")}, {3}, "WYDRUK PK wg dat PK za miesiąc: 2024/03"},
      {"DRUK_DOW", {Value(false), Value("NR")}, {3}, "WYDRUK PK wg nr-ów PK za miesiąc: 2024/03"},
      {"WYDR_DOW", {Value(false)}, {3}, "Mc 2024/03 PK PK1"},
      {"DOWODY_WYD", {Value(false)}, {3}, "za mc 03/2024"},
      {"DRUKROCZ", {Value(false)}, {}, "Razem miesiąc 2024/03:"},
      {"DRUKOBR", {Value(false), Value("OR")}, {}, "Wydruk obrotów księgi wg kolumn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.months.empty()) choose_months({3});
    con->script_keys({key::Enter});  // "Ekran"
    if (std::string(c.name) == "DRUKROCZ") choose_months({3});
    con->script_keys({key::PgDn});
    con->script_pause(1);
    con->script_keys({key::Esc, key::Esc});
    con->shown.clear();
    std::vector<Value> args = c.args;
    functions::call(c.name, args);
    EXPECT_NE(con->shown_with(c.shown), "") << c.shown;
    EXPECT_FALSE(table::area(kpr_table::Book).used());
  }
}

TEST_F(BookPrintouts, PrintingFromTheBookViewsRunsTheirTurnoverPrint) {
  fixture_s_book();
  ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnDefinitions, {}, "P"));
  VANTCLOSE(Value(kpr_table::ColumnDefinitions));
  struct Case {
    const char* mode;
    std::string title;
  };
  for (const Case& c : {Case{"R", "Wydruk obrotów księgi wg kolumn"}, Case{"K", "Wydruk obrotów księgi wg kolumn"},
                        Case{"M", "Wydruk obrotów księgi wg mies"}}) {  // the viewer's first 80 columns
    SCOPED_TRACE(c.mode);
    con->shown.clear();
    con->script_keys({'W', key::Enter, key::PgDn});
    con->script_pause(1);
    con->script_keys({key::Esc, key::Esc, key::Esc});
    EWID_OBR(c.mode, false);
    EXPECT_NE(con->shown_with(c.title), "");
  }
}

TEST_F(BookPrintouts, PrintingFromTheBookViewRunsTheAnnualStatement) {
  fixture_s_book();
  ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnDefinitions, {}, "P"));
  VANTCLOSE(Value(kpr_table::ColumnDefinitions));
  con->script_keys({'W', key::Enter});
  choose_months({4});
  con->script_pause(1);
  con->script_keys({key::Esc, key::Esc, key::Esc});
  EWID_OBR("T", false);
  EXPECT_NE(con->shown_with("Zestawienie obrotów rocznych"), "");
  EXPECT_NE(con->shown_with("za miesiąc: 04/2024"), "");
}

}  // namespace

// --- Every print of the menus into both spreadsheets ---------------------------------------

namespace {

using SheetRow = test_files::SheetRow;
using test_files::sheet_rows;

// The filled cells of a row, one after another.
SheetRow filled(const SheetRow& row) {
  SheetRow out;
  for (const std::string& c : row)
    if (!c.empty()) out.push_back(c);
  return out;
}

// The amounts of a printed line ("12,000.00", "-50.00"), two decimals.
std::vector<std::string> line_amounts(const std::string& line) {
  static const std::regex amount(R"((^|[^0-9.,/-])(-?[0-9]{1,3}(,[0-9]{3})*\.[0-9]{2})(?![0-9]))");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(line.begin(), line.end(), amount); it != std::sregex_iterator(); ++it) {
    std::string digits;
    for (char c : (*it)[2].str())
      if (c != ',') digits += c;
    char buf[64];
    std::snprintf(buf, sizeof buf, "N:%.2f", std::stod(digits));
    out.push_back(buf);
  }
  return out;
}

// The amounts of a printed line with the place of their last character.
std::vector<std::pair<std::string, size_t>> placed_amounts(const std::string& utf8) {
  static const std::regex amount(R"((^|[^0-9.,/-])(-?[0-9]{1,3}(,[0-9]{3})*\.[0-9]{2})(?![0-9]))");
  std::vector<std::pair<std::string, size_t>> out;
  const std::string line = cp::from_utf8(utf8);
  const std::vector<std::string> amounts = line_amounts(line);
  size_t i = 0;
  for (auto it = std::sregex_iterator(line.begin(), line.end(), amount); it != std::sregex_iterator(); ++it)
    out.emplace_back(amounts[i++], size_t((*it).position(2) + (*it).length(2) - 1));
  return out;
}

// The heading over a place of the printed lines (UTF-8, so the place is
// counted in characters): in lines with "|" between columns the field the
// place is in, else the word it is in; the fields of several heading lines
// joined by blanks.
std::string paper_heading(const std::vector<std::string>& headings, size_t place) {
  std::string out;
  for (const std::string& utf8 : headings) {
    const std::string h = cp::from_utf8(utf8);
    std::string part;
    if (h.find('|') != std::string::npos) {
      // A line cut after its last heading still has that field there.
      const size_t from = h.rfind('|', std::min(place, h.size() - 1)), to = h.find('|', place);
      part = h.substr(from == std::string::npos ? 0 : from + 1,
                      (to == std::string::npos ? h.size() : to) - (from == std::string::npos ? 0 : from + 1));
    } else if (place < h.size() && h[place] != ' ') {
      const size_t from = h.rfind(' ', place), to = h.find(' ', place);
      part = h.substr(from == std::string::npos ? 0 : from + 1,
                      (to == std::string::npos ? h.size() : to) - (from == std::string::npos ? 0 : from + 1));
    }
    part = std::string(alltrim(part));
    if (!part.empty()) out += (out.empty() ? "" : " ") + cp::to_utf8(part);
  }
  return out;
}

// The heading of a spreadsheet column: its text cells in the heading rows,
// joined by blanks.
std::string sheet_heading(const std::vector<SheetRow>& headings, size_t column) {
  std::string out;
  for (const SheetRow& r : headings)
    if (column < r.size() && r[column].rfind("S:", 0) == 0) {
      const std::string text(alltrim(r[column].substr(2)));
      if (!text.empty()) out += (out.empty() ? "" : " ") + text;
    }
  return out;
}

std::vector<std::string> row_amounts(const SheetRow& row) {
  std::vector<std::string> out;
  for (const std::string& c : row)
    if (c.rfind("N:", 0) == 0) out.push_back(c);
  return out;
}

bool row_holds(const SheetRow& row, const std::string& text) {
  for (const std::string& c : row)
    if (c.rfind("S:", 0) == 0 && c.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

struct SpreadsheetPrints : BookPrintouts {
  void SetUp() override {
    BookPrintouts::SetUp();
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    vars::declare_public("DODEXCOPEN", Value(false));
    // The statutory book names the customers of its lines.
    vars::declare_public("MKLNRKLI") = Value(5);
    vars::declare_public("MKLPOLA") = Value(std::string());
    table::create("C:\\KL\\KLIENCI.DBF", table::fields_from_value(customer_side_structure(customer_table::Customers)));
    fixture_s_book();
    // The column register's turnovers the totals of the statutory book and
    // of the register prints are made of.
    ASSERT_TRUE(ARCHOPEN(kpr_table::ColumnRegister, {}, "P"));
    table::Area& a = table::area(kpr_table::ColumnRegister);
    for (a.go_top(); !a.eof(); a.skip(1)) {
      const std::string code(alltrim(a.get("KONTO").text()));
      const double march = code == "07001" ? 4500.50 : code == "10001" ? 400.00 : code == "08001" ? 12.34 : 0;
      const double before = code == "07001" ? 1000.00 : code == "14001" ? 250.75 : 0;
      ASSERT_TRUE(a.lock_record());
      a.put("WN03", Value::num(march, 2));
      a.put("WN02", Value::num(before, 2));
      a.commit();
      a.unlock();
    }
    VANTCLOSE(Value(kpr_table::ColumnRegister));
  }
  enum Target { File = 3, Xml = 4, Workbook = 5 };
  bool file_left = false;  // whether the last run left its file
  bool file_printed = true;  // a print file is written: a box names it
  // Runs the menu function through the output menu to the target; the keys
  // of its own dialogs follow the file's name. Answers the print file's
  // lines or the spreadsheet's rows (one cell each for the print file).
  std::vector<SheetRow> run(Target target, const std::string& fn, const std::vector<Value>& args,
                            const std::function<void()>& before_menu, const std::function<void()>& dialogs) {
    const std::string name = target == File ? "OUT.PRN" : target == Xml ? "OUT.XML" : "OUT.XLSX";
    // The file as the program names it, in whatever case.
    auto made = [&]() -> std::filesystem::path {
      for (const auto& e : std::filesystem::directory_iterator(ledger_dir))
        if (upper852(e.path().filename().string()) == name) return e.path();
      return {};
    };
    if (!made().empty()) std::filesystem::remove(made());
    if (before_menu) before_menu();
    for (int i = 1; i < target; ++i) con->script_keys({key::Down});
    con->script_keys({key::Enter});
    if (target != Workbook) {
      con->script_keys({key::CtrlY});
      con->script_text(target == File ? "OUT" : "OUT.XML");
      con->script_keys({key::Enter});
    }
    dialogs();
    if (target == Workbook) {
      // "Arkusz nie został zapamiętany.": "Zapis", under a name. The
      // report looks for Esc while it runs: the answer waits until it ends.
      con->script_pause(1);
      con->script_keys({key::Right, key::Enter, key::CtrlY});
      con->script_text("OUT.xlsx");
      // The name, then the box that says where the workbook went.
      con->script_keys({key::Enter, key::Enter});
    }
    if (target == File && file_printed) {
      // The box naming the print file, once the print has ended.
      con->script_pause(1);
      con->script_keys({key::Enter});
    }
    con->script_pause(1);
    con->script_keys({key::Esc});
    std::vector<Value> a = args;
    functions::call(fn, a);
    EXPECT_EQ(con->script_left(), 0u) << fn << (con->shown.empty() ? std::string() : con->shown.back());
    // No temporary workbook stays in the working directory.
    for (const auto& e : std::filesystem::directory_iterator(ledger_dir))
      EXPECT_NE(e.path().filename().string().rfind("kpr_arkusz", 0), 0u) << e.path();
    std::vector<SheetRow> rows;
    const std::filesystem::path file = made();
    file_left = !file.empty();
    if (file.empty()) return rows;
    if (target == File) {
      for (const std::string& l : kpr::testing_support::print_file_lines(file)) rows.push_back({std::string(rtrim(l))});
    } else {
      rows = sheet_rows(file);
    }
    std::filesystem::remove(file);
    return rows;
  }
};

// Each print the menus reach with the spreadsheet entries, exported to the
// 2003 XML file and to a workbook and read back: its title, one row for
// each data line of the print file with that line's amounts as numbers,
// and every total of the print file as a number of the row of its label.
TEST_F(SpreadsheetPrints, EveryPrintPutsIntoTheSpreadsheetWhatItPutsOnPaper) {
  struct Case {
    const char* fn;
    std::vector<Value> args;
    std::function<void(BookPrintouts&)> before_menu, dialogs;
    std::string title;
    std::regex data;                   // a data line of the print; its match names its row
    std::vector<std::string> totals;   // labels whose lines carry a total
    // A word of the first line of the column headings and how many lines
    // they take; when given, every amount of a total stands in the
    // spreadsheet under the heading it stands under on paper.
    std::string heading = {};
    size_t heading_lines = 1;
  };
  const auto months = [](std::vector<int> m) {
    return [m](BookPrintouts& f) {
      int at = 1;
      for (int month : m) {
        for (; at < month; ++at) f.con->script_keys({key::Down});
        f.con->script_keys({key::Space});
      }
      f.con->script_keys({key::Enter});
    };
  };
  const auto keys = [](std::vector<int> k) {
    return [k](BookPrintouts& f) { for (int c : k) f.con->script_keys({c}); };
  };
  const std::vector<Case> cases = {
      {"DRUKROCZ", {Value(false)}, {}, months({3, 4}), "Zestawienie obrotów rocznych", std::regex("FV/[0-9]+/[0-9]+"),
       {"1. PRZYCHODY:", "2. KOSZTY:", "3. REMANENT:", "   DOCHÓD (1-2+4):"}, "Wartość"},
      {"DRUKOBR", {Value(false), Value("OR")}, {}, keys({key::PgDn}), "Wydruk obrotów księgi wg kolumn",
       std::regex("FV/[0-9]+/[0-9]+"), {"razem kolumna", "RAZEM PRZYCHODY:", "RAZEM KOSZTY:", "REMANENT:"}, "Wartość"},
      {"DRUKOBR", {Value(false), Value("OM")}, {}, keys({key::PgDn}), "Wydruk obrotów księgi wg miesięcy",
       std::regex("FV/[0-9]+/[0-9]+"), {"razem miesiąc", "razem kolumna", "RAZEM PRZYCHODY:", "RAZEM KOSZTY:"},
       "Wartość"},
      {"DRUK_DOW", {Value(false), Value("DA")}, months({3}), keys({key::PgDn}), "WYDRUK PK wg dat PK",
       std::regex("FV/[0-9]+/[0-9]+"), {"RAZEM PK:", "RAZEM DATA PK:", "RAZEM MIESIĄC:", "RAZEM PRZYCHODY:", "RAZEM KOSZTY:"},
       "Wartość"},
      {"DRUK_DOW", {Value(false), Value("NR")}, months({3}), keys({key::PgDn}), "WYDRUK PK wg nr-ów PK",
       std::regex("FV/[0-9]+/[0-9]+"), {"RAZEM PK:", "RAZEM MIESIĄC:", "RAZEM PRZYCHODY:", "RAZEM KOSZTY:"}, "Wartość"},
      {"WYDR_DOW", {Value(false)}, months({3}), keys({key::PgDn}), "REJESTR", std::regex("FV/[0-9]+/[0-9]+"),
       {"Razem PK:", "RAZEM 2024/03:", "RAZEM KOSZTY:"}, "Wartość"},
      // Its lines are a book column and its sum: the sums carry them.
      {"DOWODY_WYD", {Value(false)}, months({3}), keys({key::PgDn}), "REJESTR", std::regex("RAZEM [A-Z]+:"),
       {"RAZEM PRZYCHODY:", "RAZEM KOSZTY:", "REMANENT:"}, "Wartość"},
      // The statutory book: its totals under the four lines of its
      // headings (its page sums stay on paper: a sheet has no pages).
      {"KPRPRINT", {Value(false)}, {}, keys({key::Up, key::Enter}), "Księga przychodów i rozchodów za miesiąc: 2024/03",
       std::regex("FV/[0-9]+/[0-9]+"), {"RAZEM MIESIĄC", "OBROTY POPRZEDNICH MIESIĘCY:", "OBROTY NARASTAJĄCE:"},
       "Wartość", 4},
      {"DRUK_KO", {Value(false)}, {}, keys({key::PgDn}), "Wydruk Kolumn księgi", std::regex("[0-9]{2}-[0-9]{3}"), {}},
      {"DRUK_KSO2", {Value(false)}, {}, keys({key::Enter, key::PgDn}), "SUMA OBROTÓW Z KSIĘGI",
       std::regex("[0-9]{2}-[0-9]{3}"), {"RAZEM 07:", "RAZEM 10:", "RAZEM PRZYCHODY:", "RAZEM KOSZTY:"}, "obrotów"},
      {"DRUKANAL", {Value(false)}, {}, keys({key::Enter, key::PgDn}), "ZESTAWIENIE OBROTÓW Z PODSUMOWANIEM",
       std::regex("[0-9]{2}-[0-9]{3}"), {"RAZEM 07", "RAZEM 10", "RAZEM PRZYCHODY:", "RAZEM KOSZTY:"}, "miesięczne"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fn);
    auto before = [&] { if (c.before_menu) c.before_menu(*this); };
    auto dialogs = [&] { if (c.dialogs) c.dialogs(*this); };
    const std::vector<SheetRow> paper = run(File, c.fn, c.args, before, dialogs);
    EXPECT_FALSE(paper.empty());
    if (paper.empty()) continue;
    // The print file's data lines and totals, in their order; each
    // total's amounts with the heading over them.
    std::vector<std::pair<std::string, std::vector<std::string>>> data;
    std::vector<std::vector<std::string>> totals(c.totals.size()), headed(c.totals.size());
    std::vector<std::string> headings;
    for (const SheetRow& r : paper) {
      const std::string line = r[0];
      if (!c.heading.empty() && headings.empty() && line.find(c.heading) != std::string::npos) {
        const size_t at = size_t(&r - paper.data());
        for (size_t k = at; k < at + c.heading_lines && k < paper.size(); ++k) headings.push_back(paper[k][0]);
      }
      std::smatch m;
      if (std::regex_search(line, m, c.data)) data.emplace_back(m.str(), line_amounts(line));
      for (size_t t = 0; t < c.totals.size(); ++t) {
        const std::string label(alltrim(c.totals[t]));
        if (std::string(alltrim(line)).rfind(label, 0) == 0 && !line_amounts(line).empty()) {
          totals[t].push_back(line_amounts(line).back());
          for (const auto& [amount, place] : placed_amounts(line)) {
            const std::string heading = paper_heading(headings, place);
            EXPECT_NE(heading, "") << line << " " << amount;
            headed[t].push_back(amount + " " + heading);
          }
        }
      }
    }
    EXPECT_EQ(headings.size(), c.heading.empty() ? 0 : c.heading_lines);
    EXPECT_FALSE(data.empty()) << ::testing::PrintToString(paper);
    for (Target target : {Xml, Workbook}) {
      SCOPED_TRACE(target == Xml ? "XML" : "xlsx");
      const std::vector<SheetRow> rows = run(target, c.fn, c.args, before, dialogs);
      EXPECT_FALSE(rows.empty());
      bool titled = false;
      for (const SheetRow& r : rows) titled = titled || row_holds(r, c.title);
      EXPECT_TRUE(titled) << c.title;
      std::vector<std::pair<std::string, std::vector<std::string>>> found;
      std::vector<std::vector<std::string>> sums(c.totals.size()), sheet_headed(c.totals.size());
      std::vector<SheetRow> sheet_headings;
      for (const SheetRow& full : rows) {
        const SheetRow r = filled(full);
        if (!c.heading.empty() && sheet_headings.empty() && row_holds(r, c.heading)) {
          const size_t at = size_t(&full - rows.data());
          for (size_t k = at; k < at + c.heading_lines && k < rows.size(); ++k) sheet_headings.push_back(rows[k]);
        }
        for (const std::string& cell : r) {
          std::smatch m;
          if (cell.rfind("S:", 0) == 0 && std::regex_search(cell, m, c.data)) {
            found.emplace_back(m.str(), row_amounts(r));
            break;
          }
        }
        for (size_t t = 0; t < c.totals.size(); ++t) {
          const std::string label(alltrim(c.totals[t]));
          if (!r.empty() && r[0].rfind("S:" + label, 0) == 0 && !row_amounts(r).empty()) {
            sums[t].push_back(row_amounts(r).back());
            for (size_t column = 0; column < full.size(); ++column)
              if (full[column].rfind("N:", 0) == 0)
                sheet_headed[t].push_back(full[column] + " " + sheet_heading(sheet_headings, column));
          }
        }
      }
      EXPECT_EQ(found.size(), data.size()) << ::testing::PrintToString(rows);
      if (found.size() != data.size()) continue;
      for (size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(found[i].first, data[i].first);
        for (const std::string& amount : data[i].second)
          EXPECT_NE(std::find(found[i].second.begin(), found[i].second.end(), amount), found[i].second.end())
              << data[i].first << " " << amount;
      }
      for (size_t t = 0; t < c.totals.size(); ++t) {
        EXPECT_FALSE(totals[t].empty()) << c.totals[t];
        EXPECT_EQ(sums[t], totals[t]) << c.totals[t];
        // Each amount under its own heading: the words over it on paper
        // are in the heading of its spreadsheet column.
        if (c.heading.empty()) continue;
        EXPECT_EQ(sheet_headed[t].size(), headed[t].size()) << c.totals[t] << ::testing::PrintToString(sheet_headed[t]);
        for (size_t k = 0; k < std::min(headed[t].size(), sheet_headed[t].size()); ++k) {
          const std::string& paper_text = headed[t][k];
          const size_t blank = paper_text.find(' ');
          EXPECT_EQ(sheet_headed[t][k].substr(0, sheet_headed[t][k].find(' ')), paper_text.substr(0, blank));
          EXPECT_NE(sheet_headed[t][k].find(paper_text.substr(blank + 1)), std::string::npos)
              << c.totals[t] << ": " << paper_text << " stands under " << sheet_headed[t][k];
        }
      }
    }
  }
}

// The prints that ask months, with months that hold no book line (June):
// marked with Space, or taken from under the cursor by Enter alone. Each
// says "Brak danych do wydruku" and leaves no print file.
TEST_F(SpreadsheetPrints, MonthsWithNothingToPrintSaySoAndLeaveNoPrintFile) {
  struct Case {
    const char* fn;
    std::vector<Value> args;
    bool months_first;  // the months are asked before the output menu
    std::vector<int> keys;
  };
  const std::vector<int> june_marked = {key::Down, key::Down, key::Down, key::Down, key::Down, key::Space, key::Enter};
  const std::vector<int> june_under_cursor = {key::Down, key::Down, key::Down, key::Down, key::Down, key::Enter};
  const std::vector<Case> cases = {
      {"DRUKROCZ", {Value(false)}, false, june_marked},
      {"DRUKROCZ", {Value(false)}, false, june_under_cursor},
      {"DRUK_DOW", {Value(false), Value("DA")}, true, june_marked},
      {"DRUK_DOW", {Value(false), Value("NR")}, true, june_under_cursor},
      {"WYDR_DOW", {Value(false)}, true, june_marked},
      {"DOWODY_WYD", {Value(false)}, true, june_under_cursor},
      // The statutory book's single choice starts at the processing month.
      {"KPRPRINT", {Value(false)}, false, {key::Down, key::Down, key::Enter}},
  };
  file_printed = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fn);
    boxes.clear();
    // The keys of the months; Enter closes the message, after the print
    // has looked for Esc.
    auto months = [&] {
      for (int k : c.keys) con->script_keys({k});
      if (c.months_first) return;
      con->script_pause(1);
      con->script_keys({key::Enter});
    };
    auto options = [&] { if (c.months_first) con->script_keys({key::PgDn, key::Enter}); };
    const std::vector<SheetRow> lines =
        c.months_first ? run(File, c.fn, c.args, months, options) : run(File, c.fn, c.args, {}, months);
    EXPECT_FALSE(file_left) << ::testing::PrintToString(lines);
    EXPECT_TRUE(shown("Brak danych do wydruku")) << ::testing::PrintToString(boxes);
  }
}

// --- Every print over a book, byte for byte ----------------------------------------------

namespace {

std::filesystem::path golden_path(const char* file) {
  return std::filesystem::path(KPR_SOURCE_DIR) / "tests" / "ledger" / file;
}

// Today's date stands as "YY.MM.DD" and the time of the report's end as
// "HH:MM:SS" in the recorded prints.
std::string dated(std::string text) {
  const std::string today_text = dtoc(today());
  for (size_t p; (p = text.find(today_text)) != std::string::npos;) text.replace(p, today_text.size(), "YY.MM.DD");
  static const std::regex time("godz\\.[0-9]{2}:[0-9]{2}:[0-9]{2}");
  return std::regex_replace(text, time, "godz.HH:MM:SS");
}

// The recorded prints, by name, from the file that holds them one after
// another, each after a line "=== name".
std::map<std::string, std::string> recorded_prints(const char* file) {
  std::map<std::string, std::string> out;
  const std::string all = kpr::testing_support::file_bytes(golden_path(file));
  for (size_t at = all.find("=== "); at != std::string::npos;) {
    const size_t end_of_name = all.find('\n', at);
    const size_t next = all.find("\n=== ", end_of_name);
    std::string text = all.substr(end_of_name + 1, next == std::string::npos ? std::string::npos : next - end_of_name - 1);
    if (next == std::string::npos && !text.empty()) text.pop_back();  // the line end after the last
    out[all.substr(at + 4, end_of_name - at - 4)] = std::move(text);
    at = next == std::string::npos ? next : next + 1;
  }
  return out;
}

}  // namespace

// Each print into the print file, compared byte for byte with the one
// recorded; KPR_RECORD_PRINTS=1 records the file afresh.
void BookPrintouts::expect_recorded(const char* file, const std::vector<RecordedPrint>& cases) {
  const bool record = std::getenv("KPR_RECORD_PRINTS") != nullptr;
  const std::map<std::string, std::string> want = record ? std::map<std::string, std::string>() : recorded_prints(file);
  std::string recorded;
  for (const RecordedPrint& c : cases) {
    SCOPED_TRACE(c.name);
    c.keys();
    std::filesystem::remove(ledger_dir / "OUT.PRN");
    ASSERT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
    c.run();
    close_print_channel();
    restore_print_destination({});
    const std::string got = dated(kpr::testing_support::file_bytes(ledger_dir / "OUT.PRN"));
    std::filesystem::remove(ledger_dir / "OUT.PRN");
    ASSERT_FALSE(got.empty());
    if (record) {
      recorded += "=== " + std::string(c.name) + "\n" + got + "\n";
      continue;
    }
    ASSERT_TRUE(want.count(c.name));
    EXPECT_EQ(got, want.at(c.name));
  }
  if (record) std::ofstream(golden_path(file), std::ios::binary) << recorded;
}

// Every print of the book over the lines of the book's fixture and a few
// more (keys equal in every order, lines entered out of their order): the
// print file as recorded, so that how the lines reach the report does not
// show.
TEST_F(BookPrintouts, EveryPrintIsTheRecordedPrintFile) {
  fixture_s_book();
  book_line("07001", 3, 11, "PK2", "12", 3, "L03");
  book_line("07001", 2, 22, "PK1", " 5", 1, "L02");
  book_line("10001", 3, 33, "PK1", "12", 2, "L03");
  book_line("00000", 4, 44, "PK0", " 1", 9, "");
  open_book();
  auto page_down = [&] { con->script_keys({key::PgDn}); };
  expect_recorded(
      "book_printouts.golden",
      {{"annual statement 01 03 04", [&] { choose_months({1, 3, 4}); }, [] { EXPECT_GT(DRUKROCZ1(false, false), 0); }},
       {"annual statement 02", [&] { choose_months({2}); }, [] { EXPECT_GT(DRUKROCZ1(false, false), 0); }},
       {"turnovers by column", page_down, [] { EXPECT_GT(DRUKOBR1(false, "OR", false), 0); }},
       {"turnovers by column and month", page_down, [] { EXPECT_GT(DRUKOBR1(false, "OM", false), 0); }},
       {"posting-order register", page_down,
        [] { EXPECT_GT(WYDDOW("REJESTR", kpr_table::Book, false, "01 02 03 04", false), 0); }},
       {"posting-order sums", page_down,
        [] { EXPECT_GT(WYDSUMDOW("REJESTR", kpr_table::Book, false, "02 04", false), 0); }},
       {"posting orders by date", page_down,
        [] { EXPECT_GT(DRUKDOW("", "DA", kpr_table::Book, false, "03 04", false), 0); }},
       {"posting orders by number",
        [&] {
          for (int i = 0; i < 5; ++i) con->script_keys({key::Enter});
          con->script_text("2");
          con->script_keys({key::PgDn});
        },
        [] { EXPECT_GT(DRUKDOW("", "NR", kpr_table::Book, false, "02 03 04", false), 0); }}});
}

// Both prints of a batch, as recorded.
TEST_F(BatchPrint, BothPrintsAreTheRecordedPrintFiles) {
  auto chosen = [this](bool full) {
    return [this, full] {
      if (full) con->script_keys({key::Right});
      con->script_keys({key::Enter});
      ASSERT_TRUE(POCZ_WYD());
      con->script_keys({key::PgDn});
    };
  };
  auto printed = [] { EXPECT_GT(vars::get("CZYM_DRUK").call().number(), 0); };
  expect_recorded("batch_printouts.golden", {{"batch sums", chosen(false), printed}, {"batch register", chosen(true), printed}});
}
