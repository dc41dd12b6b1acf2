/*
 * Prints posting-order registers from the book or from batch lines. Each printer first asks for
 * ranges on a form whose fields write into shared cells. It then builds a RangeWalk over the
 * table's area, using a key expression and a filter that reads those cells. Next it fills a
 * PrintReport with titles, columns, grouping levels with footers and end lines, and passes it to
 * print_found. The book entries choose the months, open the book only if it is not already open,
 * run the report through the output menu and close what they opened; POCZ_WYD instead stores print
 * and preview blocks in variables, and the registration exposes everything by name.
 */
#include "ledger/book/posting_order_printouts.h"

#include <algorithm>
#include <memory>

#include "data/field_width.h"
#include "data/table_access.h"
#include "framework/users/users.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_editor.h"
#include "ledger/book/book_print_fields.h"
#include "ledger/book/book_print_support.h"
#include "ledger/book/book_printouts.h"
#include "ledger/columns/column_masks.h"
#include "ledger/columns/column_printouts.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_pickers.h"
#include "ledger/ledger_tables.h"
#include "ledger/parameter_values.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/forms.h"
#include "ui/forms/field_checks.h"
#include "ui/forms/get.h"
#include "ui/screen/alert.h"

namespace kpr {

namespace {

// Used to read each form cell after the form closes, so bounds left blank come out as empty
// strings.
std::string trimmed(const std::shared_ptr<Value>& cell) { return std::string(alltrim(text_of(*cell))); }
// A cell that does not hold a date counts as an empty Date, so date_between treats that bound as
// not given.
Date date_of(const std::shared_ptr<Value>& cell) { return cell->is_date() ? cell->date() : Date{}; }

// A blank string of the field's width; the form edits it in place and the filters read it later
// through the same shared pointer.
std::shared_ptr<Value> text_cell(int width) { return std::make_shared<Value>(std::string(size_t(width), ' ')); }
std::shared_ptr<Value> date_cell() { return std::make_shared<Value>(Value(Date{})); }

// Builds one ALERTGET field bound to the shared cell, at form row and column, with an optional
// help name and a post-validation block.
Value field(std::shared_ptr<Value> cell, const char* name, const char* picture, std::string_view prompt, int row, int col,
            const char* help = nullptr, Value post = {}) {
  return ALERTGET(cell_block(std::move(cell)), name, picture, {}, post, Value(std::string(prompt)), {},
                  help ? Value(help) : Value(), {}, row, col);
}

// A posting-order number between the bounds: its first characters, as
// many as typed, compared with each bound.
bool order_in_range(std::string_view order, const std::string& from, const std::string& to) {
  // Example: from "12" compares left("1234", 2) = "12", which is not below "12", so it passes;
  // "11xx" fails. An empty bound is skipped.
  if (!from.empty() && std::string(left(order, long(from.size()))) < from) return false;
  if (!to.empty() && std::string(left(order, long(to.size()))) > to) return false;
  return true;
}

// The lower bound compares the right-trimmed whole code, but the upper bound compares only a
// prefix of the upper bound's length. So with to "40" the code "401" passes, because "40" is not
// above "40", and every code starting with the bound is included.
bool code_between(std::string_view code, const std::string& from, const std::string& to) {
  if (!from.empty() && std::string(rtrim(code)) < from) return false;
  if (!to.empty() && std::string(left(code, long(to.size()))) > to) return false;
  return true;
}

bool date_between(const Date& d, const Date& from, const Date& to) {
  // An empty bound leaves that side open, so two empty bounds accept every date.
  if (!from.empty() && d < from) return false;
  if (!to.empty() && d > to) return false;
  return true;
}

// Supplies the "all" wording when a range title came out empty.
std::string title_or(const std::string& given, const std::string& all) { return given.empty() ? all : given; }

// "Od nr PK: ... Do nr PK: ...", each part only when given.
std::string number_bounds(const std::string& from, const std::string& to) {
  std::string t;
  if (!from.empty()) t += "Od nr PK: " + from + "  ";
  if (!to.empty()) t += "Do nr PK: " + to;
  // Trimming drops the two trailing spaces left when only the lower bound is given.
  return std::string(rtrim(t));
}

// The area of a report's table: the book, or the batch lines wherever the
// editor opened them.
int area_of(int table) {
  // When the batch lines table is not in use in its own area but the batch editor holds an area
  // above zero, the report reads that area instead.
  if (table == kpr_table::BatchLines && !table::area(table).used() && batch_lines_area() > 0) return batch_lines_area();
  return table;
}

bool ask(const Value& fields) {
  AlertArgs form;
  form.text = Value("Podaj zakres wydruku:");
  form.choices = fields;
  // Any nonzero answer from MYALERT counts as confirmation; zero means the form was left.
  return MYALERT(form) != 0;
}

Date month_start(const std::string& month) {
  const Ymd end = split_date(booking_month_end(Value(month)));
  // The first day of the month whose end booking_month_end returns; a year of zero or less gives
  // an empty date, which the tab key then writes as empty.
  return end.y > 0 ? make_date(end.y, end.m, 1) : Date{};
}

// Tab on a date field puts a fixed date into it.
Value with_date(Value get, Date d) {
  // Stores a callback in the get's cargo that writes d into the variable, refreshes the buffer and
  // redisplays it. A value that is not a BGet comes back unchanged.
  if (BGet* g = as_get(get))
    g->cargo_item(kCargoValueCb) = Value::block([d](std::span<Value> a) -> Value {
      if (BGet* f = a.empty() ? nullptr : as_get(a[0])) {
        f->var_put(Value(d));
        f->update_buffer();
        f->display();
      }
      return {};
    });
  return get;
}

Value range_error_check(std::function<bool(BGet&)> accepted) {
  // A post-validation block: a missing or non-get argument passes, and a rejected value shows
  // "Błąd zakresu" and returns false.
  return Value::block([accepted](std::span<Value> a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    if (!g || accepted(*g)) return true;
    ui_bridge::alert(std::string("Błąd zakresu"_cp));
    return false;
  });
}

// The book's range: numbers, the posting-order group and the users.
struct BookRange {
  // Shared cells for the book form: 10 characters for the bounds and the group mask, 45 for the
  // user list.
  std::shared_ptr<Value> from = text_cell(10), to = text_cell(10), group = text_cell(10), users = text_cell(45);
  Value fields() const {
    return make_array({field(from, "OdNrDow", "@!", "      Od nr PK: ", 1, 1, "FK_DOWOD"),
                       field(to, "DoNrDow", "@!", "Do nr PK: ", 1, 30, "FK_DOWDO"),
                       field(group, "GrupDow", "@!", "      Grupa PK: ", 2, 1, "FK_DOWGR"),
                       user_field(users, "Uzytk", std::string("Nr użytkownika: "_cp), "@S45@9", 3, 1)});
  }
  bool takes(const PrintLine& l, const std::string& months) const {
    // A line must satisfy all four tests: number range, group mask applied to the order number,
    // user list, and one of the chosen months.
    return order_in_range(l.order, trimmed(from), trimmed(to)) && group_mask_matches(text_of(*group), l.order) &&
           user_in_list(l.user, text_of(*users)) && month_in_list(l.month, months);
  }
  // "Grupa PK: ... Od nr PK: ... Do nr PK: ..." or `all`.
  std::string numbers_title(const std::string& all) const {
    // The group appears first, then the number bounds; if all are blank, `all` is used.
    std::string t;
    if (!trimmed(group).empty()) t += "Grupa PK: " + trimmed(group) + "  ";
    return title_or(std::string(rtrim(t + number_bounds(trimmed(from), trimmed(to)))), all);
  }
  std::string users_title() const { return std::string("Nr użytkownika: "_cp) + user_list_title(text_of(*users)); }
};

// The processing month comes from the MEMMM variable, turned into its name by MCNUMPRAWD.
std::string processing_period() { return std::string("Miesiąc księgowania: "_cp) + MCNUMPRAWD(vars::get("MEMMM"), true); }

// The batch lines are judged in the processing month.
int batch_class_month(const PrintLine&) { return ledger_parameter::processing_month(); }

std::vector<std::string> split_title(const std::string& head, const std::string& rest, size_t first) {
  // The first line is head plus up to `first` characters. Everything after them goes on one second
  // line, taken from 1-based position first+1 so no character is lost, however long the remainder
  // is.
  std::vector<std::string> out{head + std::string(left(rest, long(first)))};
  if (rest.size() > first) out.push_back(std::string(substr(rest, long(first) + 1)));
  return out;
}

}  // namespace

// Returns 0 when the area is not in use, the form is left or the walk is not built; otherwise it
// returns print_found's result.
long WYDDOW(const std::string& title, int table, bool, const std::string& months, bool preview) {
  const bool batch = table == kpr_table::BatchLines;
  const int area = area_of(table);
  if (!table::area(area).used()) return 0;
  ARCRAMKA(Value("WYDRUK " + title));
  BookRange book;
  auto from = text_cell(10), to = text_cell(10), code_from = text_cell(13), code_to = text_cell(13),
       doc_from = text_cell(25), doc_to = text_cell(25);
  auto date_from = date_cell(), date_to = date_cell();
  Value fields;
  // The batch form adds column, document and date ranges, with pickers on numbers and columns. The
  // tab key fills the dates with the first and last day of PACZ_MCKS.
  if (batch) {
    const std::string month = text_of(vars::get("PACZ_MCKS"));
    fields = make_array({with_picker(field(from, "OdNrDow", "@!", "     Od nr PK: ", 1, 1), TABDOWOD),
                         with_picker(field(to, "DoNrDow", "@!", "     Do nr PK: ", 1, 30), TABDOWOD),
                         with_picker(field(code_from, "OdKonta", "@!", "   Od kolumny: ", 2, 1), TABKONTO),
                         with_picker(field(code_to, "DoKonta", "@!", "   Do kolumny: ", 2, 30), TABKONTO),
                         field(doc_from, "OdFakt", "@S14", "Od dowodu ks.: ", 3, 1),
                         field(doc_to, "DoFakt", "@S14", "Do dowodu ks.: ", 3, 30),
                         with_date(field(date_from, "OdData", "@D", "   Od daty PK: ", 4, 1), month_start(month)),
                         with_date(field(date_to, "DoData", "@D", "   Do daty PK: ", 4, 30),
                                   booking_month_end(Value(month)))});
  } else {
    fields = book.fields();
  }
  if (!ask(fields)) return 0;
  // The batch key starts at the order number because batch lines carry no month order; the book
  // key starts with MM so lines group month by month.
  const std::string key = batch ? "FIELD->NRDOW+STR(FIELD->NR_POZ,6)+STR(FIELD->KOL_POZ,2)"
                                : "FIELD->MM+FIELD->NRDOW+STR(FIELD->NR_POZ,6)+STR(FIELD->KOL_POZ,2)";
  auto take = [&](const PrintLine& l) {
    if (!batch) return book.takes(l, months);
    return order_in_range(l.order, trimmed(from), trimmed(to)) && code_between(l.code, trimmed(code_from), trimmed(code_to)) &&
           code_between(l.document, trimmed(doc_from), trimmed(doc_to)) &&
           date_between(l.order_date, date_of(date_from), date_of(date_to));
  };
  // Only the book walk gets the chosen month items; the batch walk relies on its filter alone.
  const RangeWalk walk(area, key, take, {}, batch ? std::vector<std::string>() : month_items(months));
  if (!walk.built()) return 0;

  PrintReport r;
  if (batch) {
    r.titles = {title};
    // Batch titles: the report name, number bounds, document and column bounds, date bounds, then
    // the processing month with the PACZ_NR identifier.
    r.titles.push_back(title_or(number_bounds(trimmed(from), trimmed(to)), "Numery PK: wszystkie"));
    const std::string documents = trimmed(doc_from).empty() && trimmed(doc_to).empty()
                                      ? "Dowody ks.: wszystkie"
                                      : "Od dowodu ks.: " + trimmed(doc_from) + "   Do dowodu ks.: " + trimmed(doc_to);
    const std::string columns = trimmed(code_from).empty() && trimmed(code_to).empty()
                                    ? "   Kolumny: wszystkie"
                                    : "   Od kolumny: " + trimmed(code_from) + "   Do kolumny: " + trimmed(code_to);
    r.titles.push_back(documents + columns);
    r.titles.push_back(date_of(date_from).empty() && date_of(date_to).empty()
                           ? "   Daty PK: wszystkie"
                           : "   Od daty PK: " + date_text(date_of(date_from)) + "   Do daty PK: " + date_text(date_of(date_to)));
    r.titles.push_back(processing_period() + "    Identyfikator: " + text_var("PACZ_NR"));
    r.class_month = batch_class_month;
  } else {
    // The month list is cut at 72 characters so a long selection wraps onto a second title line.
    r.titles = split_title(title + " za mc: ", month_list_title(months), 72);
    r.titles.push_back(book.numbers_title("Numery PK: wszystkie"));
    r.titles.push_back(book.users_title());
    r.titles.push_back(processing_period());
  }
  const int w = amount_width();
  const std::vector<ReportColumn> cols = {{-6, "Nr poz"},  {22, "Kolumna"}, {-w, std::string("Wartość"_cp)},
                                          {12, "Data op."}, {25, std::string("Dowód księgowy"_cp)},
                                          {60, "Opis zdarzenia gospodarczego"}};
  const int width = layout_width(cols);
  // The widths of the Nr poz and Kolumna columns plus one, given to amount_line as the label width
  // for every total.
  const int label = 6 + 1 + 22;
  r.columns = cols;
  r.page_header = {layout_titles(cols), rule(width, '=')};
  // One CodeTexts is made per report and shared by every call of the line printer to turn codes
  // into text.
  r.line = [cols, codes = std::make_shared<CodeTexts>()](const PrintLine& l) -> std::vector<std::string> {
    return {layout_line(cols, {str(double(l.position), 6, 0), (*codes)(l.code), amount_text(l.value), date_text(l.operation_date),
                               l.document, l.text})};
  };
  // A monthly total exists only for the book; a batch belongs to one month.
  if (!batch) {
    PrintLevel month_level;
    month_level.key = [](const PrintLine& l) { return l.month; };
    month_level.footer = [label, width](const PrintLine& l, const BookTotals& t) -> std::vector<std::string> {
      return {amount_line("RAZEM " + MCNUMPRAWD(Value(l.month), true) + ":", label, t.sum), rule(width, '-')};
    };
    r.levels.push_back(month_level);
  }
  PrintLevel order_level;
  // In the book, the month is part of the order key, so the same PK number in two months forms two
  // groups.
  order_level.key = [batch](const PrintLine& l) { return batch ? l.order : l.month + l.order; };
  order_level.header = [batch, users = std::make_shared<const UserIdentifiers>()](const PrintLine& l) -> std::vector<std::string> {
    // Batch headers are indented by 14 spaces where book headers show the month.
    const std::string lead = batch ? std::string(14, ' ') : "Mc " + MCNUMPRAWD(Value(l.month), true);
    return {lead + " PK " + l.order + "  Data PK " + date_text(l.order_date) + std::string("  Użytk. "_cp) +
            users->trimmed(l.user)};
  };
  order_level.footer = [label, width](const PrintLine&, const BookTotals& t) -> std::vector<std::string> {
    return {amount_line("Razem PK:", label, t.sum), rule(width, '-')};
  };
  r.levels.push_back(order_level);
  // The last lines are the class totals from class_lines under the remaining-turnover label,
  // closed by a double rule.
  r.end = [label, width](const BookTotals& t) {
    std::vector<std::string> end = class_lines(t, label, std::string("POZOSTAŁE OBROTY:"_cp));
    end.push_back(rule(width, '='));
    return end;
  };
  r.lines = walk.lines();
  return print_found(walk.feed(), r, preview);
}

// Sums values per two-digit column. Its return values and early exits follow WYDDOW.
long WYDSUMDOW(const std::string& title, int table, bool, const std::string& months, bool preview) {
  const bool batch = table == kpr_table::BatchLines;
  const int area = area_of(table);
  if (!table::area(area).used()) return 0;
  ARCRAMKA(Value("WYDRUK " + title));
  BookRange book;
  // The batch column group mask is as wide as a column code, and it is matched against the line's
  // code rather than the order number.
  auto from = text_cell(10), to = text_cell(10), group = text_cell(column_code_length());
  Value fields = batch ? make_array({with_picker(field(from, "OdNrDow", "@!", "    Od nr PK: ", 1, 1), TABDOWOD),
                                     with_picker(field(to, "DoNrDow", "@!", " Do nr PK: ", 1, 30), TABDOWOD),
                                     with_picker(field(group, "GrKont", "", "Grupa kolumn: ", 2, 1), TABKONTO)})
                       : book.fields();
  if (!ask(fields)) return 0;
  auto take = [&](const PrintLine& l) {
    if (!batch) return book.takes(l, months);
    return order_in_range(l.order, trimmed(from), trimmed(to)) && group_mask_matches(text_of(*group), l.code);
  };
  // Walking by FIELD->KONTO keeps codes with the same two first characters together, which the
  // column level needs.
  const RangeWalk walk(area, "FIELD->KONTO", take, {}, batch ? std::vector<std::string>() : month_items(months));
  if (!walk.built()) return 0;

  PrintReport r;
  r.titles = {title};
  if (batch) {
    r.titles.push_back(title_or(number_bounds(trimmed(from), trimmed(to)), "PK: wszystkie"));
    r.titles.push_back("Grupa kolumn: " + title_or(trimmed(group), "wszystkie"));
    r.titles.push_back(processing_period());
    r.titles.push_back("Identyfikator: " + text_var("PACZ_NR"));
    r.class_month = batch_class_month;
  } else {
    const std::string list = month_list_title(months);
    // Cuts the month list into 32-character pieces, one "za mc" title each; the at == 0 test still
    // gives one title for an empty list. Example: 70 characters start pieces at 0, 32 and 64,
    // giving three titles.
    for (size_t at = 0; at < list.size() || at == 0; at += 32) r.titles.push_back("za mc " + std::string(substr(list, long(at) + 1, 32)));
    r.titles.push_back(book.numbers_title("PK: wszystkie"));
    r.titles.push_back(book.users_title());
    r.titles.push_back(processing_period());
  }
  const std::vector<ReportColumn> cols = {{38, "Kolumna"}, {-39, std::string("Wartość"_cp)}};
  const int width = layout_width(cols);
  r.columns = cols;
  r.page_header = {layout_line(cols, {"Kolumna", std::string("Wartość"_cp)}), rule(width, '=')};
  PrintLevel column_level;
  // Every group is the code's first two characters, and its footer prints only those characters
  // and the group's sum, with no detail lines.
  column_level.key = [](const PrintLine& l) { return std::string(left(l.code, 2)); };
  column_level.footer = [cols](const PrintLine& l, const BookTotals& t) -> std::vector<std::string> {
    return {layout_line(cols, {K2S(std::string(left(l.code, 2))), amount_text(t.sum)})};
  };
  r.levels.push_back(column_level);
  r.end = [cols, width](const BookTotals& t) {
    std::vector<std::string> end{rule(width, '=')};
    // One line per label and amount pair that class_amounts returns.
    for (const auto& [label, amount] : class_amounts(t, std::string("RAZEM POZOSTAŁE OBROTY:"_cp)))
      end.push_back(layout_line(cols, {label, amount_text(amount)}));
    end.push_back(rule(width, '='));
    return end;
  };
  r.lines = walk.lines();
  return print_found(walk.feed(), r, preview);
}

// Prints by order numbers when kind is "NR" and by dates otherwise. An empty month choice returns
// 0 before the form is shown.
long DRUKDOW(const std::string&, const std::string& kind, int table, bool, const std::string& months, bool preview) {
  const bool by_number = kind == "NR";
  const int area = area_of(table);
  if (!table::area(area).used()) return 0;
  ARCRAMKA(Value(std::string("WYDRUK DOWODÓW wg "_cp) + (by_number ? std::string("numerów"_cp) : std::string("dat"))));
  const std::vector<std::string> chosen = month_items(months);
  if (chosen.empty()) return 0;
  // The number fields take the width of the area's NRDOW field, or 10 characters.
  const int order_width = field_width(table::area(area), "NRDOW", 10);
  auto from = text_cell(order_width), to = text_cell(order_width), group = text_cell(order_width), users = text_cell(45);
  auto date_from = date_cell(), date_to = date_cell();
  auto level = std::make_shared<Value>(Value(0));
  Value fields = make_array(
      {field(from, "nrdowmin", "@!", "        Nr PK od: ", 1, 1),
       field(to, "nrdowmax", "@!", "  Nr PK do: ", 1, 32, nullptr, range_error_check([from](BGet& g) {
               // The upper number must be empty or not below the trimmed lower number.
               const std::string upper(alltrim(text_of(g.var_get())));
               return upper.empty() || upper >= std::string(alltrim(text_of(*from)));
             })),
       with_date(field(date_from, "datmin", "@D", "      Data PK od: ", 2, 1), month_start(chosen.front())),
       with_date(field(date_to, "datmax", "@D", "Data PK do: ", 2, 32, nullptr, range_error_check([date_from](BGet& g) {
                         const Value v = g.var_get();
                         const Date upper = v.is_date() ? v.date() : Date{};
                         // The upper date passes when it or the lower date is empty; otherwise it
                         // must not be earlier.
                         return upper.empty() || date_from->is_date() == false || date_from->date().empty() ||
                                upper >= date_from->date();
                       })),
                 booking_month_end(Value(chosen.back()))),
       field(group, "GrupDow", "@!", "        Grupa PK: ", 3, 1)});
  int row = 4;
  // Only printing by number asks for a summing level, limited to 0 through the order width; the
  // user field then moves down to row 5.
  if (by_number)
    fields.arr().push_back(field(level, "xdl", "9", "Poziom sumowania: ", row++, 1, nullptr,
                                 range_error_check([order_width](BGet& g) {
                                   const double n = g.var_get().is_number() ? g.var_get().number() : -1;
                                   return n >= 0 && n <= order_width;
                                 })));
  fields.arr().push_back(user_field(users, "xnr_uzytk", std::string("  Nr użytkownika: "_cp), "@S45", row, 1));
  if (!ask(fields)) return 0;
  const int n = level->is_number() ? int(level->number()) : 0;
  // The first and last chosen months. The filter rejects lines before low, and `past` marks lines
  // after high for the walk.
  const std::string low = chosen.front(), high = chosen.back();
  // Printing by date puts DTOS(DATA_DOW) after the month so orders come in date order within each
  // month.
  const std::string key = by_number ? "FIELD->MM+FIELD->NRDOW+STR(FIELD->NR_POZ,6)"
                                    : "FIELD->MM+DTOS(FIELD->DATA_DOW)+FIELD->NRDOW+STR(FIELD->NR_POZ,6)";
  auto take = [&](const PrintLine& l) {
    return l.month >= low && month_in_list(l.month, months) && order_in_range(l.order, trimmed(from), trimmed(to)) &&
           date_between(l.order_date, date_of(date_from), date_of(date_to)) && group_mask_matches(text_of(*group), l.order) &&
           user_in_list(l.user, text_of(*users));
  };
  auto past = [&high](const PrintLine& l) { return l.month > high; };
  const RangeWalk walk(area, key, take, past, chosen);
  // Only this printer tells the user that nothing was found.
  if (!walk.built()) {
    ui_bridge::alert("Brak danych do wydruku");
    return 0;
  }

  PrintReport r;
  r.titles = {std::string("WYDRUK PK ") + (by_number ? std::string("wg nr-ów PK"_cp) : std::string("wg dat PK")) +
              std::string(" za miesiąc"_cp) + (chosen.size() > 1 ? "e" : "") + ": " + month_periods(months, ", ", 5)};
  const bool all_numbers = trimmed(from).empty() && trimmed(to).empty();
  const bool all_dates = date_of(date_from).empty() && date_of(date_to).empty();
  r.titles.push_back(" PK:" + (all_numbers ? std::string(" wszystkie") : " od " + trimmed(from) + " do " + trimmed(to)) +
                     "   Daty PK:" +
                     (all_dates ? std::string(" wszystkie")
                                : " od " + date_text(date_of(date_from)) + " do " + date_text(date_of(date_to))));
  r.titles.push_back(" Rodzaj PK: " + title_or(trimmed(group), "wszystkie") +
                     (by_number ? "   Poziom sumowania: " + str(double(n), 2, 0) : std::string()) +
                     std::string("   Nr użytkownika: "_cp) + user_list_title(text_of(*users)));
  const int w = amount_width();
  const int dlk = column_code_length();
  const std::vector<ReportColumn> cols = {{10, "Nr PK"},
                                          {-8, "Nr poz"},
                                          {10, "Data PK"},
                                          {25, std::string("Dowód księg."_cp)},
                                          {dlk + 5, "Kolumna"},
                                          {-w, std::string("Wartość"_cp)},
                                          {60, "Opis zdarzenia gospodarczego"},
                                          {10, std::string("Użytkow."_cp)}};
  // The first width equals the first five columns, 58+dlk, plus four, and the last equals the
  // final two, 60+10, plus one. This puts each total under the Wartość column.
  const std::vector<ReportColumn> sums = {{62 + dlk, ""}, {-w, ""}, {71, ""}};
  const int width = layout_width(cols);
  r.columns = cols;
  r.page_header = {layout_titles(cols), rule(width, '-')};
  r.line = [cols, codes = std::make_shared<CodeTexts>(),
            users = std::make_shared<const UserIdentifiers>()](const PrintLine& l) -> std::vector<std::string> {
    return {layout_line(cols, {l.order, str(double(l.position), 8, 0), date_text(l.order_date), l.document, (*codes)(l.code),
                               amount_text(l.value), l.text, users->trimmed(l.user)})};
  };
  // Builds a footer printer: the label and sum line, a rule, and an empty line when `blank` is
  // true.
  auto footer = [sums, width](std::string label, bool blank) {
    return [sums, width, label, blank](const PrintLine& l, const BookTotals& t) -> std::vector<std::string> {
      (void)l;
      std::vector<std::string> out{layout_line(sums, {label, amount_text(t.sum), ""}), rule(width, '-')};
      if (blank) out.push_back("");
      return out;
    };
  };
  PrintLevel month_level;
  month_level.key = [](const PrintLine& l) { return l.month; };
  month_level.footer = [footer](const PrintLine& l, const BookTotals& t) {
    return footer(std::string("RAZEM MIESIĄC: "_cp) + MCNUMPRAWD(Value(l.month), true), false)(l, t);
  };
  r.levels.push_back(month_level);
  // By date, every order date within a month forms a group. By number with n > 0, the first n
  // characters of the order number do: with n = 2, "KP001" and "KP002" add up under "KP".
  if (!by_number) {
    PrintLevel date_level;
    date_level.key = [](const PrintLine& l) { return l.month + dtos(l.order_date); };
    date_level.footer = [footer](const PrintLine& l, const BookTotals& t) {
      return footer("RAZEM DATA PK: " + date_text(l.order_date), true)(l, t);
    };
    r.levels.push_back(date_level);
  } else if (n > 0) {
    PrintLevel kind_level;
    kind_level.key = [n](const PrintLine& l) { return l.month + std::string(left(l.order, n)); };
    kind_level.footer = [footer, n](const PrintLine& l, const BookTotals& t) {
      return footer("RAZEM RODZAJ PK: " + std::string(left(l.order, n)), true)(l, t);
    };
    r.levels.push_back(kind_level);
  }
  PrintLevel order_level;
  // By date, the order key includes the date, so one number on two dates prints two totals.
  order_level.key = [by_number](const PrintLine& l) { return l.month + (by_number ? "" : dtos(l.order_date)) + l.order; };
  order_level.footer = [footer](const PrintLine& l, const BookTotals& t) { return footer("RAZEM PK: " + l.order, true)(l, t); };
  r.levels.push_back(order_level);
  // The end lists the class amounts in the sums layout and closes with a single rule.
  r.end = [sums, width](const BookTotals& t) {
    std::vector<std::string> end;
    for (const auto& [label, amount] : class_amounts(t, std::string("POZOSTAŁE OBROTY:"_cp)))
      end.push_back(layout_line(sums, {label, amount_text(amount), ""}));
    end.push_back(rule(width, '-'));
    return end;
  };
  r.lines = walk.lines();
  return print_found(walk.feed(), r, preview);
}

bool POCZ_WYD() {
  // A choice of zero or less cancels; choice 1 is the summary register, and anything else is the
  // full one.
  const int kind = MYALERT("Wybierz rodzaj wydruku:", {"Sumaryczny", std::string("Całościowy"_cp)}, 1);
  if (kind <= 0) return false;
  const std::string month = text_var("PACZ_MCKS");
  const bool summary = kind == 1;
  const std::string title = std::string("REJESTR ") + (summary ? std::string("SUM. PACZKI POLECEŃ KSIĘGOWANIA"_cp)
                                                               : std::string("PACZKI POLECEŃ KSIĘGOWANIA za mc "_cp) +
                                                                     MCNUMPRAWD(Value(month), true));
  // Both reports read the batch lines for PACZ_MCKS, which is passed as the single month.
  auto report = [summary, title, month](bool preview) {
    return summary ? WYDSUMDOW(title, kpr_table::BatchLines, false, month, preview)
                   : WYDDOW(title, kpr_table::BatchLines, false, month, preview);
  };
  // The print and preview actions are stored as blocks in CZYM_DRUK and CZYM_PRZEG, each returning
  // the report's result as a number.
  vars::set("CZYM_DRUK", Value::block([report](std::span<Value>) { return Value(double(report(false))); }));
  vars::set("CZYM_PRZEG", Value::block([report](std::span<Value>) { return Value(double(report(true))); }));
  vars::set("NT", Value(""));
  return true;
}

namespace {

const std::string& register_title() {
  // Built once and shared by the three book register entries.
  static const std::string t("REJESTR DOWODÓW PK"_cp);
  return t;
}

// The months first, then the book and the output menu.
void book_register_entry(const std::function<long(const std::string& months, bool preview)>& report) {
  // An empty month choice ends here without touching the book.
  const std::string months = WYB_MC_MULTI();
  if (month_items(months).empty()) return;
  // The book is opened, and closed after printing, only when it was not already in use, so a book
  // the caller opened stays open.
  const bool ours = !table::area(kpr_table::Book).used();
  if (ours && !ARCHOPEN(kpr_table::Book, Value("OBR"))) return;
  through_output_menu([&report, months](bool preview) { return report(months, preview); });
  if (ours) VANTCLOSE(Value(kpr_table::Book));
}

}  // namespace

// Prints the detailed register for the chosen months of the book.
void WYDR_DOW(bool trial) {
  book_register_entry([trial](const std::string& months, bool preview) {
    return WYDDOW(register_title(), kpr_table::Book, trial, months, preview);
  });
}

// Prints the register summed by two-digit column for the chosen months of the book.
void DOWODY_WYD(bool trial) {
  book_register_entry([trial](const std::string& months, bool preview) {
    return WYDSUMDOW(register_title(), kpr_table::Book, trial, months, preview);
  });
}

// Prints the register by number or by date, depending on kind.
void DRUK_DOW(bool trial, const std::string& kind) {
  book_register_entry([trial, kind](const std::string& months, bool preview) {
    return DRUKDOW(register_title(), kind, kpr_table::Book, trial, months, preview);
  });
}

void register_posting_order_printout_functions() {
  using Args = std::span<Value>;
  // Arguments are counted from 1. A flag is true only for a logical true, and a missing or
  // non-numeric table number falls back to the book.
  auto flag = [](Args a, size_t i) { return arg(a, i).is_logical() && arg(a, i).logical(); };
  auto number = [](Args a, size_t i) { return arg(a, i).is_number() ? to_int(arg(a, i).number()) : kpr_table::Book; };
  functions::add("WYDDOW", [=](Args a) -> Value {
    return Value(double(WYDDOW(text_of(arg(a, 1)), number(a, 2), flag(a, 3), text_of(arg(a, 4)), flag(a, 5))));
  });
  functions::add("WYDSUMDOW", [=](Args a) -> Value {
    return Value(double(WYDSUMDOW(text_of(arg(a, 1)), number(a, 2), flag(a, 3), text_of(arg(a, 4)), flag(a, 5))));
  });
  functions::add("DRUKDOW", [=](Args a) -> Value {
    return Value(double(
        DRUKDOW(text_of(arg(a, 1)), text_of(arg(a, 2)), number(a, 3), flag(a, 4), text_of(arg(a, 5)), flag(a, 6))));
  });
  functions::add("POCZ_WYD", [](Args) -> Value { return Value(POCZ_WYD()); });
  functions::add("WYDR_DOW", [=](Args a) -> Value {
    WYDR_DOW(flag(a, 1));
    return {};
  });
  functions::add("DOWODY_WYD", [=](Args a) -> Value {
    DOWODY_WYD(flag(a, 1));
    return {};
  });
  functions::add("DRUK_DOW", [=](Args a) -> Value {
    // Without a text argument, the kind is "DA", which is not "NR" and so prints by dates.
    DRUK_DOW(flag(a, 1), arg(a, 2).is_text() ? arg(a, 2).text() : "DA");
    return {};
  });
  functions::add("TAB_DOW", [](Args a) -> Value {
    // Called with no arguments, it returns false without running the picker.
    if (a.empty()) return false;
    FieldAccess f = field_access(a[0]);
    return Value(TABDOWOD(f));
  });
}

}  // namespace kpr
