/*
 * Builds the book's two turnover prints and runs them through the output menu. DRUKOBR1 has the
 * search dialog limit the book by a column range and two periods, then prints the book from its
 * top with a control break per column and, in the Kolumna+Mc order, per month. DRUKROCZ1 seeks
 * each chosen month in the book's order 3 and prints it with a break per month and five totals.
 * DRUKOBR and DRUKROCZ open only the tables that are not open yet, run the output menu and close
 * only those tables. register_book_printout_functions exposes the four functions by name, and the
 * book views call them with a report name only.
 */
#include "ledger/book/book_printouts.h"

#include <algorithm>
#include <map>
#include <memory>

#include "data/field_width.h"
#include "data/table_access.h"
#include "data/table_helpers.h"
#include "framework/users/users.h"
#include "ledger/archive_years.h"
#include "ledger/book/book_print_fields.h"
#include "ledger/book/book_print_support.h"
#include "ledger/columns/column_printouts.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_pickers.h"
#include "ledger/ledger_tables.h"
#include "ledger/parameter_values.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/registers/search_dialog.h"

namespace kpr {

namespace {

// Compares the month as a number, so "03" matches a processing month of 3. Lines of the processing
// month print a blank LP.
bool processing_month_line(const PrintLine& l) { return int(val(l.month)) == ledger_parameter::processing_month(); }

// The register name of a code printed, looked up at its first line; the
// register's record and order stay as they were.
std::string register_name(const std::string& code) {
  // An unopened register gives an empty name. An unfound code also gives an empty name.
  table::Area& kso = table::area(kpr_table::ColumnRegister);
  if (!kso.used()) return {};
  table::AreaScope scope(kpr_table::ColumnRegister);
  // The register is moved to order 1 for the seek. The snapshot puts its record and order back
  // afterwards.
  const Value snapshot = SAREA();
  kso.set_order(1);
  std::string name = kso.seek(Value(code), false) ? std::string(rtrim(text_of(kso.get("NAZWA")))) : std::string();
  RAREA(snapshot);
  return name;
}

// A table that is already open counts as opened but is not added to `ours`. close_ours therefore
// closes only the tables this call opened.
bool opened(int id, const Value& alias, std::vector<int>& ours) {
  if (table::area(id).used()) return true;
  if (!ARCHOPEN(id, alias)) return false;
  ours.push_back(id);
  return true;
}

void close_ours(const std::vector<int>& ours) {
  for (int id : ours) VANTCLOSE(Value(id));
}

}  // namespace

// The print and preview names are blocks that return the line count as a number. They exist only
// while WYDRUK runs and vanish with the scope. When no WYDRUK function exists, nothing happens.
void through_output_menu(const std::function<long(bool)>& report) {
  PrivateScope names;
  names.declare("CZYM_DRUK", Value::block([report](std::span<Value>) { return Value(double(report(false))); }));
  names.declare("CZYM_PRZEG", Value::block([report](std::span<Value>) { return Value(double(report(true))); }));
  names.declare("NT", Value(""));
  if (functions::exists("WYDRUK")) functions::call("WYDRUK");
}

// The first parameter is not used. "OM" starts from the processing month and any other mode starts
// from the year's first period. Both end at the processing month.
long DRUKOBR1(bool, const std::string& mode, bool preview) {
  ARCRAMKA(Value(std::string("WYDRUK OBROTÓW KSIĘGI"_cp)));
  table::Area& book = table::area(kpr_table::Book);
  if (!book.used()) return 0;
  const bool by_months_first = mode == "OM";
  const std::string first = by_months_first ? MCNUMPRAWD(vars::get("MEMMM"), true) : year_start_period();
  const std::string last = MCNUMPRAWD(vars::get("MEMMM"), true);

  // The selected area, the book's record and its indexes are taken before the search changes them.
  // Restore below puts them back.
  const int selected = table::current_area();
  table::select(kpr_table::Book);
  const Value snapshot = SAREA();
  const Value indexes = INFOIND();
  book.set_order(by_months_first ? 2 : 1);

  ColumnRangeFields columns = column_range_fields();
  PeriodFields periods = period_fields(first, last, 2);
  SearchArgs s;
  s.fields = columns.fields;
  s.definitions = columns.definitions;
  for (const Value& f : periods.fields.arr()) s.fields.arr().push_back(f);
  for (const Value& d : periods.definitions.arr()) s.definitions.arr().push_back(d);
  const Value by_column = Value("FIELD->Konto"), by_column_month = Value("FIELD->Konto+FIELD->MM");
  // The order offered first follows the mode. "OM" defaults to Kolumna+Mc and the other modes
  // default to Kolumna, with order_keys in the same sequence.
  if (by_months_first) {
    s.order_choice = make_array({make_array({Value("Kolumna+Mc"), Value("Kolumna")}), make_array({Value(1), Value(2)}), Value(1)});
    s.order_keys = make_array({by_column_month, by_column});
  } else {
    s.order_choice = make_array({make_array({Value("Kolumna"), Value("Kolumna+Mc")}), make_array({Value(1), Value(2)}), Value(1)});
    s.order_keys = make_array({by_column, by_column_month});
  }
  s.columns = make_array({make_array({Value("konto"), Value("FIELD->Konto"), Value("@!")})});
  s.mode = Value(true);
  s.area = Value(kpr_table::Book);
  const bool ranged = SZUKAJ_OG(s);
  // OK_MC runs only after a successful search. It shows its own refusal of the entered periods.
  const bool accepted = ranged && OK_MC(text_of(*periods.first), text_of(*periods.last));

  // The book as the search limited it is walked while the report prints;
  // its indexes and record come back afterwards, and the range index the
  // search built goes.
  struct Restore {
    int selected;
    Value snapshot, indexes;
    bool ranged;
    ~Restore() {
      table::select(kpr_table::Book);
      if (ranged) drop_range_index();
      RESTIND(indexes);
      RAREA(snapshot);
      table::select(selected);
    }
  } restore{selected, snapshot, indexes, ranged};
  table::select(kpr_table::Book);
  // When the book's first order key is FIELD->KONTO (case-insensitive), the print breaks per
  // column only. Otherwise a month level is added and the Mc column stays blank.
  const bool per_column = !accepted || upper852(std::string(alltrim(book.order_key(1)))) == "FIELD->KONTO";
  table::select(selected);
  if (!accepted) return 0;

  const std::string from(rtrim(text_of(*columns.from))), to(rtrim(text_of(*columns.to))),
      group(rtrim(text_of(*columns.group)));
  // Short month parts are padded, so "2024/3" prints as "2024/03".
  const std::string first_period = padded_period(alltrim(text_of(*periods.first)));
  const std::string last_period = padded_period(alltrim(text_of(*periods.last)));
  const int w = amount_width();
  std::vector<ReportColumn> cols = {{-5, per_column ? "Mc" : ""},
                                    {6, "Lp"},
                                    {field_width(book, "NRDOW", 10), "PK"},
                                    {-6, "Poz"},
                                    {10, "Data PK"},
                                    {10, "Data op."},
                                    {field_width(book, "FAKTURA", 25), std::string("Dowód księgowy"_cp)},
                                    {field_width(book, "TRESC", 60), "Opis zdarzenia gospodarczego"},
                                    {8, "Wprow."},
                                    {-w, std::string("Wartość"_cp)}};
  const int width = layout_width(cols);
  PrintReport r;
  r.columns = cols;
  r.titles = {per_column ? std::string("Wydruk obrotów księgi wg kolumn"_cp) : std::string("Wydruk obrotów księgi wg miesięcy"_cp),
              "Od: " + first_period + "    Do: " + last_period,
              "Zakres kolumn:" + (from.empty() && to.empty() ? std::string(" WSZYSTKIE") : " OD " + from + " DO " + to) +
                  "    Grupa kolumn: " + group};
  r.page_header = {" LP  Kolumna Nazwa", layout_titles(cols), rule(width, '-')};
  // One user table is made per run and is shared by every copy of the line lambda.
  auto users = std::make_shared<const UserIdentifiers>();
  r.line = [cols, per_column, users](const PrintLine& l) -> std::vector<std::string> {
    // The LP column is six wide, so six blanks keep the layout for processing-month lines.
    return {layout_line(cols, {per_column ? l.month : std::string(), processing_month_line(l) ? std::string(6, ' ') : l.lp,
                               l.order, str(double(l.position), 6, 0), date_text(l.order_date), date_text(l.operation_date),
                               l.document, l.text, users->stored(l.user), amount_text(l.value)})};
  };
  // The name cache and the counter are shared pointers, so each copy of the level's lambdas
  // numbers and caches the same way. Each register name is looked up once per code.
  auto names = std::make_shared<std::map<std::string, std::string>>();
  auto column_number = std::make_shared<int>(0);
  PrintLevel code_level;
  code_level.key = [](const PrintLine& l) { return l.code; };
  code_level.header = [names, column_number](const PrintLine& l) -> std::vector<std::string> {
    const std::string shown = K2S(l.code);
    if (!names->count(l.code)) (*names)[l.code] = register_name(l.code);
    // Produces the number with a dot padded to 5, then the code padded to at least 7, then the
    // name. For example, the third column "101" gives "3.   101     " followed by its name.
    return {padr(std::to_string(++*column_number) + ".", 5) + padr(shown, std::max<long>(7, long(shown.size()))) + " " +
            (*names)[l.code]};
  };
  // The 82-character rule is pushed right to end at the print's width, and it starts at the left
  // edge when the print is narrower. The label is padded to width-w-1, so the amount ends at the
  // right edge.
  code_level.footer = [width, w](const PrintLine& l, const BookTotals& t) -> std::vector<std::string> {
    return {std::string(size_t(std::max(width - 82, 0)), ' ') + rule(82, '-'),
            amount_line("razem kolumna " + std::string(rtrim(l.code)) + ": ", width - w - 1, t.sum)};
  };
  r.levels.push_back(code_level);
  if (!per_column) {
    PrintLevel month_level;
    // The key includes the code, so a month break also happens whenever the column changes inside
    // the month.
    month_level.key = [](const PrintLine& l) { return l.code + l.month; };
    month_level.header = [](const PrintLine& l) -> std::vector<std::string> {
      return {std::string("Miesiąc: "_cp) + MCNUMPRAWD(Value(l.month), true)};
    };
    month_level.footer = [width, w](const PrintLine& l, const BookTotals& t) -> std::vector<std::string> {
      return {std::string(size_t(std::max(width - 80, 0)), ' ') + rule(80, '-'),
              amount_line(std::string("razem miesiąc "_cp) + MCNUMPRAWD(Value(l.month), true) + ":", width - w - 1, t.sum)};
    };
    r.levels.push_back(month_level);
  }
  // The grand total is a rule, the four class totals with "POZOSTAŁE OBROTY:" as the last label,
  // and a double rule.
  r.end = [width, w](const BookTotals& t) {
    std::vector<std::string> end{rule(width, '-')};
    for (const std::string& l : class_lines(t, width - w - 1, std::string("POZOSTAŁE OBROTY:"_cp))) end.push_back(l);
    end.push_back(rule(width, '='));
    return end;
  };
  // Starts at the top and accepts every line, so the whole book is printed in the order the search
  // left, restricted to what the search left. print_found reports when nothing was printed.
  return print_found(walk_from(kpr_table::Book, [&book] {
                       book.go_top();
                       return true;
                     }, [](const PrintLine&) { return true; }),
                     r, preview);
}

// The first parameter is not used. An empty or cancelled month choice returns 0 without printing.
long DRUKROCZ1(bool, bool preview) {
  ARCRAMKA(Value(std::string("ZESTAWIENIE OBROTÓW ROCZNYCH"_cp)));
  table::Area& book = table::area(kpr_table::Book);
  if (!book.used()) return 0;
  const std::string chosen = WYB_MC_MULTI();
  const std::vector<std::string> months = month_items(chosen);
  if (months.empty()) return 0;
  // The book in its order of month, operation date and LP, from the first
  // chosen month to the end of the last: each month's lines are found by
  // its key, never by a walk over the others.
  std::vector<std::string> in_order = months;
  // The months are sorted and repeats are removed, so "03 01 03" walks "01" and then "03" once
  // each.
  std::sort(in_order.begin(), in_order.end());
  in_order.erase(std::unique(in_order.begin(), in_order.end()), in_order.end());
  // The snapshot is taken with the book selected. Restore puts the book's record and order back on
  // every return below, the early one included.
  Value snapshot;
  {
    table::AreaScope scope(kpr_table::Book);
    snapshot = SAREA();
  }
  struct Restore {
    Value snapshot;
    ~Restore() {
      table::AreaScope scope(kpr_table::Book);
      RAREA(snapshot);
    }
  } restore{snapshot};
  constexpr int kByMonthAndDate = 3;
  // A book with fewer than three orders cannot be walked by month, so nothing is printed.
  if (book.order_count() < kByMonthAndDate) return 0;
  book.set_order(kByMonthAndDate);
  // Where the walk stands: the chosen month, and whether its lines are
  // being walked.
  struct Place {
    size_t month = 0;
    bool in_month = false;
  };
  // The walk's place sits behind a shared pointer, so it survives between calls of the feed and
  // between copies of it. A call with `first` starts over from the first month.
  auto place = std::make_shared<Place>();
  // In a month the walk moves one record on. Otherwise it seeks the month's key and goes to the
  // next month when no line is found. When the line read belongs to a later month, or the table
  // ends, the loop moves to the next chosen month and seeks again. With "01" and "03", after
  // January's last line the "02" line read sends the walk to a seek for "03".
  const LineFeed months_walk = [&book, in_order, place](bool first, PrintLine& line) {
    Place& p = *place;
    if (first) p = Place{};
    for (; p.month < in_order.size(); ++p.month, p.in_month = false) {
      if (p.in_month) {
        book.skip(1);
      } else if (!book.seek(Value(in_order[p.month]), false)) {
        continue;
      }
      p.in_month = true;
      if (book.eof()) continue;
      line = read_print_line(kpr_table::Book);
      if (line.month == in_order[p.month]) return true;
    }
    return false;
  };
  const std::string list = month_list_title(chosen);
  const int w = amount_width();
  const std::vector<ReportColumn> cols = {{-6, "Lp"},
                                          {10, "Data op"},
                                          {column_code_length() + 5, "Kolumna"},
                                          {-w, std::string("Wartość"_cp)},
                                          {field_width(book, "FAKTURA", 25), std::string("Dowód"_cp)},
                                          {15, "Kontrahent"},
                                          {field_width(book, "NRDOW", 10), "Nr PK"},
                                          {10, std::string("Dowód PK"_cp)}};
  const int width = layout_width(cols);
  const bool one_month = months.size() == 1;
  PrintReport r;
  r.columns = cols;
  // A month list longer than 72 characters continues on a third title line.
  r.titles = {std::string("Zestawienie obrotów rocznych"_cp), std::string("za miesiąc: "_cp) + std::string(left(list, 72))};
  if (list.size() > 72) r.titles.push_back(std::string(substr(list, 73)));
  r.width = width;
  r.line = [cols, codes = std::make_shared<CodeTexts>()](const PrintLine& l) -> std::vector<std::string> {
    return {layout_line(cols, {processing_month_line(l) ? std::string(6, ' ') : l.lp, date_text(l.operation_date), (*codes)(l.code),
                               amount_text(l.value), l.document, std::string(left(l.customer, 15)), l.order,
                               date_text(l.order_date)})};
  };
  // The rows use 26-character labels and amounts in the amount width. DOCHÓD is revenue minus
  // costs plus other turnovers, and REMANENT is shown on its own row.
  auto five = [](const BookTotals& t) -> std::vector<std::string> {
    std::vector<std::string> out;
    const std::pair<std::string, Money> rows[] = {{"1. PRZYCHODY: ", t.revenue},
                                                  {"2. KOSZTY: ", t.costs},
                                                  {"3. REMANENT: ", t.inventory()},
                                                  {std::string("4. POZOSTAŁE OBROTY: "_cp), t.other},
                                                  {std::string("   DOCHÓD (1-2+4): "_cp), t.income()}};
    for (const auto& [label, amount] : rows) out.push_back(padr(label, 26) + padl(amount_text(amount), size_t(amount_width())));
    return out;
  };
  PrintLevel month_level;
  month_level.key = [](const PrintLine& l) { return l.month; };
  // This print has no page header. Each month repeats the column titles between two rules.
  month_level.header = [cols, width](const PrintLine& l) -> std::vector<std::string> {
    return {std::string("Miesiąc: "_cp) + MCNUMPRAWD(Value(l.month), true), rule(width, '-'), layout_titles(cols), rule(width, '-')};
  };
  month_level.footer = [width, five, one_month](const PrintLine& l, const BookTotals& t) {
    std::vector<std::string> out{rule(width, '-'), std::string("Razem miesiąc "_cp) + MCNUMPRAWD(Value(l.month), true) + ":"};
    for (const std::string& s : five(t)) out.push_back(s);
    // A single month closes with a double rule under its own totals. Several months get a grand
    // total instead.
    if (one_month) out.push_back(rule(width, '='));
    return out;
  };
  r.levels.push_back(month_level);
  if (!one_month)
    r.end = [width, five, list](const BookTotals& t) {
      std::vector<std::string> out{rule(width, '-'), std::string("Razem miesiące "_cp) + list + ":"};
      for (const std::string& s : five(t)) out.push_back(s);
      out.push_back(rule(width, '='));
      return out;
    };
  return print_found(months_walk, r, preview);
}

// The book is tried only when the register is available. The tables this call opened are closed
// whether or not the menu ran.
void DRUKOBR(bool trial, const std::string& mode) {
  std::vector<int> ours;
  if (opened(kpr_table::ColumnRegister, {}, ours) && opened(kpr_table::Book, Value("OBR"), ours))
    through_output_menu([trial, mode](bool preview) { return DRUKOBR1(trial, mode, preview); });
  close_ours(ours);
}

void DRUKROCZ(bool trial) {
  std::vector<int> ours;
  if (opened(kpr_table::Book, Value("OBR"), ours))
    through_output_menu([trial](bool preview) { return DRUKROCZ1(trial, preview); });
  close_ours(ours);
}

void register_book_printout_functions() {
  // An argument counts only when it is a logical true. Other values, a missing argument included,
  // count as false.
  auto flag = [](std::span<Value> a, size_t i) { return arg(a, i).is_logical() && arg(a, i).logical(); };
  // The book views call the report functions by name with their report
  // only ("OR", "OM", or nothing): they print through the output menu.
  functions::add("DRUKOBR1", [flag](std::span<Value> a) -> Value {
    // A non-logical first argument marks a call from the views. The text, or "OR" when there is
    // none, becomes the mode, and the result is an empty value instead of a count.
    if (!arg(a, 1).is_logical()) {
      const std::string mode = arg(a, 1).is_text() ? arg(a, 1).text() : "OR";
      through_output_menu([mode](bool preview) { return DRUKOBR1(false, mode, preview); });
      return {};
    }
    // A direct call returns the number of lines printed.
    return Value(double(DRUKOBR1(flag(a, 1), text_of(arg(a, 2)), flag(a, 3))));
  });
  functions::add("DRUKROCZ1", [flag](std::span<Value> a) -> Value {
    if (!arg(a, 1).is_logical()) {
      through_output_menu([](bool preview) { return DRUKROCZ1(false, preview); });
      return {};
    }
    return Value(double(DRUKROCZ1(flag(a, 1), flag(a, 2))));
  });
  functions::add("DRUKOBR", [flag](std::span<Value> a) -> Value {
    DRUKOBR(flag(a, 1), arg(a, 2).is_text() ? arg(a, 2).text() : "OR");
    return {};
  });
  functions::add("DRUKROCZ", [flag](std::span<Value> a) -> Value {
    DRUKROCZ(flag(a, 1));
    return {};
  });
}

}  // namespace kpr
