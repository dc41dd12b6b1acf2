// The column definitions screen: the book's columns and sub-divisions with
// their names and structure masks, on the form register.
#include <algorithm>
#include <memory>

#include "data/table_access.h"
#include "framework/data_sets/locking.h"
#include "ledger/archive_years.h"
#include "ledger/columns/column_masks.h"
#include "ledger/columns/column_printouts.h"
#include "ledger/columns/column_screens.h"
#include "ledger/ledger_codes.h"
#include "ledger/ledger_tables.h"
#include "ledger/reference_screen.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "ui/forms/field_checks.h"
#include "ui/registers/form_register.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/registers/register_dispatcher.h"
#include "ui/screen/screen.h"
#include "ui/registers/search_dialog.h"

namespace kpr {

namespace column_screens {

// Wraps a callback that returns nothing into a block that answers an empty Value, the form that
// the event handlers below are given in.
Value hook(std::function<void(std::span<Value>)> fn) {
  return Value::block([fn = std::move(fn)](std::span<Value> a) -> Value {
    fn(a);
    return {};
  });
}

// The open action removes the given menu items, selects the table and puts it on its first record
// in order 1. It answers in slot 2 whether that table is in use.
Value open_action(int table, std::vector<int> disabled_items) {
  return hook([table, disabled_items](std::span<Value> a) {
    for (int item : disabled_items) DELMENU(item);
    table::select(table);
    table::Area& t = table::current();
    t.set_order(1);
    t.go_top();
    if (a.size() > 2) a[2] = Value(t.used());
  });
}

void paging_and_close_hooks() {
  BLCHANGE(Value(form_event::Next), hook([](std::span<Value>) { F_DPDN(); }));
  BLCHANGE(Value(form_event::Previous), hook([](std::span<Value>) { F_DPUP(); }));
  // Close gets an empty action in its second slot and nothing in its first.
  BLCHANGE(Value(form_event::Close), Value(), hook([](std::span<Value>) {}));
}

void frame(std::string_view title) {
  ARCRAMKA(Value(title));
  Console& c = console();
  // The box fills rows 3 to 23 across all 80 columns.
  c.box(3, 0, 23, 79, kFrameSingleFilled, public_attr("C_S"));
  // One corner piece, 78 lines and another corner piece give the 80 columns of the box, joining
  // the separator at row 5 to its sides.
  c.write(5, 0, std::string("├"_cp) + replicate("─"_cp, 78) + std::string("┤"_cp));
}

void run(const FormSetup& s) {
  Value topics = Value::array();
  for (const std::string& t : s.help_topics) topics.arr().push_back(Value(t));
  std::vector<Value> a(24);
  // The form window, rows 6 to 22 and columns 1 to 78, lies below the separator at row 5 and
  // inside the box's border.
  a[0] = Value(6), a[1] = Value(1), a[2] = Value(22), a[3] = Value(78);
  a[4] = Value(s.table);
  a[5] = Value(1);
  a[6] = Value::block([](std::span<Value>) { return Value(true); });
  a[7] = Value(true);
  a[8] = Value(1);
  a[9] = topics;
  a[10] = Value(true);
  NFORM(a);
}

bool find_row(std::string_view alias, std::string_view name_expression, std::string_view name_column) {
  const int length = column_code_length();
  // The buffers are shared pointers so that the cell blocks and this function share one value for
  // each field. The code buffer is as wide as the code length, the name buffer 50 characters.
  auto code = std::make_shared<Value>(std::string(size_t(length), ' '));
  auto name = std::make_shared<Value>(std::string(50, ' '));
  const std::string code_expression = std::string(alias) + "->konto";
  SearchArgs s;
  s.fields = make_array({ALERTGET(cell_block(code), "KONTO", "@!", {}, {}, Value("Kolumna: "), {}, {}, {}, 0, 1),
                         ALERTGET(cell_block(name), "NAZWA", "@!", {}, {}, Value("Nazwa:   "), {}, {}, {}, 1, 1)});
  s.definitions = make_array({make_array({Value(code_expression), Value(1), Value(false), Value(1)}),
                              make_array({Value(std::string(name_expression)), Value(2), Value(false), Value(1)})});
  s.order_choice = make_array({make_array({Value("Kolumna"), Value("Nazwa")}), make_array({Value(1), Value(2)}), Value(1)});
  s.order_keys = make_array({Value(code_expression), Value(std::string(name_expression))});
  s.columns = make_array({make_array({Value("Kolumna"), Value(code_expression), Value("@!")}),
                          make_array({Value("Nazwa"), Value(std::string(name_column)), Value("@!")})});
  // Answers whatever the search dialog returns; the Find handler passes it on to the form.
  return SZUKAJ_OG(s);
}

}  // namespace column_screens

namespace {

namespace cs = column_screens;
namespace rs = reference_screen;

// Positions of the code, name and mask fields in a form record, counted from 1.
enum : size_t { kCode = 1, kName = 2, kMask = 3 };

struct Layout {
  int n = 19, s = 69, length = 5;
};

Layout layout() {
  Layout l;
  // A code length below 3 (a damaged parameter file) still leaves the mask
  // field a character.
  l.length = std::max(3, column_code_length());
  // With length 5 the name starts at column max(12, 19) = 19 and the mask at 79 - 6 - 4 = 69, the
  // defaults. With length 10 it becomes 22 and 59.
  l.n = std::max(2 + 2 * (l.length - 2) + 4, 19);
  l.s = 79 - 2 * (l.length - 2) - 4;
  return l;
}

std::string trimmed(const Value& v) { return std::string(alltrim(text_of(v))); }

Value descriptors(const Layout& l) {
  Value code = form_field("KONTO", 2);
  at_ref(code, kFfDisplay) = Value::block([](std::span<Value> a) {
    if (a.empty()) return Value(std::string());
    // The code column shows the code combined with its mask rather than the raw code.
    return Value(definition_code_display(text_of(rs::field_value(a[0], kCode)), text_of(rs::field_value(a[0], kMask))));
  });
  Value mask = form_field("STRUKT", l.s);
  at_ref(mask, kFfDisplay) = Value::block([l](std::span<Value> a) {
    if (a.empty()) return Value(std::string());
    // The mask is cut or padded to 2 * length - 1 characters, 9 for length 5.
    return Value(padr(left(text_of(rs::field_value(a[0], kMask)), size_t(2 * l.length - 1)), 2 * l.length - 1));
  });
  // The name scrolls within s - n - 1 characters, for example 49 for the defaults, ending a blank
  // before the mask column.
  return make_array({code, form_field("NAZWA", l.n, "@K@S" + std::to_string(l.s - l.n - 1)), mask});
}

// Another definition with the same code (the edited record not counted).
bool duplicate_definition(std::string_view code, uint32_t edited) {
  table::Area& d = table::area(kpr_table::ColumnDefinitions);
  const uint32_t here = d.recno();
  const int order = d.order();
  // The scan needs order 1 so that codes with the same start follow the seek in a run.
  d.set_order(1);
  bool duplicate = false;
  const std::string wanted(alltrim(code));
  // The scan stops at the first code that no longer starts with the wanted one. Only an exact
  // match on another record counts, so when adding (edited 0) any equal code counts.
  for (d.seek(Value(wanted), true); !d.eof() && trimmed(d.get("KONTO")).starts_with(wanted); d.skip(1))
    if (trimmed(d.get("KONTO")) == wanted && d.recno() != edited) {
      duplicate = true;
      break;
    }
  // The definitions table's order and record are put back so that the register row under the
  // cursor stays current.
  d.set_order(order);
  d.go_to(here);
  return duplicate;
}

Value post_check(std::function<bool()> check) {
  return Value::block([check = std::move(check)](std::span<Value>) { return Value(check()); });
}

bool definition_form(const Layout& l, int row, int mode, Value& fields) {
  Console& c = console();
  // Clears the code display area of the row, which is wider than the code get, before the gets are
  // drawn over it.
  c.clear(row, 2, row, 2 + 2 * (l.length - 2) + 2 - 1);
  const uint32_t edited = mode == 1 ? 0 : table::area(kpr_table::ColumnDefinitions).recno();
  const std::string row_mask = mode == 1 ? std::string() : trimmed(rs::field_value(fields, kMask));
  // When editing, the code is as long as the stored mask has non-dash characters: "##-##-#" gives
  // 5. When adding it takes the full code length.
  const int k = mode == 1 ? l.length : int(std::count_if(row_mask.begin(), row_mask.end(), [](char ch) { return ch != '-'; }));
  // Room for the part of the mask after the fixed "##-": 5 characters for length 5.
  const int mask_width = 2 * (l.length - 2) - 1;
  auto code = std::make_shared<Value>(mode == 1 ? std::string(size_t(k), ' ') : padr(trimmed(rs::field_value(fields, kCode)), k));
  auto name = std::make_shared<Value>(mode == 1 ? std::string(50, ' ') : text_of(rs::field_value(fields, kName)));
  std::string initial_mask = mode == 1 ? std::string(size_t(l.length - 2), '#')
                                       : (row_mask.size() > 3 ? row_mask.substr(3) : std::string());
  auto mask = std::make_shared<Value>(padr(initial_mask, mask_width));

  std::vector<Value> gets;
  Value code_get = new_get(row, 2, cell_block(code), "r_konto", "@K " + std::string(size_t(k), '#'));
  // Leaving the code is refused when it is blank or when another definition already has it.
  as_get(code_get)->post = post_check([code, edited] {
    if (trimmed(*code).empty()) {
      ui_bridge::alert("Pole musi być wypełnione!"_cp);
      return false;
    }
    if (duplicate_definition(trimmed(*code), edited)) {
      ui_bridge::alert("Powtórzenie wartości pola!"_cp);
      return false;
    }
    return true;
  });
  gets.push_back(code_get);
  gets.push_back(new_get(row, l.n, cell_block(name), "r_nazwa", "@K@S" + std::to_string(l.s - l.n - 1)));
  // The fixed first part of the mask is printed rather than edited; the mask get starts three
  // columns later.
  c.write(row, l.s, "##-");
  Value mask_get = new_get(row, l.s + 3, cell_block(mask), "cStrukt", std::string(size_t(mask_width), 'X'));
  // The block answers true only while the get's buffer holds nothing but '#', '-' and blanks, and
  // true when no get is passed.
  GETCARGOPREPARE(mask_get, {}, {}, {}, Value::block([](std::span<Value> a) {
                    BGet* g = a.empty() ? nullptr : as_get(a[0]);
                    if (!g) return Value(true);
                    return Value(g->buffer().find_first_not_of("#- ") == std::string::npos);
                  }),
                  {});
  as_get(mask_get)->post = post_check([mask, code, mask_width] {
    std::string text = text_of(*mask);
    int count = 0;
    // The mask is checked against the code by SPRDL. A refusal keeps the cursor in the field, and
    // otherwise the text as SPRDL leaves it is padded back to the field width and stored.
    if (!SPRDL(text, count, trimmed(*code))) return false;
    *mask = Value(padr(text, mask_width));
    return true;
  });
  gets.push_back(mask_get);
  // When the form is left without saving, the fields keep their old values.
  if (!rs::read_form(gets)) return false;
  rs::set_field_value(fields, kCode, Value(padr(trimmed(*code), 13)));
  rs::set_field_value(fields, kName, *name);
  // The fixed "##-" is put back in front, so the stored mask always starts with it.
  rs::set_field_value(fields, kMask, Value(padr("##-" + trimmed(*mask), 26)));
  return true;
}

// A definition whose book column has codes in the register stays.
bool definition_may_go() {
  table::Area& d = table::area(kpr_table::ColumnDefinitions);
  // Deletion is judged per book column: the first two characters of the code.
  const std::string column(left(d.get("KONTO").text(), 2));
  const bool was_open = table::area(kpr_table::ColumnRegister).used();
  // The register is opened only when it was closed. If that fails, deletion is refused, since it
  // cannot be checked.
  if (!was_open && !ARCHOPEN(kpr_table::ColumnRegister)) {
    table::select(kpr_table::ColumnDefinitions);
    ui_bridge::alert("Błąd otwarcia Kartoteki Sald i Obrotów.;Nie można skasować pozycji bez uprzedniej kontroli."_cp);
    return false;
  }
  bool in_use;
  {
    table::AreaScope scope(kpr_table::ColumnRegister);
    table::Area& k = table::current();
    const int order = k.order();
    const uint32_t here = k.recno();
    k.set_order(1);
    k.seek(Value(column), true);
    // After the seek, the column is in use when the first register code found starts with its two
    // characters.
    in_use = !k.eof() && std::string(k.get("KONTO").text()).starts_with(column);
    k.set_order(order);
    k.go_to(here);
  }
  // A register opened here is closed again, and the definitions area is selected before the answer
  // goes back to the form.
  if (!was_open) VANTCLOSE(Value(kpr_table::ColumnRegister));
  table::select(kpr_table::ColumnDefinitions);
  if (in_use) ui_bridge::alert(std::string("Nie można skasować kolumny "_cp) + column + std::string(",; gdyż istnieje ta kolumna w KSO!"_cp));
  return !in_use;
}

}  // namespace

bool definition_code_length_fits(bool adding, std::string_view code, int length) {
  // The length is only enforced when adding; an edited code always passes. With length 5, " 12345
  // " fits.
  return !adding || int(alltrim(code).size()) == length;
}

bool blank_or_t_flag(std::string_view flag) {
  const std::string_view f = alltrim(flag);
  return f.empty() || f == "T";
}

bool accept_anything() { return true; }

bool display_goes_on() { return true; }

void DEFSUBSYNT() {
  // Without the definitions table open, the screen does not start.
  if (!ARCHOPEN(kpr_table::ColumnDefinitions, {}, "A")) return;
  PrivateScope names;
  names.declare("NT", Value(""));
  // "Wydrukuj" opens the output menu over the definitions print.
  names.declare("CZYM_DRUK", column_printout_action(ColumnPrintout::Definitions, false));
  names.declare("CZYM_PRZEG", column_printout_action(ColumnPrintout::Definitions, true));
  EWGRDESCRIPT();
  const Layout l = layout();
  // The Open event gets two actions: standard printing is switched off, and the definitions table
  // is opened in order 1.
  BLCHANGE(Value(form_event::Open), cs::hook([](std::span<Value>) { SETSTDPRINT(Value(false)); }),
           cs::open_action(kpr_table::ColumnDefinitions));
  BLCHANGE(Value(form_event::Assign), cs::hook([l](std::span<Value> a) {
             if (a.size() > 1) a[1] = descriptors(l);
             // The Assign event answers with the field descriptors for the current layout and
             // false in slot 2.
             if (a.size() > 2) a[2] = Value(false);
           }));
  BLCHANGE(Value(form_event::Draw), Value(), cs::hook([l](std::span<Value>) {
             cs::frame("DEFINICJA KOLUMN");
             Console& c = console();
             c.write(4, 2, "Kolumna");
             c.write(4, l.n, "Nazwa");
             // The headings line up with the fields: the code at 2, the name at n, the structure
             // two columns left of the mask.
             c.write(4, l.s - 2, "Struktura");
           }));
  BLCHANGE(Value(form_event::Get), Value(), cs::hook([l](std::span<Value> a) {
             if (a.size() < 5) return;
             Value list = a[3];
             // Slot 1 carries the row, slot 2 the mode (1 when adding), slot 3 the field list,
             // which is edited on a copy and written back, and slot 4 the answer.
             a[4] = Value(definition_form(l, to_int(a[1].number()), to_int(a[2].number()), list));
             a[3] = list;
           }));
  cs::paging_and_close_hooks();
  // A replace locks the current record.
  BLCHANGE(Value(form_event::Replace), cs::hook([](std::span<Value>) { LOCKREC(); }));
  BLCHANGE(Value(form_event::Delete), cs::hook([](std::span<Value> a) {
             // Deletion goes ahead only when the book column has no codes in the register.
             if (a.size() > 2) a[2] = Value(definition_may_go());
           }));
  BLCHANGE(Value(form_event::Find), cs::hook([](std::span<Value> a) {
             const bool picked = cs::find_row("DEFPLK", "DEFPLK->nazwa", "DEFPLK->nazwa");
             if (a.size() > 2) a[2] = Value(picked);
           }));
  BLCHANGE(Value(form_event::Order), cs::hook([](std::span<Value> a) {
             if (a.size() > 1) a[1] = make_array({Value("Kolumna"), Value("Nazwa kolumny")});
           }));
  cs::run({kpr_table::ColumnDefinitions,
           {"EWD_SZUKAJ", "EWD_NASTEP", "EWD_POPRZED", "EWD_DOPISZ", "EWD_AKTUAL", "EWD_KASUJ", "EWD_ROZNE",
            "EWD_WYDRUK", "EWD_KAS_RR", "EWD_ZAKONCZ"}});
  // Every table opened for the screen is closed when the form ends.
  DBCLOSEANY();
}

}  // namespace kpr
