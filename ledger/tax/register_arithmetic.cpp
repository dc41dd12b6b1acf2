/*
 * Computes a register row's value for a month, a code's column class, the bounds of a code-range
 * walk, a branch share, the inventory pair and the tax, without touching any table or screen.
 * RowAccessor turns a RowValue and a month into one of the month helpers, all of which sit on
 * months_sum and one_month. column_class and class_ranges must agree on which codes belong to a
 * class, because the walks sum class_ranges while single codes are judged by column_class.
 * LineMaker builds the SummaryLine values whose kind and subkind totals_of adds up. compute_tax
 * then lays out the first sixteen slots of a list from those totals, using scale_row_for to find
 * the rate.
 */
#include "ledger/tax/register_arithmetic.h"

#include <algorithm>

#include "platform/core/cp852.h"
#include "platform/core/number_format.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"

namespace kpr {

namespace {

// Months 1 to n of one side, n clamped to the thirteen fields.
Money months_sum(const std::array<Money, 13>& side, int n) {
  Money sum;
  // For n of 0 or less the loop does not run and the sum is 0, so debit_before with month 1 is 0.
  // An n above 13 is clamped, so month 14 covers all thirteen fields.
  for (int m = 1; m <= std::min(n, 13); ++m) sum += side[size_t(m - 1)];
  return sum;
}

Money one_month(const std::array<Money, 13>& side, int month) {
  // A month outside 1 to 13 answers zero instead of indexing past the array.
  return month >= 1 && month <= 13 ? side[size_t(month - 1)] : Money();
}

// The cp852 double line is converted once and reused by every separator.
const std::string& double_line() {
  static const std::string s(std::string_view("═"_cp));
  return s;
}

}  // namespace

Money month_debit(const RegisterRow& row, int month) { return one_month(row.wn, month); }
Money month_credit(const RegisterRow& row, int month) { return one_month(row.ma, month); }
Money debit_before(const RegisterRow& row, int month) { return months_sum(row.wn, month - 1); }
Money credit_before(const RegisterRow& row, int month) { return months_sum(row.ma, month - 1); }
Money debit_through(const RegisterRow& row, int month) { return months_sum(row.wn, month); }

// Opening debit 100, opening credit 40, debits through month m of 500 and credits of 300 give a
// balance of 260.
Money balance(const RegisterRow& row, int month) {
  return row.bown - row.boma + months_sum(row.wn, month) - months_sum(row.ma, month);
}

Money RowAccessor::operator()(const RegisterRow& row) const {
  switch (kind) {
    case RowValue::OpeningDebit: return row.bown;
    case RowValue::OpeningCredit: return row.boma;
    case RowValue::MonthDebit: return month_debit(row, month);
    case RowValue::MonthCredit: return month_credit(row, month);
    case RowValue::DebitBefore: return debit_before(row, month);
    case RowValue::CreditBefore: return credit_before(row, month);
    case RowValue::DebitThrough: return debit_through(row, month);
    case RowValue::Balance: return balance(row, month);
  }
  // This is reached only for a kind outside the enumerators listed in the switch.
  return {};
}

// --- Column classes -------------------------------------------------------

ColumnClass column_class(std::string_view code, bool layout_changed) {
  // The two-character prefixes are compared as text. For example, "1205" is a cost. A code shorter
  // than two characters, such as "1", sorts below "10" and falls to Other.
  const std::string_view col = left(code, 2);
  if (col == "00") return ColumnClass::Inventory;
  if (col == "07" || col == "08") return ColumnClass::Revenue;
  if (col >= "10" && col <= (layout_changed ? "13" : "14")) return ColumnClass::Costs;
  return ColumnClass::Other;
}

ColumnClass column_class_in_month(std::string_view code, std::string_view change_month, std::string_view year_start,
                                  int month) {
  // str pads a one-digit month with a blank, and the blank is turned into '0' below, so month 3
  // gives "yyyy03". Without this, the comparison with the change month would go wrong.
  const std::string period = std::string(left(year_start, 4)) + str(month, 2, 0);
  std::string padded = period;
  for (char& c : padded)
    if (c == ' ') c = '0';
  // A blank change month means the layout never changed. Otherwise the comparison is plain text,
  // so the change holds from the change month onward.
  const bool changed = !alltrim(change_month).empty() && padded >= alltrim(change_month);
  return column_class(code, changed);
}

std::vector<CodeRange> class_ranges(ColumnClass cls, bool layout_changed) {
  switch (cls) {
    case ColumnClass::Revenue: return {{"07", "08"}};
    case ColumnClass::Costs: return {{"10", layout_changed ? "13" : "14"}};
    case ColumnClass::Inventory: return {{"00", "00"}};
    // These are the codes that column_class calls Other: 01–06, 09, and 15 (14 once the layout has
    // changed) up to 99.
    case ColumnClass::Other: return {{"01", "06"}, {"09", "09"}, {layout_changed ? "14" : "15", "99"}};
  }
  return {};
}

bool code_in_range(std::string_view code, const CodeRange& range) {
  // Only a code's first len(to) characters are checked against the upper bound. For {"10","14"},
  // "1499" is in the range and "15" is past it.
  return code >= std::string_view(range.from) && !code_past_range(code, range);
}

bool code_past_range(std::string_view code, const CodeRange& range) {
  return left(code, long(range.to.size())) > std::string_view(range.to);
}

// --- Shares and inventory -------------------------------------------------

Money share_of(Money sum, double percent) {
  // A percent of 0 is treated as the whole sum, the same as 100, not as a zero share.
  if (percent == 0 || percent == 100) return sum;
  return sum.percent(percent);
}

Money InventoryPair::previous_or_last() const {
  // A previous line worth zero still counts as long as its record number is not 0.
  return previous == Money() && previous_record == 0 ? last : previous;
}

// The lines are taken in the order given. Each accepted line pushes the last one down to previous,
// and skipped lines leave the pair untouched. For months 1, 6 and 12 with up_to_month 11, last is
// the month-6 line and previous is the month-1 line.
InventoryPair inventory_pair(const std::vector<InventoryLine>& lines, std::optional<int> up_to_month) {
  InventoryPair p;
  for (const InventoryLine& l : lines) {
    if (up_to_month && l.month > *up_to_month) continue;
    p.previous = p.last;
    p.previous_record = p.last_record;
    p.last = l.value;
    p.last_record = l.record;
  }
  return p;
}

// --- Result lines ---------------------------------------------------------

std::string LineMaker::format(Money amount) const {
  return transform(Value::num(amount.to_double(), 2), picture_);
}

SummaryLine LineMaker::amount(std::string_view description, Money value, int width, std::string kind,
                              std::string subkind) const {
  // With width 0 the description stays as it is, because the caller pads it later.
  std::string text = width > 0 ? padr(description, width, '.') : std::string(description);
  return {std::move(text), format(value), value, std::move(kind), std::move(subkind)};
}

SummaryLine LineMaker::separator(int width) const {
  // The value part spans the picture's length, so separators line up with the formatted amounts.
  return {replicate(double_line(), width), replicate(double_line(), long(picture_.size())), {}, {}, {}};
}

SummaryLine LineMaker::heading(std::string_view description, int width) const {
  return {padr(description, width), space(long(picture_.size())), {}, {}, {}};
}

SummaryLine LineMaker::blank(int width) const { return heading("", width); }

SummaryLine LineMaker::empty() { return {" ", "", {}, {}, {}}; }

TaxTotals totals_of(const std::vector<SummaryLine>& lines) {
  TaxTotals t;
  for (const SummaryLine& l : lines) {
    // Headings and separators carry no amount. Amount lines whose kind is not one of the four
    // listed are ignored as well.
    if (!l.amount) continue;
    if (l.kind == "D") t.revenue += *l.amount;
    else if (l.kind == "K") t.costs += *l.amount;
    else if (l.kind == "O" && l.subkind == "D") t.income_deductions += *l.amount;
    else if (l.kind == "O" && l.subkind == "P") t.tax_deductions += *l.amount;
  }
  return t;
}

std::optional<ScaleRow> scale_row_for(const std::vector<ScaleRow>& scale, std::string_view year, Money base) {
  // The scale's order is its key text, year + the bound as STR(,17,2).
  auto key = [](std::string_view y, Money m) { return std::string(y) + str(m.to_double(), 17, 2); };
  const std::string wanted = key(year, base);
  const ScaleRow* before = nullptr;
  for (const ScaleRow& r : scale) {
    // The scan stops at the first row whose key is not below the wanted key, so `before` is the
    // last row strictly below it. With lower bounds 0 and 1000 of the wanted year, a base of 1500
    // takes the 1000 row.
    if (key(r.year, r.lower) >= wanted) break;
    before = &r;
  }
  if (!before || before->year != year) return std::nullopt;
  return *before;
}

void compute_tax(const TaxTotals& totals, std::string_view year, const std::vector<ScaleRow>& scale,
                 const LineMaker& make, std::vector<SummaryLine>& lines) {
  // A longer list keeps its entries after slot 16. Only slots 1 to 16 are reset, which leaves 2,
  // 14 and 16 as empty lines.
  if (lines.size() < 16) lines.resize(16, LineMaker::empty());
  for (size_t i = 0; i < 16; ++i) lines[i] = LineMaker::empty();
  auto line = [&](int n) -> SummaryLine& { return lines[size_t(n - 1)]; };

  line(1) = make.heading(">>Wyliczenie podatku");
  line(3) = make.amount("Przychody", totals.revenue);
  line(4) = make.amount("Koszty", totals.costs);
  line(5) = make.separator();
  const Money income = totals.revenue - totals.costs;
  // A zero income is shown as a loss of 0.
  if (income <= Money()) {
    line(6) = make.amount("Strata", -income);
  } else {
    line(6) = make.amount("Dochód"_cp, income);
    line(7) = make.amount("Odliczenia od dochodu"_cp, totals.income_deductions);
    line(8) = make.separator();
    if (income <= totals.income_deductions) {
      line(9) = make.amount("Dochód po odliczeniach"_cp, Money());
    } else {
      const Money base = std::max(Money(), income - totals.income_deductions);
      line(9) = make.amount("Dochód po odliczeniach"_cp, base);
      std::optional<ScaleRow> row = scale_row_for(scale, year, base);
      if (row && base >= row->lower && base > Money()) {
        // For lower bound 1000, amount 120, rate 32 and base 1500, the tax is 120 + 160 = 280. Tax
        // deductions are then subtracted, with a floor of 0.
        Money tax = std::max(Money(), row->amount + (base - row->lower).percent(row->rate));
        line(10) = make.amount("Podatek - " + str(row->rate, 2, 0) + "%", tax);
        line(11) = make.amount("Odliczenia od podatku", totals.tax_deductions);
        tax = std::max(Money(), tax - totals.tax_deductions);
        line(12) = make.separator();
        line(13) = make.amount("Podatek po odliczeniach", tax);
      }
    }
  }
  line(15) = make.heading(">>Źródła przychodów"_cp);
  // The heading keeps its description but has no value column.
  line(15).value.clear();
}

}  // namespace kpr
