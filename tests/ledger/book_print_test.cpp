// The book print: a month of three book lines into a print file, compared
// with the pages written out by hand; the parameter variations as rows of
// one table over the same month; the page numbering, the totals, the page
// sums over two pages, the spreadsheet target and the menu.
#include "ledger/book/book_print.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "ledger/columns/column_printouts.h"
#include "ledger/parameter_values.h"
#include "ledger/menus.h"
#include "ledger/closes/period_close.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/text/codepage.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "print/printers/control_codes.h"
#include "print/reports/output_menu.h"
#include "print/printers/printer_config.h"
#include "print/spreadsheets/spreadsheet_export.h"
#include "registers/customers_table.h"
#include "tests/ledger/book_print_fixture.h"
#include "tests/print/spreadsheet_runs.h"

using namespace kpr;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

struct BookPrint : kpr::testing_support::BookPrintFixture {
  void SetUp() override {
    BookPrintFixture::SetUp();
    PRNCONFGET(prn::AutoFeed, Value(true));
    PRNCONFGET(prn::ThroughDevice, Value(false));
    PRNCONFGET(prn::Type, Value(1));
    PRNCONFGET(prn::Width, Value(240));
    PRNCONFGET(prn::Length, Value(40));
    WINCHNG2FILE();
  }

  void customer(const char* symbol, const char* name1, const char* name2, const char* postcode, const char* city,
                const char* street) {
    ASSERT_TRUE(VANTOPEN(customer_table::Customers, {}, "P"));
    table::Area& k = table::area(customer_table::Customers);
    ASSERT_TRUE(k.append_blank());
    k.put("KLIENT", Value(symbol));
    k.put("NAZWA1", Value(cp::from_utf8(name1)));
    k.put("NAZWA2", Value(cp::from_utf8(name2)));
    k.put("KOD_POCZ", Value(postcode));
    k.put("MIASTO", Value(cp::from_utf8(city)));
    k.put("ULICA", Value(cp::from_utf8(street)));
    k.commit();
    VANTCLOSE(Value(customer_table::Customers));
  }

  void line(const char* code, int month, int day, double value, const char* document, const char* symbol,
            const char* text, const char* remarks = "", const char* number = "") {
    table::Area& a = open(kpr_table::Book);
    ASSERT_TRUE(a.append_blank());
    a.put("KONTO", Value(code));
    a.put("MM", Value(STRMCFIN(month)));
    a.put("WARTOSC", Value::num(value, 2));
    a.put("FAKTURA", Value(document));
    a.put("NAZWA", Value(symbol));
    a.put("TRESC", Value(cp::from_utf8(text)));
    a.put("UWAGI", Value(cp::from_utf8(remarks)));
    a.put("LP", Value(number));
    const Date d = make_date(std::atoi(ledger_parameter::year().c_str()), month, day);
    a.put("DATA_OP", Value(d));
    a.put("DATA_DOW", Value(d));
    a.put("DATA_K", Value(d));
    a.commit();
  }

  // The month of three lines: the inventory, a sale to ALFA and a purchase
  // from a symbol the customers table lacks; the register agreeing.
  void three_lines(const char* year_start, const char* processing, bool numbered, bool with_register = true) {
    vars::set("MEMMC", Value(year_start));
    vars::set("MEMMM", Value(processing));
    customer("ALFA", "ALFA Sp. z o.o.", "Hurtownia", "30-001", "Kraków", "ul. Długa 5");
    line("00000", 3, 1, 8000, "REM/03", "", "Remanent", "Spis z natury", numbered ? "     1" : "");
    line("07001", 3, 5, 5000, "FV 1/03", "ALFA", "Sprzedaż towarów", "", numbered ? "     2" : "");
    line("10001", 3, 10, 1230.25, "F/123", "BETA", "Zakup towarów handlowych", "", numbered ? "     3" : "");
    close(kpr_table::Book);
    if (!with_register) return;
    register_row("00000", {{3, 8000}});
    register_row("07001", {{3, 5000}});
    register_row("10001", {{3, 1230.25}});
    close(kpr_table::ColumnRegister);
  }

  // The keys of "Wybór miesiąca." for `month` from the processing month.
  void choose_month(int month) {
    for (int m = ledger_parameter::processing_month(); m > month; --m) con->script_keys({key::Up});
    for (int m = ledger_parameter::processing_month(); m < month; ++m) con->script_keys({key::Down});
    con->script_keys({key::Enter});
  }

  // The tables open as the menu opens them.
  void open_tables() {
    ASSERT_TRUE(VANTOPEN(customer_table::Customers));
    ASSERT_TRUE(ARCHOPENALL({kpr_table::Book, kpr_table::ColumnRegister}));
    table::area(kpr_table::Book).set_order(4);
  }

  // A print run of `month` into a print file, `then` the keys after the
  // month; the file's bytes.
  std::string print(int month, std::initializer_list<int> then = {}) {
    EXPECT_TRUE(USTAW_SETPRN(Value("KSIEGA.PRN")));
    const std::string file = print_destination().name;
    open_tables();
    choose_month(month);
    if (then.size() > 0) {
      // The run looks for Esc between lines: the keys come after it.
      con->script_pause(1);
      con->script_keys(then);
    }
    printed = KPRPRINTMSC(false, false);
    close_print_channel();
    table::close_all();
    std::string text = fs::exists(paths::to_host(file)) ? kpr::testing_support::file_bytes(paths::to_host(file)) : "";
    std::remove(paths::to_host(file).c_str());
    restore_print_destination({});
    return text;
  }

  static std::vector<std::string> lines_of(const std::string& text) { return test_files::printed_lines(text); }

  long printed = 0;
};

std::string golden(const char* name) {
  return kpr::testing_support::file_bytes(fs::path(KPR_SOURCE_DIR) / "tests" / "ledger" / name);
}

// Today's date stands as "YY.MM.DD" in the hand-written pages.
std::string dated(std::string text) {
  const std::string today_text = dtoc(today());
  for (size_t p; (p = text.find(today_text)) != std::string::npos;) text.replace(p, today_text.size(), "YY.MM.DD");
  return text;
}

// The month just closed, numbered, under each layout: the pages byte for
// byte.
struct Layout {
  const char *year_start, *change, *golden;
};
struct BookPrintGolden : BookPrint, ::testing::WithParamInterface<Layout> {};

TEST_P(BookPrintGolden, TheMonthPrintsInTheStatutoryLayout) {
  vars::set("MEMCHNGBK", Value(GetParam().change));
  three_lines(GetParam().year_start, "04", true);
  const std::string text = dated(print(3));
  EXPECT_EQ(printed, 3);
  const std::string expected = golden(GetParam().golden);
  const auto got = lines_of(text), want = lines_of(expected);
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i)
    if (i >= got.size() || i >= want.size() || got[i] != want[i]) {
      ADD_FAILURE() << "line " << i + 1 << "\n got: " << (i < got.size() ? cp::to_utf8(got[i]) : "")
                    << "|\nwant: " << (i < want.size() ? cp::to_utf8(want[i]) : "") << "|";
      break;
    }
  EXPECT_EQ(text, expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BookPrintGolden,
                         ::testing::Values(Layout{"202401", "200701", "book_print_new_layout.golden"},
                                           Layout{"200601", "", "book_print_old_layout.golden"}));

// The lines of the page body after the seven header rows, as far as the
// first empty line.
std::vector<std::string> body_of(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  size_t header = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("  1   |") != std::string::npos || lines[i].find("|  1   |") != std::string::npos) header = i + 2;
  for (size_t i = header; i < lines.size() && !lines[i].empty() && !lines[i].starts_with("Obroty") &&
                          !lines[i].starts_with("|Obroty");
       ++i)
    out.push_back(lines[i]);
  return out;
}

std::string line_starting(const std::vector<std::string>& lines, std::string_view start) {
  for (const std::string& l : lines)
    if (l.starts_with(start)) return l;
  return {};
}

// The parameter variations over the month just closed of the new layout.
TEST_F(BookPrint, TheParametersShapeTheRowsTheFramesAndTheZeros) {
  struct Case {
    const char* name;
    std::function<void()> set;
    std::function<void(const std::vector<std::string>& all, const std::vector<std::string>& body)> check;
  };
  const std::string z = "         0.00", blank13(13, ' ');
  const std::vector<Case> cases = {
      {"one row a line",
       [] { vars::set("MEMLWD", Value(1)); },
       [](const std::vector<std::string>&, const std::vector<std::string>& body) {
         ASSERT_EQ(body.size(), 3u);
         EXPECT_EQ(body[0].substr(0, 6), "     1");
         EXPECT_EQ(body[1].substr(0, 6), "     2");
         EXPECT_THAT(body[1], HasSubstr("ALFA Sp. z o.o.  30-001 Kraków ul.  Sprzedaż   "_cp));
         EXPECT_EQ(body[2].substr(0, 6), "     3");
         for (const std::string& l : body) {
           EXPECT_THAT(l, ::testing::Not(HasSubstr("Hurtownia")));
           EXPECT_THAT(l, ::testing::Not(HasSubstr("Spis z natury")));
         }
         EXPECT_TRUE(body[0].ends_with("     8,000.00")) << "the inventory's amount stays in the remarks";
       }},
      {"three rows a line",
       [] { vars::set("MEMLWD", Value(3)); },
       [](const std::vector<std::string>&, const std::vector<std::string>& body) {
         ASSERT_EQ(body.size(), 9u);
         EXPECT_TRUE(body[1].ends_with("Spis z natury")) << body[1];
         EXPECT_EQ(std::string(rtrim(body[2])), "") << "the remarks' second row is empty";
         EXPECT_THAT(body[4], HasSubstr("Hurtownia"));
       }},
      {"framed lines",
       [] { vars::set("MEMFILLCHR", Value(true)); },
       [](const std::vector<std::string>& all, const std::vector<std::string>& body) {
         const size_t width = 216 + 2;
         ASSERT_EQ(body.size(), 9u);
         for (const std::string& l : body) {
           EXPECT_EQ(l.size(), width) << l;
           EXPECT_TRUE(l.starts_with("|") && l.ends_with("|")) << l;
         }
         for (size_t i : {2u, 5u, 8u}) EXPECT_EQ(body[i], "|" + std::string(width - 2, '-') + "|");
         EXPECT_EQ(body[0].substr(0, 19), "|     1|24.03.01  |");
         // The header framed like the lines, the rules as wide as the page.
         EXPECT_NE(std::find(all.begin(), all.end(), "|Lp    |zdarz.    |dowodu        |(firma)         |(siedziba)        |zdarzenia      |sprzedanych  |przychody    |przychód     |handlowych i |uboczne      |w gotówce    |wydatki      |wydatki      |     |Uwagi        |"_cp),
                   all.end());
         EXPECT_NE(std::find(all.begin(), all.end(), std::string(width, '-')), all.end());
         EXPECT_NE(line_starting(all, "|RAZEM MIESI"), "");
         // The title block keeps its own frame only.
         ASSERT_GT(all.size(), 2u);
         EXPECT_EQ(all[2], "|" + padc("Księga przychodów i rozchodów za miesiąc: 2024/03"_cp, long(width) - 38) + "|" +
                               std::string(35, ' ') + "|");
       }},
      {"zeros blank",
       [] { vars::set("MEMZERA", Value(false)); },
       [&](const std::vector<std::string>&, const std::vector<std::string>& body) {
         ASSERT_EQ(body.size(), 6u);
         // The sale: revenue and total revenue, every other amount blank.
         const std::string amounts = body[2].substr(84);
         EXPECT_EQ(amounts, " " + std::string("     5,000.00") + " " + blank13 + " " + "     5,000.00" + " " + blank13 + " " +
                                blank13 + " " + blank13 + " " + blank13 + " " + blank13 + " " + std::string(5, ' ') + " " +
                                blank13);
         EXPECT_EQ(body[4].substr(84, 4 * 14), " " + blank13 + " " + blank13 + " " + blank13 + " " + "     1,230.25");
       }},
      {"zeros printed",
       [] {},
       [&](const std::vector<std::string>&, const std::vector<std::string>& body) {
         ASSERT_EQ(body.size(), 6u);
         EXPECT_EQ(body[2].substr(84, 3 * 14), " " + std::string("     5,000.00") + " " + z + " " + "     5,000.00");
         EXPECT_EQ(body[2].substr(84 + 8 * 14, 6), std::string(6, ' ')) << "investments blank all the same";
       }},
      {"investments in the year",
       [] {
         table::Area& k = table::area(kpr_table::ColumnRegister);
         if (!k.used()) ARCHOPEN(kpr_table::ColumnRegister, {}, "APE");
         table::Area& r = table::area(kpr_table::ColumnRegister);
         r.append_blank();
         r.put("KONTO", Value("15001"));
         r.put("WN01", Value::num(50, 2));
         r.commit();
         VANTCLOSE(Value(kpr_table::ColumnRegister));
       },
       [](const std::vector<std::string>& all, const std::vector<std::string>&) {
         // Column 15 of the data prints in cell 16, five wide.
         const std::string month = line_starting(all, "RAZEM MIESI"), before = line_starting(all, "OBROTY POP"),
                           through = line_starting(all, "OBROTY NAR");
         ASSERT_NE(month, "");
         EXPECT_EQ(month.substr(month.size() - 20, 6), "  0.00");
         EXPECT_EQ(before.substr(before.size() - 20, 6), " 50.00");
         EXPECT_EQ(through.substr(through.size() - 20, 6), " 50.00");
         EXPECT_EQ(line_starting(all, "Obroty strony").substr(month.size() - 20, 6), "  0.00");
       }},
  };
  vars::set("MEMCHNGBK", Value("200701"));
  three_lines("202401", "04", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, value] : std::vector<std::pair<const char*, Value>>{
             {"MEMLWD", Value(2)}, {"MEMZERA", Value(true)}, {"MEMFILLCHR", Value(false)}})
      vars::set(name, value);
    c.set();
    const std::vector<std::string> all = lines_of(print(3));
    c.check(all, body_of(all));
  }
}

// The cells of a total or sum line: the label, then cells 7 on, each 13
// wide after its blank (cell 16 five wide), trimmed.
std::vector<std::string> cells_of(const std::string& line, bool old_page = false) {
  std::vector<std::string> out{std::string(rtrim(line.substr(0, 84)))};
  size_t at = 84;
  for (int cell = 7; cell <= 17 && at < line.size(); ++cell) {
    if (cell == 12 && !old_page) continue;
    const size_t w = cell == 16 ? 5 : 13;
    out.push_back(std::string(alltrim(line.substr(at + 1, w))));
    at += w + 1;
  }
  return out;
}

TEST_F(BookPrint, TheTotalsAreTheRegistersMonthEarlierAndCumulativeDebits) {
  vars::set("MEMCHNGBK", Value("200701"));
  three_lines("202401", "04", true, false);
  register_row("07001", {{1, 100}, {2, 200}, {3, 5000.30}});
  register_row("10001", {{3, 1230.25}});
  close(kpr_table::ColumnRegister);
  const std::vector<std::string> all = lines_of(print(3));
  using Cells = std::vector<std::string>;
  EXPECT_EQ(cells_of(line_starting(all, "RAZEM MIESI")),
            (Cells{std::string("RAZEM MIESIĄC 2024/03:"_cp), "5,000.30", "0.00", "5,000.30", "1,230.25", "0.00", "0.00", "0.00", "0.00",
                   "", ""}));
  EXPECT_EQ(cells_of(line_starting(all, "OBROTY POPRZEDNICH")),
            (Cells{std::string("OBROTY POPRZEDNICH MIESIĘCY:"_cp), "300.00", "0.00", "300.00", "0.00", "0.00", "0.00", "0.00", "0.00",
                   "", ""}));
  EXPECT_EQ(cells_of(line_starting(all, "OBROTY NARASTAJ")),
            (Cells{std::string("OBROTY NARASTAJĄCE:"_cp), "5,300.30", "0.00", "5,300.30", "1,230.25", "0.00", "0.00", "0.00", "0.00",
                   "", ""}));
}

// A working print of the open month, then the same month after its close.
TEST_F(BookPrint, TheOpenMonthIsAWorkingPrintWithoutNumbers) {
  vars::set("MEMCHNGBK", Value("200701"));
  three_lines("202401", "03", false);
  const size_t width = 216;
  const std::string working = "|" + padc("W Y D R U K   R O B O C Z Y", long(width) - 38) + "|" + std::string(35, ' ') + "|";
  std::vector<std::string> all = lines_of(print(3));
  ASSERT_GT(all.size(), 3u);
  EXPECT_EQ(all[3], working);
  std::vector<std::string> body = body_of(all);
  ASSERT_EQ(body.size(), 6u);
  for (size_t i : {0u, 2u, 4u}) EXPECT_EQ(body[i].substr(0, 16), std::string(7, ' ') + dtoc(make_date(2024, 3, i == 0 ? 1 : i == 2 ? 5 : 10)) + " ");

  // The month close (its question and its closing message) numbers the
  // lines and opens April.
  con->script_keys({key::Enter, key::Enter, key::Enter});
  KPRZAMM();
  ASSERT_EQ(text_var("MEMMM"), "04") << ::testing::PrintToString(boxes);
  all = lines_of(print(3));
  ASSERT_GT(all.size(), 3u);
  EXPECT_EQ(all[3], "|" + std::string(width - 38, ' ') + "|" + std::string(35, ' ') + "|");
  body = body_of(all);
  ASSERT_EQ(body.size(), 6u);
  EXPECT_EQ(body[0].substr(0, 6), "     1");
  EXPECT_EQ(body[2].substr(0, 6), "     2");
  EXPECT_EQ(body[4].substr(0, 6), "     3");
}

// The year of the change: the data are renumbered all year, the page
// changes in the change month.
TEST_F(BookPrint, TheChangeMonthSwitchesThePageToSixteenColumns) {
  vars::set("MEMCHNGBK", Value("200705"));
  vars::set("MEMMC", Value("200701"));
  vars::set("MEMMM", Value("06"));
  line("12001", 4, 10, 700, "L/04", "", "Wynagrodzenia", "", "     1");
  line("12001", 5, 10, 800, "L/05", "", "Wynagrodzenia", "", "     2");
  close(kpr_table::Book);
  register_row("12001", {{4, 700}, {5, 800}});
  close(kpr_table::ColumnRegister);
  struct Case {
    int month;
    bool old_page;
    const char* last_number;
    std::vector<std::string> amounts;  // cells 7 on of the line
  } cases[] = {
      {4, true, "17", {"0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "700.00", "0.00", "700.00", "", ""}},
      {5, false, "16", {"0.00", "0.00", "0.00", "0.00", "0.00", "800.00", "0.00", "800.00", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.month);
    const std::vector<std::string> all = lines_of(print(c.month));
    const std::string numbers = line_starting(all, "  1   |");
    EXPECT_TRUE(numbers.ends_with("|" + padc(c.last_number, 13))) << numbers;
    EXPECT_EQ(line_starting(all, "Lp    |").find("reprezentacji") != std::string::npos, c.old_page);
    const std::vector<std::string> body = body_of(all);
    ASSERT_FALSE(body.empty());
    std::vector<std::string> cells = cells_of(body[0], c.old_page);
    cells.erase(cells.begin());
    EXPECT_EQ(cells, c.amounts);
  }
}

// The first page of the month just closed follows the last page printed
// before; other months and previews leave the stored page alone.
TEST_F(BookPrint, ContinuousNumberingCarriesTheLastPageOfTheMonthJustClosed) {
  vars::set("MEMCHNGBK", Value("200701"));
  three_lines("202401", "04", true);
  line("10001", 2, 3, 100, "F/02", "", "Paliwo", "", "     0");
  line("10001", 4, 3, 100, "F/04", "", "Paliwo");
  close(kpr_table::Book);
  vars::set("MEMCONT", Value(true));
  vars::set("MEMLASTPAG", Value::num(12, 0, 3));
  auto first_page = [](const std::string& text) {
    const std::vector<std::string> lines = lines_of(text);
    return lines.empty() ? std::string() : std::string(alltrim(lines[0].substr(lines[0].rfind("Str."))));
  };
  auto stored = [this] {
    PrivateScope scope;
    scope.declare("MEMLASTPAG", Value());
    mem::restore(GETMEMFILE(), mem::Names::list({"MEMLASTPAG"}), &scope);
    return vars::get("MEMLASTPAG").number();
  };
  EXPECT_EQ(first_page(print(3)), "Str. 13");
  EXPECT_EQ(vars::get("MEMLASTPAG").number(), 13);
  EXPECT_EQ(stored(), 13);
  EXPECT_EQ(first_page(print(3)), "Str. 14") << "printed again it goes on";
  EXPECT_EQ(vars::get("MEMLASTPAG").number(), 14);

  // A preview: the viewer, left with Esc.
  open_tables();
  choose_month(3);
  con->script_pause(1);
  con->script_keys({key::Esc});
  EXPECT_EQ(KPRPRINTMSC(false, true), 3);
  table::close_all();
  EXPECT_THAT(con->shown_with("Lp    |zdarz."), HasSubstr("FV 1/03"));
  EXPECT_EQ(vars::get("MEMLASTPAG").number(), 14);

  // The open month starts at 1.
  EXPECT_EQ(first_page(print(4)), "Str. 1");
  EXPECT_EQ(vars::get("MEMLASTPAG").number(), 14);

  // An older month asks where to start.
  con->shown.clear();
  choose_month(2);
  con->script_text("7");
  con->script_keys({key::Enter});
  EXPECT_TRUE(USTAW_SETPRN(Value("KSIEGA.PRN")));
  const std::string file = print_destination().name;
  open_tables();
  // choose_month already scripted above: print without scripting it again.
  printed = KPRPRINTMSC(false, false);
  close_print_channel();
  table::close_all();
  const std::string text = kpr::testing_support::file_bytes(paths::to_host(file));
  std::remove(paths::to_host(file).c_str());
  restore_print_destination({});
  EXPECT_THAT(con->shown_with("Wydruk od strony: "), HasSubstr("Określ początek wydruku"));
  EXPECT_EQ(first_page(text), "Str. 7");
  EXPECT_EQ(vars::get("MEMLASTPAG").number(), 14);
  EXPECT_EQ(stored(), 14);
}

// Page lengths that break the month after the second book line; at the
// shorter one the totals no longer fit under the third line and take a
// page of their own.
TEST_F(BookPrint, PageSumsAreCarriedToTheNextPageAndEndAtTheMonthsTotals) {
  vars::set("MEMCHNGBK", Value("200701"));
  three_lines("202401", "04", true);
  for (auto [length, page_count] : {std::pair{20, 3u}, std::pair{21, 2u}}) {
    SCOPED_TRACE(length);
    PRNCONFGET(prn::Length, Value(length));
    const std::vector<std::string> all = lines_of(print(3));
    ASSERT_EQ(all.size() % size_t(length), 0u);
    std::vector<std::vector<std::string>> pages;
    for (size_t i = 0; i < all.size(); i += size_t(length))
      pages.emplace_back(all.begin() + long(i), all.begin() + long(i) + length);
    ASSERT_EQ(pages.size(), page_count);
    auto sums = [](const std::vector<std::string>& page, std::string_view label) {
      std::vector<std::string> cells = cells_of(line_starting(page, label));
      if (!cells.empty()) cells.erase(cells.begin());
      return cells;
    };
    using Cells = std::vector<std::string>;
    EXPECT_EQ(sums(pages[0], "Obroty strony"),
              (Cells{"5,000.00", "0.00", "5,000.00", "0.00", "0.00", "0.00", "0.00", "0.00", "", "8,000.00"}));
    EXPECT_EQ(sums(pages[0], "Obroty z przeniesienia"),
              (Cells{"0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "", "0.00"}));
    EXPECT_EQ(sums(pages[1], "Obroty strony"),
              (Cells{"0.00", "0.00", "0.00", "1,230.25", "0.00", "0.00", "0.00", "0.00", "", "0.00"}));
    for (size_t p = 1; p < pages.size(); ++p) {
      EXPECT_EQ(sums(pages[p], "Obroty z przeniesienia"), sums(pages[p - 1], "Obroty do przeniesienia")) << p;
      EXPECT_TRUE(pages[p][0].ends_with("Str. " + std::to_string(p + 1)));
    }
    Cells carried = sums(pages.back(), "Obroty do przeniesienia"), month = sums(pages.back(), "RAZEM MIESI");
    ASSERT_EQ(carried.size(), 10u);
    ASSERT_EQ(month.size(), 10u);
    carried.pop_back();  // the inventory has no total of its own
    month.pop_back();
    EXPECT_EQ(carried, month);
    EXPECT_THAT(pages.back().back(), HasSubstr("KONIEC WYDRUKU"));
    // The third book line is printed whole on the second page.
    EXPECT_NE(line_starting(pages[1], "     3 "), "");
    EXPECT_NE(std::find_if(pages[1].begin(), pages[1].end(),
                           [](const std::string& l) { return l.find("handlowych") != std::string::npos; }),
              pages[1].end());
  }
}

// The spreadsheet gets the lines and the sums the paper gets, as cells.
TEST_F(BookPrint, TheSpreadsheetTargetGetsTheSameLinesAndSums) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  vars::set("MEMCHNGBK", Value("200701"));
  vars::set("MEMCONT", Value(true));
  vars::set("MEMLASTPAG", Value::num(12, 0, 3));
  three_lines("202401", "04", true);
  open_tables();
  choose_month(3);
  {
    PrivateScope scope;
    scope.declare("NT", Value(""));
    scope.declare("CZYM_DRUK", Value::block([this](std::span<Value>) { return Value(double(printed = KPRPRINTMSC(false, false))); }));
    export_to_xml_file(Value("KSIEGA.XML"), Value("Księga"));
  }
  table::close_all();
  EXPECT_EQ(printed, 3);
  const std::string xml = kpr::testing_support::file_bytes(ledger_dir / "KSIEGA.XML");
  fs::remove(ledger_dir / "KSIEGA.XML");
  std::vector<std::vector<std::string>> rows = test_files::spreadsheet_rows(xml);
  for (auto& r : rows)
    for (std::string& c : r) c = std::string(alltrim(c));
  auto row_with = [&rows](const std::string& first, size_t column = 0) -> std::vector<std::string> {
    for (const auto& r : rows)
      if (r.size() > column && r[column] == first) return r;
    return {};
  };
  using Cells = std::vector<std::string>;
  // The title, the header rows in their columns, each book line's rows.
  EXPECT_EQ(row_with("Księga przychodów i rozchodów za miesiąc: 2024/03"), Cells{"Księga przychodów i rozchodów za miesiąc: 2024/03"});
  const Cells header = row_with("Lp");
  ASSERT_EQ(header.size(), 16u);
  EXPECT_EQ(header[1], "zdarz.");
  EXPECT_EQ(header[15], "Uwagi");
  const Cells sale = row_with("2");
  ASSERT_EQ(sale.size(), 16u) << xml;
  EXPECT_EQ(sale[2], "FV 1/03");
  EXPECT_EQ(sale[3], "ALFA Sp. z o.o.");
  EXPECT_EQ(sale[4], "30-001 Kraków ul.");
  EXPECT_EQ(sale[5], "Sprzedaż");
  EXPECT_EQ(sale[6], "5000.00") << "a number cell";
  EXPECT_EQ(row_with("Hurtownia", 3).size(), 16u);
  EXPECT_EQ(row_with("Spis z natury", 15).size(), 16u);
  // The totals, each under its column: the label over the first six leaves
  // them empty. A sheet has no pages, so no page sums.
  for (const char* label : {"Obroty strony", "Obroty z przeniesienia", "Obroty do przeniesienia"})
    EXPECT_EQ(row_with(label), Cells{}) << label;
  for (const char* label : {"RAZEM MIESIĄC 2024/03:", "OBROTY POPRZEDNICH MIESIĘCY:", "OBROTY NARASTAJĄCE:"}) {
    const Cells r = row_with(label);
    ASSERT_GE(r.size(), 7u) << label << "\n" << xml;
    EXPECT_LE(r.size(), 16u) << label;
    EXPECT_EQ(r[1] + r[2] + r[3] + r[4] + r[5], "") << label;
  }
  const Cells month = row_with("RAZEM MIESIĄC 2024/03:");
  ASSERT_EQ(month.size(), 16u);
  EXPECT_EQ(header[9], "handlowych i");
  EXPECT_EQ(month[9], "1230.25");
  // No empty row among the book's rows.
  size_t first = 0, last = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].empty() && rows[i][0] == "Lp") first = i;
    if (!rows[i].empty() && rows[i][0] == "OBROTY NARASTAJĄCE:") last = i;
  }
  ASSERT_LT(first, last);
  for (size_t i = first; i <= last; ++i) EXPECT_FALSE(rows[i].empty()) << i;
  EXPECT_EQ(vars::get("MEMLASTPAG").number(), 12) << "a spreadsheet is not the paper book";
}

// A month that takes three pages on paper goes into a 2003 XML file and a
// workbook as one run of rows, read back with Python's XML parser and
// openpyxl: the column titles once, every book line, the month's totals,
// and no page sums, which would sum pages the sheet does not have.
TEST_F(BookPrint, AMonthOfSeveralPagesIsOneRunOfRowsInASpreadsheet) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  vars::set("MEMCHNGBK", Value("200701"));
  three_lines("202401", "04", true);
  PRNCONFGET(prn::Length, Value(20));
  ASSERT_GE(lines_of(print(3)).size(), 3u * 20) << "three pages on paper";
  for (const char* name : {"KSIEGA.XML", "KSIEGA.xlsx"}) {
    SCOPED_TRACE(name);
    open_tables();
    choose_month(3);
    {
      PrivateScope scope;
      scope.declare("NT", Value(""));
      scope.declare("CZYM_DRUK",
                    Value::block([this](std::span<Value>) { return Value(double(printed = KPRPRINTMSC(false, false))); }));
      print_testing::export_report(*con, name, Value("Księga"));
    }
    table::close_all();
    const fs::path file = paths::to_host(name);
    const std::vector<test_files::SheetRow> rows = test_files::sheet_rows(file);
    fs::remove(file);
    // The rows with a cell that begins with the text.
    auto count = [&rows](const std::string& text) {
      return std::count_if(rows.begin(), rows.end(), [&text](const test_files::SheetRow& r) {
        return std::any_of(r.begin(), r.end(), [&text](const std::string& c) {
          return c.size() > 2 && std::string(alltrim(c.substr(2))).starts_with(text);
        });
      });
    };
    EXPECT_EQ(count("Lp"), 1) << "the column titles once";
    for (const char* document : {"REM/03", "FV 1/03", "F/123"}) EXPECT_EQ(count(document), 1) << document;
    EXPECT_EQ(count("RAZEM MIESIĄC 2024/03:"), 1);
    EXPECT_EQ(count("OBROTY NARASTAJĄCE:"), 1);
    EXPECT_EQ(count("Obroty"), 0) << "no page sums";
  }
}

// Esc in the month choice prints nothing; a month without lines says so.
TEST_F(BookPrint, NoMonthOrNoLinesPrintsNothing) {
  vars::set("MEMCHNGBK", Value("200701"));
  three_lines("202401", "04", true);
  EXPECT_TRUE(USTAW_SETPRN(Value("KSIEGA.PRN")));
  open_tables();
  con->script_keys({key::Esc});
  EXPECT_EQ(KPRPRINTMSC(false, false), 0);
  table::close_all();
  close_print_channel();
  restore_print_destination({});
  EXPECT_NE(con->shown_with("Wybór miesiąca."), "");
  EXPECT_FALSE(shown("Brak danych do wydruku"));
  EXPECT_FALSE(fs::exists(ledger_dir / "KSIEGA.PRN") && fs::file_size(ledger_dir / "KSIEGA.PRN") > 0);
  fs::remove(ledger_dir / "KSIEGA.PRN");
  EXPECT_EQ(print(5, {key::Enter}), "");
  EXPECT_EQ(printed, 0);
  EXPECT_TRUE(shown("Brak danych do wydruku"));
}

// "7 Wydruk księgi" opens the output menu; its "Ekran" shows the book.
TEST_F(BookPrint, TheMenuItemOpensTheOutputMenu) {
  vars::set("MEMCHNGBK", Value("200701"));
  three_lines("202401", "04", true);
  // The administrator sees every item.
  const FunctionEntry* user = functions::find("USER_STR");
  const NativeFn previous = user ? user->fn : NativeFn([](std::span<Value>) -> Value { return {}; });
  functions::add("USER_STR", [](std::span<Value>) -> Value { return Value(" 0"); });
  const LedgerMenu menu = build_menu("PR_KSIEGA");
  functions::add("USER_STR", previous);
  const auto item = std::find_if(menu.items.begin(), menu.items.end(),
                                 [](const LedgerMenuItem& i) { return i.text.starts_with("7 Wydruk księgi"_cp); });
  ASSERT_NE(item, menu.items.end());
  con->script_keys({key::Enter});
  choose_month(3);
  con->script_pause(1);
  con->script_keys({key::Esc, key::Esc});
  MenuCall call;
  item->action(call);
  EXPECT_FALSE(shown("Ta funkcja nie jest jeszcze dostępna."_cp));
  EXPECT_NE(con->shown_with("Ekran"), "");
  EXPECT_THAT(con->shown_with("Lp    |zdarz."), HasSubstr("ALFA Sp. z o.o."));
  for (int id : {int(customer_table::Customers), kpr_table::Book, kpr_table::ColumnRegister})
    EXPECT_FALSE(table::area(id).used()) << id;
}

}  // namespace
