// The line editor of an algorithm: the list register over the algorithm's
// line file in a one-record window under a card of the current line, with
// the form of a line, its checks (unique number, date placeholders, a
// group) and the renumbering when the editor closes.
#include <memory>

#include "data/table_access.h"
#include "framework/data_sets/locking.h"
#include "generator/generator.h"
#include "ledger/batches/batch_editor_screen.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/forms.h"
#include "ui/forms/controls.h"
#include "ui/registers/list_register.h"
#include "ui/screen/colors.h"
#include "ui/screen/menu.h"
#include "ui/screen/screen.h"

namespace kpr {

namespace {

using Args = std::span<Value>;
using batch_screen::check_block;
using batch_screen::on_tab;

// The expression fields of the card in their rows (12 to 21): the field,
// its label and whether it holds a date.
struct ExpressionRow {
  const char* field;
  std::string_view label;
  bool date;
};
// The order here gives the card's rows: A2 on row 12 through A12 on row 21. A10 and A9 are the two
// date fields, so they get the placeholder list and the date check.
const ExpressionRow kExpressions[] = {
    {"A2", "Nr PK: ", false},       {"A3", "Dowód księg.: "_cp, false}, {"A4", "Kolumna: ", false},
    {"A5", "Wartość: "_cp, false},  {"A10", "Data PK: ", true},         {"A9", "Data operacji: ", true},
    {"A6", "Opis zdarz.: ", false}, {"A7", "Klient: ", false},          {"A8", "Uwagi: ", false},
    {"A12", "Nazwa: ", false},
};
constexpr int kFirstExpressionRow = 12;

// Indexed by the placeholder list's choice minus one, so the list's labels must keep this order.
const char* const kPlaceholders[] = {"#DATA_AKT", "#DATA_OST", "#DATA="};

// For example "A10" gives "R_A10".
std::string var_name(const char* field) { return std::string("R_") + field; }

std::string text_field(table::Area& a, std::string_view name) { return std::string(rtrim(text_of(a.get(name)))); }

// ZERO may be a logical or a text field; as text, only a first character of T or t counts as true,
// so an empty text is false.
bool zero_allowed(const Value& v) {
  if (v.is_logical()) return v.logical();
  return v.is_text() && !v.text().empty() && (v.text()[0] == 'T' || v.text()[0] == 't');
}

// LP is stored as text; a text that is not a number gives 0.
long stored_number(table::Area& a) { return std::atol(std::string(alltrim(text_of(a.get("LP")))).c_str()); }

// The number proposed for a new line: the next multiple of 10 after the
// last one, 10 for an empty file.
long next_number() {
  // Every record is scanned and the record pointer is put back afterwards. For example, with a
  // highest number of 37 the result is 40, with 40 it is 50, and with no lines it is 10.
  table::Area& a = table::area(gen_table::Lines);
  const uint32_t here = a.recno();
  long last = 0;
  for (a.go_top(); !a.eof(); a.skip()) last = std::max(last, stored_number(a));
  a.go_to(here);
  return (last / 10 + 1) * 10;
}

// With blank set, the variables are those of a new line. The texts are padded to 255 characters so
// the narrower @S fields can scroll over their whole length; the group is padded to a single
// character.
void set_line_variables(bool blank) {
  table::Area& a = table::area(gen_table::Lines);
  vars::set("R_LP", Value(blank ? next_number() : stored_number(a)));
  vars::set("R_GRPOZ", Value(blank ? std::string(" ") : padr(alltrim(text_of(a.get("GR"))), 1)));
  vars::set("R_WAR1", Value(padr(blank ? std::string() : text_field(a, "WAR1"), 255)));
  vars::set("R_WAR2", Value(padr(blank ? std::string() : text_field(a, "WAR2"), 255)));
  // Every line stores the same A1 expression: write_line writes this text back as well.
  vars::set("R_A1", Value(std::string("'W'")));
  for (const auto& e : kExpressions)
    vars::set(var_name(e.field), Value(padr(blank ? std::string() : text_field(a, e.field), 255)));
  vars::set("R_ZERO", Value(blank ? false : zero_allowed(a.get("ZERO"))));
}

std::string var_text(const std::string& name, long width) {
  return padr(text_of(vars::get(name)), width).substr(0, size_t(width));
}

void draw_values(bool highlighted) {
  Console& c = console();
  // The highlighted colours show the card while it is being edited.
  const Attr a = highlighted ? enhanced_attr(KOLORS()) : standard_attr(KOLORS());
  Value lp = vars::get("R_LP");
  // A non-numeric LP is shown as 0, four characters wide.
  c.write(4, 20, str(lp.is_number() ? lp.number() : 0, 4, 0), a);
  c.write(4, 49, var_text("R_GRPOZ", 1), a);
  c.write(5, 5, vars::get("R_ZERO").logical() ? "[X]" : "[ ]", a);
  c.write(7, 1, var_text("R_WAR1", 78), a);
  c.write(9, 1, var_text("R_WAR2", 78), a);
  int row = kFirstExpressionRow;
  // Each expression is clipped to the 63 columns the card shows from column 16.
  for (const auto& e : kExpressions) c.write(row++, 16, var_text(var_name(e.field), 63), a);
}

std::string algorithm_title() { return std::string("OBSŁUGA ALGORYTMU "_cp) + algorithm_name(text_var("AZB")); }

void draw_labels() {
  Console& c = console();
  RAMA(Value(algorithm_title()));
  // Rows 4 to 21 are cleared before the labels are drawn, so nothing from an earlier screen is
  // left between them.
  c.clear(4, 1, 21, c.max_col() - 1);
  c.write(4, 5, "Numer rekordu :");
  c.write(4, 42, "Poziom:");
  c.write(5, 9, "Dopuszczalne dekrety z zerową wartością"_cp);
  c.write(6, 1, "Warunek 1:");
  c.write(8, 1, "Warunek 2:");
  c.write(11, 0,
          std::string("├"_cp) + replicate("─"_cp, 25) + std::string(" ALGORYTMY WYPEŁNIANIA PÓL "_cp) + replicate("─"_cp, 26) + std::string("┤"_cp));
  int row = kFirstExpressionRow;
  for (const auto& e : kExpressions) c.write(row++, 1, padl(e.label, 15));
}

// "wyswietl": the current line as the card.
Value show_line(Args a) {
  Console& c = console();
  table::Area& t = table::current();
  const bool highlighted = arg(a, 3).is_logical() && arg(a, 3).logical();
  if (t.eof() || t.bof()) {
    c.write(4, 65, t.eof() ? "Koniec zbioru" : "Początek     "_cp);
    ring_bell();
    return {};
  }
  // The blank text clears a "Skasowany" mark left by the previous record.
  c.write(4, 65, t.deleted() ? "Skasowany    " : "             ");
  set_line_variables(false);
  draw_values(highlighted);
  return {};
}

Value write_line(Args) {
  table::Area& t = table::current();
  Value lp = vars::get("R_LP");
  const long n = lp.is_number() ? long(lp.number()) : 0;
  // A number of 0 or less is stored as an empty LP; a positive one goes through line_number_text,
  // the same form that OK_NRP and search_line seek by.
  t.put("LP", Value(n > 0 ? line_number_text(n) : std::string()));
  t.put("GR", Value(std::string(alltrim(text_of(vars::get("R_GRPOZ"))))));
  t.put("WAR1", Value(std::string(rtrim(text_of(vars::get("R_WAR1"))))));
  t.put("WAR2", Value(std::string(rtrim(text_of(vars::get("R_WAR2"))))));
  t.put("A1", Value(std::string("'W'")));
  for (const auto& e : kExpressions) t.put(e.field, Value(std::string(rtrim(text_of(vars::get(var_name(e.field)))))));
  // ZERO is written only when the table has that field. It is stored as a logical or as "T"/"F"
  // depending on the field's type, the two forms that zero_allowed reads.
  if (t.field_pos("ZERO") > 0) {
    const bool zero = vars::get("R_ZERO").logical();
    const int pos = t.field_pos("ZERO");
    // field_pos is 1-based, while structure() is indexed from 0.
    t.put(pos, t.structure()[size_t(pos - 1)].type == 'L' ? Value(zero) : Value(std::string(zero ? "T" : "F")));
  }
  return {};
}

Value load_line(Args a) {
  // Mode "D" (appending) loads the blank variables, including the proposed next number; any other
  // mode loads the current record.
  set_line_variables(arg(a, 1).is_text() && arg(a, 1).text() == "D");
  return {};
}

void choose_placeholder(BGet& g) {
  const Value labels = make_array({Value("#DATA_AKT data generowania PK"),
                                   Value(std::string("#DATA_OST ostatni dzień miesiąca księgowego"_cp)),
                                   Value("#DATA=    data wprowadzona podczas generowania PK")});
  // The list goes with the choice: the fields beneath show again.
  Console& c = console();
  const std::string beneath = c.save(0, 0, c.max_row(), c.max_col());
  // The list opens below the field, or four rows above it when the field is on row 20 or lower: a
  // field on row 20 gets the list at row 16.
  const int n = VACHOICE(g.row + 1 > 20 ? g.row - 4 : g.row + 1, 16, labels, 1, {}, Value("PK_DATA"));
  c.restore(0, 0, c.max_row(), c.max_col(), beneath);
  // Esc or any choice outside 1 to 3 leaves the field as it was.
  if (n < 1 || n > 3) return;
  g.var_put(Value(padr(kPlaceholders[n - 1], 255)));
  g.update_buffer();
  g.display();
}

// Tab in a date field offers the placeholders.
void offer_placeholders(const Value& field) {
  GETCARGOPREPARE(field, Value("PK_DATA"));
  on_tab(field, choose_placeholder);
}

// Runs OK_FORMDATA when the field is left. On success the normalized, upper-cased text is put back
// padded to 255, so the stored text is canonical; on failure the field is not left.
Value date_field_check(bool default_last) {
  return check_block([default_last](BGet& g) {
    Value v = g.var_get();
    if (!OK_FORMDATA(v, default_last)) return false;
    g.var_put(Value(padr(text_of(v), 255)));
    g.update_buffer();
    g.display();
    return true;
  });
}

// A field of the line form; F1 explains it under its variable's name.
Value add_field(std::vector<Value>& form, const std::string& var, int row, int col, std::string picture,
                Value post = {}) {
  // The variable's name is also the get's name, and GETCARGOPREPARE uses it as the help topic for
  // F1.
  Value g = new_get(row, col, variable_block(var), var, std::move(picture));
  GETCARGOPREPARE(g);
  if (BGet* b = as_get(g)) b->post = std::move(post);
  form.push_back(g);
  return g;
}

// PKKWCZYT: the form of a line.
Value read_line(Args a) {
  Console& c = console();
  const std::string mode = arg(a, 2).is_text() ? arg(a, 2).text() : std::string();
  if (mode == "D") {
    // The number shown is the record count plus one, the position the new line will take.
    const long count = long(table::current().reccount()) + 1;
    c.write(2, 1, "DOPISYWANIE   POZYCJI  nr " + str(double(count), 3, 0) + " .", standard_attr(KOLOR1()));
  }
  std::vector<Value> form;
  add_field(form, "R_LP", 4, 20, "9999",
            check_block([mode](BGet& g) { return OK_NRP(g.var_get(), mode); }));
  add_field(form, "R_GRPOZ", 4, 49, "9");
  // The checkbox draws itself from R_ZERO and flips that variable when pressed, so write_line
  // stores whatever state it shows.
  Value zero = BUTTONNEW(Value::block([](Args) { return Value(vars::get("R_ZERO").logical() ? "[X]" : "[ ]"); }),
                         Value::block([](Args) {
                           vars::set("R_ZERO", Value(!vars::get("R_ZERO").logical()));
                           return Value();
                         }),
                         Value("PK_ZERO"), 5, 5, button::CheckBox);
  form.push_back(zero);
  add_field(form, "R_WAR1", 7, 1, "@S78");
  add_field(form, "R_WAR2", 9, 1, "@S78");
  int row = kFirstExpressionRow;
  for (const auto& e : kExpressions) {
    Value g = add_field(form, var_name(e.field), row++, 16, "@S63",
                        e.date ? date_field_check(std::string_view(e.field) == "A10") : Value());
    if (e.date) offer_placeholders(g);
  }
  Value list = Value::array();
  for (const Value& f : form) list.arr().push_back(f);
  // Tab reaches the form's fields (the date fields' placeholders) and is
  // bound to the register's hook again afterwards.
  const Value tab = console().set_key(key::Tab, Value());
  READMODAL(list, 0, 0, true);
  console().set_key(key::Tab, tab);
  // Esc is taken from either the form's exit state or the last key, since either one can report
  // it.
  const bool escaped = last_form_exit_state() == exit_state::Escape || c.last_key() == key::Esc;
  // The card is redrawn in the highlighted colours even after Esc.
  draw_values(true);
  if (escaped) return {};
  // A line needs its group.
  while (std::string(alltrim(text_of(vars::get("R_GRPOZ")))).empty()) {
    ui_bridge::alert("Pole nie wypełnione"_cp);
    ring_bell();
    std::vector<Value> group;
    add_field(group, "R_GRPOZ", 4, 49, "9");
    Value one = Value::array();
    one.arr().push_back(group[0]);
    READMODAL(one);
    if (last_form_exit_state() == exit_state::Escape || c.last_key() == key::Esc) {
      vars::set("BLAD", Value(1));
      break;
    }
  }
  return {};
}

// The line is accepted only when the last key was not Esc and BLAD is not a non-zero number.
Value accept_unless_escaped(Args) {
  const Value blad = vars::get("BLAD");
  const bool refused = blad.is_number() && blad.number() != 0;
  return Value(console().last_key() != key::Esc && !refused);
}

// "Str_fun": the command bar without "Grupa" and "F-spec".
Value command_bar(Args) {
  Value* labels = vars::find("AM_K");
  if (labels && labels->is_array()) {
    // The seventh and ninth command labels are set to 0; the rest of the bar is left as it is.
    at_ref(*labels, 7) = Value(0);
    at_ref(*labels, 9) = Value(0);
  }
  return {};
}

// PKKSZUK: a line by its number.
Value search_line(Args) {
  Console& c = console();
  table::Area& t = table::current();
  const uint32_t here = t.recno();
  // The number is held in a shared cell so the field's block and the seek below read the same
  // value.
  auto number = std::make_shared<Value>(Value(0));
  // Under the card, not on the status line: the field's hint goes there.
  c.clear(22, 1, 22, c.max_col() - 1);
  c.write(22, 1, "Numer pozycji: ");
  Value g = new_get(22, 16, cell_block(number), "PKKGET0", "9999");
  GETCARGOPREPARE(g);
  Value list = Value::array();
  list.arr().push_back(g);
  READMODAL(list);
  c.clear(22, 1, 22, c.max_col() - 1);
  // Only the form's exit state is checked here; on Esc the pointer has not moved.
  if (last_form_exit_state() == exit_state::Escape) return {};
  const long n = number->is_number() ? long(number->number()) : 0;
  // A missing number puts the pointer back on the record that was current before the search.
  if (!t.seek(Value(line_number_text(n)), false)) {
    ui_bridge::alert("Brak szukanego elementu");
    t.go_to(here);
  }
  return {};
}

void declare_line_variables() {
  // Declares R_A1 to R_A12, which covers every expression field of the card and A1.
  for (const char* n : {"R_LP", "R_GRPOZ", "R_WAR1", "R_WAR2", "R_ZERO"}) vars::declare_public(n, Value());
  for (int i = 1; i <= 12; ++i) vars::declare_public("R_A" + std::to_string(i), Value());
}

void blank_line_variables() {
  for (const char* n : {"R_LP", "R_GRPOZ", "R_WAR1", "R_WAR2", "R_ZERO"}) vars::set(n, Value());
  for (int i = 1; i <= 12; ++i) vars::set("R_A" + std::to_string(i), Value());
}

void run_hook(std::string_view name) {
  if (functions::exists(name)) functions::call(name);
}

}  // namespace

// Without an open line file, or for a number of 0 or less, the number is always accepted.
bool OK_NRP(const Value& number, std::string_view mode) {
  table::Area& t = table::area(gen_table::Lines);
  if (!t.used()) return true;
  const long n = number.is_number() ? long(number.number()) : 0;
  if (n <= 0) return true;
  table::AreaScope scope(gen_table::Lines);
  const uint32_t here = t.recno();
  const bool here_eof = t.eof();
  // A found number counts as taken when a line is being appended, when the pointer was at end of
  // file, or when the line found is another record. Editing the record that holds 20 and keeping
  // 20 therefore passes.
  const bool taken = t.seek(Value(line_number_text(n)), false) && (mode == "D" || here_eof || t.recno() != here);
  t.go_to(here);
  // An end-of-file position is restored by going to the last record and skipping past it, since
  // go_to alone does not return to end of file.
  if (here_eof) t.go_bottom(), t.skip();
  if (taken) ui_bridge::alert("Istnieje rekord z wprowadzonym numerem porządkowym."_cp);
  return !taken;
}

bool OK_FORMDATA(Value& value, bool default_last) {
  // The text is trimmed and upper-cased first, so "#data_akt" is accepted as "#DATA_AKT".
  std::string v = upper852(alltrim(text_of(value)));
  if (v.empty() && default_last) v = "#DATA_OST";
  // Only texts starting with "#" are checked against the placeholders; any other non-empty text is
  // taken as an expression without further checks.
  if (!v.empty() && v[0] == '#' && v != "#DATA_AKT" && v != "#DATA_OST" && v != "#DATA=") {
    ui_bridge::alert(
        "Dla pól zawierających daty można określić sposób ich;automatycznego wypełniania poprzez podanie jednej z opcji;#DATA_AKT - dla aktualnej daty systemowej                ;#DATA_OST - dla ostatniego dnia miesiąca księgowego      ;#DATA=    - dla daty wprowadzanej podczas generowania PK"_cp);
    return false;
  }
  value = Value(v);
  return true;
}

void PKEWID1(std::string_view kind) {
  const std::string k = upper852(alltrim(kind));
  // Only the kind "PKK" is handled; an empty kind is refused as well.
  if (std::string(" PKK ").find(" " + k + " ") == std::string::npos || k.empty()) {
    ui_bridge::alert(std::string("Brak obsługi zbioru typu "_cp) + k);
    return;
  }
  const std::string name = algorithm_name(text_var("AZB"));
  // The selected area and the whole screen are saved here and restored on the way out.
  const int selected = table::current_area();
  if (!open_algorithm_lines(name)) return;
  // The editor's screen (its command bar on row 2 too) goes with it.
  Console& c = console();
  const std::string screen = c.save(0, 0, c.max_row(), c.max_col());
  table::select(gen_table::Lines);
  table::current().set_order(1);
  table::current().go_top();
  // With kind PKK, the hooks are PKKSTART, which declares the R_ variables before the register
  // opens, and PKKKAS, which blanks them after it closes.
  run_hook(k + "START");
  ListRegisterArgs args;
  args.top = 22, args.left = 15, args.bottom = 22, args.right = 78;
  args.area = Value("ALG");
  args.scope = Value(std::string());
  args.end_condition = Value(".t.");
  args.short_name = k;
  args.rows_per_record = Value(1);
  args.help_topics = make_array({Value("EW_PSZUKAJ"), Value("EW_PNASTEP"), Value("EW_PPOPRZ"), Value("EW_PDOPISZ"),
                                 Value("EW_PAKTUAL"), Value("EW_PKASUJ"), Value(), Value("EW_PWYDRUK"), Value(),
                                 Value("EW_PZAKON")});
  EWIDENGR(args);
  run_hook(k + "KAS");
  // The file is closed with its lines numbered in steps of 10 again.
  renumber_lines();
  VANTCLOSE(Value(gen_table::Lines));
  table::select(selected);
  c.restore(0, 0, c.max_row(), c.max_col(), screen);
}

void register_line_editor_functions() {
  functions::add("STARTPK", [](Args) {
    // The register calls its actions through the names in AM_P; each name there is one of the
    // functions registered below.
    Value* names = vars::find("AM_P");
    if (names) {
      *names = make_array({Value("wyswietl"), Value("PKKSZUK"), Value("nicf"), Value("PKKEKR"), Value("Str_fun"),
                           Value("PKKZAPI"), Value("PKKUST"), Value("PKKWCZYT"), Value("Spfun"), Value("nicf")});
    }
    return Value();
  });
  functions::add("PKKSTART", [](Args) {
    declare_line_variables();
    return Value();
  });
  functions::add("PKKKAS", [](Args) {
    blank_line_variables();
    return Value();
  });
  functions::add("WYSWIETL", show_line);
  functions::add("NICF", [](Args) { return Value(true); });
  functions::add("STR_FUN", command_bar);
  functions::add("SPFUN", accept_unless_escaped);
  functions::add("PKKSZUK", search_line);
  functions::add("PKKEKR", [](Args) {
    draw_labels();
    return Value();
  });
  functions::add("PKKZAPI", write_line);
  functions::add("PKKUST", load_line);
  functions::add("PKKWCZYT", read_line);
  functions::add("PKEWID1", [](Args a) {
    PKEWID1(text_of(arg(a, 1)));
    return Value();
  });
  functions::add("OK_NRP", [](Args a) { return Value(OK_NRP(arg(a, 1), text_of(arg(a, 2)))); });
  functions::add("OK_FORMDATA", [](Args a) {
    // The argument is copied, so the normalized text stays here and the caller gets only the
    // check's result.
    Value v = arg(a, 1);
    return Value(OK_FORMDATA(v, arg(a, 2).is_logical() && arg(a, 2).logical()));
  });
}

}  // namespace kpr
