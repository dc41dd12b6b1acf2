/*
 * Runs a line report over the current table and formats its lines. WYDRUK0 declares the run
 * variables (LW line, LS page, LP rows counted, NZ and ZBS report name) and lets STARTWYDR cancel
 * the run. WYDRUKUJ then opens the printer through POCZDR, calls the report's WGLO and WNAG
 * callbacks, and for each row checks the page with SPR_STRONY before calling WLIN. KONDR prints
 * the end line. State shared across calls lives in function-local statics: the print state each
 * callback gets by reference, the filter description for the first page head, the refusal flag and
 * run count that silence a run after refused paper, the column layout, and the remembered index.
 */
#include "print/reports/line_report.h"

#include <cstdio>

#include "framework/data_sets/data_sets.h"
#include "framework/module_identity.h"
#include "framework/print_channel/print_channel.h"
#include "framework/print_channel/print_run_end.h"
#include "framework/users/users.h"
#include "platform/console/console.h"
#include "platform/core/builtins.h"
#include "platform/core/cp852.h"
#include "platform/core/dates.h"
#include "platform/core/functions.h"
#include "platform/core/picture.h"
#include "platform/core/text_functions.h"
#include "platform/core/ui_bridge.h"
#include "platform/core/variables.h"
#include "platform/table/work_area.h"
#include "platform/text/paths.h"
#include "print/printers/control_codes.h"
#include "print/printers/device_output.h"
#include "print/printers/printer_config.h"
#include "print/printers/printer_objects.h"
#include "print/printers/printer_output.h"
#include "print/printers/spooler.h"
#include "print/spreadsheets/spreadsheet_export.h"
#include "print/printers/win_dot_prn.h"
#include "ui/lists/pick_list.h"

namespace kpr {
namespace {

// WYDRUKUJ saves and restores this around each run, so a run started inside another run's callback
// leaves the outer state as it was.
Value& print_state() {
  static Value v;
  return v;
}

// Set by JAKIFILTR; when it is a non-empty list, N_POCZ prints its entries under the titles on the
// first page.
Value& filter_description() {
  static Value v;
  return v;
}

// "LPT1" is the default queue: ready unless the spooler reports it stopped.
bool default_queue_ready() { return !spooler().stopped(spooler_queue_name("LPT1")); }

int int_var(std::string_view name, int fallback = 0) {
  Value v = vars::get(name);
  return v.is_number() ? to_int(v.number()) : fallback;
}

// Paper refused at a page break ends the run: whatever the report's own
// code does after the refusal (a callback that prints on without looking
// at SPR_STRONY's answer), nothing more is printed until the end line.
bool& paper_refused() {
  static bool refused = false;
  return refused;
}

// Print runs under way: a page check outside any run has no run to end.
int& runs_under_way() {
  static int n = 0;
  return n;
}

// No page check happens here: callers must call SPR_STRONY first, or LW runs past the page length.
void write_report_line(const std::string& text) {
  const int lw = int_var("LW", 1);
  WINDEVPOS(lw, 0);
  WINDEVOUT(Value(text));
  vars::set("LW", Value(lw + 1));
}

void call_hook(std::string_view name) {
  if (functions::exists(name)) functions::call(name);
}

// A steering variable naming a function (text) or holding a closure.
bool run_replacement(std::string_view variable) {
  // An empty text falls through to false, so the caller's default action runs.
  Value v = vars::get(variable);
  if (v.is_text() && !v.text().empty()) {
    functions::call(alltrim(v.text()));
    return true;
  }
  if (v.is_block()) {
    v.call();
    return true;
  }
  return false;
}

std::string text_or_empty(const Value& v) { return v.is_text() ? v.text() : std::string(); }

std::string number_text(int n) { return std::to_string(n); }

struct Layout {
  Value columns;  // the caller's list, numbers turned into pairs
};

Layout& layout() {
  static Layout l;
  return l;
}

struct Remembered {
  bool set = false;
  int area = 0, order = 0;
};

Remembered& remembered_index() {
  static Remembered r;
  return r;
}

}  // namespace

void print_report_line(const std::string& text) {
  if (paper_refused()) return;
  write_report_line(text);
}

Value report_name() {
  Value zbs = vars::get("ZBS");
  if (zbs.is_text()) return zbs;
  if (vars::exists("NT")) return vars::get("NT");
  return {};
}

// The name is prefix plus trimmed NZ: prefix "WLIN" with NZ " FAKT " calls WLINFAKT, and a
// non-text NZ calls the bare prefix. The state goes in as the last argument and is copied back
// from args.back(), so the callee's changes reach print_state.
Value call_report_callback(std::string_view prefix, Value& state, std::span<Value> leading) {
  Value name = vars::get("NZ");
  std::string fn = std::string(prefix) + (name.is_text() ? std::string(alltrim(name.text())) : std::string());
  std::vector<Value> args(leading.begin(), leading.end());
  args.push_back(state);
  Value answer = functions::call(fn, args);
  state = args.back();
  return answer;
}

void WYDRUK0(const Value& document) {
  // Variables declared here live for the run and are visible to the hooks and callbacks it calls.
  PrivateScope scope;
  scope.declare("T", Value("D"));
  scope.declare("LW", Value(1));
  scope.declare("LS", Value(1));
  scope.declare("LP", Value(0));
  Value name = report_name();
  scope.declare("NZ", name);
  scope.declare("ZBS", name);
  scope.declare("TWYB", Value(" "));
  // Marked Completed before the hooks, so a run that CZYM_DRUK replaces still counts as completed.
  note_print_run_end(PrintRunEnd::Completed);
  table::current().go_top();
  call_hook("STARTWYDR");
  Value twyb = vars::get("TWYB");
  // STARTWYDR cancels the run by setting TWYB to "R" or the Esc character; TWYB is left as "R" and
  // the run is marked NotStarted.
  if (twyb.is_text() && (twyb.text() == "R" || twyb.text() == "\x1b")) {
    vars::set("TWYB", Value("R"));
    note_print_run_end(PrintRunEnd::NotStarted);
    return;
  }
  if (!run_replacement("CZYM_DRUK")) WYDRUKUJ({}, document);
  call_hook("ENDWYDR");
}

void WYDRUKUJ(const Value& scope, const Value& document) {
  const Value saved = print_state();
  print_state() = Value();
  // The destructor puts back the previous state, refusal flag and run count on every return,
  // including the early return when POCZDR fails.
  struct Restore {
    Value saved;
    bool refused;
    ~Restore() {
      print_state() = saved;
      paper_refused() = refused;
      --runs_under_way();
    }
  } restore{saved, paper_refused()};
  ++runs_under_way();
  paper_refused() = false;
  if (!POCZDR()) {
    note_print_run_end(PrintRunEnd::NotStarted);
    return;
  }
  Value poczwydr = vars::get("POCZWYDR");
  if (poczwydr.is_text() && !poczwydr.text().empty()) functions::call(alltrim(poczwydr.text()));
  STARTPRINTDOC(document);
  Value& state = print_state();
  call_report_callback("WGLO", state);
  // The first WNAG gets three nil counters where a page break passes LP, LS and LW.
  Value empty[3];
  call_report_callback("WNAG", state, empty);

  table::Area& area = table::current();
  const bool scoped = !scope.is_nil();
  if (scoped) SCOPEHOME(scope);
  bool interrupted = false;
  // With a scope, SCOPEHOME positions on its first key and ISINSCOPE ends the loop once the key
  // leaves it.
  while (!area.eof() && (!scoped || ISINSCOPE(scope))) {
    // Answer 2 ("Tak") stops the run; any other answer goes on printing.
    if (console().inkey(-1) == key::Esc &&
        ui_bridge::alert("Wciśnięto klawisz ESC;Przerwać wydruk ?"_cp, {"Nie", "Tak"}) == 2) {
      interrupted = true;
      break;
    }
    // LP is counted before the page check, so a WNAG called at a page break sees the number of the
    // row about to print.
    vars::set("LP", Value(int_var("LP") + 1));
    if (!SPR_STRONY(Value(0), vars::get("LW"))) {
      interrupted = true;
      break;
    }
    call_report_callback("WLIN", state);
    // WLIN may call SPR_STRONY itself and meet refused paper; the flag catches that here.
    if (paper_refused()) {
      interrupted = true;
      break;
    }
    // A SKIPWYDR replacement must move the record pointer, or the loop prints the same row again.
    if (!run_replacement("SKIPWYDR")) area.skip(1);
  }
  // The end line goes out even after the paper was refused: it tells what
  // the print holds.
  paper_refused() = false;
  note_print_run_end(interrupted ? PrintRunEnd::Stopped : PrintRunEnd::Completed);
  if (!interrupted) {
    // WKON is called only when the state is not empty.
    if (!state.empty()) call_report_callback("WKON", state);
    call_hook("KONWYDR");
  }
  KONDR(Value(!interrupted));
  ENDPRINTDOC();
  set_output_device(OutputDevice::Screen);
  // A print file or a queue's raw job ends with the run.
  if (!current_printer_object())
    close_print_channel();
  else
    flush_print_channel();
}

bool POCZDR() {
  set_output_device(OutputDevice::Screen);
  if (!PAPIER()) return false;
  KOMESC();
  set_output_device(OutputDevice::Printer);
  WINSETPRC(0, 0);
  return true;
}

bool SPR_STRONY(const Value& needed, const Value& line) {
  // An open spreadsheet export has no pages, so every row fits.
  if (spreadsheet_export_active()) return true;
  if (paper_refused()) return false;
  const int need = needed.is_number() ? to_int(needed.number()) : 0;
  // A non-number line argument falls back to the LW variable.
  const int lw = line.is_number() ? to_int(line.number()) : int_var("LW", 1);
  auto object = current_printer_object();
  // For example, a dot-matrix length of 66 becomes 65: LW 65 with need 0 fits, while LW 66 breaks
  // the page.
  int length = int(printer_number(prn::Length));
  // A dot-matrix page starts at row 0 and its first line costs a line feed:
  // the last row it can take is one less than the record's count.
  if (dynamic_cast<Win_DOTPrn*>(object.get())) length -= 1;
  if (lw + need <= length) return true;
  // Without a printer object the new-page control code goes out and the position moves to row 1.
  if (object) {
    object->NewPage();
  } else {
    PRNOUTCODE(code::NewPage);
    WINSETPRC(1, 0);
  }
  // LS and LW change before the paper prompt, so KOMESC's status line shows the new page number.
  vars::set("LS", Value(int_var("LS", 1) + 1));
  vars::set("LW", Value(1));
  if (!PAPIER()) {
    // The flag is set only inside a run; outside one SPR_STRONY just answers false.
    if (runs_under_way() > 0) paper_refused() = true;
    return false;
  }
  KOMESC();
  // The page header callback gets LP, LS and LW, then the state.
  Value counters[] = {vars::get("LP"), vars::get("LS"), vars::get("LW")};
  call_report_callback("WNAG", print_state(), counters);
  return true;
}

void KONDR(const Value& completed) {
  // An existing niedrukkom variable suppresses the end line.
  if (vars::exists("niedrukkom")) return;
  std::string text;
  // Only a logical false counts as stopped; nil prints the completion line with date, time and
  // user.
  if (completed.is_logical() && !completed.logical())
    text = "***** WYDRUK PRZERWANY !!! *****";
  else
    text = "KONIEC ZESTAWIENIA   DATA: " + dtoc(today()) + " GODZ:" + time_text() + std::string("  WYKONAŁ: "_cp) + USER_NAME();
  print_report_line(text);
}

bool PAPIER() {
  // Printers set to feed paper automatically get no prompt.
  if (printer_flag(prn::AutoFeed)) return true;
  ScreenDeviceScope screen;
  // Only the second button, Rezygnacja, refuses the paper; any other answer goes on.
  return ui_bridge::alert("Proszę założyć papier na drukarkę"_cp, {"Kontynuacja", "Rezygnacja"}) != 2;
}

void KOMESC() {
  std::string text = "Trwa wydruk - klawisz Esc przerywa drukowanie";
  Value ls = vars::get("LS");
  // An existing czynrstr variable drops the page number from the status line.
  if (ls.is_number() && !vars::exists("czynrstr")) text += ",  strona: " + number_text(to_int(ls.number()));
  ScreenDeviceScope screen;
  ui_bridge::status(Value(text));
}

bool PRNREADY(const Value& device) {
  // Only devices whose trimmed, upper-cased name starts with LPT1 are checked. The prompt repeats
  // until the queue is ready or the user gives up.
  if (!device.is_text() || upper852(alltrim(device.text())).rfind("LPT1", 0) != 0) return true;
  for (;;) {
    if (default_queue_ready()) return true;
    ScreenDeviceScope screen;
    if (ui_bridge::alert("Proszę przygotować drukarkę"_cp, {"Kontynuacja", "Rezygnacja"}) == 2) return false;
  }
}

void N_POCZ(const Value& width_value, const Value& t1, const Value& t2, const Value& t3) {
  // The title column is width-38 wide, so width grows to fit title 1: width 80 with a 50-character
  // title becomes 88.
  int width = width_value.is_number() ? to_int(width_value.number()) : 80;
  if (t1.is_text()) width = std::max(width, int(t1.text().size()) + 38);
  const int page = int_var("LS", 1);
  const std::string head = "DATA " + dtoc(today()) + " ";
  const std::string tail = " Str. " + number_text(page);
  // The room left between the date head and the page tail, never below zero; the centred GCFGNSSS
  // text fills it.
  const long middle = std::max<long>(0, long(width) - long(head.size()) - long(tail.size()));
  print_report_line(PRNWIDTH(width) + head + padc(alltrim(GCFGNSSS()), middle) + tail);
  // Later pages get only the head line and a dash rule.
  if (page != 1) {
    print_report_line(std::string(size_t(width), '-'));
    return;
  }
  print_report_line(std::string(size_t(width), '='));
  std::vector<std::string> titles, firm;
  const Value& described = filter_description();
  // With a filter description, nonblank titles come first, then the description lines. There are
  // at least three rows, and both lists are padded with empty texts to the same length.
  if (described.is_array() && !described.arr().empty()) {
    for (const Value* t : {&t1, &t2, &t3})
      if (t->is_text() && !alltrim(t->text()).empty()) titles.push_back(t->text());
    for (const Value& d : described.arr()) titles.push_back(text_or_empty(d));
    for (size_t e = dsd::Company1; e <= dsd::Company3; ++e) firm.push_back(text_or_empty(SETDRVRPAR(int(e))));
    if (titles.size() < 3) titles.resize(3);
    const size_t n = std::max(titles.size(), firm.size());
    titles.resize(n);
    firm.resize(n);
  } else {
    for (const Value* t : {&t1, &t2, &t3}) titles.push_back(text_or_empty(*t));
    for (size_t e = dsd::Company1; e <= dsd::Company3; ++e)
      firm.emplace_back(alltrim(text_or_empty(SETDRVRPAR(int(e)))));
  }
  for (size_t i = 0; i < titles.size(); ++i)
    print_report_line("|" + padc(alltrim(titles[i]), width - 38) + "|" + padc(firm[i], 35) + "|");
  print_report_line(std::string(size_t(width), '-'));
}

Value SETCARGODR(const Value& state) {
  Value previous = print_state();
  print_state() = state;
  return previous;
}

Value JAKIFILTR(const Value& x) {
  Value previous = filter_description();
  // Any other argument leaves the description unchanged but still returns the previous one.
  if (x.is_array())
    filter_description() = deep_copy(x);
  else if (x.is_logical())
    filter_description() = Value();
  return previous;
}

// --- Column layout -------------------------------------------------------------------------

Value OUTLINE(const Value& layout_or_values, const Value& define, const Value& filler, const Value& get) {
  // A number n becomes {|n|, 0} if positive (left-aligned), else {|n|, 1} (right-aligned). The
  // caller's list is converted in place. The width adds one separator between columns: {10,-5}
  // gives 10+5+1 = 16.
  if (!define.empty()) {
    if (!layout_or_values.is_array()) return Value(0);
    long width = 0;
    for (Value& c : layout_or_values.arr()) {
      if (c.is_number()) {
        const double n = c.number();
        c = make_array({Value(int(n < 0 ? -n : n)), Value(n > 0 ? 0 : 1)});
      }
      width += long(at(c, 1).number());
    }
    if (!layout_or_values.arr().empty()) width += long(layout_or_values.arr().size()) - 1;
    layout().columns = layout_or_values;
    return Value(width);
  }
  // A logical true in get returns the stored layout; otherwise the values are formatted with it.
  if (get.logical()) return layout().columns;
  return YOUTLINE(layout().columns, layout_or_values, filler);
}

Value YOUTLINE(const Value& columns, const Value& values, const Value& filler) {
  // The first character of filler pads missing values and separates columns; it defaults to a
  // space.
  const char fill = filler.is_text() && !filler.text().empty() ? filler.text()[0] : ' ';
  // While an export is open each cell stays a cell of its own.
  const bool cells = ISEXCEL();
  Value list = cells ? Value::array() : Value();
  std::string line;
  if (columns.is_array()) {
    if (cells) list.arr().reserve(columns.arr().size());
    size_t i = 0;
    bool first = true;
    for (const Value& c : columns.arr()) {
      ++i;
      const long w = long(at(c, 1).number());
      // Zero-width columns are skipped, but i has already advanced, so values stay paired with
      // their columns.
      if (w <= 0) continue;
      const Value& v = values.is_array() ? at(values, i) : Value();
      // A non-text value, numbers included, becomes w fill characters.
      std::string text = v.is_text() ? v.text() : std::string(size_t(w), fill);
      // Alignment 0 keeps the leftmost w characters and pads right. Otherwise the rightmost are
      // kept and padded left: "ABCDEF" in width 4 gives "CDEF".
      text = at(c, 2).number() == 0 ? padr(left(text, w), w) : padl(right(text, w), w);
      if (cells) {
        list.arr().emplace_back(std::move(text));
      } else {
        if (!first) line += fill;
        line += text;
      }
      first = false;
    }
  }
  // During an export each cell is a separate element, with no separators.
  return cells ? list : Value(line);
}

std::string XOUTLINE(const Value& pictures, const Value& values, const Value& separator) {
  // A missing picture transforms its value with an empty picture text.
  const std::string sep = separator.is_text() ? separator.text() : std::string(" ");
  std::string line;
  if (!values.is_array()) return line;
  for (size_t i = 1; i <= values.arr().size(); ++i) {
    if (i > 1) line += sep;
    const Value& pic = at(pictures, i);
    line += transform(at(values, i), pic.is_text() ? pic.text() : std::string());
  }
  return line;
}

void KTOREIND(const Value& restore) {
  Remembered& r = remembered_index();
  // With no argument the current area and order are remembered. A later restore happens once,
  // because set is cleared, so a second restore does nothing.
  if (restore.is_nil()) {
    r.set = true;
    r.area = table::current_area();
    r.order = table::current().order();
    return;
  }
  if (!r.set) return;
  table::select(r.area);
  table::current().set_order(r.order);
  r.set = false;
  if (auto found = paths::find_existing("TMPfhs.NTX")) paths::remove_inside(*found);
}

}  // namespace kpr
