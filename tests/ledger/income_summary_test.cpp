/*
 * Checks the ledger's income summary, in three ways. income_summary_lines builds a month part and
 * a cumulative part for a given month, with or without the inventory lines. income_summary_text
 * joins those lines into ';'-separated box rows, and ZESTDOCH shows the box with a button that
 * switches the inventory. summary_print lays any summary lines out for printing under a title and
 * a period. The first two tests start from fixture_s's sums, and the MEMCHNGBK variable, set
 * before the summary is built, changes the costs expected.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ledger/tax/tax_calculator.h"
#include "platform/text/codepage.h"
#include "tests/ledger/sums_fixture.h"

using namespace kpr;
using ::testing::HasSubstr;

namespace {

// Adds to the sums fixture a helper that turns summary lines into comparable strings; lines
// without an amount, such as headings and separators, drop out.
struct IncomeSummary : kpr::testing_support::SumsFixture {
  // "description|value" of every line that carries an amount, in UTF-8 and
  // trimmed.
  static std::vector<std::string> amounts(const std::vector<SummaryLine>& lines) {
    std::vector<std::string> out;
    for (const SummaryLine& l : lines)
      if (l.amount) out.push_back(cp::to_utf8(std::string(alltrim(l.description))) + "|" + std::string(alltrim(l.value)));
    return out;
  }
};

// The cumulative result of the first case is 12,000.00 - 3,500.00 - 6,000.00 + 7,500.00 =
// 10,000.00; without the inventory the two remanent lines go and it is 12,000.00 - 3,500.00 =
// 8,500.00.
TEST_F(IncomeSummary, MonthAndCumulativeParts) {
  fixture_s();
  struct Case {
    const char* change;
    bool inventory;
    std::vector<std::string> want;
  } cases[] = {
      {"", true, {"Razem przychody|12,000.00", "Razem koszty|4,000.00", "Razem (dochód)|8,000.00",
                  "Pozostałe obroty|300.00", "+Razem przychody|12,000.00", "-Razem koszty|3,500.00",
                  "-Remanent poprzedni|6,000.00", "+Remanent ostatni|7,500.00", "Razem (dochód)|10,000.00",
                  "Pozostałe obroty|100.00"}},
      {"", false, {"Razem przychody|12,000.00", "Razem koszty|4,000.00", "Razem (dochód)|8,000.00",
                   "Pozostałe obroty|300.00", "+Razem przychody|12,000.00", "-Razem koszty|3,500.00",
                   "Razem (dochód)|8,500.00", "Pozostałe obroty|100.00"}},
      {"202405", true, {"Razem przychody|12,000.00", "Razem koszty|3,300.00", "Razem (dochód)|8,700.00",
                        "Pozostałe obroty|1,000.00", "+Razem przychody|12,000.00", "-Razem koszty|3,000.00",
                        "-Remanent poprzedni|6,000.00", "+Remanent ostatni|7,500.00", "Razem (dochód)|10,500.00",
                        "Pozostałe obroty|600.00"}},
  };
  for (const Case& c : cases) {
    // With 202405 the month-4 costs drop from 4,000.00 to 3,300.00, giving 8,700.00, and the
    // cumulative result is 12,000.00 - 3,000.00 - 6,000.00 + 7,500.00 = 10,500.00.
    vars::set("MEMCHNGBK", Value(c.change));
    // The message names the case, since the first two share an empty change month.
    EXPECT_EQ(amounts(income_summary_lines(4, c.inventory)), c.want) << c.change << c.inventory;
  }
  // A loss, and an inventory booked after the months summed (month 03 for
  // the cumulative part of March) stays out: one line cancels out.
  vars::set("MEMCHNGBK", Value(""));
  // MEMCHNGBK was reset just above because the loop left it at 202405.
  auto march = amounts(income_summary_lines(3, true));
  EXPECT_EQ(march[6], "-Remanent poprzedni|6,000.00");
  EXPECT_EQ(march[7], "+Remanent ostatni|6,000.00");
  // Costs of 20,000 in March exceed the income, so the month's result line (index 2) takes the
  // loss description.
  register_row("10002", {{3, 20000}});
  EXPECT_EQ(amounts(income_summary_lines(3, true))[2], "Razem (strata)|19,000.00");
}

TEST_F(IncomeSummary, BoxTextAndTheInventorySwitch) {
  fixture_s();
  std::vector<SummaryLine> lines = income_summary_lines(4, true);
  std::vector<std::string> rows;
  std::string text = income_summary_text(lines);
  // p <= size lets a text ending in ';' still yield its empty last row, so the row count matches
  // the line count.
  for (size_t p = 0, e; p <= text.size(); p = e + 1) {
    e = text.find(';', p);
    if (e == std::string::npos) e = text.size();
    rows.push_back(text.substr(p, e - p));
  }
  ASSERT_EQ(rows.size(), lines.size());
  // The description padded with dots fills 40 columns (15 + 25), then a 12-wide right-aligned
  // value.
  EXPECT_EQ(rows[1], "Razem przychody" + std::string(25, '.') + "   12,000.00");
  // The heading's text is stored in the code page, hence from_utf8; the value column stays blank.
  EXPECT_EQ(rows[0], std::string(cp::from_utf8("                       Obroty miesięczne")) + std::string(12, ' '));
  // The separator spans 40 + 12 columns of the code-page double line.
  EXPECT_EQ(rows[3], replicate("═"_cp, 40 + 12));
  // The register is closed here, so the check after ZESTDOCH shows that ZESTDOCH leaves it closed.
  close(kpr_table::ColumnRegister);

  // "Bez remanentu" rebuilds the box without the inventory; OK ends.
  con->script_keys({key::Enter, key::Right, key::Right, key::Enter});
  ZESTDOCH();
  ASSERT_GE(con->shown.size(), 2u);
  // The box offering "Bez remanentu" is the one with the inventory, 10,000.00; the one offering "Z
  // remanentem" shows 8,500.00 without it.
  EXPECT_THAT(con->shown_with("Bez remanentu"), HasSubstr("Razem (dochód)" + std::string(26, '.') + "   10,000.00"));
  EXPECT_THAT(con->shown_with("Z remanentem"), HasSubstr("Razem (dochód)" + std::string(26, '.') + "    8,500.00"));
  EXPECT_FALSE(table::area(kpr_table::ColumnRegister).used());
}

TEST_F(IncomeSummary, PrintLinesAndHeaders) {
  vars::set("MEMMC", Value("202401"));
  // The 12-character picture sets the width of the value column, seen in the 12-space tails below.
  LineMaker make("9,999,999.99");
  std::vector<SummaryLine> lines = {make.heading(padl("Obroty", 40), 40), make.amount("Razem", Money::from_double(5), 0),
                                    make.separator(40)};
  // The month comes from the argument and the year from MEMMC: 202401 with 4 gives 2024/04.
  SummaryPrint p = summary_print(lines, 4);
  EXPECT_EQ(cp::to_utf8(p.title), "ZESTAWIENIE PRZYCHODÓW I ROZCHODÓW");
  EXPECT_EQ(cp::to_utf8(p.period), "ZA MIESIĄC: 2024/04");
  ASSERT_EQ(p.lines.size(), 3u);
  // Printing widens descriptions from the box's 40 to 60 columns.
  EXPECT_EQ(p.lines[0], padr(padl("Obroty", 40), 60) + std::string(12, ' '));
  // "Razem" (5 characters) plus 55 dots makes 60 columns, then 5.00 right-aligned in 12.
  EXPECT_EQ(p.lines[1], "Razem" + std::string(55, '.') + "        5.00");
  // The separator becomes 60 + 12 = 72 plain '=' characters.
  EXPECT_EQ(p.lines[2], std::string(72, '='));

  std::vector<SummaryLine> tax;
  // compute_tax appends its lines to tax; with them, summary_print gives the calculator's title
  // and a period running up to the month.
  compute_tax({Money::from_double(100), {}, {}, {}}, "2024", {}, make, tax);
  p = summary_print(tax, 6);
  EXPECT_EQ(p.title, "KALKULATOR PODATKOWY");
  EXPECT_EQ(cp::to_utf8(p.period), "WYLICZENIE DO MIESIĄCA: 2024/06");
  // The calculator's heading is dotted out to 60 columns.
  EXPECT_EQ(p.lines[0], padr(padr(">>Wyliczenie podatku", 25), 60, '.') + std::string(12, ' '));
  EXPECT_EQ(p.lines[4], std::string(72, '='));
}

}  // namespace
