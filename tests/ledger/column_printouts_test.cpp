#include "ledger/column_printouts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ledger/column_masks.h"
#include "ledger/ledger_pickers.h"
#include "platform/core/cp852.h"
#include "platform/expr/expr.h"
#include "tests/ledger/sums_fixture.h"
#include "print/output_menu.h"
#include "ui/registers/search_dialog.h"

using namespace kpr;
using ::testing::HasSubstr;

namespace {

struct ColumnPrintouts : kpr::testing_support::SumsFixture {
  void SetUp() override {
    SumsFixture::SetUp();
    register_column_mask_functions();
    register_ledger_picker_functions();
    fixture_s();
    define("07", "Przychody", "##-###");
    define("10", "Koszty", "##-###");
    define("1001", "Towary", "##-#-##");
  }

  void define(const char* code, const char* name, const char* mask) {
    table::Area& a = open(kpr_table::ColumnDefinitions);
    ASSERT_TRUE(a.append_blank());
    a.put("KONTO", Value(code));
    a.put("NAZWA", Value(std::string(name)));
    a.put("SKROT", Value("S"));
    a.put("STRUKT", Value(mask));
    a.commit();
  }

  // The line that begins with `start` after leading blanks, "" when none.
  static std::string line_with(const ColumnReport& r, std::string_view text) {
    for (const std::string& l : r.lines)
      if (l.find(text) != std::string::npos) return l;
    return {};
  }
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
};

TEST_F(ColumnPrintouts, TheTurnoverSumShowsTheCumulativeDebitAndTheClassTotals) {
  const ColumnReport r = turnover_sum_report({}, 4, false);
  EXPECT_EQ(r.titles.front(), std::string("SUMA OBROTÓW Z KSIĘGI za miesiąc: 2024/04"_cp));
  EXPECT_EQ(amounts(line_with(r, "07-001")), (std::vector<std::string>{"22,000.00"}));
  EXPECT_THAT(line_with(r, "RAZEM 07:"), HasSubstr("Przychody"));
  EXPECT_EQ(amounts(line_with(r, "RAZEM PRZYCHODY:")), (std::vector<std::string>{"24,000.00"}));
  EXPECT_EQ(amounts(line_with(r, "RAZEM KOSZTY:")), (std::vector<std::string>{"7,500.00"}));
  EXPECT_EQ(amounts(line_with(r, std::string("POZOSTAŁE OBROTY:"_cp))), (std::vector<std::string>{"400.00"}));
  EXPECT_EQ(line_with(r, "REMANENT"), "");
  EXPECT_EQ(r.lines.back(), std::string(size_t(layout_width(r.columns)), '-'));
  // The amount column is right-aligned and as wide as the amount picture.
  EXPECT_EQ(r.header.front().substr(r.header.front().size() - 12), std::string("Suma obrotów"_cp));
}

TEST_F(ColumnPrintouts, TheSyntheticTurnoverSumHasOneLinePerBookColumnWithItsDefinitionName) {
  const ColumnReport r = turnover_sum_report({}, 4, true);
  EXPECT_EQ(r.titles.back(), "WYDRUK SYNTETYCZNY");
  EXPECT_EQ(r.columns.front().title, "Kolumna") << "no running number";
  EXPECT_EQ(line_with(r, "07-001"), "");
  std::vector<std::string> columns;
  for (const std::string& l : r.lines)
    if (l.size() > 2 && std::isdigit((unsigned char)l[0]) && l[2] == ' ') columns.push_back(l.substr(0, 2));
  EXPECT_EQ(columns, (std::vector<std::string>{"00", "07", "08", "09", "10", "13", "14", "16"}));
  const std::string costs = line_with(r, "10 ");
  EXPECT_THAT(costs, HasSubstr("Koszty"));
  EXPECT_THAT(costs, ::testing::Not(HasSubstr("Towary"))) << "the name of exactly the two-digit code";
  EXPECT_EQ(amounts(costs), (std::vector<std::string>{"6,000.00"}));
  EXPECT_EQ(amounts(line_with(r, "RAZEM PRZYCHODY:")), (std::vector<std::string>{"24,000.00"}));
}

TEST_F(ColumnPrintouts, TheTurnoverStatementShowsMonthEarlierAndCumulativeTurnovers) {
  for (bool synthetic : {false, true}) {
    const ColumnReport r = turnover_summary_report({}, 4, synthetic);
    EXPECT_EQ(r.titles.front(), std::string("ZESTAWIENIE OBROTÓW Z PODSUMOWANIEM za miesiąc 2024/04"_cp));
    if (!synthetic) {
      EXPECT_EQ(amounts(line_with(r, "07-001")), (std::vector<std::string>{"10,000.00", "12,000.00", "22,000.00"}));
    }
    EXPECT_EQ(amounts(line_with(r, "RAZEM 07")), (std::vector<std::string>{"10,000.00", "12,000.00", "22,000.00"}));
    EXPECT_EQ(amounts(line_with(r, "RAZEM PRZYCHODY:")), (std::vector<std::string>{"12,000.00", "12,000.00", "24,000.00"}));
    EXPECT_EQ(amounts(line_with(r, "RAZEM KOSZTY:")), (std::vector<std::string>{"4,000.00", "3,500.00", "7,500.00"}));
    EXPECT_EQ(amounts(line_with(r, std::string("POZOSTAŁE OBROTY:"_cp))),
              (std::vector<std::string>{"300.00", "100.00", "400.00"}));
    EXPECT_EQ(r.lines.back(), std::string(size_t(layout_width(r.columns)), '='));
  }
}

TEST_F(ColumnPrintouts, TheClassTotalsFollowTheLayoutChange) {
  // From the change month on, column 14 counts as other turnovers.
  vars::set("MEMCHNGBK", Value("202401"));
  const ColumnReport r = turnover_summary_report({}, 4, false);
  EXPECT_EQ(amounts(line_with(r, "RAZEM KOSZTY:")), (std::vector<std::string>{"3,300.00", "3,000.00", "6,300.00"}));
  EXPECT_EQ(amounts(line_with(r, std::string("POZOSTAŁE OBROTY:"_cp))),
            (std::vector<std::string>{"1,000.00", "600.00", "1,600.00"}));
}

TEST_F(ColumnPrintouts, TheRangeAndGroupChooseTheRowsAndTheTitles) {
  struct Case {
    ColumnRange range;
    std::vector<std::string> titles;
    int definitions, codes;
  };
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
    EXPECT_EQ(d.detail_lines, c.definitions) << c.range.from << "/" << c.range.to << "/" << c.range.group;
    EXPECT_EQ(column_register_report(c.range).detail_lines, c.codes) << c.range.from << "/" << c.range.to << "/" << c.range.group;
  }
  const ColumnReport d = column_definitions_report({});
  EXPECT_EQ(d.header.front(), " LP Kolumna    Nazwa" + std::string(46, ' ') + std::string("Skrót    Struktura "_cp));
  EXPECT_EQ(line_with(d, "1001"), "  3 1001       Towary" + std::string(45, ' ') + "S        ##-#-##   ");
  const ColumnReport k = column_register_report({"07", "10", ""});
  EXPECT_EQ(k.titles, (std::vector<std::string>{std::string("Wydruk Kolumn księgi"_cp), "Zakres kolumn: od 07",
                                                "               do 10"}));
  EXPECT_EQ(rtrim(k.lines.front()), "   1 07-001");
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
  for (const char* code : {"07001", "07011", "17001", "PK1/24"}) {
    ASSERT_TRUE(a.append_blank());
    a.put("KONTO", Value(code));
    a.put("NRDOW", Value(code));
  }
  a.commit();
  for (const Case& c : cases)
    for (const char* field : {"FIELD->Konto", "FIELD->NrDow"}) {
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
    synthetic_print_setting() = false;  // it outlives a run
    cwd = std::filesystem::current_path();
    std::filesystem::current_path(ledger_dir);
  }
  void TearDown() override {
    std::filesystem::current_path(cwd);
    ColumnPrintouts::TearDown();
  }
  std::filesystem::path cwd;
};

TEST_F(ColumnPrintDialogs, TheRangeDialogGivesTheBoundsTheGroupAndTheSyntheticOption) {
  table::Area& k = open(kpr_table::ColumnRegister);
  k.set_order(1);
  k.go_bottom();
  const uint32_t record = k.recno();
  const int orders = k.order_count();
  synthetic_print_setting() = false;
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
  EXPECT_EQ(k.recno(), record);
  EXPECT_EQ(turnover_sum_report(*r, 4, false).detail_lines, 1);

  // Esc prints nothing and clears the range; the synthetic option stays.
  con->shown.clear();
  con->script_keys({key::Esc});
  EXPECT_FALSE(ask_column_range(kpr_table::ColumnRegister, true).has_value());
  EXPECT_EQ(column_range_settings().from, "");
  EXPECT_TRUE(synthetic_print_setting());
  EXPECT_THAT(con->shown_with("Wydruk syntetyczny"), HasSubstr("[X] Wydruk syntetyczny"));
  EXPECT_EQ(k.order_count(), orders);
}

TEST_F(ColumnPrintDialogs, TheMonthChoiceStartsAtTheProcessingMonth) {
  con->script_keys({key::Enter});
  EXPECT_EQ(WYB_MC(), "04");
  con->script_keys({key::Down, key::Enter});
  EXPECT_EQ(WYB_MC(), "05");
  con->script_keys({key::Esc});
  EXPECT_EQ(WYB_MC(), "");
  EXPECT_NE(con->shown_with("Wybór miesiąca."), "");
}

TEST_F(ColumnPrintDialogs, ARunWritesOnlyWhatTheRangeHolds) {
  close(kpr_table::ColumnDefinitions);
  close(kpr_table::ColumnRegister);
  std::vector<ColumnReport> written;
  auto write = [&](const ColumnReport& r) { written.push_back(r); };
  // Esc in the range dialog: nothing.
  con->script_keys({key::Esc});
  EXPECT_FALSE(run_column_printout(ColumnPrintout::Definitions, write));
  // A range without a code: the box, nothing written.
  con->script_text("50");
  con->script_keys({key::Down});
  con->script_text("60");
  con->script_keys({key::PgDn, key::Enter});
  EXPECT_FALSE(run_column_printout(ColumnPrintout::Definitions, write));
  EXPECT_TRUE(shown("Brak danych do wydruku"));
  EXPECT_TRUE(written.empty());
  con->script_text("07");
  con->script_keys({key::Down});
  con->script_text("10");
  con->script_keys({key::PgDn});
  EXPECT_TRUE(run_column_printout(ColumnPrintout::Definitions, write));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].titles[1], "Zakres kolumn: od 07 do 10");
  EXPECT_EQ(written[0].detail_lines, 3);
  // The turnover prints ask the month first; Esc there ends the run.
  con->script_keys({key::Esc});
  EXPECT_FALSE(run_column_printout(ColumnPrintout::TurnoverSum, write));
  con->script_keys({key::Enter, key::PgDn});
  EXPECT_TRUE(run_column_printout(ColumnPrintout::TurnoverSummary, write));
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(amounts(line_with(written[1], "07-001")), (std::vector<std::string>{"10,000.00", "12,000.00", "22,000.00"}));
  EXPECT_FALSE(table::area(kpr_table::ColumnRegister).used()) << "what the run opened it closes";
  EXPECT_FALSE(table::area(kpr_table::ColumnDefinitions).used());
}

TEST_F(ColumnPrintDialogs, TheMenuItemShowsTheReportThroughTheOutputMenu) {
  register_report_functions();
  register_column_printout_functions();
  close(kpr_table::ColumnDefinitions);
  close(kpr_table::ColumnRegister);
  // The month, the range, then "Ekran" in the output menu; Esc leaves the
  // preview and the menu.
  con->script_keys({key::Enter, key::PgDn, key::Enter, key::Esc, key::Esc});
  std::vector<Value> args{Value(false)};
  functions::call("DRUK_KSO2", args);
  const std::string preview = con->shown_with("SUMA OBROTÓW Z KSIĘGI za miesiąc: 2024/04");
  EXPECT_THAT(preview, HasSubstr("   LP Kolumna    Nazwa"));
  EXPECT_THAT(preview, HasSubstr("│    2 07-001      "));
  EXPECT_THAT(preview, HasSubstr("│      RAZEM 07:  Przychody     "));
  EXPECT_FALSE(table::area(kpr_table::ColumnRegister).used());
  for (const auto& e : std::filesystem::directory_iterator(ledger_dir))
    EXPECT_NE(e.path().filename().string()[0], '$') << "the scratch table goes";
}

// Month 04 of fixture S into a print file: the lines as the report made
// them, the end with the class totals and no inventory line.
TEST_F(ColumnPrintDialogs, TheTurnoverSumGoesIntoAPrintFile) {
  register_report_functions();
  register_column_printout_functions();
  close(kpr_table::ColumnDefinitions);
  close(kpr_table::ColumnRegister);
  con->script_keys({key::Enter, key::PgDn, key::Down, key::Down, key::Enter, 25});
  con->script_text("KSO2");
  con->script_keys({key::Enter});
  // The print run looks for Esc between lines: the menu's Esc comes later.
  con->script_pause(1);
  con->script_keys({key::Esc});
  std::vector<Value> args{Value(false)};
  functions::call("DRUK_KSO2", args);
  std::ifstream in(ledger_dir / "KSO2.PRN", std::ios::binary);
  ASSERT_TRUE(in) << "no print file";
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  for (size_t p = 0, e; p < text.size(); p = e + 2) {
    e = text.find("\r\n", p);
    if (e == std::string::npos) e = text.size();
    lines.push_back(text.substr(p, e - p));
  }
  open(kpr_table::ColumnDefinitions);
  open(kpr_table::ColumnRegister);
  const ColumnReport r = turnover_sum_report({}, 4, false);
  auto at = std::find(lines.begin(), lines.end(), r.header.front());
  ASSERT_NE(at, lines.end()) << text;
  std::vector<std::string> body(at + 1, lines.end());
  body.resize(std::min(body.size(), r.lines.size() + 1));
  std::vector<std::string> expected{r.header[1]};
  for (const std::string& l : r.lines) expected.push_back(std::string(rtrim(l)));
  EXPECT_EQ(body, expected);
  EXPECT_EQ(text.find("REMANENT"), std::string::npos);
}

}  // namespace
