/*
 * Checks the register arithmetic on plain values, with no tables involved. It covers which class a
 * column code falls in before and after the layout change, the accessors that sum a row's monthly
 * debit and credit arrays, exact Money sums and rounded percentage shares, bounds of code ranges,
 * the inventory pair, and the sixteen summary lines that compute_tax builds from totals and a tax
 * scale. Most checks are tables of cases with expected values.
 */
#include "ledger/tax/register_arithmetic.h"

#include <gtest/gtest.h>

#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"

namespace kpr {
namespace {

// Turns a złoty amount into Money, so that expected values are written as plain numbers.
Money zl(double amount) { return Money::from_double(amount); }

TEST(RegisterArithmetic, ColumnClasses) {
  struct Case {
    const char* code;
    bool changed;
    ColumnClass want;
  } cases[] = {
      {"00000", false, ColumnClass::Inventory}, {"07001", false, ColumnClass::Revenue},
      {"08999", false, ColumnClass::Revenue},   {"10001", false, ColumnClass::Costs},
      {"14001", false, ColumnClass::Costs},     {"14001", true, ColumnClass::Other},
      {"13001", true, ColumnClass::Costs},      {"09001", false, ColumnClass::Other},
      {"15000", false, ColumnClass::Other},     {"06001", true, ColumnClass::Other},
  };
  // The changed flag moves 14xxx from Costs to Other, while 13001 stays Costs.
  for (const Case& c : cases) EXPECT_EQ(column_class(c.code, c.changed), c.want) << c.code << " " << c.changed;

  // The prints see the change from its month on.
  EXPECT_EQ(column_class_in_month("14001", "202403", "202401", 2), ColumnClass::Costs);
  // With the change in 202403 and the year from 202401, month 2 still sees Costs, and months 3 and
  // 4 see Other; an empty change month never moves the class.
  EXPECT_EQ(column_class_in_month("14001", "202403", "202401", 3), ColumnClass::Other);
  EXPECT_EQ(column_class_in_month("14001", "202403", "202401", 4), ColumnClass::Other);
  EXPECT_EQ(column_class_in_month("14001", "", "202401", 12), ColumnClass::Costs);
}

TEST(RegisterArithmetic, AccessorsOfARow) {
  RegisterRow row;
  // wn[0] is month 1, so DebitBefore 4 sums months 1 to 3 (5000 + 4000 + 3000 = 12000), and
  // DebitThrough 4 adds month 4's 10000.
  row.wn[0] = zl(5000), row.wn[1] = zl(4000), row.wn[2] = zl(3000), row.wn[3] = zl(10000);
  row.ma[1] = zl(100);
  row.bown = zl(250), row.boma = zl(50);
  struct Case {
    RowValue kind;
    int month;
    double want;
  } cases[] = {
      {RowValue::DebitBefore, 1, 0},         {RowValue::DebitBefore, 0, 0},
      {RowValue::DebitBefore, 4, 12000},     {RowValue::DebitBefore, 14, 22000},
      {RowValue::DebitThrough, 4, 22000},    {RowValue::DebitThrough, 0, 0},
      {RowValue::CreditBefore, 4, 100},      {RowValue::CreditBefore, 2, 0},
      {RowValue::Balance, 2, 9100},          {RowValue::Balance, 13, 22100},
      {RowValue::MonthDebit, 4, 10000},      {RowValue::MonthCredit, 2, 100},
      {RowValue::OpeningDebit, 0, 250},      {RowValue::OpeningCredit, 0, 50},
  };
  // Balance through month 2 is 9100: the debits 5000 + 4000 plus the credit of 100 in month 2,
  // with the opening amounts bown and boma left out.
  for (const Case& c : cases)
    EXPECT_EQ((RowAccessor{c.kind, c.month}(row)), zl(c.want)) << int(c.kind) << " month " << c.month;
}

TEST(RegisterArithmetic, SumsAreExactAndSharesRoundHalfAway) {
  // Doubles drift to ...100.10 here.
  Money sum = zl(1000000000000.00);
  for (int i = 0; i < 10000; ++i) sum += zl(0.01);
  EXPECT_EQ(sum, zl(1000000000100.00));
  // Ten thousand additions of one grosz to 10^12 złoty stay exact: 100000000010000 grosze.
  EXPECT_EQ(sum.grosze(), 100000000010000);

  struct Case {
    double sum, percent, want;
  } cases[] = {{12345.67, 50, 6172.84}, {1234.57, 50, 617.29}, {-1234.57, 50, -617.29},
               {12345.67, 100, 12345.67}, {12345.67, 0, 12345.67}, {1000.00, 33.33, 333.30}};
  for (const Case& c : cases) EXPECT_EQ(share_of(zl(c.sum), c.percent), zl(c.want)) << c.sum << " " << c.percent;
}

TEST(RegisterArithmetic, RangeWalkBounds) {
  // The bounds act as prefixes: "10" to "14" covers 10000 to 14999, and 15000 is already past the
  // range.
  CodeRange costs{"10", "14"};
  EXPECT_FALSE(code_in_range("09999", costs));
  EXPECT_TRUE(code_in_range("10000", costs));
  EXPECT_TRUE(code_in_range("14999", costs));
  EXPECT_FALSE(code_in_range("15000", costs));
  EXPECT_TRUE(code_past_range("15000", costs));
  CodeRange exact{"07001", "07001"};
  EXPECT_TRUE(code_in_range("07001", exact));
  EXPECT_FALSE(code_in_range("07002", exact));
  // With the change applied, the Other class has three ranges, the third starting at "14", which
  // matches 14001 turning Other.
  auto other = class_ranges(ColumnClass::Other, true);
  ASSERT_EQ(other.size(), 3u);
  EXPECT_EQ(other[2].from, "14");
}

TEST(RegisterArithmetic, InventoryPair) {
  // Each inventory line holds a month, an amount and a record number; the full year's pair is
  // June's 4000 as last and January's 5000 as previous.
  std::vector<InventoryLine> lines = {{1, zl(5000), 3}, {6, zl(4000), 9}};
  InventoryPair all = inventory_pair(lines);
  EXPECT_EQ(all.last, zl(4000));
  EXPECT_EQ(all.previous, zl(5000));
  EXPECT_EQ(all.last_record, 9u);
  EXPECT_EQ(all.previous_record, 3u);
  // A calculation up to May does not see June's inventory; one line alone
  // cancels out.
  InventoryPair may = inventory_pair(lines, 5);
  // Up to May only January's line counts, and previous_or_last falls back to it, so opening and
  // closing inventories cancel.
  EXPECT_EQ(may.last, zl(5000));
  EXPECT_EQ(may.previous_or_last(), zl(5000));
  InventoryPair none = inventory_pair({}, 12);
  EXPECT_EQ(none.last, Money());
  EXPECT_EQ(none.previous_or_last(), Money());
}

std::vector<ScaleRow> scale(std::initializer_list<ScaleRow> rows) { return rows; }

const SummaryLine& nth(const std::vector<SummaryLine>& lines, int n) { return lines[size_t(n - 1)]; }

TEST(RegisterArithmetic, TaxComputation) {
  LineMaker make("9,999,999.99");
  // With 2024's rows, an income of 60000 is taxed 10000 + 40% of (60000 - 50000) = 14000, and
  // 50000 is taxed at 20%, giving 10000.
  auto two_rates = scale({{"2023", zl(0), zl(0), 10}, {"2024", zl(0), zl(0), 20}, {"2024", zl(50000), zl(10000), 40}});

  struct Case {
    double revenue, costs, income_ded, tax_ded;
    const char* line9;   // "" when the line is blank
    const char* rate;    // description of line 10, "" when blank
    const char* tax;     // value of line 10
    const char* after;   // value of line 13
  } cases[] = {
      {100000, 40000, 0, 0, "   60,000.00", "Podatek - 40%", "   14,000.00", "   14,000.00"},
      {100000, 50000, 0, 0, "   50,000.00", "Podatek - 20%", "   10,000.00", "   10,000.00"},
      {100000, 40000, 60000, 0, "        0.00", "", "", ""},
      {100000, 40000, 10000, 20000, "   50,000.00", "Podatek - 20%", "   10,000.00", "        0.00"},
  };
  for (const Case& c : cases) {
    std::vector<SummaryLine> lines;
    compute_tax({zl(c.revenue), zl(c.costs), zl(c.income_ded), zl(c.tax_ded)}, "2024", two_rates, make, lines);
    // compute_tax always fills sixteen lines, whether it yields income, loss or no tax.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(nth(lines, 9).description, padr("Dochód po odliczeniach"_cp, 25, '.'));
    EXPECT_EQ(nth(lines, 9).value, c.line9);
    EXPECT_EQ(rtrim(nth(lines, 10).description), c.rate[0] ? padr(c.rate, 25, '.') : "") << c.revenue;
    EXPECT_EQ(nth(lines, 10).value, c.tax);
    EXPECT_EQ(nth(lines, 13).value, c.after);
    if (!c.rate[0]) {
      for (int n : {10, 11, 12, 13}) EXPECT_EQ(nth(lines, n).description, " ");
    }
  }

  std::vector<SummaryLine> lines;
  compute_tax({zl(30000), zl(40000), {}, {}}, "2024", two_rates, make, lines);
  EXPECT_EQ(nth(lines, 1).description, padr(">>Wyliczenie podatku", 25));
  EXPECT_EQ(nth(lines, 5).description, replicate("═"_cp, 25));
  EXPECT_EQ(nth(lines, 6).description, padr("Strata", 25, '.'));
  EXPECT_EQ(nth(lines, 6).value, "   10,000.00");
  for (int n = 7; n <= 14; ++n) EXPECT_EQ(nth(lines, n).description, " ") << n;
  EXPECT_EQ(nth(lines, 15).description, padr(">>Źródła przychodów"_cp, 25));
  EXPECT_EQ(nth(lines, 15).value, "");

  // 18 % of 1 000.25 is 180.045: half away from zero.
  lines.clear();
  compute_tax({zl(1000.25), {}, {}, {}}, "2024", scale({{"2024", zl(0), zl(0), 18}}), make, lines);
  EXPECT_EQ(nth(lines, 10).value, "      180.05");

  // No scale of the year: the tax lines stay blank.
  lines.clear();
  compute_tax({zl(1000), {}, {}, {}}, "2025", two_rates, make, lines);
  EXPECT_EQ(nth(lines, 9).value, "    1,000.00");
  EXPECT_EQ(nth(lines, 10).description, " ");
}

TEST(RegisterArithmetic, TotalsByKind) {
  LineMaker make("9,999,999.99");
  // Kind "D" counts as revenue and "K" as costs; "O" with "D" or "P" counts as an income or a tax
  // deduction, and the line with no kind is skipped, so revenue is 10 + 5 = 15.
  std::vector<SummaryLine> lines = {make.amount("a", zl(10), 25, "D"), make.amount("b", zl(3), 25, "K"),
                                    make.amount("c", zl(2), 25, "O", "D"), make.amount("d", zl(1), 25, "O", "P"),
                                    make.amount("Zysk", zl(7)), make.amount("e", zl(5), 25, "D")};
  TaxTotals t = totals_of(lines);
  EXPECT_EQ(t.revenue, zl(15));
  EXPECT_EQ(t.costs, zl(3));
  EXPECT_EQ(t.income_deductions, zl(2));
  EXPECT_EQ(t.tax_deductions, zl(1));
}

}  // namespace
}  // namespace kpr
