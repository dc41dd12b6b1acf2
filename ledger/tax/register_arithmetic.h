// The ledger's arithmetic over the column register, free of tables and
// screens: the value of a register row for a month, the column class of a
// code, the range walk's bounds, the share of a branch, the inventory pair
// from the book's inventory lines and the tax computation.
//
// Amounts are whole grosze (Money) while they are added; they turn into
// doubles only where a field is written or a value is shown.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/money.h"

namespace kpr {

// One row of the column register: the opening balances and the thirteen
// month turnovers of each side (index 0 is month 1).
struct RegisterRow {
  Money bown, boma;
  std::array<Money, 13> wn{}, ma{};
};

// What a sum takes from each row.
enum class RowValue {
  OpeningDebit,         // BOWN
  OpeningCredit,        // BOMA
  MonthDebit,           // WNm
  MonthCredit,          // MAm
  DebitBefore,          // WN01 + ... + WN(m-1)
  CreditBefore,         // MA01 + ... + MA(m-1)
  DebitThrough,         // WN01 + ... + WNm
  Balance,              // BOWN - BOMA + sum of (WN - MA) over months 1..m
};

struct RowAccessor {
  RowValue kind = RowValue::MonthDebit;
  int month = 1;
  Money operator()(const RegisterRow& row) const;
};

Money month_debit(const RegisterRow& row, int month);
Money month_credit(const RegisterRow& row, int month);
// Months 1 to m - 1; 0 when m <= 1. Month 14 and above cover all thirteen.
Money debit_before(const RegisterRow& row, int month);
Money credit_before(const RegisterRow& row, int month);
// Months 1 to m; 0 when m < 1.
Money debit_through(const RegisterRow& row, int month);
Money balance(const RegisterRow& row, int month);

// --- Column classes -------------------------------------------------------

enum class ColumnClass { Revenue, Costs, Inventory, Other };

// The class of a code by its first two characters. Once the layout has
// changed (MEMCHNGBK set) column 14 leaves the costs for the other
// turnovers.
ColumnClass column_class(std::string_view code, bool layout_changed);
// The class in a month, as the book prints see it: the changed layout
// holds from the change month on (year of the accounting-year start +
// month compared with the change month).
ColumnClass column_class_in_month(std::string_view code, std::string_view change_month,
                                  std::string_view year_start, int month);

// A range of codes as the register walk reads it: from the first code not
// below `from` while the first len(to) characters are not above `to`.
struct CodeRange {
  std::string from, to;
};
// The ranges of a class (the other turnovers take three).
std::vector<CodeRange> class_ranges(ColumnClass cls, bool layout_changed);
bool code_in_range(std::string_view code, const CodeRange& range);
// Codes not below `from` that are already past the range end the walk.
bool code_past_range(std::string_view code, const CodeRange& range);

// --- Shares and inventory -------------------------------------------------

// A branch's share of a sum: percent % of it, rounded half away from zero
// to the grosz; 0 and 100 leave the sum whole.
Money share_of(Money sum, double percent);

// One inventory line of the book, in the book's code-and-month order.
struct InventoryLine {
  int month = 0;
  Money value;
  unsigned record = 0;
};
// The last and the one before last inventory lines.
struct InventoryPair {
  Money last, previous;
  unsigned last_record = 0, previous_record = 0;
  // The previous value, or the last one when there is no previous line:
  // a single inventory line cancels out.
  Money previous_or_last() const;
};
// Reads the lines of months 1 to up_to_month only (all when not given):
// an inventory booked after the months summed does not belong to them.
InventoryPair inventory_pair(const std::vector<InventoryLine>& lines, std::optional<int> up_to_month = {});

// --- Result lines ---------------------------------------------------------

// A line of the income summary or the tax calculator.
struct SummaryLine {
  std::string description;
  std::string value;  // the amount formatted with MEMWAR
  std::optional<Money> amount;
  std::string kind;     // "D", "K", "O" or ""
  std::string subkind;  // "D" or "P" for "O"
};

// Formats amounts and builds the standard lines with one amount picture.
class LineMaker {
 public:
  explicit LineMaker(std::string picture) : picture_(std::move(picture)) {}
  const std::string& picture() const { return picture_; }
  std::string format(Money amount) const;
  // The description padded with "." to `width` (as it stands for 0), the
  // amount's text.
  SummaryLine amount(std::string_view description, Money value, int width = 25, std::string kind = {},
                     std::string subkind = {}) const;
  // width × "═" and len(picture) × "═".
  SummaryLine separator(int width = 25) const;
  // The description padded with blanks to `width`, len(picture) blanks.
  SummaryLine heading(std::string_view description, int width = 25) const;
  // width blanks and len(picture) blanks.
  SummaryLine blank(int width) const;
  // A single blank and an empty value.
  static SummaryLine empty();

 private:
  std::string picture_;
};

// The calculator's totals over all branch summaries.
struct TaxTotals {
  Money revenue, costs, income_deductions, tax_deductions;
};
// Adds the amounts of the lines by kind: "D", "K", "O"/"D", "O"/"P".
TaxTotals totals_of(const std::vector<SummaryLine>& lines);

// One row of the tax scale.
struct ScaleRow {
  std::string year;
  Money lower;   // KWOTA_OD
  Money amount;  // KWOTA, the tax at the lower bound
  int rate = 0;  // PROCENT
};

// The scale row that taxes a base: of the rows ordered by year and lower
// bound, the one before the first whose key is not below year + base; it
// must be of that year. A base equal to a lower bound falls to the row
// below it.
std::optional<ScaleRow> scale_row_for(const std::vector<ScaleRow>& scale, std::string_view year, Money base);

// Fills lines 1 to 16 of the calculator's list (grown to 16 when shorter)
// from the totals and the scale of the year.
void compute_tax(const TaxTotals& totals, std::string_view year, const std::vector<ScaleRow>& scale,
                 const LineMaker& make, std::vector<SummaryLine>& lines);

}  // namespace kpr
