/*
 * Customer printouts and screen previews: the printed customer list, the short and full lists of
 * conversations (RO) and contacts (HI), the range dialogs asked before a print, and the total
 * lines of reports KL2 to KL4. print_or_preview keeps the state of the used areas, lets TYP_DRUK
 * choose the table, the report name and the range, then runs WYDRUKUJ or PRZEGLADAJ with NZ set to
 * that name. The W- and E- functions are registered by name for the printed pages and for the
 * screen rows respectively. Printed rows are laid out through OUTLINE column widths. A static
 * symbol of the last customer groups conversation rows under one customer block.
 */
#include "registers/customer_printouts.h"

#include <algorithm>
#include <memory>

#include "data/field_width.h"
#include "data/table_access.h"
#include "data/table_helpers.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "print/reports/line_report.h"
#include "print/reports/output_menu.h"
#include "registers/currency_rates.h"
#include "registers/customer_searches.h"
#include "registers/customers_table.h"
#include "registers/table_use.h"
#include "platform/console/console.h"
#include "ui/screen/alert.h"
#include "ui/screen/colors.h"
#include "ui/screen/screen.h"
#include "ui/forms/controls.h"
#include "ui/forms/field_checks.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/registers/search_dialog.h"
#include "ui/screen/text_wrap.h"

namespace kpr {

namespace {

using Args = std::span<Value>;


// An empty customer parameter gives the fallback picture, so every transform here always has a
// picture.
std::string parameter_or(const char* name, const char* fallback) {
  const std::string p = customer_parameter_text(name);
  return p.empty() ? std::string(fallback) : p;
}

// The name of a kind of customer from KLR; "" when KLR cannot be opened or
// lacks it.
std::string kind_name(const std::string& kind) {
  // A blank kind gives "" without opening KLR.
  if (alltrim(kind).empty()) return {};
  TableUse kinds(customer_table::CustomerKinds);
  if (!kinds.ok()) return {};
  table::Area& r = kinds.area();
  r.set_order(1);
  return r.seek(Value(kind), false) ? text_of(r.get("NAZWA")) : std::string();
}

// A value that is not a date prints as "", so an empty date column stays blank.
std::string date_text(const Value& v) { return v.is_date() ? dtoc(v.date()) : std::string(); }

// Only a logical true flag counts. For example, OSWODB true gives "TAK  Od dnia <from> Do dnia
// <to>", while a false, empty or non-logical flag gives "NIE".
std::string statement(table::Area& k, const char* flag, const char* from, const char* to) {
  const Value f = k.get(flag);
  if (!(f.is_logical() && f.logical())) return "NIE";
  return "TAK  Od dnia " + date_text(k.get(from)) + " Do dnia " + date_text(k.get(to));
}

}  // namespace

std::vector<std::string> customer_list_lines() {
  table::Area& k = table::area(customer_table::Customers);
  const std::string kind = text_of(k.get("KLRODZAJ"));
  // The width for the kind code, a blank and its name. With the fallback widths 1 and 10 this is 1
  // + 10 + 2 = 13.
  const int kind_width =
      field_width(k, "KLRODZAJ", 1) + field_width(table::area(customer_table::CustomerKinds), "NAZWA", 10) + 2;
  const Value pchron = k.get("PCHRON");
  // Eight lines per customer: symbol, branch, kind and account; name; address; phones; the two
  // statements; the sheltered-workplace flag; and the 82-dash separator that matches WNAGKL's page
  // width.
  return {
      text_of(k.get("KLIENT")) + " " + transform(k.get("BRANZA"), parameter_or("MKLPICBR", "@X")) + "  " +
          padr(kind + " " + kind_name(kind), size_t(kind_width)) + " " + text_of(k.get("NUMER_K")),
      joined_words({text_of(k.get("NAZWA1")), text_of(k.get("NAZWA2")), text_of(k.get("NAZWA3"))}),
      joined_words({text_of(k.get("ULICA")), transform(k.get("KOD_POCZ"), parameter_or("MKLKODP", "##-###")),
              text_of(k.get("MIASTO")), text_of(k.get("WOJEW"))}),
      text_of(k.get("TELEFON")) + " " + text_of(k.get("TELEX")) + " " + text_of(k.get("TFAX")),
      std::string("Oświadczenie odbiorcy  : "_cp) + statement(k, "OSWODB", "OSWDATA", "OSWDATADO"),
      "     Odliczenie PFRON  : " + statement(k, "PFRON", "PFRDATA", "PFRDATADO"),
      std::string("Zakład Pracy Chronionej: "_cp) + (pchron.is_logical() && pchron.logical() ? "TAK" : "NIE"),
      std::string(82, '-'),
  };
}

// Each heading is padded to the width of its column in customer_list_lines. With the fallbacks,
// "Symbol" takes 15 + 1 = 16 characters, and with the picture "@X" "Branża" takes 2 + 6 = 8.
void WNAGKL() {
  table::Area& k = table::area(customer_table::Customers);
  N_POCZ(Value(82), Value("KLIENCI"));
  print_report_line(padr("Symbol", size_t(field_width(k, "KLIENT", 15) + 1)) +
                    padr(std::string("Branża"_cp), parameter_or("MKLPICBR", "@X").size() + 6) + "Rodzaj i opis " +
                    "Nr konta ");
  print_report_line("Nazwa");
  print_report_line(std::string("Ulica, kod, miasto, województwo"_cp));
  print_report_line(padr("Telefon", size_t(field_width(k, "TELEFON", 40))) + ",E-mail              ,Fax");
  print_report_line(std::string(82, '-'));
}

void WLINKL() {
  const std::vector<std::string> lines = customer_list_lines();
  // SPR_STRONY is asked for room for all 8 lines at once; the lines are printed whatever it
  // returns.
  SPR_STRONY(Value(double(lines.size())));
  for (const std::string& l : lines) print_report_line(l);
}

// --- The short and full conversation and contact lists ------------------------------

namespace {

// The customer whose block was printed last; every page header clears it.
std::string& last_printed_customer() {
  static std::string symbol;
  return symbol;
}

// A column-width array in the form OUTLINE takes as its layout.
Value widths(std::initializer_list<int> w) {
  Value layout = Value::array();
  for (int n : w) layout.arr().push_back(Value(n));
  return layout;
}


// Uses the width of SYMB in the current area, or 3 when that width is not known.
int symbol_width() { return field_width(table::current(), "SYMB", 3); }

std::string conversation_title() {
  // The title depends on the area selected at the moment of the call: conversations give
  // "ROZMOWY", anything else "KONTAKTY".
  const bool talks = table::current_area() == customer_table::Conversations;
  return std::string(talks ? "ROZMOWY " : "KONTAKTY ") + std::string("KLIENTÓW"_cp);
}

void conversation_headings() {
  print_row({15, 60}, {"Klient", "Nazwa"});
  print_row({3, 75}, {"", "Adres"});
  print_row({3, 30, 20}, {"", "Nazwisko", "Telefon"});
  // These four rows head the three-row customer block and the entry row that WLINSKROT prints.
  print_row({1, 8, 65, symbol_width()}, {"", "Data", std::string("Treść skrócona"_cp), "Smb"});
  // Clearing the symbol makes the first entry on every new page print its customer block again.
  last_printed_customer().clear();
}

}  // namespace

void print_row(std::initializer_list<int> layout, std::initializer_list<std::string> values) {
  Value v = Value::array();
  for (const std::string& t : values) v.arr().push_back(Value(t));
  print_report_line(text_of(NEWOUTLINE(widths(layout), v)));
}

// OUTLINE is called twice. First the layout, with true, sets the columns; then the values are
// formatted into one line, which is returned.
Value NEWOUTLINE(const Value& layout, const Value& values) {
  Value copy = layout.is_array() ? Value::array(layout.arr()) : layout;
  OUTLINE(copy, Value(true));
  return OUTLINE(values);
}

void WGLOSKROT() { N_POCZ(Value(80), Value(conversation_title()), Value(std::string("SKRÓT TREŚCI"_cp))); }
void WGLOOPIS() { N_POCZ(Value(80), Value(conversation_title()), Value(std::string("PEŁNA TREŚĆ"_cp))); }

void WNAGSKROT() { conversation_headings(); }

void WNAGOPIS() {
  conversation_headings();
  // Indented by 5, like the wrapped text lines of WLINOPIS.
  print_report_line(std::string(5, ' ') + std::string("TREŚĆ"_cp));
}

void WLINSKROT() {
  table::Area& row = table::current();
  const std::string symbol = text_of(row.get("KLIENT"));
  if (symbol != last_printed_customer()) {
    // The block and its first row stay on one page; a new page prints the
    // block anyway, below its headings.
    if (!SPR_STRONY(Value(4))) return;
    // The symbol is remembered only once room is granted. When SPR_STRONY refuses, neither the
    // block nor the entry row is printed.
    last_printed_customer() = symbol;
    table::Area& k = table::area(customer_table::Customers);
    bool found = false;
    uint32_t here = 0;
    int order = 0;
    // When the customers area is not in use, found stays false and the block prints "?" in every
    // column.
    if (k.used()) {
      here = k.recno(), order = k.order();
      k.set_order(1);
      found = k.seek(Value(symbol), false);
    }
    print_report_line(std::string(80, '-'));
    if (found) {
      print_row({15, 60}, {text_of(k.get("KLIENT")), joined_words({text_of(k.get("NAZWA1")), text_of(k.get("NAZWA2")),
                                                             text_of(k.get("NAZWA3"))})});
      print_row({3, 75}, {"", transform(k.get("KOD_POCZ"), parameter_or("MKLKODP", "##-###")) + " " +
                                  std::string(alltrim(text_of(k.get("MIASTO")))) + " " +
                                  std::string(ltrim(text_of(k.get("ULICA"))))});
      print_row({3, 30, 20}, {"", text_of(k.get("NAZWISKO")), text_of(k.get("TELEFON"))});
    } else {
      print_row({15, 60}, {"?", "?"});
      print_row({3, 75}, {"", "?"});
      print_row({3, 30, 20}, {"", "?", "?"});
    }
    // Order and record are put back so the caller's position in the customers table is as it was.
    if (k.used()) k.set_order(order), k.go_to(here);
  }
  print_row({1, 8, 65, symbol_width()},
            {"", date_text(row.get("DATA")), text_of(row.get("SKROT")), text_of(row.get("SYMB"))});
}

void WLINOPIS() {
  WLINSKROT();
  // The full text is wrapped at 75 characters under the short row. Each line asks SPR_STRONY
  // first, and the rest is dropped once it refuses.
  for (const std::string& l : wrap_lines(text_of(table::current().get("TRESC")), 75)) {
    if (!SPR_STRONY(Value(0))) return;
    print_report_line(std::string(5, ' ') + l);
  }
}

PrintKind TYP_DRUK() {
  struct Choice {
    std::string_view label;
    int table;
    const char* report;
  };
  static const Choice choices[] = {{"Klienci", customer_table::Customers, "KL"},
                                   {"Rozmowy-skrót"_cp, customer_table::Conversations, "SKROT"},
                                   {"Rozmowy-opis", customer_table::Conversations, "OPIS"},
                                   {"Kontakty-skrót"_cp, customer_table::ContactHistory, "SKROT"},
                                   {"Kontakty-opis", customer_table::ContactHistory, "OPIS"}};
  Value labels = Value::array();
  for (const Choice& c : choices) labels.arr().push_back(Value(std::string(c.label)));
  Value selector(1);
  AlertArgs a;
  a.text = Value("Wybierz typ wydruku:");
  a.choices = labels;
  a.selector = &selector;
  const int n = MYALERT(a);
  // Escape or any answer outside the five choices returns an empty PrintKind, which the registered
  // TYP_DRUK tells apart by its table being 0.
  if (n < 1 || n > 5) return {};
  const Choice& c = choices[n - 1];
  // The chosen table is selected before its range dialog runs and again after it, so the caller
  // finds that table current.
  table::select(c.table);
  PrintKind kind{c.table, c.report};
  // Customers use their own range dialog; conversations and contacts share conversation_range with
  // their own table.
  kind.confirmed = c.table == customer_table::Customers       ? CZ_ZAKR_KL()
                   : c.table == customer_table::Conversations ? CZ_ZAKR_RO()
                                                              : CZ_ZAKR_HI();
  table::select(c.table);
  return kind;
}

// --- The totals of the reports "KL2", "KL3" and "KL4" ---------------------------------------

std::string total_line(const Value& sums, bool with_difference) {
  // A non-empty MEMWARW gives the amount picture; otherwise "9,999,999,999.99" is used.
  const Value w = vars::get("MEMWARW");
  const std::string picture = w.is_text() && !alltrim(w.text()).empty() ? std::string(alltrim(w.text()))
                                                                         : std::string("9,999,999,999.99");
  // Elements 1 and 2 of the sums (1-based) are the two amounts, and anything that is not a number
  // counts as 0. For example, 100 and 40 print 100.00 and 40.00, followed by 60.00 when the
  // difference is asked for.
  auto amount = [&](size_t i) { return at(sums, i).is_number() ? at(sums, i).number() : 0.0; };
  std::string line = "RAZEM " + std::string(alltrim(NAZWAWALUTY(WALWYDRUKU()))) + " " +
                     transform(Value(amount(1)), picture) + " " + transform(Value(amount(2)), picture);
  if (with_difference) line += " " + transform(Value(amount(1) - amount(2)), picture);
  return line;
}

// --- The previews -------------------------------------------------------------------------

namespace {

// The preview's heading row, two rows below the command line.
constexpr int kPreviewHeadingRow = 4;

// A preview opens with the list at the run's first row, one screen line a
// record, whatever an earlier heading of the run set.
void reset_preview_offsets() {
  // Only variables that already exist are set; none is created here.
  for (const auto& [name, value] : {std::pair{"AILL", 1}, {"AILR", 18}, {"APOCZ", 5}, {"DL", 22}})
    if (vars::exists(name)) vars::set(name, Value(value));
}

}  // namespace

void preview_headings(const char* title, std::initializer_list<int> layout, std::initializer_list<std::string> titles) {
  reset_preview_offsets();
  RAMA(Value(title));
  // The column layout set here is the one preview_row uses, since it passes OUTLINE values only.
  OUTLINE(widths(layout), Value(true));
  Value v = Value::array();
  for (const std::string& t : titles) v.arr().push_back(Value(t));
  // The heading row is cut or padded to 77 characters and drawn in the C_S colour.
  console().write(kPreviewHeadingRow, 1, padr(text_of(OUTLINE(v)), 77), public_attr("C_S"));
}

void preview_row(int row, std::initializer_list<std::string> values) {
  Value v = Value::array();
  for (const std::string& t : values) v.arr().push_back(Value(t));
  // The row is cut and padded to exactly 77 characters, so a shorter row fully covers a longer one
  // drawn there before.
  console().write(row, 1, padr(left(text_of(OUTLINE(v)), 77), 77));
}


void ENAGKL() { preview_headings("KLIENCI", {15, 60}, {"Symbol", "Adres"}); }

void ELINKL(int row) {
  table::Area& k = table::current();
  preview_row(row, {text_of(k.get("KLIENT")), transform(k.get("KOD_POCZ"), parameter_or("MKLKODP", "##-###")) + " " +
                                                   std::string(alltrim(text_of(k.get("MIASTO")))) + " " +
                                                   std::string(alltrim(text_of(k.get("ULICA"))))});
}

void ENAGSKROT() {
  preview_headings(conversation_title().c_str(), {15, 8, 49, symbol_width()},
                   {"Klient", "Data", std::string("Treść"_cp), "Smb"});
}

void ENAGOPIS() {
  preview_headings(conversation_title().c_str(), {15, 8, 49, symbol_width()}, {"Klient", "Data", "Opis", "Smb"});
}

void ELINSKROT(int row) {
  table::Area& t = table::current();
  preview_row(row, {text_of(t.get("KLIENT")), date_text(t.get("DATA")), text_of(t.get("SKROT")), text_of(t.get("SYMB"))});
}

void ELINOPIS(int row) {
  table::Area& t = table::current();
  // The description column shows only the first line of TRESC wrapped at 80 characters, or nothing
  // when TRESC is empty.
  const std::vector<std::string> text = wrap_lines(text_of(t.get("TRESC")), 80, 1);
  preview_row(row, {text_of(t.get("KLIENT")), date_text(t.get("DATA")), text.empty() ? std::string() : text.front(),
                    text_of(t.get("SYMB"))});
}

// --- The ranges and the print ----------------------------------------------------------

namespace {

// A value of blanks as wide as the field, used both as the empty start of a range field and to
// give it its width.
Value blank_field(int table_id, const char* name, int fallback) {
  return Value(std::string(size_t(field_width(table::area(table_id), name, fallback)), ' '));
}

// The kind of customer of the range: a code whose value hook lists the
// kinds by name; the kind's name, or "bez ogr." while no kind limits the
// range, stands two columns to its right.
Value kind_range_field(int row, int col) {
  using customer_table::CustomerKinds;
  // The code starts blank at the width of KLRODZAJ, which means no kind limits the range.
  auto code = std::make_shared<Value>(blank_field(customer_table::Customers, "KLRODZAJ", 1));
  const size_t name_width = size_t(field_width(table::area(CustomerKinds), "NAZWA", 10));
  auto show_name = [name_width](BGet& g) {
    const std::string code = text_of(g.var_get());
    const std::string name = alltrim(code).empty() ? std::string("bez ogr.") : kind_name(code);
    console().write(g.row, g.col + g.display_width() + 2, padr(name, name_width));
  };
  // After an edit the post block only redraws the name; it always returns true, so no code is
  // rejected.
  Value post = Value::block([show_name](Args a) -> Value {
    if (BGet* g = as_get(arg(a, 1))) show_name(*g);
    return Value(true);
  });
  Value field = ALERTGET(cell_block(code), "KLRODZAJ", "@!", {}, post, Value("Rodzaj klienta "),
                         Value("  " + padr(std::string("bez ogr."), name_width)), {}, {}, row, col);
  // The field's value callback undoes the edit when its second argument is true. Otherwise, while
  // KLR is in use, it runs the pick-list over KLR by name and writes the chosen KLRODZAJ into the
  // field. The name is redrawn in both cases.
  as_get(field)->cargo_item(kCargoValueCb) = Value::block([show_name](Args a) -> Value {
    BGet* g = a.empty() ? nullptr : as_get(a[0]);
    if (!g) return {};
    if (a.size() > 1 && a[1].logical()) {
      g->undo();
    } else if (table::area(CustomerKinds).used()) {
      table::AreaScope scope(CustomerKinds);
      Value self = a[0];
      FieldAccess access = field_access(self);
      LookupArgs list;
      list.display = field_of_current("NAZWA");
      list.heading = Value("Nazwa");
      list.order = Value(1);
      MYDBDEFAULT(access, field_of_current("KLRODZAJ"), list);
    }
    show_name(*g);
    return {};
  });
  return field;
}

}  // namespace

bool CZ_ZAKR_KL() {
  using customer_table::Customers;
  // KLR is held open for the whole dialog, so the kind field's pick-list finds it in use.
  TableUse kinds(customer_table::CustomerKinds);
  auto cell = [](Value v) { return cell_block(std::make_shared<Value>(std::move(v))); };
  // The four radio buttons share this choice, which starts at 1, "Wszyscy klienci". They stand on
  // rows 4 to 7, and the kind field follows on row 8.
  auto chosen = std::make_shared<int>(1);
  auto radio = [&](int n, std::string_view label) { return kind_radio(chosen, n, n + 3, 1, std::string(label)); };
  SearchArgs s;
  s.fields = make_array({
      ALERTGET(cell(blank_field(Customers, "KLIENT", 15)), "KLIENT", "@!", {}, {}, Value("Klient        :"), {}, {}, {},
               0, 1),
      ALERTGET(cell(blank_field(Customers, "MIASTO", 30)), "MIASTO", "@!", {}, {}, Value("Miasto        :"), {}, {}, {},
               1, 1),
      ALERTGET(cell(blank_field(Customers, "NIP", 13)), "NIP", {}, {}, {}, Value("NIP           :"), {}, {}, {}, 2, 1),
      ALERTGET(cell(blank_field(Customers, "NUMER_K", 10)), "NUMER_K", "@9", {}, {}, Value("Konto księgowe:"_cp), {},
               {}, {}, 3, 1),
      radio(1, "Wszyscy klienci     "), radio(2, "Tylko dostawcy      "), radio(3, "Tylko odbiorcy      "),
      radio(4, "Dostawcy i odbiorcy "),
      kind_range_field(8, 1),
  });
  s.definitions = customer_range_rows();
  customer_range_orderings(s);
  // Each result column is a heading, an expression over the kl alias and a picture.
  auto column = [](const char* heading, const char* expression, const char* picture) {
    return make_array({Value(heading), Value(expression), Value(picture)});
  };
  s.columns = make_array({column("Klient", "kl->klient", "@!"), column("Miasto", "kl->miasto", "@!"),
                          column("NIP", "kl->nip", "@!"), column("Nazwa", "kl->nazwa1", "@!"),
                          column("Konto", "kl->numer_k", "@9")});
  s.mode = Value(true);
  s.area = Value(Customers);
  return SZUKAJ_OG(s);
}

namespace {

// The conversation (RO) or contact (HI) range: from and to a customer.
bool conversation_range(int table_id) {
  // The RO or HI alias gives the customer expression that both range rows, the order key and the
  // one column use.
  const std::string expression = std::string(table_id == customer_table::Conversations ? "RO" : "HI") + "->klient";
  auto cell = [](Value v) { return cell_block(std::make_shared<Value>(std::move(v))); };
  SearchArgs s;
  // OD and DO share one row, at columns 1 and 30, and each is as wide as the table's KLIENT.
  s.fields = make_array({ALERTGET(cell(blank_field(table_id, "KLIENT", 15)), "OD", "@!", {}, {}, Value("Od klienta :"),
                                  {}, {}, {}, 0, 1),
                         ALERTGET(cell(blank_field(table_id, "KLIENT", 15)), "DO", "@!", {}, {}, Value("Do klienta :"),
                                  {}, {}, {}, 0, 30)});
  s.definitions = make_array({make_array({Value(expression), Value(1), Value(true), Value(0.5)}),
                              make_array({Value(expression), Value(1), Value(false), Value(0.5)})});
  s.order_choice = make_array({make_array({Value("Klient")}), make_array({Value(1)}), Value(1)});
  s.order_keys = make_array({Value(expression)});
  s.columns = make_array({make_array({Value("Klient"), Value(expression), Value("@!")})});
  s.mode = Value(true);
  s.area = Value(table_id);
  return SZUKAJ_OG(s);
}

}  // namespace

bool CZ_ZAKR_RO() { return conversation_range(customer_table::Conversations); }
bool CZ_ZAKR_HI() { return conversation_range(customer_table::ContactHistory); }

namespace {

void print_or_preview(bool preview) {
  using namespace customer_table;
  const int selected = table::current_area();
  struct Kept {
    int id;
    Value snapshot;
  };
  std::vector<Kept> kept;
  // A snapshot is kept of each of the three areas that is open, so the print can move their
  // records and orders freely.
  for (int id : {Customers, ContactHistory, Conversations}) {
    if (!table::area(id).used()) continue;
    table::select(id);
    kept.push_back({id, SAREA()});
  }
  const PrintKind k = TYP_DRUK();
  if (k.confirmed) {
    // NZ, the chosen report name, stays declared only for the duration of the print or preview.
    PrivateScope names;
    names.declare("NZ", Value(k.report_name));
    table::select(k.table);
    if (preview) PRZEGLADAJ();
    else WYDRUKUJ();
  }
  // Opened again, the tables have their own indexes and no longer the one
  // the range was printed in.
  for (const Kept& t : kept) VANTOPEN(t.id);
  // A snapshot is applied only to an area that is in use again after reopening.
  for (const Kept& t : kept)
    if (table::area(t.id).used()) RAREA(t.snapshot);
  // The area that was current on entry is selected again, whatever the report left current.
  table::select(selected);
}

}  // namespace

void STD_DRUKKL() { print_or_preview(false); }
void STD_PRZEGKL() { print_or_preview(true); }

void register_customer_printout_functions() {
  // The sums array is the report state, the callbacks' last argument.
  for (const char* name : {"KL2", "KL3", "KL4"}) {
    // KL2 and KL3 print the difference of the two sums; KL4 prints the two sums only.
    const bool difference = std::string_view(name) != "KL4";
    functions::add(std::string("WKON") + name, [difference](Args a) -> Value {
      print_report_line(total_line(a.empty() ? Value() : a.back(), difference));
      return {};
    });
  }
  functions::add("STD_PRZEGKL", [](Args) -> Value {
    STD_PRZEGKL();
    return {};
  });
  // The first argument is the screen row, turned into an int for the E-line functions.
  auto row_callback = [](void (*f)(int)) {
    return [f](Args a) -> Value {
      f(to_int(arg(a, 1).number()));
      return {};
    };
  };
  functions::add("ENAGKL", [](Args) -> Value {
    ENAGKL();
    return {};
  });
  functions::add("ENAGSKROT", [](Args) -> Value {
    ENAGSKROT();
    return {};
  });
  functions::add("ENAGOPIS", [](Args) -> Value {
    ENAGOPIS();
    return {};
  });
  functions::add("ELINKL", row_callback(ELINKL));
  functions::add("ELINSKROT", row_callback(ELINSKROT));
  functions::add("ELINOPIS", row_callback(ELINOPIS));
  functions::add("STD_DRUKKL", [](Args) -> Value {
    STD_DRUKKL();
    return {};
  });
  functions::add("CZ_ZAKR_KL", [](Args) -> Value { return Value(CZ_ZAKR_KL()); });
  functions::add("CZ_ZAKR_RO", [](Args) -> Value { return Value(CZ_ZAKR_RO()); });
  functions::add("CZ_ZAKR_HI", [](Args) -> Value { return Value(CZ_ZAKR_HI()); });
  // WGLOKL and WKONKL are registered as callbacks that print nothing.
  functions::add("WGLOKL", [](Args) -> Value { return {}; });
  functions::add("WKONKL", [](Args) -> Value { return {}; });
  functions::add("WNAGKL", [](Args) -> Value {
    WNAGKL();
    return {};
  });
  functions::add("WLINKL", [](Args) -> Value {
    WLINKL();
    return {};
  });
  auto plain = [](void (*f)()) {
    return [f](Args) -> Value {
      f();
      return {};
    };
  };
  functions::add("WGLOSKROT", plain(WGLOSKROT));
  functions::add("WNAGSKROT", plain(WNAGSKROT));
  functions::add("WLINSKROT", plain(WLINSKROT));
  functions::add("WGLOOPIS", plain(WGLOOPIS));
  functions::add("WNAGOPIS", plain(WNAGOPIS));
  functions::add("WLINOPIS", plain(WLINOPIS));
  functions::add("NEWOUTLINE", [](Args a) -> Value { return NEWOUTLINE(arg(a, 1), arg(a, 2)); });
  functions::add("TYP_DRUK", [](Args a) -> Value {
    const PrintKind k = TYP_DRUK();
    // The report name is written back into the first argument only when a table was chosen; the
    // result is whether the range was confirmed.
    if (k.table != 0 && !a.empty()) a[0] = Value(k.report_name);
    return Value(k.confirmed);
  });
}

}  // namespace kpr
