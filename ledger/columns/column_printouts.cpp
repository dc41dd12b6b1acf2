/*
 * Builds the four column printouts as ColumnReport values and hands them to MYPRINT. Each report
 * pairs a fetch block with a row line and an accumulator. The turnover prints also add a control
 * break per two-character book column and class totals at the end. The fetch walks a table in its
 * first order from the range start, stops past the range end and skips codes the group mask
 * refuses. The dialog and the reports share the range and the synthetic flag through two
 * function-local statics. Layout helpers give fixed-width text lines, or arrays of cells when
 * ISEXCEL is on.
 */
#include "ledger/columns/column_printouts.h"

#include <algorithm>
#include <array>
#include <functional>

#include "data/money.h"
#include "ledger/book/book_print_support.h"
#include "ledger/columns/column_masks.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_pickers.h"
#include "ledger/ledger_tables.h"
#include "ledger/tax/register_arithmetic.h"
#include "ledger/tax/register_sums.h"
#include "platform/core/cp852.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "print/reports/control_break_report.h"
#include "print/spreadsheets/spreadsheet_export.h"

namespace kpr {

namespace {

std::string trimmed(std::string_view s) { return std::string(alltrim(s)); }

// The report writer hands every closure some leading values and then the
// ten fetch variables; `fetched(a, lead, i)` is fetch variable i (from 1).
Value fetched(std::span<Value> a, size_t lead, size_t i) { return lead + i - 1 < a.size() ? a[lead + i - 1] : Value(); }

// Fetch variables of a code: its code and name, then the report's own.
enum : size_t { kCode = 1, kName, kThird, kFourth, kFifth };

// Amounts travel through the writer's accumulators as whole grosze, so
// that the sums stay exact.
double grosze(Money m) { return double(m.grosze()); }
// Anything that is not a number reads as zero grosze.
Money money(const Value& v) { return Money::from_grosze(v.is_number() ? int64_t(v.number()) : 0); }
std::string amount(const Value& grosze_value) { return amount_text(money(grosze_value)); }

// The walk over the open table in `area` in its first order over the
// codes of the range; `fill` puts the row's values into the fetch
// variables from the third on.
Value range_fetch(int area, const ColumnRange& range, std::function<void(table::Area&, std::span<Value>)> fill) {
  // A first value of true marks the first call, which starts in order 1 at `from`, or at the top
  // when `from` is empty. Every other call moves one row on from where the previous call stopped.
  return Value::block([area, range, fill](std::span<Value> a) -> Value {
    table::Area& t = table::area(area);
    if (!t.used()) return Value(false);
    table::AreaScope scope(area);
    const std::string from = trimmed(range.from), to = trimmed(range.to);
    if (!a.empty() && a[0].logical()) {
      t.set_order(1);
      if (from.empty())
        t.go_top();
      else
        t.seek(Value(from), true);
    } else {
      t.skip(1);
    }
    for (; !t.eof(); t.skip(1)) {
      const std::string code = text_of(t.get("KONTO"));
      // Only the code's first to.size() characters are compared, so with `to` "45" the code "451"
      // is still taken and "46" ends the walk. This works because order 1 sorts by code, so no
      // later row can fall back inside the range.
      if (!to.empty() && std::string(left(code, to.size())) > to) return Value(false);
      // A row between the bounds that the group mask refuses is skipped and does not end the walk.
      if (!code_in_column_range(code, range)) continue;
      if (a.size() > kName) {
        a[kCode] = Value(code);
        a[kName] = t.get("NAZWA");
      }
      // fill runs only when the span holds fetch variable five, because it writes up to that slot.
      if (fill && a.size() > kFifth) fill(t, a);
      return Value(true);
    }
    return Value(false);
  });
}

// The report's accumulator counting its rows.
Value count_rows() {
  return Value::block([](std::span<Value> a) -> Value {
    // A non-numeric accumulator counts as 0, so the first row gives 1.
    return Value((!a.empty() && a[0].is_number() ? a[0].number() : 0) + 1);
  });
}

int row_number(const Value& accumulator) {
  // The turnover prints keep the count as the first element of their array accumulator; the plain
  // prints keep a bare number.
  if (accumulator.is_array()) return to_int(at(accumulator, 1).number());
  return accumulator.is_number() ? to_int(accumulator.number()) : 0;
}

// The rule spans the whole layout, separators included.
std::string rule(const std::vector<ReportColumn>& columns, char c) { return std::string(size_t(layout_width(columns)), c); }

std::string group_title(const ColumnRange& range) { return "Grupa kolumn: " + trimmed(range.group); }

Value constant_lines(std::vector<std::string> lines) {
  return Value::block([lines](std::span<Value>) { return printed_lines(lines); });
}

}  // namespace

// The dialog's fields write into this object, and ask_column_range returns a copy of it, so the
// last range entered persists between runs.
ColumnRange& column_range_settings() {
  static ColumnRange range;
  return range;
}

// Toggled by the dialog's check box; it keeps its value between runs.
bool& synthetic_print_setting() {
  static bool synthetic = false;
  return synthetic;
}

// The lower bound compares the whole code, so "4" falls below "40". The upper bound compares only
// a prefix. With from "40", to "45" and group "4?1", code "401" passes and code "39" fails.
bool code_in_column_range(std::string_view code, const ColumnRange& range) {
  const std::string from = trimmed(range.from), to = trimmed(range.to);
  if (!from.empty() && std::string(code) < from) return false;
  if (!to.empty() && std::string(left(code, to.size())) > to) return false;
  return group_mask_matches(range.group, code);
}

// A negative width right-aligns its cell. Cells are cut to their width and missing cells stay
// blank. Columns {-3,"LP"} and {5,"Kod"} with cells "7" and "40-1" give "  7 40-1 ".
std::string layout_line(const std::vector<ReportColumn>& columns, const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) line += ' ';
    const int w = std::abs(columns[i].width);
    const std::string cell = i < cells.size() ? std::string(left(cells[i], size_t(w))) : std::string();
    line += columns[i].width < 0 ? padl(cell, w) : padr(cell, w);
  }
  return line;
}

int layout_width(const std::vector<ReportColumn>& columns) {
  // The sum of absolute widths plus one space between neighbours: {-3} and {5} give 3 + 1 + 5 = 9.
  int w = columns.empty() ? 0 : int(columns.size()) - 1;
  for (const ReportColumn& c : columns) w += std::abs(c.width);
  return w;
}

std::string layout_titles(const std::vector<ReportColumn>& columns) {
  std::vector<std::string> titles;
  for (const ReportColumn& c : columns) titles.push_back(c.title);
  return layout_line(columns, titles);
}

Value text_lines(const std::vector<std::string>& lines) {
  Value out = Value::array();
  for (const std::string& l : lines) out.arr().emplace_back(l);
  return out;
}

Value layout_row(const std::vector<ReportColumn>& columns, const std::vector<std::string>& cells) {
  // In spreadsheet mode a row becomes an array of trimmed cells instead of one padded line.
  if (!ISEXCEL()) return Value(layout_line(columns, cells));
  Value row = Value::array();
  for (const std::string& c : cells) row.arr().emplace_back(std::string(alltrim(c)));
  return row;
}

Value printed_lines(const std::vector<std::string>& lines) {
  if (!ISEXCEL()) return text_lines(lines);
  Value out = Value::array();
  for (const std::string& l : lines) out.arr().push_back(line_cells(l));
  return out;
}

namespace {

Value lines_in_columns(const std::vector<std::string>& lines, const std::vector<ReportColumn>& columns,
                       Value (*cut)(std::string_view, const std::vector<int>&)) {
  // Without columns, or outside spreadsheet mode, lines go through printed_lines. Otherwise each
  // line is cut by the signed widths of the columns.
  if (!ISEXCEL() || columns.empty()) return printed_lines(lines);
  std::vector<int> widths;
  for (const ReportColumn& c : columns) widths.push_back(c.width);
  Value out = Value::array();
  for (const std::string& l : lines) out.arr().push_back(cut(l, widths));
  return out;
}

}  // namespace

Value printed_lines(const std::vector<std::string>& lines, const std::vector<ReportColumn>& columns) {
  return lines_in_columns(lines, columns, line_cells);
}

// Same as printed_lines with columns, but cut through total_cells.
Value printed_totals(const std::vector<std::string>& lines, const std::vector<ReportColumn>& columns) {
  return lines_in_columns(lines, columns, total_cells);
}

std::string column_range_title(const ColumnRange& range) {
  const std::string from = trimmed(range.from), to = trimmed(range.to);
  std::string t = "Zakres kolumn:";
  // With from "40" and an empty `to` the title is "Zakres kolumn: od 40"; with both bounds empty
  // it is "Zakres kolumn: WSZYSTKIE".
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
  // The structure column is at least 9 wide, so short code lengths still leave room for the mask.
  r.columns = {{-3, "LP"}, {length + 5, "Kolumna"}, {50, "Nazwa"}, {8, std::string("Skrót"_cp)}, {std::max(length + 5, 9), "Struktura"}};
  r.header = {layout_titles(r.columns), rule(r.columns, '-')};
  r.fetch = range_fetch(kpr_table::ColumnDefinitions, range, [](table::Area& t, std::span<Value> a) {
    // Fetch variables three and four carry SKROT and STRUKT.
    a[kThird] = t.get("SKROT");
    a[kFourth] = t.get("STRUKT");
  });
  const std::vector<ReportColumn> columns = r.columns;
  Value line = Value::block([columns](std::span<Value> a) -> Value {
    // The writer passes one leading value, the row accumulator, so the fetch variables start at
    // a[1].
    auto v = [&](size_t i) { return text_of(fetched(a, 1, i)); };
    return layout_row(columns, {std::to_string(row_number(a.empty() ? Value() : a[0])), v(kCode), v(kName), v(kThird),
                                v(kFourth)});
  });
  // The definition pairs the row line with the accumulator block that numbers the rows.
  r.definition = make_array({line, count_rows()});
  r.footer = constant_lines({rule(r.columns, '-')});
  return r;
}

ColumnReport column_register_report(const ColumnRange& range) {
  const std::string from = trimmed(range.from), to = trimmed(range.to);
  ColumnReport r;
  r.screen_title = "WYDRUK KOLUMN KSIĘGI"_cp;
  r.titles = {std::string("Wydruk Kolumn księgi"_cp)};
  // A lone bound gives one title line. When both bounds are set, the "do" part goes on its own
  // line, indented under "od".
  if (from.empty() && to.empty())
    r.titles.push_back("Zakres kolumn: WSZYSTKIE");
  else if (!from.empty())
    r.titles.push_back("Zakres kolumn: od " + K2S(from));
  else
    r.titles.push_back("Zakres kolumn: do " + K2S(to));
  if (!from.empty() && !to.empty()) r.titles.push_back("               do " + K2S(to));
  if (!trimmed(range.group).empty()) r.titles.push_back(group_title(range));
  r.columns = {{-4, "LP"}, {22, "Kolumna"}, {50, "Nazwa"}};
  r.header = {layout_titles(r.columns)};
  // No fill: this print needs only the code and the name.
  r.fetch = range_fetch(kpr_table::ColumnRegister, range, {});
  const std::vector<ReportColumn> columns = r.columns;
  Value line = Value::block([columns](std::span<Value> a) -> Value {
    return layout_row(columns, {std::to_string(row_number(a.empty() ? Value() : a[0])), K2S(text_of(fetched(a, 1, kCode))),
                                text_of(fetched(a, 1, kName))});
  });
  r.definition = make_array({line, count_rows()});
  r.footer = constant_lines({rule(r.columns, '-')});
  return r;
}

namespace {

// The shape shared by the two turnover prints: per code up to three
// amounts, a group per book column with its sums, the class totals at the
// end (the inventory is not printed).
struct TurnoverLayout {
  std::vector<ReportColumn> columns;
  // For the sum print this is the last column; for the summary it is the first of three.
  size_t first_amount = 0;  // index of the first amount column
  size_t amounts = 1;
};

using Amounts = std::function<std::array<Money, 3>(const RegisterRow&)>;

// The report accumulator: the row count, then the three amounts of the
// revenue, of the costs and of the other turnovers.
enum : size_t { kCount = 1, kRevenue = 2, kCosts = 5, kOther = 8, kTotals = 10 };

Value turnover_fetch(const ColumnRange& range, const Amounts& values) {
  return range_fetch(kpr_table::ColumnRegister, range, [values](table::Area&, std::span<Value> a) {
    // The amounts come from the register row at the walk's current position and go into fetch
    // variables three to five as grosze.
    const std::array<Money, 3> v = values(current_register_row());
    for (size_t i = 0; i < 3; ++i) a[kThird + i] = Value(grosze(v[i]));
  });
}

Value class_totals(int month) {
  return Value::block([month](std::span<Value> a) -> Value {
    Value acc = !a.empty() && a[0].is_array() ? a[0] : Value::array();
    // A new or short accumulator is extended with zeros to all ten slots before it is used.
    acc.arr().resize(kTotals, Value(0.0));
    at_ref(acc, kCount) = Value(at(acc, kCount).number() + 1);
    const std::string code = text_of(fetched(a, 1, kCode));
    const ColumnClass cls = column_class_in_month(code, text_of(vars::get("MEMCHNGBK")), text_of(vars::get("MEMMC")), month);
    const size_t first = cls == ColumnClass::Revenue ? size_t(kRevenue)
                         : cls == ColumnClass::Costs ? size_t(kCosts)
                         : cls == ColumnClass::Other ? size_t(kOther)
                                                     : 0;
    // A code of no class is counted but adds to no totals. A Costs code with amounts 100, 0 and
    // 100 grosze adds them to slots 5, 6 and 7.
    if (first == 0) return acc;
    for (size_t i = 0; i < 3; ++i) {
      const Value v = fetched(a, 1, kThird + i);
      at_ref(acc, first + i) = Value(at(acc, first + i).number() + (v.is_number() ? v.number() : 0));
    }
    return acc;
  });
}

// The sums of a book column.
Value column_sums() {
  return Value::block([](std::span<Value> a) -> Value {
    // The three sums start at zero for each new book column.
    Value acc = !a.empty() && a[0].is_array() ? a[0] : make_array({Value(0.0), Value(0.0), Value(0.0)});
    for (size_t i = 0; i < 3; ++i) {
      const Value v = fetched(a, 1, kThird + i);
      at_ref(acc, i + 1) = Value(at(acc, i + 1).number() + (v.is_number() ? v.number() : 0));
    }
    return acc;
  });
}

Value book_column_key() {
  // The break key is the code's first two characters, so every book column gets its own group and
  // footer.
  return Value::block([](std::span<Value> a) -> Value { return Value(std::string(left(text_of(fetched(a, 1, kCode)), 2))); });
}

Value code_line(const TurnoverLayout& l, bool synthetic) {
  // A synthetic print has no per-code line; only the column footers and the class totals are
  // printed.
  if (synthetic) return {};
  return Value::block([l](std::span<Value> a) -> Value {
    std::vector<std::string> cells{std::to_string(row_number(a.empty() ? Value() : a[0])), K2S(text_of(fetched(a, 1, kCode))),
                                   text_of(fetched(a, 1, kName))};
    for (size_t i = 0; i < l.amounts; ++i) cells.push_back(amount(fetched(a, 1, kThird + i)));
    return layout_row(l.columns, cells);
  });
}

// A line whose label takes the place of every column before the amounts.
std::string label_line(const TurnoverLayout& l, const std::string& label, const Value& totals, size_t first) {
  std::vector<ReportColumn> columns;
  int label_width = -1;
  // The label takes the width of every leading column plus its separators. With widths 11 and 50
  // it gets -1 + 12 + 51 = 62 = 11 + 1 + 50, so the amounts stay under their headers.
  for (size_t i = 0; i < l.first_amount; ++i) label_width += std::abs(l.columns[i].width) + 1;
  columns.push_back({std::max(label_width, 0), ""});
  std::vector<std::string> cells{label};
  for (size_t i = 0; i < l.amounts; ++i) {
    columns.push_back(l.columns[l.first_amount + i]);
    cells.push_back(amount(at(totals, first + i)));
  }
  return layout_line(columns, cells);
}

std::vector<std::string> class_lines(const TurnoverLayout& l, const Value& totals) {
  return {label_line(l, "RAZEM PRZYCHODY:", totals, kRevenue), label_line(l, "RAZEM KOSZTY:", totals, kCosts),
          label_line(l, std::string("POZOSTAŁE OBROTY:"_cp), totals, kOther)};
}

// A book column's footer line: the label in the code's column, the name
// of exactly that two-digit code and the column's sums.
std::string column_total_line(const TurnoverLayout& l, bool synthetic, const std::string& label, const std::string& column,
                              const Value& sums) {
  std::vector<std::string> cells;
  // Outside the synthetic print a blank cell fills the LP column, so the label falls under the
  // code's column.
  if (!synthetic) cells.push_back("");
  cells.push_back(label);
  cells.push_back(SKOK_NAZ(column));
  for (size_t i = 0; i < l.amounts; ++i) cells.push_back(amount(at(sums, i + 1)));
  return layout_line(l.columns, cells);
}

}  // namespace

ColumnReport turnover_sum_report(const ColumnRange& range, int month, bool synthetic) {
  const int length = column_code_length();
  const int w = amount_width();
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
  // The single amount, the turnover through the month, is the last column.
  l.first_amount = l.columns.size() - 1;
  r.columns = l.columns;
  r.header = {layout_titles(r.columns)};
  r.fetch = turnover_fetch(range, [month](const RegisterRow& row) {
    return std::array<Money, 3>{debit_through(row, month), {}, {}};
  });
  r.definition = make_array({code_line(l, synthetic), class_totals(month)});
  Value footer = Value::block([l, synthetic](std::span<Value> a) -> Value {
    const std::string column = a.empty() ? std::string() : text_of(a[0]);
    const Value sums = a.size() > 1 ? a[1] : Value();
    // In the synthetic print the column code itself is the label, with no rule above it.
    if (synthetic) return printed_totals({column_total_line(l, true, column, column, sums)}, l.columns);
    return printed_totals({rule(l.columns, '-'), column_total_line(l, false, "RAZEM " + column + ":", column, sums)},
                          l.columns);
  });
  // One break level: the key block, an empty slot, the footer and the block that sums the column.
  r.levels = make_array({make_array({book_column_key(), Value(), footer, column_sums()})});
  // The report footer receives the class accumulator as its first value.
  r.footer = Value::block([l](std::span<Value> a) -> Value {
    std::vector<std::string> lines{rule(l.columns, '-')};
    for (const std::string& c : class_lines(l, a.empty() ? Value() : a[0])) lines.push_back(c);
    lines.push_back(rule(l.columns, '-'));
    return printed_totals(lines, l.columns);
  });
  return r;
}

ColumnReport turnover_summary_report(const ColumnRange& range, int month, bool synthetic) {
  const int length = column_code_length();
  // Each of the three amount columns is at least 18 wide.
  const int w = std::max(amount_width(), 18);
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
  r.header = {layout_titles(r.columns)};
  r.fetch = turnover_fetch(range, [month](const RegisterRow& row) {
    const Money now = month_debit(row, month), before = debit_before(row, month);
    // The third amount is the cumulative total: 200 this month and 500 before give 700.
    return std::array<Money, 3>{now, before, now + before};
  });
  r.definition = make_array({code_line(l, synthetic), class_totals(month)});
  Value footer = Value::block([l, synthetic](std::span<Value> a) -> Value {
    const std::string column = a.empty() ? std::string() : text_of(a[0]);
    const std::string line = column_total_line(l, synthetic, "RAZEM " + column, column, a.size() > 1 ? a[1] : Value());
    if (synthetic) return printed_totals({line}, l.columns);
    return printed_totals({rule(l.columns, '-'), line, rule(l.columns, '-')}, l.columns);
  });
  r.levels = make_array({make_array({book_column_key(), Value(), footer, column_sums()})});
  r.footer = Value::block([l, synthetic](std::span<Value> a) -> Value {
    std::vector<std::string> lines;
    // The synthetic column footers print no rules, so the class totals need a rule of their own
    // above them; otherwise each column footer already ends with one.
    if (synthetic) lines.push_back(rule(l.columns, '-'));
    for (const std::string& c : class_lines(l, a.empty() ? Value() : a[0])) lines.push_back(c);
    lines.push_back(rule(l.columns, '='));
    return printed_totals(lines, l.columns);
  });
  return r;
}

long write_column_report(const ColumnReport& r) {
  const Value printed =
      MYPRINT(r.fetch, r.definition, r.levels, text_lines(r.titles), printed_lines(r.header, r.columns), r.footer);
  // A non-numeric result from MYPRINT counts as nothing printed; run_column_printout takes 0 as
  // "no data" and shows its alert.
  return printed.is_number() ? long(printed.number()) : 0;
}

}  // namespace kpr
