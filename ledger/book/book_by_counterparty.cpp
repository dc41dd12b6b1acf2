// The book by counterparty view. The book's order 7 (NAZWA + MM + operation
// date) brings a customer's lines together; the customers part's scope is
// the range (all customers, or those with book lines), so the engine's own
// steps already pass over customers without lines.
#include "ledger/book/book_by_counterparty.h"

#include <algorithm>
#include <memory>

#include "data/field_width.h"
#include "data/table_access.h"
#include "ledger/archive_years.h"
#include "ledger/columns/column_screens.h"
#include "ledger/ledger_pickers.h"
#include "ledger/ledger_tables.h"
#include "ledger/parameter_values.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/forms/controls.h"
#include "ui/registers/form_register.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/screen/screen.h"
#include "ui/registers/search_dialog.h"

namespace kpr {

namespace {

namespace cs = column_screens;

constexpr int kCustomers = 33;  // KL
// The book order whose key begins with NAZWA; `book_key` and `over_customer_lines` seek on it, and
// the Open hook puts it back on the book each time the lines part opens.
constexpr int kBookOrder = 7;

// The range of the view: only customers with book lines (true) or all.
bool g_with_lines = true;


table::Area& book() { return table::area(kpr_table::Book); }
table::Area& customers() { return table::area(kCustomers); }

// The book key of a customer: the symbol padded to the width of NAZWA.
std::string book_key(const std::string& symbol) {
  // Trailing blanks are trimmed before padding, so a symbol that was typed with spaces and one
  // that is stored padded give the same key: "ABC  " on a 10-wide NAZWA becomes "ABC" followed by
  // 7 blanks.
  return padr(rtrim(symbol), size_t(field_width(book(), "NAZWA", int(rtrim(symbol).size()))));
}

// Runs f with the book on order 7 at the customer's first line; the book's
// order and record are put back.
template <typename F>
void over_customer_lines(const std::string& symbol, F f) {
  table::Area& b = book();
  // With the book closed or a blank symbol, f is never called, so callers see no lines and zero
  // totals.
  if (!b.used() || rtrim(symbol).empty()) return;
  // The record and order are saved because this runs while the form shows the book; moving it
  // without putting it back would shift the lines part under the operator.
  const uint32_t here = b.recno();
  const int order = b.order();
  b.set_order(kBookOrder);
  const std::string key = book_key(symbol);
  b.seek(Value(key), true);
  // Only the key's length of NAZWA is compared, since the order's key goes on with MM and the
  // date. The loop stops at the first line of another customer, at the end of the book, or when f
  // returns false.
  while (!b.eof() && std::string(left(text_of(b.get("NAZWA")), key.size())) == key) {
    if (!f(b)) break;
    b.skip(1);
  }
  // The order is restored before `go_to`, so the record the caller was on is found again under its
  // own order.
  b.set_order(order);
  b.go_to(here);
}

std::string current_customer() { return text_of(customers().get("KLIENT")); }

struct Layout {
  // The defaults are what `layout` derives for a 12-character amount picture.
  int w = 12, s2 = 32, t = 45, b = 52;
};

Layout layout() {
  Layout l;
  // Every column after the first amount follows from the picture's width w. With w = 12: s2 =
  // 19+12+1 = 32, t = 32+12+1 = 45, b = 45+7 = 52.
  l.w = int(ledger_parameter::amount_picture().size());
  l.s2 = 19 + l.w + 1;
  l.t = l.s2 + l.w + 1;
  l.b = l.t + 7;
  return l;
}

// A non-date gives 8 blanks, so the columns after it stay aligned.
std::string date_text(const Value& v) { return v.is_date() ? dtoc(v.date()) : std::string(8, ' '); }

std::string joined(std::initializer_list<const char*> names, size_t width) {
  std::string out;
  for (const char* n : names) {
    const std::string part(alltrim(text_of(customers().get(n))));
    // Blank parts are skipped, so empty name or address fields leave no double spaces.
    if (part.empty()) continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  // The result is cut and padded to exactly width, so it overwrites all of the longer text a
  // previous customer left.
  return padr(left(out, width), width);
}

void show_customer() {
  Console& c = console();
  // With the customers closed or at their end, blanks of the same widths are written to wipe the
  // previous customer.
  const bool there = customers().used() && !customers().eof();
  c.write(4, 10, padr(there ? current_customer() : std::string(), 15));
  c.write(4, 33, there ? joined({"NAZWA1", "NAZWA2", "NAZWA3"}, 45) : std::string(45, ' '));
  c.write(5, 10, there ? joined({"KOD_POCZ", "MIASTO", "ULICA"}, 68) : std::string(68, ' '));
}

void show_totals() {
  const Layout l = layout();
  // With the customers closed, the empty symbol makes `over_customer_lines` return at once, so
  // every total shown is zero.
  const CounterpartyTotals t = counterparty_totals(customers().used() ? current_customer() : std::string());
  Console& c = console();
  c.write(20, 19, N2SFK(Value(t.revenue.to_double())));
  c.write(20, l.s2, N2SFK(Value(t.other.to_double())));
  // The balance is the revenue-code total minus the total of every other code.
  c.write(20, l.b, N2SFK(Value((t.revenue - t.other).to_double())));
}

void show_line_footer() {
  table::Area& b = book();
  const bool there = b.used() && !b.eof() && form_register::in_scope(form_register::positions());
  Console& c = console();
  c.write(21, 10, padr(there ? text_of(b.get("NRDOW")) : std::string(), 10));
  c.write(21, 31, padr(there ? date_text(b.get("DATA_DOW")) : std::string(), 10));
  c.write(21, 50, padr(there ? text_of(b.get("FAKTURA")) : std::string(), 28));
  c.write(22, 10, padr(there ? text_of(b.get("KONTO")) : std::string(), 20));
}

void draw_screen() {
  const Layout l = layout();
  ARCRAMKA(Value("KSIĘGA WEDŁUG KONTRAHENTÓW"_cp));
  Console& c = console();
  c.box(3, 0, 23, 79, kFrameSingleFilled, public_attr("C_S"));
  c.box(7, 0, 9, 79, kFrameSingle, public_attr("C_S"));
  c.write(4, 1, "Klient: ");
  c.write(4, 26, "Nazwa : ");
  c.write(5, 1, "Adres : ");
  c.write(8, 3, "Msc");
  c.write(8, 8, "Data op.");
  const std::string debit("Zobowiązania"_cp), credit("Należności"_cp);
  // Each heading is right-aligned to the end of its amount column (start + w - length). With w =
  // 12, the 12-character debit heading starts at column 19.
  c.write(8, 19 + l.w - int(debit.size()), debit);
  c.write(8, l.s2 + l.w - int(credit.size()), credit);
  c.write(8, l.t, "Treść"_cp);
  c.write(19, 0, std::string("├─"_cp) + replicate("─"_cp, 76) + std::string("─┤"_cp));
  c.write(20, 1, "Razem: ");
  // "Saldo: " is 7 wide, so it ends where the balance amount starts at column b.
  c.write(20, l.b - 7, "Saldo: ");
  c.write(21, 1, "  Nr PK: ");
  c.write(21, 22, "Data PK: ");
  c.write(21, 43, "Dowód: "_cp);
  c.write(22, 1, "Kolumna: ");
}

void show_line(int row) {
  const Layout l = layout();
  table::Area& b = book();
  Console& c = console();
  const Value amount = b.get("WARTOSC");
  // A line goes into the first amount column when its KONTO is a revenue code, otherwise into the
  // second; the other column gets w blanks to wipe what was there.
  const bool revenue = is_revenue_code(b.get("KONTO"));
  const std::string blank(size_t(l.w), ' ');
  c.write(row, 3, padr(text_of(b.get("MM")), 4));
  c.write(row, 8, padr(date_text(b.get("DATA_OP")), 10));
  c.write(row, 19, revenue ? N2SFK(amount) : blank);
  c.write(row, l.s2, revenue ? blank : N2SFK(amount));
  // The text fills up to column 77 and is skipped when the amounts are so wide that the text
  // column would start at 78 or beyond.
  if (l.t < 78) c.write(row, l.t, padr(left(text_of(b.get("TRESC")), size_t(78 - l.t)), size_t(78 - l.t)));
}

// Moves the customers forward (or back) to the next customer with book
// lines; false (and back where it was) when there is none.
bool to_customer_with_lines(int direction) {
  table::Area& k = customers();
  const uint32_t here = k.recno();
  // The skip comes first, so the current customer itself is not tested; the search stops at either
  // end of the table.
  for (k.skip(direction); !k.eof() && !k.bof(); k.skip(direction))
    if (customer_has_book_lines(current_customer())) return true;
  // On failure the table goes back to the record it started from, so the caller's position is
  // unchanged.
  k.go_to(here);
  return false;
}

// The range check when the customers part opens: without any customer with
// lines the view shows all customers.
void check_range_on_open() {
  // Nothing is checked when the view already covers all customers.
  if (!g_with_lines) return;
  table::Area& k = customers();
  k.go_top();
  // An empty customers table leaves the range as it is; otherwise the range stands when the first
  // customer, or any later one, has lines.
  if (k.eof() || customer_has_book_lines(current_customer()) || to_customer_with_lines(1)) return;
  // No customer has lines, so the view falls back to all customers, from the top, and the operator
  // is told.
  g_with_lines = false;
  k.go_top();
  ui_bridge::alert(std::string("Brak kontrahentów z transakcjami."_cp));
}

void rescope_lines() {
  SETREFRESH(Value(true));
  form_register::header_moved_rescope();
  show_totals();
}

bool find_customer() {
  table::Area& k = customers();
  // The search field is a blank of KLIENT's width in the customers table.
  const int width = field_width(k, "KLIENT", 15);
  auto symbol = std::make_shared<Value>(std::string(size_t(width), ' '));
  SearchArgs s;
  s.fields = make_array({ALERTGET(cell_block(symbol), "KLIENT", "@!", {}, {}, Value("Klient: "), {}, {}, {}, 0, 1)});
  s.definitions = make_array({make_array({Value("KL->Klient"), Value(1), Value(false), Value(1)})});
  s.order_choice = make_array({make_array({Value("Klient"), Value("NIP")}), make_array({Value(1), Value(2)}), Value(1)});
  s.order_keys = make_array({Value("KL->Klient"), Value("KL->NIP")});
  s.columns = make_array({make_array({Value("Klient"), Value("KL->Klient"), Value("@!")}),
                          make_array({Value("NIP"), Value("KL->NIP"), Value("@!")})});
  if (!SZUKAJ_OG(s)) return false;
  // The search can land on a customer without lines while the range is restricted. The operator is
  // told, and the view moves forward to the next customer with lines; when there is none it stays
  // on the found one.
  if (g_with_lines && !customer_has_book_lines(current_customer())) {
    ui_bridge::alert(std::string("Brak obrotów dla klienta : "_cp) + current_customer());
    to_customer_with_lines(1);
  }
  return true;
}

// "Różne": the range of the view. Choosing the customers with lines while
// the current one has none moves to the nearest one that has them.
void choose_range() {
  // The radio choice starts on the range in force: 2 for customers with lines, 1 for all.
  auto chosen = std::make_shared<int>(g_with_lines ? 2 : 1);
  auto radio = [&](int n, std::string_view label) {
    return BUTTONNEW(Value::block([chosen, n, label = std::string(label)](std::span<Value>) {
                       return Value(std::string(*chosen == n ? "(\xFE)" : "( )") + label);
                     }),
                     Value::block([chosen, n](std::span<Value>) -> Value {
                       *chosen = n;
                       return {};
                     }),
                     {}, n - 1, 0, button::Radio);
  };
  Value fields = make_array({radio(1, "        Wszyscy kontrahenci"), radio(2, " Kontrahenci z transakcjami")});
  std::vector<Value> args{Value("Zakres ewidencji"), fields};
  // The range changes only when the dialog returns 1; any other answer leaves it as it was.
  if (to_int(functions::call("MYALERT", std::span<Value>(args)).number()) != 1) return;
  g_with_lines = *chosen == 2;
  if (g_with_lines) {
    table::Area& k = customers();
    const bool here = !k.eof() && customer_has_book_lines(current_customer());
    // The nearest customer with lines is looked for forward first, then backward. Only when
    // neither way has one does the range go back to all customers.
    if (!here && !to_customer_with_lines(1) && !to_customer_with_lines(-1)) {
      ui_bridge::alert(std::string("Brak kontrahnetów z transakcjami."_cp));
      g_with_lines = false;
    }
  }
  show_customer();
  rescope_lines();
}

void replace_events() {
  using namespace form_event;
  BLCHANGE(Value(Open), Value(), cs::hook([](std::span<Value> a) {
             // The hook selects the area being opened and sets its order: 7 for the book, 1 for
             // any other table. It reports in a[2] whether the table is open.
             const int id = a.size() > 0 && a[0].is_number() ? to_int(a[0].number()) : 0;
             table::select(id);
             table::Area& t = table::current();
             if (t.used()) t.set_order(id == kpr_table::Book ? kBookOrder : 1);
             if (a.size() > 2) a[2] = Value(t.used());
           }),
           cs::hook([](std::span<Value> a) {
             // The range check runs only after the customers part has opened.
             if (a.size() > 0 && a[0].is_number() && to_int(a[0].number()) == kCustomers) check_range_on_open();
           }));
  BLCHANGE(Value(Assign), cs::hook([](std::span<Value> a) {
             // Items 4 to 6 are removed; their topics in `EWIDKTR`'s list are the three empty
             // texts.
             for (int item : {4, 5, 6}) DELMENU(item);
             // The lines follow every move of the customer.
             SETREFRESH(Value(true));
             const Layout l = layout();
             if (a.size() > 1) {
               // In the customers part only KLIENT is a field; the lines part has MM, DATA_OP and
               // TRESC, with TRESC at the text column the layout gives.
               if (table::current_area() == kCustomers)
                 a[1] = make_array({form_field("KLIENT", 10)});
               else
                 a[1] = make_array({form_field("MM", 3), form_field("DATA_OP", 8), form_field("TRESC", l.t)});
             }
             if (a.size() > 2) a[2] = Value(false);
           }));
  BLCHANGE(Value(Draw), Value(), cs::hook([](std::span<Value>) { draw_screen(); }));
  BLCHANGE(Value(Display), Value(), cs::hook([](std::span<Value> a) {
             if (a.size() < 2) return;
             if (table::current_area() == kCustomers) show_customer();
             else show_line(to_int(a[1].number()));
           }));
  BLCHANGE(Value(SupDisplay), cs::hook([](std::span<Value>) {
             // The line footer is drawn only while the book is the current area; the totals are
             // drawn in every case.
             if (table::current_area() == kpr_table::Book) show_line_footer();
             show_totals();
           }));
  BLCHANGE(Value(Redisplay), cs::hook([](std::span<Value>) {
             show_customer();
             show_totals();
           }));
  BLCHANGE(Value(Find), cs::hook([](std::span<Value> a) {
             if (a.size() > 2) a[2] = Value(false);
             bool found = false;
             // The search always runs in part 1, the customers, whichever part has the focus. The
             // view is redrawn only when a customer was found.
             form_register::with_part(1, [&] { found = find_customer(); });
             if (found) {
               show_customer();
               rescope_lines();
             }
           }));
  BLCHANGE(Value(Miscellaneous), cs::hook([](std::span<Value> a) {
             if (a.size() > 3) a[3] = Value(false);
             form_register::with_part(1, choose_range);
           }));
  // The Close hook does nothing.
  BLCHANGE(Value(Close), Value(), cs::hook([](std::span<Value>) {}));
}

}  // namespace

bool is_revenue_code(const Value& code) {
  const std::string c = text_of(code);
  // `rfind(..., 0) == 0` is a prefix test: "0712" counts as revenue, "7" and "107" do not.
  return c.rfind("07", 0) == 0 || c.rfind("08", 0) == 0;
}

bool customer_has_book_lines(const std::string& symbol) {
  bool any = false;
  over_customer_lines(symbol, [&](table::Area&) {
    any = true;
    // Returning false stops the walk at the first line found.
    return false;
  });
  return any;
}

CounterpartyTotals counterparty_totals(const std::string& symbol) {
  CounterpartyTotals t;
  over_customer_lines(symbol, [&](table::Area& b) {
    // The amounts are summed as Money, not as doubles.
    const Money amount = Money::from_double(b.get("WARTOSC").number());
    if (is_revenue_code(b.get("KONTO"))) t.revenue += amount;
    else t.other += amount;
    return true;
  });
  return t;
}

void EWIDKTR() {
  PrivateScope names;
  auto print_from_here = [](bool preview) {
    return Value::block([preview](std::span<Value>) {
      // Printing starts from the current customer, using at most the first 15 characters of its
      // symbol.
      return Value(double(KTRDRALL(Value(std::string(left(current_customer(), 15))), preview)));
    });
  };
  names.declare("CZYM_DRUK", print_from_here(false));
  names.declare("CZYM_PRZEG", print_from_here(true));
  // Both tables must open; if either fails, everything opened is closed again.
  if (!VANTOPEN(kCustomers) || !ARCHOPEN(kpr_table::Book)) {
    table::close_all();
    return;
  }
  book().set_order(kBookOrder);
  // Every entry to the view starts with the range limited to customers with lines.
  g_with_lines = true;
  replace_events();
  EWGRDESCRIPT();
  const Value lines_scope = Value::block([](std::span<Value>) { return Value(book_key(current_customer())); });
  const Value range_scope = Value::block([](std::span<Value>) {
    // While restricted, the range is whether the current customer has lines; otherwise it is an
    // empty text.
    return g_with_lines ? Value(customer_has_book_lines(current_customer())) : Value("");
  });
  const Value topics = make_array({Value("EWO_SZUKAJ"), Value("EWO_NASTEP"), Value("EWO_POPRZED"), Value(""),
                                   Value(""), Value(""), Value("EWO_GRUPA"), Value("EWO_WYDRUK"),
                                   Value("EWO_KAS_RR"), Value("EWO_ZAKONCZ")});
  std::vector<Value> a(24);
  a[0] = Value(10), a[1] = Value(2), a[2] = Value(18), a[3] = Value(77);
  // Indices 4 to 8 describe the book part (table, order 7, scope by the customer's key); indices
  // 15 to 18 describe the customers part (table 33, order 1, the range scope).
  a[4] = Value(kpr_table::Book);
  a[5] = Value(kBookOrder);
  a[6] = lines_scope;
  a[7] = Value(true);
  a[8] = Value(1);
  a[9] = topics;
  a[10] = Value(true);
  a[11] = Value(6), a[12] = Value(1), a[13] = Value(6), a[14] = Value(78);
  a[15] = Value(kCustomers);
  a[16] = Value(1);
  a[17] = range_scope;
  a[18] = Value(true);
  a[19] = Value(1);
  a[20] = Value(true);
  NFORM(a);
  // All tables are closed once the form ends.
  table::close_all();
}

void register_book_by_counterparty_functions() {
  functions::add("EWIDKTR", [](std::span<Value>) -> Value {
    EWIDKTR();
    return {};
  });
  // The view's print functions are registered along with it.
  register_book_by_counterparty_print_functions();
}

}  // namespace kpr
