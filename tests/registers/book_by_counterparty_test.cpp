/*
 * Exercises the book-by-counterparty register: the on-screen browser EWIDKTR, the per-customer
 * lookups customer_has_book_lines and counterparty_totals, and the reports KTRDRALL and KTRDR,
 * printed to a file or exported to a spreadsheet. SetUp creates an empty customers table and book
 * archive, checks that each opens, and moves into the ledger directory; TearDown undoes these
 * steps. Each test then adds customers and March 2024 book lines through helpers that open,
 * append, commit and close their table, so both tables are closed between steps. Keys and text are
 * queued on the console before the call under test, which takes them in order. The screens it drew
 * are read back from con->shown, and the print is read back from OUT.PRN.
 */
#include "ledger/book/book_by_counterparty.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/table_access.h"
#include "data/table_catalogue.h"
#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "ledger/archive_years.h"
#include "ledger/ledger_tables.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/text/codepage.h"
#include "platform/core/dates.h"
#include "registers/customers_table.h"
#include "tests/file_bytes.h"
#include "tests/print/spreadsheet_runs.h"
#include "tests/ledger/print_file_lines.h"
#include "tests/ledger/register_screens.h"
#include "tests/registers/registers_fixture.h"
#include "tests/ui/ui_fixture.h"

using namespace kpr;
using kpr::testing::dump_row;

namespace {

class BookByCounterparty : public kpr::testing_support::RegistersFixture {
 protected:
  void SetUp() override {
    group_dirs["15_KPR"] = "C:\\KPR\\";
    RegistersFixture::SetUp();
    // The starting directory is saved before SetUp moves into ledger_dir, so TearDown can return
    // to it.
    cwd = std::filesystem::current_path();
    kpr::testing_support::start_register_screens();
    vars::set("MEMMC", Value("202401"));
    vars::set("MEMMM", Value("03"));
    vars::set("MEMWAR", Value("9,999,999.99"));
    vars::set("MEMDLK", Value(5));
    // The customers table's file path is its directory variable joined to its file name, both
    // taken from the prepared definition, and its fields come from customer_side_structure.
    const Value def = VANTPREPARE(VANTFILE(customer_table::Customers));
    table::create(at(def, td::DirVar).text() + at(def, td::File).text(),
                  table::fields_from_value(customer_side_structure(customer_table::Customers)));
    // Each table is opened once and closed at once, so a test fails here if either cannot be
    // opened, and each test starts with both closed.
    ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "AP"));
    VANTCLOSE(Value(customer_table::Customers));
    ASSERT_TRUE(ARCHOPEN(kpr_table::Book, {}, "APE"));
    VANTCLOSE(Value(kpr_table::Book));
    // The search dialog's result index goes into the current directory.
    std::filesystem::current_path(ledger_dir);
  }
  void TearDown() override {
    // The working directory is restored first, reversing SetUp step by step before the base
    // fixture's own teardown.
    std::filesystem::current_path(cwd);
    kpr::testing_support::end_register_screens();
    RegistersFixture::TearDown();
  }

  void customer(const std::string& symbol, const std::string& name = "") {
    // Only KLIENT and NAZWA1 are filled; the table is closed again so the next helper or the code
    // under test opens it itself.
    ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
    table::Area& a = table::area(customer_table::Customers);
    ASSERT_TRUE(a.append_blank());
    a.put("KLIENT", Value(symbol));
    a.put("NAZWA1", Value(name));
    a.commit();
    VANTCLOSE(Value(customer_table::Customers));
  }
  // A book line; its position, document and posting order when given.
  void line(const std::string& symbol, const std::string& code, double value, const std::string& text = "",
            const std::string& position = "", const std::string& document = "", const std::string& order = "") {
    // Every line falls in month "03" with an operation date of 15 March 2024, which the position
    // and spreadsheet tests compare against.
    ASSERT_TRUE(ARCHOPEN(kpr_table::Book, {}, "P"));
    table::Area& a = table::area(kpr_table::Book);
    ASSERT_TRUE(a.append_blank());
    a.put("NAZWA", Value(symbol));
    a.put("KONTO", Value(code));
    a.put("MM", Value("03"));
    a.put("WARTOSC", Value(value));
    a.put("TRESC", Value(text));
    a.put("LP", Value(position));
    a.put("FAKTURA", Value(document));
    a.put("NRDOW", Value(order));
    // The posting date is written only with a posting order, so lines without one leave DATA_DOW
    // blank, as the spreadsheet's empty "Data PK" cells expect.
    if (!order.empty()) a.put("DATA_DOW", Value(make_date(2024, 3, 20)));
    a.put("DATA_OP", Value(make_date(2024, 3, 15)));
    a.commit();
    VANTCLOSE(Value(kpr_table::Book));
  }
  // The first screen showing the customer's symbol at (4, 10).
  std::string screen_of(const std::string& symbol) const {
    // Screens are scanned in the order they were shown; the space after the symbol keeps "A" from
    // matching a screen of "AB".
    for (const auto& s : con->shown)
      if (dump_row(s, 4).rfind("│Klient:  " + symbol + " ", 0) == 0) return s;
    return {};
  }
  // A screen row in code page 852, one byte a column.
  static std::string row_of(const std::string& dump, int row) { return cp::from_utf8(dump_row(dump, row)); }
  // KTRDRALL into the print file OUT.PRN; its lines, "" when none.
  std::vector<std::string> print_range(const std::string& from, const std::string& to) {
    // The old print file is removed first so the lines read back come from this print alone.
    std::filesystem::remove(ledger_dir / "OUT.PRN");
    EXPECT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
    ASSERT_OPEN();
    // The keys are queued before KTRDRALL runs: Ctrl+Y and the first symbol, Enter, Ctrl+Y and the
    // last symbol, then PgDn and Enter; KTRDRALL takes them as it asks for the range.
    con->script_keys({key::CtrlY});
    con->script_text(from);
    con->script_keys({key::Enter, key::CtrlY});
    con->script_text(to);
    con->script_keys({key::PgDn, key::Enter});
    // The returned count goes to printed; in these tests it matches the number of book lines in
    // the range, e.g. 3 for A's two lines and B's one.
    printed = KTRDRALL(Value(from), false);
    // The print channel is closed and the destination restored before OUT.PRN is read.
    close_print_channel();
    restore_print_destination({});
    return kpr::testing_support::print_file_lines(ledger_dir / "OUT.PRN");
  }
  void ASSERT_OPEN() {
    ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
    ASSERT_TRUE(ARCHOPEN(kpr_table::Book, {}, "P"));
  }
  // Kept as a member so the CZYM_DRUK block of the spreadsheet test can set it from inside the
  // export.
  long printed = 0;
  std::filesystem::path cwd;
};

TEST_F(BookByCounterparty, TheFooterAddsUpTheCustomersLinesBySide) {
  customer("A", "Alfa");
  customer("B", "Beta");
  // A has a 100.00 line under 07001 and a 40.00 line under 10001; B has 50.00 under 07001 and
  // 25.00 under 08001.
  line("A", "07001", 100, "Sprzedaz");
  line("A", "10001", 40, "Zakup");
  line("B", "07001", 50);
  line("B", "08001", 25);
  line("AB", "10001", 999);  // another customer's lines, whose symbol begins with "A"
  // To the customers part, the next customer, out.
  con->script_keys({key::F2, 'N', key::Esc, key::Esc});
  EWIDKTR();
  // On A's screen, row 4 carries the name, row 8 the column heading and row 20 the footer.
  const std::string a = screen_of("A");
  ASSERT_NE(a, "");
  EXPECT_NE(a.find("KSIĘGA WEDŁUG KONTRAHENTÓW"), std::string::npos);
  EXPECT_NE(dump_row(a, 4).find("Nazwa :Alfa"), std::string::npos) << a;
  EXPECT_NE(dump_row(a, 8).find("Zobowiązania"), std::string::npos) << a;
  EXPECT_NE(a.find("Sprzedaz"), std::string::npos);
  // Offsets count bytes of code page 852, hence row_of: 100.00 fills the first amount column,
  // 40.00 the second, and the balance is 100.00 − 40.00 = 60.00; the 999.00 of "AB" is counted
  // nowhere.
  EXPECT_EQ(row_of(a, 20).substr(19, 12), "      100.00");
  EXPECT_EQ(row_of(a, 20).substr(32, 12), "       40.00");
  EXPECT_EQ(row_of(a, 20).substr(45, 7), "Saldo: ");
  EXPECT_EQ(row_of(a, 20).substr(52, 12), "       60.00");
  // All of B's lines are revenue: everything under "Zobowiązania".
  const std::string b = screen_of("B");
  ASSERT_NE(b, "");
  EXPECT_EQ(b.find("Sprzedaz"), std::string::npos) << b;
  // 07001 and 08001 both fall in the first column: 50.00 + 25.00 = 75.00, leaving 0.00 in the
  // second and a balance of 75.00.
  EXPECT_EQ(row_of(b, 20).substr(19, 12), "       75.00");
  EXPECT_EQ(row_of(b, 20).substr(32, 12), "        0.00");
  EXPECT_EQ(row_of(b, 20).substr(52, 12), "       75.00");
}

TEST_F(BookByCounterparty, ALineCountsForTheWholeSymbolOnly) {
  customer("AB");
  customer("ABC");
  line("ABC", "07001", 10);
  // Both lookups read the open tables, so the tables are opened here rather than by a helper.
  ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
  ASSERT_TRUE(ARCHOPEN(kpr_table::Book, {}, "P"));
  // "AB" is a prefix of "ABC", yet the line of "ABC" gives "AB" neither a line nor revenue.
  EXPECT_FALSE(customer_has_book_lines("AB"));
  EXPECT_TRUE(customer_has_book_lines("ABC"));
  EXPECT_EQ(counterparty_totals("AB").revenue, Money());
  EXPECT_EQ(counterparty_totals("ABC").revenue, Money::from_double(10));
}

TEST_F(BookByCounterparty, TheRangeSkipsCustomersWithoutLines) {
  customer("AB");
  customer("ABC");
  customer("BRAK");
  customer("C");
  line("ABC", "07001", 10);
  line("C", "10001", 5);
  // Opens on ABC (AB has no lines); the search for BRAK, then out.
  con->script_keys({key::F2, 'S'});
  con->script_text("BRAK");
  con->script_keys({key::PgDn, key::Enter, key::Esc, key::Esc, key::Esc});
  EWIDKTR();
  // AB has no lines, so no screen of it is drawn; BRAK, reached by the search, gets a notice
  // instead of a screen, and C's screen still appears.
  EXPECT_EQ(screen_of("AB"), "");
  EXPECT_NE(screen_of("ABC"), "");
  // On failure the first message box, if any, is printed.
  EXPECT_TRUE(shown("Brak obrotów dla klienta : BRAK"_cp)) << (boxes.empty() ? "" : boxes[0]);
  EXPECT_NE(screen_of("C"), "");
}

TEST_F(BookByCounterparty, WithoutAnyLinesAllCustomersAreShown) {
  customer("AB");
  customer("BRAK");
  con->script_keys({key::Enter, key::F2, 'N', key::Esc, key::Esc, key::Esc});
  EWIDKTR();
  // With no book lines at all, the notice is shown and every customer gets a screen, AB and BRAK
  // included.
  EXPECT_TRUE(shown("Brak kontrahentów z transakcjami."_cp));
  EXPECT_NE(screen_of("AB"), "");
  EXPECT_NE(screen_of("BRAK"), "");
}

TEST_F(BookByCounterparty, TheRangeIsChosenUnderRozne) {
  customer("A");
  customer("B");
  line("B", "10001", 5);
  // Opens on B; all customers, then the previous one is A; back to those
  // with lines moves on to B again.
  con->script_keys({'R', key::Space, key::PgDn, 'P', 'R', key::Down, key::Space, key::PgDn, key::Esc, key::Esc});
  EWIDKTR();
  // A has no lines, so the first screen is B's.
  ASSERT_GE(con->shown.size(), 2u);
  EXPECT_NE(dump_row(con->shown[0], 4).find("Klient:  B"), std::string::npos) << con->shown[0];
  const std::string dialog = con->shown_with("Zakres ewidencji");
  // In the dialog shown, "Wszyscy kontrahenci" is unmarked and "Kontrahenci z transakcjami" is
  // marked.
  EXPECT_NE(dialog.find("( )        Wszyscy kontrahenci"), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("(■) Kontrahenci z transakcjami"), std::string::npos) << dialog;
  EXPECT_NE(screen_of("A"), "");
  // After the range is switched back, the last screen is B's again, since A has no lines.
  EXPECT_NE(dump_row(con->shown.back(), 4).find("Klient:  B"), std::string::npos) << con->shown.back();
}

TEST_F(BookByCounterparty, ThePrintGroupsTheRangesLinesByCustomerWithoutAGrandTotal) {
  customer("A");
  customer("B");
  customer("C");
  line("A", "07001", 100, "Sprzedaz");
  line("A", "10001", 40, "Zakup");
  line("B", "10001", 5, "Paliwo");
  line("C", "07001", 999, "Poza zakresem");
  // C's 999.00 line lies outside the range A to B, so three lines are printed: two of A and one of
  // B.
  const std::vector<std::string> lines = print_range("A", "B");
  EXPECT_EQ(printed, 3);
  // The range index is the print's own scratch: it goes with the print.
  EXPECT_FALSE(std::filesystem::exists(ledger_dir / "szukrob.ntx"));
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_NE(all.find("Transakcje według kontrahentów"), std::string::npos) << all;
  EXPECT_NE(all.find("Od klienta: A               do klienta: B"), std::string::npos) << all;
  EXPECT_EQ(all.find("Poza zakresem"), std::string::npos) << all;
  // Per customer: a rule, its header, its numbered lines, a rule and its sums.
  std::vector<std::string> body;
  // Only lines beginning "Kontrahent: ", "Razem kontrahent " or four spaces are kept: per customer
  // a header, its lines and its sums, giving 7 for A's two lines and B's one.
  for (const auto& l : lines)
    if (l.rfind("Kontrahent: ", 0) == 0 || l.rfind("Razem kontrahent ", 0) == 0 || l.rfind("    ", 0) == 0) body.push_back(l);
  ASSERT_EQ(body.size(), 7u) << all;
  // The header is padded to 27 characters: 13 for "Kontrahent: A" and 14 spaces.
  EXPECT_EQ(body[0], "Kontrahent: A" + std::string(14, ' '));
  EXPECT_EQ(body[1].substr(0, 5), "    1");
  EXPECT_NE(body[1].find("Sprzedaz"), std::string::npos);
  // The last 25 characters are two 12-wide amount columns with a space between; the sale fills the
  // first and leaves the second blank.
  EXPECT_EQ(body[1].substr(body[1].size() - 25), "      100.00             ");
  EXPECT_EQ(body[2].substr(0, 5), "    2");
  EXPECT_EQ(body[2].substr(body[2].size() - 12), "       40.00");
  EXPECT_EQ(body[3].rfind("Razem kontrahent A ", 0), 0u);
  EXPECT_EQ(body[3].substr(body[3].size() - 25), "      100.00        40.00");
  EXPECT_EQ(body[4], "Kontrahent: B" + std::string(14, ' '));
  // Numbering runs on across customers, so B's only line is 3, not 1.
  EXPECT_EQ(body[5].substr(0, 5), "    3");
  // B had no revenue, so its first sum reads 0.00 rather than blank.
  EXPECT_EQ(body[6].substr(body[6].size() - 25), "        0.00         5.00");
  EXPECT_EQ(all.find("Razem:"), std::string::npos);
}

// "Poz" is the book's own position of the line: its number after the
// month close, "NIEKPR" for a line outside the printed columns.
TEST_F(BookByCounterparty, ThePositionIsPrintedAsTheBookHoldsIt) {
  customer("A");
  line("A", "07001", 100, "Sprzedaz", "    17");
  line("A", "10001", 40, "Zakup", "NIEKPR");
  line("A", "10001", 5, "Przed zamknieciem");
  // Each numbered line is cut to 23 characters: the running number, the stored LP as it stands ("
  // 17", "NIEKPR" or six blanks when empty) and the operation date.
  const std::vector<std::string> lines = print_range("A", "A");
  EXPECT_EQ(printed, 3);
  std::vector<std::string> body;
  for (const auto& l : lines)
    if (l.rfind("    ", 0) == 0) body.push_back(l.substr(0, 23));
  EXPECT_EQ(body, (std::vector<std::string>{"    1     17 " + dtoc(make_date(2024, 3, 15)),
                                            "    2 NIEKPR " + dtoc(make_date(2024, 3, 15)),
                                            "    3        " + dtoc(make_date(2024, 3, 15))}));
}

// In a spreadsheet (the 2003 XML file and a workbook, read back by python3's
// XML parser and openpyxl) every column of the print is a cell of its own
// under its heading, amounts of a million and more included as numbers;
// the customer's header and footer rows carry no rule.
TEST_F(BookByCounterparty, TheSpreadsheetHasACellForEachColumn) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  customer("A");
  customer("B");
  // A's sale of 1234567.89 has a position, a document and a posting order, so its row fills every
  // column but the last.
  line("A", "07001", 1234567.89, "Sprzedaz", "     1", "FV/1/03", "PK1");
  line("A", "10001", 40, "Zakup", "NIEKPR");
  line("B", "10001", 5, "Paliwo", "     2", "12/2024");
  ASSERT_OPEN();
  table::area(kpr_table::Book).set_order(7);
  // sheet_rows tags each cell "S:" for text or "N:" for a number; dates come through as text.
  const std::string date = "S:" + dtoc(make_date(2024, 3, 15)), posted = "S:" + dtoc(make_date(2024, 3, 20));
  using Row = std::vector<std::string>;
  // One heading row comes first, then per customer a one-cell header row, its lines and a total
  // row. A row stops at its last filled cell, so the sale has eight cells and the other lines
  // nine. Positions read as numbers ("     1" is N:1.00), except "NIEKPR", which stays text.
  const std::vector<Row> expected = {
      {"S:Lp", "S:Poz", "S:Data Op", "S:Dowód księgowy", "S:Opis zdarzenia gospodarczego", "S:Nr PK", "S:Data PK",
       "S:Zobowiązania", "S:Należności"},
      {"S:Kontrahent: A"},
      {"N:1.00", "N:1.00", date, "S:FV/1/03", "S:Sprzedaz", "S:PK1", posted, "N:1234567.89"},
      {"N:2.00", "S:NIEKPR", date, "", "S:Zakup", "", "", "", "N:40.00"},
      {"S:Razem kontrahent A", "", "", "", "", "", "", "N:1234567.89", "N:40.00"},
      {"S:Kontrahent: B"},
      {"N:3.00", "N:2.00", date, "S:12/2024", "S:Paliwo", "", "", "", "N:5.00"},
      {"S:Razem kontrahent B", "", "", "", "", "", "", "N:0.00", "N:5.00"},
  };
  // These two titles become the sheet's first two rows.
  const Value titles = make_array({Value("Transakcje według kontrahentów"_cp), Value("Od klienta: A do klienta: B")});
  PrivateScope names;
  // The export evaluates CZYM_DRUK to produce the report; the block runs KTRDR with the titles and
  // stores its count in printed.
  names.declare("CZYM_DRUK", Value::block([&](std::span<Value>) { return Value(double(printed = KTRDR(titles, false))); }));
  // Both formats must give the same rows. Each file is removed before the export so an old file
  // cannot pass, and removed after so the next format starts clean.
  for (const char* name : {"KTR.XML", "KTR.xlsx"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = ledger_dir / name;
    std::filesystem::remove(file);
    print_testing::export_report(*con, name, Value("Księga"));
    EXPECT_EQ(printed, 3);
    const std::vector<Row> rows = test_files::sheet_rows(file);
    std::filesystem::remove(file);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], Row{"S:Transakcje według kontrahentów"});
    EXPECT_EQ(rows[1], Row{"S:Od klienta: A do klienta: B"});
    // The rows are two title rows, the expected rows and a closing "KONIEC RAPORTU" row.
    ASSERT_EQ(rows.size(), expected.size() + 3);
    EXPECT_EQ(std::vector<Row>(rows.begin() + 2, rows.end() - 1), expected);
    EXPECT_TRUE(rows.back()[0].starts_with("S:KONIEC RAPORTU")) << rows.back()[0];
  }
}

TEST_F(BookByCounterparty, EscInTheRangePrintsNothingAndAnEmptyRangeSaysSo) {
  customer("A");
  line("A", "07001", 100);
  ASSERT_OPEN();
  // Esc answers the first range prompt, so nothing is printed and no notice is shown.
  con->script_keys({key::Esc});
  EXPECT_EQ(KTRDRALL(Value("A"), false), 0);
  EXPECT_FALSE(shown("Brak danych do wydruku"));
  // No customer lies between X and Z, so the print is empty and says so.
  const std::vector<std::string> lines = print_range("X", "Z");
  EXPECT_EQ(printed, 0);
  EXPECT_TRUE(shown("Brak danych do wydruku"));
}

TEST_F(BookByCounterparty, TabInTheRangePicksTheCustomer) {
  customer("A", "Alfa");
  customer("B", "Beta");
  line("A", "07001", 100, "Sprzedaz");
  line("B", "10001", 5, "Paliwo");
  std::filesystem::remove(ledger_dir / "OUT.PRN");
  ASSERT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
  ASSERT_OPEN();
  // "Od klienta": Tab, the second customer; "do klienta": typed.
  con->script_keys({key::CtrlY, key::Tab, key::Down, key::Enter, key::Enter, key::CtrlY});
  con->script_text("B");
  con->script_keys({key::PgDn, key::Enter});
  // No starting customer is passed; the range B to B holds only B's line.
  printed = KTRDRALL(Value(), false);
  close_print_channel();
  restore_print_destination({});
  EXPECT_NE(con->shown_with("Wybierz klienta"), "");
  EXPECT_NE(con->shown_with("B               Beta"), "");
  EXPECT_EQ(printed, 1);
  // OUT.PRN is removed here because this test does not go through print_range.
  std::filesystem::remove(ledger_dir / "OUT.PRN");
}

}  // namespace
