/*
 * Builds the four column printouts as ColumnReport values: titles, a column layout, a header of
 * column titles over a dash rule, and body lines. The caller fills nothing in; each report
 * function walks its table with walk_range, which visits the codes of the range in order 1 and
 * puts the table's order and record back. Lines are fixed-width text made by layout_line, with
 * layout_width giving the width of the rules. The two turnover reports share turnover_walk, which
 * sums per book column (the first two characters of a code), writes a footer whenever that prefix
 * changes and gathers class totals for the closing lines.
 */
#include "ledger/column_printouts.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>

#include "data/money.h"
#include "ledger/column_masks.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_pickers.h"
#include "ledger/ledger_tables.h"
#include "ledger/parameter_values.h"
#include "ledger/register_arithmetic.h"
#include "ledger/register_sums.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"

namespace kpr {

namespace {

std::string trimmed(std::string_view s) { return std::string(alltrim(s)); }

// Amounts are formatted by N2SFK from their double value.
std::string amount(Money m) { return N2SFK(Value(m.to_double())); }

// Walks the open table in `area` in its first order over the codes of the
// range, its order and record put back afterwards.
void walk_range(int area, const ColumnRange& range, const std::function<void(table::Area&)>& row) {
  table::Area& t = table::area(area);
  // An unused area yields no rows at all, so the report keeps only its fixed lines and
  // detail_lines stays 0.
  if (!t.used()) return;
  table::AreaScope scope(area);
  const int order = t.order();
  const uint32_t here = t.recno();
  // The seek on the lower bound and the early break on the upper bound both assume that order 1
  // runs in code order.
  t.set_order(1);
  const std::string from = trimmed(range.from);
  if (from.empty())
    t.go_top();
  else
    t.seek(Value(from), true);
  const std::string to = trimmed(range.to);
  for (; !t.eof(); t.skip(1)) {
    const std::string code = text_of(t.get("KONTO"));
    // Only the first to.size() characters are compared, so with to "40" the code "401" goes on and
    // "410" ends the walk. Since later codes sort higher, nothing after it could qualify.
    if (!to.empty() && std::string(left(code, to.size())) > to) break;
    // The full range test still applies here: a code that fails the group mask is skipped, but the
    // walk goes on.
    if (code_in_column_range(code, range)) row(t);
  }
  // Order and record are put back even when the walk ended early, so the screen that owns the
  // table finds it where it was.
  t.set_order(order);
  t.go_to(here);
}

// A line of c exactly as wide as the laid-out columns, for example 65 dashes for widths -3, 10 and
// 50.
std::string rule(const std::vector<ReportColumn>& columns, char c) { return std::string(size_t(layout_width(columns)), c); }

std::vector<std::string> page_header(const std::vector<ReportColumn>& columns) {
  std::vector<std::string> titles;
  for (const ReportColumn& c : columns) titles.push_back(c.title);
  return {layout_line(columns, titles), rule(columns, '-')};
}

std::string group_title(const ColumnRange& range) { return "Grupa kolumn: " + trimmed(range.group); }

std::string number_cell(int n) { return std::to_string(n); }

// The class totals of the turnover prints: revenue, costs and the other
// turnovers of the codes printed; the inventory is not printed.
struct ClassTotals {
  // Index i of each array matches index i of the values passed to add.
  std::array<Money, 3> revenue{}, costs{}, other{};
  void add(std::string_view code, int month, const std::array<Money, 3>& values) {
    // The class depends on the code, the month and the two module variables read here on every
    // call.
    const ColumnClass cls = column_class_in_month(code, text_of(vars::get("MEMCHNGBK")), text_of(vars::get("MEMMC")), month);
    std::array<Money, 3>* target = cls == ColumnClass::Revenue ? &revenue
                                   : cls == ColumnClass::Costs ? &costs
                                   : cls == ColumnClass::Other ? &other
                                                               : nullptr;
    // A code of any class other than the three adds nothing to any total.
    if (!target) return;
    for (size_t i = 0; i < 3; ++i) (*target)[i] += values[i];
  }
};

}  // namespace

ColumnRange& column_range_settings() {
  // A single static set serves every column printout, so a range typed for one report is what the
  // next one finds until it is cleared.
  static ColumnRange range;
  return range;
}

bool& synthetic_print_setting() {
  static bool synthetic = false;
  return synthetic;
}

bool code_in_column_range(std::string_view code, const ColumnRange& range) {
  const std::string from = trimmed(range.from), to = trimmed(range.to);
  // The lower bound compares the whole code, so with from "20" the code "2" is below and "200" is
  // not.
  if (!from.empty() && std::string(code) < from) return false;
  // The upper bound compares a prefix of the code's length, so to "30" keeps "305" but drops "31".
  if (!to.empty() && std::string(left(code, to.size())) > to) return false;
  return group_mask_matches(range.group, code);
}

std::string layout_line(const std::vector<ReportColumn>& columns, const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) line += ' ';
    const int w = std::abs(columns[i].width);
    // Missing cells come out as blanks and surplus cells are ignored; a longer cell is cut to the
    // column width.
    const std::string cell = i < cells.size() ? std::string(left(cells[i], size_t(w))) : std::string();
    // A width of -4 with cell "7" gives "   7"; a width of 4 gives "7   ".
    line += columns[i].width < 0 ? padl(cell, w) : padr(cell, w);
  }
  return line;
}

int layout_width(const std::vector<ReportColumn>& columns) {
  // Columns are joined by one blank each, so widths -3, 10 and 50 give 2 + 63 = 65.
  int w = columns.empty() ? 0 : int(columns.size()) - 1;
  for (const ReportColumn& c : columns) w += std::abs(c.width);
  return w;
}

std::string column_range_title(const ColumnRange& range) {
  const std::string from = trimmed(range.from), to = trimmed(range.to);
  std::string t = "Zakres kolumn:";
  // With from "20" and no upper bound the title reads "Zakres kolumn: od 20".
  if (from.empty() && to.empty()) return t + " WSZYSTKIE";
  if (!from.empty()) t += " od " + from;
  if (!to.empty()) t += " do " + to;
  return t;
}

ColumnReport column_definitions_report(const ColumnRange& range) {
  const int length = column_code_length();
  ColumnReport r;
  r.screen_title = "DEFINICJA KOLUMN";
  r.titles = {"Definicje kolumn", column_range_title(range)};
  if (!trimmed(range.group).empty()) r.titles.push_back(group_title(range));
  // With a code length of 5 the code column is 10 wide and the structure column max(10, 9) = 10.
  r.columns = {{-3, "LP"}, {length + 5, "Kolumna"}, {50, "Nazwa"}, {8, std::string("Skrót"_cp)}, {std::max(length + 5, 9), "Struktura"}};
  r.header = page_header(r.columns);
  walk_range(kpr_table::ColumnDefinitions, range, [&](table::Area& t) {
    // The running count doubles as the LP number, so the first record prints 1 and detail_lines
    // ends at the number of records.
    r.lines.push_back(layout_line(r.columns, {number_cell(++r.detail_lines), text_of(t.get("KONTO")), text_of(t.get("NAZWA")),
                                              text_of(t.get("SKROT")), text_of(t.get("STRUKT"))}));
  });
  // The closing rule is added even when no record qualified, so lines is never empty; emptiness is
  // judged by detail_lines.
  r.lines.push_back(rule(r.columns, '-'));
  return r;
}

ColumnReport column_register_report(const ColumnRange& range) {
  const std::string from = trimmed(range.from), to = trimmed(range.to);
  ColumnReport r;
  r.screen_title = "WYDRUK KOLUMN KSIĘGI"_cp;
  r.titles = {std::string("Wydruk Kolumn księgi"_cp)};
  if (from.empty() && to.empty())
    r.titles.push_back("Zakres kolumn: WSZYSTKIE");
  else if (!from.empty())
    r.titles.push_back("Zakres kolumn: od " + K2S(from));
  else
    r.titles.push_back("Zakres kolumn: do " + K2S(to));
  // The blanks put "do" under the "od" of the line above when both bounds are given.
  if (!from.empty() && !to.empty()) r.titles.push_back("               do " + K2S(to));
  if (!trimmed(range.group).empty()) r.titles.push_back(group_title(range));
  r.columns = {{-4, "LP"}, {22, "Kolumna"}, {50, "Nazwa"}};
  r.header = page_header(r.columns);
  walk_range(kpr_table::ColumnRegister, range, [&](table::Area& t) {
    r.lines.push_back(layout_line(r.columns, {number_cell(++r.detail_lines), K2S(text_of(t.get("KONTO"))), text_of(t.get("NAZWA"))}));
  });
  r.lines.push_back(rule(r.columns, '-'));
  return r;
}

namespace {

// The walk shared by the two turnover prints: per code its values, per
// book column a footer, at the end the class totals.
struct TurnoverLayout {
  std::vector<ReportColumn> columns;
  // The amount columns run from this index to the end of columns.
  size_t first_amount = 0;  // index of the first amount column
  // Count of amount columns used from the three values; 1 for the sum print, 3 for the summary.
  size_t amounts = 1;
};

void turnover_walk(ColumnReport& r, const TurnoverLayout& l, const ColumnRange& range, int month, bool synthetic,
                   const std::function<std::array<Money, 3>(const RegisterRow&)>& values,
                   const std::function<void(const std::string& column, const std::array<Money, 3>& sums)>& footer,
                   ClassTotals& totals) {
  std::string column;
  std::array<Money, 3> sums{};
  bool any = false;
  auto close_column = [&] {
    if (any) footer(column, sums);
    sums = {};
    any = false;
  };
  walk_range(kpr_table::ColumnRegister, range, [&](table::Area& t) {
    const std::string code = text_of(t.get("KONTO"));
    // A book column is the first two characters of the code; codes come in code order, so equal
    // prefixes are adjacent.
    const std::string col(left(code, 2));
    // Only a change of prefix closes the footer; the first row just starts the first column.
    if (any && col != column) close_column();
    column = col;
    any = true;
    const std::array<Money, 3> v = values(current_register_row());
    for (size_t i = 0; i < 3; ++i) sums[i] += v[i];
    totals.add(code, month, v);
    // Rows are counted even when synthetic, so a synthetic print with records is not taken as
    // empty.
    ++r.detail_lines;
    // Synthetic prints stop here: values still reach the column sums and class totals, but no
    // detail line is written.
    if (synthetic) return;
    std::vector<std::string> cells{number_cell(r.detail_lines), K2S(code), text_of(t.get("NAZWA"))};
    for (size_t i = 0; i < l.amounts; ++i) cells.push_back(amount(v[i]));
    r.lines.push_back(layout_line(l.columns, cells));
  });
  // Writes the last column's footer; with no rows at all no footer is written.
  close_column();
}

// A line whose label takes the place of every column before the amounts.
std::string label_line(const TurnoverLayout& l, const std::string& label, const std::array<Money, 3>& values) {
  std::vector<ReportColumn> columns;
  int label_width = -1;
  // The label spans the widths of the columns before the amounts plus their blanks: for -4, 10, 50
  // it is -1 + 5 + 11 + 51 = 66. The blank added by layout_line then keeps the amounts under their
  // column titles.
  for (size_t i = 0; i < l.first_amount; ++i) label_width += std::abs(l.columns[i].width) + 1;
  // With no column before the amounts the width starts at -1, hence the floor of 0.
  columns.push_back({std::max(label_width, 0), ""});
  std::vector<std::string> cells{label};
  for (size_t i = 0; i < l.amounts; ++i) {
    columns.push_back(l.columns[l.first_amount + i]);
    cells.push_back(amount(values[i]));
  }
  return layout_line(columns, cells);
}

std::vector<std::string> class_lines(const TurnoverLayout& l, const ClassTotals& t) {
  return {label_line(l, "RAZEM PRZYCHODY:", t.revenue), label_line(l, "RAZEM KOSZTY:", t.costs),
          label_line(l, std::string("POZOSTAŁE OBROTY:"_cp), t.other)};
}

}  // namespace

ColumnReport turnover_sum_report(const ColumnRange& range, int month, bool synthetic) {
  const int length = column_code_length();
  // The amount column is as wide as the amount picture.
  const int w = int(ledger_parameter::amount_picture().size());
  ColumnReport r;
  r.screen_title = "SUMA OBROTÓW Z KSIĘGI"_cp;
  r.titles = {std::string("SUMA OBROTÓW Z KSIĘGI za miesiąc: "_cp) + MCNUMPRAWD(Value(month)), column_range_title(range)};
  if (!trimmed(range.group).empty()) r.titles.push_back(group_title(range));
  if (synthetic) r.titles.push_back("WYDRUK SYNTETYCZNY");
  TurnoverLayout l;
  if (!synthetic) l.columns.push_back({-4, "LP"});
  l.columns.push_back({length + 5, "Kolumna"});
  l.columns.push_back({50, "Nazwa"});
  l.columns.push_back({-w, std::string("Suma obrotów"_cp)});
  // The single amount column is the last one, whether or not the LP column was added.
  l.first_amount = l.columns.size() - 1;
  r.columns = l.columns;
  r.header = page_header(r.columns);
  ClassTotals totals;
  turnover_walk(
      r, l, range, month, synthetic,
      [month](const RegisterRow& row) { return std::array<Money, 3>{debit_through(row, month), {}, {}}; },
      [&](const std::string& column, const std::array<Money, 3>& sums) {
        std::vector<std::string> cells;
        // Without the LP column the footer starts in the code column, so the blank cell is only
        // needed when it exists.
        if (!synthetic) {
          r.lines.push_back(rule(l.columns, '-'));
          cells.push_back("");
        }
        // Synthetic prints show just the column code, so each footer reads like a detail line of
        // the book column.
        cells.push_back(synthetic ? column : "RAZEM " + column + ":");
        cells.push_back(SKOK_NAZ(column));
        cells.push_back(amount(sums[0]));
        r.lines.push_back(layout_line(l.columns, cells));
      },
      totals);
  r.lines.push_back(rule(l.columns, '-'));
  for (const std::string& line : class_lines(l, totals)) r.lines.push_back(line);
  r.lines.push_back(rule(l.columns, '-'));
  return r;
}

ColumnReport turnover_summary_report(const ColumnRange& range, int month, bool synthetic) {
  const int length = column_code_length();
  // The three amount columns are at least 18 wide so their titles fit.
  const int w = std::max(int(ledger_parameter::amount_picture().size()), 18);
  ColumnReport r;
  r.screen_title = "ZESTAWIENIE OBROTÓW Z PODSUMOWANIEM"_cp;
  std::string range_title = column_range_title(range);
  if (!trimmed(range.group).empty()) range_title += "  " + group_title(range);
  r.titles = {std::string("ZESTAWIENIE OBROTÓW Z PODSUMOWANIEM za miesiąc "_cp) + MCNUMPRAWD(Value(month)), range_title};
  if (synthetic) r.titles.push_back("WYDRUK SYNTETYCZNY");
  TurnoverLayout l;
  if (!synthetic) l.columns.push_back({-5, "Lp"});
  l.columns.push_back({std::max(length + 5, 7), "Kolumna"});
  l.columns.push_back({50, "Nazwa"});
  l.first_amount = l.columns.size();
  l.amounts = 3;
  for (std::string_view title : {"Obroty miesięczne"_cp, "Obroty poprzednie"_cp, "Obroty narastające"_cp})
    l.columns.push_back({-w, std::string(title)});
  r.columns = l.columns;
  r.header = page_header(r.columns);
  ClassTotals totals;
  turnover_walk(
      r, l, range, month, synthetic,
      [month](const RegisterRow& row) {
        const Money now = month_debit(row, month), before = debit_before(row, month);
        // The cumulative amount is the sum of the month's and the earlier months' turnover.
        return std::array<Money, 3>{now, before, now + before};
      },
      [&](const std::string& column, const std::array<Money, 3>& sums) {
        std::vector<std::string> cells;
        if (!synthetic) {
          r.lines.push_back(rule(l.columns, '-'));
          cells.push_back("");
        }
        cells.push_back("RAZEM " + column);
        cells.push_back(SKOK_NAZ(column));
        for (const Money& m : sums) cells.push_back(amount(m));
        r.lines.push_back(layout_line(l.columns, cells));
        // Each non-synthetic footer sits between two rules; the closing rule of the last footer
        // also separates the class lines.
        if (!synthetic) r.lines.push_back(rule(l.columns, '-'));
      },
      totals);
  // Synthetic footers have no rules of their own, so one rule is added before the class lines.
  if (synthetic) r.lines.push_back(rule(l.columns, '-'));
  for (const std::string& line : class_lines(l, totals)) r.lines.push_back(line);
  r.lines.push_back(rule(l.columns, '='));
  return r;
}

}  // namespace kpr
