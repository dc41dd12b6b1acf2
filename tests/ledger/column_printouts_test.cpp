/*
 * Column printout tests: each report builder returns a ColumnReport whose titles, page header and
 * columns are checked first. The report is then written by write_column_report through the print
 * channel into a file, and the file's CRLF-separated lines are compared. The amounts come from the
 * sums fixture's month 04 data (fixture_s) plus three added definitions: 07, 10 and 1001 with its
 * own mask. The dialog tests script the console keys before calling ask_column_range, WYB_MC,
 * run_column_printout or DRUK_KSO2 through functions::call. They then check the screens in
 * con->shown, the range and synthetic settings, which tables were left open and which files
 * remain. The fixture works in the ledger directory and goes back to the earlier working directory
 * in TearDown.
 */
#include "ledger/columns/column_printouts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "ledger/columns/column_masks.h"
#include "ledger/ledger_pickers.h"
#include "platform/core/cp852.h"
#include "platform/text/codepage.h"
#include "platform/expr/expr.h"
#include "tests/ledger/register_screens.h"
#include "tests/ledger/sums_fixture.h"
#include "print/reports/output_menu.h"
#include "print/printer.h"
#include "print/printers/printer_config.h"
#include "ui/lists/browse.h"
#include "ui/registers/search_dialog.h"

using namespace kpr;
using ::testing::HasSubstr;

namespace {

struct ColumnPrintouts : kpr::testing_support::SumsFixture {
  void SetUp() override {
    SumsFixture::SetUp();
    // The mask, picker and print functions are registered before fixture_s and before any report
    // is built.
    register_column_mask_functions();
    register_ledger_picker_functions();
    register_print_functions();
    fixture_s();
    define("07", "Przychody", "##-###");
    define("10", "Koszty", "##-###");
    // The four-digit definition gets a mask unlike the others; the definitions print checks its
    // row.
    define("1001", "Towary", "##-#-##");
    // Print files and the search dialog's result index go into the
    // current directory.
    cwd = std::filesystem::current_path();
    std::filesystem::current_path(ledger_dir);
  }
  void TearDown() override {
    // The old working directory is restored before the base fixture tears down the ledger
    // directory.
    std::filesystem::current_path(cwd);
    SumsFixture::TearDown();
  }

  void define(const char* code, const char* name, const char* mask) {
    table::Area& a = open(kpr_table::ColumnDefinitions);
    ASSERT_TRUE(a.append_blank());
    a.put("KONTO", Value(code));
    a.put("NAZWA", Value(std::string(name)));
    // SKROT "S" appears in the Skrót column of the definitions print.
    a.put("SKROT", Value("S"));
    a.put("STRUKT", Value(mask));
    a.commit();
  }

  // The lines of a print file, without their line ends.
  std::vector<std::string> file_lines(const std::string& name) const {
    std::ifstream in(ledger_dir / name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string end = "\r\n";
    std::vector<std::string> lines;
    for (size_t p = 0, e; p < text.size(); p = e + end.size()) {
      e = text.find(end, p);
      if (e == std::string::npos) e = text.size();
      lines.push_back(text.substr(p, e - p));
    }
    return lines;
  }
  // The report through the report writer into a print file: its lines.
  struct Printed {
    // rows is write_column_report's return value, compared with the number of data rows.
    long rows = 0;
    std::vector<std::string> lines;
  };
  // Prints into OUT.PRN, then closes the channel and restores the destination before reading the
  // file. The file is deleted afterwards, so each call starts with no OUT.PRN.
  Printed print(const ColumnReport& r) {
    std::filesystem::remove(ledger_dir / "OUT.PRN");
    EXPECT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
    Printed p;
    p.rows = write_column_report(r);
    close_print_channel();
    restore_print_destination({});
    p.lines = file_lines("OUT.PRN");
    std::filesystem::remove(ledger_dir / "OUT.PRN");
    return p;
  }

  // The first line holding `text`, "" when none.
  static std::string line_with(const std::vector<std::string>& lines, std::string_view text) {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return l;
    return {};
  }
  static std::string line_with(const Printed& p, std::string_view text) { return line_with(p.lines, text); }
  // A space-separated word counts as an amount when it holds a '.' and ends in a digit. "RAZEM 07:
  // Przychody  22,000.00" gives {"22,000.00"}, while "07-001" and "RAZEM" are skipped. The space
  // appended to line ends the last word.
  static std::vector<std::string> amounts(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    for (char c : line + " ") {
      if (c != ' ') {
        word += c;
        continue;
      }
      if (!word.empty() && word.find('.') != std::string::npos && std::isdigit((unsigned char)word.back()))
        out.push_back(word);
      word.clear();
    }
    return out;
  }
  std::filesystem::path cwd;
};

TEST_F(ColumnPrintouts, TheTurnoverSumShowsTheCumulativeDebitAndTheClassTotals) {
  // An empty range means all columns, then month 4 and the full print.
  const ColumnReport r = turnover_sum_report({}, 4, false);
  EXPECT_EQ(r.titles.front(), std::string("SUMA OBROTÓW Z KSIĘGI za miesiąc: 2024/04"_cp));
  const Printed p = print(r);
  // One row per code: the fixture's eight codes, 00-000 to 16-001.
  EXPECT_EQ(p.rows, 8);
  EXPECT_EQ(amounts(line_with(p, "07-001")), (std::vector<std::string>{"22,000.00"}));
  EXPECT_THAT(line_with(p, "RAZEM 07:"), HasSubstr("Przychody"));
  // 24,000.00 is 22,000.00 from column 07 plus 2,000.00 from 08, as in the line-by-line print
  // further down.
  EXPECT_EQ(amounts(line_with(p, "RAZEM PRZYCHODY:")), (std::vector<std::string>{"24,000.00"}));
  // 7,500.00 is column 10's 6,000.00 plus 13's 300.00 plus 14's 1,200.00.
  EXPECT_EQ(amounts(line_with(p, "RAZEM KOSZTY:")), (std::vector<std::string>{"7,500.00"}));
  // 400.00 is column 09's 350.00 plus 16's 50.00. Column 00's 13,500.00 falls in none of the three
  // totals.
  EXPECT_EQ(amounts(line_with(p, std::string("POZOSTAŁE OBROTY:"_cp))), (std::vector<std::string>{"400.00"}));
  EXPECT_EQ(line_with(p, "REMANENT"), "");
  EXPECT_EQ(p.lines.back(), std::string(size_t(layout_width(r.columns)), '-')) << "the end rule, no end line";
  // The page header is the column titles alone; the amount column is
  // right-aligned and as wide as the amount picture.
  ASSERT_EQ(r.header.size(), 1u);
  // The title's 12 characters fill the header's last 12 bytes, the width the amount column uses
  // (padl to 12 below).
  EXPECT_EQ(r.header.front().substr(r.header.front().size() - 12), std::string("Suma obrotów"_cp));
}

TEST_F(ColumnPrintouts, TheSyntheticTurnoverSumHasOneLinePerBookColumnWithItsDefinitionName) {
  // The synthetic flag turns on the per-book-column print.
  const ColumnReport r = turnover_sum_report({}, 4, true);
  EXPECT_EQ(r.titles.back(), "WYDRUK SYNTETYCZNY");
  EXPECT_EQ(r.columns.front().title, "Kolumna") << "no running number";
  const Printed p = print(r);
  EXPECT_EQ(line_with(p, "07-001"), "");
  std::vector<std::string> columns;
  // Rows of the synthetic print start with the two-digit column and a space; the class total lines
  // do not.
  for (const std::string& l : p.lines)
    if (l.size() > 2 && std::isdigit((unsigned char)l[0]) && std::isdigit((unsigned char)l[1]) && l[2] == ' ')
      columns.push_back(l.substr(0, 2));
  EXPECT_EQ(columns, (std::vector<std::string>{"00", "07", "08", "09", "10", "13", "14", "16"}));
  const std::string costs = line_with(p, "10 ");
  EXPECT_THAT(costs, HasSubstr("Koszty"));
  EXPECT_THAT(costs, ::testing::Not(HasSubstr("Towary"))) << "the name of exactly the two-digit code";
  // 6,000.00 is the whole of column 10, the same amount as code 10-001 in the full print.
  EXPECT_EQ(amounts(costs), (std::vector<std::string>{"6,000.00"}));
  EXPECT_EQ(amounts(line_with(p, "RAZEM PRZYCHODY:")), (std::vector<std::string>{"24,000.00"}));
}

TEST_F(ColumnPrintouts, TheTurnoverStatementShowsMonthEarlierAndCumulativeTurnovers) {
  for (bool synthetic : {false, true}) {
    const ColumnReport r = turnover_summary_report({}, 4, synthetic);
    EXPECT_EQ(r.titles.front(), std::string("ZESTAWIENIE OBROTÓW Z PODSUMOWANIEM za miesiąc 2024/04"_cp));
    const Printed p = print(r);
    if (!synthetic) {
      // Three amounts per row: 10,000.00 plus 12,000.00 gives the cumulative 22,000.00.
      EXPECT_EQ(amounts(line_with(p, "07-001")), (std::vector<std::string>{"10,000.00", "12,000.00", "22,000.00"}));
    }
    EXPECT_EQ(amounts(line_with(p, "RAZEM 07")), (std::vector<std::string>{"10,000.00", "12,000.00", "22,000.00"}));
    // The same sum holds for each class: 12,000 + 12,000 = 24,000, 4,000 + 3,500 = 7,500, 300 +
    // 100 = 400.
    EXPECT_EQ(amounts(line_with(p, "RAZEM PRZYCHODY:")), (std::vector<std::string>{"12,000.00", "12,000.00", "24,000.00"}));
    EXPECT_EQ(amounts(line_with(p, "RAZEM KOSZTY:")), (std::vector<std::string>{"4,000.00", "3,500.00", "7,500.00"}));
    EXPECT_EQ(amounts(line_with(p, std::string("POZOSTAŁE OBROTY:"_cp))),
              (std::vector<std::string>{"300.00", "100.00", "400.00"}));
    // The turnover statement ends with an '=' rule, where the turnover sum ends with '-'.
    EXPECT_EQ(p.lines.back(), std::string(size_t(layout_width(r.columns)), '='));
    // The synthetic end opens with a rule; otherwise the last column's
    // footer ends with one.
    const auto at = std::find_if(p.lines.begin(), p.lines.end(),
                                 [](const std::string& l) { return l.find("RAZEM PRZYCHODY:") != std::string::npos; });
    // The totals line cannot be first, so the line before it can be read.
    ASSERT_NE(at, p.lines.begin());
    EXPECT_EQ(*(at - 1), std::string(size_t(layout_width(r.columns)), '-'));
  }
}

TEST_F(ColumnPrintouts, TheClassTotalsFollowTheLayoutChange) {
  // From the change month on, column 14 counts as other turnovers.
  vars::set("MEMCHNGBK", Value("202401"));
  const Printed p = print(turnover_summary_report({}, 4, false));
  // Column 14's 1,200.00 (700 in the month, 500 earlier) moves: costs 7,500 − 1,200 = 6,300 and
  // other turnovers 400 + 1,200 = 1,600.
  EXPECT_EQ(amounts(line_with(p, "RAZEM KOSZTY:")), (std::vector<std::string>{"3,300.00", "3,000.00", "6,300.00"}));
  EXPECT_EQ(amounts(line_with(p, std::string("POZOSTAŁE OBROTY:"_cp))),
            (std::vector<std::string>{"1,000.00", "600.00", "1,600.00"}));
}

TEST_F(ColumnPrintouts, TheRangeAndGroupChooseTheRowsAndTheTitles) {
  struct Case {
    ColumnRange range;
    std::vector<std::string> titles;
    // Expected row counts of the definitions print and of the register print for the range.
    long definitions, codes;
  };
  // Bounds padded with spaces are trimmed in the title ("07   " prints as "od 07"). A bound left
  // empty is omitted from the title, and with both empty the title says WSZYSTKIE. "?7" takes one
  // definition and one code here. A group with quote characters matches nothing.
  const std::vector<Case> cases = {
      {{}, {"Definicje kolumn", "Zakres kolumn: WSZYSTKIE"}, 3, 8},
      {{"07   ", "10   ", ""}, {"Definicje kolumn", "Zakres kolumn: od 07 do 10"}, 3, 4},
      {{"07", "", ""}, {"Definicje kolumn", "Zakres kolumn: od 07"}, 3, 7},
      {{"", "09", "07   "}, {"Definicje kolumn", "Zakres kolumn: do 09", "Grupa kolumn: 07"}, 1, 1},
      {{"", "", "?7"}, {"Definicje kolumn", "Zakres kolumn: WSZYSTKIE", "Grupa kolumn: ?7"}, 1, 1},
      {{"50", "60", ""}, {"Definicje kolumn", "Zakres kolumn: od 50 do 60"}, 0, 0},
      {{"", "", "0'.or..T..or.'"}, {"Definicje kolumn", "Zakres kolumn: WSZYSTKIE", "Grupa kolumn: 0'.or..T..or.'"}, 0, 0},
  };
  for (const Case& c : cases) {
    const ColumnReport d = column_definitions_report(c.range);
    EXPECT_EQ(d.titles, c.titles) << c.range.from << "/" << c.range.to << "/" << c.range.group;
    const Printed p = print(d);
    EXPECT_EQ(p.rows, c.definitions) << c.range.from << "/" << c.range.to << "/" << c.range.group;
    // An empty range writes no line at all, not even the titles.
    if (c.definitions == 0) {
      EXPECT_TRUE(p.lines.empty()) << "nothing in the range prints nothing";
    }
    EXPECT_EQ(print(column_register_report(c.range)).rows, c.codes) << c.range.from << "/" << c.range.to << "/" << c.range.group;
  }
  // The definitions' page header: the column titles over a rule.
  const ColumnReport d = column_definitions_report({});
  // The definitions header: the titles padded to their columns, over a '-' rule of the same width.
  const std::string titles = " LP Kolumna    Nazwa" + std::string(46, ' ') + std::string("Skrót    Struktura "_cp);
  EXPECT_EQ(d.header, (std::vector<std::string>{titles, std::string(titles.size(), '-')}));
  const Printed defs = print(d);
  // A definition row: LP 3, the code, the name padded to the Nazwa column, SKROT, then the mask.
  EXPECT_EQ(line_with(defs, "1001"), "  3 1001       Towary" + std::string(45, ' ') + "S        ##-#-##   ");
  EXPECT_EQ(defs.lines.back(), std::string(titles.size(), '-'));
  // In the register print the range takes two title lines, the upper bound set under the lower
  // one.
  const ColumnReport k = column_register_report({"07", "10", ""});
  EXPECT_EQ(k.titles, (std::vector<std::string>{std::string("Wydruk Kolumn księgi"_cp), "Zakres kolumn: od 07",
                                                "               do 10"}));
  EXPECT_EQ(k.header, (std::vector<std::string>{"  LP " + padr("Kolumna", 22) + " " + padr("Nazwa", 50)}));
  const Printed codes = print(k);
  const auto first = std::find(codes.lines.begin(), codes.lines.end(), k.header.front());
  ASSERT_NE(first, codes.lines.end());
  ASSERT_NE(first + 1, codes.lines.end());
  // The row directly after the column titles is the first code, with LP 1.
  EXPECT_EQ(rtrim(*(first + 1)), "   1 07-001") << "the rows follow the column titles directly";
}

// Further pages repeat the running head and the column titles; the title
// box stays on the first page.
TEST_F(ColumnPrintouts, EveryPageHasTheColumnTitlesAndOnlyTheFirstTheTitles) {
  const Value length = PRNCONFGET(prn::Length), feed = PRNCONFGET(prn::AutoFeed);
  // A 14-line page with automatic feed forces the eight codes onto more than one page.
  PRNCONFGET(prn::Length, Value(14));
  PRNCONFGET(prn::AutoFeed, Value(true));
  const ColumnReport r = column_register_report({});
  const Printed p = print(r);
  // The printer settings are restored right after printing, before any ASSERT, so a failed check
  // cannot leave them changed.
  PRNCONFGET(prn::Length, length);
  PRNCONFGET(prn::AutoFeed, feed);
  EXPECT_EQ(p.rows, 8);
  std::vector<std::vector<std::string>> pages(1);
  for (const std::string& l : p.lines) {
    // A line holding a form feed opens a new page; the form feed stays in that line.
    if (l.find('\f') != std::string::npos) pages.emplace_back();
    pages.back().push_back(l);
  }
  ASSERT_GE(pages.size(), 2u);
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto& page = pages[i];
    // Each page repeats the column titles once, and the running head carries that page's own
    // number.
    EXPECT_EQ(std::count(page.begin(), page.end(), r.header.front()), 1) << "page " << i + 1;
    EXPECT_EQ(line_with(page, std::string("Wydruk Kolumn księgi"_cp)).empty(), i > 0) << "page " << i + 1;
    EXPECT_NE(line_with(page, " Str. " + std::to_string(i + 1)), "") << "page " << i + 1;
  }
  EXPECT_NE(line_with(pages.back(), "16-001"), "");
}

// The mask reaches the index condition only as a literal: a mask made to
// end the literal and add a condition of its own takes nothing more.
TEST_F(ColumnPrintouts, TheGroupConditionTreatsTheMaskAsText) {
  struct Case {
    std::string mask;
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {"07?1", {"07011"}}, {"?7", {"07001", "07011", "17001"}}, {"0'.or..T..or.'", {}}, {"0\".or..T..or.\"", {}}, 
      {"", {"07001", "07011", "17001", "PK1/24"}},
  };
  // The fixture's inventory lines carry no posting-order number.
  table::Area& a = open(kpr_table::Book);
  // Each line holds the same text in KONTO and NRDOW, so a condition on either field must take the
  // same codes.
  for (const char* code : {"07001", "07011", "17001", "PK1/24"}) {
    ASSERT_TRUE(a.append_blank());
    a.put("KONTO", Value(code));
    a.put("NRDOW", Value(code));
  }
  a.commit();
  for (const Case& c : cases)
    for (const char* field : {"FIELD->Konto", "FIELD->NrDow"}) {
      // The mask is built into the condition text on both fields. The text must compile to a
      // logical expression.
      const std::string text = group_mask_condition(c.mask, field);
      ASSERT_EQ(expr::type_of(text), "L") << text;
      Value cond = table::compile_expression(text);
      std::vector<std::string> taken;
      for (a.go_top(); !a.eof(); a.skip())
        if (!rtrim(a.get("NRDOW").text()).empty() && cond.call().logical()) taken.push_back(std::string(rtrim(a.get("KONTO").text())));
      EXPECT_EQ(taken, c.codes) << text;
    }
}

}  // namespace

namespace {

struct ColumnPrintDialogs : ColumnPrintouts {
  void SetUp() override {
    ColumnPrintouts::SetUp();
    register_search_dialog_functions();
    kpr::testing_support::start_register_screens();
    register_browse_functions();
    // Reset in each SetUp, so the tests do not depend on one another's order.
    synthetic_print_setting() = false;  // it outlives a run
  }
  void TearDown() override {
    kpr::testing_support::end_register_screens();
    ColumnPrintouts::TearDown();
  }
  // The position of the first screen showing the text, -1 when none.
  long first_screen_with(std::string_view utf8) const {
    for (size_t i = 0; i < con->shown.size(); ++i)
      if (con->shown[i].find(utf8) != std::string::npos) return long(i);
    return -1;
  }
};

TEST_F(ColumnPrintDialogs, TheRangeDialogGivesTheBoundsTheGroupAndTheSyntheticOption) {
  table::Area& k = open(kpr_table::ColumnRegister);
  // The current order and record are kept to check that the dialog puts them back.
  k.set_order(1);
  k.go_bottom();
  const uint32_t record = k.recno();
  const int orders = k.order_count();
  synthetic_print_setting() = false;
  // From "07", Down, to "10", Down, group "?7", Down to the check box, space to tick it, and PgDn
  // to accept.
  con->script_text("07");
  con->script_keys({key::Down});
  con->script_text("10");
  con->script_keys({key::Down});
  con->script_text("?7");
  con->script_keys({key::Down, ' ', key::PgDn});
  const std::optional<ColumnRange> r = ask_column_range(kpr_table::ColumnRegister, true);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->from, "07");
  EXPECT_EQ(r->to, "10");
  EXPECT_EQ(r->group, "?7");
  EXPECT_TRUE(synthetic_print_setting());
  EXPECT_EQ(column_range_settings().from, "07");
  EXPECT_THAT(con->shown_with("Wydruk syntetyczny"), HasSubstr("[ ] Wydruk syntetyczny"));
  EXPECT_EQ(k.order_count(), orders) << "the table keeps its own indexes";
  EXPECT_FALSE(std::filesystem::exists(ledger_dir / "szukrob.ntx")) << "nor the dialog's";
  EXPECT_EQ(k.recno(), record);
  // Columns 07 to 10 with group "?7" leave one code, 07-001.
  EXPECT_EQ(print(turnover_sum_report(*r, 4, false)).rows, 1);

  // Esc prints nothing and clears the range; the synthetic option stays.
  con->shown.clear();
  // Esc returns no range, clears the saved range and keeps the synthetic option ticked from
  // before.
  con->script_keys({key::Esc});
  EXPECT_FALSE(ask_column_range(kpr_table::ColumnRegister, true).has_value());
  EXPECT_EQ(column_range_settings().from, "");
  EXPECT_TRUE(synthetic_print_setting());
  EXPECT_THAT(con->shown_with("Wydruk syntetyczny"), HasSubstr("[X] Wydruk syntetyczny"));
  EXPECT_EQ(k.order_count(), orders);
  // The box cleared and then Esc: the option stays as it was.
  con->shown.clear();
  // Three Downs reach the box and space clears it, but Esc discards that: the setting stays on.
  con->script_keys({key::Down, key::Down, key::Down, ' ', key::Esc});
  EXPECT_FALSE(ask_column_range(kpr_table::ColumnRegister, true).has_value());
  EXPECT_NE(con->shown_with("[ ] Wydruk syntetyczny"), "") << "the box was cleared";
  EXPECT_TRUE(synthetic_print_setting());
}

// Tab in a column field lists the codes in their pictures with their
// names; the field takes the chosen code's first MEMDLK characters.
TEST_F(ColumnPrintDialogs, TabInAColumnFieldPicksACode) {
  table::Area& k = open(kpr_table::ColumnRegister);
  k.set_order(1);
  // Tab opens the code list, Down moves to its second entry, Enter takes it and PgDn accepts the
  // dialog.
  con->script_keys({key::Tab, key::Down, key::Enter, key::PgDn});
  const std::optional<ColumnRange> r = ask_column_range(kpr_table::ColumnRegister, false);
  ASSERT_TRUE(r.has_value());
  const std::string list = con->shown_with("Wybierz kolumnę:");
  EXPECT_THAT(list, HasSubstr(std::string("KOLUMNA") + std::string(14, ' ') + "NAZWA KOLUMNY"));
  EXPECT_THAT(list, HasSubstr("07-001"));
  k.go_top();
  k.skip(1);
  // The second record in order 1 of the register is the code expected in the from field.
  EXPECT_EQ(r->from, std::string(rtrim(k.get("KONTO").text()))) << "the second code of the register";
}

TEST_F(ColumnPrintDialogs, TheMonthChoiceStartsAtTheProcessingMonth) {
  // Enter takes the highlighted month, which starts at the processing month 04. Down then Enter
  // gives 05, and Esc gives "".
  con->script_keys({key::Enter});
  EXPECT_EQ(WYB_MC(), "04");
  con->script_keys({key::Down, key::Enter});
  EXPECT_EQ(WYB_MC(), "05");
  con->script_keys({key::Esc});
  EXPECT_EQ(WYB_MC(), "");
  EXPECT_NE(con->shown_with("Wybór miesiąca."), "");
}

TEST_F(ColumnPrintDialogs, ARunPrintsOnlyWhatTheRangeHolds) {
  // Both tables are closed first, so the run opens them itself and must close them again, as
  // checked at the end.
  close(kpr_table::ColumnDefinitions);
  close(kpr_table::ColumnRegister);
  auto run = [&](ColumnPrintout kind) {
    std::filesystem::remove(ledger_dir / "OUT.PRN");
    EXPECT_TRUE(USTAW_SETPRN(Value("OUT.PRN")));
    const long rows = run_column_printout(kind, false);
    close_print_channel();
    restore_print_destination({});
    return rows;
  };
  // Esc in the range dialog: nothing, and no box.
  con->script_keys({key::Esc});
  EXPECT_EQ(run(ColumnPrintout::Definitions), 0);
  EXPECT_FALSE(shown("Brak danych do wydruku"));
  EXPECT_TRUE(file_lines("OUT.PRN").empty());
  // A range without a code: the box, nothing printed.
  con->script_text("50");
  con->script_keys({key::Down});
  con->script_text("60");
  con->script_keys({key::PgDn, key::Enter});
  EXPECT_EQ(run(ColumnPrintout::Definitions), 0);
  EXPECT_TRUE(shown("Brak danych do wydruku"));
  EXPECT_TRUE(file_lines("OUT.PRN").empty());
  con->script_text("07");
  con->script_keys({key::Down});
  con->script_text("10");
  con->script_keys({key::PgDn});
  // 07 to 10 takes the three definitions 07, 10 and 1001.
  EXPECT_EQ(run(ColumnPrintout::Definitions), 3);
  EXPECT_NE(line_with(file_lines("OUT.PRN"), "Zakres kolumn: od 07 do 10"), "");
  // The turnover prints ask the month first; Esc there ends the run.
  con->script_keys({key::Esc});
  EXPECT_EQ(run(ColumnPrintout::TurnoverSum), 0);
  // Enter takes month 04 and PgDn accepts an empty range, so all eight codes are printed.
  con->script_keys({key::Enter, key::PgDn});
  EXPECT_EQ(run(ColumnPrintout::TurnoverSummary), 8);
  EXPECT_EQ(amounts(line_with(file_lines("OUT.PRN"), "07-001")),
            (std::vector<std::string>{"10,000.00", "12,000.00", "22,000.00"}));
  EXPECT_FALSE(table::area(kpr_table::ColumnRegister).used()) << "what the run opened it closes";
  EXPECT_FALSE(table::area(kpr_table::ColumnDefinitions).used());
  std::filesystem::remove(ledger_dir / "OUT.PRN");
}

// The output menu comes first; each run chosen in it asks the month and
// the range again.
TEST_F(ColumnPrintDialogs, TheMenuItemAsksInsideEachRunOfTheOutputMenu) {
  register_report_functions();
  register_column_printout_functions();
  close(kpr_table::ColumnDefinitions);
  close(kpr_table::ColumnRegister);
  // "Ekran", the month, the range; Esc leaves the preview. "Ekran" again,
  // Esc in the month: nothing; Esc leaves the menu.
  con->script_keys({key::Enter, key::Enter, key::PgDn});
  // The print run looks for Esc between lines: the preview's Esc comes later.
  con->script_pause(1);
  con->script_keys({key::Esc, key::Enter, key::Esc, key::Esc});
  std::vector<Value> args{Value(false)};
  functions::call("DRUK_KSO2", args);
  const long menu = first_screen_with("Drukarka"), month = first_screen_with("Wybór miesiąca.");
  ASSERT_GE(menu, 0);
  EXPECT_GT(month, menu) << "the month is asked after the output menu";
  const std::string preview = con->shown_with("SUMA OBROTÓW Z KSIĘGI za miesiąc: 2024/04");
  EXPECT_THAT(preview, HasSubstr("  LP Kolumna    Nazwa"));
  EXPECT_THAT(preview, HasSubstr("   2 07-001      "));
  EXPECT_THAT(preview, HasSubstr("     RAZEM 07:  Przychody     "));
  size_t months = 0;
  // Month screens that do not show the menu come from the runs, not from the menu itself.
  for (const std::string& s : con->shown)
    if (s.find("Wybór miesiąca.") != std::string::npos && s.find("Drukarka") == std::string::npos) ++months;
  EXPECT_GE(months, 2u) << "the second run asked again";
  EXPECT_FALSE(table::area(kpr_table::ColumnRegister).used());
  // No file whose name starts with '$' may remain in the ledger directory.
  for (const auto& e : std::filesystem::directory_iterator(ledger_dir))
    EXPECT_NE(e.path().filename().string()[0], '$') << "the scratch files go";
}

// Month 04 of fixture S into a print file through the output menu, line by
// line: the head with the titles, the column titles, the codes with their
// book-column footers, the class totals and no inventory line.
TEST_F(ColumnPrintDialogs, TheTurnoverSumGoesIntoAPrintFile) {
  register_report_functions();
  register_column_printout_functions();
  close(kpr_table::ColumnDefinitions);
  close(kpr_table::ColumnRegister);
  // "Zbiór", its name, then the month and the range.
  con->script_keys({key::Down, key::Down, key::Enter, 25});
  // The name typed here becomes the print file KSO2.PRN.
  con->script_text("KSO2");
  con->script_keys({key::Enter, key::Enter, key::PgDn});
  // The print run looks for Esc between lines: the box naming the file
  // and the menu's Esc come later.
  con->script_pause(1);
  con->script_keys({key::Enter, key::Esc});
  std::vector<Value> args{Value(false)};
  functions::call("DRUK_KSO2", args);
  EXPECT_TRUE(shown("Wydruk zapisano w zbiorze:"));
  std::vector<std::string> lines = file_lines("KSO2.PRN");
  std::filesystem::remove(ledger_dir / "KSO2.PRN");
  ASSERT_GT(lines.size(), 3u) << "no print file";
  // The file is converted to UTF-8 so that it compares with the plain literals below.
  for (std::string& l : lines) l = cp::to_utf8(l);
  // The running head: the date, the module title and the page, as wide
  // as the column titles.
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[2].size(), 79u + 1) << lines[2];  // "ę" takes two bytes
  EXPECT_EQ(lines[2].rfind("DATA ", 0), 0u) << lines[2];
  EXPECT_THAT(lines[2], HasSubstr("Księga"));
  EXPECT_THAT(lines[2], ::testing::EndsWith(" Str. 1"));
  // The head carries the date, so after it has been checked it is replaced with a fixed text.
  lines[2] = "DATA";
  const std::string rule(79, '-');
  auto total = [](const std::string& column, const std::string& name, const std::string& amount) {
    return "     RAZEM " + column + ":  " + padr(name, 50) + " " + padl(amount, 12);
  };
  auto code = [](int n, const std::string& code, const std::string& amount) {
    return padl(std::to_string(n), 4) + " " + padr(code, 10) + " " + std::string(50, ' ') + " " + padl(amount, 12);
  };
  // The title box is 1 + 41 + 1 + 35 + 1 = 79 wide, since the title has 41 characters. Each code
  // row is followed by a rule and its column's total. The class totals are right-aligned to 79:
  // "RAZEM PRZYCHODY:" has 16 characters, plus 54 spaces, plus 9 for "24,000.00".
  const std::vector<std::string> expected = {
      "",
      "",
      "DATA",
      std::string(79, '='),
      "|SUMA OBROTÓW Z KSIĘGI za miesiąc: 2024/04|" + std::string(35, ' ') + "|",
      "|        Zakres kolumn: WSZYSTKIE         |" + std::string(35, ' ') + "|",
      "|" + std::string(41, ' ') + "|" + std::string(35, ' ') + "|",
      rule,
      "  LP Kolumna    Nazwa" + std::string(46, ' ') + "Suma obrotów",
      code(1, "00-000", "13,500.00"), rule, total("00", "", "13,500.00"),
      code(2, "07-001", "22,000.00"), rule, total("07", "Przychody", "22,000.00"),
      code(3, "08-001", "2,000.00"), rule, total("08", "", "2,000.00"),
      code(4, "09-001", "350.00"), rule, total("09", "", "350.00"),
      code(5, "10-001", "6,000.00"), rule, total("10", "Koszty", "6,000.00"),
      code(6, "13-001", "300.00"), rule, total("13", "", "300.00"),
      code(7, "14-001", "1,200.00"), rule, total("14", "", "1,200.00"),
      code(8, "16-001", "50.00"), rule, total("16", "", "50.00"),
      rule,
      "RAZEM PRZYCHODY:" + std::string(54, ' ') + "24,000.00",
      "RAZEM KOSZTY:" + std::string(58, ' ') + "7,500.00",
      "POZOSTAŁE OBROTY:" + std::string(56, ' ') + "400.00",
      rule,
  };
  EXPECT_EQ(lines, expected);
}

// The synthetic print is narrower than its title block: the page widens so
// that the title keeps its month, as do the head and the rules under it.
TEST_F(ColumnPrintDialogs, TheSyntheticTurnoverSumKeepsTheWholeTitle) {
  register_report_functions();
  register_column_printout_functions();
  close(kpr_table::ColumnDefinitions);
  close(kpr_table::ColumnRegister);
  // With the synthetic option on, the same menu path prints the per-column version.
  synthetic_print_setting() = true;
  con->script_keys({key::Down, key::Down, key::Enter, 25});
  con->script_text("KSO2S");
  con->script_keys({key::Enter, key::Enter, key::PgDn});
  con->script_pause(1);
  con->script_keys({key::Enter, key::Esc});
  std::vector<Value> args{Value(false)};
  functions::call("DRUK_KSO2", args);
  std::vector<std::string> lines = file_lines("KSO2S.PRN");
  std::filesystem::remove(ledger_dir / "KSO2S.PRN");
  ASSERT_GT(lines.size(), 8u) << "no print file";
  for (std::string& l : lines) l = cp::to_utf8(l);
  const std::string title = "SUMA OBROTÓW Z KSIĘGI za miesiąc: 2024/04";
  // The 41-character title keeps its month whole inside the box even though the synthetic columns
  // are narrower.
  EXPECT_EQ(lines[4], "|" + title + "|" + std::string(35, ' ') + "|");
  EXPECT_EQ(lines[3], std::string(79, '='));
  EXPECT_THAT(lines[6], HasSubstr("WYDRUK SYNTETYCZNY"));
  // The rule under the box is 79 wide as well, the width the page took for the title.
  EXPECT_EQ(lines[7], std::string(79, '-'));
}

}  // namespace
