// The book views: the book's lines under a row of the column register (by
// code, by code and month, by two-digit column) or month by month, on the
// form register. The register's turnovers are never touched here: the
// month close reconciles register and book.
#include "ledger/book/book_views.h"

#include <algorithm>
#include <memory>

#include "data/table_access.h"
#include "framework/files/file_helpers.h"
#include "framework/users/users.h"
#include "ledger/archive_years.h"
#include "ledger/batches/batch_editor.h"
#include "ledger/batches/batch_editor_screen.h"
#include "ledger/columns/column_screens.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_parameters.h"
#include "ledger/ledger_pickers.h"
#include "ledger/ledger_tables.h"
#include "ledger/menus.h"
#include "ledger/tax/register_sums.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/screen/alert.h"
#include "ui/forms/field_checks.h"
#include "ui/registers/form_register.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/screen/screen.h"
#include "ui/registers/search_dialog.h"

namespace kpr {

namespace {

namespace fr = form_register;
using batch_screen::check_block;
using batch_screen::picker;
using column_screens::hook;

// The running view; kept until the next view starts.
struct View {
  // T is the month view, and R, M and K show the book under a row of the column register.
  std::string mode = "T";
  bool edit = false;
  // The viewed month as two digits. GETMC returns it and the book scope uses it.
  std::string month = "01";
  // These are screen positions and widths for view T, and month_widths recomputes them on each
  // Assign.
  int a = 0, c = 0, v = 0, f = 0, w = 0, n = 0;
};
// EWID_OBR resets this at each start. The hooks, GETMC and GETNMC read it while the form runs.
View g_view;

std::string memwar() { return text_of(vars::get("MEMWAR")); }
int memwar_length() { return int(memwar().size()); }
int memdlk() {
  const Value v = vars::get("MEMDLK");
  // When MEMDLK is not a number, a code length of 5 is used.
  return v.is_number() ? to_int(v.number()) : 5;
}
std::string amount(double x) { return transform(Value(x), memwar()); }
std::string cut(std::string s, int n) {
  // Pads with blanks or truncates to n characters, and a negative n gives an empty text.
  s.resize(size_t(std::max(0, n)), ' ');
  return s;
}
// As wide as a date of the current format, blank for no date.
std::string date_text(const Value& d) {
  const std::string t = transform(d, "@D");
  // A value that is not a date, or one that formats blank, gives blanks as wide as an empty date's
  // text.
  return rtrim(t).empty() || !d.is_date() ? std::string(dtoc(Date{}).size(), ' ') : t;
}
std::string two_digits(int m) {
  // Out-of-range months are clamped, so 3 gives "03" and 120 gives "99".
  m = std::clamp(m, 0, 99);
  return std::string(1, char('0' + m / 10)) + char('0' + m % 10);
}
// A non-numeric MEMMM gives 0.
int processing_month() { return std::atoi(text_of(vars::get("MEMMM")).c_str()); }
// For example, ("WN", 3) gives "WN03".
std::string field_name(const char* side, int m) { return side + two_digits(m); }

table::Area& book() { return table::area(kpr_table::Book); }
table::Area& column_register() { return table::area(kpr_table::ColumnRegister); }

std::string header_code() { return text_of(column_register().get("KONTO")); }
// A code shorter than two characters is returned whole.
std::string column_of(std::string_view code) { return std::string(code.substr(0, std::min<size_t>(2, code.size()))); }

// The book part's scope for the header row of the view.
Value book_scope() {
  // In view T the book part is scoped by month alone.
  if (g_view.mode == "T") return Value(g_view.month);
  // With the register past its end, the scope is the single character 1. The book part then shows
  // only lines whose key starts with it.
  if (column_register().eof()) return Value(std::string(1, '\x01'));
  const std::string code = header_code();
  // The book's code field may be wider than the register's.
  if (g_view.mode == "M") return Value(padr(rtrim(code), long(text_of(book().get("KONTO")).size())) + g_view.month);
  if (g_view.mode == "K") return Value(column_of(code));
  return Value(code);
}

// The register's rows of a two-digit column: the sum of their debits from
// month 1 to the viewed month.
double column_debits(const std::string& column) {
  // The register's record and order are put back, so the header part does not move.
  table::Area& k = column_register();
  const uint32_t here = k.recno();
  const int order = k.order();
  k.set_order(1);
  double sum = 0;
  // Starts at the first row at or after the column and sums WN01 up to the viewed month for each
  // row of that column. With month 3 that is WN01 + WN02 + WN03 per row.
  for (k.seek(Value(column), true); !k.eof() && column_of(text_of(k.get("KONTO"))) == column; k.skip(1))
    for (int m = 1; m <= GETNMC(); ++m) sum += k.get(field_name("WN", m)).number();
  k.set_order(order);
  k.go_to(here);
  return sum;
}

// Blanks inside the definition's code are ignored, so "1 0" matches column "10". The first match
// wins, and the table's record is put back.
std::string definition_name(const std::string& column) {
  table::Area& d = table::area(kpr_table::ColumnDefinitions);
  if (!d.used()) return {};
  const uint32_t here = d.recno();
  std::string name;
  for (d.go_top(); !d.eof(); d.skip(1)) {
    std::string code;
    for (char ch : text_of(d.get("KONTO")))
      if (ch != ' ') code += ch;
    if (code == column) {
      name = text_of(d.get("NAZWA"));
      break;
    }
  }
  d.go_to(here);
  return name;
}

double balance_to_viewed_month() {
  table::Area& k = column_register();
  // The opening balance plus debits minus credits of months 1 to the viewed month, for the current
  // register row only.
  double b = k.get("BOWN").number() - k.get("BOMA").number();
  for (int m = 1; m <= GETNMC(); ++m) b += k.get(field_name("WN", m)).number() - k.get(field_name("MA", m)).number();
  return b;
}

// The amount ends at screen column 78. A 14-wide picture starts at 64.
int amount_column() { return 79 - memwar_length() - 1; }

// --- View T -------------------------------------------------------------------

void month_totals() {
  const int m = GETNMC();
  const double revenue = KPRPRZYCH(m), costs = KPRROZCH(m);
  // Income here subtracts the inventory figure of the viewed month from revenue minus costs plus
  // other turnovers.
  const double income = revenue - costs - KPRREMANENT(m) + KPRINNE(m);
  Console& c = console();
  c.write(20, 11, amount(revenue));
  c.write(20, 36, amount(costs));
  c.write(20, 61, amount(income));
}

void month_widths() {
  View& v = g_view;
  // With a 14-wide amount picture and a code length of 5, this gives a=15, c=8, v=20, f=35,
  // w=79-13-11-35=20 and n=56. The Nr PK column then starts at 56 and Data PK at 67.
  v.a = std::max(7, memwar_length()) + 1;
  v.c = std::max(7, memdlk()) + 1;
  v.v = 12 + std::max(7, v.c);
  v.f = v.v + v.a;
  v.w = 79 - 13 - 11 - v.f;
  v.n = v.f + v.w + 1;
}

void draw_month_view() {
  const View& v = g_view;
  ARCRAMKA(Value("PRZEGLĄDANIE KSIĘGI "_cp));
  Console& c = console();
  // Draws view T's fixed parts: the frame, the month, the column titles at the positions
  // month_widths set, and the totals row.
  c.box(3, 0, 23, 79, kFrameSingleFilled, public_attr("C_S"));
  c.write(4, 1, "Miesiąc: "_cp);
  c.write(4, 10, v.month);
  c.write(5, 0, std::string("│"_cp) + replicate("═"_cp, 78) + std::string("│"_cp));
  c.box(6, 0, 8, 79, kFrameSingle, public_attr("C_S"));
  c.write(7, 2, "Data op.");
  c.write(7, 13, "Kolumna");
  c.write(7, v.v, padl("Wartość"_cp, size_t(std::max(7, memwar_length()))));
  c.write(7, v.f, "Faktura");
  c.write(7, v.n, "Nr PK");
  c.write(7, v.n + 11, "Data PK");
  c.write(19, 0, std::string("├─"_cp) + replicate("─"_cp, 76) + std::string("─┤"_cp));
  c.write(20, 1, "Przychody:");
  c.write(20, 29, "Koszty:");
  c.write(20, 54, "Dochód:"_cp);
  c.write(21, 42, "Opis: ");
  c.write(21, 1, "Kontrahent: ");
  c.write(22, 1, "     Uwagi: ");
  month_totals();
}

void month_row(int row) {
  const View& v = g_view;
  table::Area& b = book();
  Console& c = console();
  c.write(row, 2, date_text(b.get("DATA_OP")));
  c.write(row, 13, cut(text_of(b.get("KONTO")), v.c));
  c.write(row, v.v, amount(b.get("WARTOSC").number()));
  c.write(row, v.f, cut(text_of(b.get("FAKTURA")), v.w));
  c.write(row, v.n, cut(text_of(b.get("NRDOW")), 10));
  c.write(row, v.n + 11, date_text(b.get("DATA_DOW")));
}

bool book_line_shown() {
  table::Area& b = book();
  // A deleted record, or a table position outside its records, is never shown as a line.
  if (!b.used() || b.eof() || b.bof() || b.deleted()) return false;
  // The key is MM in view T and KONTO+MM elsewhere. This mirrors book_scope, so view M's scope,
  // code plus month, matches only that month's lines of the code.
  const std::string key = g_view.mode == "T" ? text_of(b.get("MM")) : text_of(b.get("KONTO")) + text_of(b.get("MM"));
  const std::string scope(rtrim(text_of(book_scope())));
  // The scope is trimmed first, and an empty scope shows nothing.
  return !scope.empty() && key.starts_with(scope);
}

void month_footer() {
  const bool line = book_line_shown();
  table::Area& b = book();
  Console& c = console();
  // With no line shown, the footer fields are overwritten with blanks.
  c.write(21, 49, cut(line ? text_of(b.get("TRESC")) : "", 29));
  c.write(21, 14, cut(line ? text_of(b.get("NAZWA")) : "", 27));
  c.write(22, 14, cut(line ? text_of(b.get("UWAGI")) : "", 60));
}

// --- Views R, M and K -----------------------------------------------------------

int header_name_column() { return g_view.mode == "K" ? 10 : 2 + memdlk() + 5; }

void draw_header_view() {
  Console& c = console();
  c.box(3, 0, 5, 79, kFrameSingleFilled, public_attr("C_S"));
  c.box(5, 0, 23, 79, kFrameSingle, public_attr("C_S"));
  // Row 6 is the header part's, shown before this drawing: the rest below
  // it is cleared.
  c.clear(7, 1, 22, 78, public_attr("C_S"));
  c.write(5, 0, "├"_cp);
  c.write(5, 79, "┤"_cp);
  c.write(4, 2, "Kolumna");
  c.write(4, header_name_column(), "Nazwa");
  c.write(4, amount_column(), padl("Saldo", size_t(memwar_length())));
}

void draw_book_part() {
  ARCRAMKA(Value("PRZEGLĄDANIE KSIĘGI "_cp));
  draw_header_view();
  Console& c = console();
  // The description starts two characters after the amount, so a 14-wide picture puts it at 41.
  const int t = 25 + memwar_length() + 2;
  c.box(7, 1, 9, 78, kFrameSingle, public_attr("C_S"));
  c.write(8, 2, "Nr PK      Data Op.  ");
  c.write(8, 25, padl("Wartość"_cp, size_t(memwar_length())));
  c.write(8, t, "Opis zdarzenia gospodarczego");
  c.write(19, 0, std::string("├─"_cp) + replicate("─"_cp, 76) + std::string("─┤"_cp));
  c.write(20, 1, "Data PK: ");
  c.write(20, 25, "Miesiąc rachunkowy: "_cp);
  c.write(21, 52, "Dowód: "_cp);
  c.write(21, 1, "Kontrahent: ");
  c.write(22, 1, "     Uwagi: ");
  if (g_view.mode == "K") c.write(20, 48, "Analityka: ");
  if (g_view.mode == "M") c.write(20, 48, "Obroty mies.: ");
}

void header_row(int row) {
  table::Area& k = column_register();
  Console& c = console();
  const std::string code = header_code();
  // Past the register's end, the row is blanked.
  if (k.eof()) {
    c.write(row, 1, std::string(78, ' '));
    return;
  }
  // View K shows the two-digit column, its name from the column definitions and the debits summed
  // over all its rows.
  if (g_view.mode == "K") {
    const std::string column = column_of(code);
    c.write(row, 2, column);
    c.write(row, 10, cut(definition_name(column), amount_column() - 11));
    c.write(row, amount_column(), amount(column_debits(column)));
    return;
  }
  const std::string picture = PIS_PICT(Value(code));
  // A picture longer than 3 characters sets the code width at its length minus 3. Otherwise the
  // code length from MEMDLK is used.
  const int width = int(picture.size()) > 3 ? int(picture.size()) - 3 : memdlk();
  c.write(row, 2, padr(transform(Value(code), picture), size_t(width)));
  c.write(row, header_name_column(), cut(text_of(k.get("NAZWA")), amount_column() - header_name_column() - 1));
  c.write(row, amount_column(), amount(balance_to_viewed_month()));
}

void book_row(int row) {
  table::Area& b = book();
  Console& c = console();
  const int t = 25 + memwar_length() + 2;
  c.write(row, 3, cut(text_of(b.get("NRDOW")), 10));
  c.write(row, 14, date_text(b.get("DATA_OP")));
  c.write(row, 25, amount(b.get("WARTOSC").number()));
  c.write(row, t, cut(text_of(b.get("TRESC")), 78 - t));
}

void book_footer() {
  const bool line = book_line_shown();
  table::Area& b = book();
  Console& c = console();
  c.write(20, 14, date_text(line ? b.get("DATA_DOW") : Value()));
  c.write(20, 45, cut(line ? text_of(b.get("MM")) : "", 2));
  c.write(21, 59, cut(line ? text_of(b.get("FAKTURA")) : "", 19));
  c.write(21, 14, cut(line ? text_of(b.get("NAZWA")) : "", 37));
  c.write(22, 14, cut(line ? text_of(b.get("UWAGI")) : "", 60));
  if (g_view.mode == "K")
    c.write(20, 59, cut(line ? text_of(b.get("KONTO")) : "", 2 * (memdlk() - 2) + 2));
  if (g_view.mode == "M") {
    table::Area& k = column_register();
    // View M shows the header row's debit of the viewed month, or 0 past the register's end.
    c.write(20, 62, amount(k.eof() ? 0.0 : k.get(field_name("WN", GETNMC())).number()));
  }
}

void footer() {
  if (g_view.mode == "T")
    month_footer();
  else
    book_footer();
}

// --- Descriptors ------------------------------------------------------------------

Value book_descriptors() {
  Value list = Value::array();
  // The list order fixes the positions the enum below reads. The unnamed twelfth entry gets the
  // value 0.
  for (const char* name : {"FAKTURA", "DATA_K", "NR_UZYTK", "TRESC", "DZIENNIK", "LP", "DATA_OP", "DATA_DOW",
                           "WARTOSC", "NRDOW", "STR", "", "MM", "KONTO", "NAZWA", "UWAGI"}) {
    // Views R and M drop KONTO, which shifts NAZWA and UWAGI one place forward.
    if (std::string_view(name) == "KONTO" && g_view.mode != "K" && g_view.mode != "T") continue;
    Value f = form_field(name, 0);
    if (!*name) at_ref(f, kFfValue) = Value(0);
    list.arr().push_back(f);
  }
  return list;
}

Value header_descriptors() { return make_array({form_field("KONTO", 0), form_field("NAZWA", 0), form_field("", 0)}); }

// --- Navigation -------------------------------------------------------------------

void step_month(int by, bool& ok) {
  // ok goes back false in every case, including a successful step.
  ok = false;
  const int next = GETNMC() + by;
  // Months run from 1 to the processing month, and a step outside that range shows a message
  // without moving.
  if (next > processing_month()) {
    UWAGA("Koniec zakresu");
    return;
  }
  if (next < 1) {
    UWAGA("Początek zakresu"_cp);
    return;
  }
  g_view.month = two_digits(next);
  console().write(4, 10, g_view.month);
  // The book part goes to the first line of the new month's scope before the totals and footer are
  // redrawn.
  fr::positions_to_scope_start(true);
  month_totals();
  month_footer();
}

// The header row to the first row of the next or previous two-digit column.
void step_column(int by, bool& ok) {
  ok = false;
  table::Area& k = column_register();
  const uint32_t here = k.recno();
  const std::string column = column_of(header_code());
  // A group restriction on the header part becomes a code prefix. A blank restriction allows every
  // row.
  const Value restriction = fr::scope_value(fr::header().scope);
  const std::string prefix = fr::blank_text(restriction) ? std::string() : std::string(rtrim(text_of(restriction)));
  if (by > 0) {
    while (!k.eof() && column_of(header_code()) == column) k.skip(1);
  } else {
    while (!k.bof() && column_of(header_code()) == column) k.skip(-1);
    if (!k.bof()) {
      const std::string previous = column_of(header_code());
      while (!k.bof() && column_of(header_code()) == previous) k.skip(-1);
      k.skip(1);
      if (k.bof()) k.go_top();
    }
  }
  const bool ended = by > 0 ? k.eof() : k.bof();
  // Reaching either end of the table, or a column outside the restricted prefix, puts the original
  // row back with a message.
  if (ended || !header_code().starts_with(prefix)) {
    k.go_to(here);
    UWAGA(ended ? (by > 0 ? "Koniec zbioru" : "Poczatek zbioru") : "Koniec zakresu");
    return;
  }
  fr::load_values();
}

// A single-choice list box with an entry preselected; 0 on Esc.
int choose(std::string_view title, const Value& labels, int preselected) {
  // The selector starts on the preselected entry.
  Value selector(preselected);
  AlertArgs a;
  a.text = Value(std::string(title));
  a.choices = labels;
  a.selector = &selector;
  return MYALERT(a);
}

// The book part to its view's own scope for the header row, from its first
// line, with its footer.
void book_rescoped() {
  // The scope is a block, so it is evaluated again each time. The book part then follows the
  // current header row and viewed month.
  fr::with_part(0, [] { fr::active().scope = Value::block([](std::span<Value>) { return book_scope(); }); });
  fr::positions_to_scope_start(true);
  footer();
}

void find_header_row(std::span<Value> a) {
  bool picked = false;
  // Searches the register by upper-cased name in the header part.
  fr::with_part(1, [&] { picked = column_screens::find_row("KSO", "upper(KSO->nazwa)", "upper(KSO->nazwa)"); });
  if (picked) {
    fr::with_part(1, [] {
      fr::active().row = 0;
      fr::redisplay();
    });
    book_rescoped();
  }
  // When the caller passes a third argument, it receives whether a row was picked.
  if (a.size() > 2) a[2] = Value(picked);
}

// The month's lines searched by code or by document; the typed value is
// narrowed to the month shown so that the line found is one of the list.
void find_month_line(std::span<Value> a) {
  const int width = int(text_of(book().get("KONTO")).size());
  auto code = std::make_shared<Value>(std::string(size_t(memdlk()), ' '));
  auto document = std::make_shared<Value>(std::string(50, ' '));
  // A typed code is padded to the book's code width and the viewed month is appended. This matches
  // the konto+mm key and keeps the find inside the month, and blank input is passed unchanged.
  const Value month_code = Value::block([width](std::span<Value> v) -> Value {
    const std::string typed = v.empty() ? std::string() : text_of(v[0]);
    if (rtrim(typed).empty()) return Value(typed);
    return Value(padr(rtrim(typed), width) + GETMC());
  });
  const Value month_document = Value::block([](std::span<Value> v) -> Value {
    const std::string typed = v.empty() ? std::string() : text_of(v[0]);
    if (rtrim(typed).empty()) return Value(typed);
    // A typed document is prefixed by the viewed month, so "FV1" in month 03 searches "03FV1".
    return Value(GETMC() + typed);
  });
  auto definition = [](const char* expression, int order, const char* alternative, const Value& transform) {
    Value d = Value::array(size_t(kSearchSize));
    at_ref(d, kSearchExpression) = Value(expression);
    at_ref(d, kSearchOrder) = Value(order);
    at_ref(d, kSearchRangeStart) = Value(false);
    at_ref(d, kSearchWeight) = Value(1);
    at_ref(d, kSearchAlternative) = Value(alternative);
    at_ref(d, kSearchTransform) = make_array({Value(), transform});
    return d;
  };
  SearchArgs s;
  s.fields = make_array({ALERTGET(cell_block(code), "KONTO", "@!", {}, {}, Value("       Kolumna: "), {}, {}, {}, 0, 1),
                         ALERTGET(cell_block(document), "FAKTURA", "@!", {}, {}, Value("Dowód księgowy: "_cp), {}, {},
                                  {}, 1, 1)});
  s.definitions = make_array({definition("OBR->konto", 1, "OBR->konto+OBR->mm", month_code),
                              definition("OBR->Faktura", 2, "OBR->mm+OBR->Faktura", month_document)});
  s.order_choice =
      make_array({make_array({Value("Kolumna"), Value(std::string("Dowód ksiegowy"_cp))}), make_array({Value(1), Value(2)}), Value(1)});
  s.order_keys = make_array({Value("OBR->konto"), Value("OBR->Faktura")});
  s.columns = make_array({make_array({Value("Kolumna"), Value("OBR->konto"), Value("@!")}),
                          make_array({Value("Dowód księgowy"_cp), Value("OBR->Faktura"), Value("@!")})});
  const bool picked = SZUKAJ_OG(s);
  table::Area& b = book();
  const uint32_t found = b.recno();
  // The book goes back to its by-month order 3 on the record found, so the view resumes from
  // there.
  b.set_order(3);
  b.go_to(found);
  if (a.size() > 2) a[2] = Value(picked);
}

void choose_order(std::span<Value> a) {
  int current = 1;
  fr::with_part(0, [&] { current = table::current().order(); });
  const int choice = choose("Wybierz porządek wyświetlania:"_cp,
                            make_array({Value("Data dowodu"), Value("Data operacji")}), current > 1 ? 2 : 1);
  if (choice > 0) {
    // The first entry sets order 1 and the second sets order 6.
    fr::with_part(0, [&] { table::current().set_order(choice == 1 ? 1 : 6); });
    book_rescoped();
  }
  if (a.size() > 4) a[4] = Value(false);
}

void restrict_header(std::span<Value> a) {
  // View K offers the two-digit column of the book part as the start.
  const Value start = g_view.mode == "K" && !fr::header_active() ? book_scope() : Value("");
  bool ok = false;
  fr::with_part(1, [&] {
    Value g[] = {Value::block([start](std::span<Value>) { return start; }), fr::active().fields, Value(true),
                 Value("Podaj początek kolumny"_cp)};
    fr::action_group(g);
    // The group action reports acceptance through its third element. The book part is rescoped
    // only then.
    ok = g[2].logical();
  });
  if (ok) book_rescoped();
  if (a.size() > 3) a[3] = Value(false);
}

void change_viewed_month() {
  // The month is changed only from the book part. Afterwards the book part is rescoped, because
  // view M's scope includes the month.
  if (fr::header_active()) return;
  ZM_MC();
  book_rescoped();
}

void print_book() {
  // View T prints the annual statement without a report name. View M prints "OM", and views R and
  // K print "OR".
  const std::string report = g_view.mode == "T" ? "" : g_view.mode == "M" ? "OM" : "OR";
  const std::string hook = g_view.mode == "T" ? "DRUKROCZ1" : "DRUKOBR1";
  vars::set("ZBS", Value(report));
  // When the print function is missing, a message is queued and nothing is printed.
  if (!functions::exists(hook)) {
    announce_later("Wydrukuj");
    return;
  }
  std::vector<Value> args;
  if (!report.empty()) args.push_back(Value(report));
  functions::call(hook, args);
}

// --- The current month's line form -------------------------------------------------

// The book-part descriptors by their place in the list.
enum : size_t {
  kDocument = 1, kDate = 2, kUser = 3, kText = 4, kJournal = 5, kLine = 6, kOperationDate = 7,
  kDocumentDate = 8, kAmount = 9, kOrder = 10, kSide = 11, kMonth = 13, kCode = 14, kCustomer = 15, kRemarks = 16
};

Value descriptor(const Value& fields, size_t n) {
  // A position beyond the list, or a list that is not an array, gives an empty value.
  // set_descriptor ignores such positions.
  return fields.is_array() && n <= fields.arr().size() ? at(at(fields, n), kFfValue) : Value();
}
void set_descriptor(Value& fields, size_t n, const Value& v) {
  if (fields.is_array() && n <= fields.arr().size()) at_ref(at_ref(fields, n), kFfValue) = v;
}

void set_hooks() {
  const bool t = g_view.mode == "T";
  BLCHANGE(Value(form_event::Open), Value(), hook([](std::span<Value> a) {
             SETSTDPRINT(Value(true));
             // Selects the part's area, sets the order passed (1 when none is passed) and goes to
             // the top. The caller learns whether the table is open.
             const int id = a[0].is_number() ? to_int(a[0].number()) : 0;
             table::select(id);
             table::Area& area = table::current();
             if (area.used()) {
               area.set_order(a[1].is_number() ? to_int(a[1].number()) : 1);
               area.go_top();
             }
             if (a.size() > 2) a[2] = Value(area.used());
           }));
  BLCHANGE(Value(form_event::Assign), hook([](std::span<Value> a) {
             if (g_view.mode == "T") month_widths();
             // The book part gets the line descriptors and the header part gets the register's.
             if (a.size() > 1) a[1] = a[0].logical() ? book_descriptors() : header_descriptors();
             if (a.size() > 2) a[2] = Value(false);
           }));
  BLCHANGE(Value(form_event::Load), hook([t](std::span<Value>) {
             // Without edit mode or level-1 rights, items 4 to 6 are removed from the menu, and in
             // view T item 7 is removed as well. Otherwise items 2, 3 and 7 are removed.
             if (!g_view.edit || !level_allows(Value(1))) {
               for (int item : {4, 5, 6}) DELMENU(item);
               if (t) DELMENU(7);
             } else {
               for (int item : {2, 3, 7}) DELMENU(item);
             }
           }));
  BLCHANGE(Value(form_event::Draw), Value(), hook([t](std::span<Value> a) {
             if (t)
               draw_month_view();
             else if (a[0].logical())
               draw_book_part();
           }));
  BLCHANGE(Value(form_event::Display), hook([t](std::span<Value> a) {
             if (t && a[0].logical()) month_footer();
           }),
           hook([t](std::span<Value> a) {
             const int row = a[1].is_number() ? to_int(a[1].number()) : 0;
             // A book row outside the scope is blanked instead of showing a stray record.
             if (!book_line_shown() && a[0].logical())
               console().write(row, 1, std::string(78, ' '));
             else if (t)
               month_row(row);
             else if (a[0].logical())
               book_row(row);
             else
               header_row(row);
           }));
  BLCHANGE(Value(form_event::SupDisplay), hook([](std::span<Value> a) {
             if (a[0].logical()) footer();
           }));
  BLCHANGE(Value(form_event::Redisplay), Value(), Value(), hook([](std::span<Value> a) {
             if (!a.empty() && a[0].logical()) footer();
           }));
  BLCHANGE(Value(form_event::Close), Value(), hook([](std::span<Value>) {}));
  if (t) {
    BLCHANGE(Value(form_event::Next), hook([](std::span<Value> a) {
               bool ok = true;
               step_month(1, ok);
               if (a.size() > 2) a[2] = Value(ok);
             }));
    BLCHANGE(Value(form_event::Previous), hook([](std::span<Value> a) {
               bool ok = true;
               step_month(-1, ok);
               if (a.size() > 2) a[2] = Value(ok);
             }));
  }
  BLCHANGE(Value(form_event::Print), Value(), hook([](std::span<Value>) { print_book(); }));
  if (t) BLCHANGE(Value(form_event::Find), hook(find_month_line));
  if (!t) {
    BLCHANGE(Value(form_event::Find), hook(find_header_row));
    BLCHANGE(Value(form_event::Order), hook(choose_order));
    BLCHANGE(Value(form_event::Group), hook(restrict_header));
  }
  if (t)
    BLCHANGE(Value(form_event::Get), Value(), hook([](std::span<Value> a) {
               // The hook needs five arguments. The edited descriptor list is written back into
               // the fourth and the result into the fifth.
               if (a.size() < 5) return;
               Value list = a[3];
               a[4] = Value(PACZ0_GET(a[1].is_number() ? to_int(a[1].number()) : 0,
                                      a[2].is_number() ? to_int(a[2].number()) : 0, list));
               a[3] = list;
             }));
  if (g_view.mode == "K") {
    // Column stepping acts only in the header part. In the book part the hook returns without
    // answering.
    auto column_step = [](int by) {
      return hook([by](std::span<Value> a) {
        if (!fr::header_active()) return;
        bool ok = true;
        step_column(by, ok);
        if (a.size() > 2) a[2] = Value(ok);
      });
    };
    // Registered last, these replace view K's Next and Previous.
    BLCHANGE(Value(form_event::Next), column_step(1));
    BLCHANGE(Value(form_event::Previous), column_step(-1));
    BLCHANGE(Value(form_event::LineDown), column_step(1));
    BLCHANGE(Value(form_event::LineUp), column_step(-1));
  }
}

// A line of the processing month written after another workstation closed
// it would change a closed, numbered month: the line is not written, and
// the session and the view follow the other workstation.
bool month_closed_elsewhere() {
  if (!processing_month_moved()) return false;
  // The view month follows MEMMM before the alert is shown.
  g_view.month = cut(text_of(vars::get("MEMMM")), 2);
  ui_bridge::alert(parameters_changed_elsewhere_text());
  return true;
}

}  // namespace

// The first argument is not used, and mode 1 adds a line. The closed-month check runs both before
// the form and after it, since another workstation may close the month while the form is open.
bool PACZ0_GET(int, int mode, Value& fields) {
  const bool adding = mode == 1;
  if (month_closed_elsewhere()) return false;
  const int selected = table::current_area();
  const uint32_t record = table::current().recno();
  const bool customers_were_open = table::area_of("KL") > 0;
  // Area 33 is opened only when the customer table is not open yet. It is closed after the form
  // only in that case.
  if (!customers_were_open && !VANTOPEN(33)) {
    table::select(selected);
    return false;
  }
  table::select(selected);
  const Value month = vars::get("MEMMM");
  Date op_date = descriptor(fields, kOperationDate).date();
  // An empty date, or an added line without MEMPOWT set, starts from US_DATA of the processing
  // month.
  if ((adding && !vars::get("MEMPOWT").logical()) || op_date.empty()) op_date = US_DATA(month);
  const int dlk = memdlk();
  auto c_code = std::make_shared<Value>(Value(cut(text_of(descriptor(fields, kCode)), dlk)));
  auto c_amount = std::make_shared<Value>(Value::num(descriptor(fields, kAmount).number(), 2, 17));
  auto c_customer = std::make_shared<Value>(Value(cut(text_of(descriptor(fields, kCustomer)), 15)));
  auto c_date = std::make_shared<Value>(Value(op_date));
  auto c_document = std::make_shared<Value>(Value(padr(text_of(descriptor(fields, kDocument)), 25)));
  auto c_text = std::make_shared<Value>(Value(padr(text_of(descriptor(fields, kText)), 60)));
  auto c_remarks = std::make_shared<Value>(Value(padr(text_of(descriptor(fields, kRemarks)), 60)));

  std::vector<Value> form;
  auto field = [&](std::shared_ptr<Value> cell, const char* name, std::string picture, std::string_view label,
                   std::string_view topic, int row, int col, Value post) {
    return batch_screen::add_form_field(form, std::move(cell), name, std::move(picture), label, topic, row, col,
                                        std::move(post));
  };
  Value code = field(c_code, "r_konto", "@K " + std::string(size_t(dlk), '#'), "Kolumna: ", "FKP_KONTO", 0, 0,
                     check_block([](BGet& g) { return F_KONTO(g); }));
  picker(code, TABKONTO);
  field(c_amount, "r_wartosc", memwar(), "Wartość: "_cp, "FKP_WAR", 0, 46,
        check_block([](BGet& g) { return OK_WART(g.var_get()); }));
  batch_screen::add_line_details(form, {c_customer, c_date, c_document, c_text, c_remarks}, month, 0, "@K@!@S14");
  const bool ok = batch_screen::run_line_form(form, adding);
  if (!customers_were_open) VANTCLOSE(Value(33));
  table::select(selected);
  if (!ok || month_closed_elsewhere()) {
    // A cancelled or refused edit puts the original record back.
    if (!adding) table::current().go_to(record);
    return false;
  }
  // The code is padded to the book's code width so that keys compare whole.
  set_descriptor(fields, kCode, Value(padr(text_of(*c_code), long(text_of(book().get("KONTO")).size()))));
  set_descriptor(fields, kAmount, Value(c_amount->number()));
  set_descriptor(fields, kOperationDate, *c_date);
  set_descriptor(fields, kDocument, *c_document);
  set_descriptor(fields, kText, *c_text);
  set_descriptor(fields, kCustomer, Value(std::string(alltrim(text_of(*c_customer)))));
  set_descriptor(fields, kRemarks, *c_remarks);
  // Any saved line gets today's date and the user. An added line then overwrites DATA_K with the
  // operation date.
  set_descriptor(fields, kDate, Value(today()));
  set_descriptor(fields, kUser, Value(USER_STR()));
  if (adding) {
    set_descriptor(fields, kMonth, month);
    set_descriptor(fields, kDate, *c_date);
    set_descriptor(fields, kDocumentDate, *c_date);
    set_descriptor(fields, kOrder, Value("EDYCJA"));
    // An added line stores the user with zeros on the left, so "5" is stored as "05".
    set_descriptor(fields, kUser, Value(padl(alltrim(USER_STR()), 2, '0')));
  }
  return true;
}

std::string ZM_MC() {
  const Value months = MSCARRAY();
  Value labels = Value::array();
  // Each label joins the entry's first two items.
  for (const Value& m : months.arr()) labels.arr().push_back(Value(text_of(at(m, 1)) + " " + text_of(at(m, 2))));
  // The list position is taken as the month number, and the viewed month is preselected (at least
  // 1). Esc leaves the month unchanged.
  const int chosen = choose("Wybór miesiąca."_cp, labels, std::max(1, GETNMC()));
  if (chosen > 0) g_view.month = two_digits(chosen);
  return g_view.month;
}

std::string GETMC() { return g_view.month; }
// atoi of the two-digit month, so "03" gives 3.
int GETNMC() { return std::atoi(g_view.month.c_str()); }

void EWID_OBR(const std::string& mode, bool edit) {
  // Each start resets the view and takes the month from MEMMM.
  g_view = View{};
  g_view.mode = mode;
  g_view.edit = edit;
  g_view.month = cut(text_of(vars::get("MEMMM")), 2);
  PrivateScope names;
  names.declare("RECAL", Value(true));
  // When any table fails to open, every table is closed and no form is shown.
  if (!ARCHOPENALL({kpr_table::ColumnDefinitions, kpr_table::ColumnRegister}) ||
      !ARCHOPEN(kpr_table::Book, Value("OBR"))) {
    DBCLOSEANY();
    return;
  }
  table::select(kpr_table::ColumnRegister);
  column_register().set_order(1);
  column_register().go_top();
  // The print names start blank. through_output_menu declares its own while printing.
  names.declare("CZYM_DRUK", Value(""));
  names.declare("CZYM_PRZEG", Value(""));
  names.declare("ZBS", Value(""));
  names.declare("NT", Value(""));
  set_hooks();
  const bool t = mode == "T";
  Value topics = make_array({Value("EWO_SZUKAJ"), Value("EWO_NASTEP"), Value("EWO_POPRZED")});
  // The add, update and delete topics are given only to view T. Other views get blank entries in
  // those places.
  for (const char* topic : {"EWO_DOPISZ", "EWO_AKTUALIZUJ", "EWO_KASUJ"}) topics.arr().push_back(Value(t ? topic : ""));
  for (const char* topic : {"EWO_GRUPA", "EWO_WYDRUK", "EWO_KAS_RR", "EWO_ZAKONCZ"}) topics.arr().push_back(Value(topic));
  std::vector<Value> a(24);
  a[0] = Value(t ? 9 : 10), a[1] = Value(2), a[2] = Value(18), a[3] = Value(77);
  a[4] = Value(kpr_table::Book);
  a[5] = Value(t ? 3 : 1);
  a[6] = Value::block([](std::span<Value>) { return book_scope(); });
  a[7] = Value(true);
  a[8] = Value(1);
  a[9] = topics;
  a[10] = Value(true);
  if (!t) {
    a[11] = Value(6), a[12] = Value(1), a[13] = Value(6), a[14] = Value(78);
    a[15] = Value(kpr_table::ColumnRegister);
    a[16] = Value(1);
    a[18] = Value(true);
    a[19] = Value(1);
    a[20] = Value(true);
  }
  // View M gets a hot key that changes the viewed month, and it is removed once the form ends.
  if (mode == "M")
    HKEYADD(-27, Value::block([](std::span<Value>) -> Value {
              change_viewed_month();
              return {};
            }),
            Value("Zmiana miesiąca do przeglądania"_cp));
  NFORM(a);
  if (mode == "M") HKEYDEL(-27);
  DBCLOSEANY();
}

void register_book_view_functions() {
  functions::add("EWID_OBR", [](std::span<Value> a) -> Value {
    // The mode is trimmed and defaults to "T". Edit mode needs a logical true.
    EWID_OBR(a.empty() ? std::string("T") : std::string(rtrim(text_of(a[0]))), a.size() > 1 && a[1].is_logical() && a[1].logical());
    return {};
  });
  functions::add("PACZ0_GET", [](std::span<Value> a) -> Value {
    if (a.size() < 3) return Value(false);
    // With fewer than three arguments the result is false. The result also goes into the fourth
    // argument when one is given.
    const bool ok = PACZ0_GET(a[0].is_number() ? to_int(a[0].number()) : 0, a[1].is_number() ? to_int(a[1].number()) : 0, a[2]);
    if (a.size() > 3) a[3] = Value(ok);
    return Value(ok);
  });
  functions::add("ZM_MC", [](std::span<Value>) -> Value { return Value(ZM_MC()); });
  // GETMC and GETNMC can also be called from expressions.
  functions::add("GETMC", [](std::span<Value>) -> Value { return Value(GETMC()); }, Reach::Expressions);
  functions::add("GETNMC", [](std::span<Value>) -> Value { return Value(GETNMC()); }, Reach::Expressions);
}

}  // namespace kpr
