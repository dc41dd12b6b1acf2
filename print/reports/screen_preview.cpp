// The paged screen preview of a line report: ELIN + report name draws one
// record on its row, the one-line menu pages, searches by the index key and
// narrows the table to a value of its first field.
#include <algorithm>

#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/settings.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "print/reports/line_report.h"
#include "print/reports/output_menu.h"
#include "ui/forms.h"
#include "ui/help/key_macros.h"
#include "ui/screen/menu.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

// The screen row of the one-line menu that HACHOICE draws and the key bindings work under.
constexpr int kMenuRow = 2;

// The value handed to the ELIN and ENAG report callbacks. PRZEGLADAJ saves and resets it on entry
// and puts it back on exit, so a preview started from inside another one does not disturb it.
Value& preview_state() {
  static Value v;
  return v;
}

// Reads a numeric variable, or gives the fallback when the variable is missing or not a number.
int int_var(std::string_view name, int fallback) {
  Value v = vars::get(name);
  return v.is_number() ? to_int(v.number()) : fallback;
}

struct Geometry {
  int per_record, per_screen, top, bottom;
};

// Rows per record come from AILL and records per screen from AILR, both at least 1. The first row
// comes from APOCZ and the last from DL. The fallbacks match the values EKRAN0 declares.
Geometry geometry() {
  return {std::max(1, int_var("AILL", 1)), std::max(1, int_var("AILR", 18)), int_var("APOCZ", 5), int_var("DL", 22)};
}

Attr mark_attr() { return public_attr("C_1", "W+/N"); }

void message(std::string_view text) {
  ui_bridge::status(Value(std::string(text)));
  PRZERWA();
}

// Draws the record the table stands on, starting at `row`, through the report's ELIN callback.
void draw_record(int row) {
  Value args[] = {Value(row)};
  call_report_callback("ELIN", preview_state(), args);
}

// Column 79 of the first row shows the marked "«" while records lie above the screen; otherwise it
// shows the plain frame character.
void top_mark(bool above) {
  const Geometry g = geometry();
  if (above)
    console().write(g.top, 79, "«"_cp, mark_attr());
  else
    console().write(g.top, 79, "│"_cp);
}

// The last row shows "»" while the table is not at end of file. After a draw, the table stands
// after the last record shown, so this means more records follow.
void bottom_mark() {
  const Geometry g = geometry();
  if (!table::current().eof())
    console().write(g.bottom, 79, "»"_cp, mark_attr());
  else
    console().write(g.bottom, 79, "│"_cp);
}

// Draws a screen from the current record; the table stands after the last
// record shown.
void draw_screen() {
  table::Area& a = table::current();
  const Geometry g = geometry();
  bool above = false;
  // A step back tells whether any record lies above the one the screen starts with; the step
  // forward returns to that record.
  if (!a.eof()) {
    a.skip(-1);
    above = !a.bof();
    if (above) a.skip(1);
  }
  console().clear(g.top, 1, g.bottom, 78);
  int shown = 0;
  // The loop stops after per_screen records, at end of file, or when the next record's rows would
  // pass the last row. For example, with rows 5 to 22 and 3 rows per record, records start on rows
  // 5, 8, 11, 14, 17 and 20, so six are shown.
  for (int row = g.top; shown < g.per_screen && !a.eof() && row + g.per_record - 1 <= g.bottom;
       row += g.per_record) {
    draw_record(row);
    ++shown;
    a.skip(1);
  }
  // LW records how many records are on screen. The paging and line steps use it to step back from
  // the end position to the first record shown.
  vars::set("LW", Value(shown));
  top_mark(above);
  bottom_mark();
}

bool records_above_screen() {
  table::Area& a = table::current();
  const uint32_t here = a.recno();
  const bool at_end = a.eof();
  // From the position after the last record shown, LW + 1 steps back lands just before the first
  // one. The old position is then restored, with end of file rebuilt by going to the bottom and
  // stepping past it.
  a.skip(-(int_var("LW", 0) + 1));
  const bool above = !a.bof();
  if (at_end)
    a.go_bottom(), a.skip(1);
  else
    a.go_to(here);
  return above;
}

void next_screen() {
  table::Area& a = table::current();
  if (a.eof() && int_var("LW", 0) > 0 && a.reccount() > 0) {
    // The table stands after the last record: nothing further to show.
    message("Koniec zbioru.");
    return;
  }
  // Stepping back from the end position makes the last record of this screen the first one of the
  // next.
  a.skip(-1);
  draw_screen();
}

void previous_screen() {
  if (!records_above_screen()) {
    message("Początek zbioru."_cp);
    return;
  }
  const Geometry g = geometry();
  // The screen's start moves back by per_screen - 1. With LW = 18 and 18 records per screen, the
  // table goes back 35 from after the last record, so the old first record becomes the new last
  // one.
  table::current().skip(-(int_var("LW", 0) + g.per_screen - 1));
  draw_screen();
}

void first_screen() {
  table::current().go_top();
  draw_screen();
}

void last_screen() {
  table::Area& a = table::current();
  a.go_bottom();
  // Starting per_screen - 1 records before the bottom puts the last record on the last line of a
  // full screen.
  a.skip(-(geometry().per_screen - 1));
  draw_screen();
}

void line_down() {
  table::Area& a = table::current();
  const Geometry g = geometry();
  if (a.eof()) {
    console().write(g.bottom, 79, "│"_cp);
    message("Koniec zbioru.");
    return;
  }
  top_mark(true);
  // The rows scroll up by one record. The record the table stands on, the first one after the
  // screen, is drawn in the freed rows at the bottom. LW stays the same because the count shown
  // does not change.
  console().scroll(g.top, 1, g.bottom, 78, g.per_record);
  draw_record(g.bottom + 1 - g.per_record);
  a.skip(1);
  bottom_mark();
}

void line_up() {
  table::Area& a = table::current();
  const Geometry g = geometry();
  // Goes to the record just before the first one shown. If one exists, it is drawn at the top
  // after a scroll down.
  a.skip(-(int_var("LW", 0) + 1));
  if (!a.bof()) {
    a.skip(-1);
    const bool above = !a.bof();
    if (above) a.skip(1);
    top_mark(above);
    console().scroll(g.top, 1, g.bottom, 78, -g.per_record);
    draw_record(g.top);
    // The bottom record may scroll off, so LW grows by one but never past per_screen.
    vars::set("LW", Value(std::min(int_var("LW", 0) + 1, g.per_screen)));
  } else {
    console().write(g.top, 79, "│"_cp);
    message("Początek zbioru."_cp);
  }
  // Moving forward LW records brings the table back to just after the last record shown, as the
  // bottom mark and the other steps expect.
  a.skip(int_var("LW", 0));
  bottom_mark();
}

// The value typed on the prompt line after the text; nil after Esc.
Value ask_on_prompt_line(const std::string& prompt, int width, const char* help) {
  Console& c = console();
  const int row = c.max_row();
  c.clear(row, 0, row, c.max_col());
  c.write(row, 0, prompt);
  auto cell = std::make_shared<Value>(Value(space(std::max(1, width))));
  Value field = new_get(row, int(prompt.size()), cell_block(cell), "KLUCZ0", "@!");
  GETCARGOPREPARE(field, Value(help));
  READMODAL(make_array({field}));
  const bool escaped = last_form_exit_state() == exit_state::Escape;
  c.clear(row, 0, row, c.max_col());
  if (escaped) return {};
  return *cell;
}

std::string first_field_name() { return table::current().field_name(1); }

void search() {
  table::Area& a = table::current();
  const uint32_t remembered = a.recno();
  const bool remembered_end = a.eof();
  // When SZUKEKR exists, searching is left entirely to the WYDSZUK hook if one is defined.
  if (vars::exists("SZUKEKR")) {
    if (functions::exists("WYDSZUK")) functions::call("WYDSZUK");
    return;
  }
  // The search field comes from the index key: an alias prefix and everything from the first "+"
  // are dropped. For example, "FIELD->NAZWA+STR(NR)" gives "NAZWA". With no key, the first field
  // is used.
  std::string key = upper852(a.order_key());
  for (std::string_view prefix : {"_FIELD->", "FIELD->"})
    if (key.rfind(prefix, 0) == 0) key.erase(0, prefix.size());
  key = std::string(alltrim(key.substr(0, key.find('+'))));
  if (key.empty()) key = first_field_name();
  const int pos = a.field_pos(key);
  // A key naming no field of the table ends the search without a prompt.
  if (pos <= 0) return;
  int width = 10;
  // The typed value may be as wide as the field, or 10 when the field is not found in the
  // structure.
  for (const auto& f : a.structure())
    if (upper852(f.name) == upper852(key)) width = f.width;
  Value typed = ask_on_prompt_line(std::string("Podaj wartość klucza "_cp) + key, width, "_WYDRSZUK");
  vars::set("KLUCZ0", typed);
  if (typed.is_nil()) return;
  const std::string wanted(alltrim(typed.text()));
  if (a.order() > 0) {
    a.seek(Value(wanted));
  } else {
    // Without an index the first record whose field begins with the value
    // is found by reading the table (a seek would fail there).
    a.locate(Value::block([pos, wanted](std::span<Value>) -> Value {
      Value v = table::current().get(pos);
      std::string text = v.is_text() ? v.text() : transform(v, "");
      return Value(text.compare(0, wanted.size(), wanted) == 0);
    }));
    // A failed read that did not reach the end still moves the table past the last record, so the
    // end-of-file check below covers both ways of failing.
    if (!a.found() && !a.eof()) a.go_bottom(), a.skip(1);
  }
  if (a.eof()) {
    ui_bridge::status(Value("Brak rekordu"));
    ring_bell();
    PRZERWA();
    // A failed search puts the table back where it stood, at end of file if it was there.
    if (remembered_end)
      a.go_bottom(), a.skip(1);
    else
      a.go_to(remembered);
    return;
  }
  draw_screen();
}

void range() {
  // When GR exists, the range is left to the STARTGR hook.
  if (vars::exists("GR")) {
    if (functions::exists("STARTGR")) functions::call("STARTGR");
    return;
  }
  table::Area& a = table::current();
  const std::string field = first_field_name();
  int width = 10;
  if (!a.structure().empty()) width = a.structure().front().width;
  Value typed = ask_on_prompt_line(std::string("Podaj zakres pola "_cp) + field, width, "_WYDRZAKR");
  vars::set("G_FIL", typed);
  if (!typed.is_nil()) {
    // The filter compares the first field with the typed, trimmed value. After Esc, G_FIL is nil
    // and the table stays unfiltered.
    const std::string text = range_filter_text(field, std::string(alltrim(typed.text())));
    a.set_filter(table::compile_expression(text), text);
    if (functions::exists("STARTGR")) functions::call("STARTGR");
    a.go_top();
    draw_screen();
  }
  console().clear(console().max_row(), 0, console().max_row(), console().max_col());
}

}  // namespace

// Builds "field=literal". Double quotes are used when the value has none, single quotes when it
// has no single quote. For example, a value O"K gives 'O"K', and a"b'c gives "a"+CHR(34)+"b'c".
std::string range_filter_text(const std::string& field, const std::string& value) {
  std::string literal;
  if (value.find('"') == std::string::npos) {
    literal = "\"" + value + "\"";
  } else if (value.find('\'') == std::string::npos) {
    literal = "'" + value + "'";
  } else {
    // Both quote kinds: the pieces between double quotes joined by CHR(34).
    size_t start = 0;
    for (;;) {
      size_t q = value.find('"', start);
      literal += "\"" + value.substr(start, q == std::string::npos ? std::string::npos : q - start) + "\"";
      if (q == std::string::npos) break;
      literal += "+CHR(34)+";
      start = q + 1;
    }
  }
  return field + "=" + literal;
}

void EKRAN0() {
  // Variables the preview and the report callbacks read are declared for the duration of this
  // call. The screen geometry values match the fallbacks geometry() uses.
  PrivateScope scope;
  scope.declare("T", Value("E"));
  scope.declare("AILL", Value(1));
  scope.declare("AILR", Value(18));
  scope.declare("APOCZ", Value(5));
  scope.declare("DL", Value(22));
  Value name = report_name();
  scope.declare("NZ", name);
  scope.declare("ZBS", name);
  scope.declare("TWYB", Value(" "));
  scope.declare("LW", Value(0));
  scope.declare("WM_P");
  scope.declare("F2", Value(""));
  for (const char* v : {"WW_ODST", "WW_POCZ", "WW_WYB", "KLUCZ0", "HHHH", "RRRR", "GGGG", "G_FIL", "ZN"})
    scope.declare(v);
  scope.declare("WSK_KON", Value(true));
  table::current().go_top();
  if (functions::exists("STARTWYDR")) functions::call("STARTWYDR");
  Value twyb = vars::get("TWYB");
  // A STARTWYDR hook that leaves "R" or Esc in TWYB cancels the preview. TWYB is then set to "R",
  // and ENDWYDR is not called.
  if (twyb.is_text() && (twyb.text() == "R" || twyb.text() == "\x1b")) {
    vars::set("TWYB", Value("R"));
    return;
  }
  // CZYM_PRZEG can replace the built-in preview, either with a function name held as text or with
  // a block.
  Value replacement = vars::get("CZYM_PRZEG");
  if (replacement.is_text() && !replacement.text().empty())
    functions::call(alltrim(replacement.text()));
  else if (replacement.is_block())
    replacement.call();
  else
    PRZEGLADAJ();
  if (functions::exists("ENDWYDR")) functions::call("ENDWYDR");
}

void PRZEGLADAJ() {
  const Value saved_state = preview_state();
  preview_state() = Value();
  table::Area& a = table::current();
  const std::string saved_filter = a.filter_text();
  vars::set("WM_P", make_array({Value("Następny_ekr"_cp), Value("Poprzedni_ekr"), Value("1-szy"), Value("Ostatni"),
                                Value("Szukaj"), Value("Grupa"), Value("Zakończ_przeglądanie"_cp)}));
  console().clear(4, 1, 22, 78);
  call_report_callback("ENAG", preview_state());
  // LW = 1 lets next_screen's end check see an end position as "past shown records" when the
  // filtered table starts there.
  vars::set("LW", Value(1));
  next_screen();
  settings().exact = false;

  // The letter of the chosen entry goes into F2 for callbacks. The closing entry 7 has no letter
  // because the loop ends before F2 is set.
  static const char* letters[] = {"N", "P", "1", "O", "S", "G"};
  int last = 1;
  for (;;) {
    Console& c = console();
    ZER_DEF_KLAW();
    // The paging keys are bound only while the menu waits, so they page the screen without leaving
    // it. They are unbound right after.
    const std::pair<int, void (*)()> bound[] = {{key::PgDn, next_screen},  {key::PgUp, previous_screen},
                                                {key::Down, line_down},    {key::Up, line_up},
                                                {key::Home, first_screen}, {key::End, last_screen}};
    for (auto [k, step] : bound)
      c.set_key(k, Value::block([step](std::span<Value>) -> Value {
                  step();
                  return {};
                }));
    c.clear(kMenuRow, 0, kMenuRow, c.max_col());
    const int choice = HACHOICE(kMenuRow, 0, 1, vars::get("WM_P"), last);
    for (auto [k, step] : bound) c.set_key(k, Value());
    CZYT_DEF_KLAW();
    Value kon = vars::get("WSK_KON");
    // A callback that set WSK_KON to false makes the menu show again: the choice is dropped and
    // the flag is reset.
    if (kon.is_logical() && !kon.logical()) {
      vars::set("WSK_KON", Value(true));
      continue;
    }
    // `last` keeps the chosen entry highlighted in the next round. Choice 0 or entry 7 ends the
    // preview.
    if (choice > 0) last = choice;
    if (choice == 0 || choice == 7) break;
    vars::set("F2", Value(letters[choice - 1]));
    switch (choice) {
      case 1: next_screen(); break;
      case 2: previous_screen(); break;
      case 3: first_screen(); break;
      case 4: last_screen(); break;
      case 5: search(); break;
      case 6: range(); break;
      default: break;
    }
  }
  // The report's filter comes back under the budget of texts from shared
  // files it was set with.
  if (a.filter_text() != saved_filter && !saved_filter.empty()) {
    expr::Compiled c = expr::compile_shared(saved_filter);
    if (c.ok()) a.set_filter(c.block, saved_filter);
  }
  preview_state() = saved_state;
}

}  // namespace kpr
