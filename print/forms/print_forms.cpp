/*
 * Prints forms. A form is a ".mem" file of variables that describe its fields (expressions,
 * pictures, line and column slices, kinds), a line table of template text, an optional bitmap
 * table and optional data tables of its own. W_FORM restores the variables into a private scope,
 * opens the line table in area 10 and the bitmaps in area 248, parses the fields with form_fields,
 * then runs EMFRM, which may switch printers before calling WYDRFOR. WYDRFOR walks the line table,
 * calling WNAGFR at each page head and WLINFR for each line, and WLINFR fills fields and inserts
 * control codes. Every callback shares the one static FormPrint, which W_FORM resets.
 */
#include "print/forms/print_forms.h"

#include <algorithm>
#include <cmath>

#include "data/table_access.h"
#include "framework/errors/error_handler.h"
#include "framework/print_channel/print_channel.h"
#include "framework/startup/startup.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/builtins.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "print/printers/control_codes.h"
#include "print/printers/device_output.h"
#include "print/printers/printer_config.h"
#include "print/printers/printer_objects.h"
#include "print/printers/printer_output.h"
#include "print/reports/line_report.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

// Work area of the line table: KORZDBF opens into it, and WYDRFOR, WLINFR and GETDEFHEADER read
// it.
constexpr int kLineArea = 10;
// Work area of the bitmap table, which W_FORM opens with VANTOPEN and draw_bitmaps reads.
constexpr int kBitmapTable = 248;

// The form variables a ".mem" file may set. Anything else it holds (a
// DIRINST, say) stays as it is: the file comes from outside the program.
const mem::Names& form_variable_names() {
  // Built once on first use. mem::restore takes only these names, and declare_form_variables
  // declares each of them.
  static const mem::Names names = mem::Names::list(
      {"F_ZMMAX", "F_ZM",    "F_PI",    "F_WI",    "F_KO",    "F_DR",    "P_USE",   "F_ZB1",  "F_ZB2",
       "F_ZB3",   "F_ZB4",   "F_IND1",  "F_IND2",  "F_IND3",  "F_IND4",  "F_KREL1", "F_KREL2", "F_KREL3",
       "F_KREL4", "F_REL1",  "F_REL2",  "F_REL3",  "F_MAR",   "F_WYS",   "F_STR",   "F_STRK",  "F_LW",
       "FOPRN",   "FOSER",   "FODSTR"});
  return names;
}

// W_FORM and GETDEFHEADER call this before mem::restore, so the restored values belong to their
// scope and end with it.
void declare_form_variables(PrivateScope& scope) {
  // Undefined (nil) until the ".mem" file gives them a value: P_USE, say,
  // tells by its type whether the form has tables of its own.
  for (const std::string& n : form_variable_names().exact) scope.declare(n);
}

// A number goes through to_int. Blank-trimmed text goes through atoi, so "12ab" gives 12 and "ab"
// gives 0, not the fallback. Nil, other types and blank text give the fallback.
int int_var(std::string_view name, int fallback = 0) {
  Value v = vars::get(name);
  if (v.is_number()) return to_int(v.number());
  if (v.is_text() && !alltrim(v.text()).empty()) return std::atoi(std::string(alltrim(v.text())).c_str());
  return fallback;
}

bool is_text_var(std::string_view name) { return vars::get(name).is_text(); }

// "\TQ\INSTAL\frmtest" -> directory "\TQ\INSTAL\", name "frmtest".
struct FormPath {
  std::string directory, name;
};
// Cuts after the last backslash, slash or colon, so "C:frm" gives "C:" and "frm". With no
// separator the directory is empty, and a non-text path gives two empty parts.
FormPath split_form_path(const Value& path) {
  std::string p = path.is_text() ? std::string(alltrim(path.text())) : std::string();
  size_t cut = p.find_last_of("\\/:");
  if (cut == std::string::npos) return {"", p};
  return {p.substr(0, cut + 1), p.substr(cut + 1)};
}

// The variables and the lines sit beside the form with "{" in front of the name:
// "\TQ\INSTAL\frmtest" gives "\TQ\INSTAL\{frmtest.mem" and "\TQ\INSTAL\{frmtest.DBF".
std::string mem_file(const FormPath& f) { return f.directory + "{" + f.name + ".mem"; }
std::string line_file(const FormPath& f) { return f.directory + "{" + f.name + ".DBF"; }

// A name read from a form variable with ".DBF" or ".NTX" when it has no
// extension of its own.
std::string with_extension(std::string name, std::string_view ext) {
  name = std::string(alltrim(name));
  size_t slash = name.find_last_of("\\/:");
  size_t dot = name.rfind('.');
  // A dot before the last separator belongs to a directory, so "..\zb" still gets the extension
  // while "zb.dat" keeps its own.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ext;
  return name;
}

// What one print keeps between its callbacks.
struct FormPrint {
  // Parsed by form_fields in W_FORM. Mode '1' fills fields into the template text, '2' fills them
  // into a blank line, and any other mode (the '3' of open_own_tables) prints the template
  // unfilled. data_area is the area where field expressions run, and specials counts the "SPE"
  // fields passed to LSPEC.
  std::vector<FormField> fields;
  char mode = '1';
  int width = 0;
  int lines = 0;
  int data_area = 0;
  bool bitmaps = false;
  int specials = 0;
  bool interrupted = false;
};
// One instance for the whole program. W_FORM resets it at each print, so a print started inside
// another would overwrite the first one's fields and counters.
FormPrint& print() {
  static FormPrint p;
  return p;
}

// Evaluates a compiled block under the local trap.
bool evaluate(const Value& block, Value& out) {
  Value result;
  if (ERREXECUTE(result, block)) return false;
  out = result;
  return true;
}

// A picture naming a text variable or an expression of text gives its value.
std::string resolved_picture(const std::string& picture) {
  std::string p(alltrim(picture));
  // A picture that starts with '@' is a format and is used as it stands. Anything else is tried as
  // an expression, and a failed compile, a failed run or a non-text result keeps the picture
  // (untrimmed) as literal text.
  if (p.empty() || p[0] == '@') return picture;
  expr::Compiled c = expr::compile_shared(p);
  Value v;
  if (!c.ok() || !evaluate(c.block, v) || !v.is_text()) return picture;
  return v.text();
}

std::string line_text_of(table::Area& lines) {
  Value v = lines.get("LINIA");
  return text_of(v);
}

// The bitmaps of the page whose first form line is `first`.
void draw_bitmaps(int first, bool under_text) {
  // When under_text is true, only records whose UNDER_TXT is true are drawn, before the text. When
  // it is false, the rest are drawn after it. A record is drawn only if its TOP lies from `first`
  // to `first` plus F_LW.
  if (!print().bitmaps) return;
  table::Area& g = table::area(kBitmapTable);
  if (!g.used()) return;
  const int length = int_var("F_LW");
  table::AreaScope in(kBitmapTable);
  const uint32_t count = g.reccount();
  for (uint32_t r = 1; r <= count; ++r) {
    g.go_to(r);
    if (g.deleted()) continue;
    Value under = g.get("UNDER_TXT");
    if ((under.is_logical() && under.logical()) != under_text) continue;
    const int top = to_int(g.get("TOP").number());
    if (top < first || top > first + length) continue;
    // A page holds F_LW+1 rows: with F_LW 60 and TOP 65, the row is 64 % 61 + 1 = 4.
    const int row = ((top - 1) % (length + 1)) + 1;
    PRNDRAWBMP(Value(std::string(alltrim(g.get("PATHF").text()))), g.get("LEFT").number(), row,
               g.get("WIDTH_CH").number(), g.get("HEIGHT_CH").number());
  }
}

// The line table, opened shared as FORM_IN in work area 10; "Tak" to the
// question tries again.
bool open_line_table(const std::string& file) {
  // Asks again after each failed open. Any answer other than the first button, Esc included, gives
  // up.
  for (;;) {
    if (KORZDBF(file, "FORM_IN")) return true;
    int answer = ui_bridge::alert(std::string("Brak dostępu do zbioru "_cp) + file + std::string(".;Próbować ponownie ?"_cp), {"Tak", "Nie"});
    if (answer != 1) return false;
  }
}

void prompt_line(const std::string& text, bool bell = false) {
  if (bell) console().bell();
  ui_bridge::status(Value(text));
}

// The form's error message.
void form_fault(const FormPath& form, const std::runtime_error& f) {
  ui_bridge::alert(std::string("Błędny formularz "_cp) + mem_file(form) + ":;" + f.what() + ";" +
                   std::string("Dalsze przetwarzanie niemożliwe."_cp));
}

// A form print stopped half-way: back to the screen, the page printer's
// document dropped unsent, the print file as it was before.
void abandon_form_print() {
  // Output goes back to the screen before the channel is dropped, and the status line is cleared
  // last.
  set_output_device(OutputDevice::Screen);
  abandon_print_channel();
  ui_bridge::status(Value());
}

// The form's own data tables and relations; false when one is missing.
bool open_own_tables(const Value& key) {
  FormPrint& fp = print();
  // With no table named in F_ZB1, mode '3' leaves every line as its template and nothing is
  // opened.
  if (!is_text_var("F_ZB1") || alltrim(text_var("F_ZB1")).empty()) {
    fp.mode = '3';
    return true;
  }
  const int first = fp.data_area;
  // Table i opens in area data_area+i-1 with its index as the only order. An empty F_ZBi is
  // skipped, but a table with no index, or whose files are missing, stops the whole print.
  for (int i = 1; i <= 4; ++i) {
    std::string table = std::string(alltrim(text_var("F_ZB" + std::to_string(i))));
    if (table.empty()) continue;
    std::string index = std::string(alltrim(text_var("F_IND" + std::to_string(i))));
    std::string dbf = with_extension(table, ".DBF"), ntx = with_extension(index, ".NTX");
    if (!paths::find_existing(dbf) || index.empty() || !paths::find_existing(ntx)) {
      prompt_line("Brak zbioru " + table + ".DBF lub " + index + ".NTX.", true);
      return false;
    }
    table::AreaScope in(first + i - 1);
    std::string alias = std::string(alltrim(dbf));
    // The alias is the file's base name without directory or extension, for example
    // "..\DANE\KLI.DBF" gives "KLI", uppercased when used.
    alias = alias.substr(alias.find_last_of("\\/:") == std::string::npos ? 0 : alias.find_last_of("\\/:") + 1);
    alias = alias.substr(0, alias.find('.'));
    Value ok;
    Value block = Value::block([&](std::span<Value>) {
      table::Area& a = table::current();
      if (!table::use(dbf, upper852(alias), false)) return Value(false);
      a.clear_orders();
      if (!a.add_order(ntx)) return Value(false);
      a.set_order(1);
      return Value(true);
    });
    // The open runs under the trap, so an error while opening is reported like a missing file.
    if (ERREXECUTE(ok, block) || !ok.is_logical() || !ok.logical()) {
      prompt_line("Brak zbioru " + table + ".DBF lub " + index + ".NTX.", true);
      return false;
    }
  }
  // Relation i runs from area first+i-1 to the area aliased by F_RELi, keyed by the F_KRELi
  // expression. An unknown alias or a key that does not compile is skipped without a message.
  for (int i = 1; i <= 3; ++i) {
    std::string key_text = std::string(alltrim(text_var("F_KREL" + std::to_string(i))));
    if (key_text.empty()) continue;
    int child = table::area_of(alltrim(text_var("F_REL" + std::to_string(i))));
    expr::Compiled c = expr::compile_shared(key_text);
    if (!child || !c.ok()) continue;
    table::area(first + i - 1).set_relation(child, c.block, key_text);
  }
  table::select(first);
  // A key that is not empty is sought in the first table, and when it is not found the table
  // starts at its top.
  if (!key.is_nil() && !(key.is_text() && key.text().empty())) {
    if (!table::current().seek(key, false)) table::current().go_top();
  } else {
    table::current().go_top();
  }
  return true;
}

void close_own_tables() {
  // Closes all four areas from data_area, including ones the form left unopened.
  for (int i = 0; i < 4; ++i) table::area(print().data_area + i).close();
}

}  // namespace

namespace {

// Positions and lengths of a form are three digits in its files.
constexpr int kMostPosition = 999;

// Used in fault messages. A whole number shows no decimals and any other number shows four, while
// other types show only their type letter.
std::string shown_value(const Value& v) {
  if (v.is_text()) return std::string(alltrim(v.text()));
  if (v.is_number()) return std::string(alltrim(str(v.number(), 40, std::floor(v.number()) == v.number() ? 0 : 4)));
  return std::string(1, v.type_letter());
}

// A whole number from `low` to `high` held by the variable (a number or
// its digits as text); nil or an empty text is `fallback`.
int checked_number(std::string_view name, int low, int high, int fallback, const std::string& what) {
  const Value v = vars::get(name);
  if (v.is_nil() || (v.is_text() && alltrim(v.text()).empty())) return fallback;
  double d = 0;
  bool good = false;
  if (v.is_number()) {
    d = v.number();
    good = std::isfinite(d) && std::floor(d) == d;
  } else if (v.is_text()) {
    const std::string t(alltrim(v.text()));
    good = t.size() <= 9 && t.find_first_not_of("0123456789") == std::string::npos;
    if (good) d = std::atof(t.c_str());
  }
  if (!good || d < low || d > high)
    throw FormFault(what + " (" + std::string(name) + " = " + shown_value(v) + ")");
  return int(d);
}

size_t fields_held(const std::string& zm) {
  // Counts the pieces between \x01 separators, where a trailing separator adds none: "a\x01b" and
  // "a\x01b\x01" both hold 2, "" holds 0.
  if (zm.empty()) return 0;
  return size_t(std::count(zm.begin(), zm.end(), '\x01')) + (zm.back() == '\x01' ? 0 : 1);
}

}  // namespace

// F_ZMMAX may not exceed the expressions in F_ZM. F_MAR, F_WYS, F_STRK and F_LW are only checked
// for range here, and their results are dropped.
std::vector<FormField> form_fields(int width) {
  std::vector<FormField> out;
  const std::string zm = text_var("F_ZM");
  const int count = checked_number("F_ZMMAX", 0, int(fields_held(zm)), 0,
                                   std::string("Liczba pól formularza nie zgadza się z jego polami"_cp));
  for (const char* n : {"F_MAR", "F_WYS", "F_STRK"})
    checked_number(n, 0, kMostPosition, 0, std::string("Położenie poza formularzem"_cp));
  checked_number("F_LW", 0, kMostPosition, 0, std::string("Długość strony poza formularzem"_cp));
  const std::string pi = text_var("F_PI"), wi = text_var("F_WI"), ko = text_var("F_KO"), dr = text_var("F_DR");
  size_t zm_at = 0, pi_at = 0;
  // Returns the next \x01-separated piece and moves past it. Once past the end it returns empty,
  // so a short F_PI leaves the later fields without a picture.
  auto next = [](const std::string& s, size_t& at) {
    if (at > s.size()) return std::string();
    size_t end = s.find('\x01', at);
    if (end == std::string::npos) end = s.size();
    std::string piece = s.substr(at, end - at);
    at = end + 1;
    return piece;
  };
  for (int i = 0; i < count; ++i) {
    FormField f;
    f.expression = next(zm, zm_at);
    f.picture = next(pi, pi_at);
    // Field i takes the i-th three-character slice (1-based substr) of F_WI, F_KO and F_DR: for
    // i=2, characters 7 to 9. Its line is compared to the line table's record number.
    f.line = std::atoi(std::string(substr(wi, long(i) * 3 + 1, 3)).c_str());
    f.column = std::atoi(std::string(substr(ko, long(i) * 3 + 1, 3)).c_str());
    if (f.column < 0 || f.column > std::max(width, 1))
      throw FormFault(std::string("Kolumna pola "_cp) + std::to_string(i + 1) + " (" + std::to_string(f.column) +
                      std::string(") poza linią formularza o szerokości "_cp) + std::to_string(width));
    f.kind = std::string(substr(dr, long(i) * 3 + 1, 3));
    out.push_back(std::move(f));
  }
  return out;
}

// An empty expression gives empty text. An expression that fails to compile or run is printed as
// its own source text through the picture.
std::string form_field_text(const FormField& f) {
  const std::string picture = resolved_picture(f.picture);
  if (alltrim(f.expression).empty()) return std::string();
  expr::Compiled c = expr::compile_shared(f.expression);
  Value v;
  if (!c.ok() || !evaluate(c.block, v)) return transform(Value(f.expression), picture);
  return transform(v, picture);
}

std::string fill_form_line(const std::string& text, int line, const std::vector<FormField>& fields, char mode,
                           int width, int data_area, bool& empty_kind, int& specials) {
  // Mode '2' drops the template and starts from `width` spaces. Modes other than '1' and '2'
  // return the line with no field filled.
  std::string out = mode == '2' ? std::string(size_t(std::max(0, width)), ' ') : text;
  empty_kind = false;
  if (mode != '1' && mode != '2') return out;
  // Field expressions run in data_area, or in the current area when it is 0 or less, and the scope
  // restores the selected area afterwards.
  table::AreaScope in(data_area > 0 ? data_area : table::current_area());
  for (size_t i = 0; i < fields.size(); ++i) {
    const FormField& f = fields[i];
    if (f.line != line) continue;
    // An "EMP" field on the line tells WLINFR not to advance the line counter if the line prints
    // empty.
    if (f.kind == "EMP") empty_kind = true;
    std::string value;
    // "SPE" fields call LSPEC(line, field number, running count) when it exists, otherwise they
    // give empty text.
    if (f.kind == "SPE") {
      ++specials;
      Value args[] = {Value(line), Value(int(i) + 1), Value(specials)};
      Value v = functions::exists("LSPEC") ? functions::call("LSPEC", args) : Value();
      value = text_of(v);
    } else {
      value = form_field_text(f);
    }
    // Columns 0 and 1 both start at the first character. The value overwrites what is there, pads
    // the line when it is short, and is cut back to width: column 5 with "ABC" fills positions 5
    // to 7.
    const size_t from = size_t(std::max(1, f.column) - 1);
    if (out.size() < from + value.size()) out.resize(from + value.size(), ' ');
    out.replace(from, value.size(), value);
    if (width > 0 && out.size() > size_t(width)) out.resize(size_t(width));
  }
  return out;
}

// Up to six entries of seven characters each: a three-digit column, then a four-character code. A
// short entry or column 0 ends the list.
std::string insert_control_codes(std::string line, std::string_view entries, bool translate, bool& new_page) {
  new_page = false;
  size_t moved = 0;
  for (int i = 0; i < 6; ++i) {
    std::string_view entry = substr(entries, long(i) * 7 + 1, 7);
    if (entry.size() < 4) break;
    const int column = std::atoi(std::string(substr(entry, 1, 3)).c_str());
    if (column == 0) break;
    if (column < 0)
      throw FormFault(std::string("Kolumna znaku sterującego ("_cp) + std::to_string(column) +
                      std::string(") poza linią formularza"_cp));
    std::string code(substr(entry, 4, 4));
    // With translate on, a code of two spaces and a byte names a printer code by that byte's
    // number. NewPage only sets the flag and inserts nothing, and any other number inserts
    // PRNPARGET's text.
    if (translate && code.size() >= 3 && code[0] == ' ' && code[1] == ' ') {
      const int number = static_cast<unsigned char>(code[2]);
      if (number == code::NewPage) {
        new_page = true;
        continue;
      }
      code = PRNPARGET(number);
    } else {
      while (!code.empty() && (code.back() == ' ' || code.back() == '\0')) code.pop_back();
    }
    // Columns refer to the line before any insert: after a 2-byte code at column 3, a code for
    // column 10 goes in at index 11.
    const size_t at = size_t(column - 1) + moved;
    if (line.size() < at) line.resize(at, ' ');
    line.insert(at, code);
    moved += code.size();
  }
  return line;
}

// Closes whatever area 10 held first. The open runs under the trap, and true needs both the
// block's true and an area in use.
bool KORZDBF(const std::string& file, const std::string& alias) {
  table::AreaScope in(kLineArea);
  table::current().close();
  Value ok;
  Value block = Value::block([&](std::span<Value>) { return Value(table::use(file, alias, false)); });
  if (ERREXECUTE(ok, block)) return false;
  return ok.is_logical() && ok.logical() && table::current().used();
}

// Clears only the field definitions, leaving F_LW, F_MAR and the table names alone.
void ZERF_ZM() {
  for (const char* n : {"F_ZMMAX", "F_ZM", "F_PI", "F_WI", "F_KO", "F_DR"}) vars::set(n, Value(""));
}

// A page printer is one whose configured Device equals its Name, compared trimmed and case-folded,
// and not empty. Its start failing ends the call, and from then on Release calls WINENDPRN on
// every return.
void W_FORM(const Value& path, const Value& key) {
  const FormPath form = split_form_path(path);
  PrivateScope scope;
  declare_form_variables(scope);
  const int sel1 = table::current_area();
  scope.declare("SEL1", Value(sel1));
  // Data-set elements for the field expressions.
  const int elements[] = {16, 17, 18, 19, 20, 25, 26};
  const char* names[] = {"MEMUZYTA", "MEMUZYTB", "MEMUZYTC", "MEMUZYTD", "MEMUZYTE", "MEMUZYTF", "MEMUZYTG"};
  for (int i = 0; i < 7; ++i) {
    Value args[] = {Value(elements[i])};
    scope.declare(names[i], functions::exists("SETDRVRPAR") ? functions::call("SETDRVRPAR", args) : Value(""));
  }
  const bool page_printer = upper852(alltrim(printer_text(prn::Device))) == upper852(alltrim(printer_text(prn::Name))) &&
                            !alltrim(printer_text(prn::Device)).empty();
  if (page_printer && !FRMWININITPRN()) return;
  struct Release {
    bool page;
    ~Release() {
      if (page) WINENDPRN();
    }
  } release{page_printer};

  scope.declare("F_MAR", Value(0));
  scope.declare("F_WYS", Value(0));
  // These defaults are set before the restore so that the ".mem" file can replace them.
  scope.declare("F_LW", PRNCONFGET(prn::Length));
  if (!paths::find_existing(mem_file(form))) {
    prompt_line("Brak zbioru " + mem_file(form) + "!");
    return;
  }
  mem::restore(mem_file(form), form_variable_names(), &scope);
  if (!is_text_var("F_DR")) vars::set("F_DR", Value(""));
  FormPrint& fp = print();
  // Resets the shared state. The data area is the one selected at the call, also given to the form
  // as SEL1.
  fp = FormPrint{};
  fp.data_area = sel1;
  const int previous = table::current_area();
  if (!open_line_table(line_file(form))) return;
  table::select(previous);
  fp.lines = int(table::area(kLineArea).reccount());
  {
    table::AreaScope in(kLineArea);
    table::current().go_top();
    // The width is the length of the first line's text, or the LINIA field's width when that text
    // is empty.
    fp.width = int(line_text_of(table::current()).size());
    if (fp.width == 0) {
      for (const table::FieldDef& d : table::current().structure())
        if (d.name == "LINIA") fp.width = d.width;
    }
  }
  if (vars::get("P_WYSUW").is_number()) vars::set("F_WYS", vars::get("P_WYSUW"));
  if (!vars::get("F_STRK").is_number()) vars::set("F_STRK", Value(fp.width / 2));
  // Set after the restore, so these override any value the file held. Only W_FORM1, run later, can
  // change them before EMFRM.
  vars::set("FOPRN", PRNCONFGET(prn::Device));
  for (const char* n : {"FOSER", "FODSTR", "F_STR"}) vars::set(n, Value("N"));
  fp.mode = '1';
  try {
    fp.fields = form_fields(fp.width);
  } catch (const FormFault& f) {
    form_fault(form, f);
    table::area(kLineArea).close();
    return;
  }

  // The bitmap table is the form's name with "[" in front. It opens through VANTOPEN under the
  // trap, and bitmaps are drawn only when that returned true.
  const std::string bitmap_file = form.directory + "[" + form.name + ".DBF";
  if (paths::find_existing(bitmap_file)) {
    Value renames = make_array({Value("[" + form.name + ".DBF"),
                                make_array({Value("[" + form.name + ".ntx")})});
    Value ok;
    Value block = Value::block([&](std::span<Value>) {
      return Value(VANTOPEN(kBitmapTable, Value("FORM_G"), "EH", renames, Value(form.directory)));
    });
    fp.bitmaps = !ERREXECUTE(ok, block) && ok.is_logical() && ok.logical();
  }
  // A P_USE of text type means the form has tables of its own. Without them, field expressions run
  // in the caller's area.
  const bool own = is_text_var("P_USE");
  bool ready = true;
  if (own) ready = open_own_tables(key);
  if (ready) {
    if (functions::exists("W_FORM1")) functions::call("W_FORM1");
    // A field's text past its budget, or a control code the form cannot
    // hold, ends the print: the print file keeps what it held before.
    try {
      EMFRM();
    } catch (const expr::Stopped& s) {
      abandon_form_print();
      ui_bridge::alert(s.message());
    } catch (const FormFault& f) {
      abandon_form_print();
      form_fault(form, f);
    }
  }
  // Own tables, line table and bitmaps are closed on every path that reached the open of the
  // lines, before the caller's area is selected again.
  if (own) close_own_tables();
  table::area(kLineArea).close();
  table::area(kBitmapTable).close();
  table::select(sel1);
}

bool EMFRM() {
  const std::string device(alltrim(printer_text(prn::Device)));
  const std::string foprn(alltrim(text_var("FOPRN")));
  // Prints on FOPRN when it is set and names another device, and switches back afterwards.
  const bool switched = !foprn.empty() && upper852(device) != upper852(foprn);
  if (switched) USTAW_SETPRN(Value(foprn), Value("D"));
  bool done;
  {
    table::AreaScope in(kLineArea);
    // With P_SER of text type, EMIFORM runs with the current mode, which leaves it unchanged.
    done = is_text_var("P_SER") ? EMIFORM(Value(std::string(1, print().mode))) : WYDRFOR();
  }
  if (switched) USTAW_SETPRN(Value(device), Value("D"));
  return done;
}

bool EMIFORM(const Value& mode) {
  // Only the first character counts. A non-text or empty mode keeps the current one.
  if (mode.is_text() && !mode.text().empty()) print().mode = mode.text()[0];
  return WYDRFOR();
}

// Declares the counters used by the form's expressions for the time of the print. LW is the next
// line on the page and LS the page number.
bool WYDRFOR() {
  FormPrint& fp = print();
  PrivateScope scope;
  table::Area& lines = table::area(kLineArea);
  scope.declare("NREK", Value(long(lines.recno())));
  scope.declare("NZ", Value("FR"));
  scope.declare("ZBS", Value("FR"));
  scope.declare("LW", Value(1));
  scope.declare("LS", Value(1));
  scope.declare("LP", Value(0));
  scope.declare("ZN", Value(0));
  scope.declare("NR_SP", Value(0));
  fp.specials = 0;
  fp.interrupted = false;
  const bool page_printer = upper852(alltrim(printer_text(prn::Device))) == upper852(alltrim(printer_text(prn::Name))) &&
                            !alltrim(printer_text(prn::Device)).empty();
  // A page printer prints through its device within one document, "Formularze", which finish ends.
  if (page_printer) {
    PRNCONFGET(prn::ThroughDevice, Value(true));
    STARTPRINTDOC(Value("Formularze"));
  }
  const uint32_t start = lines.recno();
  lines.go_top();
  int first_line = to_int(lines.get("NRLINII").number());
  // Every end of the print passes here: it goes back to the screen, flushes the channel, returns
  // to the starting record (unless that is 0) and ends the page printer's document.
  auto finish = [&]() {
    set_output_device(OutputDevice::Screen);
    flush_print_channel();  // the run's end: the print file holds the whole form
    if (start) lines.go_to(start);
    ui_bridge::status(Value());
    if (page_printer) {
      ENDPRINTDOC();
      PRNCONFGET(prn::ThroughDevice, Value(false));
    }
  };
  // A printer that is not ready, or paper refused, ends the print before anything is sent,
  // returning false.
  if (!PRNREADY(vars::get("FOPRN"))) {
    finish();
    return false;
  }
  if (!PAPIER()) {
    finish();
    return false;
  }
  KOMESC();
  set_output_device(OutputDevice::Printer);
  PRNOUTCODE(code::Init);
  WINSETPRC(0, 0);
  WNAGFR();
  draw_bitmaps(first_line, true);
  const int length = int_var("F_LW");
  while (!lines.eof()) {
    // Esc asks whether to stop, and only the second button, "Tak", interrupts the print.
    if (console().inkey(-1) == key::Esc) {
      ScreenDeviceScope screen;
      if (ui_bridge::alert("Wciśnięto klawisz ESC;Przerwać wydruk ?"_cp, {"Nie", "Tak"}) == 2) {
        fp.interrupted = true;
        break;
      }
    }
    // A page is full once LW passes F_LW+1. The old page gets its bitmaps over the text, the new
    // one starts at the current record's NRLINII, and paper is asked for again.
    if (int_var("LW") > length + 1) {
      draw_bitmaps(first_line, false);
      PRNOUTCODE(code::NewPage);
      WINSETPRC(0, 0);
      first_line = to_int(lines.get("NRLINII").number());
      draw_bitmaps(first_line, true);
      vars::set("LW", Value(1));
      vars::set("LS", Value(int_var("LS") + 1));
      if (!PAPIER()) {
        fp.interrupted = true;
        break;
      }
      KOMESC();
      WNAGFR();
    }
    WLINFR();
    lines.skip(1);
  }
  draw_bitmaps(first_line, false);
  // UCIECZKA is set only when it already holds a logical, and STWYDR only when it exists. ZN equal
  // to 27 also sets STWYDR.
  if (vars::get("UCIECZKA").is_logical() && fp.interrupted) vars::set("UCIECZKA", Value(true));
  if (vars::exists("STWYDR") && (fp.interrupted || int_var("ZN") == 27)) vars::set("STWYDR", Value(true));
  // Ejects only when FOSER is not "N", and then either by FODSTR "T" or when the rest would not
  // fit. With F_LW 60, LW 30, 25 lines and F_WYS 0, 55 fits and a new line ends the print.
  const bool eject = text_var("FOSER") != "N" &&
                     (text_var("FODSTR") == "T" || int_var("LW") + fp.lines + int_var("F_WYS") > length);
  PRNOUTCODE(code::Stop);
  PRNOUTCODE(eject ? code::NewPage : code::NewLine);
  finish();
  return !fp.interrupted;
}

void WNAGFR() {
  int lw = to_int(WINPROW().number()) + 1 + int_var("F_WYS");
  if (text_var("F_STR") == "T") {
    WINDEVPOS(lw, int_var("F_STRK"));
    WINDEVOUT(Value(std::string(alltrim(std::to_string(int_var("LS", 1) % 100000)))));
    ++lw;
  }
  vars::set("LW", Value(lw));
}

void WLINFR() {
  FormPrint& fp = print();
  table::Area& lines = table::area(kLineArea);
  bool empty_kind = false;
  std::string line = fill_form_line(line_text_of(lines), int(lines.recno()), fp.fields, fp.mode, fp.width,
                                    fp.data_area, empty_kind, fp.specials);
  bool new_page = false;
  Value entries = lines.get("ZNAKI");
  line = insert_control_codes(line, text_of(entries), true, new_page);
  // Trailing spaces, including those after inserted codes, are removed. A line left empty is not
  // printed at all.
  line = std::string(rtrim(line));
  const int lw = int_var("LW");
  if (!line.empty()) {
    WINDEVPOS(lw, int_var("F_MAR"));
    WINDEVOUT(Value(line));
  }
  // An empty line with an "EMP" field takes no room on the page.
  if (!(line.empty() && empty_kind)) vars::set("LW", Value(lw + 1));
  // A NewPage code pushes LW past F_LW+1, so the next turn of WYDRFOR's loop breaks the page.
  if (new_page) vars::set("LW", Value(int_var("F_LW") + 2));
}

// Gives each line of the form, fields filled as in mode '1' in the current area and control codes
// kept literal, so NewPage has no effect. A missing ".mem" or a form fault gives an empty array
// after its message.
Value GETDEFHEADER(const Value& path) {
  const FormPath form = split_form_path(path);
  Value answer = Value::array();
  PrivateScope scope;
  declare_form_variables(scope);
  if (!paths::find_existing(mem_file(form))) {
    ui_bridge::alert("Brak zbioru " + mem_file(form) + ".;" + std::string("Dalsze przetwarzanie niemożliwe."_cp));
    return answer;
  }
  mem::restore(mem_file(form), form_variable_names(), &scope);
  const int data_area = table::current_area();
  if (!open_line_table(line_file(form))) return answer;
  table::select(data_area);
  table::Area& lines = table::area(kLineArea);
  try {
    // Fields are checked against the width of the current line's text, while each line is then
    // filled to its own length.
    const std::vector<FormField> fields = form_fields(int(line_text_of(lines).size()));
    int specials = 0;
    while (!lines.eof()) {
      bool empty_kind = false, new_page = false;
      std::string text = line_text_of(lines);
      std::string line = fill_form_line(text, int(lines.recno()), fields, '1', int(text.size()), data_area,
                                        empty_kind, specials);
      Value entries = lines.get("ZNAKI");
      line = insert_control_codes(line, text_of(entries), false, new_page);
      line.resize(rtrim(line).size());
      answer.arr().emplace_back(std::move(line));
      lines.skip(1);
    }
  } catch (const FormFault& f) {
    form_fault(form, f);
    return Value::array();
  }
  return answer;
}

// Lists the directory with the mask ("*.*" when none), leaving out subdirectories. No file gives
// empty text, one file gives its name, and several are offered in MYALERT.
std::string READFORM(const Value& directory, const Value& mask) {
  const std::string dir = directory.is_text() ? std::string(alltrim(directory.text())) : std::string();
  const std::string pattern = mask.is_text() ? std::string(alltrim(mask.text())) : std::string("*.*");
  std::vector<paths::DirEntry> found = paths::list(dir + pattern);
  std::erase_if(found, [](const paths::DirEntry& e) { return e.directory; });
  if (found.empty()) return {};
  // Drops the extension, then takes characters 2 to 9, skipping the "{" or "[" prefix:
  // "{frmtest.mem" gives "frmtest".
  auto form_name = [](const std::string& file) {
    std::string stem = file.substr(0, file.rfind('.'));
    return std::string(substr(stem, 2, 8));
  };
  if (found.size() == 1) return form_name(found.front().name);
  Value labels = Value::array();
  for (const auto& e : found) labels.arr().push_back(Value(e.name));
  // The box by name, as every question of the print layer is asked.
  Value args[] = {Value("Wybierz:"), labels, Value(), Value(), Value(1)};
  const int choice = to_int(functions::call("MYALERT", args).number());
  // A choice of 0, from Esc, or one out of range gives empty text.
  if (choice < 1 || size_t(choice) > found.size()) return {};
  return form_name(found[size_t(choice) - 1].name);
}

// Each function is registered under its own name with 1-based arguments, and those without a
// result return nil.
void register_print_form_functions() {
  using Args = std::span<Value>;
  functions::add("W_FORM", [](Args a) -> Value { W_FORM(arg(a, 1), arg(a, 2)); return {}; });
  functions::add("GETDEFHEADER", [](Args a) { return GETDEFHEADER(arg(a, 1)); });
  functions::add("READFORM", [](Args a) { return Value(READFORM(arg(a, 1), arg(a, 2))); });
  functions::add("KORZDBF", [](Args a) {
    return Value(KORZDBF(text_of(arg(a, 1)), text_of(arg(a, 2))));
  });
  functions::add("ZERF_ZM", [](Args) -> Value { ZERF_ZM(); return {}; });
  functions::add("EMFRM", [](Args) { return Value(EMFRM()); });
  functions::add("EMIFORM", [](Args a) { return Value(EMIFORM(arg(a, 1))); });
  functions::add("WYDRFOR", [](Args) { return Value(WYDRFOR()); });
  functions::add("WNAGFR", [](Args) -> Value { WNAGFR(); return {}; });
  functions::add("WLINFR", [](Args) -> Value { WLINFR(); return {}; });
}

}  // namespace kpr
