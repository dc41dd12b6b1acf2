// The printed book by counterparty: a range of customers asked in the
// search dialog, then the book lines of each customer under its own header
// with the sums of both sides in its footer.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/field_width.h"
#include "data/table_access.h"
#include "data/table_helpers.h"
#include "ledger/archive_years.h"
#include "ledger/book/book_by_counterparty.h"
#include "ledger/book/book_print_fields.h"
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
#include "print/reports/control_break_report.h"
#include "print/spreadsheets/spreadsheet_export.h"
#include "ui/registers/form_register.h"
#include "ui/forms/field_checks.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/registers/search_dialog.h"

namespace kpr {

namespace {

// Work area of the customers table: the picker browses it, KTRDRALL snapshots it when open, and
// KTRCALLDR opens it before the output menu.
constexpr int kCustomers = 33;  // KL
// The book order that KTRDRALL sets before the search; its key is the one the search dialog
// receives.
constexpr int kBookOrder = 7;


// Fetch variables of a book line.
enum : size_t { kName = 1, kLp, kDate, kInvoice, kText, kEntry, kEntryDate, kCode, kValue };

// Widths of the columns that depend on field sizes or the amount picture, and the whole paper
// line.
struct Columns {
  int lp, invoice, entry, debit, credit, width;
};

// The paper line is nine columns separated by eight spaces, with fixed widths 5 for Lp, 10 for
// each date and 40 for the text. For example, with LP 5, FAKTURA 20, NRDOW 10 and a picture
// shorter than 10, the width is 5+1+5+1+10+1+20+1+40+1+10+1+10+1+10+1+12 = 130.
Columns columns(table::Area& b) {
  const int w = int(ledger_parameter::amount_picture().size());
  Columns c{};
  c.lp = field_width(b, "LP", 5);
  c.invoice = field_width(b, "FAKTURA", 20);
  c.entry = field_width(b, "NRDOW", 10);
  c.debit = std::max(w, 10);
  c.credit = std::max(w, 12);
  c.width = 5 + 1 + c.lp + 1 + 10 + 1 + c.invoice + 1 + 40 + 1 + c.entry + 1 + 10 + 1 + c.debit + 1 + c.credit;
  return c;
}

// A non-date gives an empty text, which the paper line pads to 10.
std::string date_text(const Value& v) { return v.is_date() ? dtoc(v.date()) : std::string(); }
// A cell holds no empty date's pattern.
std::string date_cell(const Value& v) { return v.is_date() && !v.empty() ? dtoc(v.date()) : std::string(); }

std::string amount(double v) { return N2SFK(Value(v)); }

}  // namespace

bool MYWYBORKL(FieldAccess& field) {
  table::Area& k = table::area(kCustomers);
  // Without an open customers table there is nothing to pick from, and the field is left as it is.
  if (!k.used()) return false;
  // The lookup works on the current area, so the customers area is selected for it and the
  // previous area is selected again afterwards.
  const int selected = table::current_area();
  table::select(kCustomers);
  LookupArgs a;
  a.display = Value::block([](std::span<Value>) {
    table::Area& c = table::area(kCustomers);
    return Value(text_of(c.get("KLIENT")) + " " + text_of(c.get("NAZWA1")));
  });
  a.order = Value(1);
  a.prefix = Value("");
  a.title = Value("Wybierz klienta: ");
  // A chosen record puts its KLIENT value into the field.
  const bool chosen =
      MYDBDEFAULT(field, Value::block([](std::span<Value>) { return table::area(kCustomers).get("KLIENT"); }), a);
  table::select(selected);
  return chosen;
}

long KTRDR(const Value& titles, bool preview) {
  table::Area& b = table::area(kpr_table::Book);
  // A book opened here is closed again at the end; a book that is already open is left open.
  const bool opened_here = !b.used();
  if (opened_here && !ARCHOPEN(kpr_table::Book)) return 0;
  const Columns c = columns(b);
  const std::string rule = replicate("─"_cp, c.width);
  auto number = std::make_shared<long>(0);
  // A logical true in slot 0 restarts at the top; any other call moves one record on. At end of
  // file the block returns false.
  Value fetch = Value::block([number](std::span<Value> a) -> Value {
    table::Area& book = table::area(kpr_table::Book);
    if (!a.empty() && a[0].logical()) book.go_top(), *number = 0;
    else book.skip(1);
    if (book.eof()) return false;
    // Slots 1 to 9 are filled only when the array has at least ten slots; a shorter call only
    // moves the record.
    if (a.size() > kValue) {
      a[kName] = book.get("NAZWA");
      a[kLp] = book.get("LP");
      a[kDate] = book.get("DATA_OP");
      a[kInvoice] = book.get("FAKTURA");
      a[kText] = book.get("TRESC");
      a[kEntry] = book.get("NRDOW");
      a[kEntryDate] = book.get("DATA_DOW");
      a[kCode] = book.get("KONTO");
      a[kValue] = book.get("WARTOSC");
    }
    return true;
  });
  // The report's accumulator numbers the lines.
  Value count = Value::block([](std::span<Value> a) -> Value {
    // A missing or non-numeric previous value counts as 0, so the first line gets 1.
    return Value((!a.empty() && a[0].is_number() ? a[0].number() : 0) + 1);
  });
  // A spreadsheet gets a cell for each column, amounts as numbers, and no
  // rules; paper gets the columns as one line.
  const bool cells = ISEXCEL();
  Value line = Value::block([c, cells](std::span<Value> a) -> Value {
    // A missing slot reads as an empty Value, so a short call prints blanks instead of failing.
    auto v = [&](size_t i) { return i < a.size() ? a[i] : Value(); };
    const bool revenue = is_revenue_code(v(kCode));
    const double value = v(kValue).is_number() ? v(kValue).number() : 0;
    const double n = v(0).is_number() ? v(0).number() : 0;
    // The position as the book holds it: a number, or "NIEKPR" for a line
    // outside the printed columns.
    const std::string position(alltrim(text_of(v(kLp))));
    // A revenue line's value fills only the first amount column, and any other line's value only
    // the second.
    const std::string debit = revenue ? amount(value) : std::string(), credit = revenue ? std::string() : amount(value);
    // Nine cells in the order of titles_of_columns. Dates are blank when empty, and the text is
    // cut to 40 characters.
    if (cells)
      return make_array({Value(str(n, 5, 0)), Value(position), Value(date_cell(v(kDate))),
                         Value(std::string(rtrim(text_of(v(kInvoice))))), Value(std::string(rtrim(left(text_of(v(kText)), 40)))),
                         Value(std::string(rtrim(text_of(v(kEntry))))), Value(date_cell(v(kEntryDate))), Value(debit),
                         Value(credit)});
    // Each column is padded to the widths columns() used, so the line fills c.width.
    return Value(str(n, 5, 0) + " " + padl(position, size_t(c.lp)) + " " + padr(date_text(v(kDate)), 10) + " " +
                 padr(text_of(v(kInvoice)), size_t(c.invoice)) + " " + padr(left(text_of(v(kText)), 40), 40) + " " +
                 padr(text_of(v(kEntry)), size_t(c.entry)) + " " + padr(date_text(v(kEntryDate)), 10) + " " +
                 padl(debit, size_t(c.debit)) + " " + padl(credit, size_t(c.credit)));
  });
  // One group a customer: its sums by side.
  Value key = Value::block([](std::span<Value> a) -> Value { return a.size() > kName ? a[kName] : Value(); });
  Value header = Value::block([rule, cells](std::span<Value> a) -> Value {
    // The label shows at most the first 15 characters of the group key.
    const std::string label = "Kontrahent: " + std::string(left(text_of(a.empty() ? Value() : a[0]), 15));
    return cells ? make_array({Value(std::string(rtrim(label)))}) : make_array({Value(rule), Value(label)});
  });
  Value sums = Value::block([](std::span<Value> a) -> Value {
    // The running sums are a pair of side totals; a first call without an array starts from {0,
    // 0}.
    Value s = !a.empty() && a[0].is_array() ? a[0] : make_array({Value(0.0), Value(0.0)});
    const double value = a.size() > kValue && a[kValue].is_number() ? a[kValue].number() : 0;
    // The value and code come from the same slots the fetch fills. For example, 100 on an "07"
    // line and then 30 on another line give {100, 30}.
    const size_t side = a.size() > kCode && is_revenue_code(a[kCode]) ? 1 : 2;
    at_ref(s, side) = Value(at(s, side).number() + value);
    return s;
  });
  Value footer = Value::block([c, rule, cells](std::span<Value> a) -> Value {
    const Value s = a.size() > 1 && a[1].is_array() ? a[1] : make_array({Value(0.0), Value(0.0)});
    const std::string label = "Razem kontrahent " + std::string(rtrim(left(text_of(a.empty() ? Value() : a[0]), 15)));
    const std::string debit = amount(at(s, 1).number()), credit = amount(at(s, 2).number());
    if (cells) {
      // The sums under the columns of their sides.
      Value row = make_array({Value(label)});
      // The label fills the first cell and six blanks follow, so the two sums land in cells 8 and
      // 9 under their column titles.
      for (int i = 0; i < 6; ++i) row.arr().emplace_back(std::string());
      row.arr().emplace_back(debit);
      row.arr().emplace_back(credit);
      return row;
    }
    // The label is padded up to the two amount columns. For example, with width 130, debit 10 and
    // credit 12, lead is 106, and 106 + 1 + 10 + 1 + 12 = 130.
    const int lead = c.width - c.debit - 1 - c.credit - 1;
    return make_array({Value(rule), Value(padr(label, size_t(std::max(lead, 0))) + " " + padl(debit, size_t(c.debit)) +
                                          " " + padl(credit, size_t(c.credit)))});
  });
  // These nine titles follow the same order as the cells and paper columns of the line block.
  const std::vector<std::string> titles_of_columns = {
      "Lp", "Poz", "Data Op", std::string("Dowód księgowy"_cp), "Opis zdarzenia gospodarczego", "Nr PK", "Data PK",
      std::string("Zobowiązania"_cp), std::string("Należności"_cp)};
  const std::string head = padl(titles_of_columns[0], 5) + " " + padl(titles_of_columns[1], size_t(c.lp)) + " " +
                           padr(titles_of_columns[2], 10) + " " + padr(titles_of_columns[3], size_t(c.invoice)) + " " +
                           padr(titles_of_columns[4], 40) + " " + padr(titles_of_columns[5], size_t(c.entry)) + " " +
                           padr(titles_of_columns[6], 10) + " " + padl(titles_of_columns[7], size_t(c.debit)) + " " +
                           padl(titles_of_columns[8], size_t(c.credit));
  // Paper repeats the column titles and a rule at the top of each page header.
  Value page_header = make_array({Value(head), Value(rule)});
  // A spreadsheet gets the titles alone, one cell each, with no rule.
  if (cells) {
    page_header = Value::array();
    for (const std::string& t : titles_of_columns) page_header.arr().emplace_back(t);
  }
  // A single group level on the customer key, with its header, footer and running sums.
  Value levels = make_array({make_array({key, header, footer, sums})});
  Value print = Value::block([=](std::span<Value>) -> Value {
    return MYPRINT(fetch, make_array({line, count}), levels, titles, page_header);
  });
  // A count of 0 means no line was printed, and the alert says so.
  const long printed = CALLPRINT(print, preview);
  if (printed == 0) ui_bridge::alert("Brak danych do wydruku");
  if (opened_here) VANTCLOSE(Value(kpr_table::Book));
  return printed;
}

long KTRDRALL(const Value& from, bool preview) {
  table::Area& b = table::area(kpr_table::Book);
  // Without an open book nothing is asked and 0 is returned.
  if (!b.used()) return 0;
  const int selected = table::current_area();
  table::select(kCustomers);
  // The customers area is snapshotted only when it is open; otherwise the snapshot stays non-array
  // and is not restored.
  const Value customers_snapshot = table::current().used() ? SAREA() : Value();
  table::select(kpr_table::Book);
  const Value book_snapshot = SAREA();
  const Value book_orders = INFOIND();
  struct PutBack {
    Value customers, book, orders;
    int selected;
    bool ranged = false;  // the range index is ours to erase
    // The book is selected first so that dropping the range index and restoring the orders act on
    // the book; the caller's area is selected last.
    ~PutBack() {
      table::select(kpr_table::Book);
      if (ranged) drop_range_index();
      RESTIND(orders);
      RAREA(book);
      if (customers.is_array()) RAREA(customers);
      table::select(selected);
    }
  } put_back{customers_snapshot, book_snapshot, book_orders, selected};
  // The order is set before the search so that the key handed to the dialog is order 7's.
  b.set_order(kBookOrder);
  // Both ends of the range start at the given customer, cut or padded to 15 characters.
  const std::string start = padr(left(text_of(from), 15), 15);
  // cKlOd and cKlDo exist only while this scope lives; the titles below read them before it ends.
  PrivateScope names;
  names.declare("cKlOd", Value(start));
  names.declare("cKlDo", Value(start));
  SearchArgs s;
  s.fields = make_array({with_picker(ALERTGET(variable_block("cKlOd"), "cKlOd", "@!", {}, {},
                                                       Value("Od klienta: "), {}, Value("KPR_KLOD"), {}, 0, 1), MYWYBORKL),
                         with_picker(ALERTGET(variable_block("cKlDo"), "cKlDo", "@!", {}, {},
                                                       Value("do klienta: "), {}, Value("KPR_KLDO"), {}, 1, 1), MYWYBORKL)});
  s.definitions = make_array({make_array({Value("OR->Nazwa"), Value(kBookOrder), Value(true), Value(0.5)}),
                              make_array({Value("OR->Nazwa"), Value(kBookOrder), Value(false), Value(0.5)})});
  s.order_choice = make_array({make_array({Value("Klient")}), make_array({Value(1)}), Value(1)});
  s.order_keys = make_array({Value(b.order_key(kBookOrder))});
  s.columns = make_array({make_array({Value("Klient"), Value("Nazwa"), Value("@!")})});
  s.mode = Value(true);
  s.area = Value(kpr_table::Book);
  // The index is dropped at exit only when the search has built it. A cancelled search returns 0,
  // and PutBack still restores the book.
  put_back.ranged = SZUKAJ_OG(s);
  if (!put_back.ranged) return 0;
  // The range in the title is read back from the variables the dialog edited.
  const Value titles = make_array({Value("Transakcje według kontrahentów"_cp),
                                   Value("Od klienta: " + text_of(vars::get("cKlOd")) + " do klienta: " +
                                         text_of(vars::get("cKlDo")))});
  // The book is already open here, so KTRDR leaves it open and PutBack restores it.
  return KTRDR(titles, preview);
}

void KTRCALLDR() {
  PrivateScope names;
  // Both blocks run the print with no starting customer: CZYM_DRUK for the print, CZYM_PRZEG for a
  // preview. They exist only while this function runs.
  names.declare("CZYM_DRUK", Value::block([](std::span<Value>) { return Value(double(KTRDRALL(Value(), false))); }));
  names.declare("CZYM_PRZEG", Value::block([](std::span<Value>) { return Value(double(KTRDRALL(Value(), true))); }));
  // WYDRUK is called only when both tables open and the function is registered.
  if (VANTOPEN(kCustomers) && ARCHOPEN(kpr_table::Book) && functions::exists("WYDRUK")) functions::call("WYDRUK");
  // All tables are closed even when opening failed.
  table::close_all();
}

void register_book_by_counterparty_print_functions() {
  functions::add("KTRDRALL", [](std::span<Value> a) -> Value {
    // The second argument counts as preview only when it is a logical true; the printed count is
    // returned as a number.
    return Value(double(KTRDRALL(arg(a, 1), arg(a, 2).is_logical() && arg(a, 2).logical())));
  });
  functions::add("KTRDR", [](std::span<Value> a) -> Value {
    return Value(double(KTRDR(arg(a, 1), arg(a, 2).is_logical() && arg(a, 2).logical())));
  });
  functions::add("KTRCALLDR", [](std::span<Value>) -> Value {
    KTRCALLDR();
    return {};
  });
}

}  // namespace kpr
