/*
 * Gathers the helpers the book prints share: reading the month and user lists typed in the
 * dialogs, checking periods against the book year, summing book values by column class, and
 * walking and printing the book's lines. A RangeWalk builds a temporary index over the lines a
 * print takes, and its feed, made by walk_from, hands those lines out one at a time as PrintLine
 * records read from the work area. run_print_report turns a PrintReport's line, level and end
 * callbacks into the blocks MYPRINT calls, passing totals between them as arrays of six grosze
 * amounts. print_found first makes sure the feed gives any line at all.
 */
#include "ledger/book/book_print_support.h"

#include <algorithm>
#include <cctype>

#include "data/table_helpers.h"
#include "ledger/columns/column_printouts.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_pickers.h"
#include "ledger/parameter_values.h"
#include "ledger/tax/register_arithmetic.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "print/reports/control_break_report.h"
#include "ui/registers/form_register.h"
#include "ui/registers/search_dialog.h"

namespace kpr {

namespace {

// True only for a non-empty run of decimal digits.
bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Runs of blanks, and blanks at either end, give no empty pieces.
std::vector<std::string> blank_separated(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  for (char c : text) {
    if (c == ' ') {
      if (!piece.empty()) out.push_back(piece), piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) out.push_back(piece);
  return out;
}

}  // namespace

// Each digit piece of even length is read as two-character months: "0102 11" gives 01, 02 and 11,
// while "123" or "1a" is skipped whole.
std::vector<std::string> month_items(std::string_view list) {
  std::vector<std::string> months;
  for (const std::string& piece : blank_separated(list)) {
    if (!digits(piece) || piece.size() % 2 != 0) continue;
    for (size_t i = 0; i < piece.size(); i += 2) months.push_back(piece.substr(i, 2));
  }
  return months;
}

// A month matches only as two characters, so "1" is not found where "01" is listed.
bool month_in_list(std::string_view month, std::string_view list) {
  const std::vector<std::string> months = month_items(list);
  return std::find(months.begin(), months.end(), std::string(month)) != months.end();
}

std::string month_list_title(std::string_view list) {
  std::string out;
  const std::string year = ledger_parameter::year();
  // Each month is followed by a slash and the book year, the months joined by commas.
  for (const std::string& m : month_items(list)) out += (out.empty() ? "" : ",") + m + "/" + year;
  return out;
}

// A `most` of 0 lists every month; otherwise only the first `most` are written and "..." stands
// for the rest, so most 2 over 01 02 03 gives two periods and "...".
std::string month_periods(std::string_view list, std::string_view separator, size_t most) {
  const std::vector<std::string> months = month_items(list);
  std::string out;
  for (size_t i = 0; i < months.size(); ++i) {
    if (most > 0 && i == most) return out + "...";
    out += (i > 0 ? std::string(separator) : std::string()) + MCNUMPRAWD(Value(months[i]), true);
  }
  return out;
}

std::vector<std::string> user_items(std::string_view list) {
  std::vector<std::string> users;
  // Numbers shorter than two characters are padded on the left, so "5" is kept as " 5".
  for (const std::string& piece : blank_separated(list)) users.push_back(piece.size() < 2 ? padl(piece, 2) : piece);
  return users;
}

bool user_in_list(std::string_view user, std::string_view list) {
  const std::vector<std::string> users = user_items(list);
  // An empty list takes every user.
  if (users.empty()) return true;
  // The user's number is trimmed and left-padded to two so it compares as the list items do.
  const std::string own = padl(std::string(alltrim(user)), 2);
  return std::find(users.begin(), users.end(), own) != users.end();
}

std::string user_list_title(std::string_view list) {
  const std::vector<std::string> users = user_items(list);
  if (users.empty()) return "wszyscy";
  std::string out;
  // At most five numbers are listed, with "..." marking any beyond them.
  for (size_t i = 0; i < users.size() && i < 5; ++i) out += (i > 0 ? " " : "") + users[i];
  if (users.size() > 5) out += "...";
  return out;
}

std::string year_start_period() {
  const std::string start = ledger_parameter::text("MEMMC");
  // The period is formed from MEMMC: its first four characters, a slash, and the two characters
  // substr takes from position 5.
  return std::string(left(start, 4)) + "/" + std::string(substr(start, 5, 2));
}

// Only the month after the slash is padded: "yyyy/5" becomes "yyyy/05". Text without a slash comes
// back unchanged, and a blank month leaves just the part up to the slash.
std::string padded_period(std::string_view period) {
  const size_t slash = period.find('/');
  if (slash == std::string_view::npos) return std::string(period);
  const std::string month(alltrim(period.substr(slash + 1)));
  if (month.empty()) return std::string(period.substr(0, slash + 1));
  return std::string(period.substr(0, slash + 1)) + padl(month, 2, '0');
}

namespace {

bool period_empty(std::string_view p) {
  const std::string t(alltrim(p));
  // A lone slash counts as empty too.
  return t.empty() || t == "/";
}

}  // namespace

std::string first_period_refusal(std::string_view first) {
  if (period_empty(first)) return std::string("Wypełnij miesiąc początkowy."_cp);
  // Periods compare as text, which orders them by time when both have a four-digit year and a
  // two-digit month.
  if (padded_period(first) < year_start_period()) return std::string("Miesiąc początkowy mniejszy;od początku roku księgowego."_cp);
  return {};
}

std::string last_period_refusal(std::string_view last) {
  if (period_empty(last)) return std::string("Wypełnij miesiąc końcowy."_cp);
  // The last period may not pass the current book month MEMMM as MCNUMPRAWD writes it.
  if (padded_period(last) > MCNUMPRAWD(vars::get("MEMMM"), true))
    return std::string("Miesiąc końcowy większy;od bieżącego miesiąca księgowego"_cp);
  return {};
}

bool OK_MC(std::string_view first, std::string_view last) {
  // The first period is checked first, and only one refusal is shown.
  for (const std::string& refusal : {first_period_refusal(first), last_period_refusal(last)})
    if (!refusal.empty()) {
      ui_bridge::alert(refusal);
      return false;
    }
  return true;
}

void BookTotals::add(std::string_view code, int month, Money value) {
  // Every value enters the sum, whatever its class.
  sum += value;
  // The class depends on the month as well as the code, with MEMCHNGBK and MEMMC passed along.
  switch (column_class_in_month(code, ledger_parameter::text("MEMCHNGBK"), ledger_parameter::text("MEMMC"), month)) {
    case ColumnClass::Revenue: revenue += value; break;
    case ColumnClass::Costs: costs += value; break;
    case ColumnClass::Inventory:
      // Inventory is not summed: only the two latest inventory values are kept, the newer in
      // last_inventory.
      previous_inventory = last_inventory;
      last_inventory = value;
      break;
    case ColumnClass::Other: other += value; break;
  }
}

Value BookTotals::to_value() const {
  Value v = Value::array();
  // The order of the six amounts must match from_value, which reads them back by position.
  for (Money m : {sum, revenue, costs, other, last_inventory, previous_inventory})
    v.arr().push_back(Value(double(m.grosze())));
  return v;
}

BookTotals BookTotals::from_value(const Value& v) {
  BookTotals t;
  // A value that is not an array of at least six elements gives zero totals.
  if (!v.is_array() || v.arr().size() < 6) return t;
  Money* parts[] = {&t.sum, &t.revenue, &t.costs, &t.other, &t.last_inventory, &t.previous_inventory};
  for (size_t i = 0; i < 6; ++i) *parts[i] = Money::from_grosze(int64_t(v.arr()[i].number()));
  return t;
}

PrintLine read_print_line(int area) {
  table::Area& t = table::area(area);
  // Text and date fields the table lacks read as empty.
  auto text = [&t](std::string_view name) { return t.field_pos(name) > 0 ? text_of(t.get(name)) : std::string(); };
  auto date = [&t](std::string_view name) {
    if (t.field_pos(name) <= 0) return Date{};
    const Value v = t.get(name);
    return v.is_date() ? v.date() : Date{};
  };
  PrintLine l;
  l.code = text("KONTO");
  l.month = text("MM");
  l.order = text("NRDOW");
  l.text = text("TRESC");
  l.document = text("FAKTURA");
  l.user = text("NR_UZYTK");
  l.lp = text("LP");
  l.customer = text("NAZWA");
  const Value value = t.get("WARTOSC");
  // A value or position that is not a number reads as zero.
  l.value = Money::from_double(value.is_number() ? value.number() : 0);
  const Value position = t.get("NR_POZ");
  l.position = position.is_number() ? long(position.number()) : 0;
  l.order_date = date("DATA_DOW");
  l.operation_date = date("DATA_OP");
  return l;
}

namespace {

// The book's index by month: the first order whose key begins with the
// month and that holds every line (no condition); 0 when there is none.
int month_order(table::Area& t) {
  // A key written "field->MM + KONTO" becomes "MM+KONTO" once upper-cased, stripped of blanks and
  // of the prefix, and so qualifies.
  for (int n = 1; n <= t.order_count(); ++n) {
    std::string k = upper852(t.order_key(n));
    k.erase(std::remove(k.begin(), k.end(), ' '), k.end());
    if (k.rfind("FIELD->", 0) == 0) k.erase(0, 7);
    // An order with a FOR condition is passed over.
    if (k.rfind("MM+", 0) == 0 && std::string(alltrim(t.order_for(n))).empty()) return n;
  }
  return 0;
}

// Each chosen month once, in the order of the index: where a build over
// the book seeks and how far it walks.
Value month_stretches(table::Area& t, std::vector<std::string> months) {
  // Sorting and dropping duplicates gives each month one stretch, in the key order of the month
  // index.
  std::sort(months.begin(), months.end());
  months.erase(std::unique(months.begin(), months.end()), months.end());
  const int mm = t.field_pos("MM");
  Value stretches = Value::array();
  for (const std::string& m : months)
    stretches.arr().push_back(make_array(
        {Value(m), Value::block([&t, mm, m](std::span<Value>) -> Value { return t.get(mm).text() == m; })}));
  return stretches;
}

}  // namespace

RangeWalk::RangeWalk(int area, const std::string& key, std::function<bool(const PrintLine&)> take,
                     std::function<bool(const PrintLine&)> stop, std::vector<std::string> months)
    : area_(area), stop_(std::move(stop)) {
  table::AreaScope scope(area);
  table::Area& t = table::current();
  if (!t.used()) return;
  // The area and its indexes are saved before the order changes, to be put back when the walk ends
  // or the build fails.
  snapshot_ = SAREA();
  indexes_ = INFOIND();
  // The condition keeps the index to the lines printed: a short range of
  // a long book builds a short index.
  // The lines taken are counted as the index is built: the print shows
  // how far it has gone of them.
  auto taken = std::make_shared<long>(0);
  const Value condition = Value::block([area, taken, take = std::move(take)](std::span<Value>) -> Value {
    const bool in = take(read_print_line(area));
    // The condition counts each line it takes while the index is built.
    if (in) ++*taken;
    return in;
  });
  // The chosen months' lines are found by the book's index by month, never
  // by a walk over the others.
  Value stretches;
  // The month index is used only when months were chosen, the table has an MM field and such an
  // order exists; otherwise CRTINDEX gets no stretches.
  const int by_month = months.empty() || t.field_pos("MM") <= 0 ? 0 : month_order(t);
  if (by_month > 0) {
    // The stretches test MM along the month order, so that order is set before the build.
    t.set_order(by_month);
    stretches = month_stretches(t, std::move(months));
  }
  built_ = CRTINDEX(kRangeIndexFile, key, {}, {}, 0, false, false, false, condition, stretches);
  lines_ = *taken;
  // A failed build restores everything at once, so the destructor, which acts only on a built
  // walk, has nothing left to do.
  if (!built_) {
    RESTIND(indexes_);
    RAREA(snapshot_);
  }
}

RangeWalk::~RangeWalk() {
  if (!built_) return;
  table::AreaScope scope(area_);
  // The range index is dropped before the saved indexes and area are restored.
  drop_range_index();
  RESTIND(indexes_);
  RAREA(snapshot_);
}

LineFeed RangeWalk::feed() const {
  const int area = area_;
  auto stop = stop_;
  // The walk starts at the top of the area's current order, and this seek never fails; without a
  // stop it runs to the end.
  return walk_from(area, [area] {
    table::area(area).go_top();
    return true;
  }, [stop](const PrintLine& l) { return !stop || !stop(l); });
}

// A first call seeks and reads the line there; each later call skips one record and reads that.
// The walk ends, returning false, when the seek fails, the table is at its end or a line falls
// outside `within`.
LineFeed walk_from(int area, std::function<bool()> seek, std::function<bool(const PrintLine&)> within) {
  // Past the end of the walk nothing more is read, even when asked again.
  auto ended = std::make_shared<bool>(false);
  return [area, seek = std::move(seek), within = std::move(within), ended](bool first, PrintLine& line) {
    table::Area& t = table::area(area);
    if (first) {
      *ended = !seek();
    } else if (!*ended) {
      t.skip(1);
    }
    // The assignment marks the end and the negation returns false.
    if (*ended || t.eof()) return !(*ended = true);
    line = read_print_line(area);
    if (!within(line)) return !(*ended = true);
    return true;
  };
}

int amount_width() { return int(ledger_parameter::amount_picture().size()); }

std::string amount_text(Money amount) { return N2SFK(Value(amount.to_double())); }

// An empty date prints as ten blanks.
std::string date_text(const Date& d) { return d.empty() ? std::string(10, ' ') : dtoc(d); }

// A negative width gives an empty rule.
std::string rule(int width, char c) { return std::string(size_t(std::max(width, 0)), c); }

std::string amount_line(const std::string& label, int label_width, Money amount) {
  // The label is padded to its width, then come a blank and the amount right-aligned to the width
  // of the amount picture.
  return padr(label, size_t(std::max(label_width, 0))) + " " + padl(amount_text(amount), size_t(amount_width()));
}

std::vector<std::pair<std::string, Money>> class_amounts(const BookTotals& t, const std::string& other_label) {
  // Only the fourth label is the caller's.
  return {{"RAZEM PRZYCHODY:", t.revenue}, {"RAZEM KOSZTY:", t.costs}, {"REMANENT:", t.inventory()}, {other_label, t.other}};
}

std::vector<std::string> class_lines(const BookTotals& t, int label_width, const std::string& other_label) {
  std::vector<std::string> out;
  for (const auto& [label, amount] : class_amounts(t, other_label)) out.push_back(amount_line(label, label_width, amount));
  return out;
}

namespace {

size_t index_of(std::span<Value> a, size_t i) {
  // An argument that is missing or not a number gives place 0.
  return i < a.size() && a[i].is_number() ? size_t(a[i].number()) : 0;
}

}  // namespace

long run_print_report(const LineFeed& feed, const PrintReport& report, bool preview) {
  // The line the report stands on and the one before it, by their place
  // in the walk (the first fetch variable): a group's footer is given the
  // group's last line after the next one was fetched.
  struct Held {
    LineFeed feed;
    PrintLine lines[2];
    size_t current = 0;
  };
  auto held = std::make_shared<Held>();
  held->feed = feed;
  auto r = std::make_shared<PrintReport>(report);
  auto at_row = [held](size_t i) -> const PrintLine& { return held->lines[std::min(i, held->current) % 2]; };
  Value fetch = Value::block([held](std::span<Value> a) -> Value {
    const bool first = !a.empty() && a[0].logical();
    PrintLine l;
    if (!held->feed(first, l)) return false;
    // A first fetch restarts the count at 0 and each later one advances it; the place is written
    // back through the second argument.
    held->current = first ? 0 : held->current + 1;
    held->lines[held->current % 2] = std::move(l);
    if (a.size() > 1) a[1] = Value(double(held->current));
    return true;
  });
  auto accumulate_row = [r](const Value& previous, const PrintLine& l) {
    BookTotals t = BookTotals::from_value(previous);
    // Lines are classed by the report's class_month when it has one, otherwise by the line's MM
    // read as a number.
    const int month = r->class_month ? r->class_month(l) : int(val(l.month));
    t.add(l.code, month, l.value);
    return t.to_value();
  };
  Value accumulate = Value::block([accumulate_row, at_row](std::span<Value> a) -> Value {
    return accumulate_row(a.empty() ? Value() : a[0], at_row(index_of(a, 1)));
  });
  Value line = Value::block([r, at_row](std::span<Value> a) -> Value {
    return r->line ? printed_lines(r->line(at_row(index_of(a, 1))), r->columns) : Value::array();
  });
  Value levels = Value::array();
  for (size_t n = 0; n < r->levels.size(); ++n) {
    Value key = Value::block([r, n, at_row](std::span<Value> a) -> Value {
      return Value(r->levels[n].key(at_row(index_of(a, 1))));
    });
    Value header = Value::block([r, n, at_row](std::span<Value> a) -> Value {
      const PrintLevel& l = r->levels[n];
      return l.header ? printed_lines(l.header(at_row(index_of(a, 1))), r->columns) : Value::array();
    });
    Value footer = Value::block([r, n, at_row](std::span<Value> a) -> Value {
      const PrintLevel& l = r->levels[n];
      // The footer gets the totals as its second argument and the row's place as its third.
      return l.footer ? printed_totals(l.footer(at_row(index_of(a, 2)), BookTotals::from_value(a.size() > 1 ? a[1] : Value())),
                                       r->columns)
                      : Value::array();
    });
    levels.arr().push_back(make_array({key, header, footer, accumulate}));
  }
  Value titles = text_lines(r->titles);
  // Without a page header the slot holds the report width instead, never below 1.
  Value page_header = r->page_header.empty() ? Value(double(std::max(r->width, 1))) : printed_lines(r->page_header, r->columns);
  Value end = Value::block([r](std::span<Value> a) -> Value {
    return r->end ? printed_totals(r->end(BookTotals::from_value(a.empty() ? Value() : a[0])), r->columns) : Value::array();
  });
  Value print = Value::block([=](std::span<Value>) -> Value {
    // MYPRINT gets the fetch, the line and accumulate pair, the levels, titles, page header, end
    // block and the report's line count, all wrapped in one block.
    return MYPRINT(fetch, make_array({line, accumulate}), levels, titles, page_header, end, {}, {}, r->lines);
  });
  return CALLPRINT(print, preview);
}

long print_found(const LineFeed& feed, const PrintReport& report, bool preview) {
  PrintLine first;
  // The first line is fetched only to learn whether there is any; a walk_from feed seeks anew on
  // every first call.
  if (!feed(true, first)) {
    ui_bridge::alert("Brak danych do wydruku");
    return 0;
  }
  const long printed = run_print_report(feed, report, preview);
  // A report that prints nothing gets the same alert.
  if (printed == 0) ui_bridge::alert("Brak danych do wydruku");
  return printed;
}

}  // namespace kpr
