/*
 * Runs the report-options dialog: OBWYDR declares the dialog's variables in a private scope, loads
 * the prefix's default standard file or defaults, then loops on a horizontal menu whose choices
 * edit the filter, order, type, summary or printer parameters and currency, load or save
 * standards, and finally save the default standard and apply the options to the current table.
 * Options live in DEW_* variables and the filter in the report_filter lists; standards are
 * variable files restored through a list of allowed names. PINFORM redraws the right-hand panel
 * after each change. The summary flag and font code are module-wide state swapped through
 * WYDLIBSUM and SETFONT, and register_report_option_functions exposes the entry points by name.
 */
#include "print/report_options/report_options.h"

#include <algorithm>
#include <functional>

#include "framework/errors/error_handler.h"
#include "platform/console/console.h"
#include "platform/core/cp852.h"
#include "platform/core/builtins.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/number_format.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/expr/expr.h"
#include "platform/table/work_area.h"
#include "platform/text/files.h"
#include "platform/text/mem.h"
#include "platform/text/paths.h"
#include "print/printers/printer_config.h"
#include "print/printers/printer_dialogs.h"
#include "print/report_options/report_filter.h"
#include "print/reports/line_report.h"
#include "ui/forms.h"
#include "ui/forms/get.h"
#include "ui/screen/colors.h"
#include "ui/screen/menu.h"
#include "ui/screen/screen.h"

namespace kpr {
namespace {

constexpr int kCommandRow = 23;
// At most 19 condition rows are saved so the "!" end mark still fits in DEW_FIL20.
constexpr int kMaxSavedRows = 19;

// Function-static, so the summary flag and font code outlive each dialog run.
struct ModuleState {
  bool summary = false;
  std::string font = "N";
};
ModuleState& module_state() {
  static ModuleState s;
  return s;
}

// The variables a standard file may set; anything else it holds is left.
const mem::Names& standard_names() {
  // Built once, on first use.
  static const mem::Names names = [] {
    mem::Names n = mem::Names::list({"DEW_WERS", "DEW_SORT", "DEW_FILTR", "DEW_FCASE", "DEW_SUM"});
    for (int i = 1; i <= kConditions; ++i) n.exact.push_back("DEW_FIL" + std::to_string(i));
    return n;
  }();
  return names;
}

bool printer_output() { return text_var("T") == "D"; }
// Anything other than a logical true, nil included, counts as ignoring case.
bool case_sensitive() {
  Value v = vars::get("DEW_FCASE");
  return v.is_logical() && v.logical();
}
// DEW_SORT is held as a number in the dialog but as text in a standard file, so both forms are
// read; " 3" gives 3.
int order_number() {
  Value v = vars::get("DEW_SORT");
  if (v.is_number()) return to_int(v.number());
  return int(val(text_of(v)));
}

// 1-based; empty text out of range, so a type_index() of 0 shows an empty type.
std::string list_entry(std::string_view list, int i) {
  Value v = vars::get(list);
  if (!v.is_array() || i < 1 || size_t(i) > v.arr().size()) return {};
  return text_of(at(v, size_t(i)));
}

int list_size(std::string_view list) {
  Value v = vars::get(list);
  return v.is_array() ? int(v.arr().size()) : 0;
}

// The position of the current type among TTYP (0 when not there).
int type_index() {
  const std::string type = text_var("DEW_WERS");
  for (int i = 1; i <= list_size("TTYP"); ++i)
    if (list_entry("TTYP", i) == type) return i;
  return 0;
}

void message(std::string_view text) { CMT(Value(std::string(text))); }

// The hint of the command-bar row and the bottom row.
void hint(int kind) {
  static const std::string_view bar[] = {"Strzałki Enter  Esc "_cp,
                                         "Strzałki Home End Del Backsp Ins ^Y ^U PgUp PgDn Enter Esc"_cp,
                                         "F2 Strzałki ( ) 9 0 & + F6 End  Esc "_cp};
  static const std::string_view bottom[] = {"Wybierz właściwą pozycję i zatwierdź klawiszem Enter."_cp,
                                            "Wprowadź zawartość pola i zatwierdź klawiszem Enter."_cp,
                                            "Strzałki pionowe-wybór pozycji. Strzałka w prawo-aktualizacja. F2-rozróżnianie"_cp};
  Console& c = console();
  c.write(kCommandRow, 0, "Aktywne:     ", standard_attr(KOLORS()));
  c.write(kCommandRow, 13, padr(bar[kind], c.cols() - 13), enhanced_attr(KOLORS()));
  message(std::string(bottom[kind]));
}

// Evaluates the column's field on the current record to get a sample for sizing the value field;
// empty text when compiling fails or ERREXECUTE answers true.
Value column_sample(int column) {
  expr::Compiled c = expr::compile(column_field(column));
  Value v;
  if (!c.ok() || ERREXECUTE(v, c.block)) return Value("");
  return v;
}

// A condition as the panel and the editor show it.
std::string shown_condition(const Condition& c) {
  const bool month = c.relation == "$ " && column_type(c.column) == "D";
  // Cut to 34 characters so it ends before column 40, where the closing brackets are drawn.
  return std::string(left(column_name(c.column) + c.relation +
                              transform(c.value, month ? std::string("99") : column_picture(c.column)),
                          34));
}

// Row 6 shows the case flag and conditions start on row 7; rows at or below bottom are not drawn,
// so the caller's box height limits the list.
void draw_conditions(const std::vector<Condition>& conds, int bottom) {
  Console& c = console();
  c.clear(6, 3, bottom - 1, 42);
  c.write(6, 3, std::string(case_sensitive() ? "[X]" : "[ ]") + std::string(" rozróżnianie wielkich i małych liter"_cp));
  for (size_t i = 0; i < conds.size(); ++i) {
    const int row = 7 + int(i);
    if (row >= bottom) break;
    c.write(row, 4, conds[i].open);
    c.write(row, 6, shown_condition(conds[i]));
    c.write(row, 40, conds[i].close);
    c.write(row, 42, conds[i].connector);
  }
}

void right_box(int top, const std::string& text) {
  Console& c = console();
  c.box(top, 44, top + 2, 78, "┌─┐│┘─└│"_cp);
  c.write(top + 1, 46, padr(text, 31), enhanced_attr(KOLORS()));
}

// Empty when the function is not registered, so the panel then shows only its label.
std::string call_text(std::string_view name, std::span<Value> args = {}) {
  if (!functions::exists(name)) return {};
  Value v = functions::call(name, args);
  return text_of(v);
}

// Picks one of the labels in a list at the position; 0 on Esc.
int pick(int row, int col, const Value& labels, int current) {
  hint(0);
  // A current of 0 or less preselects the first label.
  int choice = VACHOICE(row, col, labels, std::max(1, current));
  return choice;
}

// A framed list of at most `rows` visible items at (top, left), `width`
// wide, that answers Enter (the 1-based item), Esc (0) and, when `del` is
// given, Del on an item (its number, with *del set). `moved` runs for each
// newly highlighted item.
int framed_list(int top, int left, int width, int rows, const std::vector<std::string>& items, int current,
                bool* del = nullptr, const std::function<void(int)>& moved = {}) {
  Console& c = console();
  const int n = int(items.size());
  if (n == 0) return 0;
  // The frame shrinks to the number of items.
  rows = std::min(rows, n);
  // The screen under the frame is saved and put back before any answer returns.
  Value saved = SSCREEN(top - 1, left - 1, top + rows, left + width);
  c.box(top - 1, left - 1, top + rows, left + width, "┌─┐│┘─└│"_cp);
  // The start window puts the current item on the last visible row.
  int at = std::clamp(current, 1, n), first = std::max(1, at - rows + 1);
  int shown = 0;
  if (del) *del = false;
  for (;;) {
    // These two steps scroll the window so the highlight stays visible after each move.
    if (at < first) first = at;
    if (at >= first + rows) first = at - rows + 1;
    for (int r = 0; r < rows; ++r) {
      const int i = first + r;
      c.write(top + r, left, padr(items[size_t(i - 1)], width),
              i == at ? public_attr("C_I1", "N/W") : public_attr("C_R1", "W/N"));
    }
    // shown starts at 0, so moved also runs for the first highlighted item.
    if (moved && shown != at) moved(at);
    shown = at;
    const int k = c.inkey(0);
    int answer = -1;
    switch (k) {
      case key::Up: at = std::max(1, at - 1); break;
      case key::Down: at = std::min(n, at + 1); break;
      case key::Home: case key::PgUp: at = 1; break;
      case key::End: case key::PgDn: at = n; break;
      case key::Enter: answer = at; break;
      case key::Esc: answer = 0; break;
      // Without a del pointer Del is ignored like any other key.
      case key::Del:
        if (del) {
          *del = true;
          answer = at;
        }
        break;
      default: break;
    }
    if (answer >= 0) {
      RSCREEN(saved);
      return answer;
    }
  }
}

// The first two characters of each label are the stored relation code; edit_condition adds the "$
// " entry that fits the column's type.
const std::string_view kRelations[] = {"=  równe  "_cp, "#  nierówne      "_cp, ">  większe    "_cp,
                                      "<  mniejsze   "_cp, ">= większe równe         "_cp, "<= mniejsze równe        "_cp};

// Edits one condition; false when the edit was left on a new row.
bool edit_condition(Condition& cond, bool is_new, int row) {
  Value names = Value::array();
  for (int i = 1; i <= list_size("TNAE"); ++i) names.arr().push_back(Value(list_entry("TNAE", i)));
  // Esc on either pick abandons a new row; on an existing row it keeps the old column and the
  // preselected relation.
  int column = pick(5, 45, names, cond.column);
  if (column == 0) {
    if (is_new) return false;
    column = cond.column;
  }
  const std::string type = column_type(column);
  Value relations = Value::array();
  for (std::string_view r : kRelations) relations.arr().push_back(Value(std::string(r)));
  if (type == "C" || type == "M") relations.arr().push_back(Value("$  zawiera "));
  if (type == "D") relations.arr().push_back(Value("$  miesiąc równy"_cp));
  int current = 1;
  // The old relation is preselected only while the column is unchanged; with a new column and Esc,
  // the relation falls back to the first one, "= ".
  for (size_t i = 1; i <= relations.arr().size(); ++i)
    if (column == cond.column && std::string(left(at(relations, i).text(), 2)) == cond.relation) current = int(i);
  int chosen = pick(5, 45, relations, current);
  std::string relation;
  if (chosen == 0) {
    if (is_new) return false;
    relation = std::string(left(at(relations, size_t(current)).text(), 2));
  } else {
    relation = std::string(left(at(relations, size_t(chosen)).text(), 2));
  }
  // The value field.
  const bool changed = column != cond.column;
  const bool month = relation == "$ " && type == "D";
  const Value sample = column_sample(column);
  std::string picture = column_picture(column);
  Value start;
  // The field starts after the name and the two relation characters, matching where
  // shown_condition puts the value.
  const int at_col = 6 + int(column_name(column).size()) + 2;
  if (type == "M") {
    picture = std::string(50, 'X');
    start = changed || !cond.value.is_text() ? Value(std::string(50, ' ')) : Value(padr(text_of(cond.value), 50));
  } else if (month) {
    picture = "99";
    start = changed || !cond.value.is_number() ? Value(0) : cond.value;
  } else if (type == "D") {
    picture = "99.99.99";
    start = changed || !cond.value.is_date() ? Value(Date{}) : cond.value;
  } else if (type == "N") {
    const int width = int(transform(sample, picture).size());
    if (picture.empty()) picture = std::string(size_t(std::max(1, std::min(width, 38 - at_col))), '9');
    start = changed || !cond.value.is_number() ? Value(0) : cond.value;
  } else {
    const int width = std::max(1, int(transform(sample, picture).size()));
    // Upper case asked by the column's picture stays asked in the field.
    const bool upper = picture.rfind("@!", 0) == 0 || (!picture.empty() && picture[0] == '!');
    if (picture.empty()) picture = std::string(size_t(width), 'X');
    // A text field that would pass column 38 scrolls instead; at_col 20 gives "@S18", or "@!S18"
    // when the column's picture asks for upper case.
    if (at_col + width > 38) picture = std::string(upper ? "@!S" : "@S") + std::to_string(std::max(1, 38 - at_col));
    start = changed || !cond.value.is_text() ? Value(std::string(size_t(width), ' '))
                                             : Value(padr(text_of(cond.value), width));
  }
  // Shared with the get block, so READMODAL writes the typed value into this cell.
  auto cell = std::make_shared<Value>(start);
  hint(1);
  Value form = make_array({new_get(row, at_col, cell_block(cell), "DEW_WARTOSC", picture)});
  READMODAL(form);
  // Esc on an existing row discards the typing but keeps the column and relation chosen above,
  // with the starting value.
  if (console().last_key() == key::Esc) {
    if (is_new) return false;
    *cell = start;
  }
  cond.column = column;
  cond.relation = relation;
  // Text is trimmed so the field's padding is not kept in the condition.
  cond.value = cell->is_text() ? Value(std::string(alltrim(cell->text()))) : *cell;
  return true;
}

}  // namespace

// --- Options and standards ---------------------------------------------------------------

void declare_option_variables(PrivateScope& scope) {
  // Everything is declared in the caller's scope before ZEROTAB fills the condition lists.
  for (const char* n : {"DEW_WERS", "DEW_FILTR", "DEW_SUM"}) scope.declare(n, Value(""));
  scope.declare("DEW_SORT", Value(1));
  scope.declare("DEW_FCASE", Value(false));
  for (int i = 1; i <= kConditions; ++i) scope.declare("DEW_FIL" + std::to_string(i), Value(""));
  scope.declare("ZBIOR", Value("      "));
  for (const char* n : {"TKOL", "TREL", "TFIL", "TLUB", "TNAWL", "TNAWP"})
    scope.declare(n, Value::array(size_t(kConditions)));
  ZEROTAB();
}

// The type defaults to the first TTYP entry when it is text, otherwise to ZBS; the order to the
// table's current order and never below 1. Only reset clears the conditions and ZBIOR.
void default_options(bool reset) {
  Value first = vars::get("TTYP").is_array() && list_size("TTYP") >= 1 ? at(vars::get("TTYP"), 1) : Value();
  vars::set("DEW_WERS", first.is_text() ? first : Value(text_var("ZBS")));
  vars::set("DEW_SORT", Value(std::max(1, table::current().used() ? table::current().order() : 1)));
  vars::set("DEW_FILTR", Value(""));
  vars::set("DEW_SUM", Value("NIE"));
  vars::set("DEW_FCASE", Value(false));
  if (reset) {
    ZEROTAB();
    vars::set("ZBIOR", Value("      "));
  }
}

bool read_standard(const std::string& file, PrivateScope* scope) {
  message("Wczytywanie zbioru " + file + "...");
  // Set before restoring so any of these that the file lacks do not keep values from an earlier
  // standard.
  vars::set("DEW_SORT", Value("0"));
  vars::set("DEW_FCASE", Value(false));
  for (int i = 1; i <= kConditions; ++i) vars::set("DEW_FIL" + std::to_string(i), Value(""));
  mem::Result r = mem::restore(file, standard_names(), scope);
  // false only when restoring fails; a file that restores but fails the checks below still answers
  // true after defaults are set.
  if (!r) {
    default_options(true);
    return false;
  }
  bool good = vars::get("DEW_WERS").is_text() && vars::get("DEW_FILTR").is_text() &&
              !alltrim(text_var("DEW_WERS")).empty();
  if (good) {
    const std::string filter(alltrim(text_var("DEW_FILTR")));
    if (!filter.empty()) {
      // The filter comes from a file: compiled with the functions expression
      // text may reach, and tried once on the current record under the
      // budget of such texts.
      expr::Compiled c = expr::compile_shared(filter);
      Value result;
      try {
        good = c.ok() && !ERREXECUTE(result, c.block) && result.is_logical();
      } catch (const expr::Stopped& s) {
        ui_bridge::alert(s.message());
        good = false;
      }
    }
  }
  // The type must be one of TTYP, or equal ZBS when there is no TTYP list.
  if (good) {
    if (vars::get("TTYP").is_array())
      good = type_index() > 0;
    else
      good = text_var("DEW_WERS") == text_var("ZBS");
  }
  if (!good) {
    default_options(true);
    return true;
  }
  if (!vars::get("DEW_FCASE").is_logical()) vars::set("DEW_FCASE", Value(false));
  if (text_var("DEW_SUM") != "TAK") vars::set("DEW_SUM", Value("NIE"));
  // Back to a number for the dialog; save_standard turns it into text again.
  vars::set("DEW_SORT", Value(int(val(text_of(vars::get("DEW_SORT"))))));
  std::vector<Condition> conds;
  for (int i = 1; i <= kConditions; ++i) {
    Value row = vars::get("DEW_FIL" + std::to_string(i));
    // Rows end at the first entry that is not text, is empty or is "!", and at the first row whose
    // column is not a TNAZ column.
    if (!row.is_text() || row.text().empty() || row.text() == "!") break;
    Condition c = condition_from_row(row.text());
    if (c.column < 1 || c.column > list_size("TNAZ")) break;
    conds.push_back(std::move(c));
  }
  conditions_to_lists(conds);
  std::string name = file;
  // Only the name after the last slash, backslash or colon goes into ZBIOR.
  size_t slash = name.find_last_of("\\/:");
  vars::set("ZBIOR", Value(slash == std::string::npos ? name : name.substr(slash + 1)));
  return true;
}

bool save_standard(const std::string& file) {
  message("Zapisywanie zbioru...");
  const int order = order_number();
  // Saved as two-character text, then set back to the number once the file is written.
  vars::set("DEW_SORT", Value(padl(std::to_string(order), 2)));
  std::vector<Condition> conds = conditions_from_lists();
  if (conds.size() > size_t(kMaxSavedRows)) conds.resize(size_t(kMaxSavedRows));
  for (size_t i = 0; i < conds.size(); ++i) vars::set("DEW_FIL" + std::to_string(i + 1), Value(condition_row(conds[i])));
  // The "!" mark ends the rows; DEW_FIL entries past it keep their old values but read_standard
  // stops at the mark.
  vars::set("DEW_FIL" + std::to_string(conds.size() + 1), Value("!"));
  // The file is replaced in one step: a failed save leaves the old one.
  mem::Result r = mem::save(file, "dew_*");
  vars::set("DEW_SORT", Value(order));
  return bool(r);
}

// Only files, not directories, matching the prefix and .dew, sorted by name.
std::vector<std::string> standard_files(const std::string& prefix) {
  std::vector<std::string> out;
  for (const paths::DirEntry& e : paths::list(prefix + "*.dew"))
    if (!e.directory) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

// Removes a file only when it is in the current listing; true when remove_inside answers 0.
bool erase_standard(const std::string& prefix, const std::string& file) {
  for (const std::string& listed : standard_files(prefix))
    if (listed == file) return paths::remove_inside(paths::to_host(listed)) == 0;
  return false;
}

void apply_options(const std::string& master) {
  table::Area& t = table::current();
  vars::set("NZ", vars::get("DEW_WERS"));
  const int order = order_number();
  // The order is set only when TSORT has a non-blank entry at that position and the table has that
  // many orders.
  if (!alltrim(list_entry("TSORT", order)).empty() && order <= t.order_count()) t.set_order(order);
  message("Zakładanie filtra..."_cp);
  const std::string own(alltrim(text_var("DEW_FILTR")));
  std::string filter = own;
  // With a master filter both parts are bracketed: master "A>1" and own "B<2" give
  // "(A>1).and.(B<2)"; the own filter alone is used as it stands.
  if (!alltrim(master).empty()) {
    filter = "(" + master + ")";
    if (!own.empty()) filter += ".and.(" + own + ")";
  }
  if (filter.empty()) {
    t.clear_filter();
  } else {
    // Typed in the dialog or read from a standard: a shared file's text.
    expr::Compiled c = expr::compile_shared(filter);
    // A filter that does not compile leaves the table unfiltered.
    if (c.ok())
      t.set_filter(c.block, filter);
    else
      t.clear_filter();
  }
  // Only printer output gets the filter description.
  if (printer_output()) {
    Value list = Value::array();
    for (const std::string& d : filter_description(conditions_from_lists())) list.arr().push_back(Value(d));
    JAKIFILTR(list);
  }
  try {
    t.go_top();
    // Moving to the top may already run the filter. The summary runs only for screen output with
    // DEW_SUM "TAK"; PROGSUMA is optional, and the table is moved to the top again after it.
    if (!printer_output() && text_var("DEW_SUM") == "TAK") {
      WYDLIBSUM(Value(true));
      message("Sumowanie...");
      if (functions::exists("PROGSUMA")) functions::call("PROGSUMA");
      t.go_top();
    } else {
      WYDLIBSUM(Value(false));
    }
  } catch (const expr::Stopped& s) {
    // The filter would not end: no print runs with it.
    t.clear_filter();
    t.go_top();
    ui_bridge::alert(s.message());
    // KONIEC true is also what OBWYDR sets on cancel.
    vars::set("KONIEC", Value(true));
  }
  CMT(Value());
}

// --- Screens -------------------------------------------------------------------------------

void PINFORM(int choice) {
  Console& c = console();
  const std::vector<Condition> conds = conditions_from_lists();
  if (choice == 0 || choice == 2 || choice == 3) {
    const int bottom = 7 + int(conds.size());
    c.clear(4, 2, bottom, 43);
    c.box(4, 2, bottom, 43, "┌─┐│┘─└│"_cp);
    c.write(5, 17, "F I L T R");
    draw_conditions(conds, bottom);
  }
  auto shows = [&](std::initializer_list<int> choices) {
    return std::find(choices.begin(), choices.end(), choice) != choices.end();
  };
  if (shows({0})) right_box(4, "Skierowanie: " + std::string(printer_output() ? "DRUKARKA" : "EKRAN"));
  if (shows({0, 2, 6})) right_box(7, "Standard: " + text_var("ZBIOR"));
  if (shows({0, 2, 5})) right_box(10, "Typ: " + upper852(list_entry("TOPTYP", type_index())));
  if (shows({0, 2, 4})) right_box(13, std::string("Uporządk.wg.: "_cp) + list_entry("TSORT", order_number()));
  if (shows({0, 2, 5, 7}))
    right_box(16, printer_output() ? std::string("Zbiór: "_cp) + printer_text(prn::Device) : "Podsumowanie: " + text_var("DEW_SUM"));
  if (shows({0, 8})) right_box(19, "Waluta: " + call_text("WALWYDRUKU"));
}

// Edits a copy of the conditions. Esc writes the entry conditions back and answers false. End runs
// the checks, writes the lists and DEW_FILTR, and answers true.
bool DEFWYDF() {
  Console& c = console();
  const std::vector<Condition> entry = conditions_from_lists();
  std::vector<Condition> conds = entry;
  int current = 1;
  c.box(4, 2, 22, 43, "╔═╗║╝═╚║"_cp);
  c.write(5, 17, "F I L T R");
  auto redraw = [&]() {
    draw_conditions(conds, 22);
    for (int r = 7; r < 22; ++r) c.write(r, 3, r == 6 + current ? ">" : " ");
  };
  auto leave = [&]() { c.box(4, 2, 22, 43, "┌─┐│┘─└│"_cp); };
  auto edit = [&]() {
    // current one past the last condition stands for a new row.
    const bool is_new = current > int(conds.size());
    Condition cond = is_new ? Condition{} : conds[size_t(current - 1)];
    if (edit_condition(cond, is_new, 6 + current)) {
      if (is_new)
        conds.push_back(cond);
      else
        conds[size_t(current - 1)] = cond;
    }
    hint(2);
    redraw();
  };
  hint(2);
  redraw();
  // With no conditions the editor opens a new one at once.
  if (conds.empty()) edit();
  for (;;) {
    const int k = c.inkey(0);
    const bool on_condition = current <= int(conds.size());
    Condition* cond = on_condition ? &conds[size_t(current - 1)] : nullptr;
    switch (k) {
      case key::F2:
        vars::set("DEW_FCASE", Value(!case_sensitive()));
        break;
      case key::Up:
        current = std::max(1, current - 1);
        break;
      case key::Down:
        // Down may reach one row past the last condition but never past row 15.
        current = std::min({current + 1, int(conds.size()) + 1, 15});
        break;
      case '(':
        if (cond && cond->open.size() < 2) cond->open += "(";
        break;
      case '9':
        if (cond && !cond->open.empty()) cond->open.pop_back();
        break;
      case ')':
        if (cond && cond->close.size() < 2) cond->close += ")";
        break;
      case '0':
        if (cond && !cond->close.empty()) cond->close.pop_back();
        break;
      case '&':
        if (cond) cond->connector = "&";
        break;
      case '+':
        if (cond) cond->connector = "U";
        break;
      // The rows are cleared because the list is one shorter and the last drawn row would stay.
      case key::Del:
        if (cond) {
          conds.erase(conds.begin() + (current - 1));
          current = std::max(1, current - 1);
          c.clear(7, 3, 21, 42);
        }
        break;
      case key::Right:
        edit();
        break;
      case key::F6:
        if (cond) {
          Value items = make_array({Value("& łączone przez I"_cp), Value("U łączone przez LUB"_cp),
                                    Value("( Lewy nawias"), Value("  Kasowanie lewego nawiasu"),
                                    Value(") Prawy nawias"), Value("  Kasowanie prawego nawiasu")});
          switch (VACHOICE(6 + current, 20, items, 1)) {
            case 1: cond->connector = "&"; break;
            case 2: cond->connector = "U"; break;
            case 3: if (cond->open.size() < 2) cond->open += "("; break;
            case 4: if (!cond->open.empty()) cond->open.pop_back(); break;
            case 5: if (cond->close.size() < 2) cond->close += ")"; break;
            case 6: if (!cond->close.empty()) cond->close.pop_back(); break;
            default: break;
          }
          hint(2);
        }
        break;
      case key::Esc:
        conditions_to_lists(entry);
        leave();
        return false;
      case key::End: {
        // With no conditions the checks are skipped. Brackets are checked before SPRLUB, whose
        // connector changes go into the lists and filter text.
        if (!conds.empty()) {
          std::string problem = bracket_error(conds);
          if (problem.empty()) problem = SPRLUB(conds);
          if (!problem.empty()) {
            ui_bridge::alert(problem);
            hint(2);
            break;
          }
        }
        conditions_to_lists(conds);
        vars::set("DEW_FILTR", Value(conds.empty() ? std::string() : filter_text(conds, case_sensitive())));
        leave();
        return true;
      }
      default:
        break;
    }
    redraw();
  }
}

// true only for the first button.
bool TKASOW() { return ui_bridge::alert("Kasować?"_cp, {"TAK", "NIE"}) == 1; }

// Answers the previous flag; a non-logical argument only reads it.
bool WYDLIBSUM(const Value& flag) {
  const bool previous = module_state().summary;
  if (flag.is_logical()) module_state().summary = flag.logical();
  return previous;
}

// Answers the previous code; nil only reads it.
std::string SETFONT(const Value& code) {
  const std::string previous = module_state().font;
  if (!code.is_nil()) module_state().font = text_of(code);
  return previous;
}

// The TINF entry is cut into 23-character lines on rows 11 to 21, so text past 11 lines is not
// shown.
void PROGINFO(int type) {
  Console& c = console();
  c.box(10, 18, 22, 43, "┌─┐│┘─└│"_cp);
  c.clear(11, 19, 21, 42);
  std::string text = list_entry("TINF", type);
  int row = 11;
  while (!text.empty() && row <= 21) {
    c.write(row++, 20, std::string(left(text, 23)));
    text = text.size() > 23 ? text.substr(23) : std::string();
  }
}

namespace {

// "Standard": the list of standards, with Del erasing one of them.
void choose_standard(const std::string& prefix, PrivateScope* scope) {
  message("Wczytywanie zdefiniowanych standardów..."_cp);
  int current = 1;
  for (;;) {
    std::vector<std::string> files = standard_files(prefix);
    std::vector<std::string> items = {std::string("Zerowanie warunków"_cp)};
    items.insert(items.end(), files.begin(), files.end());
    hint(0);
    console().write(kCommandRow, 30, "Del");
    bool del = false;
    const int choice = framed_list(8, 56, 22, 6, items, current, &del);
    if (choice == 0) return;
    if (choice == 1) {
      default_options(true);
      return;
    }
    const std::string file = files[size_t(choice - 2)];
    if (!del) {
      read_standard(file, scope);
      return;
    }
    if (TKASOW()) erase_standard(prefix, file);
    current = std::min(choice, int(files.size()));
  }
}

// "Zapis": asks the standard's name and saves it.
void save_named_standard(const std::string& prefix) {
  Console& c = console();
  message("Wprowadź nową nazwę zbioru"_cp);
  c.box(7, 44, 9, 78, "┌─┐│┘─└│"_cp);
  c.write(8, 56, prefix);
  std::string current = text_var("ZBIOR");
  // The name between the two-character prefix and the dot: "ABKOWAL.DEW" gives "KOWAL".
  std::string name = current.size() > 2 ? current.substr(2, current.find('.') == std::string::npos
                                                                 ? std::string::npos
                                                                 : current.find('.') - 2)
                                         : std::string();
  auto cell = std::make_shared<Value>(Value(padr(name, 6)));
  hint(1);
  Value form = make_array({new_get(8, 58, cell_block(cell), "ZBIOR", "@! NNNNNN")});
  READMODAL(form);
  if (console().last_key() == key::Esc) return;
  // A blank name gives prefix plus ".DEW", the default standard's file.
  const std::string file = prefix + std::string(alltrim(text_of(*cell))) + ".DEW";
  vars::set("ZBIOR", Value(file));
  save_standard(file);
}

// WALUTYLISTA answers a pair of lists, labels and codes. The current code preselects its label,
// the last match winning, and the picked code is passed to WALWYDRUKU.
void choose_currency() {
  if (!functions::exists("WALUTYLISTA")) return;
  Value list = functions::call("WALUTYLISTA");
  Value labels = at(list, 1);
  if (!labels.is_array() || labels.arr().empty()) return;
  const std::string current = call_text("WALWYDRUKU");
  int preselected = 1;
  const Value codes = at(list, 2);
  if (!codes.is_array()) return;
  for (size_t i = 1; i <= codes.arr().size(); ++i)
    if (text_of(at(codes, i)) == current) preselected = int(i);
  Value args[] = {Value("Wybierz walutę wydruku:"_cp), labels, Value(), Value(), Value(preselected)};
  const int choice = to_int(functions::call("MYALERT", args).number());
  if (choice < 1) return;
  Value chosen[] = {at(codes, size_t(choice))};
  functions::call("WALWYDRUKU", chosen);
}

}  // namespace

void OBWYDR(const Value& prefix_value, const Value& master_value) {
  // The prefix is at most two characters; it names the default standard prefix.DEW and the named
  // ones that start with it.
  const std::string prefix(left(text_of(prefix_value), 2));
  const std::string master = text_of(master_value);
  PrivateScope scope;
  declare_option_variables(scope);
  default_options(false);
  // The type, order and table filter in force before the dialog are copied into PAM_ variables.
  vars::set("PAM_WERS", vars::get("DEW_WERS"));
  vars::set("PAM_SORT", vars::get("DEW_SORT"));
  vars::set("PAM_FILTR", Value(table::current().filter_text()));
  vars::set("KONIEC", Value(false));
  if (paths::find_existing(prefix + ".DEW"))
    read_standard(prefix + ".DEW", &scope);
  else
    default_options(true);
  Console& c = console();
  c.clear(3, 0, 22, 79);
  PINFORM(0);
  CMT(Value());
  // Read once, so the seventh label and its action stay fixed for the whole dialog.
  const bool printer = printer_output();
  Value labels = make_array({Value("Wykonaj"), Value("Standard"), Value("Filtr"), Value("Uporządkowanie"_cp),
                             Value("Typ"), Value("Zapis"), Value(printer ? "Parametry" : "Podsumowanie"),
                             Value("Waluta"), Value("Rezygnacja")});
  Value help = make_array({Value("_WO_WYKONA"), Value("_WO_STANDA"), Value("_WO_FILTR"), Value("_WO_PORZĄD"_cp),
                           Value("_WO_TYP"), Value("_WO_ZAPIS"), Value(printer ? "_WO_PARAME" : "_WO_PODSUM"),
                           Value("_WO_WALUTA"), Value("_WO_REZYGN")});
  int last = 1;
  for (;;) {
    c.clear(kCommandRow, 0, kCommandRow, 79);
    int choice = HACHOICE(kCommandRow, 0, 1, labels, last, help);
    // Esc or Rezygnacja ends with KONIEC true and nothing saved or applied.
    if (choice == 0 || choice == 9) {
      vars::set("KONIEC", Value(true));
      return;
    }
    last = choice;
    switch (choice) {
      case 1:
        // The default standard is saved before the options are applied.
        save_standard(prefix + ".DEW");
        apply_options(master);
        if (!printer) c.clear(3, 0, 22, 79);
        return;
      case 2:
        choose_standard(prefix, &scope);
        PINFORM(0);
        break;
      case 3:
        DEFWYDF();
        PINFORM(3);
        break;
      case 4: {
        Value sorts = vars::get("TSORT");
        if (sorts.is_array() && !sorts.arr().empty()) {
          int n = pick(14, 60, sorts, order_number());
          if (n > 0) vars::set("DEW_SORT", Value(n));
        }
        PINFORM(4);
        break;
      }
      case 5: {
        std::vector<std::string> types;
        for (int i = 1; i <= list_size("TOPTYP"); ++i) types.push_back(list_entry("TOPTYP", i));
        if (!types.empty()) {
          hint(0);
          Value under = SSCREEN(10, 18, 22, 43);
          // PROGINFO runs as the highlight moves, showing the type's text in the box whose screen
          // was saved above; the picked position is read from TTYP, parallel to TOPTYP.
          const int n = framed_list(11, 51, 26, 11, types, std::max(1, type_index()), nullptr, PROGINFO);
          RSCREEN(under);
          if (n > 0 && n <= list_size("TTYP")) vars::set("DEW_WERS", at(vars::get("TTYP"), size_t(n)));
        }
        PINFORM(0);
        break;
      }
      case 6:
        save_named_standard(prefix);
        CMT(Value());
        PINFORM(6);
        break;
      case 7:
        if (printer)
          PRNSETCONFIG(true);
        else
          vars::set("DEW_SUM", Value(text_var("DEW_SUM") == "TAK" ? "NIE" : "TAK"));
        PINFORM(7);
        break;
      case 8:
        choose_currency();
        PINFORM(8);
        break;
    }
  }
}

void register_report_option_functions() {
  using Args = std::span<Value>;
  // Arguments missing or of the wrong kind fall back: PINFORM to 0, PROGINFO and NWYBUZ1 to 1.
  functions::add("OBWYDR", [](Args a) -> Value { OBWYDR(arg(a, 1), arg(a, 2)); return {}; });
  functions::add("WYDLIBSUM", [](Args a) { return Value(WYDLIBSUM(arg(a, 1))); });
  functions::add("SETFONT", [](Args a) { return Value(SETFONT(arg(a, 1))); });
  functions::add("TKASOW", [](Args) { return Value(TKASOW()); });
  functions::add("ZEROTAB", [](Args) -> Value { ZEROTAB(); return {}; });
  functions::add("PINFORM", [](Args a) -> Value {
    PINFORM(arg(a, 1).is_number() ? to_int(arg(a, 1).number()) : 0);
    return {};
  });
  functions::add("DEFWYDF", [](Args) { return Value(DEFWYDF()); });
  // Reads the lists, checks them, and writes them back with the fixed connectors only when the
  // check passes.
  functions::add("SPRLUB", [](Args) {
    std::vector<Condition> c = conditions_from_lists();
    std::string problem = SPRLUB(c);
    if (!problem.empty()) {
      ui_bridge::alert(problem);
      return Value(false);
    }
    conditions_to_lists(c);
    return Value(true);
  });
  functions::add("PROGINFO", [](Args a) -> Value {
    PROGINFO(arg(a, 1).is_number() ? to_int(arg(a, 1).number()) : 1);
    return {};
  });
  functions::add("NWYBUZ1", [](Args a) -> Value {
    PROGINFO(arg(a, 1).is_number() ? to_int(arg(a, 1).number()) : 1);
    return {};
  });
}

}  // namespace kpr
